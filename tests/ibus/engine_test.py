#!/usr/bin/python3
"""End-to-end tests of the tesro IBus engine.

One private ibus-daemon serves the whole run (see ibus_sandbox.py); each
test drives the engine through an input context of its own, the way an
application does, and afterwards the engine must still be alive and its log
clean. The time of a key in the engine is reported; TESRO_IBUS_TIME_LIMIT_US
bounds its median (0, the default: report it without a limit).
"""

import contextlib
import os
import re
import sqlite3
import statistics
import sys
import time
import unittest

from ibus_sandbox import ENGINE_NAME, IBus, LOG_FAULTS, SCHEME_ID, Context, Sandbox, pump, required_environment

# Lexicon words the user already has (learned with the command-line tool into
# the shared per-user file before the engine starts): Latin input -> word.
LEXICON = {
    "malayalam": "മലയാളം",
    "kadal": "കടൽ",
    "amma": "അമ്മ",
}
# Two words trained for one Latin input, so that its table has a choice: one
# pair for the ranking test alone, one for the tests of the table.
RANKED_INPUT, RANKED_WORDS = "pani", ["പനി", "പണി"]
AMBIGUOUS_INPUT, AMBIGUOUS_WORDS = "vala", ["വല", "വള"]
# A word learned for an input that the scheme alone spells otherwise, for the
# test that removes it again.
FORGET_INPUT, FORGET_WORD = "kali", "കളി"

TIMING_LINE = re.compile(r"tesro-timing: key keyval=0x([0-9a-f]+) state=0x([0-9a-f]+) used=(\d) us=(\d+) "
                         r"library_us=(\d+) lookup=(\d)")
OPEN_LINE = re.compile(r"tesro-timing: open scheme=\S+ us=(\d+)")
LEARN_LINE = re.compile(r"tesro-timing: learn us=(\d+)")


class EngineTestCase(unittest.TestCase):
    sandbox = None

    def setUp(self):
        self.context = Context(self.sandbox.bus)
        self.log_length = len(self.sandbox.read_log())
        self.expected_warnings = []  # texts of warnings a test provokes on purpose

    def tearDown(self):
        self.context.close()
        log = self.sandbox.read_log()[self.log_length:]
        self.assertTrue(self.sandbox.engine_pids(), "the engine process is gone:\n" + log)
        faults = [line for line in log.splitlines() if LOG_FAULTS.search(line)
                  and not any(expected in line for expected in self.expected_warnings)]
        self.assertEqual(faults, [], "the engine logged faults:\n" + log)

    def translit(self, latin):
        """The library's candidates for the input, through the command-line tool."""
        return self.sandbox.tool("translit", latin).splitlines()

    def offered(self, latin):
        """What the engine's table holds for the input: the library's
        candidates, then the text as typed."""
        candidates = self.translit(latin)
        return candidates + ([latin] if latin not in candidates else [])

    def assert_typing(self, latin):
        """The word being typed shows as its first candidate, in the script,
        with the typed text beside it."""
        candidates = self.offered(latin)
        self.assertEqual(self.context.shown_candidates, candidates)
        self.assertEqual((self.context.shown_preedit, self.context.shown_auxiliary), (candidates[0], latin))

    @contextlib.contextmanager
    def settings(self, **values):
        """A settings file with these values, and a new input context that
        has read it (the engine reads its settings at focus)."""
        os.makedirs(os.path.dirname(self.sandbox.settings_path), exist_ok=True)
        with open(self.sandbox.settings_path, "w", encoding="utf-8") as settings:
            settings.writelines(f"{key} = {value}\n" for key, value in values.items())
        context = Context(self.sandbox.bus)
        try:
            yield context
        finally:
            context.close()
            os.remove(self.sandbox.settings_path)

    def learned_confidence(self, word, expected=None, wait=5.0):
        """The word's confidence in the suggestions file, or None. The engine
        learns once it is idle, so this waits up to `wait` seconds for the
        expected value."""
        deadline = time.monotonic() + wait
        while True:
            confidence = None
            if os.path.exists(self.sandbox.learnings_path):
                with sqlite3.connect(f"file:{self.sandbox.learnings_path}?mode=ro", uri=True) as database:
                    row = database.execute("select confidence from words where word = ?", (word,)).fetchone()
                    confidence = row[0] if row else None
            if confidence == expected or time.monotonic() >= deadline:
                return confidence
            pump(0.05)


