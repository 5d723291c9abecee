#!/usr/bin/env python3
"""Writes the schemes of the other Brahmic scripts from one design.

Usage: python3 schemes/brahmic_gen.py CODE > schemes/CODE.toml
       python3 schemes/brahmic_gen.py --all        (writes every one)

Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu and Kannada
share the layout of their Unicode blocks: the same letter sits at the same
offset in each (KA at +0x15, the virama at +0x4D), so one table of letters
and of the Latin spellings people use for them serves all nine languages,
with per-language changes where usage or the script differ. Which letters a
script has is read from the Unicode character database. The token kinds
("both", "type", "learn"), the costs in bits and the syllable tokens work
as in the Malayalam scheme (ml_gen.py, docs/malayalam.md); docs/languages.md
explains what differs.

Two families of rendering:
  north (hi mr gu bn or pa): a consonant written last in a word, or before
      another, has no vowel: "kamal" is कमल. Single consonant letters are
      "bare" tokens (the consonant without virama, tag "bare"); the
      language's renderer joins a bare consonant to a following one with
      the virama (Gurmukhi: with addak, or side by side). The virama form
      itself is typed with "~" (k~) and learned as the plain letter.
  south (ta te kn): the default rules: single letters are dead consonants
      (with the virama), as Telugu, Kannada and Tamil write a final
      consonant.
"""

import os
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ml_gen import CODE_PRIORITY, Writer, combine, emit_value, prio, spelling, token  # noqa: E402

ZWNJ = "\u200c"
ZWJ = "\u200d"

LANGS = {
    "hi": dict(name="Hindi", base=0x0900, family="north", script="DEVANAGARI"),
    "mr": dict(name="Marathi", base=0x0900, family="north", script="DEVANAGARI"),
    "gu": dict(name="Gujarati", base=0x0A80, family="north", script="GUJARATI"),
    "bn": dict(name="Bengali", base=0x0980, family="north", script="BENGALI"),
    "or": dict(name="Odia", base=0x0B00, family="north", script="ORIYA"),
    "pa": dict(name="Punjabi", base=0x0A00, family="north", script="GURMUKHI"),
    "ta": dict(name="Tamil", base=0x0B80, family="tamil", script="TAMIL"),
    "te": dict(name="Telugu", base=0x0C00, family="south", script="TELUGU"),
    "kn": dict(name="Kannada", base=0x0C80, family="south", script="KANNADA"),
}


def nfc(text):
    return unicodedata.normalize("NFC", text)


class Script:
    def __init__(self, code):
        self.code = code
        self.__dict__.update(LANGS[code])

    def ch(self, offset):
        """The letter at `offset` in the block, or None where the script has none."""
        c = chr(self.base + offset)
        try:
            name = unicodedata.name(c)
        except ValueError:
            return None
        return c if name.startswith(self.script) else None

    def nukta(self, offset):
        c, n = self.ch(offset), self.ch(0x3C)
        return nfc(c + n) if c and n else None


# Vowels: key -> (independent offset, sign offset).
VOWEL_SLOTS = {
    "a": (0x05, None), "aa": (0x06, 0x3E), "i": (0x07, 0x3F), "ii": (0x08, 0x40),
    "u": (0x09, 0x41), "uu": (0x0A, 0x42), "r": (0x0B, 0x43), "ce": (0x0D, 0x45),
    "se": (0x0E, 0x46), "e": (0x0F, 0x47), "ai": (0x10, 0x48), "co": (0x11, 0x49),
    "so": (0x12, 0x4A), "o": (0x13, 0x4B), "au": (0x14, 0x4C),
}

