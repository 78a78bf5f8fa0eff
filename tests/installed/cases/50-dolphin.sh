# The Dolphin service menu's command, its Exec line expanded as the desktop entry rules
# say (the file's escapes, the quoting, %F the chosen files).
menu="$desktop/kio/servicemenus/tovarinj1.desktop"
[ -f "$menu" ] || fail "no service menu $menu"
make_mp3 "$work/dolphin/a \$song's \"name\".mp3" "Dolphin Song"
exec_line="$(sed -n '/^\[Desktop Action send\]/,/^\[/s/^Exec=//p' "$menu")"
[ -n "$exec_line" ] || fail "the service menu's action has no Exec line"
# The file's own escapes, then the words as a shell splits double-quoted text (the rules'
# quoting is that subset), %F as the files.
words="$(printf '%s' "$exec_line" | sed -e 's/\\s/ /g' -e 's/\\\\/\\/g')"
[[ "$words" == *"%F"* ]] || fail "the service menu's Exec takes no files: $exec_line"
words="${words//%F/\"\$@\"}"
words="${words//%%/%}"
bash -c "exec $words" _ "$work/dolphin/a \$song's \"name\".mp3" </dev/null || [ $? = 1 ]
wait_for "Audio Tracks" "Dolphin Song"
# Each service menu's entry says which player it is for.
for pair in "j1:Send to Ombrix Jukebox" "j2:Send to Ombrix Jukebox (VANTRO Jukebox 2)" \
  "j3:Send to Ombrix Jukebox (VANTRO Jukebox 3)" "jz:Send to Ombrix Jukebox (VANTRO Jukebox Zen)"; do
  name="$(sed -n '/^\[Desktop Action send\]/,/^\[/s/^Name=//p' "$desktop/kio/servicemenus/tovarin${pair%%:*}.desktop")"
  [ "$name" = "${pair#*:}" ] || fail "the service menu of ${pair%%:*} says \"$name\", not \"${pair#*:}\""
done
