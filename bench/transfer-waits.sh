#!/usr/bin/env bash
# bench_transfer under `perf record` (scheduler switches with their call chains, all
# processors), then the time each thread of the launcher (tovarinj1) and of trayhub spent
# blocked in the kernel (state D: the disk, a move to another processor), by system call
# and kernel function, counting only the processes the bench started. A shared machine
# moves wall-clock figures by half; these counts and sums it hardly moves.
#
#   bench/transfer-waits.sh [BUILD_DIR] [bench_transfer options...]
#     BUILD_DIR: default build/release; options as bench_transfer's (--work, --pairs)
#
# "main" is a process's first thread (the launcher's engine, trayhub's request thread);
# "threads" are the others (the record's writer, the releaser, trayhub's upload lane and
# spare-file makers). Needs perf and python3; run as root (or with perf_event_paranoid <= 0).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build/release"
if [ $# -gt 0 ] && [ -d "$1" ]; then build="$(cd "$1" && pwd)"; shift; fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
perf record -q -o "$out/perf.data" -a -g -e sched:sched_switch -e sched:sched_process_fork \
  -e sched:sched_process_exec -- "$build/bin/bench_transfer" "$@" >"$out/bench.txt" 2>&1
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E '^pair|^median' "$out/bench.txt" || { cat "$out/bench.txt"; exit 1; }
perf script -i "$out/perf.data" -F comm,pid,tid,cpu,time,event,trace,ip,sym 2>/dev/null >"$out/script.txt"
python3 - "$out/script.txt" <<'PY'
import collections, re, sys
head = re.compile(r'^\s*(.*?)\s+(\d+)/(\d+)\s+\[\d+\]\s+([\d.]+):\s+(\S+):\s+(.*)$')
marks = ['blkdev_issue_discard', 'blkdev_issue_flush', 'file_write_and_wait_range', 'affine_move_task',
         'filemap_fault', 'ext4_get_inode_loc', 'ext4_read_inode_bitmap', 'ext4_read_block_bitmap',
         'folio_wait_bit', 'balance_dirty_pages', 'rwsem_down', 'io_schedule']
events, names, kids, root = [], {}, collections.defaultdict(list), None
for block in open(sys.argv[1], errors='replace').read().split('\n\n'):
    lines = block.strip('\n').split('\n')
    m = head.match(lines[0]) if lines else None
    if not m:
        continue
    comm, pid, tid, t, event, rest = m.group(1).strip(), int(m.group(2)), int(m.group(3)), float(m.group(4)), m.group(5), m.group(6)
    fields = dict(re.findall(r'(\w+)=(\S+)', rest))
    if pid == tid:
        names[pid] = comm
    if event == 'sched:sched_process_exec' and root is None and fields.get('filename', '').endswith('bench_transfer'):
        root = pid
    elif event == 'sched:sched_process_fork':
        kids[int(fields['pid'])].append(int(fields['child_pid']))
    elif event == 'sched:sched_switch':
        frames = [l.split()[1] for l in lines[1:] if len(l.split()) >= 2]
        events.append((pid, tid, t, fields, frames))
mine, todo = set(), [root]
while todo:
    t = todo.pop()
    if t is not None and t not in mine:
        mine.add(t)
        todo.extend(kids[t])
out, total = {}, collections.defaultdict(lambda: [0, 0.0, 0.0])
for pid, tid, t, f, frames in events:
    nxt = int(f.get('next_pid', -1))
    if nxt in out:
        t0, key = out.pop(nxt)
        v = total[key]
        v[0] += 1; v[1] += t - t0; v[2] = max(v[2], t - t0)
    state, name = f.get('prev_state', ''), names.get(pid, '')
    if state.startswith('D') and tid in mine and name in ('tovarinj1', 'trayhub'):
        calls = [x.replace('__x64_sys_', '') for x in frames if x.startswith('__x64_sys_')]
        call = calls[0] if calls else ('fault' if any('exc_page_fault' in x for x in frames) else 'kernel')
        hit = [k for k in marks if any(k in x for x in frames)]
        out[tid] = (t, (name + (' main' if tid == pid else ' threads'), call + ': ' + ('/'.join(hit[:3]) or '>'.join(frames[2:5]))))
print('\nblocked in state D (all pairs together):')
print('%-18s %6s %10s %9s  %s' % ('process, thread', 'count', 'total ms', 'max ms', 'system call: kernel function'))
for (who, site), (n, s, mx) in sorted(total.items(), key=lambda kv: -kv[1][1]):
    print('%-18s %6d %10.2f %9.2f  %s' % (who, n, s * 1000, mx * 1000, site))
PY
