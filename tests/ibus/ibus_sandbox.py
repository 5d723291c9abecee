"""A private IBus for end-to-end tests of the tesro engine, and a pretend
application's input context.

A Sandbox has its own home, XDG directories, runtime directory, component
path and address file, with no display and no session bus; its ibus-daemon is
a child of the test process. The engine runs with fatal criticals.

The IBus client library keeps one bus per process, so a process drives one
sandbox at a time.

Environment (set by CTest): TESRO_IBUS_COMPONENT (the build tree's component
file), TESRO_BIN (the command-line tool), TESRO_SCHEME_DIR (the built schemes).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("IBus", "1.0")
from gi.repository import GLib, IBus  # noqa: E402

ENGINE_NAME = "tesro-ml-unicode"
SCHEME_ID = "ml-unicode"
CAPABILITIES = (IBus.Capabilite.PREEDIT_TEXT | IBus.Capabilite.LOOKUP_TABLE | IBus.Capabilite.FOCUS |
                IBus.Capabilite.AUXILIARY_TEXT | IBus.Capabilite.PROPERTY)

SHIFTED = set("ABCDEFGHIJKLMNOPQRSTUVWXYZ~!@#$%^&*()_+{}|:\"<>?")

# What may never appear in the engine's log.
LOG_FAULTS = re.compile(r"CRITICAL|ERROR: AddressSanitizer|runtime error:|Segmentation fault|"
                        r"\(ibus-engine-tesro:\d+\): [\w-]*WARNING")


def required_environment(name):
    value = os.environ.get(name)
    if not value:
        sys.exit(f"{name} is not set; run this test through CTest (tests/ibus/run)")
    return value


def pump(seconds=0.0):
    """Dispatches everything pending on the main context, for at least `seconds`."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.01)


