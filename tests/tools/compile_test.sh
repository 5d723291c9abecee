#!/bin/bash
# tesro compile: a definition becomes a working scheme file; every definition
# error names file and line; a failed compile leaves no output behind.
source "$(dirname "$0")/common.sh"

mkdir -p "$WORK/schemes"
run compile "$DATA_DIR/mini.toml" -o "$WORK/schemes/test-mini.tsf"
check "compile" 0 "test-mini: 18 tokens, 1 stem rules, 1 stem exceptions -> $WORK/schemes/test-mini.tsf"

# The details are in the file, and the scheme is found by its identifier.
run schemes --scheme-dir "$WORK/schemes"
check "schemes" 0 "$(printf 'test-mini\tTest Mini\tml\tunstable\t2026-01-02\ttesro tests\t%s' "$WORK/schemes/test-mini.tsf")"

# input | expected default word: array patterns, generated dead consonants,
# the non-joiner and case-sensitive patterns all made it into the file.
while IFS='|' read -r input expected; do
    run --scheme test-mini --scheme-dir "$WORK/schemes" --no-learnings translit "$input"
    check "translit $input" 0 "$expected"
done <<'EOF'
aa|ആ
kA|കാ
k|ക്
kaTa|കട
kata|കത
ka_i|കഇ
EOF

# Without -o the file is named after the identifier, in the current
# directory; without compiled_date it is stamped with the build date.
sed '/compiled_date/d' "$DATA_DIR/mini.toml" >"$WORK/undated.toml"
(cd "$WORK/schemes" && SOURCE_DATE_EPOCH=86400 "$TESRO_BIN" compile "$WORK/undated.toml" >/dev/null 2>"$ERR") ||
    fail "compile without -o: $(cat "$ERR")"
run schemes --scheme-dir "$WORK/schemes" --json
check_out_has "default date" '"compiled_date":"1970-01-02"'

run compile "$DATA_DIR/mini.toml" -o "$WORK/mini.tsf" --json
check "compile --json" 0 "{\"identifier\":\"test-mini\",\"output\":\"$WORK/mini.tsf\",\"tokens\":18,\"stem_rules\":1,\"stem_exceptions\":1,\"warnings\":0}"

# --- Errors -----------------------------------------------------------------

HEADER='[scheme]
identifier = "broken"
lang_code = "ml"
'

# expect_error NAME EXPECTED-STDERR-LINE... < definition
# The definition is compiled over an existing output, which must survive
# unchanged, and nothing else may be left in the directory.
expect_error() {
    local name=$1
    shift
    local dir="$WORK/errors/$name"
    mkdir -p "$dir"
    cat >"$dir/def.toml"
    echo "previous" >"$dir/out.tsf"
    run compile "$dir/def.toml" -o "$dir/out.tsf"
    check "$name" 1
    local line
    for line in "$@"; do
        check_err "$name" "$dir/def.toml:$line"
    done
    [ "$(cat "$dir/out.tsf")" = "previous" ] || fail "$name: the existing output was changed"
    local left
    left=$(cd "$dir" && ls -A | grep -v -e '^def.toml$' -e '^out.tsf$')
    [ -z "$left" ] || fail "$name: left behind: $left"
}

expect_error "typo in a top-level key" "5: unknown key 'groups'" <<EOF
$HEADER
[[groups]]
type = "vowel"
EOF

expect_error "typo in a token key" "8: unknown key 'valeu1' in a token" "8: token needs value1" <<EOF
$HEADER
[[group]]
type = "vowel"
tokens = [
  { pattern = "a", valeu1 = "അ" },
]
EOF

expect_error "unknown type" "7: 'type' must be one of" <<EOF
$HEADER

[[group]]
type = "vowels"
tokens = [{ pattern = "a", value1 = "അ" }]
EOF

expect_error "unknown match type" "9: 'match' must be one of 'exact', 'possibility', not 'exakt'" <<EOF
$HEADER
[[group]]
type = "vowel"
tokens = [
  { pattern = "a", value1 = "അ" },
  { pattern = "e", value1 = "എ", match = "exakt" },
]
EOF

expect_error "pattern too long" "10: pattern 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' is too long: 30 bytes, at most 29" <<EOF
$HEADER
[[group]]
type = "vowel"
tokens = [
  { pattern = [
      "a",
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    ], value1 = "അ" },
]
EOF

expect_error "priority not a number" "7: 'priority' must be a whole number" <<EOF
$HEADER
[[group]]
type = "vowel"
priority = "high"
tokens = [{ pattern = "a", value1 = "അ" }]
EOF

expect_error "syntax error" "7: Error while parsing inline table" <<EOF
$HEADER
[[group]]
type = "vowel"
tokens = [{ pattern = "a" value1 = "അ" }]
EOF

expect_error "no scheme table" "1: missing the [scheme] table" <<EOF
[settings]
auto_dead_consonants = true
EOF

expect_error "no identifier and a long language code" "1: [scheme] needs an identifier" \
    "2: lang_code 'mal' must be a two-letter ISO 639-1 code" <<EOF
[scheme]
lang_code = "mal"
EOF

# Errors the library finds still name the line of the token.
expect_error "virama after the consonants" \
    "9: cannot create the token 'ka': Virama needs to be set before auto generating dead consonants" <<EOF
$HEADER
[settings]
auto_dead_consonants = true
[[group]]
type = "consonant"
tokens = [{ pattern = "ka", value1 = "ക" }]
[[group]]
type = "virama"
tokens = [{ pattern = "~", value1 = "്" }]
EOF

expect_error "duplicates refused" "12: cannot create the token 'ka': There is already a match available for 'ka => ഖ'" <<EOF
$HEADER
[settings]
skip_duplicate_tokens = false
[[group]]
type = "consonant"
tokens = [
  { pattern = "ka", value1 = "ക" },
  { pattern = "kha", value1 = "ഖ" },
  { pattern = "ka", value1 = "ഖ" },
]
EOF

run compile "$WORK/missing.toml" -o "$WORK/missing.tsf"
check "missing definition" 1
check_err "missing definition" "$WORK/missing.toml: cannot read the file"
[ -e "$WORK/missing.tsf" ] && fail "missing definition: output created"

# A skipped duplicate is a warning with its line, not an error.
cat >"$WORK/dup.toml" <<EOF
$HEADER
[[group]]
type = "consonant"
tokens = [
  { pattern = "ka", value1 = "ക" },
  { pattern = "ka", value1 = "ഖ" },
]
EOF
run compile "$WORK/dup.toml" -o "$WORK/dup.tsf"
check "duplicate warning" 0
check_err "duplicate warning" "$WORK/dup.toml:9: warning: ka => ഖ is already available. Ignoring duplicate tokens"

# An interrupted compile removes its temporary file too.
python3 - "$DATA_DIR/mini.toml" "$WORK/big.toml" <<'EOF'
import sys
text = open(sys.argv[1]).read()
rows = "\n".join('  { pattern = "q%d", value1 = "ക" },' % n for n in range(60000))
open(sys.argv[2], "w").write(text + '\n[[group]]\ntype = "symbol"\ntokens = [\n' + rows + "\n]\n")
EOF
mkdir -p "$WORK/interrupted"
"$TESRO_BIN" compile "$WORK/big.toml" -o "$WORK/interrupted/big.tsf" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
    ls "$WORK/interrupted" | grep -q . && break
    sleep 0.05
done
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
left=$(ls -A "$WORK/interrupted")
if [ -n "$left" ] && [ "$left" != "big.tsf" ]; then fail "interrupted compile left: $left"; fi

finish
