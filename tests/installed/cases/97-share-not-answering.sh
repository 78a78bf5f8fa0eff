# A file on a disk or network share that stops answering: the launcher gives its open a
# few seconds, skips it with the reason in its log, sends the other file and ends. The
# share is a folder whose reads of one file hang (the build's hanging_folder), held by a
# reader that came first, as a dead share holds every later open of that file.
tool="$build/bin/hanging_folder"
[ -x "$tool" ] || fail "no $tool"
[ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "/dev/fuse cannot be opened here"
command -v fusermount3 >/dev/null || skip "fusermount3 is not installed (scripts/setup installs fuse3)"

source="$work/share source" share="$work/share"
mkdir -p "$source" "$share"
head -c 200000 /dev/zero | tr '\0' 's' >"$source/stuck on the share.bin"
printf 'this one answers\n' >"$source/answers on the share.txt"

coproc SHARE { exec "$tool" "$share" "$source" "stuck on the share.bin" 2>&1; }
reader="" launcher=""
cleanup() {
  # Held reads are answered once the folder's input ends; the mount goes with it.
  if [ -n "${SHARE_PID:-}" ]; then
    [ -n "${SHARE[1]:-}" ] && eval "exec ${SHARE[1]}>&-"
    wait "$SHARE_PID" 2>/dev/null || true
  fi
  [ -n "$reader" ] && wait "$reader" 2>/dev/null || true
  [ -n "$launcher" ] && wait "$launcher" 2>/dev/null || true
  umount -l "$share" 2>/dev/null || true
}
trap cleanup EXIT
line=""
read -r -t 20 line <&"${SHARE[0]}" || true
if [ "$line" != "mounted" ]; then
  wait "$SHARE_PID" 2>/dev/null && code=0 || code=$?
  unset SHARE_PID
  [ "$code" = 3 ] && skip "FUSE cannot be mounted here: $line"
  fail "hanging_folder did not mount (exit $code): $line"
fi
cat "$share/stuck on the share.bin" >/dev/null 2>&1 &
reader=$!
line=""
read -r -t 20 line <&"${SHARE[0]}" || true
[ "$line" = "hanging stuck on the share.bin" ] || fail "the reader's read was not held: $line"

# The launcher, as a file manager starts it: the share's names relative to the folder.
start=$SECONDS
(cd "$share" && exec "$prefix/tovarinj1" "stuck on the share.bin" "answers on the share.txt") >"$work/share-launcher.out" 2>&1 </dev/null &
launcher=$!
# It ends (its process may stay a zombie until the share answers the thread left in the
# open): gone, or "Z" in its stat.
ended=0
for _ in $(seq 1 600); do
  state="$(sed -E 's/.*\) ([A-Z]).*/\1/' "/proc/$launcher/stat" 2>/dev/null || echo gone)"
  if [ "$state" = gone ] || [ "$state" = Z ]; then ended=1; break; fi
  sleep 0.1
done
took=$((SECONDS - start))
cat "$work/share-launcher.out"
[ "$ended" = 1 ] || fail "the launcher still waits for the share after $took s"
echo "the launcher ended after $took s"
wait_for "Data Files" "answers on the share.txt"
player_has "Data Files" "stuck on the share.bin" && fail "the file on the share that does not answer was sent"
log="$(find "$TMPDIR" "$XDG_RUNTIME_DIR" "$TOVARIN_HOME" -name _txlog.txt 2>/dev/null | head -n 1)"
[ -n "$log" ] || fail "no transfer log"
grep -F "stuck on the share.bin" "$log" | grep -q "does not answer" ||
  { cat "$log"; fail "the log does not say why the file was skipped"; }
echo "logged: $(grep -F "stuck on the share.bin" "$log")"
