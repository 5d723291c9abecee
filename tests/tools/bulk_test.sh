#!/bin/bash
# learn-file, train-file, export and import: summaries, failure reports,
# files written, the round trip through a text export, and the progress bar
# on a terminal.
source "$(dirname "$0")/common.sh"
compile_mini
S=(--scheme-file "$WORK/mini.tsf")

# A word, a word with a count, an empty line, three fields, and a word the
# scheme cannot produce.
printf 'കട\nമല 25\n\na b c\nabc\n' >corpus.txt

run "${S[@]}" learn-file corpus.txt
check "learn-file" 0
grep -qx 'learned 2 of 5 words from corpus.txt, 3 failed, in [0-9.]* s' "$OUT" ||
    fail "learn-file summary: $(cat "$OUT")"
[ -s "$ERR" ] && fail "learn-file wrote to a standard error that is not a terminal: $(cat "$ERR")"

run "${S[@]}" --learnings "$WORK/v.learnings" --verbose learn-file corpus.txt
check "learn-file --verbose" 0
check_err "verbose empty line" "corpus.txt:3: '': not a word, nor a word and a count"
check_err "verbose three fields" "corpus.txt:4: 'a b c': not a word, nor a word and a count"
check_err "verbose unknown letters" "corpus.txt:5: 'abc': Can't process 'a'"

run "${S[@]}" --learnings "$WORK/j.learnings" --json learn-file corpus.txt
check "learn-file --json" 0
check_out_has "learn-file --json" '{"file":"corpus.txt","total":5,"learned":2,"failed":3,"seconds":'
# A file name is any bytes: controls are escaped, bytes that are not UTF-8
# become U+FFFD, so the line stays valid JSON.
odd_name=$'odd"\t\x01\xff.txt'
cp corpus.txt "$odd_name"
run "${S[@]}" --learnings "$WORK/j.learnings" --json learn-file "$odd_name"
check "learn-file --json, odd file name" 0
check_out_has "learn-file --json, odd file name" '{"file":"odd\"\t\u0001�.txt","total":5,'

run "${S[@]}" learn-file "$WORK/absent.txt"
check "learn-file of a missing file" 1
check_err "learn-file of a missing file" "cannot learn from '$WORK/absent.txt': Couldn't open file '$WORK/absent.txt' for reading."

# When the file or the store is the problem, not single words: status 1 and
# the reason, without --verbose.
mkdir -p "$WORK/a-directory"
run "${S[@]}" learn-file "$WORK/a-directory"
check "learn-file of a directory" 1
check_err "learn-file of a directory" "cannot learn from '$WORK/a-directory': it is a directory"

# Another writer holds the store's lock for longer than the tool waits.
"$TESRO_BIN" "${S[@]}" --learnings "$WORK/locked.learnings" learn കത >/dev/null 2>&1 || fail "cannot make the locked store"
python3 - "$WORK/locked.learnings" "$WORK/locked.ready" <<'PY' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("begin immediate")
db.execute("insert into words (word) values ('x')")
open(sys.argv[2], "w").close()
time.sleep(4)
PY
holder=$!
for _ in $(seq 50); do [ -e "$WORK/locked.ready" ] && break; sleep 0.1; done
TESRO_BUSY_TIMEOUT_MS=50 "$TESRO_BIN" "${S[@]}" --learnings "$WORK/locked.learnings" learn-file corpus.txt >"$OUT" 2>"$ERR"
RC=$?
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
check "learn-file on a locked store" 1
check_err "learn-file on a locked store" "cannot learn from 'corpus.txt': "
check_err "learn-file on a locked store" "database is locked"

# train-file: a pair; a pattern in capitals, which is found in lower case
# and by its prefixes; a comment and an empty line, which are skipped; a
# line without a tab; a word of one piece, which learning refuses; a word
# the scheme cannot produce.
printf 'pma\tപമ\nKeLeMe\tകലമ\n# a comment\n\nkadal\nka\tക\nxy\tabc\n' >pairs.tsv
T=("${S[@]}" --learnings "$WORK/t.learnings")
run "${T[@]}" train-file pairs.tsv
check "train-file" 0
grep -qx 'trained 2 of 5 pairs from pairs.tsv, 3 failed, in [0-9.]* s' "$OUT" || fail "train-file summary: $(cat "$OUT")"
run "${T[@]}" translit pma
check "a trained pattern" 0 "$(printf 'പമ\nപ്മ')"
run "${T[@]}" translit keleme
[ "$(head -n 1 "$OUT")" = "കലമ" ] || fail "a pattern trained in capitals: $(cat "$OUT")"
run "${T[@]}" translit kele
grep -qx 'കലമ' "$OUT" || fail "the prefix of a trained pattern does not reach its word: $(cat "$OUT")"

