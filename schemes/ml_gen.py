#!/usr/bin/env python3
"""Writes schemes/ml.toml, the Malayalam scheme, from the tables below.

The scheme is regular enough that writing its thousands of tokens by hand
would only invite slips, so this script holds the design (which Latin
spellings stand for which letters, how common each is) and expands it.
docs/malayalam.md explains the choices. After changing a table:

    python3 schemes/ml_gen.py > schemes/ml.toml

Every spelling has a kind:
  "both"  typed and learned: an exact token of its natural type, so typing
          gives it, reverse transliteration may write it, and learning stores
          it as a pattern of the word;
  "type"  typed only: an exact token of type "other", which typing and
          reverse transliteration use but learning drops. Used for spellings
          nobody types by accident (the x and ~ spellings that keep every
          letter reachable in lower case) and for rarer conveniences, so that
          learned words do not carry patterns that nobody types;
  "learn" learned only: a possibility token, another way people type the
          value, stored with learned words but never produced by typing.
Costs are in bits (see COST_LIMIT below) and become priorities.
"""

import sys
import unicodedata

VIRAMA = "\u0d4d"
ZWNJ = "\u200c"
ZWJ = "\u200d"
OLD_AU = "\u0d4c"     # ൌ, the older two-part au sign, met in learned text

CODE_PRIORITY = -30   # typed-only spellings: never learned, lowest in reverse
UPPER_PRIORITY = -90  # upper-case conveniences: below every lower-case spelling

# Costs are in bits: how much rarer a spelling is than the usual spelling of
# the same letter (cost c: about 2^-c as often). A syllable's cost is its
# consonant's plus its sign's, and the priority grows as the cost falls, in
# half bits, so that when a learned word has more than 32 spellings the
# library trims the least likely ones first. Spellings dearer than
# COST_LIMIT get a negative priority: dropped first.
COST_LIMIT = 8
PRIORITY_STEPS = 2    # priority steps per bit


def prio(cost):
    return round(PRIORITY_STEPS * (COST_LIMIT - cost))


# Vowel signs after a consonant: sign -> [(suffix, kind, cost, accept)].
# The first spelling of kind both/type is what reverse transliteration writes.
SIGNS = [
    ("\u0d3e", [("aa", "both", 0), ("a", "learn", 1.5)]),  # ാ
    ("\u0d3f", [("i", "both", 0), ("y", "learn", 3, "end"), ("ee", "learn", 3.5, "start")]),  # ി
    ("\u0d40", [("ee", "both", 0), ("ii", "both", 1.8), ("i", "learn", 1.8), ("ea", "learn", 3.3)]),  # ീ
    ("\u0d41", [("u", "both", 0)]),  # ു
    ("\u0d42", [("oo", "both", 0), ("uu", "both", 1.8), ("u", "learn", 1.4)]),  # ൂ
    ("\u0d43", [("ru", "both", 0), ("ri", "learn", 0.3), ("r", "learn", 0.5)]),  # ൃ
    ("\u0d46", [("e", "both", 0)]),  # െ
    ("\u0d47", [("ae", "type", 0), ("e", "learn", 0), ("ee", "learn", 3), ("a", "learn", 3)]),  # േ
    ("\u0d48", [("ai", "both", 0)]),  # ൈ
    ("\u0d4a", [("oe", "type", 0), ("o", "learn", 0)]),  # ൊ
    ("\u0d4b", [("o", "both", 0), ("oo", "learn", 2.9), ("au", "learn", 4)]),  # ോ
    ("\u0d57", [("au", "both", 0), ("ou", "both", 1.5)]),  # ൗ
]
SIGN_SPELLINGS = dict(SIGNS)

# Other spellings of the inherent vowel, learned only: a final aa, as in
# names (sheelaa for ഷീല), and inside a word the e with which English
# spellings write it in loan words (general for ജനറൽ).
INHERENT_EXTRA = [("aa", "learn", 4.4, "end"), ("e", "learn", 5.3, "middle")]

# Consonants that take the ൃ sign in real words (കൃ, ദൃ, മൃ, ...); the other
# units get no Cru syllable, so that dru and sru stay ദ്രു and ശ്രു.
RU_CONSONANTS = set("കഗഘതദനപബഭമവസഹജ")