class TypingTest(EngineTestCase):
    def test_the_engine_is_listed_so_users_find_it(self):
        engines = {engine.get_name(): engine for engine in self.sandbox.bus.list_engines()}
        self.assertIn(ENGINE_NAME, engines)
        engine = engines[ENGINE_NAME]
        self.assertEqual(engine.get_language(), "ml")
        self.assertEqual(engine.get_longname(), "Malayalam (tesro phonetic)")
        self.assertIn("Latin letters", engine.get_description())
        self.assertEqual(self.sandbox.bus.get_global_engine().get_name(), ENGINE_NAME)

    def test_a_lexicon_word_and_space_commit_the_word(self):
        for latin, word in LEXICON.items():
            with self.subTest(latin=latin):
                self.assertTrue(self.context.type(latin))
                self.assertEqual(self.context.shown_candidates[0], word)
                self.assertTrue(self.context.key(IBus.KEY_space))
                self.assertEqual(self.context.committed, word + " ")
                self.assertEqual(self.context.shown_preedit, "")
                self.assertEqual(self.context.shown_candidates, [])
                self.context.committed = ""

    def test_preedit_and_table_follow_typing_backspace_and_escape(self):
        steps = [
            ("k", "k"), ("a", "ka"), ("d", "kad"), ("a", "kada"), ("l", "kadal"),
            (IBus.KEY_BackSpace, "kada"), (IBus.KEY_BackSpace, "kad"),
        ]
        for key, typed in steps:
            with self.subTest(key=key, typed=typed):
                used = self.context.key(key) if isinstance(key, int) else self.context.type(key)
                self.assertTrue(used)
                self.assert_typing(typed)
                self.assertEqual(self.context.cursor, 0)
        for _ in "kad":
            self.assertTrue(self.context.key(IBus.KEY_BackSpace))
        self.assertEqual((self.context.shown_preedit, self.context.shown_candidates), ("", []))
        self.assertEqual(self.context.shown_auxiliary, "")

        self.assertTrue(self.context.type("amma"))
        self.assertTrue(self.context.key(IBus.KEY_Escape))
        self.assertEqual((self.context.shown_preedit, self.context.shown_candidates), ("", []))
        self.assertFalse(self.context.key(IBus.KEY_Escape), "Escape outside a word must pass through")
        self.assertEqual(self.context.committed, "")

    def test_digits_pick_candidates(self):
        self.assertTrue(self.context.type(AMBIGUOUS_INPUT))
        candidates = self.context.shown_candidates
        self.assertGreaterEqual(len(candidates), 2)
        self.assertTrue(self.context.key(IBus.KEY_9), "a digit past the table is used and ignored")
        self.assertEqual((self.context.committed, self.context.shown_auxiliary), ("", AMBIGUOUS_INPUT))
        self.assertTrue(self.context.key(IBus.KEY_2))
        self.assertEqual(self.context.committed, candidates[1])
        self.assertEqual(self.context.shown_preedit, "")

        self.context.committed = ""
        self.assertTrue(self.context.type(AMBIGUOUS_INPUT))
        self.assertTrue(self.context.key(IBus.KEY_KP_1))
        self.assertIn(self.context.committed, AMBIGUOUS_WORDS)

    def test_table_keys_move_the_highlight(self):
        self.assertTrue(self.context.type(AMBIGUOUS_INPUT))
        candidates = self.context.shown_candidates
        self.assertGreaterEqual(len(candidates), 2)
        self.assertTrue(self.context.key(IBus.KEY_Down))
        self.assertEqual(self.context.cursor, 1)
        self.assertTrue(self.context.key(IBus.KEY_Up))
        self.assertEqual(self.context.cursor, 0)
        self.assertTrue(self.context.key(IBus.KEY_Page_Down), "one page only: nothing moves")
        self.assertTrue(self.context.key(IBus.KEY_Page_Up))
        self.assertTrue(self.context.key(IBus.KEY_Down))
        self.assertTrue(self.context.key(IBus.KEY_space))
        self.assertEqual(self.context.committed, candidates[1] + " ")

    def test_keys_that_end_a_word(self):
        amma = LEXICON["amma"]
        cases = [  # name, key, what is committed, whether the key itself is used
            ("Return keeps the Latin text", IBus.KEY_Return, "amma", True),
            ("comma", IBus.KEY_comma, amma + ",", True),
            ("full stop", IBus.KEY_period, amma + ".", True),
            ("question mark", IBus.KEY_question, amma + "?", True),
            ("Tab goes on to the application", IBus.KEY_Tab, amma, False),
        ]
        for name, keyval, committed, used in cases:
            with self.subTest(name):
                self.context.committed = ""
                self.assertTrue(self.context.type("amma"))
                self.assertEqual(self.context.key(keyval), used)
                self.assertEqual(self.context.committed, committed)
                self.assertEqual((self.context.shown_preedit, self.context.shown_candidates), ("", []))
        self.assertFalse(self.context.key(IBus.KEY_Return), "Return outside a word must pass through")

    def test_capital_letters_are_part_of_the_word(self):
        self.assertTrue(self.context.type("vaLa"))
        self.assert_typing("vaLa")
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_a_capital_the_scheme_has_no_sound_for_types_its_small_letter(self):
        # A sentence starts with a capital: no Latin letter may be left in the
        # word. The scheme gives L a sound of its own, K none.
        self.assertTrue(self.context.type("Kadal"))
        self.assertEqual(self.context.shown_candidates[0], LEXICON["kadal"])
        self.assertEqual(self.context.shown_candidates[-1], "Kadal", "as typed, for a Latin word")
        self.assertTrue(self.context.key(IBus.KEY_space))
        self.assertEqual(self.context.committed, LEXICON["kadal"] + " ")
        self.assertNotRegex(self.context.committed, "[A-Za-z]")

    def test_a_held_key_stops_growing_the_word(self):
        self.assertTrue(self.context.type("a" * 140))
        self.assertEqual(self.context.shown_auxiliary, "a" * 128)
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_pattern_characters_of_the_scheme_continue_the_word(self):
        self.assertTrue(self.context.type("avan~"))
        self.assert_typing("avan~")
        self.assertTrue(self.context.type("_"))
        self.assertEqual(self.context.shown_auxiliary, "avan~_")
        self.assertTrue(self.context.key(IBus.KEY_Escape))
        self.assertFalse(self.context.key(IBus.KEY_asciitilde), "outside a word it is just a character")
        self.assertEqual(self.context.committed, "")

    def test_keys_outside_a_word_and_shortcuts_pass_through(self):
        outside = [IBus.KEY_1, IBus.KEY_space, IBus.KEY_comma, IBus.KEY_BackSpace, IBus.KEY_Tab,
                   IBus.KEY_Up, IBus.KEY_Shift_L]
        for keyval in outside:
            with self.subTest(keyval=hex(keyval)):
                self.assertFalse(self.context.key(keyval))
        self.assertFalse(self.context.key(IBus.KEY_a, IBus.ModifierType.CONTROL_MASK))
        self.assertFalse(self.context.key(IBus.KEY_x, IBus.ModifierType.MOD1_MASK))

        self.assertTrue(self.context.type("kad"))
        for keyval, state in [(IBus.KEY_c, IBus.ModifierType.CONTROL_MASK),
                              (IBus.KEY_f, IBus.ModifierType.MOD1_MASK),
                              (IBus.KEY_Shift_L, 0)]:
            with self.subTest(keyval=hex(keyval), state=int(state)):
                self.assertFalse(self.context.key(keyval, state))
                self.assertEqual(self.context.shown_auxiliary, "kad", "a shortcut leaves the word alone")
        self.assertTrue(self.context.key(IBus.KEY_Escape))
        self.assertEqual(self.context.committed, "")

    def test_password_fields_get_every_key(self):
        self.context.context.set_content_type(IBus.InputPurpose.PASSWORD, 0)
        pump()
        self.assertFalse(self.context.type("secret"))
        self.assertEqual((self.context.committed, self.context.shown_preedit), ("", ""))

    def test_focus_out_and_reset_commit_the_word_as_shown(self):
        for leave in (self.context.context.focus_out, self.context.context.reset):
            with self.subTest(leave=leave.__name__):
                self.context.committed = ""
                self.assertTrue(self.context.type("kaattil"))
                shown = self.context.shown_preedit
                leave()
                self.assertTrue(self.context.wait_until(lambda: self.context.committed == shown))
                self.assertTrue(self.context.wait_until(
                    lambda: (self.context.shown_preedit, self.context.shown_candidates) == ("", [])))
                self.context.context.focus_in()
                self.assertFalse(self.context.key(IBus.KEY_BackSpace), "no word is left behind")
        self.assertIsNone(self.learned_confidence(shown, wait=0.3), "a word the user did not pick is not learned")

    def test_focus_out_and_reset_drop_the_word_when_the_settings_say_so(self):
        with self.settings(commit_on_focus_out="false") as context:
            for leave in (context.context.focus_out, context.context.reset):
                with self.subTest(leave=leave.__name__):
                    self.assertTrue(context.type("kad"))
                    leave()
                    self.assertTrue(context.wait_until(
                        lambda: (context.shown_preedit, context.shown_candidates) == ("", [])))
                    pump(0.1)
                    self.assertEqual(context.committed, "")
                    context.context.focus_in()

    def test_latin_preedit_shows_the_letters_typed(self):
        with self.settings(preedit="latin") as context:
            self.assertTrue(context.type("kadal"))
            self.assertEqual((context.shown_preedit, context.shown_auxiliary), ("kadal", ""))
            self.assertEqual(context.shown_candidates, self.offered("kadal"))
            self.assertTrue(context.key(IBus.KEY_space))
            self.assertEqual(context.committed, LEXICON["kadal"] + " ")

    def test_the_preedit_follows_the_highlight(self):
        self.assertTrue(self.context.type(AMBIGUOUS_INPUT))
        candidates = self.context.shown_candidates
        self.assertTrue(self.context.key(IBus.KEY_Down))
        self.assertEqual(self.context.shown_preedit, candidates[1], "what Space would commit")
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_the_text_as_typed_is_the_last_candidate_and_is_not_learned(self):
        self.assertTrue(self.context.type("hello"))
        candidates = self.context.shown_candidates
        self.assertEqual(candidates[-1], "hello")
        self.assertEqual(candidates.count("hello"), 1)
        for _ in candidates[1:]:
            self.assertTrue(self.context.key(IBus.KEY_Down))
        self.assertEqual(self.context.shown_preedit, "hello")
        self.assertTrue(self.context.key(IBus.KEY_space))
        self.assertEqual(self.context.committed, "hello ")
        # Something learned after it shows the engine has got that far.
        self.assertTrue(self.context.type("mazha"))
        word = self.context.shown_candidates[0]
        self.assertTrue(self.context.key(IBus.KEY_space))
        self.assertIsNotNone(self.learned_confidence(word, 1))
        self.assertIsNone(self.learned_confidence("hello", wait=0))

    def test_direct_typing_toggle(self):
        toggle = (IBus.KEY_space, IBus.ModifierType.CONTROL_MASK | IBus.ModifierType.SHIFT_MASK)
        self.assertFalse(self.context.properties["direct"][1])
        self.assertTrue(self.context.type("amma"))
        self.assertTrue(self.context.key(*toggle), "the toggle commits the word as shown")
        self.assertEqual(self.context.committed, LEXICON["amma"])
        self.assertTrue(self.context.properties["direct"][1], "the panel menu shows the mode")
        self.assertFalse(self.context.type("hi"), "Latin letters go to the application")
        self.assertEqual((self.context.shown_preedit, self.context.shown_candidates), ("", []))
        self.assertTrue(self.context.key(*toggle))
        self.assertFalse(self.context.properties["direct"][1])
        self.assertTrue(self.context.type("amma"))
        self.assertEqual(self.context.shown_preedit, LEXICON["amma"])
        self.context.activate("direct")  # the same from the panel menu
        self.assertEqual(self.context.committed, LEXICON["amma"] * 2)
        self.assertFalse(self.context.type("hi"))
        self.context.activate("direct", checked=False)
        self.assertTrue(self.context.type("hi"))
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_digits_setting(self):
        self.assertFalse(self.context.key(IBus.KEY_5), "ASCII digits by default: the key passes")
        with self.settings(digits="native") as context:
            self.assertTrue(context.key(IBus.KEY_5))
            self.assertTrue(context.key(IBus.KEY_0))
            self.assertEqual(context.committed, "൫൦")
            self.assertTrue(context.type(AMBIGUOUS_INPUT))
            candidates = context.shown_candidates
            self.assertTrue(context.key(IBus.KEY_2), "in a word a digit still picks")
            self.assertEqual(context.committed, "൫൦" + candidates[1])

    def test_page_size_and_orientation_settings(self):
        self.assertTrue(self.context.type(AMBIGUOUS_INPUT))
        self.assertEqual((self.context.page_size, self.context.orientation), (9, IBus.Orientation.SYSTEM))
        self.assertTrue(self.context.key(IBus.KEY_Escape))
        with self.settings(page_size="1", orientation="horizontal") as context:
            self.assertTrue(context.type(AMBIGUOUS_INPUT))
            candidates = context.shown_candidates
            self.assertEqual((context.page_size, context.orientation), (1, IBus.Orientation.HORIZONTAL))
            self.assertTrue(context.key(IBus.KEY_2), "past the page: ignored")
            self.assertEqual(context.committed, "")
            self.assertTrue(context.key(IBus.KEY_Page_Down))
            self.assertEqual(context.shown_preedit, candidates[1])
            self.assertTrue(context.key(IBus.KEY_1), "the first of the page shown")
            self.assertEqual(context.committed, candidates[1])

    def test_panel_menu_changes_and_saves_the_settings(self):
        properties = self.context.properties
        self.assertTrue(properties["learn"][1])
        self.assertTrue(properties["preedit.script"][1])
        self.assertFalse(properties["preedit.latin"][1])
        self.assertTrue(properties["page_size.9"][1])
        self.assertTrue(properties["orientation.system"][1])
        self.assertIn("setup", properties)
        try:
            self.context.activate("preedit.latin")
            self.assertTrue(self.context.properties["preedit.latin"][1])
            self.assertTrue(self.context.type("kad"))
            self.assertEqual(self.context.shown_preedit, "kad", "applied at once")
            self.assertTrue(self.context.key(IBus.KEY_Escape))
            self.context.activate("learn", checked=False)
            self.context.activate("page_size.5")
            with open(self.sandbox.settings_path, encoding="utf-8") as settings:
                self.assertEqual(settings.read(), "preedit = latin\nlearn = false\npage_size = 5\n")
            other = Context(self.sandbox.bus)  # another window sees the same settings
            self.assertFalse(other.properties["learn"][1])
            self.assertTrue(other.type("kad"))
            self.assertEqual((other.shown_preedit, other.page_size), ("kad", 5))
            self.assertTrue(other.key(IBus.KEY_Escape))
            other.close()
        finally:
            os.remove(self.sandbox.settings_path)


