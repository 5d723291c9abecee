#!/usr/bin/env python3
"""Counts the words of one Indic language in translated software messages.

Usage: count-indic-words.py CODE FILE...  (message catalogues *.mo, browser
language packs *.xpi)
Prints "WORD COUNT" lines, most frequent first, to standard output.

Only the translations of a catalogue are read, and of a language pack its
string files (.ftl, .properties, .dtd). A word is a run of the letters and
signs of the language's script block, with the joiners inside it, in
Unicode NFC; lexicon_words.py cleans the words further.
"""
import collections
import gettext
import re
import sys
import unicodedata
import zipfile

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from lexicon_words import SCRIPTS  # noqa: E402


def catalogue_texts(path):
    with open(path, "rb") as file:
        catalogue = gettext.GNUTranslations(file)
    for key, text in catalogue._catalog.items():
        if key == "" or (isinstance(key, tuple) and key[0] == ""):
            continue  # the header
        yield text


def pack_texts(path):
    with zipfile.ZipFile(path) as pack:
        for name in sorted(pack.namelist()):
            if name.endswith((".ftl", ".properties", ".dtd")):
                yield pack.read(name).decode("utf-8", "replace")


def main(code, paths):
    base = SCRIPTS[code]
    letters = f"{chr(base)}-{chr(base + 0x63)}{chr(base + 0x70)}-{chr(base + 0x7F)}"
    word = re.compile(f"[{letters}][{letters}\u200c\u200d]*")
    counts = collections.Counter()
    for path in paths:
        texts = pack_texts(path) if path.endswith(".xpi") else catalogue_texts(path)
        for text in texts:
            for match in word.finditer(unicodedata.normalize("NFC", text)):
                w = match.group().strip("\u200c\u200d")
                if w:
                    counts[w] += 1
    for w, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        print(f"{w} {count}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
