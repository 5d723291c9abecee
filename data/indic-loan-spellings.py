#!/usr/bin/env python3
"""Pairs English spellings with the words of another Indic lexicon that
write the same (loan) words.

Usage: indic-loan-spellings.py CODE WORDS PRONUNCIATIONS... > pairs.tsv

CODE is one of hi mr gu bn or ta te kn; WORDS the lexicon's word list
(WORD<TAB>COUNT lines); each PRONUNCIATIONS file holds lines
"ENGLISH<TAB>PHONEMES" from espeak-ng, as for loan-spellings.py.

The search is the Malayalam one (loan-spellings.py): its tables of how each
English phoneme is written, with their costs, and its search through the
lexicon. Their letters are moved to the other script by their place in the
Unicode block (the Brahmic blocks share their layout), with what the other
scripts write differently:
- Malayalam's chillus and anusvara become the consonant with the virama and
  the anusvara; its rra is ra (Tamil keeps ற), its short e and o are e and
  o where the script has only one of each;
- Bengali and Odia write v with ব/ବ; Tamil writes every stop voiceless and
  unaspirated, and s, sh as ஸ, ஷ.
In the northern scripts a word's last consonant has no virama, so lexicon
words are compared with one added. The doubled consonants of the Malayalam
habits (rocket റോക്കറ്റ്) are only tried: the lexicon keeps the spellings
the language uses. Malayalam's inflected forms are not made.

Only English words of five letters or more are paired: shorter ones find
unrelated words too easily (lame, says). Output lines: "ENGLISH<TAB>WORD",
as `tesro lexicon build` reads them.
"""
import importlib.util
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("loan_spellings", os.path.join(HERE, "loan-spellings.py"))
ml = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ml)

BASES = {"hi": 0x0900, "mr": 0x0900, "bn": 0x0980, "gu": 0x0A80, "or": 0x0B00, "ta": 0x0B80,
         "te": 0x0C00, "kn": 0x0C80}
NORTH = {"hi", "mr", "bn", "gu", "or"}
MIN_LENGTH = 5
ML = 0x0D00
CHILLU_LETTERS = {"ൻ": "ന്", "ൺ": "ണ്", "ൽ": "ല്", "ൾ": "ള്", "ർ": "ര്", "ൿ": "ക്"}
# Malayalam offsets written with another letter: everywhere, in the north,
# in Bengali and Odia, in Tamil.
ALL = {0x31: 0x30, 0x34: 0x33, 0x57: 0x4C}
NORTH_ONLY = {0x46: 0x47, 0x4A: 0x4B, 0x0E: 0x0F, 0x12: 0x13}
EAST = {0x35: 0x2C}
TAMIL = {0x16: 0x15, 0x17: 0x15, 0x18: 0x15, 0x1B: 0x1A, 0x1D: 0x1C, 0x20: 0x1F, 0x21: 0x1F, 0x22: 0x1F,
         0x25: 0x24, 0x26: 0x24, 0x27: 0x24, 0x2B: 0x2A, 0x2C: 0x2A, 0x2D: 0x2A, 0x36: 0x37, 0x43: None}


class Mover:
    def __init__(self, code):
        self.code = code
        self.base = BASES[code]
        self.table = dict(ALL)
        if code in NORTH:
            self.table.update(NORTH_ONLY)
        if code in ("bn", "or"):
            self.table.update(EAST)
        if code == "ta":
            self.table.update(TAMIL)
            self.table.pop(0x31)  # ற
            self.table.pop(0x34)  # ழ

    def move(self, value):
        """The Malayalam text in the script, or None where it has no letter."""
        if isinstance(value, str):
            out = []
            for ch in "".join(CHILLU_LETTERS.get(c, c) for c in value):
                off = ord(ch) - ML
                if not 0 <= off < 0x80:
                    out.append(ch)
                    continue
                off = self.table.get(off, off)
                if off is None:
                    return None
                target = chr(self.base + off)
                try:
                    unicodedata.name(target)
                except ValueError:
                    return None
                out.append(target)
            return unicodedata.normalize("NFC", "".join(out))
        if isinstance(value, tuple):
            moved = tuple(self.move(v) for v in value)
            return None if any(m is None for m in moved if not isinstance(m, (int, float))) else moved
        if isinstance(value, list):
            moved = [self.move(v) for v in value]
            return [m for m in moved if m is not None]
        if isinstance(value, dict):
            return {self.move(k) if isinstance(k, str) else k: self.move(v) for k, v in value.items()
                    if not isinstance(k, str) or self.move(k) is not None}
        if isinstance(value, set):
            return {m for m in (self.move(v) for v in value) if m is not None}
        return value


def retarget(code):
    """Points the Malayalam tables and constants at the script of `code`."""
    mover = Mover(code)
    virama = chr(mover.base + 0x4D)
    ml.VIRAMA = virama
    for name in ("CONSONANTS", "CLUSTERS", "INITIAL_R", "FINAL_NG", "VOWELS", "ROUNDED", "A", "AA", "I", "II",
                 "U", "UU", "E", "EE", "AI", "O", "OO", "AU", "SPELT_VOWELS"):
        setattr(ml, name, mover.move(getattr(ml, name)))
    # no chillus: what Malayalam writes as one is the letter with the virama
    ml.CHILLUS = {mover.move(k): mover.move(v) for k, v in {
        "ന": "ൻ", "ണ": "ൺ", "ല": "ൽ", "ള": "ൾ", "ര": "ർ", "റ": "ർ", "ന്ന": "ൻ", "ല്ല": "ൽ"}.items()
        if mover.move(k) is not None}
    ml.CHILLUS[mover.move("മ")] = chr(mover.base + 0x02)
    ml.CHILLU_LETTERS = {chr(mover.base + 0x02)}
    return mover, virama


def lexicon_keys(code, words, virama):
    """Each word as the search writes it: in the north a final consonant
    gets the virama."""
    base = BASES[code]
    keys = {}
    for word in words:
        key = word
        last = ord(word[-1]) - base
        if code in NORTH and (0x15 <= last <= 0x39 or 0x58 <= last <= 0x5F or last == 0x3C):
            key = word + virama
        keys.setdefault(key, word)
    return keys


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in BASES:
        print(__doc__, file=sys.stderr)
        return 2
    code = sys.argv[1]
    _, virama = retarget(code)
    with open(sys.argv[2], encoding="utf-8") as file:
        words = [line.split("\t")[0].split()[0] for line in file if line.strip()]
    keys = lexicon_keys(code, words, virama)
    speller = ml.Speller(ml.Lexicon(keys))
    pairs = {}
    read = 0
    for path in sys.argv[3:]:
        with open(path, encoding="utf-8") as file:
            for line in file:
                english, _, phonemes = line.rstrip("\n").partition("\t")
                read += 1
                if len(english) < MIN_LENGTH:
                    continue
                word_units = ml.units(ml.read_phones(phonemes))
                if not word_units:
                    continue
                found = speller.spell(word_units, ml.cost_limit(word_units), english)
                if not found:
                    continue
                best = min(found.values())
                known = pairs.setdefault(english.lower(), {})
                for key, cost in found.items():
                    if cost <= best + ml.CLOSE_ENOUGH:
                        word = keys[key]
                        known[word] = min(cost, known.get(word, 1 << 30))
    lines = 0
    for spelling in sorted(pairs):
        for word, cost in sorted(pairs[spelling].items(), key=lambda item: (item[1], item[0])):
            print(f"{spelling}\t{word}")
            lines += 1
    print(f"{code}: {read} pronunciations; {lines} pairs of {len(pairs)} English spellings", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