class LearningTest(EngineTestCase):
    def test_a_committed_word_ranks_first_next_time(self):
        self.assertTrue(self.context.type(RANKED_INPUT))
        first, second = self.context.shown_candidates[:2]
        self.assertCountEqual([first, second], RANKED_WORDS)
        self.assertTrue(self.context.key(IBus.KEY_2))
        self.assertEqual(self.context.committed, second)
        self.assertEqual(self.learned_confidence(second, 2), 2, "trained once, committed once")

        self.assertTrue(self.context.type(RANKED_INPUT))
        self.assertEqual(self.context.shown_candidates[:2], [second, first])
        self.assertEqual(self.translit(RANKED_INPUT)[:2], [second, first],
                         "the command-line tool reads the same suggestions file")
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_a_completion_picked_for_a_shorter_input_ranks_first_next_time(self):
        # "malay" offers its own rendering first and the lexicon's word after
        # it; learning the word alone would not change that, so the engine
        # also teaches "malay" as a spelling of it.
        word = LEXICON["malayalam"]
        before = self.learned_confidence(word, wait=0)
        self.assertTrue(self.context.type("malay"))
        self.assertEqual(self.context.shown_candidates.index(word), 1)
        self.assertTrue(self.context.key(IBus.KEY_2))
        self.assertEqual(self.context.committed, word)
        self.assertEqual(self.learned_confidence(word, before + 2), before + 2, "learned, then taught")

        self.assertTrue(self.context.type("malay"))
        self.assertEqual(self.context.shown_candidates[0], word)
        self.assertEqual(self.translit("malay")[0], word)
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_the_suggestions_file_holds_what_was_committed(self):
        self.assertTrue(self.context.type("kadalile"))
        self.assertTrue(self.context.key(IBus.KEY_Return))
        self.assertEqual(self.context.committed, "kadalile")

        self.context.committed = ""
        self.assertTrue(self.context.type("kadalil"))
        word = self.context.shown_candidates[0]
        self.assertIsNone(self.learned_confidence(word, wait=0))
        self.assertTrue(self.context.key(IBus.KEY_period))
        self.assertEqual(self.context.committed, word + ".")
        self.assertEqual(self.learned_confidence(word, 1), 1)
        # Words are learned in the order they were committed: the Latin text
        # would be there by now.
        self.assertIsNone(self.learned_confidence("kadalile", wait=0), "Latin text is not learned")

    def test_a_busy_suggestions_file_never_blocks_typing(self):
        # Another program holds the file's write lock, as an import does.
        writer = sqlite3.connect(self.sandbox.learnings_path, isolation_level=None, timeout=0)
        writer.execute("begin immediate")
        try:
            self.assertTrue(self.context.type("veedu"))
            word = self.context.shown_candidates[0]
            self.assertTrue(self.context.key(IBus.KEY_space))
            self.assertEqual(self.context.committed, word + " ")
            self.context.round_trips.clear()
            pump(0.2)  # the engine tries to learn the word now, and must give up quickly
            self.assertTrue(self.context.type("kadal"))
            self.assertTrue(self.context.key(IBus.KEY_Escape))
            self.assertLess(max(self.context.round_trips), 0.5, "a key waited for the busy file")
            self.assertIn(f"learning '{word}' failed for now", self.sandbox.read_log())
        finally:
            writer.execute("rollback")
            writer.close()
        self.assertEqual(self.learned_confidence(word, 1), 1, "the word is learned once the file is free")

    def test_shift_delete_removes_a_learned_candidate(self):
        self.assertTrue(self.context.type(FORGET_INPUT))
        candidates = self.context.shown_candidates
        self.assertIn(FORGET_WORD, candidates)
        scheme_word = candidates[1 - candidates.index(FORGET_WORD)]
        self.assertNotEqual(self.learned_confidence(FORGET_WORD, wait=0), None)
        # The scheme's own spelling is not a learned word: nothing happens.
        while self.context.shown_preedit != scheme_word:
            self.assertTrue(self.context.key(IBus.KEY_Down))
        self.assertTrue(self.context.key(IBus.KEY_Delete, IBus.ModifierType.SHIFT_MASK))
        self.assertEqual(self.context.shown_candidates, candidates)
        while self.context.shown_preedit != FORGET_WORD:
            self.assertTrue(self.context.key(IBus.KEY_Up))
        self.assertTrue(self.context.key(IBus.KEY_Delete, IBus.ModifierType.SHIFT_MASK))
        self.assertEqual(self.context.shown_candidates, [c for c in candidates if c != FORGET_WORD])
        self.assertEqual(self.context.committed, "", "the key commits nothing")
        self.assertIsNone(self.learned_confidence(FORGET_WORD, None), "gone from the suggestions file")
        self.assertTrue(self.context.key(IBus.KEY_Escape))
        self.assertTrue(self.context.type(FORGET_INPUT))
        self.assertNotIn(FORGET_WORD, self.context.shown_candidates)
        self.assertNotIn(FORGET_WORD, self.translit(FORGET_INPUT))
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_nothing_is_learned_from_a_private_field(self):
        self.context.context.set_content_type(IBus.InputPurpose.FREE_FORM, IBus.InputHints.PRIVATE)
        self.assertTrue(self.context.type("thala"))
        private_word = self.context.shown_candidates[0]
        self.assertTrue(self.context.key(IBus.KEY_space))
        self.assertEqual(self.context.committed, private_word + " ")

        self.context.context.set_content_type(IBus.InputPurpose.FREE_FORM, 0)
        self.assertTrue(self.context.type("mazha"))
        word = self.context.shown_candidates[0]
        self.assertTrue(self.context.key(IBus.KEY_space))
        self.assertEqual(self.learned_confidence(word, 1), 1)
        self.assertIsNone(self.learned_confidence(private_word, wait=0), "learned in commit order")

    def test_learning_can_be_switched_off_in_the_settings_file(self):
        os.makedirs(os.path.dirname(self.sandbox.settings_path), exist_ok=True)
        with open(self.sandbox.settings_path, "w", encoding="utf-8") as settings:
            settings.write("# no learning here\n  Learn =  off \ncolour = blue\nlearn maybe\n")
        self.expected_warnings = ["line 3: unknown setting 'colour'", "line 4: expected 'key = value'"]
        try:
            context = Context(self.sandbox.bus)  # the engine reads its settings at focus
            self.assertTrue(context.type("thira"))
            word = context.shown_candidates[0]
            self.assertTrue(context.key(IBus.KEY_space))
            self.assertEqual(context.committed, word + " ")
            pump(0.5)  # time enough for the engine to learn, were it learning
            self.assertIsNone(self.learned_confidence(word, wait=0))
            context.close()
            log = self.sandbox.read_log()
            for warning in self.expected_warnings:
                self.assertEqual(log.count(warning), 1, "a problem of the file is reported once")
        finally:
            os.remove(self.sandbox.settings_path)


