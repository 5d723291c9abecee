#!/bin/bash
# The command line itself: help, version, and usage errors (exit status 2).
source "$(dirname "$0")/common.sh"

run --version
check "--version" 0 "tesro 3.2.6"

run help
check "help" 0
check_out_has "help lists commands" "learn-file"
check_out_has "help lists options" "--no-learnings"

run help export
check "help export" 0
check_out_has "help export" "Usage: tesro export DIR"

# "CMD --help" is the same as "help CMD".
run export out --full --help
check "export --help" 0 "$("$TESRO_BIN" help export)"

# name | arguments | text expected on stderr
while IFS='|' read -r name arguments message; do
    # shellcheck disable=SC2086
    run $arguments
    check "usage: $name" 2
    check_err "usage: $name" "$message"
done <<'EOF'
no command||no command given
unknown command|frobnicate|unknown command 'frobnicate'
unknown option|translit --frob ka|unknown option '--frob'
missing argument|translit|'translit' needs WORD...
missing value|translit ka --scheme|option '--scheme' needs a value
too many arguments|known a b|too many arguments for 'known'
option of another command|translit --full ka|option '--full' does not apply to 'translit'
-o outside compile|learn -o x word|option '-o' does not apply to 'learn'
two scheme choices|--scheme a --scheme-file b translit ka|--scheme and --scheme-file exclude each other
two learnings choices|--learnings x --no-learnings translit ka|--learnings and --no-learnings exclude each other
learning without a store|--no-learnings learn word|'learn' needs a suggestions file
bad count|export out --per-file 0|needs a positive whole number
count not a number|export out --per-file ten|needs a positive whole number
json file limit|export out --full --per-file 200000|at most 122880 with --full
help for nothing|help frobnicate|unknown command 'frobnicate'
EOF

# Usage errors are reported before anything is opened or created.
[ -e "$XDG_DATA_HOME" ] && fail "usage errors created $XDG_DATA_HOME"

# "--" ends the options: a word that looks like an option is still a word.
compile_mini
run --scheme-file "$WORK/mini.tsf" translit -- --ka
check "-- ends options" 0
[ -s "$OUT" ] || fail "-- ends options: no candidate for '--ka'"

# Options may follow the command, and take "=VALUE" too.
run translit --scheme-file="$WORK/mini.tsf" --no-learnings ka
check "option after command" 0 "ക"

finish
