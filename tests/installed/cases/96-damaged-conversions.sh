# A collection with damaged files, sent with conversion on: each damaged file is logged with
# its conversion error (a WAV of no samples as holding no audio) and skipped, every sound
# one arrives converted, and the conversion's work folder is empty afterwards.
command -v flac >/dev/null || skip "flac is not installed (scripts/setup installs it)"
src="$work/damaged conversions"
mkdir -p "$src"
wav="$work/.conversion-tone.wav"
sox -n -r 44100 -c 2 -b 16 -e signed-integer "$wav" synth 3 sine 440 2>/dev/null || fail "sox could not make a tone"
flac_of() {  # <file> <title>
  flac --silent --force --no-padding -T "TITLE=$2" -T "ARTIST=Conversion Artist" -T "ALBUM=Conversion Album" \
    "$wav" -o "$1" || fail "flac could not encode $1"
}
flac_of "$src/sound.flac" "Sound Flac"
flac_of "$src/Odd 'name' \$1 & [x] é.flac" "Odd Name Flac"
# Cut in the middle of its frames; damaged in the middle; declaring more samples than it holds.
flac_of "$src/whole.flac" "Cut Flac"
size=$(stat -c %s "$src/whole.flac")
head -c $((size / 2)) "$src/whole.flac" >"$src/cut.flac"
flac_of "$src/damaged.flac" "Damaged Flac"
printf '\x55\x55\x55\x55\x55\x55\x55\x55' | dd of="$src/damaged.flac" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
flac_of "$src/overclaimed.flac" "Overclaimed Flac"
printf '\x7f' | dd of="$src/overclaimed.flac" bs=1 seek=22 conv=notrunc 2>/dev/null
rm "$src/whole.flac"
# A WAV whose header says one sample a second: resampled, its 40 KB would be 10,000 s.
python3 - "$src/one hertz.wav" <<'EOF'
import struct, sys
data = bytes(40000)
fmt = struct.pack('<HHIIHH', 1, 2, 1, 4, 4, 16)
body = b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(data)) + data
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
EOF
# A WAV of a header and no sample.
head -c 44 "$wav" | python3 -c 'import sys; h = bytearray(sys.stdin.buffer.read()); h[4:8] = (36).to_bytes(4, "little"); h[40:44] = bytes(4); sys.stdout.buffer.write(h)' >"$src/no samples.wav"
[ "$(stat -c %s "$src/no samples.wav")" = 44 ] || fail "could not make a WAV of no samples"
# An MP3 that is first a playlist of streams naming a private file: converted by a demuxer
# that follows it, the private recording would go to the player as this track.
mkdir -p "$work/private"
lame --quiet -b 320 "$wav" "$work/private/private recording.mp3" || fail "lame could not encode"
lame --quiet -b 320 --tt "Bait Mp3" --ta "Conversion Artist" --tl "Conversion Album" "$wav" "$work/.bait.mp3" ||
  fail "lame could not encode"
{
  printf '#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3,\n%s\n#EXT-X-ENDLIST\n' "$work/private/private recording.mp3"
  cat "$work/.bait.mp3"
} >"$src/bait.mp3"

"$prefix/tovreg" add HKCU "$key" /v Xc2_On /t REG_DWORD /d 1 >/dev/null
"$prefix/tovreg" add HKCU "$key" /v Xc2_S11 /t REG_DWORD /d $((0x10002)) >/dev/null  # FLAC to MP3
"$prefix/tovreg" add HKCU "$key" /v Xc2_S01 /t REG_DWORD /d $((0x10002)) >/dev/null  # WAV to MP3
"$prefix/tovreg" add HKCU "$key" /v Xc2_S02 /t REG_DWORD /d $((0x20002)) >/dev/null  # MP3 reduced
trap '"$prefix/tovreg" delete HKCU "$key" /v Xc2_On >/dev/null 2>&1 || true' EXIT

"$prefix/tovarinj1" "$src" </dev/null || [ $? = 1 ]
wait_for "Audio Tracks" "Sound Flac"
wait_for "Audio Tracks" "Odd Name Flac"
log="$(find "$TMPDIR" "$XDG_RUNTIME_DIR" "$TOVARIN_HOME" -name _txlog.txt 2>/dev/null | head -n 1)"
[ -n "$log" ] || fail "no transfer log"
for title in "Cut Flac" "Damaged Flac" "Overclaimed Flac" "Bait Mp3"; do
  player_has "Audio Tracks" "$title" && { cat "$log"; fail "the damaged \"$title\" was converted and sent"; }
done
for name in cut.flac damaged.flac overclaimed.flac "one hertz.wav" bait.mp3; do
  grep -F "$name." "$log" | grep -Eq "Tonavel (de|en)coding error -?[0-9]+\.\.\..*skipped" ||
    { cat "$log"; fail "the log does not say why $name was skipped"; }
done
grep -F "no samples.wav." "$log" | grep -q "no audio found in the file...skipped." ||
  { cat "$log"; fail "the WAV of no samples was not refused as holding no audio"; }
grep -F "sound.flac." "$log" | grep -q "Tonaveling to MP3" || { cat "$log"; fail "sound.flac was not converted"; }
xcode="$(find "$TMPDIR" -type d -name xcode | head -n 1)"
[ -n "$xcode" ] || fail "no conversion work folder"
[ -z "$(ls -A "$xcode")" ] || fail "the conversion left files behind: $(ls -A "$xcode")"
grep -F "damaged conversions" "$log" || true
