#!/usr/bin/env python3
"""Merges the word lists of one Indic language into "WORD<TAB>COUNT" lines.

Usage: lexicon_words.py CODE --list NAME=PATH [--list ...] [--counts PATH]
                        [--min-text-count N] [--max-words N]

CODE is one of hi ta te kn bn gu mr pa or. Each list is a file of words, one
a line (hunspell dictionaries: the first line is the count, and "/FLAGS"
after a word is dropped). --counts gives occurrences in running text
("WORD COUNT" lines, from count-indic-words.py); words of the running text
that no list has are kept when they occur at least N times (default 2).

Every word is brought into NFC and cleaned:
- joiners at either end are removed; Gurmukhi's nasal sign is the tippi
  after a consonant or short vowel and the bindi after a long one;
- dropped: words with letters of another script or language (Assamese
  ৰ ৱ in Bengali lists), digits or punctuation;
  words of one letter; and words whose signs cannot be written: a vowel
  sign, virama or nukta that does not follow a consonant (or, for a
  sign, a nukta), a nukta on a letter that the script never gives one,
  two vowel signs in a row, a nasal or visarga at the
  start, a Gurmukhi addak not followed by a consonant.
COUNT is the word's occurrences in running text plus the number of lists
that hold it, so that among words never seen in text the ones more lists
agree on come first. Lines are printed most frequent first, shorter words
first among equal counts (short words are the common ones); --max-words
keeps only the first N, so that a lexicon stays small. The report goes to
standard error.
"""
import argparse
import collections
import sys
import unicodedata

SCRIPTS = {"hi": 0x0900, "mr": 0x0900, "bn": 0x0980, "pa": 0x0A00, "gu": 0x0A80,
           "or": 0x0B00, "ta": 0x0B80, "te": 0x0C00, "kn": 0x0C80}
ZWNJ, ZWJ = "\u200c", "\u200d"


class Classes:
    def __init__(self, code):
        self.code = code
        self.base = SCRIPTS[code]

    def kind(self, ch):
        cp = ord(ch)
        if ch in (ZWNJ, ZWJ):
            return "joiner"
        off = cp - self.base
        if off < 0 or off >= 0x80 or off in FOREIGN.get(self.code, ()):
            return None
        try:
            name = unicodedata.name(ch)
        except ValueError:
            return None
        if " DIGIT " in name or "FRACTION" in name or "SIGN" in name and "CURRENCY" in name:
            return None
        if off == 0x4D:
            return "virama"
        if off == 0x3C:
            return "nukta"
        if "VOWEL SIGN" in name or "LENGTH MARK" in name or "AU LENGTH" in name:
            return "sign"
        if off in (0x01, 0x02, 0x03) or "TIPPI" in name or "BINDI" in name:
            return "nasal"
        if "ADDAK" in name:
            return "addak"
        if "LETTER" in name and ("VOCALIC" in name or name.split("LETTER ")[1] in VOWEL_NAMES):
            return "vowel"
        if "LETTER" in name:
            return "consonant"
        if "AVAGRAHA" in name:
            return "vowel"
        return None


# The letters that take a nukta in each script (by offset in the block);
# word lists also hold nuktas on other letters, which no orthography uses.
NUKTA_BASES = {
    "hi": {0x15, 0x16, 0x17, 0x1C, 0x21, 0x22, 0x2B, 0x2F}, "mr": {0x15, 0x16, 0x17, 0x1C, 0x21, 0x22, 0x2B},
    "bn": {0x21, 0x22, 0x2F}, "or": {0x21, 0x22}, "pa": {0x16, 0x17, 0x1C, 0x2B, 0x32, 0x38},
    "gu": set(), "ta": set(), "te": set(), "kn": set(),
}

# Letters of the block that write another language: Assamese ৰ ৱ in the
# Bengali block.
FOREIGN = {"bn": {0x70, 0x71}}

VOWEL_NAMES = {"A", "AA", "I", "II", "U", "UU", "E", "EE", "AI", "O", "OO", "AU", "SHORT E",
               "SHORT O", "CANDRA E", "CANDRA O", "CANDRA A"}


