#!/bin/bash
# With the Malayalam lexicon, what the user picks wins: for inputs where the
# lexicon ranks another word first, one pick (as `tesro type` and the IBus
# engine make it: the word learned, the typed text taught as its spelling)
# puts the picked word first for that input next time, and leaves the
# lexicon's other inputs alone. Needs the lexicon the normal build makes.
source "$(dirname "$0")/common.sh"
: "${TESRO_BINARY_DIR:?TESRO_BINARY_DIR must name the build tree}"
lexicon="$TESRO_BINARY_DIR/lexicons/ml-unicode.lexicon"
if [ ! -s "$lexicon" ]; then
    echo "no $lexicon in this build (TESRO_BUILD_LEXICONS off, or no word list): nothing to check"
    exit 0
fi
learnings="$WORK/user.learnings"
tesro() { "$TESRO_BIN" --lexicon "$lexicon" --learnings "$learnings" "$@"; }

# Inputs and the word a user means, which the lexicon does not rank first.
picks=(
    "kutti കുട്ടി" "thala താള" "thodu തൊട്ട്" "pani പനി" "vala വള" "mala മാല" "kolam കോലം"
    "paal പാല്" "puli പുളി" "kuru കുരു" "kali കാളി" "nila നീല" "chila ചില്ല" "kathi കട്ടി"
    "pada പദ" "kaal കാൽ" "paadam പാദം" "kari കറി" "vanam വനം" "palli പള്ളി"
)
for pair in "${picks[@]}"; do
    input=${pair%% *}
    word=${pair#* }
    first=$(tesro translit "$input" | head -n 1)
    [ "$first" != "$word" ] || { fail "$input: the lexicon already ranks $word first; not a disagreement"; continue; }
    tesro translit "$input" | grep -qxF "$word" || fail "$input: $word is not among the candidates"
    tesro learn "$word" >/dev/null 2>&1
    tesro train "$input" "$word" >/dev/null 2>"$ERR" || fail "training $input -> $word: $(cat "$ERR")"
done
for pair in "${picks[@]}"; do
    input=${pair%% *}
    word=${pair#* }
    first=$(tesro translit "$input" | head -n 1)
    [ "$first" = "$word" ] || fail "$input: after the pick the first candidate is $first, not $word"
done
# An input nobody picked for keeps the lexicon's answer.
[ "$(tesro translit malayalam | head -n 1)" = "മലയാളം" ] || fail "malayalam changed after the picks"

finish
