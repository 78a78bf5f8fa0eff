#!/usr/bin/env bash
# A person's day on the installed copy, compressed: a generated player of 5,000 tracks that
# grows by a launcher round of 20 new tracks and their playlist every 7 s (the installed
# launchers in turn), 8 browsers at human pace (a page of the Default skin and its style
# sheet every 1-3 s each, following the links they find), `shellhost ls "Audio Tracks"`
# every 3 s, one cheap request through the road every 0.25 s (a probe), the tray's
# Disconnect every 240 s, and one kill -9 and restart of trayhub at 60% of the run. Every
# client's waits are written down; the report gives each client's median, 99th percentile
# and longest wait, and the longest outside the moments of the start, the kill, the restart
# and the Disconnects (each moment and 10 s after it). A launcher round and a listing are
# thousands of requests: their whole time is reported, and a round's longest time without a
# new line in its transfer log counts as its wait.
#
#   bench/mixed-load.sh [BUILD_DIR]            (default build/release; 18 minutes)
#   BENCH_SECONDS=300 bench/mixed-load.sh      a shorter run
#   BENCH_TRACKS=5000                          the generated player's tracks
#   BENCH_ARGS="--browsers 12 --round-every 5" any option of bench/mixed_load.py (--gdb: the
#                                              stacks of a stall, which stops trayhub a while)
#   BENCH_OUT=DIR                              the report's folder (default build/mixed-load)
#   BENCH_TOOLS=DIR                            trayhub_test_client from another build (one
#                                              older than its probe and tray-disconnect)
#
# The Disconnect is the tray menu's command given to trayhub's window
# (`trayhub_test_client tray-disconnect`). While a wait passes 2 s, stall-N.txt gets the
# road's state since it began: who holds the request lock, the tickets, what trayhub's
# window thread does. Everything runs in a namespace, home, port and folders of its own
# (the installed copy included); the report (report.txt, waits.json, road.log) stays in
# build/mixed-load/. Exit status 1 when a wait passed 2 s outside those moments.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build/release}" && pwd)"
out="${BENCH_OUT:-$here/build/mixed-load}"
for tool in python3 sox lame curl; do
  command -v "$tool" >/dev/null || { echo "mixed-load.sh: $tool is not installed (scripts/setup)" >&2; exit 2; }
done
tools="$(cd "${BENCH_TOOLS:-$build/bin}" && pwd)"
[ -x "$build/bin/simplayer" ] || { echo "mixed-load.sh: no $build/bin/simplayer" >&2; exit 2; }
[ -x "$tools/trayhub_test_client" ] || { echo "mixed-load.sh: no $tools/trayhub_test_client" >&2; exit 2; }
tmp="$(mktemp -d "${TMPDIR:-/tmp}/tovmixed.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
rm -rf "$out"
mkdir -p "$out"

export TOVARIN_HOME="$tmp/home" TOVARIN_NS="mixed$$" TMPDIR="$tmp/tmp" XDG_RUNTIME_DIR="$tmp/run"
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/desktop" XDG_CONFIG_DIRS="$tmp/none"
unset DISPLAY WAYLAND_DISPLAY LD_LIBRARY_PATH XDG_CURRENT_DESKTOP DESKTOP_SESSION TOVARIN_DEVICE TOVARIN_SHELL_LIBRARY
unset TOVARIN_REQUEST_LIMITS
mkdir -p "$TOVARIN_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$tmp/work"
chmod 700 "$XDG_RUNTIME_DIR"
# What the launchers would open (their logs) is not opened.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/xdg-open"
chmod 755 "$tmp/bin/xdg-open"
export PATH="$tmp/bin:$PATH"

prefix="$tmp/installed" appdata="$tmp/appdata"
TOVARIN_BUILD_DIR="$build" TOVARIN_PREFIX="$prefix" TOVARIN_APPDATA="$appdata" TOVARIN_DESKTOP_DATA="$XDG_DATA_HOME" \
  "$here/scripts/install" >"$out/install.log" 2>&1 || { cat "$out/install.log"; exit 1; }
"$build/bin/simplayer" generate "$appdata/player" "${BENCH_TRACKS:-5000}" >/dev/null

key='Software\Quorvane Software\Ombrix Jukebox'
port=""
for _ in $(seq 20); do
  candidate=$((8100 + RANDOM % 1800))
  (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { port=$candidate; break; }
done
[ -n "$port" ] || { echo "mixed-load.sh: no free port" >&2; exit 1; }
"$prefix/tovreg" add HKCU "$key" /v VX_PortD /t REG_DWORD /d "$port" >/dev/null

echo "mixed load: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), ${BENCH_SECONDS:-1080} s; out $out"
# shellcheck disable=SC2086
python3 "$here/bench/mixed_load.py" --prefix "$prefix" --tools "$tools" --appdata "$appdata" \
  --work "$tmp/work" --out "$out" --port "$port" --seconds "${BENCH_SECONDS:-1080}" ${BENCH_ARGS:-}
