#!/bin/bash
# data/loan-spellings.py: English pronunciations written in Malayalam and
# matched against a lexicon. A doubled stop after a vowel (റോക്കറ്റ്), the
# chillu r that English spells (കമ്പ്യൂട്ടർ), initial റ, y between vowels
# (റേഡിയോ), ai spelt ൈ (ജമൈക്ക), -cial as ഷ്യൽ, a visible virama
# (ആഷ്‌ലി), variants close to the cheapest (കംപ്യൂട്ടർ), the lexicon's
# inflected forms with the endings as typed, and a short word whose only
# lexicon match is too far from its sound.
source "$(dirname "$0")/common.sh"
spell="$TESRO_SOURCE_DIR/data/loan-spellings.py"

printf '%s 1000\n' കമ്പ്യൂട്ടർ കംപ്യൂട്ടർ കമ്പ്യൂട്ടറിന്റെ കമ്പ്യൂട്ടറുകൾ ജമൈക്ക ജമൈക്കയിൽ റോക്കറ്റ് \
    റേഡിയോ ബേബി ബേബിയുടെ കൻ സോഷ്യൽ ആഷ്ലി ആഷ്‌ലി >lexicon.txt
printf "computer\tk_@_m_p_j_'u:_t_3\nJamaica\tdZ_a#_m_'eI_k_@\nrocket\tr_'0_k_I2_t\nkan\tk_'a_n\nzzz\tz_'Q\n" >gb.tsv
printf "radio\tr_'eI_d_I2_;_,oU\nbaby\tb_'eI_b_i\nsocial\ts_'oU_S_@L\nAshley\t'a_S_l_i\n" >us.tsv

python3 "$spell" lexicon.txt gb.tsv us.tsv >pairs.tsv 2>summary.txt || fail "loan-spellings.py failed: $(cat summary.txt)"
expected=$(printf '%s\t%s\n' ashley ആഷ്ലി ashley ആഷ്‌ലി baby ബേബി babyude ബേബിയുടെ computer കമ്പ്യൂട്ടർ computer കംപ്യൂട്ടർ \
    computerinte കമ്പ്യൂട്ടറിന്റെ computerukal കമ്പ്യൂട്ടറുകൾ jamaica ജമൈക്ക jamaicail ജമൈക്കയിൽ \
    jamaicayil ജമൈക്കയിൽ radio റേഡിയോ rocket റോക്കറ്റ് social സോഷ്യൽ)
[ "$(cat pairs.tsv)" = "$expected" ] || fail "pairs: [$(cat pairs.tsv)]"
grep -q '^9 pronunciations (1 with phonemes not in the tables); 9 pairs of English and lexicon words, 5 of' \
    summary.txt || fail "summary: $(cat summary.txt)"

finish
