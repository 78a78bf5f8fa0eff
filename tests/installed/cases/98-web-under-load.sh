# What one other client does to the person's browser, on the installed trayhub: a reader
# that never reads a large page holds no other page up.
command -v python3 >/dev/null || skip "python3 is not installed (scripts/setup)"
skin="$appdata/skins/Default"
# Whatever happened: the skin as it was.
cleanup() {
  rm -f "$skin/loadtest-big.html" "$skin/loadtest-part.txt"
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
exit 0
