#!/usr/bin/env python3
"""Pairs English spellings with the Malayalam words that write the same words.

Usage: loan-spellings.py LEXICON PRONUNCIATIONS... > pairs.tsv

LEXICON holds the Malayalam words of the lexicon, one per line (a count
after the word is ignored). Each PRONUNCIATIONS file holds lines
"ENGLISH<TAB>PHONEMES", the phonemes in espeak-ng's mnemonics with "_"
between them (`espeak-ng -q -x --sep=_`).

Malayalam writes a loan word as it is said, with habits of its own: a
voiceless stop after a vowel is doubled (rocket റോക്കറ്റ്), t and d are the
retroflex letters, an r that English spells is written even where it is not
said (doctor ഡോക്ടർ), a final consonant takes the virama and n, l, r, m
become the chillus and the anusvara, and a vowel after a vowel is joined by
y or v (radio റേഡിയോ). Each phoneme below has the letters it is written with
and a cost in tenths: the usual letters cost 0, the variants more. Every
spelling of a word up to a cost limit is looked for in the lexicon (the
search goes on only while what it has written begins some lexicon word),
and the words found, the cheapest and those close to it, are paired with
the English spelling in lower case.

The lexicon's inflected forms of a paired word (computer: കമ്പ്യൂട്ടറിന്റെ,
കമ്പ്യൂട്ടറുകൾ) are paired with the English spelling and the ending as
people type it (computerinte, computerukal).

Output lines: "ENGLISH<TAB>WORD", as `tesro train-file` reads them, by
English spelling, then cost. A summary goes to standard error.
"""
import bisect
import sys

VIRAMA = "\u0d4d"
ZWNJ = "\u200c"
ZWNJ_COST = 2

# Consonants: the letters and their costs, by where the consonant stands:
# "v" after a vowel (before a vowel, a glide or at the end of the word),
# "c" elsewhere (at the start, after or before another consonant).
CONSONANTS = {
    "p": {"v": [("പ്പ", 0), ("പ", 5)], "c": [("പ", 0)]},
    "b": {"v": [("ബ", 0), ("ബ്ബ", 10)], "c": [("ബ", 0)]},
    "t": {"v": [("ട്ട", 0), ("റ്റ", 1), ("ട", 5), ("ത്ത", 15)], "c": [("ട", 0), ("റ്റ", 5), ("ത", 15)]},
    "d": {"v": [("ഡ", 0), ("ഡ്ഡ", 8), ("ദ", 12)], "c": [("ഡ", 0), ("ദ", 12)]},
    "k": {"v": [("ക്ക", 0), ("ക", 5)], "c": [("ക", 0)]},
    "g": {"v": [("ഗ", 0), ("ഗ്ഗ", 10)], "c": [("ഗ", 0)]},
    "tS": {"v": [("ച്ച", 0), ("ച", 5)], "c": [("ച", 0)]},
    "dZ": {"v": [("ജ", 0), ("ജ്ജ", 10)], "c": [("ജ", 0)]},
    "f": {"v": [("ഫ", 0), ("ഫ്ഫ", 12)], "c": [("ഫ", 0)]},
    "v": {"v": [("വ", 0)], "c": [("വ", 0)]},
    "w": {"v": [("വ", 0)], "c": [("വ", 0)]},
    "T": {"v": [("ത്ത", 0), ("ത", 2), ("ഥ", 5)], "c": [("ത", 0), ("ഥ", 5)]},
    "D": {"v": [("ദ", 0), ("ത", 8)], "c": [("ദ", 0), ("ത", 8)]},
    "s": {"v": [("സ", 0), ("സ്സ", 5), ("ശ", 15)], "c": [("സ", 0)]},
    "z": {"v": [("സ", 0), ("സ്സ", 8)], "c": [("സ", 0)]},
    "S": {"v": [("ഷ", 0), ("ശ", 8)], "c": [("ഷ", 0), ("ശ", 8)]},
    "Z": {"v": [("ഷ", 0), ("ശ", 8)], "c": [("ഷ", 0)]},
    "h": {"v": [("ഹ", 0)], "c": [("ഹ", 0)]},
    "m": {"v": [("മ", 0), ("മ്മ", 5)], "c": [("മ", 0)]},
    "n": {"v": [("ന", 0), ("ണ", 3), ("ന്ന", 6), ("ണ്ണ", 8)], "c": [("ന", 0), ("ണ", 5)]},
    "N": {"v": [("ങ്ങ", 0), ("ംഗ", 3)], "c": [("ങ്ങ", 0)]},
    "l": {"v": [("ല", 0), ("ള", 4), ("ല്ല", 5), ("ള്ള", 8)], "c": [("ല", 0), ("ള", 4)]},
    "r": {"v": [("റ", 0), ("ര", 2)], "c": [("ര", 0), ("റ", 6)]},
    "j": {"v": [("യ", 0)], "c": [("യ", 0)]},
    "x": {"v": [("ഖ", 0)], "c": [("ഖ", 0)]},
}
# The letters of a consonant that English doubles where Malayalam doubles
# the consonant too (committee കമ്മിറ്റി, missile മിസ്സൈൽ): in a word spelt
# with them the doubled consonant costs DOUBLED_COST at most.
DOUBLED_LETTERS = {"p": ["pp"], "b": ["bb"], "t": ["tt"], "d": ["dd"], "k": ["cc", "kk", "ck"], "g": ["gg"],
                   "f": ["ff"], "s": ["ss"], "z": ["zz"], "m": ["mm"], "n": ["nn"], "l": ["ll"]}
