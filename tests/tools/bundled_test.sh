#!/bin/bash
# Smoke test of the bundled Malayalam scheme as a user meets it: no scheme
# option, found next to the binary in the build tree.
source "$(dirname "$0")/common.sh"

if [ ! -f "$TESRO_SOURCE_DIR/schemes/ml.toml" ]; then
    echo "this tree has no bundled Malayalam scheme; nothing to check"
    exit 0
fi
: "${TESRO_BINARY_DIR:?TESRO_BINARY_DIR must name the build tree}"
[ -f "$TESRO_BINARY_DIR/schemes/ml-unicode.tsf" ] || fail "the build did not compile schemes/ml.toml"

run schemes
check "schemes" 0
grep -q "^ml-unicode	" "$OUT" || fail "schemes does not list ml-unicode: $(cat "$OUT")"

# The default scheme, from any directory.
run --no-learnings translit kadal
check "translit" 0
# (Malayalam letters are U+0D00 to U+0D7F: UTF-8 E0 B4 xx and E0 B5 xx.)
LC_ALL=C grep -q $'\xe0[\xb4\xb5]' "$OUT" || fail "translit kadal gave no Malayalam: $(cat "$OUT")"

# Every word comes back through reverse and forward transliteration.
for word in കടൽ മലയാളം അമ്മ; do
    run --no-learnings reverse "$word"
    check "reverse $word" 0
    latin=$(cat "$OUT")
    run --no-learnings translit "$latin"
    check "translit $latin" 0
    [ "$(head -1 "$OUT")" = "$word" ] || fail "$word -> $latin -> $(head -1 "$OUT")"
done

# Learning works on the default store of the bundled scheme.
run learn കടൽ
check "learn" 0
[ -f "$XDG_DATA_HOME/tesro/ml-unicode.learnings" ] || fail "no default store for ml-unicode"

finish