# Spellings of the vowels, for scripts with one e and one o (north): as a
# sign after a consonant, and at the start of a word. (pattern, kind, cost[, accept])
# Chat spellings of Hindi and its neighbours mostly leave vowel length
# unwritten (kya, accha, ladki): the short spelling of a long sign is cheap.
NORTH_SIGNS = {
    "aa": [("aa", "both", 0), ("a", "learn", 0.4)],
    "i": [("i", "both", 0), ("ee", "learn", 2.5), ("y", "learn", 3, "end")],
    "ii": [("ee", "both", 0), ("ii", "both", 1.8), ("i", "learn", 0.4)],
    "u": [("u", "both", 0), ("oo", "learn", 2.5)],
    "uu": [("oo", "both", 0), ("uu", "both", 1.8), ("u", "learn", 0.6)],
    "r": [("rx", "type", 0), ("ri", "learn", 0), ("ru", "learn", 1.5)],
    "e": [("e", "both", 0), ("ae", "learn", 3), ("ai", "learn", 2.5), ("ee", "learn", 3), ("ey", "learn", 1.5, "end")],
    "ai": [("ai", "both", 0), ("e", "learn", 1.2), ("ae", "learn", 2), ("ei", "learn", 2.5)],
    "o": [("o", "both", 0), ("oo", "learn", 2.5)],
    "au": [("au", "both", 0), ("ou", "both", 1.5), ("o", "learn", 2), ("aw", "learn", 3)],
    "co": [("ox", "type", 0), ("o", "learn", 1), ("aw", "learn", 2.5)],
    "ce": [("ex", "type", 0), ("e", "learn", 2), ("a", "learn", 2.5)],
}
NORTH_VOWELS = {
    "a": [("a", "both", 0)],
    "aa": [("aa", "both", 0), ("a", "learn", 1)],
    "i": [("i", "both", 0), ("e", "learn", 3)],
    "ii": [("ee", "both", 0), ("ii", "both", 1.8), ("i", "learn", 1)],
    "u": [("u", "both", 0), ("oo", "learn", 2.5)],
    "uu": [("oo", "both", 0), ("uu", "both", 1.8), ("u", "learn", 1)],
    "r": [("rx", "type", 0), ("ri", "learn", 0), ("ru", "learn", 1.5)],
    "e": [("e", "both", 0), ("ae", "learn", 2.5), ("a", "learn", 3)],
    "ai": [("ai", "both", 0), ("e", "learn", 1.5), ("ae", "learn", 2)],
    "o": [("o", "both", 0)],
    "au": [("au", "both", 0), ("ou", "both", 1.5), ("o", "learn", 2)],
    "co": [("ox", "type", 0), ("o", "learn", 1), ("aw", "learn", 2.5)],
    "ce": [("ex", "type", 0), ("e", "learn", 2)],
}
# Scripts with a short and a long e and o (Tamil, Telugu, Kannada): e and o
# are the short ones, ee/ae and oo the long; people often write either.
SOUTH_SIGNS = {
    "aa": [("aa", "both", 0), ("a", "learn", 1)],
    "i": [("i", "both", 0), ("ee", "learn", 2.5), ("y", "learn", 3, "end")],
    "ii": [("ee", "both", 0), ("ii", "both", 1.8), ("i", "learn", 0.8)],
    "u": [("u", "both", 0), ("oo", "learn", 2.5)],
    "uu": [("oo", "both", 0), ("uu", "both", 1.8), ("u", "learn", 1)],
    "r": [("rx", "type", 0), ("ru", "learn", 0), ("ri", "learn", 0.5)],
    "se": [("e", "both", 0), ("a", "learn", 3), ("ey", "learn", 1.5, "end")],
    "e": [("ae", "both", 0), ("e", "learn", 0.8), ("ee", "learn", 2.5), ("ea", "learn", 3), ("ey", "learn", 2, "end")],
    "ai": [("ai", "both", 0), ("ei", "learn", 2.5), ("ay", "learn", 3)],
    "so": [("o", "both", 0)],
    "o": [("oe", "type", 0), ("o", "learn", 0.8), ("oo", "learn", 2.5)],
    "au": [("au", "both", 0), ("ou", "both", 1.5), ("ow", "learn", 3)],
}
SOUTH_VOWELS = {
    "a": [("a", "both", 0)],
    "aa": [("aa", "both", 0), ("a", "learn", 1)],
    "i": [("i", "both", 0), ("e", "learn", 3)],
    "ii": [("ee", "both", 0), ("ii", "both", 1.8), ("i", "learn", 1)],
    "u": [("u", "both", 0), ("oo", "learn", 2.5)],
    "uu": [("oo", "both", 0), ("uu", "both", 1.8), ("u", "learn", 1)],
    "r": [("rx", "type", 0), ("ru", "learn", 0), ("ri", "learn", 0.5)],
    "se": [("e", "both", 0), ("ye", "learn", 2.5, "start")],
    "e": [("ae", "both", 0), ("e", "learn", 0.8), ("ee", "learn", 2.5)],
    "ai": [("ai", "both", 0), ("ei", "learn", 2.5)],
    "so": [("o", "both", 0)],
    "o": [("oe", "type", 0), ("o", "learn", 0.8), ("oo", "learn", 2.5)],
    "au": [("au", "both", 0), ("ou", "both", 1.5)],
}

