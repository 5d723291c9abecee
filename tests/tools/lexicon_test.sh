#!/bin/bash
# The lexicon from the command line: the word list made from word lists,
# `tesro lexicon build`, and the lexicon found beside the scheme or chosen
# with --lexicon / --no-lexicon.
source "$(dirname "$0")/common.sh"
words="$TESRO_SOURCE_DIR/scripts/lexicon_words.py"

# Two lists: a hunspell list (count line, flags) and a plain one. The old au
# sign (ൌ) is written the current way; an independent vowel inside a word,
# two signs on one letter and two words glued together are
# dropped (കലയും + പട്ട്); a final u sign is an old spelling of the virama ending.
printf '6\nകല/A\nമല\nപൌര\nകലഅ\nകിെ\nകലയുംപട്ട്\n' >first.dic
printf 'കല\nകലയും\nപട്ടു\nപട്ട്\n' >second.txt
printf 'കല 3\nപൗര 2\nപട്ടു 8\n' >counts.txt
python3 "$words" --list first=first.dic --list second=second.txt --counts counts.txt >words.tsv 2>report.txt ||
    fail "making the word list: $(cat report.txt)"
expected=$(printf 'കല\t3.5\nകലയും\t0\nപട്ടു\t1\nപട്ട്\t0\nപൗര\t2\nമല\t0')
[ "$(cat words.tsv)" = "$expected" ] || fail "word list: [$(cat words.tsv)]"
for reason in "dropped 1: an independent vowel inside the word" "dropped 1: two signs on one letter" \
              "dropped 1: two lexicon words run together"; do
    grep -qxF "$reason" report.txt || fail "report lacks [$reason]: $(cat report.txt)"
done

# A scheme of a few syllables, and a lexicon where the rarer of two words
# that are typed alike (പത, പട: pata) is the default rendering.
"$TESRO_BIN" compile "$DATA_DIR/eval.toml" -o "$WORK/eval.tsf" >/dev/null 2>"$ERR" ||
    { echo "cannot compile the test scheme: $(cat "$ERR")" >&2; exit 1; }
printf 'പത\t1\nപട\t50\nകല\t2\n' >small.tsv
printf 'cola\tകല\nnone\tഇല്ല\n' >spellings.tsv
run --scheme-file "$WORK/eval.tsf" lexicon build small.tsv spellings.tsv
check "building beside the scheme" 0
grep -qE "^$WORK/eval.lexicon: 3 words \(0 refused\), 1 of 2 spellings, [0-9]+ keys, [0-9]+ bytes, in [0-9.]+ s\$" "$OUT" ||
    fail "build summary: $(cat "$OUT")"
[ -s "$WORK/eval.lexicon" ] || fail "no eval.lexicon beside eval.tsf"

run --scheme-file "$WORK/eval.tsf" --no-learnings translit pata
check "the lexicon beside the scheme" 0
[ "$(head -n 2 "$OUT")" = "$(printf 'പട\nപത')" ] || fail "pata with the lexicon: $(cat "$OUT")"
run --scheme-file "$WORK/eval.tsf" --no-learnings translit cola
check "a literal spelling" 0
[ "$(head -n 1 "$OUT")" = "കല" ] || fail "cola: $(cat "$OUT")"
run --scheme-file "$WORK/eval.tsf" --no-learnings --no-lexicon translit pata
check "--no-lexicon" 0 "പത"

run --scheme-file "$WORK/eval.tsf" --json lexicon build small.tsv -o "$WORK/other.lexicon"
check "building elsewhere" 0
grep -q '^{"file":".*other.lexicon","words":3,"refused":0,"spellings":0,' "$OUT" || fail "json summary: $(cat "$OUT")"
mv "$WORK/eval.lexicon" "$WORK/moved.lexicon"
run --scheme-file "$WORK/eval.tsf" --no-learnings translit pata
check "no lexicon beside the scheme" 0 "പത"
run --scheme-file "$WORK/eval.tsf" --no-learnings --lexicon "$WORK/moved.lexicon" translit pata
check "--lexicon PATH" 0
[ "$(head -n 1 "$OUT")" = "പട" ] || fail "pata with --lexicon: $(cat "$OUT")"

run --scheme-file "$WORK/eval.tsf" --lexicon "$WORK/missing.lexicon" translit pata
check "a missing lexicon" 1
check_err "a missing lexicon" "cannot open the lexicon: Can't open lexicon $WORK/missing.lexicon"
run --scheme-file "$WORK/eval.tsf" --lexicon "$WORK/eval.tsf" translit pata
check "a file that is not a lexicon" 1
check_err "a file that is not a lexicon" "Not a lexicon file"
run --lexicon x --no-lexicon translit pata
check "--lexicon with --no-lexicon" 2
run --scheme-file "$WORK/eval.tsf" lexicon make small.tsv
check "an unknown lexicon subcommand" 2
check_err "an unknown lexicon subcommand" "'lexicon' knows only 'build'"
run --scheme-file "$WORK/eval.tsf" lexicon build missing.tsv
check "a missing word list" 1
check_err "a missing word list" "cannot build the lexicon: Can't open missing.tsv"

finish
