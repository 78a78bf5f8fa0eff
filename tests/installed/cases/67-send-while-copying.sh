# A launcher sends songs while the library copies a playlist to the computer, again and
# again until the launcher is done: each progress window hears its own transfer only. The
# launcher ends with every song on the player, and each copy made meanwhile is the copy
# made alone, byte for byte.
command -v script >/dev/null || skip "no script(1) for a terminal"
copy_playlist() {  # into a fresh folder
  rm -rf "$1"
  mkdir -p "$1"
  printf 'view Playlists\nselect 2\ninvoke 4010\n%s\n\n\nquit\n' "$1" >"$work/.pair-commands"
  timeout 120 script -qec "\"$prefix/shellhost\" script" /dev/null <"$work/.pair-commands" >/dev/null 2>&1 ||
    fail "shellhost did not end its script"
}
playlist="$("$prefix/shellhost" ls Playlists | sed -n 3p | cut -f2)"
[ -n "$playlist" ] || fail "the player has no second playlist"
rm -rf "$work/pair-during"
copy_playlist "$work/pair-alone"
[ -f "$work/pair-alone/$playlist/$playlist.m3u" ] || fail "the copy made alone made no list"

# Songs of half a minute, so that the copies run while they go; named one by one, so that
# no playlist is made of their folder (the copies choose the playlist by its place).
songs=40
src="$work/pair-send"
mkdir -p "$src"
wav="$work/.pair-tone.wav"
sox -n -r 44100 -c 2 "$wav" synth 30 sine 330 2>/dev/null || fail "sox could not make a tone"
for n in $(seq -w 1 "$songs"); do
  lame --quiet -b 320 --tt "Pair Send $n" --ta "Installed Artist" --tl "Pair Album" "$wav" "$src/$n.mp3" ||
    fail "lame could not encode $n.mp3"
done
# Copies one after another, from before the launcher starts until it has ended.
rm -f "$work/.pair-stop"
(n=0; while [ ! -e "$work/.pair-stop" ]; do n=$((n + 1)); copy_playlist "$work/pair-during/$n"; done) &
copier=$!
for i in $(seq 1 600); do [ -d "$work/pair-during/1" ] && break; sleep 0.1; done
rc=0
timeout 120 "$prefix/tovarinj1" "$src"/*.mp3 </dev/null >"$work/.pair-printed" 2>&1 || rc=$?
touch "$work/.pair-stop"
wait "$copier" || fail "a copy made while the launcher sent did not end"
[ "$rc" = 0 ] || [ "$rc" = 1 ] || { cat "$work/.pair-printed"; fail "the launcher did not end (status $rc)"; }
for n in $(seq -w 1 "$songs"); do
  player_has "Audio Tracks" "Pair Send $n" || { cat "$work/.pair-printed"; fail "\"Pair Send $n\" is not on the player"; }
done
copies=0
for copy in "$work/pair-during"/*; do
  copies=$((copies + 1))
  diff -r "$work/pair-alone" "$copy" || fail "the copy made while the launcher sent ($copy) differs"
done
[ "$copies" -ge 1 ] || fail "no copy was made while the launcher sent"
echo "$copies copies made while the launcher sent"
