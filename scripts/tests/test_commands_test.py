#!/usr/bin/env python3
"""Every command a test starts reads /dev/null, never the test's own input.

A test run from a terminal, or from a loop that reads lines, hands its
standard input to every program it starts that does not get another one: a
program that reads its input (ffmpeg reads keys from it while it works)
then waits at the terminal or eats the lines of the loop. Every test file
(the tests, end-to-end, fuzz and test-support folders, and scripts/tests)
starts its commands so that they read /dev/null:

- shell command lines through telvtest::RunCommand or telvtest::RunShell,
  or, where a caller runs popen itself, through telvtest::WithoutInput (or
  with "exec </dev/null" in front of the line);
- posix_spawn with a file action that opens /dev/null as descriptor 0;
- a QProcess with setStandardInputFile(QProcess::nullDevice());
- exec calls after a fork with /dev/null opened just before;
- python's subprocess with stdin= (subprocess.DEVNULL) or input=; never
  os.system or os.popen;
- and ffmpeg, which reads its input even so unless told not to, with
  -nostdin.

Usage: test_commands_test.py (from CTest; exits non-zero on a finding)"""
import os
import re
import sys
import unittest

from suite_scan import suite_files, without_comment

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

SOURCE = (".cpp", ".h", ".hpp", ".cc", ".py")

# (pattern of the call, pattern that must be near it, lines before, lines after, what is missing)
CPP_RULES = [
    (re.compile(r"(?<![\w.>])(?:std::|::)?system\s*\("), re.compile(r"WithoutInput\("), 0, 1,
     "std::system without /dev/null as input (use telvtest::RunShell)"),
    (re.compile(r"(?<![\w.>])(?:::)?popen\s*\("), re.compile(r"WithoutInput\(|exec </dev/null"), 6, 1,
     "popen without /dev/null as input (telvtest::WithoutInput or telvtest::RunCommand)"),
    (re.compile(r"\bposix_spawnp?\s*\("), re.compile(r"addopen\([^,]+,\s*(?:0|STDIN_FILENO)\s*,\s*\"/dev/null\""),
     12, 0, "posix_spawn without a file action that opens /dev/null as descriptor 0"),
    (re.compile(r"(?<![\w.>])(?:::)?exec[lv]p?e?\s*\("), re.compile(r"\"/dev/null\""), 12, 0,
     "exec without /dev/null opened as the standard input"),
    (re.compile(r"(?<![\w.-])ffmpeg\s+-"), re.compile(r"-nostdin"), 0, 2, "ffmpeg without -nostdin"),
]
PY_RULES = [
    (re.compile(r"\bsubprocess\.(?:run|Popen|call|check_call|check_output)\s*\("), re.compile(r"\bstdin\s*=|\binput\s*="),
     0, 3, "subprocess without stdin=subprocess.DEVNULL"),
    (re.compile(r"\bos\.(?:system|popen)\s*\("), re.compile(r"(?!)"), 0, 0, "os.system/os.popen (use subprocess "
     "with stdin=subprocess.DEVNULL)"),
    (re.compile(r"[\"']ffmpeg[\"']\s*,|(?<![\w.-])ffmpeg\s+-"), re.compile(r"-nostdin"), 0, 2,
     "ffmpeg without -nostdin"),
]
QPROCESS = re.compile(r"\bQProcess\s+(\w+)\s*[;({]")


def findings(path, text):
    """(line number, what is missing) of every command started without /dev/null as input."""
    python = path.endswith(".py")
    lines = [without_comment(line, "#" if python else "//") for line in text.splitlines()]
    found = []
    for i, code in enumerate(lines):
        for call, needed, before, after, what in PY_RULES if python else CPP_RULES:
            if call.search(code) and not needed.search("\n".join(lines[max(0, i - before):i + after + 1])):
                found.append((i + 1, what))
        if not python:
            for m in QPROCESS.finditer(code):
                if not re.search(re.escape(m.group(1)) + r"\.setStandardInputFile\(", text):
                    found.append((i + 1, f"QProcess {m.group(1)} without setStandardInputFile(QProcess::nullDevice())"))
    return found


class CommandsReadNoInput(unittest.TestCase):
    def test_planted_cases(self):
        cases = [
            ('EXPECT_EQ(std::system(cmd.c_str()), 0);', True),
            ('EXPECT_EQ(system(cmd.c_str()), 0);', True),
            ('EXPECT_EQ(telvtest::RunShell(cmd), 0);', False),
            ('return std::system(WithoutInput(command).c_str());', False),
            ('FILE* p = popen(cmd.c_str(), "r");', True),
            ('FILE* p = popen(telvtest::WithoutInput(cmd).c_str(), "r");', False),
            ('command = "exec </dev/null\\n" + command;\nStResult r;\nFILE* p = popen(command.c_str(), "r");', False),
            ('posix_spawn_file_actions_addopen(&a, 1, out.c_str(), O_WRONLY, 0);\n'
             'posix_spawn(&pid, exe, &a, nullptr, argv, envp);', True),
            ('posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);\n'
             'posix_spawnp(&pid, exe, &a, nullptr, argv, envp);', False),
            ('QProcess child;\nchild.start(exe, {});', True),
            ('QProcess child;\nchild.setStandardInputFile(QProcess::nullDevice());\nchild.start(exe, {});', False),
            ('if (fork() == 0) execvp(argv[0], argv);', True),
            ('RunCommand("ffmpeg -v error -i " + path + " -f rawvideo -");', True),
            ('RunCommand("ffmpeg -nostdin -v error -i " + path);', False),
            ('RunCommand("ffprobe -v error " + path);', False),
            ('TELV_REQUIRE_PROGRAM("ffmpeg");', False),
            ('RunCommand("timeout 20 ffmpeg -i " + path);', True),
            ('// std::system(cmd) would hand on the input', False),
        ]
        for snippet, flagged in cases:
            with self.subTest(snippet=snippet):
                self.assertEqual(bool(findings("x/tests/T.cpp", snippet)), flagged)
        py_cases = [
            ('r = subprocess.run(["rm", "-rf", d])', True),
            ('r = subprocess.run([exe, "--x"],\n                   stdin=subprocess.DEVNULL, capture_output=True)', False),
            ('out = subprocess.check_output(cmd, input=b"")', False),
            ('os.system("ls")', True),
            ('subprocess.run(["ffmpeg", "-i", p], stdin=subprocess.DEVNULL)', True),
            ('subprocess.run(["ffmpeg", "-nostdin", "-i", p], stdin=subprocess.DEVNULL)', False),
            ('# subprocess.run(cmd) reads the input', False),
        ]
        for snippet, flagged in py_cases:
            with self.subTest(snippet=snippet):
                self.assertEqual(bool(findings("x/tests/t.py", snippet)), flagged)

    def test_every_command_of_the_suite_reads_no_input(self):
        files = list(suite_files(ROOT, SOURCE, "scripts/tests/test_commands_test.py"))
        self.assertGreater(len(files), 500)
        bad = []
        for path in files:
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                bad += [f"{path}:{n}: {what}" for n, what in findings(path, f.read())]
        self.assertEqual(bad, [], "commands that a test starts with its own standard input:\n" + "\n".join(bad))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