# Consonant units: (value, [(stem, kind, cost, accept)]). A stem is the
# spelling without the inherent vowel; "ka" is the consonant, "k" its dead
# form, "ki" its syllable with ി.
UNITS = [
    # velars
    ("ക", [("k", "both", 0), ("q", "type", 0), ("c", "learn", 2.3, "start"), ("q", "learn", 4.5)]),
    ("ഖ", [("kh", "both", 0), ("k", "learn", 3.6)]),
    ("ഗ", [("g", "both", 0)]),
    ("ഘ", [("gh", "both", 0), ("g", "learn", 2)]),
    ("ങ", [("ng", "learn", 0), ("ngx", "type", 0)]),
    # palatals
    ("ച", [("ch", "both", 0)]),
    ("ഛ", [("chh", "learn", 0), ("ch", "learn", 2), ("chx", "type", 0)]),
    ("ജ", [("j", "both", 0), ("z", "learn", 2.8)]),
    ("ഝ", [("jh", "both", 0), ("j", "learn", 2)]),
    ("ഞ", [("nj", "learn", 0), ("njx", "type", 0)]),
    # retroflex
    # d first: it is how people mostly write ട (kadal, padam), so reverse
    # transliteration writes it too; ട്ര, ട്വ, ട്യ are units below, since dr,
    # dv, dy are ദ്ര, ദ്വ, ദ്യ
    ("ട", [("d", "both", 0), ("t", "both", 2)]),
    ("ഠ", [("t", "learn", 1), ("d", "learn", 1), ("th", "learn", 1), ("tx", "type", 0)]),
    ("ഡ", [("d", "learn", 0), ("dx", "type", 0)]),
    ("ഢ", [("dh", "learn", 0), ("d", "learn", 2), ("dxh", "type", 0)]),
    ("ണ", [("n", "learn", 0), ("nx", "type", 0)]),
    # dentals
    ("ത", [("th", "both", 0), ("t", "learn", 3.5)]),
    ("ഥ", [("th", "learn", 0), ("dh", "learn", 1.7), ("thx", "type", 0)]),
    ("ദ", [("d", "learn", 0), ("dh", "learn", 2.3), ("dhx", "type", 0)]),
    ("ധ", [("dh", "both", 0), ("d", "learn", 3)]),
    ("ന", [("n", "both", 0)]),
    # labials
    ("പ", [("p", "both", 0)]),
    ("ഫ", [("ph", "both", 0), ("f", "both", 0)]),
    ("ബ", [("b", "both", 0), ("bh", "learn", 4)]),
    ("ഭ", [("bh", "both", 0), ("b", "learn", 3)]),
    ("മ", [("m", "both", 0)]),
    # approximants and fricatives
    ("യ", [("y", "both", 0)]),
    ("ര", [("r", "both", 0)]),
    ("റ", [("r", "learn", 0), ("rr", "learn", 4), ("rr", "type", 0)]),
    ("ല", [("l", "both", 0)]),
    ("ള", [("l", "learn", 0), ("lx", "type", 0)]),
    ("ഴ", [("zh", "both", 0), ("z", "learn", 3.5)]),
    ("വ", [("v", "both", 0), ("w", "learn", 4.5), ("w", "type", 0)]),
    ("ശ", [("sh", "both", 0), ("s", "learn", 2.2)]),
    ("ഷ", [("sh", "learn", 0), ("s", "learn", 1.1), ("shh", "type", 0)]),
    ("സ", [("s", "both", 0), ("z", "type", 0)]),
    ("ഹ", [("h", "both", 0)]),
    # conjuncts typed as one unit
    ("ക്ക", [("kk", "both", 0), ("k", "learn", 2.9), ("q", "learn", 3.8), ("ck", "learn", 4), ("qq", "learn", 5), ("cq", "learn", 6), ("c", "learn", 4.5)]),
    ("ക്ഷ", [("ksh", "both", 0)]),
    ("ക്ഖ", [("kkh", "both", 0)]),
    ("ക്സ", [("x", "both", 0), ("ks", "both", 0)]),
    ("ങ്ക", [("nk", "both", 0), ("ng", "learn", 2)]),
    ("ങ്ങ", [("ng", "both", 0)]),
    ("ങ്ങള", [("ngal", "both", 0)]),
    ("ങ്ങല", [("ngal", "learn", 0), ("ngl", "type", 0)]),
    ("ച്ച", [("cch", "both", 0), ("ch", "learn", 0), ("chh", "type", 0), ("chh", "learn", 3.5), ("chch", "learn", 3.5)]),
    ("ഞ്ഞ", [("nj", "both", 0), ("nnj", "learn", 1.4), ("njj", "learn", 2)]),
    ("ഞ്ച", [("nch", "both", 0), ("nj", "learn", 0)]),
    ("ജ്ഞ", [("jnj", "both", 0), ("nj", "learn", 0), ("jn", "learn", 1)]),
    ("ട്ട", [("tt", "both", 0), ("t", "learn", 1.9)]),
    ("ട്ര", [("tr", "both", 0)]),
    ("ട്വ", [("tw", "both", 0), ("tv", "both", 0)]),
    ("ട്യ", [("ty", "both", 0)]),
    ("റ്റ", [("tt", "learn", 0), ("t", "learn", 0.5), ("ttx", "type", 0)]),
    ("ണ്ട", [("nd", "both", 0), ("nt", "learn", 2.8)]),
    ("ണ്ണ", [("nn", "learn", 0), ("n", "learn", 2), ("nnx", "type", 0)]),
    ("ത്ത", [("tth", "both", 0), ("th", "learn", 0), ("thh", "type", 0), ("thh", "learn", 3.9), ("tt", "learn", 5.5), ("thth", "learn", 5.5)]),
    ("ത്സ", [("ts", "both", 0), ("ths", "learn", 0), ("ls", "learn", 0)]),
    ("ദ്ദ", [("dd", "both", 0), ("d", "learn", 2), ("ddh", "learn", 2)]),
    ("ദ്ധ", [("ddh", "both", 0), ("dh", "learn", 0)]),
    ("ദ്ര", [("dr", "both", 0)]),
    ("ദ്വ", [("dv", "both", 0), ("dw", "both", 1), ("dhv", "learn", 2), ("dhw", "learn", 2.5)]),
    ("ദ്യ", [("dy", "both", 0)]),
    ("ന്ത", [("nth", "both", 0)]),
    ("ന്ദ", [("nd", "learn", 0), ("ndx", "type", 0)]),
    ("ന്ധ", [("ndh", "both", 0), ("nd", "learn", 2)]),
    ("ന്ദ്ര", [("ndr", "both", 0)]),
    ("ന്ന", [("nn", "both", 0)]),
    ("ന്മ", [("nm", "both", 0)]),
    ("ന്യ", [("ny", "both", 0)]),
    ("ന്റ", [("nt", "both", 0)]),
    ("പ്പ", [("pp", "both", 0), ("p", "learn", 3.7)]),
    ("മ്പ", [("mp", "both", 0), ("mb", "both", 0)]),
    ("മ്മ", [("mm", "both", 0), ("m", "learn", 1.6)]),
    ("യ്യ", [("yy", "both", 0), ("y", "learn", 2)]),
    ("ല്ല", [("ll", "both", 0)]),
    ("ള്ള", [("ll", "learn", 0), ("llx", "type", 0)]),
    ("ല്യ", [("ly", "both", 0)]),
    ("ര്യ", [("ry", "both", 0)]),
    ("സ്സ", [("ss", "both", 0)]),
    ("ഷ്ട", [("sht", "both", 0), ("st", "learn", 2)]),
    ("ഷ്ക", [("shk", "both", 0)]),
    ("ർഷ", [("rsh", "both", 0)]),
    # learned only: clusters that typing already composes, kept as units so
    # that their other spellings are learned (sw for ശ്വ, ls for ത്സ, ...)
    ("ശ്ര", [("shr", "learn", 0), ("sr", "learn", 0.6)]),
    ("ശ്വ", [("shw", "learn", 0), ("shv", "learn", 1), ("sw", "learn", 1), ("sv", "learn", 2)]),
    ("സ്വ", [("sw", "learn", 0), ("sv", "learn", 0)]),
    ("ത്വ", [("thw", "learn", 0), ("thv", "learn", 0)]),
    ("ന്ഥ", [("nth", "learn", 0), ("ndh", "learn", 0), ("nd", "learn", 1.2)]),
    ("ഴ്സ", [("rs", "learn", 0), ("zhs", "learn", 0)]),
    # the older spelling of ന്റ (chillu n and rra)
    ("ൻറ", [("nt", "learn", 0), ("nd", "learn", 0)]),
]

