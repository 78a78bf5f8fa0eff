# A collection as people have them, sent twice through the installed launcher with
# conversion off (as installed): two albums each with its own picture of one file name,
# FLAC and Ogg beside MP3, a playlist file named like one of the player's. The player and
# the transfer log are looked at after each run: every file is told truthfully, and the
# second run (and one song sent again by itself) changes nothing on the player.
command -v flac >/dev/null || skip "flac is not installed (scripts/setup installs it)"
command -v oggenc >/dev/null || skip "oggenc is not installed (scripts/setup installs it)"
simplayer="$build/bin/simplayer"
[ -x "$simplayer" ] || fail "no $simplayer"
store="$appdata/player"
# Conversion off, as installed.
"$prefix/tovreg" add HKCU "$key" /v Xc2_On /t REG_DWORD /d 0 >/dev/null
src="$work/collection twice"
mkdir -p "$src/Albums/First" "$src/Albums/Second" "$src/Lossless"
make_mp3 "$src/Albums/First/01.mp3" "Twice First"
make_mp3 "$src/Albums/Second/01.mp3" "Twice Second"
printf 'the first album picture' >"$src/Albums/First/twice picture.jpg"
printf 'the picture of the second album, not the first' >"$src/Albums/Second/twice picture.jpg"
wav="$work/.twice-tone.wav"
sox -n -r 44100 -c 2 -b 16 -e signed-integer "$wav" synth 1 sine 440 2>/dev/null || fail "sox could not make a tone"
flac --silent --force -T "TITLE=Twice Flac" "$wav" -o "$src/Lossless/twice.flac" || fail "flac could not encode"
oggenc --quiet -t "Twice Ogg" "$wav" -o "$src/Lossless/twice.ogg" || fail "oggenc could not encode"
# The demo player has a playlist "Road Trip".
printf '#EXTM3U\nAlbums/First/01.mp3\n' >"$src/Road Trip.m3u"
player_has "Playlists" "Road Trip" || skip "the player has no playlist \"Road Trip\" to meet"

send() {  # names...; what the launcher printed goes to $printed
  (cd "$src" && "$prefix/tovarinj1" "$@" </dev/null >"$printed" 2>&1) || [ $? = 1 ]
  log="$(find "$TMPDIR" "$XDG_RUNTIME_DIR" "$TOVARIN_HOME" -name _txlog.txt 2>/dev/null | head -n 1)"
  [ -n "$log" ] || fail "no transfer log"
}
printed="$work/.twice-printed.txt"
logged() {  # file text
  grep -F "$1" "$log" | grep -qF "$2" || { cat "$log"; fail "the log does not say \"$2\" of $1"; }
}
# The player's items of this case, as simplayer lists them.
ours() { "$simplayer" list "$store" | grep -E "Twice|twice" | sed -E 's/^ *[0-9]+ +//' | sort; }

send Albums Lossless "Road Trip.m3u"
# Item by item: one picture of the name (the first album's), the other told as not sent.
logged "First\\twice picture.jpg." "File is data...starting transfer...complete."
logged "Second\\twice picture.jpg." "starting transfer...another file of this name is on the player...skipped."
grep -qF "1 of the files could not be sent to the player." "$printed" ||
  { cat "$printed"; fail "the end of the run does not count the picture not sent"; }
# FLAC and Ogg go as data files, and the run says so and why.
logged "twice.flac." "File is data (FLAC audio: conversion is off)...starting transfer...complete."
logged "twice.ogg." "File is data (OGG audio: conversion is off)...starting transfer...complete."
grep -qF "2 audio files (FLAC 1, OGG 1) went to the player as data files, outside its artists, albums and playlists: conversion is off" "$log" ||
  { cat "$log"; fail "the end of the run does not tell the audio files sent as data files"; }
# The playlist file named like the player's: which one was not made, and why.
grep -qF "Playlist 'Road Trip' was not created: the player has a playlist of this name, and existing playlists are not overwritten." "$log" ||
  { cat "$log"; fail "the log does not say why \"Road Trip\" was not made"; }
grep -qF "Playlist 'Road Trip' was not made: the player has a playlist of this name" "$log" ||
  { cat "$log"; fail "the end of the run does not name the playlist not made"; }
# On the player: each song once, one picture of the first album's bytes, the two audio
# files as data.
first="$(ours)"
for want in "Twice First" "Twice Second"; do
  [ "$(grep -c " $want  (" <<<"$first")" = 1 ] || { echo "$first"; fail "\"$want\" is not on the player once"; }
done
grep -qE '\\twice picture\.jpg +23 bytes$' <<<"$first" || { echo "$first"; fail "the first album's picture is not the one on the player"; }
[ "$(grep -c 'twice picture' <<<"$first")" = 1 ] || { echo "$first"; fail "two pictures of one name on the player"; }
grep -qF '\twice.flac' <<<"$first" && grep -qF '\twice.ogg' <<<"$first" || { echo "$first"; fail "the FLAC and Ogg files are not on the player"; }

# The same collection again: nothing changes on the player (its every item and playlist);
# the same files are there already, the other picture is still not sent.
whole="$("$simplayer" list "$store")"
send Albums Lossless "Road Trip.m3u"
[ "$("$simplayer" list "$store")" = "$whole" ] ||
  { diff <(echo "$whole") <("$simplayer" list "$store"); fail "the second run changed the player"; }
logged "First\\01.mp3." "starting transfer...already exists...skipped."
logged "First\\twice picture.jpg." "starting transfer...already exists...skipped."
logged "Second\\twice picture.jpg." "another file of this name is on the player...skipped."
logged "twice.flac." "starting transfer...already exists...skipped."
# One song sent again by itself is the same song sent again as in a folder.
send Albums/First/01.mp3
logged "First\\01.mp3." "starting transfer...already exists...skipped."
[ "$("$simplayer" list "$store")" = "$whole" ] ||
  { diff <(echo "$whole") <("$simplayer" list "$store"); fail "the song sent again by itself changed the player"; }
"$simplayer" check "$store" >/dev/null || fail "simplayer check finds the store damaged"