# Gurmukhi's nasal sign: the tippi after a consonant and the short vowels,
# the bindi after the long ones; word lists mix them up.
TIPPI, BINDI = "\u0a70", "\u0a02"
BINDI_AFTER = set("\u0a3e\u0a40\u0a47\u0a48\u0a4b\u0a4c\u0a06\u0a08\u0a09\u0a0a\u0a0f\u0a10\u0a13\u0a14")


def gurmukhi_nasals(word):
    out = []
    for ch in word:
        if ch in (TIPPI, BINDI) and out:
            ch = BINDI if out[-1] in BINDI_AFTER else TIPPI
        out.append(ch)
    return "".join(out)


def clean(word, classes):
    word = unicodedata.normalize("NFC", word.strip()).strip(ZWNJ + ZWJ)
    if classes.code == "pa":
        word = gurmukhi_nasals(word)
    if len(word) < 2:
        return None
    kinds = [classes.kind(ch) for ch in word]
    if None in kinds:
        return None
    for i, k in enumerate(kinds):
        before = kinds[i - 1] if i > 0 else None
        if k == "sign" and before not in ("consonant", "nukta", "sign"):
            return None
        if k == "sign" and before == "sign" and not unicodedata.name(word[i]).endswith("LENGTH MARK"):
            return None
        if k == "virama" and before not in ("consonant", "nukta"):
            return None
        if k == "nukta" and (before != "consonant" or ord(word[i - 1]) - classes.base not in NUKTA_BASES[classes.code]):
            return None
        if k == "nasal" and before in (None, "virama", "joiner", "nasal"):
            return None
        if k == "addak" and (i + 1 >= len(kinds) or kinds[i + 1] != "consonant"):
            return None
        if k == "joiner" and before != "virama" and not (k == "joiner" and word[i] == ZWJ and before == "consonant"):
            return None
    if all(k == "vowel" for k in kinds):
        return None
    return word


def read_list(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        lines = file.read().split("\n")
    if path.endswith(".dic") and lines and lines[0].strip().isdigit():
        lines = lines[1:]
    for line in lines:
        yield line.split("/", 1)[0].split("\t", 1)[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("code", choices=sorted(SCRIPTS))
    parser.add_argument("--list", action="append", default=[])
    parser.add_argument("--counts")
    parser.add_argument("--min-text-count", type=int, default=2)
    parser.add_argument("--max-words", type=int, default=0)
    args = parser.parse_args()
    classes = Classes(args.code)
    lists = collections.Counter()
    report = []
    for item in args.list:
        name, path = item.split("=", 1)
        seen, dropped = set(), 0
        for raw in read_list(path):
            if not raw.strip():
                continue
            word = clean(raw, classes)
            if word is None:
                dropped += 1
            else:
                seen.add(word)
        for word in seen:
            lists[word] += 1
        report.append(f"{name}: {len(seen)} words, {dropped} entries dropped")
    text = collections.Counter()
    if args.counts:
        with open(args.counts, encoding="utf-8") as file:
            for line in file:
                parts = line.split()
                if len(parts) == 2:
                    word = clean(parts[0], classes)
                    if word is not None:
                        text[word] += int(parts[1])
    words = {w: lists[w] + text.get(w, 0) for w in lists}
    added = 0
    for word, count in text.items():
        if word not in words and count >= args.min_text_count:
            words[word] = count
            added += 1
    report.append(f"running text: {len(text)} words, {sum(1 for w in text if w in lists)} in the lists, "
                  f"{added} added")
    ranked = sorted(words.items(), key=lambda item: (-item[1], len(item[0]), item[0]))
    if args.max_words and len(ranked) > args.max_words:
        report.append(f"merged: {len(words)} words, the first {args.max_words} kept")
        ranked = ranked[:args.max_words]
    else:
        report.append(f"merged: {len(words)} words")
    for word, count in ranked:
        print(f"{word}\t{count}")
    print("\n".join(report), file=sys.stderr)


if __name__ == "__main__":
    main()
