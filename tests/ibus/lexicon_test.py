#!/usr/bin/python3
"""The engine with the lexicon installed beside the scheme and an empty
suggestions file, as after a fresh install: common words come out right with
no further step, and a word the user picks ranks first the next time,
whatever the lexicon says.

Runs in a process of its own (the IBus client keeps one bus per process).
"""

import os
import re
import statistics
import sys
import shutil
import tempfile
import unittest

from ibus_sandbox import SCHEME_ID, IBus, Context, Sandbox, required_environment

# Common words, typed the way people type them.
COMMON = {
    "malayalam": "മലയാളം",
    "njan": "ഞാൻ",
    "vellam": "വെള്ളം",
    "kadal": "കടൽ",
}
# Inputs whose second candidate the user picks.
PICKED = ["mazha", "paalam", "thala", "vanam"]


class LexiconTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The installed layout: the lexicon beside the scheme file.
        cls.scheme_dir = tempfile.mkdtemp(prefix="tesro-ibus-lexicon-")
        for name, directory in [(SCHEME_ID + ".tsf", required_environment("TESRO_SCHEME_DIR")),
                                (SCHEME_ID + ".lexicon", required_environment("TESRO_LEXICON_DIR"))]:
            path = os.path.join(directory, name)
            if not os.path.isfile(path):
                raise RuntimeError(f"{path} is not built")
            os.symlink(path, os.path.join(cls.scheme_dir, name))
        cls.sandbox = Sandbox(cls.scheme_dir)
        cls.sandbox.start()

    @classmethod
    def tearDownClass(cls):
        times = [(int(total), int(library)) for total, library in
                 re.findall(r"tesro-timing: key .* used=1 us=(\d+) library_us=(\d+) lookup=1", cls.sandbox.read_log())]
        if times:
            print(f"\nwith the lexicon, a letter: median {statistics.median(t for t, _ in times):.0f} us in the "
                  f"engine ({statistics.median(l for _, l in times):.0f} us in the library) over {len(times)} keys",
                  file=sys.stderr)
        cls.sandbox.stop()
        cls.sandbox.remove()
        shutil.rmtree(cls.scheme_dir, ignore_errors=True)

    def setUp(self):
        self.context = Context(self.sandbox.bus)
        self.addCleanup(self.context.close)

    def test_1_common_words_come_out_right_on_an_empty_suggestions_file(self):
        self.assertFalse(os.path.exists(self.sandbox.learnings_path))
        for latin, word in COMMON.items():
            with self.subTest(latin=latin):
                self.assertTrue(self.context.type(latin))
                self.assertEqual(self.context.shown_candidates[0], word)
                self.assertEqual(self.context.shown_preedit, word)
                self.assertTrue(self.context.key(IBus.KEY_Escape))

    def test_2_a_picked_word_ranks_first_next_time(self):
        for latin in PICKED:
            with self.subTest(latin=latin):
                self.context.committed = ""
                self.assertTrue(self.context.type(latin))
                candidates = self.context.shown_candidates
                self.assertGreaterEqual(len(candidates), 3, "two words and the text as typed")
                first, second = candidates[:2]
                self.assertTrue(self.context.key(IBus.KEY_2))
                self.assertEqual(self.context.committed, second)
                self.assertTrue(self.context.wait_until(
                    lambda: self.sandbox.tool("translit", latin).splitlines()[0] == second),
                    "learned: the tool, on the same files, offers it first")
                self.assertTrue(self.context.type(latin))
                self.assertEqual(self.context.shown_candidates[:2], [second, first])
                self.assertTrue(self.context.key(IBus.KEY_Escape))


if __name__ == "__main__":
    unittest.main()
