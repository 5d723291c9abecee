#!/usr/bin/python3
"""End-to-end tests of the tesro IBus engine.

One private ibus-daemon serves the whole run (see ibus_sandbox.py); each
test drives the engine through an input context of its own, the way an
application does, and afterwards the engine must still be alive and its log
clean. TESRO_IBUS_TIME_LIMIT_US bounds the median time of a key in the engine
(0: report it without a limit).
"""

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

TIMING_LINE = re.compile(r"tesro-timing: key keyval=0x([0-9a-f]+) state=0x([0-9a-f]+) used=(\d) us=(\d+) "
                         r"library_us=(\d+)")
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
        for key, preedit in steps:
            with self.subTest(key=key, preedit=preedit):
                used = self.context.key(key) if isinstance(key, int) else self.context.type(key)
                self.assertTrue(used)
                self.assertEqual(self.context.shown_preedit, preedit)
                self.assertEqual(self.context.shown_candidates, self.translit(preedit))
                self.assertEqual(self.context.cursor, 0)
        for _ in "kad":
            self.assertTrue(self.context.key(IBus.KEY_BackSpace))
        self.assertEqual((self.context.shown_preedit, self.context.shown_candidates), ("", []))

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
        self.assertEqual((self.context.committed, self.context.shown_preedit), ("", AMBIGUOUS_INPUT))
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
        self.assertEqual(self.context.shown_preedit, "vaLa")
        self.assertEqual(self.context.shown_candidates, self.translit("vaLa"))
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_a_held_key_stops_growing_the_word(self):
        self.assertTrue(self.context.type("a" * 140))
        self.assertEqual(self.context.shown_preedit, "a" * 128)
        self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_pattern_characters_of_the_scheme_continue_the_word(self):
        self.assertTrue(self.context.type("avan~"))
        self.assertEqual(self.context.shown_preedit, "avan~")
        self.assertEqual(self.context.shown_candidates, self.translit("avan~"))
        self.assertTrue(self.context.type("_"))
        self.assertEqual(self.context.shown_preedit, "avan~_")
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
                self.assertEqual(self.context.shown_preedit, "kad", "a shortcut leaves the word alone")
        self.assertTrue(self.context.key(IBus.KEY_Escape))
        self.assertEqual(self.context.committed, "")

    def test_password_fields_get_every_key(self):
        self.context.context.set_content_type(IBus.InputPurpose.PASSWORD, 0)
        pump()
        self.assertFalse(self.context.type("secret"))
        self.assertEqual((self.context.committed, self.context.shown_preedit), ("", ""))

    def test_focus_out_and_reset_drop_the_word_and_keep_what_was_committed(self):
        self.assertTrue(self.context.type("amma"))
        self.assertTrue(self.context.key(IBus.KEY_space))
        for leave in (self.context.context.focus_out, self.context.context.reset):
            with self.subTest(leave=leave.__name__):
                self.assertTrue(self.context.type("kad"))
                leave()
                self.assertTrue(self.context.wait_until(
                    lambda: (self.context.shown_preedit, self.context.shown_candidates) == ("", [])))
                self.assertEqual(self.context.committed, LEXICON["amma"] + " ")
                self.context.context.focus_in()
                self.assertFalse(self.context.key(IBus.KEY_BackSpace), "no word is left behind")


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
    """Microseconds the engine spent on each key it used, in log order: in all
    (part 4), or in the library's lookup (part 5)."""
    return [int(match.group(part)) for match in TIMING_LINE.finditer(log) if match.group(3) == "1"]


def time_report(log):
    """What the whole run measured, for the test's output."""
    keys = key_times(log)
    opens = [int(value) for value in OPEN_LINE.findall(log)]
    learns = [int(value) for value in LEARN_LINE.findall(log)]
    lines = [f"opening the scheme and suggestions file: {opens[0] / 1000:.1f} ms" if opens else "",
             f"first key after the engine started (cold): {keys[0]} us" if keys else "",
             f"learning a committed word (after the commit, when idle): median "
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
        times = [(total, library) for total, library in zip(key_times(log), key_times(log, part=5)) if library]
        self.assertEqual(len(times), sum(len(latin) for latin in self.WORDS))
        return times

    def test_a_key_costs_well_under_a_millisecond(self):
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
        limit = int(os.environ.get("TESRO_IBUS_TIME_LIMIT_US", "1000"))
        if limit:
            every_key = [total for total, _ in new_inputs + repeated_inputs]
            self.assertLess(statistics.median(every_key), limit, report)


def setUpModule():
    scheme_dir = required_environment("TESRO_SCHEME_DIR")
    if not os.path.isfile(os.path.join(scheme_dir, SCHEME_ID + ".tsf")):
        raise RuntimeError(f"the scheme {SCHEME_ID} is not built in {scheme_dir}")
    sandbox = Sandbox(scheme_dir)
    EngineTestCase.sandbox = sandbox
    # The user's lexicon, in the per-user file the engine shares with the tool.
    sandbox.tool("learn", *LEXICON.values())
    for latin, words in [(RANKED_INPUT, RANKED_WORDS), (AMBIGUOUS_INPUT, AMBIGUOUS_WORDS)]:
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
