#!/usr/bin/env python3
"""The "Limits" section of README.md: every line names a test or benchmark
that exists in the sources, and the help book's first page says the same
lines (without the names of the tests)."""
import html
import os
import re
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SHOWN_BY = re.compile(r"\s*\(shown by ([^)]*)\)\s*$")


def readme_limits():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Limits\n", 1)[1].split("\n## ", 1)[0]
    return [line[2:] for line in section.splitlines() if line.startswith("- ")]


def help_limits():
    with open(os.path.join(ROOT, "korviewer", "help", "html", "index.html"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("<h2>Limits</h2>", 1)[1].split("</ul>", 1)[0]
    items = re.findall(r"<li>(.*?)</li>", section, re.S)
    return [" ".join(html.unescape(re.sub(r"<[^>]+>", "", i)).split()) for i in items]


def plain(line):
    """A README line as the help book says it: no test names, no markup."""
    line = SHOWN_BY.sub("", line)
    line = line.replace("**", "").replace("`", "")
    return " ".join(line.split())


def source_names():
    tests, benches = set(), set()
    test_re = re.compile(r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)
    bench_re = re.compile(r"^\s*BENCHMARK\(\s*(\w+)\s*\)", re.M)
    for top, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if not name.endswith(".cpp"):
                continue
            with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            if "/tests" in top:
                tests.update(f"{a}.{b}" for a, b in test_re.findall(text))
            if "/bench" in top:
                benches.update(bench_re.findall(text))
    return tests, benches


class Limits(unittest.TestCase):
    def test_every_line_names_what_shows_it_and_that_exists(self):
        lines = readme_limits()
        self.assertGreater(len(lines), 0)
        tests, benches = source_names()
        for line in lines:
            m = SHOWN_BY.search(line)
            self.assertIsNotNone(m, "no (shown by ...) in: " + line)
            for name in re.findall(r"`([^`]+)`", m.group(1)):
                self.assertTrue(name in tests or name in benches, f"{name} is neither a test nor a benchmark")

    def test_the_help_book_says_the_same_lines(self):
        self.assertEqual(help_limits(), [plain(l) for l in readme_limits()])


if __name__ == "__main__":
    if "--print-help" in sys.argv:
        for line in readme_limits():
            print("<li>" + html.escape(plain(line), quote=False) + "</li>")
        sys.exit(0)
    unittest.main()
