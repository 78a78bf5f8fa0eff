#!/usr/bin/env python3
"""The clients of bench/mixed-load.sh: browsers, launcher rounds, folder listings, a probe
of the road, the tray's Disconnect and one kill -9 of trayhub, run side by side against an
installed trayhub, with every client's waits written down and the longest ones reported.

Run by bench/mixed-load.sh, which lays out the installed copy, the player and the
environment (namespace, home, port) and passes them here. Prints a report and exits 1 when
a single wait (a browser's page or style sheet, a file of a launcher round, a request of
the probe) lasted longer than --stall seconds outside the moments of the start, the kill,
the restart and the Disconnects (each moment and --grace seconds after it). While such a
wait lasts, stall-N.txt gets the road's state since it began (who holds the request lock,
the tickets, what trayhub's window thread does), and with --gdb every thread's stack.
"""
import argparse
import collections
import html
import http.client
import json
import os
import random
import re
import signal
import statistics
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

T0 = time.monotonic()


def now():
    return time.monotonic() - T0


class Record:
    """Every wait of every client, the events, and what is in flight (for the watchdog)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.waits = []  # (client, start, end, what, outcome)
        self.events = []  # (name, start, end)
        self.inflight = {}  # client -> (start, what, pid)

    def begin(self, client, what, pid=None):
        with self.lock:
            self.inflight[client] = (now(), what, pid)

    def end(self, client, start, what, outcome):
        with self.lock:
            self.inflight.pop(client, None)
            self.waits.append((client, start, now(), what, outcome))

    def event(self, name, start, end=None):
        with self.lock:
            self.events.append((name, start, start if end is None else end))


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("--prefix", required=True)
    p.add_argument("--tools", required=True, help="the build's bin folder (trayhub_test_client)")
    p.add_argument("--appdata", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--seconds", type=float, default=18 * 60)
    p.add_argument("--browsers", type=int, default=8)
    p.add_argument("--page-every", type=float, default=2.0, help="a browser's mean pause between pages")
    p.add_argument("--round-tracks", type=int, default=20)
    p.add_argument("--round-every", type=float, default=7.0)
    p.add_argument("--ls-every", type=float, default=3.0)
    p.add_argument("--disconnect-every", type=float, default=240.0)
    p.add_argument("--kill-at", type=float, default=None, help="seconds into the run (default 60%%)")
    p.add_argument("--grace", type=float, default=10.0)
    p.add_argument("--stall", type=float, default=2.0)
    p.add_argument("--dumps", type=int, default=6, help="stall reports at most")
    p.add_argument("--gdb", action="store_true",
                   help="add the stacks of trayhub and the waiting client to a stall report (stops both a while)")
    return p.parse_args()


class Trayhub:
    def __init__(self, args):
        self.args = args
        self.proc = None
        self.starts = 0

    def start(self):
        self.starts += 1
        log = open(os.path.join(self.args.out, "trayhub-%d.log" % self.starts), "wb")
        self.proc = subprocess.Popen([os.path.join(self.args.prefix, "trayhub")], cwd=self.args.work,
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise SystemExit("trayhub ended at its start (log: %s)" % log.name)
            try:
                c = http.client.HTTPConnection("127.0.0.1", self.args.port, timeout=5)
                c.request("GET", "/")
                if b"<footer" in c.getresponse().read():
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise SystemExit("trayhub did not serve its player within 60 s")

    def kill(self):
        os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def running(stop):
    return not stop.is_set()


# ---- browsers ----

PAGES = ["/", "/tracks.html", "/artists.html", "/albums.html", "/genres.html", "/playlists.html", "/queue.html"]
LINK = re.compile(rb'href="(/(?:track|album|artist|genre|playlist)\.html\?[^"]*)"')
HEADERS = {"User-Agent": "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
           "Accept": "text/html,*/*;q=0.8"}


def get(port, url):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    try:
        c.request("GET", url, headers=HEADERS)
        r = c.getresponse()
        body = r.read()
        if r.status == 200 and b"Thread timed out." in body[:2000]:
            return "timed out", body
        return str(r.status), body
    finally:
        c.close()


def browser(n, args, record, stop):
    name = "browser %d" % n
    rnd = random.Random(n)
    links = []
    while running(stop):
        url = rnd.choice(links) if links and rnd.random() < 0.5 else rnd.choice(PAGES)
        for what in (url, "/style.css"):
            start = now()
            record.begin(name, what)
            try:
                outcome, body = get(args.port, what)
            except Exception as e:  # noqa: BLE001 - every failure is the client's outcome
                outcome, body = "error: %s" % e, b""
            record.end(name, start, what, outcome)
            if what == url and outcome == "200":
                # As a browser asks for them: the skin writes its links unescaped.
                links = [urllib.parse.quote(html.unescape(m.decode("utf-8", "replace")), safe="/?=&%+")
                         for m in LINK.findall(body)][:200]
        stop.wait(rnd.uniform(0.5, 1.5) * args.page_every)


# ---- launcher rounds ----

def make_tone(work):
    mp3 = os.path.join(work, "tone.mp3")
    if not os.path.exists(mp3):
        wav = os.path.join(work, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "1", "sine", "440"], check=True,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["lame", "--quiet", "-b", "32", wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def tagged(audio, title, artist, album, number):
    def frame(fid, text):
        data = b"\x03" + text.encode()
        return fid.encode() + struct.pack(">I", len(data)) + b"\x00\x00" + data
    frames = frame("TIT2", title) + frame("TPE1", artist) + frame("TALB", album) + frame("TRCK", str(number))
    size = len(frames)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x04\x00\x00" + syncsafe + frames + audio


def write_round(src, audio, number, tracks):
    folder = "Round %04d" % number
    os.makedirs(os.path.join(src, folder), exist_ok=True)
    names = []
    for i in range(1, tracks + 1):
        name = "%s/%02d.mp3" % (folder, i)
        with open(os.path.join(src, name), "wb") as f:
            f.write(tagged(audio, "Mixed %04d-%02d" % (number, i), "Mixed Artist %02d" % (number % 50),
                           "Mixed Album %04d" % number, i))
        names.append(name)
    playlist = "Round %04d.m3u" % number
    with open(os.path.join(src, playlist), "w") as f:
        f.write("#EXTM3U\n" + "\n".join(names) + "\n")
    return folder, playlist


def transfer_log(tmp):
    for root, _, files in os.walk(tmp):
        if "_txlog.txt" in files and root.endswith("reports"):
            return os.path.join(root, "_txlog.txt")
    return None


def launchers(args, record, stop, tmp):
    out = subprocess.run([os.path.join(args.prefix, "tovinstall"), "launchers"], capture_output=True, text=True)
    names = [line.split("\t")[0] for line in out.stdout.splitlines() if line.strip()]
    audio = make_tone(args.work)
    src = os.path.join(args.work, "rounds")
    number = 0
    while running(stop):
        began = now()
        number += 1
        launcher = names[number % len(names)]
        folder, playlist = write_round(src, audio, number, args.round_tracks)
        log = transfer_log(tmp)
        start = now()
        said_path = os.path.join(args.work, "launcher-said.txt")
        said_file = open(said_path, "wb")
        p = subprocess.Popen([os.path.join(args.prefix, launcher), folder, playlist], cwd=src,
                             stdin=subprocess.DEVNULL, stdout=said_file, stderr=subprocess.STDOUT)
        said_file.close()
        record.begin("launcher", "round %d (%s)" % (number, launcher), p.pid)
        # The log gains a line per file: the longest time without one is the launcher's
        # longest wait.
        last, size = start, -1
        gap = (start, start)
        while p.poll() is None:
            log = log or transfer_log(tmp)
            try:
                s = os.path.getsize(log) if log else -1
            except OSError:
                s = -1
            t = now()
            if s != size:
                if t - last > gap[1] - gap[0]:
                    gap = (last, t)
                last, size = t, s
            time.sleep(0.01)
        with open(said_path, encoding="utf-8", errors="replace") as f:
            said = f.read()
        if now() - last > gap[1] - gap[0]:
            gap = (last, now())
        complete = 0
        if log:
            try:
                with open(log, encoding="utf-8", errors="replace") as f:
                    complete = sum(1 for line in f if line.rstrip().endswith("...complete."))
            except OSError:
                pass
        outcome = "rc %d, %d complete" % (p.returncode, complete)
        with record.lock:
            record.inflight.pop("launcher", None)
            record.waits.append(("launcher", start, now(), "round %d (%s)" % (number, launcher), outcome))
            record.waits.append(("launcher file", gap[0], gap[1], "round %d, longest without a line" % number,
                                 outcome))
        if p.returncode not in (0, 1) or complete < args.round_tracks:
            with open(os.path.join(args.out, "launcher-rounds.txt"), "a") as f:
                f.write("round %d at %.1f s: %s\n%s\n" % (number, start, outcome, said))
        stop.wait(max(0.0, args.round_every - (now() - began)))


# ---- folder listings ----

def lister(args, record, stop):
    shellhost = os.path.join(args.prefix, "shellhost")
    while running(stop):
        began = now()
        start = now()
        p = subprocess.Popen([shellhost, "ls", "Audio Tracks"], cwd=args.work, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        record.begin("shellhost ls", "ls", p.pid)
        listed, errors = p.communicate()
        rows = listed.count(b"\n")
        outcome = "rc %d, %d rows" % (p.returncode, rows)
        if p.returncode != 0:
            outcome += ": " + errors.decode("utf-8", "replace").strip()[:200]
        record.end("shellhost ls", start, "ls", outcome)
        stop.wait(max(0.0, args.ls_every - (now() - began)))


# ---- the road itself ----

def road_probe(args, record, stop):
    """One cheap request through the road every quarter second: what every client of the
    road waits at least, whatever its own work costs (a listing's thousands of requests)."""
    p = subprocess.Popen([os.path.join(args.tools, "trayhub_test_client"), "probe"], cwd=args.work,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         bufsize=1)
    try:
        while running(stop):
            start = now()
            record.begin("road probe", "a track's year", p.pid)
            p.stdin.write("\n")
            p.stdin.flush()
            answer = p.stdout.readline().strip()
            record.end("road probe", start, "a track's year", "rc 0" if answer == "ok" else "rc 2, " + answer)
            stop.wait(0.25)
    finally:
        p.stdin.close()
        p.wait()


# ---- the tray, the kill, the machine ----

def disconnects(args, record, stop):
    client = os.path.join(args.tools, "trayhub_test_client")
    while not stop.wait(args.disconnect_every):
        t = now()
        out = subprocess.run([client, "tray-disconnect"], capture_output=True, text=True)
        record.event("disconnect" if out.returncode == 0 else "disconnect (no manager)", t)


def killer(args, record, stop, trayhub):
    if stop.wait(args.kill_at):
        return
    t = now()
    trayhub.kill()
    record.event("kill -9", t)
    t = now()
    trayhub.start()
    record.event("restart", t, now())


def load_sampler(stop, loads):
    while running(stop):
        with open("/proc/loadavg") as f:
            loads.append(float(f.read().split()[0]))
        stop.wait(10)


def road_state():
    """Who holds the road's lock (its owner's thread, from the lock file's mutex word) and the
    request control words of the mapping, read without stopping anybody."""
    ns = os.environ["TOVARIN_NS"]
    run = os.path.join(os.environ["XDG_RUNTIME_DIR"], "tovarin", ns)
    state = {}
    try:
        lock = [f for f in os.listdir(run) if f.endswith("%2Erequests.mutex")][0]
        with open(os.path.join(run, lock), "rb") as f:
            f.seek(48)  # magic, reserved, boot id; then the mutex, its lock word first
            word = struct.unpack("<I", f.read(4))[0]
        state["lock owner"] = word & 0x3FFFFFFF
        state["lock waiters"] = bool(word & 0x80000000)
    except (OSError, IndexError, struct.error):
        pass
    try:
        shm = [f for f in os.listdir("/dev/shm") if f.startswith("tovarin.") and ".%s.map." % ns in f][0]
        with open(os.path.join("/dev/shm", shm), "rb") as f:
            f.seek(4096 + 17344)  # the mapping's own header page, then the request block
            words = struct.unpack("<4I", f.read(16))
        state.update(zip(("request ticket", "serving ticket", "answered ticket", "manager polling"), words))
    except (OSError, IndexError, struct.error):
        pass
    return state


def road_monitor(args, record, stop, trayhub, samples):
    """The road's state every 50 ms, without stopping anybody: who holds its lock, the
    tickets, and what trayhub's window thread is doing (its scheduler state and the kernel
    function it sleeps in). Kept for the stall reports; every change also goes to road.log."""
    last = None
    with open(os.path.join(args.out, "road.log"), "w") as log:
        while running(stop):
            state = road_state()
            owner = state.get("lock owner", 0)
            state["owner"] = "%s/%s" % (process_of(owner), comm(owner)) if owner else "-"
            pid = trayhub.proc.pid
            try:
                with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
                    state["trayhub"] = f.read().rsplit(")", 1)[1].split()[0]
                with open("/proc/%d/task/%d/wchan" % (pid, pid)) as f:
                    state["trayhub"] += " " + f.read().strip()
            except OSError:
                state["trayhub"] = "gone"
            t = now()
            samples.append((t, state))
            view = {k: v for k, v in state.items() if k not in ("request ticket", "answered ticket")}
            if view != last:
                log.write("%9.3f %s\n" % (t, json.dumps(state)))
                last = view
            stop.wait(0.05)


def comm(tid):
    try:
        with open("/proc/%d/comm" % tid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def process_of(tid):
    try:
        with open("/proc/%d/status" % tid) as f:
            for line in f:
                if line.startswith("Tgid:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def watchdog(args, record, stop, trayhub, samples):
    """Stacks of trayhub and of the waiting client once a wait passes the stall limit outside
    the events' moments: what every thread waits on."""
    dumped = set()
    count = 0
    have_gdb = subprocess.run(["sh", "-c", "command -v gdb"], capture_output=True).returncode == 0
    while running(stop) and count < args.dumps:
        stop.wait(0.25)
        t = now()
        with record.lock:
            late = [(c, s, w, pid) for c, (s, w, pid) in record.inflight.items()
                    if t - s > args.stall and counts(c)]
            recent = any(e_end >= t - args.grace - args.stall for _, _, e_end in record.events)
        for client, start, what, pid in late:
            if recent or (client, start) in dumped:
                continue
            dumped.add((client, start))
            count += 1
            path = os.path.join(args.out, "stall-%d.txt" % count)
            state = road_state()
            owner = process_of(state.get("lock owner", 0) or -1)
            with open(path, "w") as f:
                f.write("%s waits for %s since %.1f s (now %.1f s)\n" % (client, what, start, t))
                f.write("road: %s; the lock's owner is of process %s\n" % (state, owner))
                f.write("the road since a second before the wait began:\n")
                for at, seen in list(samples):
                    if at >= start - 1:
                        f.write("%9.3f %s\n" % (at, json.dumps(seen)))
            if not (args.gdb and have_gdb):
                continue
            # The dump stops the processes while it reads them: a moment of its own.
            began = now()
            targets = [("trayhub", trayhub.proc.pid), (client, pid)]
            if owner not in (None, trayhub.proc.pid, pid):
                targets.append(("the lock's owner", owner))
            for label, target in targets:
                if target is None:
                    continue
                out = subprocess.run(["gdb", "-p", str(target), "-batch", "-ex", "thread apply all bt"],
                                     capture_output=True, text=True, timeout=120)
                with open(path, "a") as f:
                    f.write("\n==== %s (pid %d)\n%s" % (label, target, out.stdout))
            record.event("stack dump %d" % count, began, now())


# ---- the report ----

# Clients whose waits are single waits (a page, a file, one request); a launcher round and a
# listing are thousands of requests, whose time is the road's speed, not a stall: they are
# reported beside the others.
WAITERS = ("browser", "launcher file", "road probe")


def counts(client):
    return client.startswith(WAITERS)


def report(args, record, loads):
    windows = []
    for name, start, end in record.events:
        windows.append((name, start, end + args.grace))

    def moment(start, end):
        """The event whose moment the wait began in, else None."""
        for name, ws, we in windows:
            if ws <= start <= we:
                return name
        return None

    def outside(start, end):
        """How long the wait lasted outside the events' moments: until the first one it ran into."""
        if moment(start, end) is not None:
            return 0.0
        cut = min([ws for _, ws, _ in windows if start < ws < end], default=end)
        return cut - start

    by_client = {}
    for client, start, end, what, outcome in record.waits:
        by_client.setdefault(client, []).append((start, end, what, outcome))
    lines = []
    stalls = []
    lines.append("%-14s %6s %9s %9s %9s %11s  %s" % ("client", "waits", "median", "p99", "longest",
                                                     "outside", "failed"))
    lines.append("(\"outside\": the longest wait outside the events' moments; a launcher round and a listing")
    lines.append(" are many requests each, reported but not counted as stalls)")
    for client in sorted(by_client, key=lambda c: (not c.startswith("browser"), c)):
        w = by_client[client]
        d = sorted(e - s for s, e, _, _ in w)
        out = [(outside(s, e), s, e, what, o) for s, e, what, o in w]
        failed = [o for _, _, _, o in w if not (o == "200" or o.startswith("rc 0") or o.startswith("rc 1,"))]
        lines.append("%-14s %6d %8.3fs %8.3fs %8.3fs %10.3fs  %d" % (
            client, len(w), statistics.median(d), d[min(len(d) - 1, int(len(d) * 0.99))], d[-1],
            max(x[0] for x in out), len(failed)))
        for effective, s, e, what, o in out:
            if effective > args.stall and counts(client):
                stalls.append((s, client, e - s, what, o))
    lines.append("")
    lines.append("events: " + ", ".join("%s at %.1f s%s" % (n, s, "" if e == s else " (until %.1f s)" % e)
                                        for n, s, e in record.events))
    lines.append("load average: min %.1f, median %.1f, max %.1f (%d samples)" % (
        min(loads), statistics.median(loads), max(loads), len(loads)) if loads else "load average: none")
    tracks = None
    try:
        out = subprocess.run([os.path.join(args.prefix, "shellhost"), "ls", "Audio Tracks"], capture_output=True,
                             timeout=120)
        tracks = out.stdout.count(b"\n")
    except (OSError, subprocess.TimeoutExpired):
        pass
    lines.append("rows of Audio Tracks at the end: %s" % tracks)
    # Waits over the limit at the events' moments, for the record.
    at_events = sorted((s, c, e - s, what, moment(s, e) or "ran into one") for c, s, e, what, _ in record.waits
                       if e - s > args.stall and outside(s, e) <= args.stall)
    if at_events:
        lines.append("waits over %.0f s at the events' moments:" % args.stall)
        for s, c, d, what, m in at_events[:40]:
            lines.append("  %7.1f s  %-14s %6.2f s  %s  (%s)" % (s, c, d, what, m))
    if stalls:
        lines.append("STALLS over %.0f s outside the events' moments:" % args.stall)
        for s, c, d, what, o in sorted(stalls):
            lines.append("  %7.1f s  %-14s %6.2f s  %s  %s" % (s, c, d, what, o))
    else:
        lines.append("no wait over %.0f s outside the events' moments" % args.stall)
    text = "\n".join(lines)
    print(text)
    with open(os.path.join(args.out, "report.txt"), "w") as f:
        f.write(text + "\n")
    with open(os.path.join(args.out, "waits.json"), "w") as f:
        json.dump({"waits": record.waits, "events": record.events, "load": loads}, f)
    return 1 if stalls else 0


def main():
    args = parse()
    if args.kill_at is None:
        args.kill_at = 0.6 * args.seconds
    os.makedirs(args.out, exist_ok=True)
    record = Record()
    stop = threading.Event()
    trayhub = Trayhub(args)
    trayhub.start()
    record.event("start", 0.0, now())
    loads = []
    samples = collections.deque(maxlen=400)
    tmp = os.environ["TMPDIR"]
    threads = [threading.Thread(target=browser, args=(n, args, record, stop)) for n in range(1, args.browsers + 1)]
    threads += [threading.Thread(target=launchers, args=(args, record, stop, tmp)),
                threading.Thread(target=lister, args=(args, record, stop)),
                threading.Thread(target=road_probe, args=(args, record, stop)),
                threading.Thread(target=disconnects, args=(args, record, stop)),
                threading.Thread(target=killer, args=(args, record, stop, trayhub)),
                threading.Thread(target=load_sampler, args=(stop, loads)),
                threading.Thread(target=road_monitor, args=(args, record, stop, trayhub, samples)),
                threading.Thread(target=watchdog, args=(args, record, stop, trayhub, samples))]
    status = 1
    try:
        for t in threads:
            t.start()
        stop.wait(args.seconds)
        stop.set()
        for t in threads:
            t.join()
        status = report(args, record, loads)
    finally:
        stop.set()
        trayhub.stop()
    return status


if __name__ == "__main__":
    sys.exit(main())
