# Words in any script are found case aside: a track tagged "Élodie" sent by a launcher is
# found by the web's quick, simple and advanced searches for "élodie" and "ÉLODIE".
launcher="$("$prefix/tovinstall" launchers | head -n 1 | cut -f 1)"
[ -n "$launcher" ] || fail "no launcher installed"
wav="$work/.tone.wav"
[ -f "$wav" ] || sox -n -r 44100 -c 2 "$wav" synth 1 sine 440 2>/dev/null || fail "sox could not make a tone"
mkdir -p "$work/accents"
lame --quiet -b 64 --tt "Été indien" --ta "Élodie Frégé" --tl "Océan" "$wav" "$work/accents/ete.mp3" ||
  fail "lame could not encode"
"$prefix/$launcher" "$work/accents/ete.mp3" </dev/null || [ $? = 1 ]
wait_for "Audio Tracks" "Été indien"
for query in "larg1=quick&larg2=%C3%A9lodie" "larg1=simple&larg2=%C3%89LODIE" \
             "larg1=advanced&larg2=artist%20%3F%20%27%C3%A9lodie%27" "larg1=quick&larg2=OC%C3%89AN"; do
  page="$(curl -fsS "http://127.0.0.1:$port/search.html?$query")" || fail "no search page for $query"
  grep -q "Élodie Frégé - Océan - 00 - Été indien" <<<"$page" || fail "not found by $query"
done
page="$(curl -fsS "http://127.0.0.1:$port/search.html?larg1=quick&larg2=elodie")"
grep -q "Été indien" <<<"$page" && fail "an accent is no case: \"elodie\" found \"Élodie\""
exit 0