class Sandbox:
    """A private IBus: its own directories and daemon, ended with the run."""

    def __init__(self, scheme_dir, engine_environment=None):
        self.root = tempfile.mkdtemp(prefix="tesro-ibus-test-")
        self.home = self.directory("home")
        self.config_home = self.directory("config")
        self.data_home = self.directory("data")
        self.runtime_dir = self.directory("runtime")
        self.component_dir = self.directory("component")
        self.address_file = os.path.join(self.root, "ibus-address")
        self.log_path = os.path.join(self.root, "daemon.log")
        self.learnings_path = os.path.join(self.data_home, "tesro", SCHEME_ID + ".learnings")
        self.settings_path = os.path.join(self.config_home, "tesro", "ibus.conf")
        self.scheme_dir = scheme_dir
        self.daemon = None
        self.bus = None
        self.environment = self.sandbox_environment(engine_environment or {})
        self.write_component()

    def directory(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, mode=0o700)
        return path

    def sandbox_environment(self, engine_environment):
        environment = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "IBUS_ADDRESS",
                     "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TESRO_IBUS_LEARN", "TESRO_BUSY_TIMEOUT_MS"):
            environment.pop(name, None)
        environment.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.directory("cache"),
            "XDG_DATA_HOME": self.data_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "IBUS_COMPONENT_PATH": self.component_dir,
            "IBUS_ADDRESS_FILE": self.address_file,
            "TESRO_SCHEME_DIR": self.scheme_dir,
            "TESRO_IBUS_TIMING": "1",
            "LC_ALL": "C.UTF-8",  # log lines keep the words they quote
            # GLib's type system keeps its allocations until exit; only real
            # memory errors matter in the engine.
            "ASAN_OPTIONS": (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"),
        })
        environment.update(engine_environment)
        return environment

    def write_component(self):
        """The build tree's component file, with the engine run under fatal criticals."""
        with open(required_environment("TESRO_IBUS_COMPONENT"), encoding="utf-8") as source:
            component = source.read()
        component, count = re.subn(r"<exec>(.*?)</exec>",
                                   r"<exec>/usr/bin/env G_DEBUG=fatal-criticals \1</exec>", component)
        if count != 1:
            raise RuntimeError("the component file has no <exec> element")
        with open(os.path.join(self.component_dir, "tesro.xml"), "w", encoding="utf-8") as target:
            target.write(component)

    def tool(self, *arguments):
        """Runs the command-line tool in the sandbox, on the same scheme and per-user files."""
        command = [required_environment("TESRO_BIN"), "--scheme-dir", self.scheme_dir, *arguments]
        result = subprocess.run(command, env=self.environment, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return result.stdout

    def start(self):
        self.log = open(self.log_path, "w")
        self.daemon = subprocess.Popen(
            ["ibus-daemon", "--panel=disable", "--emoji-extension=disable", "--config=disable",
             "--cache=none", "--verbose"],
            env=self.environment, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not self.address_names_daemon():
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("ibus-daemon did not start:\n" + self.read_log())
            time.sleep(0.05)
        # The client library reads these when it connects.
        for name in ("IBUS_ADDRESS_FILE", "XDG_CONFIG_HOME", "HOME"):
            os.environ[name] = self.environment[name]
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "IBUS_ADDRESS"):
            os.environ.pop(name, None)
        self.bus = IBus.Bus.new()
        if not self.bus.is_connected():
            raise RuntimeError("cannot connect to the sandbox's ibus-daemon")
        if not self.bus.set_global_engine(ENGINE_NAME):
            raise RuntimeError(f"cannot activate {ENGINE_NAME}:\n" + self.read_log())

    def address_names_daemon(self):
        try:
            with open(self.address_file, encoding="utf-8") as address:
                return f"IBUS_DAEMON_PID={self.daemon.pid}" in address.read()
        except FileNotFoundError:
            return False

    def engine_pids(self):
        """The engine processes the daemon started."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    command = cmdline.read()
            except OSError:
                continue
            if int(fields[1]) == self.daemon.pid and b"ibus-engine-tesro" in command and fields[0] != "Z":
                pids.append(int(entry))
        return pids

    def read_log(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def stop(self):
        engines = self.engine_pids() if self.daemon else []
        if self.bus is not None and self.bus.is_connected():
            try:
                self.bus.exit(False)
            except GLib.Error:
                pass
        if self.daemon is not None:
            try:
                self.daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()
        # The engine leaves when the daemon goes; a stuck one is ended here.
        deadline = time.monotonic() + 10
        for pid in engines:
            while os.path.exists(f"/proc/{pid}") and not self.is_zombie(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if os.path.exists(f"/proc/{pid}") and not self.is_zombie(pid):
                os.kill(pid, signal.SIGKILL)
        if self.daemon is not None:
            self.log.close()

    @staticmethod
    def is_zombie(pid):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Context:
    """One input context of a pretend application, recording what the engine shows."""

    def __init__(self, bus):
        self.context = bus.create_input_context("tesro-test")
        self.context.set_capabilities(CAPABILITIES)
        self.committed = ""
        self.preedit = ""
        self.preedit_visible = False
        self.candidates = []
        self.cursor = 0
        self.page_size = 0
        self.orientation = None
        self.table_visible = False
        self.auxiliary = ""
        self.auxiliary_visible = False
        self.properties = {}
        self.round_trips = []
        self.context.connect("commit-text", self.on_commit)
        self.context.connect("update-preedit-text", self.on_preedit)
        self.context.connect("show-preedit-text", lambda _context: self.set_preedit_visible(True))
        self.context.connect("hide-preedit-text", lambda _context: self.set_preedit_visible(False))
        self.context.connect("update-lookup-table", self.on_table)
        self.context.connect("show-lookup-table", lambda _context: self.set_table_visible(True))
        self.context.connect("hide-lookup-table", lambda _context: self.set_table_visible(False))
        self.context.connect("update-auxiliary-text", self.on_auxiliary)
        self.context.connect("show-auxiliary-text", lambda _context: self.set_auxiliary_visible(True))
        self.context.connect("hide-auxiliary-text", lambda _context: self.set_auxiliary_visible(False))
        self.context.connect("register-properties", self.on_properties)
        self.context.connect("update-property", lambda _context, prop: self.record_property(prop))
        self.context.focus_in()
        pump()
        # The engine shows its panel menu when it gets the focus.
        self.wait_until(lambda: self.properties, timeout=2.0)

    def on_commit(self, _context, text):
        self.committed += text.get_text()

    def on_preedit(self, _context, text, _cursor, visible):
        self.preedit = text.get_text()
        self.preedit_visible = visible

    def set_preedit_visible(self, visible):
        self.preedit_visible = visible

    def on_table(self, _context, table, visible):
        self.candidates = [table.get_candidate(index).get_text()
                           for index in range(table.get_number_of_candidates())]
        self.cursor = table.get_cursor_pos()
        self.page_size = table.get_page_size()
        self.orientation = table.get_orientation()
        self.table_visible = visible

    def set_table_visible(self, visible):
        self.table_visible = visible

    def on_auxiliary(self, _context, text, visible):
        self.auxiliary = text.get_text()
        self.auxiliary_visible = visible

    def set_auxiliary_visible(self, visible):
        self.auxiliary_visible = visible

    def on_properties(self, _context, properties):
        self.properties = {}
        index = 0
        while properties.get(index) is not None:
            self.record_property(properties.get(index))
            index += 1

    def record_property(self, prop):
        """Properties by key, submenu items included: (label, checked)."""
        self.properties[prop.get_key()] = (prop.get_label().get_text(),
                                           prop.get_state() == IBus.PropState.CHECKED)
        submenu = prop.get_sub_props()
        index = 0
        while submenu is not None and submenu.get(index) is not None:
            self.record_property(submenu.get(index))
            index += 1

    def activate(self, name, checked=True):
        """Chooses an item of the engine's panel menu, as the panel does."""
        state = IBus.PropState.CHECKED if checked else IBus.PropState.UNCHECKED
        self.context.property_activate(name, state)
        pump(0.1)

    @property
    def shown_preedit(self):
        return self.preedit if self.preedit_visible else ""

    @property
    def shown_auxiliary(self):
        return self.auxiliary if self.auxiliary_visible else ""

    @property
    def shown_candidates(self):
        return self.candidates if self.table_visible else []

    def key(self, keyval, state=0):
        """Presses and releases a key; true when the engine used the press."""
        started = time.perf_counter()
        used = self.context.process_key_event(keyval, 0, state)
        self.round_trips.append(time.perf_counter() - started)
        pump()
        released = self.context.process_key_event(keyval, 0, state | IBus.ModifierType.RELEASE_MASK)
        pump()
        if released:
            raise AssertionError(f"the engine used the release of key 0x{keyval:x}")
        return used

    def wait_until(self, condition, timeout=5.0):
        """For calls that do not wait for the engine (focus, reset): pumps until
        the condition holds; false when it never did."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() >= deadline:
                return False
            pump(0.01)
        return True

    def type(self, text):
        """Types each character, with Shift where a US keyboard needs it; true
        when the engine used every key."""
        return all([self.key(IBus.unicode_to_keyval(character),
                             IBus.ModifierType.SHIFT_MASK if character in SHIFTED else 0)
                    for character in text])

    def close(self):
        self.context.focus_out()
        pump()
        self.context.destroy()
