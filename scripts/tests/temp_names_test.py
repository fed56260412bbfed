#!/usr/bin/env python3
"""No test writes a fixed name into the shared temporary folder.

Several runs of the suite may share one machine (suites of two checkouts,
or of two builds, side by side): a file that a test makes as /tmp/<name>
is then written by one run while the other reads it. Every test file
(the tests, end-to-end, fuzz and test-support folders) that reaches the
shared folder (gtest's TempDir(), std::filesystem::temp_directory_path(),
$TMPDIR or a "/tmp" literal) must make its name unique there in the same
statement: a mkdtemp/mkstemp pattern (XXXXXX) or the process id. The usual
way is telvtest::TempDir, a fresh folder of the test's own.

A "/tmp/..." literal that is only a text (a file name typed into a field,
a path taken apart) is listed below with what the test does with it.

Usage: temp_names_test.py (from CTest; exits non-zero on a finding)"""
import os
import re
import sys
import unittest

from suite_scan import suite_files, without_comment

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

SOURCE = (".cpp", ".h", ".hpp", ".cc", ".py", ".sh")

REACH = re.compile(r"testing::TempDir\(\)|temp_directory_path\(\)|getenv\(\s*\"TMPDIR\"\s*\)|\"/tmp(?:/|\")")
UNIQUE = re.compile(r"XXXXXX|getpid")
STATEMENT_LINES = 4  # the line that reaches the folder and the three after it

# Literals that name no file of the test: (file, literal, what the test does with it).
TEXT_ONLY = {
    ("korgui/tests/FileDialogTest.cpp", "\"/tmp/plain name.png\""): "a name whose letters are checked",
    ("korgui/tests/FileDialogTest.cpp", "\"/tmp/caf"): "a name whose letters are checked",
    ("korlib/korlib2core/tests/FileIo/PathTest.cpp", "\"/tmp//x.tar.gz\""): "a path taken apart",
    ("korlib/korlib2core/tests/System/StringTest.cpp", "\"/tmp/x\""): "a text put into a message",
    ("wigpak_zarnparams/tests/AutoDialogTest.cpp", "\"/tmp/out.csv\""): "the text of a file field",
    ("wigpak_zarnparams/e2e/ParamDialogWalkTest.cpp", "\"/tmp/walk-folder\""): "the text of a folder setting",
    ("testsupport/tests/gl/DisplayTest.cpp", "\"/tmp/.X"): "the X servers' own lock files and sockets",
    ("scripts/tests/xvfb_exec_test.py", "\"/tmp/.X11-unix/X\""): "the X server's socket",
}


def findings(path, text):
    """(line number, line) of every reach of the shared folder without a unique name."""
    lines = text.splitlines()
    found = []
    for i, line in enumerate(lines):
        code = without_comment(line, "#" if path.endswith((".py", ".sh")) else "//")
        for m in REACH.finditer(code):
            rest = code[m.start():]
            if any(path == f and rest.startswith(lit) for (f, lit) in TEXT_ONLY):
                continue
            if UNIQUE.search("\n".join(lines[i:i + STATEMENT_LINES])):
                continue
            found.append((i + 1, line.strip()))
            break
    return found


class SharedTempNames(unittest.TestCase):
    def test_planted_cases(self):
        cases = [
            ('const std::string p = ::testing::TempDir() + "cut.txt";', True),
            ('const auto d = std::filesystem::temp_directory_path() / "oracle";', True),
            ('const char* t = std::getenv("TMPDIR");\nstd::string f = std::string(t ? t : "/tmp") + "/x.raw";', True),
            ('std::ofstream out("/tmp/samples.txt");', True),
            ('std::string d = std::string(t && *t ? t : "/tmp") + "/fuzz-" + std::to_string(::getpid());', False),
            ('char dir[] = "/tmp/sysinfo-tests-XXXXXX";', False),
            ('const char* base = std::getenv("TMPDIR");\nstd::string tmpl = base + "/t-XXXXXX";', False),
            ('telvtest::TempDir dir;\nconst std::string p = dir.File("cut.txt");', False),
            ('// ::testing::TempDir() is the shared folder', False),
        ]
        for snippet, flagged in cases:
            with self.subTest(snippet=snippet):
                self.assertEqual(bool(findings("x/tests/T.cpp", snippet)), flagged)
        # A listed text is one only in its own file.
        self.assertFalse(findings("korgui/tests/FileDialogTest.cpp", 'Check("/tmp/plain name.png");'))
        self.assertTrue(findings("korgui/tests/Other.cpp", 'Write("/tmp/plain name.png");'))

    def test_suite_names_no_shared_temporary_file(self):
        files = list(suite_files(ROOT, SOURCE, "scripts/tests/temp_names_test.py"))
        self.assertGreater(len(files), 500)
        bad = []
        for path in files:
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                bad += [f"{path}:{n}: {line}" for n, line in findings(path, f.read())]
        self.assertEqual(bad, [], "fixed names in the shared temporary folder (use telvtest::TempDir):\n"
                         + "\n".join(bad))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
