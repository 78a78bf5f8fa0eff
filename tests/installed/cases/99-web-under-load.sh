# What one other client does to the person's browser, on the installed trayhub: a reader
# that never reads a large page holds no other page up, and slow stream readers from two
# other computers (a network namespace of this case's own, joined by a veth pair) leave
# workers to the browser on this computer.
command -v python3 >/dev/null || skip "python3 is not installed (scripts/setup)"
skin="$appdata/skins/Default"
peers_pid=""
link="tvh$$"
# Whatever happened: the pair goes with the namespace, and the two settings go (the copy
# stores none of its own).
cleanup() {
  rm -f "$skin/loadtest-big.html" "$skin/loadtest-part.txt"
  if [ -n "$peers_pid" ]; then kill "$peers_pid" 2>/dev/null || true; wait "$peers_pid" 2>/dev/null || true; fi
  ip link del "$link" 2>/dev/null || true
  "$prefix/tovreg" delete HKCU "$key" /v VX_BlockRemote >/dev/null 2>&1 || true
  "$prefix/tovreg" delete HKCU "$key" /v VX_RequireAuthentication >/dev/null 2>&1 || true
}
trap cleanup EXIT

# A page of 12 MB: more than the connection's buffers hold.
head -c 1048576 /dev/zero | tr '\0' 'x' >"$skin/loadtest-part.txt"
printf '<?include(loadtest-part.txt)?>%.0s' $(seq 12) >"$skin/loadtest-big.html"
python3 - "$port" <<'EOF' || fail "a stalled reader of a large page held other pages up"
import http.client, socket, sys
port = int(sys.argv[1])
stalled = socket.socket()
stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
stalled.settimeout(60)
stalled.connect(("127.0.0.1", port))
stalled.sendall(b"GET /loadtest-big.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
stalled.recv(1, socket.MSG_PEEK)  # its answer has begun, and is not read
def get(url):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request("GET", url)
    r = c.getresponse()
    return r.status, r.read()
status, body = get("/")
print("the overview beside the stalled reader:", status, len(body), "bytes")
if status != 200 or b"<footer" not in body:
    print(body[:300])
    sys.exit(1)
answer = b""
while True:
    block = stalled.recv(1 << 16)
    if not block:
        break
    answer += block
status, whole = get("/loadtest-big.html")
print("the stalled reader's page:", len(answer), "bytes; read at once:", len(whole))
sys.exit(0 if status == 200 and len(whole) > 12000000 and answer.endswith(whole) else 1)
EOF

# Other computers: a namespace of this case's own, held by a process of its own, joined to
# this one by a veth pair on a /29 no interface here uses.
command -v unshare >/dev/null && command -v nsenter >/dev/null || skip "unshare and nsenter are not installed"
net=""
for _ in $(seq 20); do
  candidate="10.$((200 + RANDOM % 50)).$((RANDOM % 256))"
  ip -4 addr show | grep -q "inet $candidate\." || { net="$candidate"; break; }
done
[ -n "$net" ] || skip "no free private network for the other computers"
unshare -n sleep 600 &
peers_pid=$!
for _ in $(seq 100); do
  [ "$(readlink "/proc/$peers_pid/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.05
done
peers="/proc/$peers_pid/ns/net"
ip link add "$link" type veth peer name tvpeers netns "$peers" 2>"$work/netns.log" ||
  skip "this machine refuses a network namespace with a veth pair: $(cat "$work/netns.log")"
ip addr add "$net.1/29" dev "$link" && ip link set "$link" up
nsenter --net="$peers" sh -c "ip addr add $net.2/29 dev tvpeers && ip addr add $net.3/29 dev tvpeers &&
  ip link set tvpeers up && ip link set lo up" || fail "the other computers' network could not be set up"
"$prefix/tovreg" add HKCU "$key" /v VX_BlockRemote /t REG_DWORD /d 0 >/dev/null
"$prefix/tovreg" add HKCU "$key" /v VX_RequireAuthentication /t REG_DWORD /d 0 >/dev/null

# A track larger than a connection's buffers, to stream.
sox -n -r 44100 -c 2 "$work/long.wav" synth 300 sine 330 2>/dev/null || fail "sox could not make a tone"
lame --quiet -b 256 --tt "Installed Long Take" --ta "Installed Artist" "$work/long.wav" "$work/long.mp3" ||
  fail "lame could not encode the long take"
"$prefix/tovarinj1" "$work/long.mp3" </dev/null || [ $? = 1 ]
wait_for "Audio Tracks" "Installed Long Take"
id="$(curl -fsS "http://127.0.0.1:$port/search.html?larg1=quick&larg2=Installed+Long+Take" |
  sed -n 's/.*track\.html?larg1=\([0-9]*\).*/\1/p' | head -n 1)"
[ -n "$id" ] || fail "the long take is not found by a search"

# 32 readers from each of two other computers that never read their streams; they hold
# them until their input ends.
cat >"$work/readers.py" <<'EOF'
import select, socket, sys, time
server, port, url, addresses = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
readers = []
for address in addresses:
    for _ in range(32):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((address, 0))
        s.connect((server, port))
        s.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (url, server)).encode())
        readers.append(s)
# Once the server has begun answering the readers it takes (48 or more), the browser asks.
begun = set()
deadline = time.monotonic() + 60
while len(begun) < 48 and time.monotonic() < deadline:
    ready, _, _ = select.select([r for r in readers if r not in begun], [], [], 1)
    begun.update(ready)
print(len(begun), flush=True)
sys.stdin.read()
EOF
coproc READERS { nsenter --net="$peers" python3 "$work/readers.py" "$net.1" "$port" "/stream/$id/long.mp3" "$net.2" "$net.3"; }
readers_in="${READERS[1]}"
read -r begun <&"${READERS[0]}" || fail "the stream readers did not start"
[ "$begun" -ge 48 ] || fail "only $begun of the 64 streams were answered"
answer="$(curl -sS -m 60 -w '\n%{http_code}' "http://127.0.0.1:$port/")"
code="${answer##*$'\n'}"
echo "the overview beside $begun answered slow streams: $code"
eval "exec $readers_in>&-"  # the readers end
[ "$code" = 200 ] && [[ "$answer" == *"<footer"* ]] || fail "the browser was refused beside 64 slow stream readers: $code"
exit 0
