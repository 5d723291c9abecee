#!/usr/bin/python3
"""The engine in a real GTK 3 application, and the settings window, on a
private X server (Xvfb) with keys typed through the X server (xdotool), as a
user's keyboard would.

Runs in a process of its own (the IBus client keeps one bus per process).
"""

import importlib.machinery
import importlib.util
import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from ibus_sandbox import Sandbox, pump, required_environment

HERE = os.path.dirname(os.path.abspath(__file__))


class XServer:
    """Xvfb on the first free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Application:
    """tests/ibus/gtk_app.py, with the lines it prints readable as they come."""

    def __init__(self, environment):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "gtk_app.py")], env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.texts = ["", ""]
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, condition, timeout=10.0):
        """Reads lines until one makes the condition true; keeps the entries'
        texts up to date. Gives that line, or None on timeout or exit."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            try:
                line = self.lines.get(timeout=remaining)
            except queue.Empty:
                return None
            if line is None:
                return None
            if line.startswith("changed "):
                _, number, *text = line.split(" ", 2)
                self.texts[int(number)] = text[0] if text else ""
            if condition(line):
                return line

    def wait_for_texts(self, expected, timeout=10.0):
        self.wait_for(lambda _line: self.texts == expected, timeout)
        return self.texts

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()

    def end(self):
        """Ends the application; gives the texts it printed at exit."""
        self.process.send_signal(signal.SIGTERM)
        line = self.wait_for(lambda text: text.startswith("["))
        self.process.wait(timeout=10)
        return json.loads(line) if line else None


class GtkApplicationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = XServer()
        cls.sandbox = Sandbox(required_environment("TESRO_SCHEME_DIR"))
        cls.sandbox.start()

    @classmethod
    def tearDownClass(cls):
        cls.sandbox.stop()
        cls.sandbox.remove()
        cls.x.stop()

    def app_environment(self):
        environment = dict(self.sandbox.environment)
        with open(self.sandbox.address_file, encoding="utf-8") as address:
            for line in address:
                if line.startswith("IBUS_ADDRESS="):
                    environment["IBUS_ADDRESS"] = line.split("=", 1)[1].strip()
        environment.update({"DISPLAY": self.x.display, "GDK_BACKEND": "x11", "GTK_IM_MODULE": "ibus",
                            "NO_AT_BRIDGE": "1"})
        return environment

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": self.x.display}, check=True,
                       timeout=30, capture_output=True)

    def test_a_gtk_entry_receives_what_the_engine_commits(self):
        kadal = self.sandbox.tool("--no-learnings", "translit", "kadal").splitlines()[0]
        app = Application(self.app_environment())
        self.addCleanup(app.close)
        self.xdotool("search", "--sync", "--name", "tesro-test-app", "windowfocus", "--sync")
        self.assertIsNotNone(app.wait_for(lambda line: line == "ready"), app.process.stderr)
        time.sleep(0.3)  # the input context reaches the daemon after the focus

        self.xdotool("type", "--delay", "30", "kadal ")
        self.assertEqual(app.wait_for_texts([kadal + " ", ""]), [kadal + " ", ""])
        # A capital at the start of a sentence leaves no Latin letter behind.
        self.xdotool("type", "--delay", "30", "Kadal ")
        self.assertEqual(app.wait_for_texts([f"{kadal} {kadal} ", ""]), [f"{kadal} {kadal} ", ""])
        # The focus moves to the other entry while a word is being typed: the
        # word, as shown, stays in the first.
        kaattil = self.sandbox.tool("translit", "kaattil").splitlines()[0]
        self.xdotool("type", "--delay", "30", "kaattil")
        self.assertIsNotNone(app.wait_for(lambda line: line == f"preedit 0 {kaattil}"),
                             "the entry shows the word in the script while it is typed")
        app.process.send_signal(signal.SIGUSR1)
        first = f"{kadal} {kadal} {kaattil}"
        self.assertEqual(app.wait_for_texts([first, ""]), [first, ""])
        # Return keeps the Latin text.
        self.xdotool("type", "--delay", "30", "amma")
        self.xdotool("key", "Return")
        self.assertEqual(app.wait_for_texts([first, "amma"]), [first, "amma"])
        self.assertEqual(app.end(), [first, "amma"], "the texts the application printed at exit")
        pump()


class SetupWindowTest(unittest.TestCase):
    """ibus-setup-tesro: its widgets write the engine's settings file."""

    def setUp(self):
        self.x = XServer()
        self.addCleanup(self.x.stop)
        self.config = tempfile.mkdtemp(prefix="tesro-setup-test-")
        self.addCleanup(shutil.rmtree, self.config, True)
        os.environ["XDG_CONFIG_HOME"] = self.config
        os.environ["DISPLAY"] = self.x.display
        os.environ["GTK_IM_MODULE"] = "gtk-im-context-simple"
        os.environ["NO_AT_BRIDGE"] = "1"
        program = os.path.join(os.path.dirname(required_environment("TESRO_IBUS_ENGINE_BIN")), "ibus-setup-tesro")
        loader = importlib.machinery.SourceFileLoader("ibus_setup_tesro", program)
        spec = importlib.util.spec_from_loader("ibus_setup_tesro", loader)
        self.setup = importlib.util.module_from_spec(spec)
        loader.exec_module(self.setup)
        self.program = program

    def test_the_window_shows_the_file_and_saves_each_change(self):
        import gi
        gi.require_version("Gtk", "3.0")
        from gi.repository import Gtk

        path = self.setup.settings_path()
        self.assertEqual(path, os.path.join(self.config, "tesro", "ibus.conf"))
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="utf-8") as settings:
            settings.write("# mine\norientation = Horizontal\nlearn = yes\ncolour = blue\nlearn = no\n")
        window = self.setup.build_window(path)
        window.show_all()
        self.assertEqual(window.orientation.get_active_id(), "horizontal")
        self.assertFalse(window.learn.get_active(), "the last line of a key counts")
        self.assertEqual(window.preedit.get_active_id(), "script")
        self.assertEqual(window.page_size.get_value_as_int(), 9)

        window.learn.set_active(True)
        window.preedit.set_active_id("latin")
        window.page_size.set_value(5)
        window.digits.set_active_id("native")
        window.commit_on_focus_out.set_active(False)
        while Gtk.events_pending():
            Gtk.main_iteration()
        with open(path, encoding="utf-8") as settings:
            self.assertEqual(settings.read(),
                             "# mine\norientation = Horizontal\nlearn = true\ncolour = blue\npreedit = latin\n"
                             "page_size = 5\ndigits = native\ncommit_on_focus_out = false\n")
        window.destroy()

        printed = subprocess.run([self.program, "--print"], env=os.environ, capture_output=True, text=True,
                                 check=True).stdout
        self.assertIn("preedit = latin\n", printed)
        self.assertIn("orientation = horizontal\n", printed)


if __name__ == "__main__":
    unittest.main()
