#!/usr/bin/env python3
"""Merges Malayalam word lists into one corpus for `tesro learn-file`.

Usage: lexicon_corpus.py --list NAME=FILE [--list NAME=FILE ...]
                         [--counts FILE] [--scoring NAME] > corpus.txt

Every word is normalised to the form the suggestions file stores (Unicode
NFC, atomic chillu letters, no joiner at either end), with the spellings of
old fonts written the current way, and merged with the same word from the
other lists; words that no font could show are dropped. Each output line is "WORD CONFIDENCE".

A corpus line's confidence only counts when the word is new to the store;
learning a word also stores its prefixes and stems, and a word stored that
way first would keep their confidence. So shorter words come first (a
prefix or stem is never longer than its word), and among words of one
length the best come first, to get the lowest ids, which the store's
queries prefer among words of equal pattern.
A summary of what was read and dropped goes to standard error.
"""
import argparse
import collections
import math
import re
import sys
import unicodedata

CHILLUS = {
    "\u0d28\u0d4d\u200d": "\u0d7b",
    "\u0d23\u0d4d\u200d": "\u0d7a",
    "\u0d32\u0d4d\u200d": "\u0d7d",
    "\u0d33\u0d4d\u200d": "\u0d7e",
    "\u0d30\u0d4d\u200d": "\u0d7c",
    "\u0d15\u0d4d\u200d": "\u0d7f",
}
# A word of Malayalam letters and signs, joiners allowed inside. Digits,
# fractions and the date mark are no letters.
LETTERS = re.compile("[\u0d00-\u0d63\u0d7a-\u0d7f]([\u0d00-\u0d63\u0d7a-\u0d7f\u200c\u200d]*[\u0d00-\u0d63\u0d7a-\u0d7f])?")
# Marks a word list may carry around a word.
EDGE_MARKS = ".,;:!?'\"()[]{}-*|/&$%_\u201c\u201d\u2018\u2019"
# Old fonts drew nta from chillu n and rra, so text typed for them put the
# vowel sign of nta after the chillu, or a virama and non-joiner between.
OLD_FONT_NTA = {
    "\u0d7b\u0d46\u0d31": "\u0d28\u0d4d\u0d31\u0d46",  # nte
    "\u0d7b\u0d47\u0d31": "\u0d28\u0d4d\u0d31\u0d47",  # ntee
    "\u0d7b\u0d4d\u200c\u0d31": "\u0d28\u0d4d\u0d31",  # nta
}
# A joiner acts only after a virama; anywhere else it joins nothing.
IDLE_JOINER = re.compile("(?<!\u0d4d)[\u200c\u200d]")
# A vowel sign or virama after a chillu, a joiner or an independent vowel
# belongs to no letter: no font shows such a word as one.
STRAY_SIGN = re.compile("[\u0d7a-\u0d7f\u200c\u200d\u0d05-\u0d14][\u0d3e-\u0d4d\u0d57]")


def normalise(word):
    word = unicodedata.normalize("NFC", word.strip().strip(EDGE_MARKS))
    # The tests in front skip work that most words do not need.
    if "\u200d" in word:
        for old, atomic in CHILLUS.items():
            word = word.replace(old, atomic)
    if "\u200c" in word or "\u200d" in word:
        word = IDLE_JOINER.sub("", word).strip("\u200c\u200d")
    if "\u0d7b" in word:
        for old, current in OLD_FONT_NTA.items():
            word = word.replace(old, current)
    return word


def read_list(path, dropped):
    """The words of a list, normalised; a hunspell count line and flags are skipped."""
    words = set()
    with open(path, encoding="utf-8", errors="replace") as file:
        for number, line in enumerate(file):
            entry = line.split("/", 1)[0].strip()
            if number == 0 and entry.isdigit():
                continue
            if not entry:
                continue
            word = normalise(entry)
            if not LETTERS.fullmatch(word):
                dropped["not a Malayalam word (digits, marks or other letters inside)"] += 1
                continue
            if STRAY_SIGN.search(word):
                dropped["a sign that belongs to no letter"] += 1
                continue
            words.add(word)
    return words