DOUBLED_COST = 1
# A final stop after a vowel is doubled less often than one between vowels
# (ബുക്ക്, ജാക്ക് beside ജാക്, ബിഷപ്): written single it costs this much.
FINAL_SINGLE = {"p", "t", "k", "tS"}
FINAL_SINGLE_COST = 3
# Vowels that Malayalam writes after the English letters rather than the
# sound where a word is spelt with them (Jamaica ജമൈക്ക): (phoneme, letters,
# vowel, cost).
SPELT_VOWELS = [("eI", "ai", ("\u0d48", "ഐ"), 3)]
# After a consonant these are written as the second half of a conjunct
# (്യ, ്വ, ്ര, ്ല); the consonant before them counts as after a vowel.
GLIDES = {"j", "w", "r", "l"}
# Letters that end a word, or stand before a consonant, as a chillu or the
# anusvara. Written with the virama instead they cost CHILLU_VIRAMA (the
# older spelling, which the lexicon keeps beside the current one).
CHILLUS = {"ന": "ൻ", "ണ": "ൺ", "ല": "ൽ", "ള": "ൾ", "ര": "ർ", "റ": "ർ", "മ": "ം", "ന്ന": "ൻ", "ല്ല": "ൽ"}
CHILLU_VIRAMA = 10
# A loan word begins with റ where a Malayalam one begins with ര (റേഡിയോ).
INITIAL_R = [("റ", 0), ("ര", 3)]
# A final ng: ങ്, ംഗ് or ങ്ങ്.
FINAL_NG = [("ങ്", 0), ("ംഗ്", 0), ("ങ്ങ്", 4)]
# Clusters written as one unit, with their own costs; a chillu at the start
# of one is written, the rest waits for what follows.
CLUSTERS = {
    ("n", "t"): [("ണ്ട", 0), ("ന്റ", 2), ("ന്ട", 10)],
    ("n", "d"): [("ണ്ട", 0), ("ന്ഡ", 4), ("ന്ദ", 8)],
    ("n", "dZ"): [("ഞ്ച", 0), ("ഞ്ജ", 3), ("ൻജ", 6)],
    ("n", "tS"): [("ഞ്ച", 0), ("ൻച", 6)],
    ("N", "k"): [("ങ്ക", 0), ("ംക", 8)],
    ("N", "g"): [("ംഗ", 0), ("ങ്ഗ", 8)],
    ("m", "p"): [("മ്പ", 0), ("ംപ", 3)],
    ("m", "b"): [("മ്പ", 0), ("മ്ബ", 4), ("ംബ", 4)],
    ("s", "t"): [("സ്റ്റ", 0), ("സ്ട", 4), ("സ്ത", 12)],
    ("n", "s"): [("ൻസ", 0), ("ന്സ", 6)],
    ("l", "s"): [("ൽസ", 0), ("ൾസ", 4)],
}
CHILLU_LETTERS = set("ൻൺൽൾർം")

