#!/usr/bin/python3
"""The engine on broken files: it keeps typing, logs why, and never crashes.

The IBus client keeps one bus per process, so run one test class per process
(the runner does): broken_files_test.py BrokenSchemeTest, and so on.
"""

import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest

from ibus_sandbox import IBus, LOG_FAULTS, SCHEME_ID, Context, Sandbox, pump, required_environment

DAMAGED = b"not a database\n" * 100


class BrokenFilesCase(unittest.TestCase):
    def start_sandbox(self, scheme_dir, daemon=True):
        self.sandbox = Sandbox(scheme_dir)
        self.addCleanup(self.sandbox.remove)
        os.makedirs(os.path.dirname(self.sandbox.learnings_path))
        with open(self.sandbox.learnings_path, "wb") as learnings:
            learnings.write(DAMAGED)
        if daemon:
            self.sandbox.start()
            self.addCleanup(self.sandbox.stop)

    def assert_engine_survived(self, expected_log_line):
        self.assertTrue(self.sandbox.engine_pids(), "the engine process is gone")
        log = self.sandbox.read_log()
        self.assertIn(expected_log_line, log)
        crashes = [line for line in log.splitlines() if LOG_FAULTS.search(line) and "WARNING" not in line]
        self.assertEqual(crashes, [], log)
        with open(self.sandbox.learnings_path, "rb") as learnings:
            self.assertEqual(learnings.read(), DAMAGED, "the user's file is left as it was")


class BrokenSchemeTest(BrokenFilesCase):
    def test_a_scheme_that_is_not_a_database_gives_the_latin_text(self):
        scheme_dir = tempfile.mkdtemp(prefix="tesro-ibus-broken-scheme-")
        self.addCleanup(shutil.rmtree, scheme_dir, True)
        with open(os.path.join(scheme_dir, SCHEME_ID + ".tsf"), "wb") as scheme:
            scheme.write(b"this is not a scheme file\n" * 100)
        self.start_sandbox(scheme_dir)

        context = Context(self.sandbox.bus)
        self.assertTrue(context.type("kadal"))
        self.assertEqual((context.shown_preedit, context.shown_candidates), ("kadal", ["kadal"]))
        self.assertTrue(context.key(IBus.KEY_space))
        self.assertEqual(context.committed, "kadal ")
        context.close()
        self.assert_engine_survived("tesro: cannot open the scheme 'ml-unicode'")


class DamagedLearningsTest(BrokenFilesCase):
    def test_a_damaged_suggestions_file_leaves_the_scheme_working(self):
        self.start_sandbox(required_environment("TESRO_SCHEME_DIR"))

        context = Context(self.sandbox.bus)
        self.assertTrue(context.type("kadal"))
        expected = self.sandbox.tool("--no-learnings", "translit", "kadal").splitlines()
        self.assertEqual(context.shown_candidates, expected + ["kadal"])
        self.assertTrue(context.key(IBus.KEY_space))
        self.assertEqual(context.committed, expected[0] + " ")
        pump(0.3)  # the engine tries to learn once it is idle
        context.close()
        self.assert_engine_survived("tesro: cannot open the suggestions file")
        log = self.sandbox.read_log()
        self.assertGreaterEqual(log.count("cannot open the suggestions file"), 2,
                                "the failure to learn the committed word is logged too")

    def test_check_fails_with_the_reason(self):
        self.start_sandbox(required_environment("TESRO_SCHEME_DIR"), daemon=False)
        result = check(self.sandbox)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(f"ml-unicode: the suggestions file '{self.sandbox.learnings_path}' cannot be used: ",
                      result.stdout)
        with open(self.sandbox.learnings_path, "rb") as learnings:
            self.assertEqual(learnings.read(), DAMAGED)

        os.remove(self.sandbox.learnings_path)
        result = check(self.sandbox)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("ml-unicode: ok", lines)
        self.assertEqual([line for line in lines if not line.endswith(": ok")], [], "every engine can be used")
        self.assertFalse(os.path.exists(self.sandbox.learnings_path), "checking creates no file")


class BusyAtExitTest(unittest.TestCase):
    def test_words_the_busy_file_kept_out_are_learned_next_time(self):
        sandbox = Sandbox(required_environment("TESRO_SCHEME_DIR"))
        self.addCleanup(sandbox.remove)
        sandbox.tool("learn", "കടൽ")  # the file exists, and the engine reads it
        sandbox.start()
        stopped = False
        # Another program holds the file's write lock, from before the word is
        # committed until after the engine has ended.
        writer = sqlite3.connect(sandbox.learnings_path, isolation_level=None, timeout=0)
        try:
            writer.execute("begin immediate")
            context = Context(sandbox.bus)
            self.assertTrue(context.type("mazha"))
            word = context.shown_candidates[0]
            self.assertTrue(context.key(IBus.KEY_space))
            self.assertEqual(context.committed, word + " ")
            context.close()
            sandbox.stop()
            stopped = True
        finally:
            writer.execute("rollback")
            writer.close()
            if not stopped:
                sandbox.stop()
        queue_path = sandbox.learnings_path + ".queue"
        with open(queue_path, encoding="utf-8") as queue:
            self.assertEqual(queue.read(), f"learn\tmazha\t{word}\t0\n")
        self.assertIn("words are kept in", sandbox.read_log())
        self.assertIsNone(stored_confidence(sandbox, word), "not learned while the file was busy")

        # The engine's next start (here: --check, which opens everything the
        # way the engine does) learns the kept word.
        result = check(sandbox)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(os.path.exists(queue_path))
        self.assertEqual(stored_confidence(sandbox, word), 1)


def stored_confidence(sandbox, word):
    with sqlite3.connect(f"file:{sandbox.learnings_path}?mode=ro", uri=True) as database:
        row = database.execute("select confidence from words where word = ?", (word,)).fetchone()
    return row[0] if row else None


def check(sandbox):
    """ibus-engine-tesro --check, as the user in the sandbox."""
    return subprocess.run([required_environment("TESRO_IBUS_ENGINE_BIN"), "--check"], env=sandbox.environment,
                          capture_output=True, text=True, timeout=60)


if __name__ == "__main__":
    unittest.main()