# Consonants: (offset, nukta?, [spellings of the stem]). The stem is the
# spelling without a vowel; "k" is क, "ka" its syllable with the inherent
# vowel. The first "both" spelling is what reverse transliteration writes.
CONSONANTS = [
    (0x15, False, [("k", "both", 0), ("c", "learn", 2.5, "start"), ("q", "learn", 3)]),
    (0x16, False, [("kh", "both", 0), ("k", "learn", 2)]),
    (0x17, False, [("g", "both", 0)]),
    (0x18, False, [("gh", "both", 0), ("g", "learn", 2)]),
    (0x19, False, [("ngx", "type", 0), ("ng", "learn", 1), ("n", "learn", 2)]),
    (0x1A, False, [("ch", "both", 0), ("c", "learn", 2)]),
    (0x1B, False, [("chh", "both", 0), ("ch", "learn", 1), ("cch", "learn", 3)]),
    (0x1C, False, [("j", "both", 0), ("z", "learn", 2)]),
    (0x1D, False, [("jh", "both", 0), ("j", "learn", 2)]),
    (0x1E, False, [("nyx", "type", 0), ("ny", "learn", 1), ("n", "learn", 1.5)]),
    (0x1F, False, [("tx", "type", 0), ("t", "learn", 0.5)]),
    (0x20, False, [("thx", "type", 0), ("th", "learn", 0.5), ("t", "learn", 2)]),
    (0x21, False, [("dx", "type", 0), ("d", "learn", 0.5)]),
    (0x22, False, [("dhx", "type", 0), ("dh", "learn", 0.5), ("d", "learn", 2)]),
    (0x23, False, [("nx", "type", 0), ("n", "learn", 0.5)]),
    (0x24, False, [("t", "both", 0), ("th", "learn", 2)]),
    (0x25, False, [("th", "both", 0), ("t", "learn", 2)]),
    (0x26, False, [("d", "both", 0), ("dh", "learn", 2.5)]),
    (0x27, False, [("dh", "both", 0), ("d", "learn", 2)]),
    (0x28, False, [("n", "both", 0)]),
    (0x2A, False, [("p", "both", 0)]),
    (0x2B, False, [("ph", "both", 0), ("f", "both", 0.5), ("p", "learn", 2.5)]),
    (0x2C, False, [("b", "both", 0), ("bh", "learn", 3)]),
    (0x2D, False, [("bh", "both", 0), ("b", "learn", 2)]),
    (0x2E, False, [("m", "both", 0)]),
    (0x2F, False, [("y", "both", 0)]),
    (0x30, False, [("r", "both", 0)]),
    (0x32, False, [("l", "both", 0)]),
    (0x33, False, [("lx", "type", 0), ("l", "learn", 0.5)]),
    (0x35, False, [("v", "both", 0), ("w", "both", 0.5), ("b", "learn", 3)]),
    (0x36, False, [("sh", "both", 0), ("s", "learn", 1.5)]),
    (0x37, False, [("shx", "type", 0), ("sh", "learn", 0.5), ("s", "learn", 1.5)]),
    (0x38, False, [("s", "both", 0), ("sh", "learn", 3)]),
    (0x39, False, [("h", "both", 0)]),
    # nukta letters: the Persian sounds of Hindi and Punjabi, the flapped
    # r of Hindi, Bengali and Odia
    (0x15, True, [("q", "both", 0), ("k", "learn", 1.5)]),
    (0x16, True, [("khx", "type", 0), ("kh", "learn", 1.5)]),
    (0x17, True, [("ghx", "type", 0), ("gh", "learn", 1.5), ("g", "learn", 2)]),
    (0x1C, True, [("z", "both", 0), ("j", "learn", 1.5)]),
    (0x2B, True, [("fx", "type", 0), ("f", "learn", 0.5), ("ph", "learn", 2)]),
    (0x21, True, [("dxx", "type", 0), ("r", "learn", 1), ("d", "learn", 1.5)]),
    (0x22, True, [("dxxh", "type", 0), ("rh", "learn", 1), ("dh", "learn", 2), ("r", "learn", 2)]),
]

