#!/bin/bash
# tesro roundtrip: which words come back as themselves when their reverse is
# typed in again; and the share of a sample of the Malayalam word list that
# does so on the bundled scheme.
source "$(dirname "$0")/common.sh"
"$TESRO_BIN" compile "$DATA_DIR/eval.toml" -o "$WORK/eval.tsf" >/dev/null 2>"$ERR" ||
    { echo "cannot compile the test scheme: $(cat "$ERR")" >&2; exit 1; }
S=(--scheme-file "$WORK/eval.tsf")

# A word with a count; a chillu in the old spelling, which reverses to the
# chillu's own pattern; a letter whose pattern is upper case, which the
# reverse gives in lower case, typing another letter; an independent vowel
# after a consonant, which comes back as a vowel sign; a final virama, typed
# back with the non-joiner the virama renders after itself.
printf 'കല 5\nകല്\xe2\x80\x8d\nപട\nകഎ\n\nആല\nകല്\n' >words.txt

run "${S[@]}" roundtrip words.txt --misses
check "roundtrip" 0 "$(printf '# word\tlatin\tback\nപട\tpata\tപത\nകഎ\tkae\tകെ\nwords\t6\nround-trips\t0.6667\t4')"

run "${S[@]}" --json roundtrip words.txt --limit 3
check "roundtrip --json --limit" 0 '{"file":"words.txt","words":3,"round_trips":0.6667,"round_trips_count":2}'

# The scheme alone decides: a learned word must not stand in for the default.
run "${S[@]}" --learnings "$WORK/s.learnings" learn പട
run "${S[@]}" --learnings "$WORK/s.learnings" roundtrip words.txt
check "roundtrip ignores suggestions" 0
grep -qx "$(printf 'round-trips\t0.6667\t4')" "$OUT" || fail "roundtrip with suggestions: $(cat "$OUT")"

run "${S[@]}" roundtrip absent.txt
check "roundtrip of a missing file" 1
check_err "roundtrip of a missing file" "cannot open 'absent.txt' for reading"

# Every 71st word of the hunspell list, about 2000 words. The floor is a
# little under the share the scheme reached when it was set; raise it as the
# scheme improves.
floor=0.97
dictionary=/usr/share/hunspell/ml_IN.dic
bundled="${TESRO_BINARY_DIR:-}/schemes"
if [ -r "$dictionary" ] && [ -f "$bundled/ml-unicode.tsf" ]; then
    tail -n +2 "$dictionary" | awk 'NR % 71 == 0' >sample.txt
    run --scheme-dir "$bundled" --json roundtrip sample.txt
    check "roundtrip of the word list sample" 0
    echo "ml-unicode round trip of $(wc -l <sample.txt) hunspell words: $(cat "$OUT")"
    share=$(sed 's/.*"round_trips":\([0-9.]*\).*/\1/' "$OUT")
    awk -v s="$share" -v f="$floor" 'BEGIN { exit !(s >= f) }' || fail "round trip share $share is below $floor"
else
    echo "no hunspell word list or no bundled scheme: the sample is skipped"
fi

finish