run "${S[@]}" --learnings "$WORK/tv.learnings" --verbose --json train-file pairs.tsv
check "train-file --verbose --json" 0
check_out_has "train-file --json" '{"file":"pairs.tsv","total":5,"trained":2,"failed":3,"seconds":'
check_err "train-file: a line without a tab" "pairs.tsv:5: 'kadal': not PATTERN<TAB>WORD"
check_err "train-file: one piece" "pairs.tsv:6: 'ka	ക': Nothing to learn from 'ക'"
check_err "train-file: unknown letters" "pairs.tsv:7: 'xy	abc': Can't process 'a'"

run "${S[@]}" train-file "$WORK/absent.tsv"
check "train-file of a missing file" 1
check_err "train-file of a missing file" "cannot train from '$WORK/absent.tsv'"

# Text export: learned words by confidence, in numbered files; the
# directory is created.
run "${S[@]}" export out/text
check "export" 0
grep -qx 'exported 2 words to out/text in 1 file, in [0-9.]* s' "$OUT" || fail "export summary: $(cat "$OUT")"
[ "$(cat out/text/0.txt)" = "$(printf 'മല 25\nകട 1')" ] || fail "export content: $(cat out/text/0.txt)"

run "${S[@]}" export out/split --per-file 1
check "export --per-file" 0
[ "$(cat out/split/0.txt)" = "മല 25" ] && [ "$(cat out/split/1.txt)" = "കട 1" ] ||
    fail "export --per-file: $(ls out/split)"

run "${S[@]}" export out/full --full --json
check "export --full" 0
check_out_has "export --full --json" '{"directory":"out/full","words":2,"files":1,"full":true,"seconds":'
grep -q '^\[{"word":"മല","confidence":25,"patterns":\[{"pattern":"' out/full/0.words.txt ||
    fail "full export content: $(cat out/full/0.words.txt)"

run "${S[@]}" --learnings "$WORK/empty.learnings" export out/empty
check "export of nothing" 0
grep -q '^exported 0 words to out/empty in 0 files' "$OUT" || fail "empty export: $(cat "$OUT")"

# Import brings a text export back into another store, counts included.
run "${S[@]}" --learnings "$WORK/restored.learnings" import out/split/0.txt out/split/1.txt
check "import" 0
grep -qx 'learned 2 of 2 words from 2 files, 0 failed, in [0-9.]* s' "$OUT" || fail "import summary: $(cat "$OUT")"
run "${S[@]}" --learnings "$WORK/restored.learnings" export out/restored
[ "$(cat out/restored/0.txt)" = "$(cat out/text/0.txt)" ] || fail "round trip: $(cat out/restored/0.txt)"

# A full (JSON) export is not a corpus; the other files are still imported.
run "${S[@]}" --learnings "$WORK/mixed.learnings" import out/full/0.words.txt out/text/0.txt
check "import of a JSON export" 1
check_err "import of a JSON export" "cannot import 'out/full/0.words.txt': it is a full (JSON) export"
check_out_has "import of a JSON export" "learned 2 of 2 words from 1 file"

# On a terminal, the progress bar shows done/total while the work runs.
for _ in $(seq 300); do echo "കട"; done >long.txt
script -qec "$TESRO_BIN --scheme-file $WORK/mini.tsf --learnings $WORK/tty.learnings learn-file long.txt" \
    "$WORK/typescript" >/dev/null 2>&1 </dev/null
grep -qa '/300' "$WORK/typescript" || fail "no progress bar on a terminal: $(cat -v "$WORK/typescript")"
grep -qa 'learned 300 of 300 words' "$WORK/typescript" || fail "no summary on a terminal"

finish