# Vowels: (sign after a consonant, independent letter at the start of a
# word); "" is the inherent a.
A = ("", "അ")
AA = ("\u0d3e", "ആ")
I = ("\u0d3f", "ഇ")
II = ("\u0d40", "ഈ")
U = ("\u0d41", "ഉ")
UU = ("\u0d42", "ഊ")
E = ("\u0d46", "എ")
EE = ("\u0d47", "ഏ")
AI = ("\u0d48", "ഐ")
O = ("\u0d4a", "ഒ")
OO = ("\u0d4b", "ഓ")
AU = ("\u0d57", "ഔ")
# Each way to write a vowel is a list of parts, a vowel or a glide letter
# that the next part (or the next phoneme) follows, and a cost.
VOWELS = {
    "a": [([AA], 0), ([A], 6), ([E], 10)],
    "aa": [([AA], 0), ([A], 6)],
    "a#": [([A], 0), ([AA], 6)],
    "A:": [([AA], 0)],
    "V": [([A], 0), ([AA], 8)],
    "@": [([A], 0), ([E], 8), ([OO], 8), ([I], 10), ([U], 12)],
    "@-": [([A], 0)],
    "0": [([OO], 0), ([O], 4), ([A], 10), ([AA], 12)],
    "O": [([OO], 0), ([O], 4)],
    "O:": [([OO], 0), ([AA], 8), ([O], 8)],
    "E": [([E], 0), ([EE], 6), ([A], 6)],
    "eI": [([EE], 0), ([E], 6), ([E, "യ"], 4), ([E, "യ", I], 4), ([AI], 12)],
    "I": [([I], 0), ([II], 8), ([E], 12)],
    "I2": [([I], 0), ([A], 6), ([E], 8), ([EE], 10), ([II], 10)],
    "I#": [([I], 0), ([A], 6), ([E], 8)],
    "i": [([I], 0), ([II], 8)],
    "i:": [([II], 0), ([I], 4)],
    "U": [([U], 0), ([UU], 8)],
    "u:": [([UU], 0), ([U], 4)],
    "oU": [([OO], 0), ([O], 6)],
    "aI": [([AI], 0), ([A, "യ"], 4)],
    "aU": [([AU], 0)],
    "OI": [([OO, "യ"], 0)],
    "3:": [([A], 0), ([E], 6), ([EE], 8)],
    "3": [([A], 0), ([OO], 10)],
    "i@": [([I, "യ", A], 0), ([II, "യ", A], 6), (["യ", A], 8), ([I], 12)],
    "e@": [([EE], 0), ([E, "യ", A], 3), ([E], 6)],
    "U@": [([U], 0), ([UU], 4)],
    "i@3": [([II, "യ", A], 0), ([I, "യ", A], 4), ([II], 8)],
    "aI@": [([A, "യ", A], 0), ([AI], 4)],
    "aU@": [([AU], 0), ([A, "വ", A], 4)],
}
# Vowels that carry an r English spells (start, north, nurse, letter,
# square, ...): the vowel, then an r that is the chillu at the end or before
# a consonant.
R_VOWELS = {"A@": "A:", "O@": "O:", "o@": "O:", "3:": "3:", "3": "3", "e@": "e@", "U@": "U@", "i@3": "i@3",
            "aI@": "aI@", "aI3": "aI@", "aU@": "aU@"}
# A vowel after one of these is joined by v, after the others by y.
ROUNDED = {U[0], UU[0], OO[0], O[0], AU[0], "ഉ", "ഊ", "ഒ", "ഓ", "ഔ"}
# Marks without a sound of their own: syllable and stress marks.
IGNORED = {";", "", "|", "!"}
RENAMED = {"t#": "t", "r-": "r", "l#": "l"}


