#!/bin/bash
# The everyday commands on a few words: transliteration, reverse, learning,
# training, forgetting, lookup, compaction; output forms, the suggestions
# file's place and the failure statuses.
source "$(dirname "$0")/common.sh"
compile_mini
S=(--scheme-file "$WORK/mini.tsf")
STORE="$XDG_DATA_HOME/tesro/test-mini.learnings"

# Nothing learned yet: the default rendering alone, and no store is created
# by a command that only reads it.
run "${S[@]}" translit kata
check "translit" 0 "കത"
[ -e "$STORE" ] && fail "translit created the suggestions file"

run "${S[@]}" translit kaTa kata
check "translit several" 0 "$(printf 'kaTa\tകട\nkata\tകത')"

# A capital types its own letter where the scheme has one (T) and its
# lower-case letter otherwise (K): never a Latin letter inside a word.
run "${S[@]}" translit Kata KaTa
check "capitals" 0 "$(printf 'Kata\tകത\nKaTa\tകട')"

run "${S[@]}" translit --json kata 'a"b'
check "translit --json" 0 '[{"input":"kata","candidates":[{"text":"കത","confidence":1}]},{"input":"a\"b","candidates":[{"text":"അ\"b","confidence":1}]}]'
# Any argument gives valid JSON: a byte that is not UTF-8 becomes U+FFFD.
run "${S[@]}" translit --json $'ka\xffta' $'a\x01'
check "translit --json of invalid UTF-8" 0 '[{"input":"ka�ta","candidates":[{"text":"ക�ത","confidence":1}]},{"input":"a\u0001","candidates":[{"text":"അ\u0001","confidence":1}]}]'

run "${S[@]}" reverse കട കതമ
check "reverse" 0 "$(printf 'kata\nkatama')"
run "${S[@]}" reverse --json കട
check "reverse --json" 0 '[{"input":"കട","output":"kata"}]'

# Text arguments are data, never formats.
run "${S[@]}" translit '%s%d%x'
check "format characters" 0 "%s%d%x"

# Learning creates the default store under XDG_DATA_HOME.
run "${S[@]}" learn കട
check "learn" 0 ""
[ -f "$STORE" ] || fail "learn did not create $STORE"
run "${S[@]}" known കട
check "known" 0 "known"
run "${S[@]}" known കത
check "unknown" 1 "unknown"
run "${S[@]}" known --json കത
check "known --json" 1 '{"word":"കത","known":false}'

# A learned word ranks first for the patterns it can be typed with.
run "${S[@]}" translit kata
check "learned first" 0 "$(printf 'കട\nകത')"

# Training links exactly the pattern given.
run "${S[@]}" train pma പമ
check "train" 0 ""
run "${S[@]}" translit pma
check "trained first" 0 "$(printf 'പമ\nപ്മ')"

# A word the scheme cannot produce is refused with the library's reason;
# the others are still learned, and the status says something failed.
run "${S[@]}" learn മല abc
check "learn with a failure" 1
check_err "learn failure" "tesro: cannot learn 'abc': Can't process 'a'. One or more characters in 'abc' are not known"
run "${S[@]}" known മല
check "the good word was learned" 0

run "${S[@]}" learn --json അ
check "learn --json" 1 '[{"word":"അ","ok":false,"error":"Nothing to learn from '"'"'അ'"'"'"}]'

run "${S[@]}" forget കട
check "forget" 0 ""
run "${S[@]}" known കട
check "forgotten" 1
run "${S[@]}" forget കട
check "forget unknown" 1
check_err "forget unknown" "cannot forget 'കട': not a learned word"

run "${S[@]}" compact
check "compact" 0 ""
run "${S[@]}" known മല
check "compact keeps words" 0

# --learnings chooses another store; --no-learnings uses none.
run "${S[@]}" --learnings "$WORK/other.learnings" learn കത
check "--learnings" 0
[ -f "$WORK/other.learnings" ] || fail "--learnings did not create the file"
run "${S[@]}" known കത
check "default store untouched" 1
run "${S[@]}" --learnings "$WORK/other.learnings" translit kata
check "--learnings translit" 0 "കത"
run "${S[@]}" --no-learnings translit pma
check "--no-learnings" 0 "പ്മ"

