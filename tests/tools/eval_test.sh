#!/bin/bash
# tesro eval: top-1, top-5 and unlearned shares, the misses, comparison in
# NFC with atomic chillus, --limit, bad lines; and the real figures on the
# bundled Malayalam scheme when the development pairs are at hand.
source "$(dirname "$0")/common.sh"
"$TESRO_BIN" compile "$DATA_DIR/eval.toml" -o "$WORK/eval.tsf" >/dev/null 2>"$ERR" ||
    { echo "cannot compile the test scheme: $(cat "$ERR")" >&2; exit 1; }
S=(--scheme-file "$WORK/eval.tsf")

# kal types the atomic chillu, expected in the old spelling (la, virama,
# joiner); kaeaa types the two signs of o, expected as the one composed sign.
# pata has two readings: pata by default, pata with the second spelling of ta.
{
    printf '# pairs for the tests\n'
    printf '\tkal\tകല്\xe2\x80\x8d\n'
    printf '\tkala\tകല\n'
    printf '\tkaeaa\tകൊ\n'
    printf '\tpata\tപത\n'
    printf '\tpata\tപട\r\n'
    printf '\n'
    printf '\taaTa\tആട\n'
} >pairs.tsv

run "${S[@]}" --no-learnings eval pairs.tsv
check "eval without suggestions" 0 "$(printf 'pairs\t6\ntop-1\t0.8333\t5\ntop-5\t0.8333\t5\nunlearned\t-\t(no suggestions file)')"

run "${S[@]}" --no-learnings eval pairs.tsv --misses
check "eval --misses" 0
[ "$(grep -v '^#' "$OUT" | head -n 1)" = "$(printf 'pata\tപട\t-\t-\tപത')" ] ||
    fail "eval --misses lists: $(cat "$OUT")"

# Learned twice, പട outranks the default word പത, which moves to second.
run "${S[@]}" --learnings "$WORK/s.learnings" learn പട
run "${S[@]}" --learnings "$WORK/s.learnings" learn പട
run "${S[@]}" --learnings "$WORK/s.learnings" eval pairs.tsv --misses
check "eval with suggestions" 0 "$(printf '# latin\texpected\trank\tlexicon\tcandidates\npata\tപത\t2\tunlearned\tപട പത\npairs\t6\ntop-1\t0.8333\t5\ntop-5\t1.0000\t6\nunlearned\t0.8333\t5')"

run "${S[@]}" --learnings "$WORK/s.learnings" --json eval pairs.tsv --misses --limit 4
check "eval --json --limit" 0 '{"file":"pairs.tsv","pairs":4,"top1":0.7500,"top1_count":3,"top5":1.0000,"top5_count":4,"unlearned":1.0000,"unlearned_count":4,"misses":[{"latin":"pata","expected":"പത","rank":2,"learned":false,"candidates":["പട","പത"]}]}'

# Evaluation reads the suggestions file and never creates one.
run "${S[@]}" eval pairs.tsv
check "eval with an absent default suggestions file" 0
[ -e "$XDG_DATA_HOME/tesro" ] && fail "eval created a suggestions file"

printf '\tkala\tകല\n\tkala\n' >bad.tsv
run "${S[@]}" eval bad.tsv
check "eval of a line without a word" 1
check_err "eval of a bad line" "bad.tsv:2: expected <TAB>LATIN<TAB>WORD"

run "${S[@]}" eval absent.tsv
check "eval of a missing file" 1
check_err "eval of a missing file" "cannot open 'absent.tsv' for reading"

run "${S[@]}" translit kala --misses
check "--misses elsewhere" 2
check_err "--misses elsewhere" "option '--misses' does not apply to 'translit'"
run "${S[@]}" eval pairs.tsv --limit 0
check "--limit 0" 2

# The figures of the bundled scheme on the development pairs, which live
# beside the repository; they are printed for the log and must not fall
# below what the scheme already reached.
dev_pairs="$TESRO_SOURCE_DIR/../shared/data/ml-dev.tsv"
bundled="${TESRO_BINARY_DIR:-}/schemes"
if [ -r "$dev_pairs" ] && [ -f "$bundled/ml-unicode.tsf" ]; then
    run --scheme-dir "$bundled" --no-learnings --json eval "$dev_pairs"
    check "eval of the development pairs" 0
    echo "ml-unicode, scheme alone, on the development pairs: $(cat "$OUT")"
    top5=$(sed 's/.*"top5":\([0-9.]*\).*/\1/' "$OUT")
    awk -v t="$top5" 'BEGIN { exit !(t >= 0.20) }' || fail "top-5 of the scheme alone fell to $top5"
else
    echo "no development pairs or no bundled scheme: their evaluation is skipped"
fi

finish