def read_counts(path):
    counts = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            fields = line.split()
            if len(fields) == 2 and fields[1].isdigit():
                word = normalise(fields[0])
                counts[word] = counts.get(word, 0) + int(fields[1])
    return counts


# Confidences are whole numbers. A word gains one more each time it is
# stored again (as a prefix or a stem of a later word, which happens to
# short words and to forms ending in a vowel sign very often), so the levels
# below are far apart: those gains do not reorder words of different levels.
LIST_WEIGHT = 1000  # per word list that holds the word
COUNT_WEIGHT = 100  # per doubling of the word's count in running text
OLD_SPELLING_PENALTY = 600

VIRAMA = "\u0d4d"
SIGN_U = "\u0d41"
OLD_AU = "\u0d4c"  # e + au length mark; now written with the length mark alone
NEW_AU = "\u0d57"
OLD_NTA = "\u0d7b\u0d31"  # chillu n + rra
NEW_NTA = "\u0d28\u0d4d\u0d31"  # na + virama + rra


def modern_spellings(word):
    """Spellings that current usage prefers to this one."""
    if word.endswith(SIGN_U + VIRAMA):
        # The final half u, once written as the u sign and the virama.
        yield word[:-2] + VIRAMA
    elif word.endswith(SIGN_U):
        # A final u sign where the ending is now written with the virama.
        yield word[:-1] + VIRAMA
    if OLD_AU in word:
        yield word.replace(OLD_AU, NEW_AU)
    if OLD_NTA in word:
        yield word.replace(OLD_NTA, NEW_NTA)


def score_lists(word, lists, count, lexicon):
    return LIST_WEIGHT * lists


def score_count(word, lists, count, lexicon):
    return LIST_WEIGHT * lists + count


def score_log(word, lists, count, lexicon):
    return LIST_WEIGHT * lists + (round(COUNT_WEIGHT * math.log2(1 + count)) if count else 0)


def score_modern(word, lists, count, lexicon):
    score = score_log(word, lists, count, lexicon)
    if (word[-1] == SIGN_U or word[-1] == VIRAMA or OLD_AU in word or OLD_NTA in word) and any(
            modern in lexicon for modern in modern_spellings(word)):
        score -= OLD_SPELLING_PENALTY
    return score


SCORINGS = {"lists": score_lists, "count": score_count, "log": score_log, "modern": score_modern}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="append", default=[], metavar="NAME=FILE")
    parser.add_argument("--counts")
    parser.add_argument("--scoring", choices=sorted(SCORINGS), default="modern")
    args = parser.parse_args()

    dropped = collections.Counter()
    membership = collections.Counter()
    for item in args.list:
        name, _, path = item.partition("=")
        words = read_list(path, dropped)
        print(f"{name}: {len(words)} distinct words", file=sys.stderr)
        membership.update(words)
    counts = read_counts(args.counts) if args.counts else {}
    score = SCORINGS[args.scoring]

    scores = {word: score(word, membership[word], counts.get(word, 0), membership) for word in membership}
    # Shortest first, then best first, then by code points: two stable sorts
    # with flat keys are much faster than one with tuples.
    ranked = sorted(scores)
    ranked.sort(key=lambda word: len(word) * 1_000_000_000 - scores[word])
    sys.stdout.writelines(f"{word} {scores[word]}\n" for word in ranked)

    in_all = sum(1 for word in membership if membership[word] == len(args.list))
    counted = sum(1 for word in membership if word in counts)
    print(f"merged: {len(membership)} words, {in_all} in every list, {counted} with a count", file=sys.stderr)
    for reason, number in dropped.most_common():
        print(f"dropped {number}: {reason}", file=sys.stderr)


if __name__ == "__main__":
    main()
