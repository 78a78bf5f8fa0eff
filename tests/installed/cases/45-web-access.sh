# The web interface on the installed copy, as a hostile page in the person's browser and
# another computer of the network would try it: every answer forbids other sites' frames,
# commands count only from the skin's own pages and the person's programs, the Host must
# name this computer, a new installation refuses other computers and holds back password
# guesses, a missing page is named. 127.0.0.2 stands for another computer: the server
# takes only 127.0.0.1 and the connection's own address for this one.
base="http://127.0.0.1:$port"
other=(--interface 127.0.0.2)
status() { curl -sS -o /dev/null -w '%{http_code}' "$@"; }

head="$(curl -fsS -D - -o /dev/null "$base/")"
for line in "X-Frame-Options: SAMEORIGIN" "Content-Security-Policy: frame-ancestors 'self'" \
            "X-Content-Type-Options: nosniff"; do
  grep -qF "$line" <<<"$head" || fail "the overview's answer lacks \"$line\": $head"
done

volume() { curl -fsS "$base/queue.html" | sed -n 's/.*name="qarg1"[^>]* value="\([0-9]*\)".*/\1/p' | head -n 1; }
before="$(volume)"
[ -n "$before" ] || fail "the queue page shows no volume"
want=$((before == 13 ? 14 : 13))
for sent in "Sec-Fetch-Site: cross-site" "Sec-Fetch-Site: same-site" "Origin: http://127.0.0.1:1" \
            "Referer: http://evil.example/"; do
  got="$(status -H "$sent" "$base/queue.html?qcmd=volume&qarg1=$want")"
  [ "$got" = 403 ] || fail "a command sent with \"$sent\" answered $got"
  [ "$(volume)" = "$before" ] || fail "a command sent with \"$sent\" set the volume"
done
got="$(status -H "Sec-Fetch-Site: same-site" "$base/search.html?larg1=quick&larg2=a")"
[ "$got" = 403 ] || fail "a search from another site answered $got"
# The person's programs send no such header, from the loopback address.
curl -fsS "$base/queue.html?qcmd=volume&qarg1=$want" >/dev/null
[ "$(volume)" = "$want" ] || fail "a command of the person's own program did not set the volume"
curl -fsS "$base/queue.html?qcmd=volume&qarg1=$before" >/dev/null

got="$(status -H "Host: evil.example:$port" "$base/")"
[ "$got" = 421 ] || fail "a foreign Host answered $got"
missing="$(curl -sS "$base/no-such-page.html")"
grep -qF "The page <code>/no-such-page.html</code> is not in the selected skin." <<<"$missing" ||
  fail "a missing page is not named: $missing"

answer="$(curl -sS "${other[@]}" "$base/")"
grep -qF "Remote access is blocked." <<<"$answer" || fail "a new installation let another computer in: $answer"
restore() { "$prefix/tovreg" delete HKCU "$key" /v VX_BlockRemote >/dev/null 2>&1 || true; }
trap restore EXIT
"$prefix/tovreg" add HKCU "$key" /v VX_BlockRemote /t REG_DWORD /d 0 >/dev/null
got="$(status "${other[@]}" "$base/")"
[ "$got" = 401 ] || fail "another computer let in without signing in answered $got"
for i in 1 2 3 4 5 6; do
  got="$(status "${other[@]}" -u "alice:guess$i" "$base/")"
  [ "$got" = 401 ] || fail "guess $i answered $got"
done
held="$(curl -sS -D - -o /dev/null "${other[@]}" -u "alice:guess7" "$base/")"
grep -q "^HTTP/1.1 429 " <<<"$held" || fail "the seventh guess was not held back: $held"
grep -q "^Retry-After: [0-9]" <<<"$held" || fail "a held guess is not told when to come back: $held"
grep -qF "6 failed sign-ins in a row from 127.0.0.2" "$out/trayhub.log" || fail "trayhub's log does not say who guesses"
exit 0