def read_phones(text):
    """The phones of espeak-ng's mnemonics, without stress and marks."""
    phones = []
    for phone in text.replace("'", "").replace(",", "").split("_"):
        phone = RENAMED.get(phone.strip(), phone.strip())
        if phone in IGNORED:
            continue
        if phone == "@L":  # a syllabic l: bottle ബോട്ടിൽ, model മോഡൽ
            phones += ["@", "l"]
        else:
            phones.append(phone)
    return phones


def units(phones):
    """The phones as units ("V", vowel), ("C", consonant) and ("R",), the r
    of an r-coloured vowel; one before an r is left out. None when a phone
    is unknown."""
    result = []
    for phone in phones:
        if phone in R_VOWELS:
            result += [("V", R_VOWELS[phone]), ("R",)]
        elif phone in VOWELS:
            result.append(("V", phone))
        elif phone in CONSONANTS:
            if phone == "r" and result and result[-1] == ("R",):
                result.pop()
            result.append(("C", phone))
        else:
            return None
    return result


class Lexicon:
    def __init__(self, words):
        self.words = sorted(set(words))
        self.known = set(self.words)

    def begins_a_word(self, prefix):
        at = bisect.bisect_left(self.words, prefix)
        return at < len(self.words) and self.words[at].startswith(prefix)