# English-style c, typed only: ca, co, cu are ക; ci, cee, ce are സ.
C_SPELLINGS = [("ക", ["", "\u0d3e", "\u0d41", "\u0d42", "\u0d4b", "\u0d57"]),
               ("സ", ["\u0d3f", "\u0d40", "\u0d46"])]

# Independent vowels: (independent, sign, [(pattern, kind, cost, accept)]).
VOWELS = [
    ("അ", "", [("a", "both", 0)]),
    ("ആ", "\u0d3e", [("aa", "both", 0), ("a", "learn", 0.5)]),
    ("ഇ", "\u0d3f", [("i", "both", 0), ("e", "learn", 0.2, "start")]),
    ("ഈ", "\u0d40", [("ee", "both", 0), ("ii", "both", 1.8), ("i", "learn", 1.8)]),
    ("ഉ", "\u0d41", [("u", "both", 0)]),
    ("ഊ", "\u0d42", [("oo", "both", 0), ("uu", "both", 1.8), ("u", "learn", 1.4)]),
    ("ഋ", "\u0d43", [("rx", "both", 0), ("ru", "learn", 0), ("ri", "learn", 0.3)]),
    ("എ", "\u0d46", [("e", "both", 0), ("ye", "learn", 2.2, "start"), ("a", "learn", 2.2, "start")]),
    ("ഏ", "\u0d47", [("ae", "both", 0), ("e", "learn", 0), ("ye", "learn", 1, "start")]),
    ("ഐ", "\u0d48", [("ai", "both", 0)]),
    # "o" is ഒ at the start of a word (more common there than ഓ) and the
    # long sign after a consonant (far more common than the short one); "oe"
    # is the other way round.
    ("ഒ", "\u0d4b", [("o", "both", 0)]),
    ("ഓ", "\u0d4a", [("oe", "both", 0), ("o", "learn", 0), ("oo", "learn", 2.9)]),
    ("ഔ", "\u0d57", [("au", "both", 0), ("ou", "both", 1.5)]),
    # archaic vowels: rare, but learnable
    ("ൠ", "\u0d44", [("rxx", "both", 0)]),
    ("ഌ", "\u0d62", [("lxr", "both", 0)]),
    ("ൡ", "\u0d63", [("lxrr", "both", 0)]),
]
UPPER_VOWELS = [("A", "ആ", "\u0d3e"), ("I", "ഈ", "\u0d40"), ("U", "ഊ", "\u0d42"),
                ("E", "ഏ", "\u0d47"), ("O", "ഓ", "\u0d4b"), ("R", "ഋ", "\u0d43")]

