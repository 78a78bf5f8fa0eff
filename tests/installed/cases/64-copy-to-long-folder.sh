# "Copy to Computer..." of a playlist into a folder whose path passes what a request to the
# manager carries (256 bytes), through the installed shellhost: its folder picker reads the
# path on a terminal (a pseudo-terminal here). Every track arrives byte for byte as the same
# copy into a short folder, the M3U names them, and the transfer log says each is complete.
command -v script >/dev/null || skip "no script(1) for a terminal"
copy_playlist() {
  printf 'view Playlists\nselect 2\ninvoke 4010\n%s\n\n\nquit\n' "$1" >"$work/.copy-commands"
  timeout 120 script -qec "\"$prefix/shellhost\" script" /dev/null <"$work/.copy-commands" >/dev/null 2>&1 ||
    fail "shellhost did not end its script"
}
playlist="$("$prefix/shellhost" ls Playlists | sed -n 3p | cut -f2)"
[ -n "$playlist" ] || fail "the player has no second playlist"
short="$work/copies"
long="$work/copies"
for part in a b c d; do long="$long/$(printf "$part%.0s" $(seq 1 70))"; done
rm -rf "$short"
mkdir -p "$long"
copy_playlist "$short"
copy_playlist "$long"
[ -f "$short/$playlist/$playlist.m3u" ] || fail "the short copy made no list"
cmp "$short/$playlist/$playlist.m3u" "$long/$playlist/$playlist.m3u" || fail "the lists differ"
tracks=0
while IFS= read -r line; do
  [ "$line" = "#EXTM3U" ] && continue
  cmp "$short/$playlist/$line" "$long/$playlist/$line" || fail "\"$line\" differs or is missing"
  tracks=$((tracks + 1))
done < <(tr -d '\r' <"$long/$playlist/$playlist.m3u")
[ "$tracks" -gt 0 ] || fail "the list names no track"
log="$(find "$TMPDIR" -name _txlog.txt 2>/dev/null | head -n 1)"  # the last copy's
[ "$(grep -c '^Copying .*\\aaaa.*\\dddd.*complete\.' "$log")" = "$tracks" ] ||
  { cat "$log"; fail "the log does not say every track came"; }
links="$(find "$TMPDIR" -type d -name links | head -n 1)"
[ -z "$links" ] || [ -z "$(ls -A "$links")" ] || fail "links were left behind: $(ls -A "$links")"
