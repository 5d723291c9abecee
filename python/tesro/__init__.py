"""Phonetic typing for Indic scripts.

    import tesro
    with tesro.open("ml-unicode", learnings=None) as handle:
        handle.transliterate("kadal")      # [('കടൽ', 1), ...]
        handle.transliterate_text("ente veedu evide?")

Texts go in and come out as str. Every failure of the library raises
tesro.Error with the library's message (and its status code in .status).
"""

import os
import re
from collections import namedtuple

from . import _paths
from ._tesro import Error, Handle as _NativeHandle, version as _version

__all__ = ["Error", "Tesro", "LearnFileResult", "open", "transliterate_text", "default_learnings_path",
           "__version__"]

__version__ = _version()
Error.__module__ = __name__

#: Result of Tesro.learn_file: lines read, and how many of them were not learnt.
LearnFileResult = namedtuple("LearnFileResult", ["lines", "failed"])


class _UserFile:
    def __repr__(self):
        return "USER_LEARNINGS"


#: The per-user learnings file, shared with the tesro tool and the IBus engine.
USER_LEARNINGS = _UserFile()


def default_learnings_path(scheme_id):
    """$XDG_DATA_HOME/tesro/<scheme id>.learnings (~/.local/share by default)."""
    base = os.environ.get("XDG_DATA_HOME", "")
    if not base.startswith("/"):
        home = os.path.expanduser("~")
        if not home or home == "~":
            raise Error("cannot find a home directory for the learnings file; pass learnings=PATH")
        base = os.path.join(home, ".local", "share")
    return os.path.join(base, "tesro", scheme_id + ".learnings")


def _is_path(scheme):
    return os.sep in scheme or scheme.endswith(".tsf")


def _bundled_scheme_dir(scheme_id):
    """The scheme directory installed (or built) with this module, if it has the scheme."""
    directory = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _paths.SCHEME_DIR))
    return directory if os.path.isfile(os.path.join(directory, scheme_id + ".tsf")) else None


class Tesro:
    """An open scheme, with an optional learnings file. Use tesro.open()."""

    def __init__(self, native):
        self._native = native
        self._word_pattern = None

    # Opening and closing

    def close(self):
        """Releases the handle; later calls raise Error. Closing twice is harmless."""
        self._native.close()

    @property
    def closed(self):
        return self._native.closed

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __repr__(self):
        if self.closed:
            return "<tesro.Tesro closed>"
        return "<tesro.Tesro %s learnings=%r>" % (self.scheme_file, self.learnings_file)

    @property
    def scheme_file(self):
        """Path of the scheme file."""
        return self._native.scheme_file

    @property
    def scheme_id(self):
        """Identifier of the scheme, such as 'ml-unicode', or None."""
        return self._native.scheme_id

    @property
    def learnings_file(self):
        """Path of the learnings file, or None when there is none."""
        return self._native.learnings_file

    # Typing

    def transliterate(self, text):
        """Ranked candidates for one Latin word: a list of (word, confidence)."""
        return self._native.transliterate(text)

    def transliterate_text(self, text):
        """Transliterates every word of a text and keeps everything else.

        A word is a run of characters the scheme's patterns use; spaces,
        punctuation and script text between words are kept as they are.
        Each word becomes its first candidate.
        """
        if self._word_pattern is None:
            characters = "".join(c for c in self._native.pattern_characters() if not c.isspace())
            if not characters:
                return text
            self._word_pattern = re.compile("[%s]+" % re.escape(characters))
        return self._word_pattern.sub(lambda match: self._native.transliterate(match.group(0))[0][0], text)

    def reverse(self, word):
        """The Latin text that types a word of the script."""
        return self._native.reverse(word)

    # Learning (needs a learnings file)

    def learn(self, word):
        """Learns a word of the script (and its stems)."""
        self._native.learn(word)

    def learn_file(self, path, progress=None):
        """Learns a corpus: one word per line, optionally followed by a count.

        progress, if given, is called after every line as
        progress(lines, failed, word, learned). An exception it raises is
        raised again once the file has been read to its end (the library
        cannot stop half-way); no further progress calls are made.
        """
        return LearnFileResult(*self._native.learn_file(os.fspath(path), progress))

    def forget(self, word):
        """Deletes a learnt word; forgetting an unknown word is not an error."""
        self._native.forget(word)

    def known(self, word):
        """Whether the word is in the learnings file."""
        return self._native.known(word)

    def export(self, directory, full=False, words_per_file=1000):
        """Writes the learnt words into directory as numbered files.

        Text files 0.txt, 1.txt, ... with lines "word confidence", or with
        full=True JSON files 0.words.txt, ... of every stored word and its
        patterns. Returns the number of words written.
        """
        if words_per_file <= 0:
            raise Error("words_per_file must be positive")
        return self._native.export(os.fspath(directory), bool(full), int(words_per_file))


def open(scheme="ml-unicode", learnings=USER_LEARNINGS, scheme_dir=None):
    """Opens a scheme by identifier ("ml-unicode") or by the path of a .tsf file.

    learnings: a path of a learnings file (created when absent), None for
    none, or, by default, the per-user file that the tesro tool and the IBus
    engine share. scheme_dir: a directory searched first for an identifier.
    """
    scheme = os.fspath(scheme)
    if not isinstance(scheme, str):
        raise TypeError("scheme must be a str or a path")
    if _is_path(scheme):
        if not os.path.isfile(scheme):
            raise Error("cannot open the scheme file '%s': no such file" % scheme)
        # The library would turn an empty file into an empty scheme.
        if os.path.getsize(scheme) == 0:
            raise Error("cannot open the scheme file '%s': not a scheme file" % scheme)
        native = _NativeHandle.open_file(scheme)
    else:
        if scheme_dir is not None:
            scheme_dir = os.fspath(scheme_dir)
            if not os.path.isdir(scheme_dir):
                raise Error("the scheme directory '%s' does not exist" % scheme_dir)
        native = _NativeHandle.open_id(scheme, scheme_dir or _bundled_scheme_dir(scheme))
    handle = Tesro(native)
    try:
        if learnings is USER_LEARNINGS:
            learnings = default_learnings_path(handle.scheme_id or scheme)
            try:
                os.makedirs(os.path.dirname(learnings), mode=0o700, exist_ok=True)
            except OSError as error:
                raise Error("cannot create the directory for '%s': %s" % (learnings, error.strerror)) from None
        elif learnings is not None:
            learnings = os.fspath(learnings)
        native.set_learnings(learnings)
    except BaseException:
        handle.close()
        raise
    return handle


def transliterate_text(text, scheme="ml-unicode", learnings=USER_LEARNINGS):
    """Opens the scheme, transliterates a whole text (see Tesro.transliterate_text), closes it."""
    with open(scheme, learnings=learnings) as handle:
        return handle.transliterate_text(text)