# Chillu letters and the anusvara: (value, value3, [(pattern, kind, cost, accept)])
CHILLUS = [
    ("ൻ", "ന", [("n", "both", 0)]),
    ("ൺ", "ണ", [("nx", "type", 0), ("n", "learn", 0)]),
    ("ർ", "ര", [("r", "both", 0)]),
    ("ൽ", "ല", [("l", "both", 0)]),
    ("ൾ", "ള", [("lx", "type", 0), ("l", "learn", 0)]),
    ("ൿ", "ക", [("kx", "type", 0), ("k", "learn", 2)]),
    ("ം", "മ", [("m", "both", 0), ("n", "learn", 1.7, "middle")]),
]
# Dead forms of the letters whose single Latin letter is a chillu.
DEAD_CODES = [
    ("ന്", [("n~", "type", 0), ("n", "learn", 2), ("nu", "learn", 2, "end")]),
    ("ണ്", [("nx~", "type", 0), ("n", "learn", 2), ("nu", "learn", 2, "end")]),
    # At the end of a word ര്, ല്, ള് are older spellings of the chillus ർ,
    # ൽ, ൾ, which own r and l there, so that a word list holding both
    # spellings of a word offers the modern one for the usual typing.
    ("ര്", [("r~", "type", 0), ("r", "learn", 2, "middle"), ("ru", "learn", 4, "end")]),
    ("ല്", [("l~", "type", 0), ("l", "learn", 2, "middle"), ("lu", "learn", 2, "end")]),
    ("ള്", [("lx~", "type", 0), ("l", "learn", 2, "middle"), ("lu", "learn", 2, "end")]),
    ("മ്", [("m~", "type", 0), ("m", "learn", 2), ("mu", "learn", 2, "end")]),
    ("ങ്ങള്", [("ngal~", "type", 0), ("ngal", "learn", 2, "middle"), ("ngalu", "learn", 2, "end")]),
    ("ങ്ങല്", [("ngl~", "type", 0), ("ngal", "learn", 2, "middle"), ("ngalu", "learn", 2, "end")]),
]
DEAD_CODE_VALUES = {d[0] for d in DEAD_CODES}

UPPER_STEMS = [("ണ", "N"), ("ള", "L"), ("റ", "R"), ("ഡ", "D"), ("ഠ", "T"),
               ("ഷ", "Sh"), ("ഥ", "Th"), ("ഢ", "Dh"), ("ഞ", "Nj"), ("ങ", "Ng")]