# Per-language changes: offset or (offset, True) for a nukta letter -> the
# spellings that replace the table's; None drops the letter.
OVERRIDES = {
    "hi": {},
    "mr": {0x31: [("rxx", "type", 0), ("r", "learn", 1.5)]},
    "gu": {(0x1C, True): None, (0x15, True): None, (0x16, True): None, (0x17, True): None,
           (0x2B, True): None, (0x21, True): None, (0x22, True): None,
           0x1C: [("j", "both", 0), ("z", "both", 0.5)]},
    "bn": {(0x1C, True): None, (0x15, True): None, (0x16, True): None, (0x17, True): None,
           (0x2B, True): None,
           # ব is both b and v; য is the y of conjuncts and of the word start
           0x2C: [("b", "both", 0), ("v", "both", 0.5), ("w", "both", 1), ("bh", "learn", 3)],
           0x1C: [("j", "both", 0), ("z", "both", 0.5)],
           0x2F: [("yxx", "type", 0), ("y", "learn", 0), ("j", "learn", 1.5)],
           0x36: [("sh", "both", 0), ("s", "learn", 0.8)],
           0x37: [("shx", "type", 0), ("sh", "learn", 0.5), ("s", "learn", 1)],
           0x38: [("s", "both", 0), ("sh", "learn", 1.5)]},
    "or": {(0x1C, True): None, (0x15, True): None, (0x16, True): None, (0x17, True): None,
           (0x2B, True): None,
           0x2C: [("b", "both", 0), ("v", "both", 0.5), ("w", "both", 1), ("bh", "learn", 3)],
           0x1C: [("j", "both", 0), ("z", "both", 0.5)],
           # ଵ, a rarer spelling of the v that ବ writes
           0x35: [("vx", "type", 0), ("v", "learn", 0.5), ("w", "learn", 1)],
           0x2F: [("jx", "type", 0), ("j", "learn", 0.5), ("y", "learn", 0.5)],
           0x36: [("sh", "both", 0), ("s", "learn", 0.8)],
           0x38: [("s", "both", 0), ("sh", "learn", 1.5)]},
    "pa": {(0x21, True): None, (0x22, True): None,
           (0x38, True): [("sh", "both", 0), ("s", "learn", 1.5)],
           (0x32, True): [("lx", "type", 0), ("l", "learn", 1)],
           0x36: None, 0x33: None},
    "te": {(0x1C, True): None, (0x15, True): None, (0x16, True): None, (0x17, True): None,
           (0x2B, True): None, (0x21, True): None, (0x22, True): None,
           0x24: [("t", "both", 0), ("th", "learn", 0.5)],
           0x25: [("thh", "both", 0), ("th", "learn", 1), ("t", "learn", 2.5)],
           0x1F: [("tx", "type", 0), ("t", "learn", 0.8)],
           0x1C: [("j", "both", 0), ("z", "both", 1)],
           0x26: [("d", "both", 0), ("dh", "learn", 1.5)]},
    "kn": {(0x1C, True): None, (0x15, True): None, (0x16, True): None, (0x17, True): None,
           (0x2B, True): None, (0x21, True): None, (0x22, True): None,
           0x24: [("t", "both", 0), ("th", "learn", 0.5)],
           0x25: [("thh", "both", 0), ("th", "learn", 1), ("t", "learn", 2.5)],
           0x1F: [("tx", "type", 0), ("t", "learn", 0.8)],
           0x1C: [("j", "both", 0), ("z", "both", 1)],
           0x26: [("d", "both", 0), ("dh", "learn", 1.5)]},
}

