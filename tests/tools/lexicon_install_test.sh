#!/bin/bash
# A fresh install, as a new user meets it: the installed tool, the scheme
# and its lexicon installed beside it, an empty home. The README's examples
# and common chat words give the word meant as the first candidate. Needs
# the lexicon the normal build makes.
source "$(dirname "$0")/common.sh"
: "${TESRO_BINARY_DIR:?TESRO_BINARY_DIR must name the build tree}"
if [ ! -s "$TESRO_BINARY_DIR/lexicons/ml-unicode.lexicon" ]; then
    echo "no lexicon in this build (TESRO_BUILD_LEXICONS off, or no word list): nothing to check"
    exit 0
fi
prefix="$WORK/prefix"
cmake --install "$TESRO_BINARY_DIR" --prefix "$prefix" >/dev/null || { fail "cmake --install"; finish; }
installed="$prefix/bin/tesro"
[ -f "$prefix/share/tesro/tsf/ml-unicode.lexicon" ] || fail "the lexicon is not installed beside the scheme"

# The README's examples.
[ "$("$installed" translit malayalam kadal avante | awk -F'\t' '!seen[$1]++ { print $2 }' | tr '\n' ' ')" = \
  "മലയാളം കടൽ അവന്റെ " ] || fail "the README's examples: $("$installed" translit malayalam kadal avante)"
[ "$("$installed" reverse കടൽ)" = "kadal" ] || fail "reverse കടൽ"
[ "$("$installed" translit kadal | wc -l)" -ge 5 ] || fail "kadal has fewer than five candidates"
[ ! -e "$XDG_DATA_HOME/tesro/ml-unicode.learnings" ] || fail "translit created a suggestions file"

# Chat words as people type them, and the word each means.
chat=(
    "njan ഞാൻ" "ente എന്റെ" "sheri ശരി" "cinema സിനിമ" "college കോളേജ്" "achan അച്ഛൻ"
    "nanni നന്ദി" "moonu മൂന്ന്" "message മെസ്സേജ്" "enthu എന്ത്" "ninte നിന്റെ" "avan അവൻ"
    "aval അവൾ" "ivide ഇവിടെ" "evide എവിടെ" "vannu വന്നു" "poyi പോയി" "sukham സുഖം"
    "ningal നിങ്ങൾ" "randu രണ്ട്" "onnu ഒന്ന്" "amma അമ്മ" "bus ബസ്" "phone ഫോൺ"
    "veedu വീട്" "vellam വെള്ളം" "school സ്കൂൾ" "chettan ചേട്ടൻ" "chechi ചേച്ചി" "naale നാളെ"
    "innu ഇന്ന്" "ippol ഇപ്പോൾ" "enikku എനിക്ക്" "venda വേണ്ട" "undo ഉണ്ടോ" "illa ഇല്ല"
    "sneham സ്നേഹം" "computer കമ്പ്യൂട്ടർ" "pusthakam പുസ്തകം"
)
inputs=()
for pair in "${chat[@]}"; do inputs+=("${pair%% *}"); done
"$installed" translit "${inputs[@]}" | awk -F'\t' '!seen[$1]++ { print $1 "\t" $2 }' >firsts.tsv
right=0
misses=()
for pair in "${chat[@]}"; do
    input=${pair%% *}
    word=${pair#* }
    first=$(awk -F'\t' -v input="$input" '$1 == input { print $2 }' firsts.tsv)
    if [ "$first" = "$word" ]; then right=$((right + 1)); else misses+=("$input: $first, not $word"); fi
done
echo "chat words right first: $right of ${#chat[@]}"
for miss in "${misses[@]}"; do echo "  $miss"; done
# Most, not all: a few words are typed the way a commoner word is spelled
# (onnu as എന്ന് is spelled), or in a spelling no rule gives (nanni for
# നന്ദി); those are listed above.
[ "$right" -ge 34 ] || fail "only $right of ${#chat[@]} chat words right first"

finish
