# Files whose names are as long as names can be here (244 bytes, too long for a link of
# their own name in the work folder) reach the player through the installed launcher and
# through shellhost's paste: the data file under its own name, the song by its tags, and
# the transfer log says each is complete.
stem="$(printf 'n%.0s' $(seq 1 240))"
src="$work/long names"
mkdir -p "$src"
make_mp3 "$src/$stem.mp3" "Long Named Song"
printf 'notes of a long name\n' >"$src/$stem.txt"
"$prefix/tovarinj1" "$src/$stem.mp3" "$src/$stem.txt" </dev/null || [ $? = 1 ]
wait_for "Audio Tracks" "Long Named Song"
wait_for "Data Files" "$stem.txt"
log="$(find "$TMPDIR" -name _txlog.txt 2>/dev/null | head -n 1)"
[ -n "$log" ] || fail "no transfer log"
for name in "$stem.mp3" "$stem.txt"; do
  grep -F "$name." "$log" | grep -q "complete\." || { cat "$log"; fail "the log does not say $name went"; }
done
links="$(find "$TMPDIR" -type d -name links | head -n 1)"
[ -z "$links" ] || [ -z "$(ls -A "$links")" ] || fail "links were left behind: $(ls -A "$links")"

# Pasted into a data folder of the player in the view.
mkdir -p "$src/pasted"
printf 'pasted notes of a long name\n' >"$src/pasted/p$stem.txt"
out="$(shellhost_script "paste Data Files/Documents	$src/pasted/p$stem.txt")"
echo "$out"
grep -qi 'error\|could not' <<<"$out" && fail "the paste was refused"
wait_for "Data Files/Documents" "p$stem.txt"