STEMRULES = [
    # endings of words in ൻ: genitive, dative, accusative, ...
    ("ന്റെ", "ൻ"), ("ന്", "ൻ"), ("നെ", "ൻ"), ("നും", "ൻ"), ("നോട്", "ൻ"),
    ("നിൽ", "ൻ"), ("നാൽ", "ൻ"), ("നാണ്", "ൻ"), ("നായി", "ൻ"), ("നായ", "ൻ"),
    ("ന്മാർ", "ൻ"),
    # the old genitive in ിൻ, which the rules above leave on other words
    ("ത്തിൻ", "ം"), ("ിൻ", "്"),
    # words in ം: ത്ത- before case endings, വ- before ും, ങ്ങൾ plural
    ("ത്തിൽ", "ം"), ("ത്തെ", "ം"), ("ത്താൽ", "ം"), ("ത്തോട്", "ം"), ("ത്തോടെ", "ം"),
    ("വും", "ം"), ("മാണ്", "ം"), ("മായി", "ം"), ("മായ", "ം"), ("ങ്ങൾ", "ം"),
    # words in a vowel: യ- before case endings
    ("യുടെ", ""), ("യിൽ", ""), ("യെ", ""), ("യും", ""), ("യാണ്", ""),
    ("യായി", ""), ("യായ", ""), ("യ്ക്ക്", ""), ("ിക്ക്", "ി"), ("യോട്", ""),
    # words in ൾ, ർ, ൽ
    ("ളുടെ", "ൾ"), ("ളിൽ", "ൾ"), ("ളെ", "ൾ"), ("ളും", "ൾ"), ("ളാണ്", "ൾ"),
    ("ൾക്ക്", "ൾ"), ("രുടെ", "ർ"), ("രിൽ", "ർ"), ("രെ", "ർ"), ("രും", "ർ"),
    ("രാണ്", "ർ"), ("ർക്ക്", "ർ"), ("ലും", "ൽ"), ("ലെ", "ൽ"), ("ലേക്ക്", "ൽ"),
    ("ലാണ്", "ൽ"), ("ലായി", "ൽ"),
    # plurals in കൾ
    ("ികൾ", "ി"), ("ുകൾ", "്"),
    # verbs: present, adjectival participle, "when", purpose -> the -ുക form
    ("ുന്നു", "ുക"), ("ുന്ന", "ുക"), ("ുമ്പോൾ", "ുക"), ("ാൻ", "ുക"), ("ുവാൻ", "ുക"),
]
STEM_EXCEPTIONS = [
    ("ന്", "ന്"),    # ഇന്ന്, എന്ന്, ഒന്ന് are not datives
    ("നെ", "ന്"),    # എന്നെ, പിന്നെ
    ("നും", "ന്"),   # എന്നും, പിന്നും
    ("ിൻ", "ത"),     # lets ത്തിൻ reach its own rule
    ("രെ", "വ"),     # വരെ (until)
    ("ലെ", "പോ"),    # പോലെ (like)
    ("ാൻ", "വ"),     # lets ചെയ്യുവാൻ reach ുവാൻ (ചെയ്യുക, not ചെയ്യുവുക)
]


def spelling(entry):
    pattern, kind, cost = entry[0], entry[1], entry[2]
    accept = entry[3] if len(entry) > 3 else None
    return pattern, kind, cost, accept


