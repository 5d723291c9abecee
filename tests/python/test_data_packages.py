"""debian/data-packages: one Debian data package per scheme definition."""

import os
import shutil
import subprocess
import sys

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def scheme(identifier, code, name):
    return '[scheme]\nidentifier = "%s"\nlang_code = "%s"\ndisplay_name = "%s"\n' % (identifier, code, name)


@pytest.fixture
def tree(tmp_path):
    shutil.copytree(os.path.join(SOURCE, "debian"), tmp_path / "debian",
                    ignore=shutil.ignore_patterns("tesro-data-*.install"))
    (tmp_path / "schemes").mkdir()
    return tmp_path


def run(tree, *arguments):
    return subprocess.run([sys.executable, str(tree / "debian" / "data-packages"), *arguments],
                          capture_output=True, text=True)


def packages(tree):
    control = (tree / "debian" / "control").read_text(encoding="utf-8")
    return [line.split(": ")[1] for line in control.splitlines() if line.startswith("Package: ")]


def test_one_package_per_scheme_and_stale_ones_go(tree):
    (tree / "schemes" / "ml.toml").write_text(scheme("ml-unicode", "ml", "Malayalam"))
    (tree / "schemes" / "hi.toml").write_text(scheme("hi-unicode", "hi", "Hindi"))
    assert run(tree, "--check").returncode == 1
    assert run(tree).returncode == 0
    assert run(tree, "--check").returncode == 0  # written files are what it would write again
    assert packages(tree)[-2:] == ["tesro-data-hi", "tesro-data-ml"]
    assert "libtesro3" in packages(tree)  # the fixed stanzas stay
    assert (tree / "debian" / "tesro-data-hi.install").read_text() == "usr/share/tesro/tsf/hi-unicode.*\n"
    assert "Hindi scheme (hi-unicode)" in (tree / "debian" / "control").read_text(encoding="utf-8")

    (tree / "schemes" / "hi.toml").unlink()
    assert run(tree).returncode == 0
    assert packages(tree)[-1] == "tesro-data-ml" and "tesro-data-hi" not in packages(tree)
    assert not (tree / "debian" / "tesro-data-hi.install").exists()


@pytest.mark.parametrize("definitions, message", [
    ({"a.toml": scheme("a-unicode", "xx", "A"), "b.toml": scheme("b-unicode", "xx", "B")}, "second scheme"),
    ({"a.toml": '[scheme]\nidentifier = "a-unicode"\n'}, "needs identifier and lang_code"),
    ({"a.toml": scheme("a-unicode", "X_Y", "A")}, "cannot be part of a package name"),
    ({}, "no scheme definitions"),
])
def test_refused_definitions(tree, definitions, message):
    for name, text in definitions.items():
        (tree / "schemes" / name).write_text(text)
    result = run(tree)
    assert result.returncode != 0 and message in result.stderr
