#!/usr/bin/env python3
"""Counts the Malayalam words in translated software messages and documents.

Usage: count-words.py FILE...  (message catalogues *.mo, books *.epub)
Prints "WORD COUNT" lines, most frequent first, to standard output.

Only the translations (msgstr) of a catalogue are read. A word is a run of
Malayalam letters and signs, with the joiners inside it; words are compared
in Unicode NFC with atomic chillu letters, the form the lexicon stores.
"""
import collections
import gettext
import html
import re
import sys
import unicodedata
import zipfile

# Consonant + virama + zero width joiner: the old spelling of the chillus.
CHILLUS = {
    "\u0d28\u0d4d\u200d": "\u0d7b",
    "\u0d23\u0d4d\u200d": "\u0d7a",
    "\u0d32\u0d4d\u200d": "\u0d7d",
    "\u0d33\u0d4d\u200d": "\u0d7e",
    "\u0d30\u0d4d\u200d": "\u0d7c",
    "\u0d15\u0d4d\u200d": "\u0d7f",
}
# Letters and signs of the Malayalam block (digits, fractions and the date
# mark are not letters), with ZWNJ and ZWJ inside a word.
WORD = re.compile("[\u0d00-\u0d63\u0d7a-\u0d7f][\u0d00-\u0d63\u0d7a-\u0d7f\u200c\u200d]*")


def normalise(word):
    word = unicodedata.normalize("NFC", word)
    for old, atomic in CHILLUS.items():
        word = word.replace(old, atomic)
    # A joiner at either end joins nothing.
    return word.strip("\u200c\u200d")


def catalogue_texts(path):
    with open(path, "rb") as file:
        catalogue = gettext.GNUTranslations(file)
    for key, text in catalogue._catalog.items():
        if key == "" or (isinstance(key, tuple) and key[0] == ""):
            continue  # the header
        yield text


def book_texts(path):
    with zipfile.ZipFile(path) as book:
        for name in sorted(book.namelist()):
            if name.endswith((".xhtml", ".html", ".htm")):
                markup = book.read(name).decode("utf-8", "replace")
                yield html.unescape(re.sub(r"<[^>]*>", " ", markup))


def main(paths):
    counts = collections.Counter()
    for path in paths:
        texts = book_texts(path) if path.endswith(".epub") else catalogue_texts(path)
        for text in texts:
            for match in WORD.finditer(unicodedata.normalize("NFC", text)):
                word = normalise(match.group())
                if word:
                    counts[word] += 1
    for word, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        print(f"{word} {count}")


if __name__ == "__main__":
    main(sys.argv[1:])