class Speller:
    """Finds the lexicon words that write one English word's units.

    The search state: the text written so far; `pending`, a consonant (or
    cluster) whose letters wait for what follows (a vowel sign, the virama,
    a chillu); `after_vowel`, whether a vowel was written last."""

    def __init__(self, lexicon):
        self.lexicon = lexicon

    def spell(self, word_units, limit, english=""):
        self.units = word_units
        self.limit = limit
        spelling = english.lower()
        self.doubled = {phone for phone, letters in DOUBLED_LETTERS.items()
                        if any(pair in spelling for pair in letters)}
        self.spelt = {phone: (vowel, cost) for phone, letters, vowel, cost in SPELT_VOWELS if letters in spelling}
        self.found = {}
        self.walk(0, "", None, False, 0)
        return self.found

    def keep(self, text, cost):
        if cost > self.limit:
            return
        # The same word with a visible virama (a non-joiner after it), which
        # the lexicon often holds beside the conjunct: ആഷ്ലി, ആഷ്‌ലി.
        for variant, extra in [(text, 0)] + [(text[:at + 1] + ZWNJ + text[at + 1:], ZWNJ_COST)
                                              for at, letter in enumerate(text[:-1]) if letter == VIRAMA]:
            if variant in self.lexicon.known and cost + extra < self.found.get(variant, 1 << 30):
                self.found[variant] = cost + extra

    def go(self, index, text, pending, after_vowel, cost):
        if cost <= self.limit and self.lexicon.begins_a_word(text):
            self.walk(index, text, pending, after_vowel, cost)

    def walk(self, index, text, pending, after_vowel, cost):
        if index == len(self.units):
            self.finish(text, pending, cost)
        elif self.units[index][0] == "V":
            self.vowel(index, text, pending, after_vowel, cost)
        elif self.units[index][0] == "R":
            self.spelt_r(index, text, pending, cost)
        else:
            self.consonant(index, text, pending, after_vowel, cost)

    def finish(self, text, pending, cost):
        if pending is None:
            self.keep(text, cost)
        elif pending == "ങ്ങ":
            for ending, extra in FINAL_NG:
                self.keep(text + ending, cost + extra)
        elif pending in CHILLUS:
            self.keep(text + CHILLUS[pending], cost)
            self.keep(text + pending + VIRAMA, cost + CHILLU_VIRAMA)
        else:
            self.keep(text + pending + VIRAMA, cost)

    def vowel(self, index, text, pending, after_vowel, cost):
        choices = VOWELS[self.units[index][1]]
        if self.units[index][1] == "@" and pending in ("ഷ", "ശ"):
            choices = choices + [(["യ", A], 2)]  # -cial, -tial: സോഷ്യൽ, സ്പെഷ്യൽ
        if self.units[index][1] in self.spelt:
            vowel, spelt_cost = self.spelt[self.units[index][1]]
            choices = [(parts, spelt_cost if parts == [vowel] else extra) for parts, extra in choices]
        for parts, extra in choices:
            written = text
            consonant = pending
            previous_vowel = after_vowel
            for part in parts:
                if isinstance(part, str):
                    # A glide: after a consonant the second half of a conjunct.
                    if consonant is not None:
                        written += consonant + VIRAMA
                    consonant = part
                    continue
                sign, letter = part
                if consonant is not None:
                    written += consonant + sign
                elif previous_vowel:
                    written += ("വ" if written[-1] in ROUNDED else "യ") + sign
                else:
                    written += letter
                consonant = None
                previous_vowel = True
            self.go(index + 1, written, consonant, consonant is None, cost + extra)

    def spelt_r(self, index, text, pending, cost):
        """The r of an r-coloured vowel: റ before a vowel; else the chillu,
        ഴ് before s (course കോഴ്സ്), or nothing (first ഫസ്റ്റ്)."""
        following = self.units[index + 1] if index + 1 < len(self.units) else None
        if following is not None and following[0] == "V":
            self.walk(index + 1, text, "റ", False, cost)
            return
        self.go(index + 1, text + "ർ", None, False, cost)
        if following == ("C", "s"):
            self.go(index + 1, text + "ഴ്", None, False, cost + 6)
        self.go(index + 1, text, None, False, cost + 8)

    def close(self, text, pending):
        """Ways to end a pending consonant before another consonant."""
        if pending is None:
            return [(text, 0)]
        ways = [(text + pending + VIRAMA, 2 if pending in CHILLUS else 0)]
        if pending in CHILLUS:
            ways.append((text + CHILLUS[pending], 0))
        return ways

    def consonant(self, index, text, pending, after_vowel, cost):
        phone = self.units[index][1]
        following = self.units[index + 1] if index + 1 < len(self.units) else None
        if following is not None and following[0] == "C" and (phone, following[1]) in CLUSTERS:
            for written, closing in self.close(text, pending):
                for letters, extra in CLUSTERS[(phone, following[1])]:
                    head, rest = ("", letters) if letters[0] not in CHILLU_LETTERS else (letters[0], letters[1:])
                    self.go(index + 2, written + head, rest, False, cost + closing + extra)
            return  # the cluster's own letters, not those of its two consonants
        if pending is not None and phone in GLIDES:
            # The second half of a conjunct: ക്ര, പ്യ, ക്വ, ക്ല; after n, l, r
            # and m rather the chillu and the letter (ഹെൻറി, with r as റ).
            glide = CONSONANTS[phone]["c"][0][0]
            if pending in CHILLUS:
                self.go(index + 1, text + CHILLUS[pending], "റ" if phone == "r" else glide, False, cost)
            self.go(index + 1, text + pending + VIRAMA, glide, False, cost + (3 if pending in CHILLUS else 0))
            return
        intervocalic = after_vowel and (following is None or following[0] == "V" or
                                        (following[0] == "C" and following[1] in GLIDES))
        choices = CONSONANTS[phone]["v" if intervocalic else "c"]
        if index == 0 and phone == "r":
            choices = INITIAL_R
        for letter, extra in choices:
            if phone in self.doubled and letter.count(VIRAMA) == 1 and letter[0] == letter[-1]:
                extra = min(extra, DOUBLED_COST)
            elif following is None and phone in FINAL_SINGLE and letter == CONSONANTS[phone]["c"][0][0]:
                extra = min(extra, FINAL_SINGLE_COST)
            for written, closing in self.close(text, pending):
                self.go(index + 1, written, letter, False, cost + closing + extra)


def cost_limit(word_units):
    """The cost a spelling may have: short words allow less, since a short
    spelling that is far from the sound finds some unrelated word."""
    vowels = sum(1 for unit in word_units if unit[0] == "V")
    return min(16, 2 + 3 * vowels)