# Tamil has no voiced or aspirated stops of its own: k, g, kh, gh are all
# க, and so on. Its grantha letters (ஜ ஷ ஸ ஹ) write loan words.
TAMIL_CONSONANTS = [
    (0x15, [("k", "both", 0), ("g", "both", 0.5), ("kh", "learn", 2), ("gh", "learn", 2.5),
            ("c", "learn", 2.5, "start")]),
    (0x19, [("ngx", "type", 0), ("ng", "learn", 0.5), ("n", "learn", 2)]),
    (0x1A, [("ch", "both", 0), ("s", "both", 0.5), ("c", "learn", 2)]),
    (0x1E, [("nyx", "type", 0), ("ny", "learn", 1), ("nj", "learn", 0.8), ("gn", "learn", 2)]),
    (0x1F, [("t", "both", 0), ("d", "both", 0.5), ("dd", "learn", 3), ("tt", "learn", 3)]),
    (0x23, [("nx", "type", 0), ("n", "learn", 0.5)]),
    (0x24, [("th", "both", 0), ("dh", "both", 0.5), ("t", "learn", 1.5), ("d", "learn", 2)]),
    # ந at the start of a word; the renderer writes ன for the same
    # spellings elsewhere (value3)
    (0x28, [("n", "both", 0)]),
    (0x29, [("nnx", "type", 0), ("n", "learn", 0)]),
    (0x2A, [("p", "both", 0), ("b", "both", 0.5), ("ph", "learn", 2), ("f", "learn", 2.5),
            ("bh", "learn", 2.5)]),
    (0x2E, [("m", "both", 0)]),
    (0x2F, [("y", "both", 0)]),
    (0x30, [("r", "both", 0)]),
    (0x31, [("rx", "type", 0), ("r", "learn", 0.5), ("rr", "learn", 2)]),
    (0x32, [("l", "both", 0)]),
    (0x33, [("lx", "type", 0), ("l", "learn", 0.5), ("zh", "learn", 3)]),
    (0x34, [("zh", "both", 0), ("z", "both", 1), ("l", "learn", 2)]),
    (0x35, [("v", "both", 0), ("w", "both", 0.5)]),
    (0x1C, [("j", "both", 0), ("z", "learn", 2.5)]),
    (0x37, [("sh", "both", 0), ("s", "learn", 2)]),
    (0x38, [("sx", "type", 0), ("s", "learn", 1), ("sh", "learn", 3)]),
    (0x39, [("h", "both", 0)]),
]

# Clusters typed as one unit: (offsets joined with the virama, spellings).
# Clusters whose letters' spellings would give something else (k + sh is
# not क्ष), or whose usual spelling is shorter than its letters' (the
# geminates people type single).
NORTH_CLUSTERS = [
    ((0x15, 0x37), [("ksh", "both", 0), ("x", "learn", 2), ("kch", "learn", 3)]),
    ((0x1C, 0x1E), [("gy", "both", 0), ("gn", "learn", 2), ("jn", "learn", 2), ("dny", "learn", 2.5)]),
    ((0x1A, 0x1B), [("cch", "both", 0), ("chh", "learn", 0.8), ("ch", "learn", 1.5)]),
]
BENGALI_CLUSTERS = [
    ((0x15, 0x37), [("ksh", "both", 0), ("kkh", "learn", 1), ("kh", "learn", 1.5), ("x", "learn", 2)]),
    ((0x1C, 0x1E), [("gy", "both", 0), ("gg", "learn", 2), ("jn", "learn", 2)]),
    ((0x1A, 0x1B), [("cch", "both", 0), ("chh", "learn", 0.8), ("ch", "learn", 1.5)]),
]
SOUTH_CLUSTERS = [
    ((0x15, 0x37), [("ksh", "both", 0), ("x", "learn", 2)]),
    ((0x1C, 0x1E), [("jn", "both", 0), ("gn", "learn", 1), ("gy", "learn", 2)]),
]
TAMIL_CLUSTERS = [
    ((0x15, 0x37), [("ksh", "both", 0), ("x", "learn", 2)]),
    # the nasal before its stop: ங்க, ஞ்ச, ந்த, ண்ட, ன்ற
    ((0x19, 0x15), [("ng", "both", 0), ("nk", "both", 0.5), ("ngg", "learn", 2)]),
    ((0x1E, 0x1A), [("nj", "both", 0), ("nch", "learn", 1), ("nc", "learn", 2)]),
    ((0x28, 0x24), [("nth", "both", 0), ("ndh", "both", 0.5), ("nd", "learn", 1)]),
    ((0x23, 0x1F), [("nd", "both", 0), ("nt", "learn", 1)]),
    ((0x29, 0x31), [("ndr", "both", 0), ("nr", "both", 0.5), ("ntr", "learn", 1.5)]),
    # ற்ற, as in kaatru
    ((0x31, 0x31), [("tr", "both", 0), ("rr", "both", 0.5), ("ttr", "learn", 2)]),
    ((0x1A, 0x1A), [("cch", "both", 0), ("ch", "learn", 1.5), ("chch", "learn", 2)]),
    ((0x24, 0x24), [("tth", "both", 0), ("th", "learn", 1.5), ("tt", "learn", 2)]),
    ((0x1F, 0x1F), [("tt", "both", 0), ("t", "learn", 2)]),
    ((0x29, 0x29), [("nn", "both", 0), ("n", "learn", 2)]),
]

