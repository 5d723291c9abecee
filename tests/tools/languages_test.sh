#!/bin/bash
# Every bundled scheme of the other Indic languages, through the tool: it
# compiles, types a few common words as people spell them, and the reverse
# of a few words types them back.
source "$(dirname "$0")/common.sh"

# code, then pairs of a Latin spelling and the word the scheme alone types
# for it, then words that must round-trip: among them words with an
# independent vowel inside (गए, হওয়া), both spellings of a nasal (हिंदी,
# हिन्दी), Odia's ya-phala (ସଂଖ୍ୟା), Tamil's ந inside a word (இடைநிலை),
# Telugu's and Kannada's m and n with the virama (హమ్, మన్ద).
while IFS='|' read -r code typed words; do
    definition="$TESRO_SOURCE_DIR/schemes/$code.toml"
    if [ ! -f "$definition" ]; then
        fail "$code: no scheme definition $definition"
        continue
    fi
    run compile "$definition" -o "$code.tsf"
    check "compile $code" 0
    grep -q "^$code-unicode: [0-9]* tokens" "$OUT" || fail "compile $code: $(cat "$OUT")"
    for pair in $typed; do
        latin=${pair%%=*} word=${pair#*=}
        run --scheme-file "$code.tsf" --no-learnings translit "$latin"
        check "translit $code $latin" 0
        [ "$(head -1 "$OUT")" = "$word" ] || fail "$code: $latin gave [$(head -1 "$OUT")], not $word"
    done
    printf '%s\n' $words >"$code-words.txt"
    run --scheme-file "$code.tsf" --no-learnings roundtrip "$code-words.txt" --misses
    check "roundtrip $code" 0
    count=$(wc -l <"$code-words.txt")
    grep -qx "$(printf 'round-trips\t1.0000\t%d' "$count")" "$OUT" || fail "$code: words that do not come back: $(cat "$OUT")"
done <<'EOF_TABLE'
hi|namaste=नमस्ते kamal=कमल bharat=भरत pyaar=प्यार hindi=हिंदि|नमस्ते कमल भारत प्यार हिंदी हिन्दी क्या लड़का ज़िंदगी कृष्ण ज्ञान गए डॉक्टर
mr|marathi=मरथि paani=पानि|मराठी पाणी महाराष्ट्र आहे ळ
gu|gujaraat=ગુજરાત|ગુજરાત ભારત નમસ્તે છે
bn|bhaalo=ভালো aamaar=আমার|বাংলা আমার ভালো ভবিষ্যৎ কলকাতা হওয়া ক্যামেরা
or|odisha=ଓଦିଶ|ଓଡ଼ିଶା ଭାରତ ଜୟ ଯଦି ସଂଖ୍ୟା
pa|punjaabee=ਪੁੰਜਾਬੀ pakka=ਪੱਕ|ਪੰਜਾਬੀ ਪੱਕਾ ਪ੍ਰੇਮ ਹਾਂ ਸ਼ਬਦ
ta|vanakkam=வனக்கம் naan=நான் thamizh=தமிழ்|வணக்கம் நான் தமிழ் அவன் காற்று இடைநிலை
te|telugu=తెలుగు amma=అమ్మ manam=మనం|తెలుగు అమ్మ నేను బస్ మనం అందరు హమ్ ఆన్‌లైన్ మన్ద
kn|kannada=ಕನ್ನದ amma=ಅಮ್ಮ|ಕನ್ನಡ ಅಮ್ಮ ಬೆಂಗಳೂರು ಕೊಲ್ಲಂ ಇಸ್ಲಾಮ್
EOF_TABLE

[ "$FAILURES" -eq 0 ] || exit 1
echo "all languages compile, type and round-trip"