def key_times(log, part=4):
    """For each key the engine used, in log order: the microseconds in all
    (part 4) or in the library's lookup (part 5), or whether it looked the
    word up (part 6: 1 or 0; a remembered answer can take under 1 us)."""
    return [int(match.group(part)) for match in TIMING_LINE.finditer(log) if match.group(3) == "1"]


def time_report(log):
    """What the whole run measured, for the test's output."""
    keys = key_times(log)
    opens = [int(value) for value in OPEN_LINE.findall(log)]
    learns = [int(value) for value in LEARN_LINE.findall(log)]
    lines = [f"opening the scheme and suggestions file: {opens[0] / 1000:.1f} ms" if opens else "",
             f"first key after the engine started (cold): {keys[0]} us" if keys else "",
             f"learning a committed word (on the learning thread): median "
             f"{statistics.median(learns):.0f} us over {len(learns)}" if learns else ""]
    return "\n".join(line for line in lines if line)


class KeyTimeTest(EngineTestCase):
    # Words no other test types, so the first pass meets cold caches.
    WORDS = ["kadalinte", "ammayude", "thiramala", "vellam", "pookkal"]

    def type_words(self):
        """Types the words, each cancelled with Escape; gives the time of each
        letter in all and in the library."""
        start = len(self.sandbox.read_log())
        for latin in self.WORDS:
            self.assertTrue(self.context.type(latin))
            self.assertTrue(self.context.key(IBus.KEY_Escape))
        log = self.sandbox.read_log()[start:]
        times = [(total, library) for total, library, lookup
                 in zip(key_times(log), key_times(log, part=5), key_times(log, part=6)) if lookup]
        self.assertEqual(len(times), sum(len(latin) for latin in self.WORDS))
        return times

    def test_every_key_is_timed_and_the_times_reported(self):
        new_inputs = self.type_words()
        repeated_inputs = self.type_words() + self.type_words() + self.type_words()

        def summary(times):
            totals = [total for total, _ in times]
            libraries = [library for _, library in times]
            return (f"median {statistics.median(totals):.0f} us (library {statistics.median(libraries):.0f} us), "
                    f"p95 {statistics.quantiles(totals, n=20)[-1]:.0f} us, max {max(totals)} us "
                    f"over {len(times)} keys")

        trips = self.context.round_trips
        report = (f"key time in the engine, input seen for the first time: {summary(new_inputs)}\n"
                  f"key time in the engine, input seen before (warm caches): {summary(repeated_inputs)}\n"
                  f"round trip of a key from the client through the daemon: median "
                  f"{statistics.median(trips) * 1e6:.0f} us")
        print("\n" + report, file=sys.stderr)
        limit = int(os.environ.get("TESRO_IBUS_TIME_LIMIT_US", "0"))
        if limit:
            every_key = [total for total, _ in new_inputs + repeated_inputs]
            self.assertLess(statistics.median(every_key), limit, report)