# The anusvara, candrabindu, visarga: (offset, spellings); tag for Gurmukhi.
NASAL_SPELLINGS = [
    (0x02, [("mx", "type", 0), ("n", "learn", 0), ("m", "learn", 1)]),
    (0x01, [("mxx", "type", 0), ("n", "learn", 1), ("m", "learn", 2.5)]),
    (0x03, [("hx", "type", 0), ("h", "learn", 1.5)]),
]


def signs_for(s):
    return NORTH_SIGNS if s.family == "north" else SOUTH_SIGNS


def vowels_for(s):
    return NORTH_VOWELS if s.family == "north" else SOUTH_VOWELS


def present_signs(s):
    """[(key, sign text, spellings)] of the signs the script has."""
    out = []
    for key, spellings in signs_for(s).items():
        sign = s.ch(VOWEL_SLOTS[key][1])
        if sign is None:
            continue
        if s.code == "pa" and key == "r":
            continue
        out.append((key, sign, [spelling(e) for e in spellings]))
    return out


def consonant_units(s):
    """[(value, stems)] of the single consonants."""
    if s.family == "tamil":
        return [(s.ch(off), [spelling(e) for e in st]) for off, st in TAMIL_CONSONANTS if s.ch(off)]
    units = []
    over = OVERRIDES[s.code]
    for off, nukta, stems in CONSONANTS:
        key = (off, True) if nukta else off
        if key in over:
            stems = over[key]
            if stems is None:
                continue
        value = s.nukta(off) if nukta else s.ch(off)
        if value is None:
            continue
        units.append((value, [spelling(e) for e in stems]))
    # letters that only some scripts have, given in their changes
    listed = {(off, True) if nukta else off for off, nukta, _ in CONSONANTS}
    for key, stems in over.items():
        if key in listed or stems is None:
            continue
        value = s.nukta(key[0]) if isinstance(key, tuple) else s.ch(key)
        if value is not None:
            units.append((value, [spelling(e) for e in stems]))
    if s.code == "or":
        # ୟ, the y between vowels; ଯ is written j and in conjuncts
        units.append(("\u0b5f", [spelling(e) for e in [("y", "both", 0)]]))
        units.append(("\u0b71", [spelling(e) for e in [("wx", "type", 0), ("w", "learn", 1)]]))
    if s.code == "bn":
        units.append((nfc("\u09af\u09bc"), [spelling(e) for e in [("y", "both", 0)]]))
    if s.code == "pa":
        units.append(("\u0a5c", [spelling(e) for e in [("rx", "type", 0), ("r", "learn", 0.8), ("d", "learn", 2)]]))
    return units


def cluster_units(s):
    table = {"north": NORTH_CLUSTERS, "south": SOUTH_CLUSTERS, "tamil": TAMIL_CLUSTERS}[s.family]
    if s.code == "bn":
        table = BENGALI_CLUSTERS
    if s.code == "pa":
        table = []
    virama = s.ch(0x4D)
    out = []
    for offsets, spellings in table:
        letters = [s.ch(o) for o in offsets]
        if None in letters:
            continue
        out.append((virama.join(letters), [spelling(e) for e in spellings]))
    return out


def header(s):
    auto = "false" if s.family == "north" else "true"
    return [f"# {s.name} ({s.code}-unicode). Generated by schemes/brahmic_gen.py: edit the tables",
            "# there and regenerate. docs/languages.md explains the design.",
            "", "[scheme]", f'identifier = "{s.code}-unicode"', f'lang_code = "{s.code}"',
            f'display_name = "{s.name}"', 'author = "tesro developers"', "stable = true",
            "", "[settings]", f"auto_dead_consonants = {auto}", "skip_duplicate_tokens = true"]


def tamil_n_forms(s, value):
    """ன-forms (value3) of a Tamil value that begins with ந."""
    na, nna = s.ch(0x28), s.ch(0x29)
    return nna + value[1:] if s.family == "tamil" and value.startswith(na) else None


def y_forms(s, value):
    """The conjunct form (value3) of a Bengali or Odia y value: য/ଯ for য়/ୟ."""
    if s.code == "bn" and value.startswith(nfc("\u09af\u09bc")):
        return "\u09af" + value[2:]
    if s.code == "or" and value.startswith("\u0b5f"):
        return "\u0b2f" + value[1:]
    return None


