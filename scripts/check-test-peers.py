#!/usr/bin/env python3
"""Fails when a test requires a program or python module that no package of
the install script brings.

The cross-checks ask for their peers through telvtest: TELV_REQUIRE_PROGRAM,
HaveProgram, TELV_REQUIRE_PYTHON, XELO_REQUIRE_PEER, PythonHas and
MissingPythonModules; they start programs through RunProgram and RunCommand
and python scripts through RunPython. Under CI=true a missing peer fails its
test, so a fresh machine passes only when scripts/install-deps.sh installs
every one of them. The script keeps a table from each program and module to
its Debian package (TEST_PEERS); this check reads the tests and fails for
every program or module that has no row there, and for every row whose
package is not in the script's PACKAGES list, which it installs.

It reads files only: what happens to be installed on this machine decides
nothing (python's own standard library is told by the interpreter's list of
its module names, which is part of the interpreter, not of what is installed).

Usage: check-test-peers.py [--root DIR]  (exits non-zero on a finding)"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tests"))
from suite_scan import suite_files, without_comment  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# Shell words that a command line may start with and that are no program.
SHELL_WORDS = {"command", "exec", "cd", "set", "export", "test", "[", "true", "false", "echo", "printf",
               "read", "trap", "wait", "kill", "ulimit", "umask", "if", "for", "while", "do", "then"}

STRING = r'"((?:[^"\\]|\\.)*)"'
PROGRAM_CALLS = [
    re.compile(r"\bTELV_REQUIRE_PROGRAM\s*\(\s*" + STRING),
    re.compile(r"\bHaveProgram\s*\(\s*" + STRING),
    re.compile(r"\bRunProgram\s*\(\s*\{\s*" + STRING),
    re.compile(r"\bposix_spawnp\s*\([^,]+,\s*" + STRING),
]
# A loop over literal names whose variable is required: for (x : {"a", "b"}) TELV_REQUIRE_PROGRAM(x);
PROGRAM_LOOP = re.compile(r"for\s*\([^:]*\b(\w+)\s*:\s*\{([^}]*)\}\s*\)\s*(?:\{\s*)?TELV_REQUIRE_PROGRAM\s*\(\s*(\w+)\s*\)")
SHELL_CALLS = re.compile(r"\bRun(?:Command|Shell)\s*\(\s*" + STRING)
MODULE_CALLS = [
    re.compile(r"\bTELV_REQUIRE_PYTHON\s*\(\s*" + STRING),
    re.compile(r"\bXELO_REQUIRE_PEER\s*\(\s*" + STRING),
    re.compile(r"\bPythonHas\s*\(\s*" + STRING),
    re.compile(r"\bMissingPythonModules\s*\(\s*" + STRING),
]
PY_IMPORT = re.compile(r"^\s*(?:import\s+([\w.]+(?:\s*,\s*[\w.]+)*)|from\s+([\w.]+)\s+import\b)")
PY_SUBPROCESS = re.compile(r"\bsubprocess\.(?:run|Popen|call|check_call|check_output)\s*\(\s*\[\s*[\"']([\w.+-]+)[\"']")


def read_packages(script_text):
    """The packages of the script's PACKAGES=( ... ) list."""
    block = re.search(r"^PACKAGES=\((.*?)^\)", script_text, re.S | re.M)
    if not block:
        raise SystemExit("check-test-peers: scripts/install-deps.sh has no PACKAGES=( ... ) list")
    return {word for line in block.group(1).splitlines() for word in line.split("#", 1)[0].split()}


def read_table(script_text):
    """{('program'|'python', name): package}."""
    block = re.search(r"^TEST_PEERS=\((.*?)^\)", script_text, re.S | re.M)
    if not block:
        raise SystemExit("check-test-peers: scripts/install-deps.sh has no TEST_PEERS=( ... ) table")
    table = {}
    for line in block.group(1).splitlines():
        line = line.split("#", 1)[0]
        for word in line.split():
            parts = word.split(":")
            if len(parts) == 3 and parts[0] == "python":
                table[("python", parts[1])] = parts[2]
            elif len(parts) == 2:
                table[("program", parts[0])] = parts[1]
            else:
                raise SystemExit("check-test-peers: TEST_PEERS row '%s' is neither program:package nor "
                                 "python:module:package" % word)
    return table


