#!/bin/bash
# An installed tool runs without set-up: it finds the installed library and
# the schemes installed under its own prefix.
source "$(dirname "$0")/common.sh"
: "${TESRO_BINARY_DIR:?TESRO_BINARY_DIR must name the build tree}"
compile_mini

prefix="$WORK/prefix"
cmake --install "$TESRO_BINARY_DIR" --prefix "$prefix" >/dev/null || fail "cmake --install"
installed="$prefix/bin/tesro"
[ -x "$installed" ] || { fail "no tesro in $prefix/bin"; finish; }

"$installed" --version >"$OUT" 2>"$ERR"
RC=$?
check "installed --version" 0 "tesro 3.2.6"

scheme_dir="$prefix/share/tesro/tsf"
mkdir -p "$scheme_dir"
cp "$WORK/mini.tsf" "$scheme_dir/test-mini.tsf"
"$installed" --scheme test-mini --no-learnings translit kata >"$OUT" 2>"$ERR"
RC=$?
check "installed scheme found by identifier" 0 "കത"

# Every bundled definition was installed as a compiled scheme file.
for definition in "$TESRO_SOURCE_DIR"/schemes/*.toml; do
    [ -e "$definition" ] || continue
    id=$(sed -n 's/^[[:space:]]*identifier[[:space:]]*=[[:space:]]*"\([^"]*\)".*/\1/p' "$definition" | head -1)
    [ -f "$scheme_dir/$id.tsf" ] || fail "$definition was not installed as $id.tsf"
done

finish