def emit_unit(w, s, value, stems, signs, north, is_single):
    """Tokens for one consonant unit: the unit with its inherent vowel, its
    syllables, and its vowelless form."""
    virama = s.ch(0x4D)
    typed = []
    def forms(v):
        return (tamil_n_forms(s, v) or y_forms(s, v)) if is_single else None

    v3 = forms(value)
    tag = None
    if v3 is not None:
        tag = "n" if s.family == "tamil" else "yya"

    # the unit with its inherent vowel
    base = [(st + "a", kind, cost, acc) for st, kind, cost, acc in stems]
    if s.code in ("bn", "or"):
        # the inherent vowel sounds o in Bengali, and in part in Odia
        base += [(st + "o", "learn", cost + (0.5 if s.code == "bn" else 1.5), acc)
                 for st, kind, cost, acc in stems if kind != "type"]
    if north:
        # a bare consonant: the word's last letter or the first of a cluster
        # without a written virama; typed as the plain stem
        bare = [(st, kind, cost + 0.5, acc) for st, kind, cost, acc in stems if kind != "type"]
        typed += emit_value(w, value, bare, "consonant", value3=v3, tag="bare" if not tag else tag)
        # typed-only codes of the bare form rank below the code with the
        # inherent vowel, so that reverse transliteration writes that one
        for st, kind, cost, acc in stems:
            if kind == "type" and w.claim(st, value):
                typed.append(("other", token(st, value, None, v3, "bare" if not tag else tag,
                                             priority=CODE_PRIORITY - 1)))
        typed += emit_value(w, value, base, "symbol", value3=v3, tag=tag)
    else:
        if v3 is not None:
            # the library's own dead forms carry no value3: these come first,
            # and the generated ones are skipped as duplicates
            dead = [(st, kind, cost, acc) for st, kind, cost, acc in stems if kind == "both"]
            typed += [("dead_consonant", t) for _, t in
                      emit_value(w, value + virama, dead, "dead_consonant", value3=forms(value + virama), tag=tag)]
        typed += emit_value(w, value, base, "consonant", value3=v3, tag=tag)
        for st, kind, cost, acc in stems:
            if kind == "type" and w.claim(st, value + virama):
                typed.append(("other", token(st, value + virama, value3=forms(value + virama),
                                             tag=tag, priority=CODE_PRIORITY)))
            elif kind == "both":
                w.exact.setdefault(st, value + virama)
    for key, sign, suffixes in signs:
        sp = []
        for stem in stems:
            for suf in suffixes:
                c = combine(stem, suf)
                if c:
                    sp.append(c)
        typed += emit_value(w, nfc(value + sign), sp, "symbol", value3=forms(nfc(value + sign)), tag=tag)
    if north:
        # the consonant with its virama, in clusters: typed with ~, learned as the stem
        dead = [(stems[0][0] + "~", "type", 0, None)]
        dead += [(st, "learn", cost, acc) for st, kind, cost, acc in stems if kind != "type"]
        dead += [(st + "a", "learn", cost + 3, acc) for st, kind, cost, acc in stems if kind != "type"]
        typed += emit_value(w, value + virama, dead, "dead_consonant", value3=forms(value + virama), tag=tag)
    else:
        # a final u is how people often write the vowelless end of a loan word
        ends = [(st + "u", "learn", cost + 1, "end") for st, kind, cost, acc in stems if kind != "type"]
        typed += emit_value(w, value + virama, ends, "dead_consonant")
    order = ({"consonant": 0, "symbol": 1, "dead_consonant": 2, "other": 3} if north or v3 is None
             else {"dead_consonant": 0, "consonant": 1, "symbol": 2, "other": 3})
    typed.sort(key=lambda t: order[t[0]])
    w.groups(typed, {"consonant": f"{value}", "symbol": f"{value} with the vowel signs",
                     "dead_consonant": f"{value + virama}", "other": f"{value}: typed-only spellings"})


