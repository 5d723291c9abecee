#!/bin/bash
# The bundled Malayalam scheme's design decisions, checked through the tool:
# the words that need a unit or a code come back from reverse
# transliteration, learned words are found by the spellings people use, and
# learning stores only such spellings (no codes, no upper case).
source "$(dirname "$0")/common.sh"

if [ ! -f "$TESRO_SOURCE_DIR/schemes/ml.toml" ]; then
    echo "this tree has no bundled Malayalam scheme; nothing to check"
    exit 0
fi

# Round trip: one word for each kind of piece that needs care. ശത്രു has
# ്രു where ru is ൃ; സിക്ഖ് the unit ക്ഖ (kk + h would be ക്ക്ഹ); അവൻട a
# chillu before a consonant that would join it (nt is ന്റ); മരങ്ങൾ the
# plural ending; the others chillus, ണ and ള codes, ൃ, a final virama.
printf '%s\n' ശത്രു തൃശ്ശൂർ സിക്ഖ് അവൻട അവന്റെ മരങ്ങൾ മരങ്ങളുടെ കടൽ മലയാളം \
    കണ്ണ് കൃഷി ക്ഷേത്രം ഉത്സവം ദുഃഖം ഇന്ത്യ >words.txt
run --no-learnings roundtrip words.txt --misses
check "roundtrip" 0
grep -qx "$(printf 'round-trips\t1.0000\t15')" "$OUT" || fail "words that do not come back: $(cat "$OUT")"

# Learned words and the spellings that must find them first: geminates and
# aspirates typed single, the ru sign typed r, a final i typed y, the final
# virama typed u or left out, a long vowel typed short.
run --learnings s.learnings learn ധർമ്മം ശത്രു കൃഷി കുട്ടി മലയാളം കണ്ണ് കുട്ടികൾ
check "learn" 0
while read -r latin word; do
    run --learnings s.learnings translit "$latin"
    check "translit $latin" 0
    [ "$(head -1 "$OUT")" = "$word" ] || fail "$latin gave [$(head -1 "$OUT")] first, not $word"
done <<'EOF'
dharmam ധർമ്മം
dharmmam ധർമ്മം
shathru ശത്രു
krishi കൃഷി
krshi കൃഷി
kutty കുട്ടി
kuti കുട്ടി
malayalam മലയാളം
kannu കണ്ണ്
kann കണ്ണ്
kuttikal കുട്ടികൾ
EOF

# What learning stores: lower-case letters only. Codes (x, ~, _) and upper
# case are for typing and reverse transliteration, never learned.
run --learnings s.learnings export full --full
check "export" 0
patterns=$(grep -o '"pattern":"[^"]*"' full/0.words.txt | sed 's/"pattern":"\(.*\)"/\1/')
[ -n "$patterns" ] || fail "no patterns exported"
odd=$(printf '%s\n' "$patterns" | grep -v '^[a-z]*$' || true)
[ -z "$odd" ] || fail "learned patterns that are not plain lower-case letters: $odd"

finish
