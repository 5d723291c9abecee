# Shared set-up for the command-line tests, sourced by every *_test.sh.
# Each test runs the real binary ($TESRO_BIN) in a temporary directory with
# its own XDG_DATA_HOME and HOME, so nothing outside that directory is touched.

set -u

: "${TESRO_BIN:?TESRO_BIN must name the tesro binary}"
: "${TESRO_SOURCE_DIR:?TESRO_SOURCE_DIR must name the source tree}"
DATA_DIR="$TESRO_SOURCE_DIR/tests/tools/data"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tesro-cli-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME="$WORK/data"
export HOME="$WORK/home"
mkdir -p "$HOME"
cd "$WORK"

FAILURES=0
OUT="$WORK/stdout"
ERR="$WORK/stderr"
RC=0

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# run ARGS...: runs tesro, keeps standard output, standard error and status.
run() {
    "$TESRO_BIN" "$@" >"$OUT" 2>"$ERR"
    RC=$?
}

# check NAME EXPECTED-STATUS [EXPECTED-STDOUT]: checks the last run.
check() {
    local name=$1 status=$2
    if [ "$RC" != "$status" ]; then
        fail "$name: exit status $RC, expected $status; stderr: $(cat "$ERR")"
        return
    fi
    if [ $# -ge 3 ] && [ "$(cat "$OUT")" != "$3" ]; then
        fail "$name: stdout was [$(cat "$OUT")], expected [$3]"
    fi
}

# check_err NAME TEXT: the last run's standard error contains TEXT.
check_err() {
    if ! grep -qF -- "$2" "$ERR"; then
        fail "$1: stderr [$(cat "$ERR")] lacks [$2]"
    fi
}

# check_out_has NAME TEXT: the last run's standard output contains TEXT.
check_out_has() {
    if ! grep -qF -- "$2" "$OUT"; then
        fail "$1: stdout [$(cat "$OUT")] lacks [$2]"
    fi
}

# The small test scheme, compiled once per test into $WORK/mini.tsf.
compile_mini() {
    if ! "$TESRO_BIN" compile "$DATA_DIR/mini.toml" -o "$WORK/mini.tsf" >/dev/null 2>"$ERR"; then
        echo "cannot compile the test scheme: $(cat "$ERR")" >&2
        exit 1
    fi
}

finish() {
    if [ "$FAILURES" -gt 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
