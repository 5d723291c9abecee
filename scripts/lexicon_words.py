#!/usr/bin/env python3
"""Merges Malayalam word lists into the word list of the lexicon.

Usage: lexicon_words.py --list NAME=FILE [--list NAME=FILE ...]
                        [--counts FILE] > words.tsv

Every word is brought into the form people write now (lexicon_corpus.py's
normalisation, and the old au sign written as the au length mark), merged
with the same word from the other lists, and each output line is
"WORD<TAB>COUNT" for `tesro lexicon build`. Dropped: words that no font can
show, words with an independent vowel after a letter inside them, and glued
words (two lexicon words run together, the first ending as a word ends).
The count is how often the word occurs in running text, plus a half when
more than one list holds it; a spelling that current usage has replaced,
while the current one is in the lexicon too, keeps an eighth of it.
A summary goes to standard error.
"""

import argparse
import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lexicon_corpus  # noqa: E402

OLD_AU = "\u0d4c"
NEW_AU = "\u0d57"
# An independent vowel after a consonant, a sign or a chillu: two words run
# together or an abbreviation, never one word as it is typed.
INNER_VOWEL = re.compile("[\u0d15-\u0d39\u0d3e-\u0d4d\u0d57\u0d7a-\u0d7f\u0d02\u0d03][\u0d05-\u0d14]")
# Two vowel signs on one consonant (a vowel sign followed by another, or by
# a virama).
DOUBLE_SIGN = re.compile("[\u0d3e-\u0d4c\u0d57][\u0d3e-\u0d4d\u0d57]")
# Endings after which a word ends: a lexicon word with one of these inside,
# followed by another lexicon word, is two words glued together.
WORD_ENDINGS = ("\u0d41\u0d02",  # -um
                "\u0d28\u0d4d\u0d31\u0d46",  # -nte
                "\u0d41\u0d1f\u0d46",  # -ude
                "\u0d3f\u0d32\u0d46")  # -ile
MIN_PART = 3  # characters of each glued part

OLD_SPELLING_SHARE = 0.125
SEVERAL_LISTS_BONUS = 0.5


def current(word):
    return word.replace(OLD_AU, NEW_AU) if OLD_AU in word else word


def glued(word, lexicon):
    """Whether `word` is two lexicon words run together."""
    for ending in WORD_ENDINGS:
        start = word.find(ending, MIN_PART - len(ending))
        while start != -1:
            cut = start + len(ending)
            if cut >= MIN_PART and len(word) - cut >= MIN_PART and word[:cut] in lexicon and word[cut:] in lexicon:
                return True
            start = word.find(ending, start + 1)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="append", default=[], metavar="NAME=FILE")
    parser.add_argument("--counts")
    args = parser.parse_args()

    dropped = collections.Counter()
    membership = collections.Counter()
    for item in args.list:
        name, _, path = item.partition("=")
        words = {current(word) for word in lexicon_corpus.read_list(path, dropped)}
        print(f"{name}: {len(words)} distinct words", file=sys.stderr)
        membership.update(words)
    counts = collections.Counter()
    if args.counts:
        for word, count in lexicon_corpus.read_counts(args.counts).items():
            counts[current(word)] += count

    for word in list(membership):
        if INNER_VOWEL.search(word):
            dropped["an independent vowel inside the word"] += 1
            del membership[word]
        elif DOUBLE_SIGN.search(word):
            dropped["two signs on one letter"] += 1
            del membership[word]
    lexicon = set(membership)
    for word in list(membership):
        if len(word) >= 2 * MIN_PART and glued(word, lexicon):
            dropped["two lexicon words run together"] += 1
            del membership[word]
    lexicon = set(membership)

    lines = []
    for word in sorted(membership):
        count = counts.get(word, 0) + (SEVERAL_LISTS_BONUS if membership[word] > 1 else 0)
        if any(modern in lexicon for modern in lexicon_corpus.modern_spellings(word)):
            count *= OLD_SPELLING_SHARE
        lines.append(f"{word}\t{count:g}\n")
    sys.stdout.writelines(lines)

    counted = sum(1 for word in membership if word in counts)
    print(f"merged: {len(membership)} words, {counted} with a count", file=sys.stderr)
    for reason, number in dropped.most_common():
        print(f"dropped {number}: {reason}", file=sys.stderr)


if __name__ == "__main__":
    main()