class KeysWhileLearningTest(EngineTestCase):
    # Words no other test commits: each is learned while the next is typed.
    WORDS = ["pusthakam", "kuttikal", "chaaya", "pakshi", "sooryan", "chandran"]

    def test_keys_right_after_a_commit_do_not_wait_for_learning(self):
        after_commit = []
        for latin in self.WORDS:
            self.assertTrue(self.context.type(latin))
            self.assertTrue(self.context.key(IBus.KEY_space))
            self.context.round_trips.clear()
            self.assertTrue(self.context.key(IBus.KEY_k))
            after_commit.append(self.context.round_trips[0])
            self.assertTrue(self.context.key(IBus.KEY_Escape))
        committed = self.context.committed.split()
        self.assertEqual(len(committed), len(self.WORDS))
        for word in committed:
            self.assertEqual(self.learned_confidence(word, 1), 1)
        print(f"\nround trip of the first key after a commit (the word being learned meanwhile): "
              f"median {statistics.median(after_commit) * 1e6:.0f} us, max {max(after_commit) * 1e6:.0f} us "
              f"over {len(after_commit)}", file=sys.stderr)


def setUpModule():
    scheme_dir = required_environment("TESRO_SCHEME_DIR")
    if not os.path.isfile(os.path.join(scheme_dir, SCHEME_ID + ".tsf")):
        raise RuntimeError(f"the scheme {SCHEME_ID} is not built in {scheme_dir}")
    sandbox = Sandbox(scheme_dir)
    EngineTestCase.sandbox = sandbox
    # The user's lexicon, in the per-user file the engine shares with the tool.
    sandbox.tool("learn", *LEXICON.values())
    for latin, words in [(RANKED_INPUT, RANKED_WORDS), (AMBIGUOUS_INPUT, AMBIGUOUS_WORDS),
                         (FORGET_INPUT, [FORGET_WORD])]:
        for word in words:
            sandbox.tool("train", latin, word)
    for latin, word in LEXICON.items():
        if sandbox.tool("translit", latin).splitlines()[0] != word:
            raise RuntimeError(f"the scheme does not give {word} first for {latin}; fix the test's lexicon")
    sandbox.start()


def tearDownModule():
    sandbox = EngineTestCase.sandbox
    if sandbox is not None:
        print("\n" + time_report(sandbox.read_log()), file=sys.stderr)
        sandbox.stop()
        if os.environ.get("TESRO_IBUS_KEEP_SANDBOX"):
            print(f"sandbox kept in {sandbox.root}", file=sys.stderr)
        else:
            sandbox.remove()


if __name__ == "__main__":
    unittest.main()
