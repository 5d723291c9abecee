"""The tesro Python module over the built library and the bundled scheme."""

import json
import os

import pytest

import tesro


@pytest.fixture
def plain():
    with tesro.open("ml-unicode", learnings=None) as handle:
        yield handle


@pytest.fixture
def learning(tmp_path):
    with tesro.open("ml-unicode", learnings=tmp_path / "test.learnings") as handle:
        yield handle


@pytest.mark.parametrize("latin, word", [
    ("kadal", "കടൽ"),
    ("malayaaLam", "മലയാളം"),
    ("avante", "അവന്റെ"),
    ("amma", "അമ്മ"),
    ("k", "ക്"),
    ("", ""),
])
def test_transliterate_and_reverse(plain, latin, word):
    candidates = plain.transliterate(latin)
    assert candidates[0] == (word, 1)
    assert all(isinstance(text, str) and isinstance(confidence, int) for text, confidence in candidates)
    if latin:
        assert plain.transliterate(plain.reverse(word))[0][0] == word


@pytest.mark.parametrize("text, expected", [
    ("ente veedu evide", "എന്റെ വീടു എവിടെ"),
    ("  ente,\tveedu?\n", "  എന്റെ,\tവീടു?\n"),
    ("kadal 2026!", "കടൽ 2026!"),
    ("നന്ദി, amma.", "നന്ദി, അമ്മ."),
    ("", ""),
    (" ... ", " ... "),
])
def test_transliterate_text_keeps_what_is_not_a_word(plain, text, expected):
    assert plain.transliterate_text(text) == expected


def test_module_level_transliterate_text_uses_the_user_file(private_home):
    assert tesro.transliterate_text("ente veedu evide") == "എന്റെ വീടു എവിടെ"
    assert (private_home / "data" / "tesro" / "ml-unicode.learnings").is_file()


def test_learn_then_transliterate_round_trip(tmp_path):
    path = tmp_path / "round.learnings"
    with tesro.open("ml-unicode", learnings=path) as handle:
        assert handle.transliterate("kaattu")[0][0] == "കാട്ടു"
        assert not handle.known("കാറ്റ്")
        handle.learn("കാറ്റ്")
        assert handle.known("കാറ്റ്")
    # Learnt words survive the handle: a new one on the same file ranks it first.
    with tesro.open("ml-unicode", learnings=path) as handle:
        assert handle.learnings_file == str(path)
        assert handle.transliterate("kaattu")[0][0] == "കാറ്റ്"
        handle.forget("കാറ്റ്")
        assert not handle.known("കാറ്റ്")
        handle.forget("കാറ്റ്")  # forgetting an unknown word is no error


def test_learn_file_reports_every_line(learning, tmp_path):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text("കടൽ 7\ntoo many fields\n\nമലയാളം\n", encoding="utf-8")
    calls = []
    result = learning.learn_file(corpus, progress=lambda *line: calls.append(line))
    assert result == (4, 2)
    assert result.lines == 4 and result.failed == 2
    assert calls == [(1, 0, "കടൽ", True), (2, 1, "too many fields", False),
                     (3, 2, "", False), (4, 2, "മലയാളം", True)]
    assert learning.known("കടൽ") and learning.known("മലയാളം")
    assert ("കടൽ", 7) in learning.transliterate("kadal")


def test_learn_file_raises_what_the_progress_callback_raised(learning, tmp_path):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text("കടൽ\nമലയാളം\n", encoding="utf-8")
    calls = []

    def progress(lines, failed, word, learned):
        calls.append(word)
        raise KeyError(word)

    with pytest.raises(KeyError):
        learning.learn_file(corpus, progress=progress)
    assert calls == ["കടൽ"]
    assert learning.known("മലയാളം")  # the file is still read to its end

    # The handle is inside the library while the callback runs.
    def reenter(lines, failed, word, learned):
        learning.transliterate("kadal")

    with pytest.raises(tesro.Error, match="busy"):
        learning.learn_file(corpus, progress=reenter)
    assert learning.transliterate("kadal")[0][0] == "കടൽ"