def shell_programs(line):
    """The programs a shell command line starts: the first word of each
    command (after |, ;, &&, ||, a subshell's parenthesis), as far as the
    literal shows it."""
    found = []
    for command in re.split(r"\|\||&&|[|;(`]|\$\(", line):
        words = command.strip().split()
        while words and re.match(r"^\w+=", words[0]):
            words = words[1:]
        if not words:
            continue
        word = words[0]
        if re.fullmatch(r"[A-Za-z][\w.+-]*", word) and word not in SHELL_WORDS:
            found.append(word)
    return found


def requirements(root):
    """[(kind, name, where)] of every program and module the suite needs."""
    local_modules = set()
    for top, _, files in os.walk(root):
        if "/." in top or "/build" in top.replace(root, ""):
            continue
        local_modules.update(f[:-3] for f in files if f.endswith(".py"))
    needs = []
    for rel in suite_files(root, (".cpp", ".h", ".hpp", ".cc", ".py"), "scripts/check-test-peers.py"):
        python = rel.endswith(".py")
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        for number, raw in enumerate(lines, 1):
            where = "%s:%d" % (rel, number)
            line = without_comment(raw, "#" if python else "//")
            if python:
                m = PY_IMPORT.match(line)
                if m:
                    names = m.group(1).split(",") if m.group(1) else [m.group(2)]
                    for name in names:
                        needs.append(("python", name.strip().split(".")[0], where))
                for m in PY_SUBPROCESS.finditer(line):
                    needs.append(("program", m.group(1), where))
                continue
            for pattern in PROGRAM_CALLS:
                for m in pattern.finditer(line):
                    needs.append(("program", m.group(1), where))
            for m in PROGRAM_LOOP.finditer(line):
                if m.group(1) == m.group(3):
                    for name in re.findall(STRING, m.group(2)):
                        needs.append(("program", name, where))
            for m in SHELL_CALLS.finditer(line):
                for name in shell_programs(m.group(1)):
                    needs.append(("program", name, where))
            for pattern in MODULE_CALLS:
                for m in pattern.finditer(line):
                    for name in m.group(1).split(","):
                        if name.strip():
                            needs.append(("python", name.strip().split(".")[0], where))
            # Python scripts written inside the C++ tests (RunPython): their
            # imports stand at the start of a line of a raw string.
            m = PY_IMPORT.match(raw)
            if m and (raw.lstrip().startswith(("import ", "from ")) and not raw.rstrip().endswith(";")):
                names = m.group(1).split(",") if m.group(1) else [m.group(2)]
                for name in names:
                    needs.append(("python", name.strip().split(".")[0], where))
    return [(k, n, w) for k, n, w in needs
            if not (k == "python" and (n in sys.stdlib_module_names or n in local_modules))]


def findings(root):
    with open(os.path.join(root, "scripts", "install-deps.sh"), encoding="utf-8") as f:
        text = f.read()
    table, packages = read_table(text), read_packages(text)
    uninstalled = ["scripts/install-deps.sh: TEST_PEERS names the package '%s' for %s '%s', which PACKAGES does not "
                   "list, so a fresh machine lacks it" % (package, "python module" if kind == "python" else "program", name)
                   for (kind, name), package in sorted(table.items()) if package not in packages]
    missing = {}
    for kind, name, where in requirements(root):
        if (kind, name) not in table:
            missing.setdefault((kind, name), where)
    return uninstalled + ["%s: the tests require %s '%s', which no row of TEST_PEERS in scripts/install-deps.sh names "
            "(add '%s' with the Debian package that brings it)"
            % (where, "python module" if kind == "python" else "program", name,
               ("python:%s:PACKAGE" if kind == "python" else "%s:PACKAGE") % name)
            for (kind, name), where in sorted(missing.items(), key=lambda item: item[1])]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=ROOT)
    args = parser.parse_args()
    problems = findings(os.path.abspath(args.root))
    for p in problems:
        print(p)
    if problems:
        print("check-test-peers: %d program(s) or module(s) that a fresh machine would lack" % len(problems))
        return 1
    print("check-test-peers: every program and python module the tests require comes from a package "
          "the install script names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