# Without XDG_DATA_HOME the store is under ~/.local/share.
XDG_DATA_HOME= "$TESRO_BIN" "${S[@]}" learn കത >"$OUT" 2>"$ERR"
RC=$?
check "HOME fallback" 0
[ -f "$HOME/.local/share/tesro/test-mini.learnings" ] || fail "no store under ~/.local/share"

# Failures: exit status 1 and the reason on standard error.
run --scheme-file "$WORK/nothing.tsf" translit ka
check "missing scheme file" 1
check_err "missing scheme file" "cannot open the scheme file '$WORK/nothing.tsf': No such file or directory"
[ -e "$WORK/nothing.tsf" ] && fail "a missing scheme file was created"

echo "not a database" >"$WORK/text.tsf"
run --scheme-file "$WORK/text.tsf" translit ka
check "not a scheme file" 1
check_err "not a scheme file" "cannot open the scheme file '$WORK/text.tsf'"

run --scheme-dir "$WORK" --scheme no-such-scheme translit ka
check "unknown scheme" 1
check_err "unknown scheme" "Failed to find symbols file for: no-such-scheme"

mkdir "$WORK/dir.learnings"
run "${S[@]}" --learnings "$WORK/dir.learnings" learn കട
check "unusable store" 1
check_err "unusable store" "cannot open the suggestions file '$WORK/dir.learnings'"

# A database that is neither empty nor ours is refused, every byte kept: a
# scheme given as the store, a store given as the scheme.
cp "$WORK/mini.tsf" "$WORK/copy.tsf"
run "${S[@]}" --learnings "$WORK/copy.tsf" translit ka
check "scheme as the store" 1
check_err "scheme as the store" "is not a learnings file: it has no table 'words'. It was left untouched."
cmp -s "$WORK/mini.tsf" "$WORK/copy.tsf" || fail "a scheme given as the store was changed"
cp "$WORK/other.learnings" "$WORK/store-copy"
run --scheme-file "$WORK/store-copy" translit ka
check "store as the scheme" 1
check_err "store as the scheme" "is not a scheme file: it has no table 'symbols'. It was left untouched."
cmp -s "$WORK/other.learnings" "$WORK/store-copy" || fail "a store given as the scheme was changed"

# Listing only reads: an empty file and a store named *.tsf are not listed
# and stay as they were.
mkdir -p "$WORK/listed"
cp "$WORK/mini.tsf" "$WORK/listed/test-mini.tsf"
: >"$WORK/listed/empty.tsf"
cp "$WORK/other.learnings" "$WORK/listed/store.tsf"
run schemes --scheme-dir "$WORK/listed"
check "schemes" 0
check_out_has "schemes lists the scheme" "test-mini"
grep -q -e empty -e store "$OUT" && fail "schemes listed files that are not schemes: $(cat "$OUT")"
[ -s "$WORK/listed/empty.tsf" ] && fail "listing wrote into an empty file"
cmp -s "$WORK/other.learnings" "$WORK/listed/store.tsf" || fail "listing changed a store"

# By identifier from a scheme directory: the default store is per scheme.
mkdir -p "$WORK/schemes"
cp "$WORK/mini.tsf" "$WORK/schemes/test-mini.tsf"
run --scheme-dir "$WORK/schemes" --scheme test-mini translit kata
check "--scheme" 0 "$(printf 'കത')"
run --scheme-dir "$WORK/schemes" --scheme test-mini known മല
check "--scheme shares the per-scheme store" 0
run --scheme-dir "$WORK/schemes" --scheme test-mini --learnings "$WORK/dir.learnings" learn കട
check "--scheme with an unusable store" 1
check_err "--scheme with an unusable store" "cannot open the suggestions file '$WORK/dir.learnings'"

finish