def test_export_writes_learnt_words(learning, tmp_path):
    for word in ("കടൽ", "മലയാളം", "അമ്മ"):
        learning.learn(word)
    out = tmp_path / "out"
    out.mkdir()
    assert learning.export(out, words_per_file=2) == 3
    lines = [line for name in ("0.txt", "1.txt")
             for line in (out / name).read_text(encoding="utf-8").splitlines()]
    assert sorted(line.split(" ")[0] for line in lines) == sorted(["കടൽ", "മലയാളം", "അമ്മ"])
    full = tmp_path / "full"
    full.mkdir()
    assert learning.export(full, full=True) >= 3  # prefixes and stems are stored words too
    words = {entry["word"] for entry in json.loads((full / "0.words.txt").read_text(encoding="utf-8"))}
    assert {"കടൽ", "മലയാളം", "അമ്മ"} <= words


def test_open_by_path_and_default_learnings(private_home):
    with tesro.open("ml-unicode", learnings=None) as handle:
        scheme_file = handle.scheme_file
    with tesro.open(scheme_file) as handle:
        assert handle.scheme_id == "ml-unicode"
        assert handle.learnings_file == str(private_home / "data" / "tesro" / "ml-unicode.learnings")
        handle.learn("കടൽ")
        assert handle.known("കടൽ")


def test_context_manager_closes_the_handle():
    with tesro.open("ml-unicode", learnings=None) as handle:
        assert not handle.closed
    assert handle.closed
    with pytest.raises(tesro.Error, match="closed"):
        handle.transliterate("kadal")
    handle.close()  # a second close is harmless


def raises(call, match, status=None):
    with pytest.raises(tesro.Error, match=match) as caught:
        call()
    assert isinstance(caught.value, Exception)
    if status is not None:
        assert caught.value.status == status
    return caught.value


def test_opening_errors(tmp_path):
    raises(lambda: tesro.open("no-such-scheme", learnings=None),
           "Failed to find symbols file for: no-such-scheme", status=2)
    missing = tmp_path / "missing.tsf"
    raises(lambda: tesro.open(str(missing)), "no such file")
    assert not missing.exists()  # nothing is created in its place
    empty = tmp_path / "empty.tsf"
    empty.touch()
    raises(lambda: tesro.open(str(empty), learnings=None), "not a scheme file")
    assert empty.stat().st_size == 0
    not_a_scheme = tmp_path / "text.tsf"
    not_a_scheme.write_text("this is not a scheme\n" * 100)
    raises(lambda: tesro.open(str(not_a_scheme), learnings=None), "cannot open the scheme file")
    raises(lambda: tesro.open("ml-unicode", learnings=tmp_path / "absent" / "x.learnings"),
           "cannot open the learnings file .*Can't open")
    raises(lambda: tesro.open("ml-unicode", learnings=tmp_path), "cannot open the learnings file")
    raises(lambda: tesro.open("ml-unicode", scheme_dir=tmp_path / "absent"), "does not exist")


def test_call_errors(plain, learning, tmp_path):
    store_off = "'words' store is not enabled."
    raises(lambda: plain.learn("കടൽ"), store_off, status=2)
    raises(lambda: plain.known("കടൽ"), store_off)
    raises(lambda: plain.forget("കടൽ"), store_off)
    raises(lambda: plain.export(tmp_path), "Failed to")
    raises(lambda: learning.learn_file(tmp_path / "absent.txt"), "Couldn't open file")
    raises(lambda: learning.learn(""), "invalid argument", status=3)
    raises(lambda: learning.export(tmp_path, words_per_file=0), "words_per_file")
    learning.learn("കടൽ")
    raises(lambda: learning.export(tmp_path / "absent"), "Failed to open")
    for call in (plain.transliterate, plain.reverse, learning.learn, learning.known):
        raises(lambda: call("ka\0dal"), "NUL")
    with pytest.raises(TypeError):
        plain.transliterate(b"kadal")
