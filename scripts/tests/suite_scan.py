"""What the scans of the test suite share: which files make up the suite,
and a line without its comment.

Used by temp_names_test.py and test_commands_test.py (imported from this
folder)."""
import os

# Folders whose files make up the suite; benchmarks are run by hand.
SUITE_FOLDERS = {"tests", "e2e", "e2e-walk", "fuzz", "testsupport", "testplugins"}


def without_comment(line, mark):
    """The line up to a comment that starts outside a string."""
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'" and not (c == "'" and mark == "//"):
            quote = c
        elif line.startswith(mark, i):
            return line[:i]
        i += 1
    return line


def suite_files(root, endings, own):
    """The files of the suite below root (relative, '/'-separated) whose
    names end in one of `endings`, but for `own`, the scan that holds the
    patterns themselves."""
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        parts = [] if rel == "." else rel.split(os.sep)
        if parts and (parts[0].startswith(".") or parts[0].startswith("build")):
            dirs[:] = []
            continue
        in_suite = bool(SUITE_FOLDERS & set(parts)) or parts[:2] == ["scripts", "tests"]
        if not in_suite:
            continue
        for f in files:
            name = os.path.join(rel, f).replace(os.sep, "/")
            if f.endswith(endings) and name != own:
                yield name