# A word found this much above the cheapest word found for the same English
# word is kept too (spellings of loan words vary: ജനറൽ and ജെനറൽ).
CLOSE_ENOUGH = 6


# Case and number endings, as the lexicon writes them after a loan word and
# as people type them after its English spelling. After a consonant (the
# word ends in a chillu, the anusvara or the virama, which the ending
# replaces):
CONSONANT_ENDINGS = {
    "ിന്റെ": ["inte"], "ിൽ": ["il"], "ിലെ": ["ile"],
    "ിലും": ["ilum"], "ിനെ": ["ine"], "ിന്": ["inu"],
    "ുകൾ": ["ukal"], "ുകളുടെ": ["ukalude"],
    "ുകളിൽ": ["ukalil"], "ും": ["um"], "ാണ്": ["aanu"],
    "ായി": ["aayi"], "െ": ["e"],
}
# After a vowel (the word ends in one), with the glide y:
VOWEL_ENDINGS = {
    "യുടെ": ["yude", "ude"], "യിൽ": ["yil", "il"],
    "യിലെ": ["yile"], "യും": ["yum"], "യെ": ["ye"],
    "യാണ്": ["yaanu"], "കൾ": ["kal"],
}
# The consonant a final chillu or anusvara stands for before an ending.
RESTORED = {"ൻ": ["ന"], "ൺ": ["ണ"], "ൽ": ["ല"], "ൾ": ["ള"], "ർ": ["റ", "ര"], "ം": ["മ"]}
SIGNS = set("ാിീുൂൃെേൈൊോൌൗ")


def inflections(english, word, known):
    """(spelling, word) pairs of the lexicon's inflected forms of a loan word."""
    stems = []
    last = word[-1]
    if last in RESTORED:
        stems = [(word[:-1] + consonant, CONSONANT_ENDINGS) for consonant in RESTORED[last]]
    elif last == VIRAMA:
        stems = [(word[:-1], CONSONANT_ENDINGS)]
    elif last in SIGNS or "ക" <= last <= "ഹ":
        stems = [(word, VOWEL_ENDINGS)]
    spellings = [english]
    if english.endswith("e") and (last in RESTORED or last == VIRAMA):
        spellings.append(english[:-1])  # a silent e: lance, lancil
    for stem, endings in stems:
        for ending, latins in endings.items():
            if stem + ending in known:
                for spelling in spellings:
                    for latin in latins:
                        if spelling.endswith("y") and latin.startswith("y"):
                            continue  # baby, babyude
                        yield spelling + latin, stem + ending


def read_lexicon(path):
    with open(path, encoding="utf-8") as file:
        return [line.split()[0] for line in file if line.strip()]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    speller = Speller(Lexicon(read_lexicon(sys.argv[1])))
    pairs = {}
    read = unknown = 0
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as file:
            for line in file:
                english, _, phonemes = line.rstrip("\n").partition("\t")
                read += 1
                word_units = units(read_phones(phonemes))
                if not word_units:
                    unknown += 1
                    continue
                found = speller.spell(word_units, cost_limit(word_units), english)
                if not found:
                    continue
                best = min(found.values())
                known = pairs.setdefault(english.lower(), {})
                for word, cost in found.items():
                    if cost <= best + CLOSE_ENOUGH:
                        known[word] = min(cost, known.get(word, 1 << 30))
    base = sum(len(words) for words in pairs.values())
    for english, words in list(pairs.items()):
        for word, cost in list(words.items()):
            for spelling, inflected in inflections(english, word, speller.lexicon.known):
                known = pairs.setdefault(spelling, {})
                known[inflected] = min(cost, known.get(inflected, 1 << 30))
    lines = 0
    for spelling in sorted(pairs):
        for word, cost in sorted(pairs[spelling].items(), key=lambda item: (item[1], item[0])):
            print(f"{spelling}\t{word}")
            lines += 1
    print(f"{read} pronunciations ({unknown} with phonemes not in the tables); {base} pairs of "
          f"English and lexicon words, {lines - base} of their inflected forms; {lines} pairs of "
          f"{len(pairs)} spellings", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
