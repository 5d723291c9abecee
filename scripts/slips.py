#!/usr/bin/env python3
"""Puts one typing slip into every Latin input of a pairs file.

Usage: slips.py PAIRS.tsv [SEED] > SLIPPED.tsv

Reads lines <TAB>LATIN<TAB>WORD (as `tesro eval` does) and writes the same
pairs with one slip in each LATIN, of one of four kinds in turn: a letter
replaced by a neighbouring key of a QWERTY keyboard, a letter dropped, a
letter doubled, two neighbouring letters swapped. Inputs shorter than four
letters are left out. The choice of place is pseudo-random with a fixed
seed, so the file is the same on every run.
"""
import random
import sys

NEIGHBOURS = {
    "q": "wa", "w": "qes", "e": "wrd", "r": "etf", "t": "ryg", "y": "tuh", "u": "yij", "i": "uok",
    "o": "ipl", "p": "ol", "a": "qsz", "s": "awdz", "d": "sefx", "f": "drgc", "g": "fthv", "h": "gyjb",
    "j": "hukn", "k": "jilm", "l": "kop", "z": "asx", "x": "zsdc", "c": "xdfv", "v": "cfgb", "b": "vghn",
    "n": "bhjm", "m": "njk",
}


def slip(latin, kind, rng):
    at = rng.randrange(len(latin))
    if kind == 0:
        letter = latin[at].lower()
        if letter not in NEIGHBOURS:
            return None
        return latin[:at] + rng.choice(NEIGHBOURS[letter]) + latin[at + 1:]
    if kind == 1:
        return latin[:at] + latin[at + 1:]
    if kind == 2:
        return latin[:at] + latin[at] + latin[at:]
    at = min(at, len(latin) - 2)
    if latin[at] == latin[at + 1]:
        return None
    return latin[:at] + latin[at + 1] + latin[at] + latin[at + 2:]


def main():
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 15)
    kind = 0
    with open(sys.argv[1], encoding="utf-8") as pairs:
        for line in pairs:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("#") or len(fields) != 3 or len(fields[1]) < 4:
                continue
            for _ in range(10):
                slipped = slip(fields[1], kind, rng)
                if slipped and slipped != fields[1]:
                    print(f"\t{slipped}\t{fields[2]}")
                    break
            kind = (kind + 1) % 4


if __name__ == "__main__":
    main()
