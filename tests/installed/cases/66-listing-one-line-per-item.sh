# shellhost ls prints one line per item: a track whose title holds a line break and a tab
# is listed on one line, its control characters escaped, the fields still apart by tabs.
make_mp3 "$work/listing/broken title.mp3" $'Line\nBreak\tTab'
out="$(shellhost_script "paste Audio Tracks	$work/listing/broken title.mp3")"
echo "$out"
grep -qi 'error\|could not' <<<"$out" && fail "the paste was refused"
wait_for "Audio Tracks" 'Line\nBreak\tTab'
listing="$("$prefix/shellhost" ls "Audio Tracks")" || fail "shellhost ls ended with $?"
grep -q '^Break' <<<"$listing" && fail "a title's line break split its line: $listing"
fields="$(grep -F 'Line\nBreak\tTab' <<<"$listing" | awk -F'\t' '{ print NF }')"
[ -n "$fields" ] || fail "the track is not listed: $listing"
first="$(head -1 <<<"$listing" | awk -F'\t' '{ print NF }')"
[ "$fields" = "$first" ] || fail "the track's line has $fields fields, the first line $first"
true