def q(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def token(pattern, value1, value2=None, value3=None, tag=None, match=None,
          priority=None, accept=None):
    parts = [f"pattern = {q(pattern)}", f"value1 = {q(value1)}"]
    if value2 is not None:
        parts.append(f"value2 = {q(value2)}")
    if value3 is not None:
        parts.append(f"value3 = {q(value3)}")
    if tag:
        parts.append(f"tag = {q(tag)}")
    if match == "possibility":
        parts.append('match = "possibility"')
    if priority:
        parts.append(f"priority = {priority}")
    if accept and accept != "anywhere":
        parts.append(f"accept = {q(accept)}")
    return "  { " + ", ".join(parts) + " },"


class Writer:
    def __init__(self):
        self.out = []
        self.exact = {}      # exact pattern -> value, to keep one per pattern

    def claim(self, pattern, value):
        if pattern in self.exact:
            if self.exact[pattern] != value:
                sys.stderr.write(f"note: '{pattern}' stays {self.exact[pattern]}, not {value}\n")
            return False
        self.exact[pattern] = value
        return True

    def group(self, type_name, comment, tokens):
        if not tokens:
            return
        self.out.append("")
        if comment:
            for line in comment.split("\n"):
                self.out.append(f"# {line}")
        self.out.append("[[group]]")
        self.out.append(f'type = "{type_name}"')
        self.out.append("tokens = [")
        self.out.extend(tokens)
        self.out.append("]")

    def groups(self, typed_tokens, comments):
        """Writes (type, token) pairs as consecutive groups of one type."""
        run_type, run = None, []
        for t, tk in typed_tokens:
            if t != run_type and run:
                self.group(run_type, comments.pop(run_type, None), run)
                run = []
            run_type = t
            run.append(tk)
        if run:
            self.group(run_type, comments.pop(run_type, None), run)


def combine(stem_entry, suffix_entry):
    """The spelling of a syllable from its stem's and its sign's spellings."""
    st, skind, scost, sacc = spelling(stem_entry)
    sf, fkind, fcost, facc = spelling(suffix_entry)
    if sacc and facc and sacc != facc:
        return None
    accept = sacc or facc
    if skind == "type" or fkind == "type":
        if skind == "learn" or fkind == "learn":
            return None
        return st + sf, "type", 0, accept
    if skind == "learn" or fkind == "learn":
        return st + sf, "learn", scost + fcost, accept
    return st + sf, "both", scost + fcost, accept


def emit_value(w, value, spellings, natural_type, value2=None, value3=None, tag=None):
    """Tokens for one value from its spellings, in a fixed order: learned
    spellings first (both, then learn), typed-only last."""
    toks = []
    seen = set()
    order = sorted(spellings, key=lambda s: {"both": 0, "learn": 1, "type": 2}[s[1]])
    for pat, kind, cost, accept in order:
        key = (pat.lower(), kind == "type")
        if key in seen:
            continue
        if kind == "both":
            if not w.claim(pat, value):
                continue
            toks.append((natural_type, token(pat, value, value2, value3, tag,
                                             priority=prio(cost), accept=accept)))
        elif kind == "learn":
            if w.exact.get(pat) == value:
                continue
            toks.append((natural_type, token(pat, value, value2, value3, tag, match="possibility",
                                             priority=prio(cost), accept=accept)))
        else:
            if not w.claim(pat, value):
                continue
            toks.append(("other", token(pat, value, value2, value3, tag, priority=CODE_PRIORITY)))
        seen.add(key)
    return toks


def main():
    w = Writer()
    o = w.out
    o += ["# Malayalam (ml-unicode). Generated by schemes/ml_gen.py: edit the tables there",
          "# and regenerate. docs/malayalam.md explains the design.",
          "", "[scheme]", 'identifier = "ml-unicode"', 'lang_code = "ml"',
          'display_name = "Malayalam"', 'author = "tesro developers"', "stable = true",
          "", "[settings]", "auto_dead_consonants = true", "skip_duplicate_tokens = true"]

    w.claim("~", VIRAMA)
    w.group("virama", "The virama (chandrakkala). Typed after a consonant it ends the conjunct\n"
            "there (the library adds a zero width non-joiner); value2 is that pair, so\n"
            "that reverse transliteration writes ~ for it.", [token("~", VIRAMA, VIRAMA + ZWNJ)])
    w.claim("_", ZWNJ)
    w.group("non_joiner", "_ separates: the next letter does not join, a vowel after it is independent.",
            [token("_", ZWNJ)])
    w.claim("__", ZWJ)
    w.group("joiner", None, [token("__", ZWJ)])
    w.claim("~~", ZWNJ)
    w.group("other", "~~ writes a zero width non-joiner itself (the _ separator writes nothing):\n"
            "what reverse transliteration gives for one inside a word.",
            [token("~~", ZWNJ, priority=1),
             # makes the virama a prefix of a longer value1, so that script text
             # is read with the virama and a following non-joiner as one piece
             token("~~~", VIRAMA + ZWNJ, priority=CODE_PRIORITY)])

    vt = []
    for indep, sign, entries in VOWELS:
        vt += emit_value(w, indep, [spelling(e) for e in entries], "vowel", value2=sign)
    w.groups(vt, {"vowel": "Independent vowels (value1) and their signs (value2). The inherent a has\n"
                           "no sign. Long vowels: aa, ee/ii, oo/uu; ae is the long e, oe the other o.",
                  "other": None})
    w.group("vowel", "The older two-part au sign: met in learned text, typed as au.",
            [token("au", OLD_AU, OLD_AU, match="possibility", priority=prio(0)),
             token("ou", OLD_AU, OLD_AU, match="possibility", priority=prio(1.5))])

    # Chillus and the anusvara come before the consonants: the single letters
    # n, l, r, m stay theirs, and the dead consonants that na, la, ra, ma
    # generate for the same patterns are skipped as duplicates.
    ct = []
    for value, v3, entries in CHILLUS:
        ct += emit_value(w, value, [spelling(e) for e in entries], "dead_consonant", value3=v3, tag="chill")
    w.groups(ct, {"dead_consonant": "Chillu letters and the anusvara. A vowel typed after one brings back its\n"
                                    "full consonant (value3): avan is അവൻ, avane is അവനെ.", "other": None})
    w.claim("hx", "ഃ")
    w.group("symbol", "The visarga, as in ദുഃഖം (typed hx, learned as h).",
            [token("h", "ഃ", match="possibility", priority=prio(2))])
    w.group("other", None, [token("hx", "ഃ", priority=CODE_PRIORITY)])
    dt = []
    for value, entries in DEAD_CODES:
        dt += emit_value(w, value, [spelling(e) for e in entries], "dead_consonant")
        zw = [(e[0] + "~", "type", 0, None) for e in entries if e[1] == "type"]
        zw += [spelling(e) for e in entries if e[1] == "learn" and len(e) < 4]
        dt += emit_value(w, value + ZWNJ, zw, "dead_consonant")
    w.groups(dt, {"dead_consonant": "Dead forms of n, l, r, m and their twins, whose single letters are\n"
                                    "chillus: typed with the virama (n~ is ന്), learned as usually typed.",
                  "other": None})

    # The plural ending ങ്ങൾ / ങ്ങള- (മരങ്ങൾ, മരങ്ങളുടെ) is some seventy
    # times as common as ങ്ങൽ / ങ്ങല-, so after ng the l is ള: ngal is ങ്ങൾ,
    # and the units ങ്ങള (typed ngal-) and ങ്ങല (typed ngl-, learned as
    # ngal-) below give the syllables after it.
    w.claim("ngal", "ങ്ങൾ")
    w.group("dead_consonant", "ngal: the plural ending ങ്ങൾ; a vowel after it gives ങ്ങള.\n"
            "The rare ങ്ങൽ is typed ngl and learned as ngal.",
            [token("ngal", "ങ്ങൾ", value3="ങ്ങള", tag="chill", priority=prio(0)),
             token("ngal", "ങ്ങൽ", value3="ങ്ങല", tag="chill", match="possibility", priority=prio(2))])
    w.claim("ngl", "ങ്ങൽ")
    w.group("other", None, [token("ngl", "ങ്ങൽ", value3="ങ്ങല", tag="chill", priority=CODE_PRIORITY)])

    for value, stems in UNITS:
        stems = [spelling(s) for s in stems]
        typed = []
        # the consonant with its inherent vowel; the library generates the
        # dead form of each learned or both-kind spelling
        base = []
        for st, kind, cost, accept in stems:
            base.append((st + "a", kind, cost, accept))
        toks = emit_value(w, value, base, "consonant")
        # typed-only consonants get their dead form written out, since the
        # library generates dead forms for consonant tokens only
        for st, kind, cost, accept in stems:
            if kind == "type" and w.claim(st, value + VIRAMA):
                toks.append(("other", token(st, value + VIRAMA, priority=CODE_PRIORITY)))
            elif kind == "both":
                w.exact.setdefault(st, value + VIRAMA)
        typed += toks
        # other spellings of the inherent vowel, learned only; symbol tokens,
        # since the library would take a consonant token for one whose
        # pattern ends in the inherent a and give it a dead form
        extra = [combine(stem, suf) for stem in stems for suf in INHERENT_EXTRA]
        typed += emit_value(w, value, [c for c in extra if c], "symbol")
        for sign, suffixes in SIGNS:
            if sign == "\u0d43" and value not in RU_CONSONANTS:
                continue
            sp = []
            for stem in stems:
                for suf in suffixes:
                    c = combine(stem, suf)
                    if c:
                        sp.append(c)
            typed += emit_value(w, value + sign, sp, "symbol")
            if sign == "\u0d57":
                old = [(s[0] + suf, "learn", s[2], s[3]) for s in stems if s[1] != "type"
                       for suf in ("au", "ou")]
                typed += emit_value(w, value + OLD_AU, old, "symbol")
        # Cru is ൃ after these consonants; ്രു after them (ശത്രു) is learned as
        # ru and typed with a code
        if value in RU_CONSONANTS:
            rru = [(st + "ru", kind, cost, accept) for st, kind, cost, accept in stems if kind != "type"]
            rru = [(p, "learn", c, a) for p, _, c, a in rru]
            rru.append((stems[0][0] + "rux", "type", 0, None))
            typed += emit_value(w, value + VIRAMA + "ര\u0d41", rru, "symbol")
        # the dead form followed by a zero width non-joiner, as words often
        # write it before another consonant or at their end: typed C~, learned
        # as the dead form's own spellings
        dead_zwnj = value + VIRAMA + ZWNJ
        if value + VIRAMA not in DEAD_CODE_VALUES:
            zw = [(s[0] + "~", "type", 0, None) for s in stems if s[1] != "learn"]
            zw += [(s[0], "learn", s[2], s[3]) for s in stems if s[1] != "type"]
            typed += emit_value(w, dead_zwnj, zw, "dead_consonant")
        # a final u after a consonant is how people write the word-final
        # virama (samvruthokaram): kannu for കണ്ണ്
        dead = value + VIRAMA
        if dead not in DEAD_CODE_VALUES:
            ends = [(s[0] + "u", "learn", s[2] + 0.3, "end") for s in stems if s[1] != "type"]
            typed += emit_value(w, dead, ends, "dead_consonant")
        # one group per type; the sort is stable, so the tokens of one value
        # keep their order (learned spellings before typed-only ones)
        order = {"consonant": 0, "symbol": 1, "dead_consonant": 2, "other": 3}
        typed.sort(key=lambda t: order[t[0]])
        w.groups(typed, {"consonant": f"{value}: the consonant; its dead form {dead} is generated",
                         "symbol": f"{value} with the vowel signs",
                         "dead_consonant": f"{value}: other forms of {dead}",
                         "other": f"{value}: typed-only spellings"})

    ct = []
    for value, signs in C_SPELLINGS:
        for sign in signs:
            sufs = [("a", "both", 0)] if sign == "" else SIGN_SPELLINGS[sign]
            for suf in sufs:
                pat, kind, cost, accept = spelling(suf)
                if kind == "learn":
                    continue
                if w.claim("c" + pat, value + sign):
                    ct.append(token("c" + pat, value + sign, priority=CODE_PRIORITY))
    if w.claim("c", "ക" + VIRAMA):
        ct.append(token("c", "ക" + VIRAMA, priority=CODE_PRIORITY))
    w.group("other", "English-style c, typed only: ca, co, cu are ക; ci, cee, ce are സ; ck is ക്ക.", ct)

    # Upper-case conveniences come last, so that reverse transliteration and
    # learning prefer the lower-case spellings of the same letters.
    ut = []
    for pat, indep, sign in UPPER_VOWELS:
        if w.claim(pat, indep):
            ut.append(token(pat, indep, sign, priority=UPPER_PRIORITY))
    w.group("vowel", "Upper case: A, I, U, E, O are the long vowels, R is ഋ.", ut)
    us = []
    upper_chillus = {"N": ("ൺ", "ണ"), "L": ("ൾ", "ള")}
    for value, stem in UPPER_STEMS:
        if stem in upper_chillus:
            chillu, full = upper_chillus[stem]
            if w.claim(stem, chillu):
                us.append(token(stem, chillu, value3=full, tag="chill", priority=UPPER_PRIORITY))
        elif w.claim(stem, value + VIRAMA):
            us.append(token(stem, value + VIRAMA, priority=UPPER_PRIORITY))
        for sign in [""] + [sg for sg, _ in SIGNS]:
            sufs = [("a", "both", 0)] if sign == "" else SIGN_SPELLINGS[sign]
            for suf in sufs:
                pat, kind, cost, accept = spelling(suf)
                if kind == "learn" or pat in ("oe", "ae"):
                    continue
                if sign == "\u0d43" and value not in RU_CONSONANTS:
                    continue
                if w.claim(stem + pat, value + sign):
                    us.append(token(stem + pat, value + sign, priority=UPPER_PRIORITY))
    w.group("other", "Upper-case stems, typed only: N ണ, L ള, R റ, D ഡ, T ഠ, Sh ഷ, Th ഥ, Dh ഢ,\n"
            "Nj ഞ, Ng ങ.", us)

    w.group("as_typed", "Digits stay as typed unless the host asks for Malayalam digits.",
            [token(str(i), chr(0x0D66 + i)) for i in range(10)])
    # Punctuation inside words (ബി.ജെ.പി, ദു:ഖം, quotes, hyphens): possibility
    # tokens, so that learning knows the marks and leaves them out of the
    # patterns (such words are learned by their letters), while typing leaves
    # them unmatched, and a vowel typed after one stays independent. Their
    # patterns are the marks' names: they are never typed nor stored, and
    # hosts that look at the characters of patterns (to tell which keys
    # belong to a word) must not take the marks for letters.
    marks = ".,;:!?'\"()[]{}-/*&|$%+=<>@#\u2018\u2019\u201c\u201d\u2013\u2014"
    def mark_name(m):
        return "".join(ch for ch in unicodedata.name(m).lower() if ch.isalnum())[:29]
    w.group("punctuation", "Punctuation: known to learning, left out of learned patterns.",
            [token(mark_name(m), m, match="possibility") for m in marks])

    for old, new in STEMRULES:
        o += ["", "[[stemrule]]", f"old = {q(old)}", f"new = {q(new)}"]
    for stem, exc in STEM_EXCEPTIONS:
        o += ["", "[[stem_exception]]", f"stem = {q(stem)}", f"exception = {q(exc)}"]
    print("\n".join(o))


if __name__ == "__main__":
    main()
