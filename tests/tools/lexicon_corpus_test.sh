#!/bin/bash
# The lexicon's corpus: word lists merged in the stored form, confidences
# from the lists, the counts and the current spelling, shorter words first;
# and the corpus learned with the confidences it gives.
source "$(dirname "$0")/common.sh"
merge="$TESRO_SOURCE_DIR/scripts/lexicon_corpus.py"

# A hunspell list with its count line; a chillu in the old spelling; a full
# stop after a word; a digit inside one; an old final u beside the current
# spelling with the virama; nte as old fonts wanted it, with a non-joiner
# after the chillu that joins nothing; a vowel sign after a vowel.
printf '5\nകല\nകല്\xe2\x80\x8d\nപട.\nപാട്ടു\nവല1\nഎൻ\xe2\x80\x8cെറ\nആാ\n' >first.dic
printf 'പട\nപാട്ട്\nകലമ\n' >second.txt
printf 'പട 7\nപാട്ട് 1\nകലമ 7\n' >counts.txt

python3 "$merge" --list first=first.dic --list second=second.txt --counts counts.txt >corpus.txt 2>merge.txt ||
    fail "merging failed: $(cat merge.txt)"
# പട: both lists and 7 counts (2000 + 100 * log2 8); കല, കൽ: one list;
# കലമ: one list and 7 counts, one letter longer; പാട്ട്: one list and 1
# count (1000 + 100); പാട്ടു: one list, old spelling.
expected=$(printf 'പട 2300\nകല 1000\nകൽ 1000\nകലമ 1300\nഎന്റെ 1000\nപാട്ട് 1100\nപാട്ടു 400')
[ "$(cat corpus.txt)" = "$expected" ] || fail "merged corpus: [$(cat corpus.txt)]"
grep -qx 'first: 5 distinct words' merge.txt || fail "merge summary: $(cat merge.txt)"
grep -qx 'dropped 1: not a Malayalam word (digits, marks or other letters inside)' merge.txt ||
    fail "merge summary of dropped words: $(cat merge.txt)"
grep -qx 'dropped 1: a sign that belongs to no letter' merge.txt || fail "merge summary of stray signs: $(cat merge.txt)"

python3 "$merge" --list first=first.dic --scoring lists >lists.txt 2>/dev/null
[ "$(head -n 1 lists.txt)" = "കല 1000" ] || fail "scoring by lists alone: $(cat lists.txt)"

# Learned in this order, every word gets the confidence of its line: കല
# comes before the better കലമ, which stores it again as its prefix (one
# more); the other way round കല would keep the prefix's confidence.
"$TESRO_BIN" compile "$DATA_DIR/eval.toml" -o "$WORK/eval.tsf" >/dev/null 2>"$ERR" ||
    { echo "cannot compile the test scheme: $(cat "$ERR")" >&2; exit 1; }
grep -v -e 'പാട്ട' -e 'എന്റെ' corpus.txt >learnable.txt
run --scheme-file "$WORK/eval.tsf" --learnings "$WORK/s.learnings" learn-file learnable.txt
check "learning the corpus" 0
run --scheme-file "$WORK/eval.tsf" --learnings "$WORK/s.learnings" export out
[ "$(cat out/0.txt)" = "$(printf 'പട 2300\nകലമ 1300\nകല 1001\nകൽ 1000')" ] || fail "learned confidences: $(cat out/0.txt)"

finish