def main(code):
    s = Script(code)
    north = s.family == "north"
    w = Writer()
    o = w.out
    o += header(s)
    virama = s.ch(0x4D)
    w.claim("~", virama)
    w.group("virama", "The virama. Typed after a consonant it writes the virama (the library adds a\n"
            "zero width non-joiner when the consonant had none).", [token("~", virama, virama + ZWNJ)])
    w.claim("_", ZWNJ)
    w.group("non_joiner", "_ separates: the next letter does not join, a vowel after it is independent.",
            [token("_", ZWNJ)])
    w.claim("__", ZWJ)
    w.group("joiner", None, [token("__", ZWJ)])
    w.claim("~~", ZWNJ)
    w.group("other", "~~ writes a zero width non-joiner itself.",
            [token("~~", ZWNJ, priority=1), token("~~~", virama + ZWNJ, priority=CODE_PRIORITY)])

    vt = []
    for key, spellings in vowels_for(s).items():
        ind_off, sign_off = VOWEL_SLOTS[key]
        ind = s.ch(ind_off)
        sign = s.ch(sign_off) if sign_off is not None else ""
        if ind is None or sign is None or (s.code == "pa" and key == "r"):
            continue
        vt += emit_value(w, ind, [spelling(e) for e in spellings], "vowel", value2=sign)
    w.groups(vt, {"vowel": "Independent vowels (value1) and their signs (value2).", "other": None})

    nt = []
    for off, spellings in NASAL_SPELLINGS:
        c = s.ch(off)
        if c is None:
            continue
        tag = "nasal" if s.code == "pa" and off in (0x01, 0x02) else None
        nt += emit_value(w, c, [spelling(e) for e in spellings], "symbol", tag=tag)
    if s.code == "pa":
        nt += emit_value(w, "\u0a70", [spelling(e) for e in
                                       [("mxxx", "type", 0), ("n", "learn", 0), ("m", "learn", 1)]],
                         "symbol", tag="nasal")
        nt += emit_value(w, "\u0a71", [spelling(e) for e in [("qx", "type", 0)]], "symbol")
    if s.code == "bn":
        # khanda ta, a t with no vowel (ভবিষ্যৎ); the renderer makes it ত
        # when a vowel follows
        nt += emit_value(w, "\u09ce", [spelling(e) for e in [("txx", "type", 0), ("t", "learn", 0.5, "end")]],
                         "symbol")
    w.groups(nt, {"symbol": "Anusvara, candrabindu, visarga: learned as n, m, h; typed with x codes.",
                  "other": None})

    signs = present_signs(s)
    # clusters first, so that their spellings are theirs, then the letters
    for value, stems in cluster_units(s):
        emit_unit(w, s, value, stems, signs, north, False)
    for value, stems in consonant_units(s):
        emit_unit(w, s, value, stems, signs, north, True)

    if s.family == "south":
        # the renderer writes m and n without a vowel as the anusvara where
        # the script does; these codes write the letter with its virama
        w.claim("m~", s.ch(0x2E) + virama)
        w.claim("n~", s.ch(0x28) + virama)
        w.group("other", "m~ and n~: the letters with the virama where m and n would be the anusvara.",
                [token("m~", s.ch(0x2E) + virama, priority=CODE_PRIORITY),
                 token("n~", s.ch(0x28) + virama, priority=CODE_PRIORITY)])

    # English-style c, typed only: ca, co, cu are k; ci, ce, cee are s
    ct = []
    k_value, s_value = s.ch(0x15), s.ch(0x38 if s.family != "tamil" else 0x1A)
    for key, sign, suffixes in [("a", "", [("a", "both", 0)])] + signs:
        value = k_value if key in ("a", "aa", "u", "uu", "o", "so", "au", "co") else s_value
        for pat, kind, cost, acc in [spelling(e) for e in suffixes]:
            if kind != "learn" and w.claim("c" + pat, nfc(value + sign)):
                ct.append(token("c" + pat, nfc(value + sign), priority=CODE_PRIORITY - 2))
    if w.claim("c", k_value if north else k_value + virama):
        ct.append(token("c", k_value if north else k_value + virama, tag="bare" if north else None,
                        priority=CODE_PRIORITY - 2))
    w.group("other", "English-style c, typed only: ca, co, cu are k; ci, ce, cee are s.", ct)

    digits = s.ch(0x66)
    if digits:
        w.group("as_typed", "Digits stay as typed unless the host asks for native digits.",
                [token(str(i), chr(ord(digits) + i)) for i in range(10)])
    w.group("punctuation", "The danda: known to learning, left out of learned patterns.",
            [token("danda", "\u0964", match="possibility")])
    print("\n".join(o))


if __name__ == "__main__":
    if sys.argv[1:] == ["--all"]:
        here = os.path.dirname(os.path.abspath(__file__))
        for code in LANGS:
            with open(os.path.join(here, f"{code}.toml"), "w", encoding="utf-8") as out:
                sys.stdout = out
                main(code)
                sys.stdout = sys.__stdout__
    else:
        main(sys.argv[1])
