#!/usr/bin/env python3
"""Fails when the code drifts from the shared building blocks.

Checks the sources below src/ of every library (tests and benchmarks are
free) for:
  ladder      a hand ladder from a pixel type to a template instance
              (use korlib2image/Image/PixelDispatch.h): rungs that name the
              sample type as a template argument, a "using T = <sample>;", a
              "<sample>{}" or "static_cast<<sample>>(0)", and the two-step
              ladder that turns the pixel type into a number (a byte count)
              first and the number into a template instance later;
  release     Release() on an access object outside LineWalk.h (use the
              guards and walks of korlib2image/Image/LineWalk.h), also on
              the access an image hands out (".Access().Release()") and
              inside a guard's own Release(); an access decorator forwarding
              its own Release() to the access it wraps is its
              implementation, not a use;
  parameters  "parameters" read by hand in a plug-in library (declare the
              parameters on the tool frame, korlib2core/PluginSdk/CToolPlugin.h):
              the key itself, and reads of a path below it
              ("parameters/<key>") or through CToolPlugin::c_szParametersKey
              (an answer written under them is no read);
  exports     a hand-written plug-in export (CreatePluginInstanceEx,
              CreatePluginInstance, GetPluginList, ListPlugins with C
              linkage, alone or in an extern "C" block; use the plug-in
              table, korlib2core/PluginSdk/PluginTable.h);
  qt          a Qt include (<QWidget>, <QtCore/...>, <qwidget.h>) or a korgui
              include in korlib2core or korlib2image (they link no Qt; Qt
              code belongs in korgui);
and, in the files of the test suite (the tests, end-to-end, fuzz and
test-support folders, and scripts/tests) and of the benchmarks (bench):
  shell       a shell line built from an unquoted path: a call of
              system(), popen(), telvtest::RunCommand, RunShell or
              WithoutInput whose text joins a path (a temporary folder's
              file, a build folder's macro, the python interpreter, a
              variable named as a path or set from one) without
              telvtest::ShellQuote; in python a shell line (os.system,
              os.popen, subprocess with shell=True) built from a value
              without shlex.quote; in a shell script an unquoted $path;
and runs scripts/qualify-includes.py --check (every include names its
library) against the include links of a configured build (--include-dir,
by default build/include below the root; without them the check fails
rather than pass half the includes unchecked).

Code that predates a rule is listed in scripts/conventions-baseline.txt as
"<rule> <file> <count>": a file may hold at most that many hits of the rule.
A new hit anywhere else fails, with the file, the line and what to use
instead. When code moves onto the shared pieces, lower the counts with
--update (which never raises one: a count can only go down by hand review).

Usage: scripts/check-conventions.py [--root DIR] [--baseline FILE] [--update]
       [--no-includes | --include-dir DIR]
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tests"))
from suite_scan import suite_files  # noqa: E402

SAMPLE = (r"(?:unsigned\s+char|unsigned\s+short|unsigned\s+int|unsigned|signed\s+char|short|int|"
          r"(?:std::)?u?int(?:8|16|32|64)_t|float|double|bool|std::complex<\s*float\s*>)")
PIXEL_TEST = re.compile(r"(?:==\s*(?:TELV::)?IMAGE_[A-Z0-9_]+|(?:TELV::)?IMAGE_[A-Z0-9_]+\s*==|"
                        r"case\s+(?:TELV::)?IMAGE_[A-Z0-9_]+\s*:|==\s*typeid\(\s*" + SAMPLE + r"\s*\))")
# A rung's sample type: a template argument, an alias, a value-initialised
# sample or a zero of it (a tag).
TEMPLATE_ARG = re.compile(r"[<,]\s*" + SAMPLE + r"\s*[>,]|static_cast<\s*" + SAMPLE + r"\s*>\s*\(\s*0\s*\)|"
                          r"\busing\s+\w+\s*=\s*" + SAMPLE + r"\s*;|(?<![\w:<])" + SAMPLE + r"\s*\{\s*\}")
# The first step of a two-step ladder: a pixel-type test that sets a number.
NUMBER_SET = re.compile(r"\b([A-Za-z_]\w*)\s*=\s*\d+\s*;")
RELEASE = re.compile(r"(?:->|\.)\s*Release\s*\(\s*\)")
# The definition of an access object's own Release(): a decorator forwards
# the call to the access it wraps, which is its implementation, not a use.
RELEASE_DEFINITION = re.compile(r"(?:\b(\w+)\s*::\s*)?\bRelease\s*\(\s*\)\s*(?:const\s*)?(?:noexcept\s*)?"
                                r"(?:override\s*)?(?:final\s*)?\{")
# A class or struct head (its name and bases, up to the brace).
CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\s*(?:final\s*)?(:[^;{]*)?\{")
# An access object: its class is named as one, or derives from one
# (IAccess, IEdgeAccess, CAccess, an access adaptor or decorator).
ACCESS_CLASS = re.compile(r"Access(?:Adaptor|Decorator)?\b")
ACCESS_FILE = re.compile(r"\bIAccess\b|CreateAccess\s*\(|\bAccess\s*\(\s*\)")
PARAMETERS = re.compile(r"\"parameters\"")
# A read below "parameters": a path into it, or the frame's name of the key.
PARAMETERS_READ = re.compile(r"\"parameters/[^\"]*\"|\bc_szParametersKey\b")
# An answer written under it (a dialog's result, a tool run's request).
PARAMETERS_WRITE = re.compile(r"\bSet(?:Entry|Text)\s*\(|\bAdd\w*\s*\(|\bInsert\w*\s*\(")
EXPORT_NAMES = r"\b(?:CreatePluginInstanceEx|CreatePluginInstance|GetPluginList|ListPlugins)\s*\("
EXPORTS = re.compile(EXPORT_NAMES)
EXTERN = re.compile(r"\bextern\b")
EXTERN_C_BLOCK = re.compile(r"\bextern\s+\"C\"\s*\{")
EXTERN_C_ALONE = re.compile(r"\bextern\s+\"C\"\s*$")
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*[<\"](?:Q[A-Za-z]|q[a-z0-9_]*\.h[>\"]|korgui/)")

ADVICE = {
    "ladder": "dispatch once with TELV::DispatchPixelType over a PixelTypes set (korlib2image/Image/PixelDispatch.h)",
    "release": "hold the region with the guard or walk of korlib2image/Image/LineWalk.h",
    "parameters": "declare the parameters on the tool frame (korlib2core/PluginSdk/CToolPlugin.h)",
    "exports": "list the classes in the plug-in table (korlib2core/PluginSdk/PluginTable.h)",
    "qt": "korlib2core and korlib2image link no Qt and no korgui: move the Qt code to korgui",
    "shell": "start the program with its arguments as a list (telvtest::RunProgram; python: subprocess with a "
             "list), or quote each path once (telvtest::ShellQuote, ShellLine; shlex.quote; \"$var\" in a script)",
}

# Where a rule does not apply: the shared pieces themselves.
EXEMPT = {
    "ladder": ("korlib/korlib2image/src/Image/PixelDispatch.h",),
    "release": ("korlib/korlib2image/src/Image/LineWalk.h",),
    "parameters": (),
    "exports": ("korlib/korlib2core/src/PluginSdk/",),
    "qt": (),
    "shell": (),
}
LADDER_SPAN = 12  # lines within which two rungs make one ladder


def sources(root):
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        parts = [] if rel_top == "." else rel_top.split(os.sep)
        if parts and (parts[0].startswith(".") or parts[0].startswith("build")):
            dirs[:] = []
            continue
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        if "src" not in parts or "tests" in parts or "bench" in parts:
            continue
        for f in files:
            if f.endswith((".cpp", ".h", ".hpp", ".cc")):
                yield os.path.normpath(os.path.join(rel_top, f)).replace(os.sep, "/")


def strip_comments(lines):
    out, block = [], False
    for line in lines:
        text = line
        if block:
            end = text.find("*/")
            if end < 0:
                out.append("")
                continue
            text, block = text[end + 2:], False
        text = re.sub(r"/\*.*?\*/", "", text)
        start = text.find("/*")
        if start >= 0:
            text, block = text[:start], True
        comment = text.find("//")
        if comment >= 0:
            text = text[:comment]
        out.append(text)
    return out


def exempt(rule, path):
    return any(path == e or (e.endswith("/") and path.startswith(e)) for e in EXEMPT[rule])


def class_scopes(lines):
    """Per line, the innermost class or struct whose body holds it (its head:
    name and bases), or None."""
    scopes, stack, depth, pending = [], [], 0, ""
    for line in lines:
        scopes.append(stack[-1][1] if stack else None)
        # A head may run over several lines up to its brace.
        pending = (pending + " " + line) if pending else line
        m = CLASS_HEAD.search(pending)
        head_at = None
        if m:
            head_at = len(line) - (len(pending) - m.end())
        elif not re.search(r"\b(?:class|struct)\s+\w+[^;{]*$", pending):
            pending = ""
        for k, ch in enumerate(line):
            if ch == "{":
                if head_at is not None and k == head_at - 1:
                    stack.append((depth, (m.group(1), m.group(2) or "")))
                    head_at = None
                depth += 1
            elif ch == "}":
                depth -= 1
                while stack and stack[-1][0] >= depth:
                    stack.pop()
        if m:
            pending = ""
    return scopes


def is_access(name, bases):
    return bool(ACCESS_CLASS.search(name) or ACCESS_CLASS.search(bases))


def release_definitions(lines):
    """The Release() definitions of access objects: the indices of the lines
    that open one, and of the lines inside its body. A Release() of any other
    class (a guard's) is no forward: the calls in its body are uses."""
    scopes = class_scopes(lines)
    heads = {}
    for line in lines:
        for m in CLASS_HEAD.finditer(line):
            heads[m.group(1)] = m.group(2) or ""
    opening, inside = set(), set()
    i = 0
    while i < len(lines):
        m = RELEASE_DEFINITION.search(lines[i])
        if not m:
            i += 1
            continue
        owner = m.group(1)
        if owner:  # out of line: Class::Release()
            forwards = is_access(owner, heads.get(owner, ""))
        else:
            scope = scopes[i]
            forwards = scope is not None and is_access(*scope)
        if forwards:
            opening.add(i)
        depth = lines[i][m.end() - 1:].count("{") - lines[i][m.end() - 1:].count("}")
        j = i
        while depth > 0 and j + 1 < len(lines):
            j += 1
            if forwards:
                inside.add(j)
            depth += lines[j].count("{") - lines[j].count("}")
        i = j + 1
    return opening, inside


def release_hits(lines):
    opening, inside = release_definitions(lines)
    hits = []
    for i, l in enumerate(lines):
        if i in inside:
            continue
        m = RELEASE_DEFINITION.search(l)
        if m:
            # A definition's head is no call; the rest of its line is a
            # forward for an access object, a use for anything else.
            text = l[:m.start()] + ("" if i in opening else l[m.end():])
        else:
            text = l
        if RELEASE.search(text):
            hits.append(i)
    return hits


def ladder_rungs(lines):
    """Lines of rungs: a pixel-type test with a sample type on its line or the
    next, and in a two-step ladder a test of the number a pixel-type test set
    (variable == n, or case n: in a switch over it) with a sample type."""
    def sample_near(i):
        return TEMPLATE_ARG.search(lines[i]) or (i + 1 < len(lines) and TEMPLATE_ARG.search(lines[i + 1]))

    rungs = []
    numbers = set()
    for i, l in enumerate(lines):
        if not PIXEL_TEST.search(l):
            continue
        if sample_near(i):
            rungs.append(i)
            continue
        for text in (l, lines[i + 1] if i + 1 < len(lines) else ""):
            m = NUMBER_SET.search(text)
            if m:
                numbers.add(m.group(1))
                break
    if numbers:
        names = "|".join(sorted(map(re.escape, numbers)))
        test = re.compile(r"\b(?:" + names + r")\s*==\s*\d+")
        switch = re.compile(r"\bswitch\s*\(\s*(?:" + names + r")\s*\)")
        over = None
        for i, l in enumerate(lines):
            if switch.search(l):
                over = i
            number_rung = test.search(l) or (over is not None and i - over <= LADDER_SPAN * 4 and
                                             re.search(r"\bcase\s+\d+\s*:", l))
            if number_rung and sample_near(i) and i not in rungs:
                rungs.append(i)
    return sorted(rungs)


def extern_c_blocks(lines):
    """Indices of the lines inside extern "C" { ... } blocks."""
    inside = set()
    i = 0
    while i < len(lines):
        m = EXTERN_C_BLOCK.search(lines[i])
        if not m and EXTERN_C_ALONE.search(lines[i]) and i + 1 < len(lines) and lines[i + 1].lstrip().startswith("{"):
            i += 1  # the brace on the next line
            m = re.match(r"\s*\{", lines[i])
        if not m:
            i += 1
            continue
        depth = lines[i][m.end() - 1:].count("{") - lines[i][m.end() - 1:].count("}")
        j = i
        while depth > 0 and j + 1 < len(lines):
            j += 1
            inside.add(j)
            depth += lines[j].count("{") - lines[j].count("}")
        i = j + 1
    return inside


def hits_of(path, text):
    """(rule, line number) for every hit in one file."""
    raw = text.splitlines()
    lines = strip_comments(raw)
    hits = []
    # Two rungs close together are one ladder.
    last = None
    start = None
    for i in ladder_rungs(lines):
        if last is not None and i - last <= LADDER_SPAN:
            if start is not None:
                hits.append(("ladder", start + 1))
                start = None
        else:
            start = i
        last = i
    if ACCESS_FILE.search(text):
        hits += [("release", i + 1) for i in release_hits(lines)]
    plugin_library = path.split("/")[0].startswith(("algpak_", "wigpak_"))
    if plugin_library:
        # The string is looked at in the raw line: comments were stripped, strings were not.
        hits += [("parameters", i + 1) for i, l in enumerate(lines)
                 if PARAMETERS.search(l) or (PARAMETERS_READ.search(l) and not PARAMETERS_WRITE.search(l))]
    blocks = extern_c_blocks(lines)
    hits += [("exports", i + 1) for i, l in enumerate(lines) if EXPORTS.search(l) and (
        i in blocks or EXTERN.search(raw[i] + (raw[i - 1] if i else "")))]
    if path.startswith(("korlib/korlib2core/", "korlib/korlib2image/")):
        hits += [("qt", i + 1) for i, l in enumerate(lines) if QT_INCLUDE.search(l)]
    return [(r, n) for r, n in hits if not exempt(r, path)]


# ---- shell lines built from unquoted paths (the test suite) ----

# The calls that hand their text to a shell.
SHELL_SINK = re.compile(r"(?<![\w.>])(?:(?:telvtest|std)?::)?(RunCommand|RunShell|system|popen|WithoutInput)\s*\(")
# The words of a name that make it a path (a folder, a file, a program, ...).
PATH_WORDS = {"path", "paths", "dir", "dirs", "folder", "file", "files", "exe", "script", "python", "root", "prefix",
              "home", "tmp", "temp", "out", "in", "input", "output", "raw", "src", "source", "dst", "dest", "target",
              "log", "bin", "program", "pattern", "fifo", "name", "png", "jpg", "gif", "tif", "bmp", "avi", "mrc",
              "vol", "movie", "image", "filename", "where", "here", "build", "work", "corpus", "seeds", "link", "env"}
MEMBER_PATH_WORDS = {"path", "dir", "folder", "file", "exe", "script", "program"}
# Calls that give a path (a temporary folder's file, a program's path, ...).
PATH_CALLS = {"File", "Path", "Python", "LibDir", "string", "native", "toStdString", "filePath", "absolutePath",
              "absoluteFilePath", "canonicalPath", "TempDir", "temp_directory_path", "current_path", "getenv",
              "applicationFilePath", "applicationDirPath", "ShotPath", "RefScript"}
# Calls whose text needs no quoting: the quoting helpers, numbers.
SAFE_CALLS = {"ShellQuote", "ShellLine", "to_string", "WithoutInput"}
STRING_LITERAL = re.compile(r'(?:u8|u|U|L)?R"([^(]*)\((?:.|\n)*?\)\1"|(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'')
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")


def words_of(name):
    """The words of an identifier: m_outDir -> m, out, dir."""
    spaced = re.sub(r"([a-z0-9])([A-Z])", r"\1 \2", name).replace("_", " ")
    return [w.lower() for w in spaced.split()]


def path_like(name):
    return any(w in PATH_WORDS for w in words_of(name))


def blank_strings(text):
    """The text with the inside of every string and character literal
    replaced by blanks (same length), to find brackets and operators."""
    return STRING_LITERAL.sub(lambda m: m.group(0)[0] + " " * (len(m.group(0)) - 2) + m.group(0)[-1], text)


def closing(blank, start):
    """The index of the bracket that closes the one at start."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for i in range(start, len(blank)):
        c = blank[i]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")]}":
            if not stack or stack.pop() != c:
                return None
            if not stack:
                return i
    return None


def split_top(text, seps):
    """The parts of text between the separators that stand outside brackets
    and strings."""
    blank = blank_strings(text)
    parts, depth, last, i = [], 0, 0, 0
    while i < len(text):
        c = blank[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c in seps and not (c == "+" and blank[i + 1:i + 2] in ("+", "=")) and \
                not (c == "+" and i and blank[i - 1] == "+"):
            parts.append(text[last:i])
            last = i + 1
        i += 1
    parts.append(text[last:])
    return parts


def definitions(name, code, blank):
    """The expressions a variable of the file is set to: declarations with an
    initialiser and assignments (also +=)."""
    found = []
    for m in re.finditer(r"(?<![\w.>:])" + re.escape(name) + r"\s*(\+?=(?!=)|\(|\{)", blank):
        start = m.end()
        if m.group(1) in ("(", "{"):
            # A declaration "std::string name(...)" or "name{...}", not a call.
            before = blank[:m.start()].rstrip()
            if not re.search(r"(?:std::string|auto|QString|std::filesystem::path|fs::path|const|&)$", before):
                continue
            end = closing(blank, m.end() - 1)
            if end is None:
                continue
            found.append(code[start:end])
            continue
        end = blank.find(";", start)
        if end < 0:
            continue
        found.append(code[start:end])
    return found


def unquoted(expr, code, blank, depth=0, seen=None):
    """The parts of a string expression that put a path into a shell line
    without quoting it."""
    seen = {} if seen is None else seen
    bad = []
    for part in split_top(expr, "+"):
        p = part.strip()
        if not p:
            continue
        pb = blank_strings(p)
        # (a ? b : c) and (x): the parts inside.
        if pb.startswith("(") and closing(pb, 0) == len(pb) - 1:
            bad += unquoted(p[1:-1], code, blank, depth, seen)
            continue
        alternatives = split_top(p, "?")
        if len(alternatives) == 2:
            for alt in split_top(alternatives[1], ":"):
                bad += unquoted(alt, code, blank, depth, seen)
            continue
        # Literals, with a macro between them ("TELV_DIR "/x.py"") or alone.
        rest = STRING_LITERAL.sub(" ", p).strip()
        if not rest:
            continue
        if re.fullmatch(r"(?:[A-Z][A-Z0-9_]*\s*)+", rest):
            bad.append(p)
            continue
        m = re.match(r"(?:[\w:]*::)?(\w+)\s*(?:<[^()]*>)?\s*\(", pb)
        close = closing(pb, m.end() - 1) if m else None
        if close is not None and re.fullmatch(r"\s*(?:\.\s*c_str\s*\(\s*\))?\s*", pb[close + 1:]):
            callee = m.group(1)
            if callee in SAFE_CALLS:
                continue
            if callee in ("string", "basic_string", "QString") or callee.endswith(("Command", "Line")):
                # A conversion, or a helper that makes a command line of its text.
                bad += unquoted(split_top(p[m.end():close], ",")[0], code, blank, depth, seen)
                continue
            if callee in PATH_CALLS or path_like(callee):
                bad.append(p)
            continue
        m = re.fullmatch(r"((?:[A-Za-z_]\w*\s*(?:\.|->)\s*)*)([A-Za-z_]\w*)((?:\s*(?:\.|->)\s*\w+\s*\([^()]*\))*)", pb)
        if m:
            name = m.group(2)
            calls = re.findall(r"(\w+)\s*\(", m.group(3))
            if any(c in PATH_CALLS for c in calls):
                bad.append(p)
                continue
            if re.fullmatch(r"[A-Z][A-Z0-9_]*", name):
                bad.append(p)
                continue
            if m.group(1):
                # A member of a table row: only a name that says so is a path.
                if set(words_of(name)) & MEMBER_PATH_WORDS:
                    bad.append(p)
                continue
            if name in seen:  # looked at already (or being looked at: a += of itself)
                bad += seen[name]
                continue
            exprs = definitions(name, code, blank) if depth <= 4 else []
            if exprs:
                seen[name] = []
                found = []
                for e in exprs:
                    found += unquoted(e, code, blank, depth + 1, seen)
                seen[name] = found
                bad += found
            elif path_like(name):
                bad.append(p)
            continue
        # A call on an object (dir.File("x"), path.string()).
        calls = re.findall(r"(\w+)\s*\(", pb)
        if any(c in PATH_CALLS or path_like(c) for c in calls):
            bad.append(p)
    return bad


def without_comments(text):
    """The text with its comments blanked (strings kept, lines kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        m = STRING_LITERAL.match(text, i)
        if m and (text[i] != "'" or not (i and (text[i - 1].isalnum()))):
            out.append(m.group(0))
            i = m.end()
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def cpp_shell_hits(text):
    """Line numbers of the shell lines of a C++ test file that hold an
    unquoted path."""
    code = without_comments(text)
    blank = blank_strings(code)
    hits = []
    for m in SHELL_SINK.finditer(blank):
        end = closing(blank, m.end() - 1)
        if end is None:
            continue
        arg = split_top(code[m.end():end], ",")[0].strip()
        arg = re.sub(r"\.\s*c_str\s*\(\s*\)\s*$", "", arg)
        if not arg or re.fullmatch(r"(?:const\s+)?(?:std::)?string\s*&?\s*\w+", arg):
            continue  # the definition of a runner of our own
        if unquoted(arg, code, blank):
            line = code.count("\n", 0, m.start()) + 1
            if line not in hits:
                hits.append(line)
    return hits


PY_SHELL = re.compile(r"\b(?:subprocess\.(?:run|Popen|call|check_call|check_output)|os\.(?:system|popen))\s*\(")


def py_shell_hits(text):
    """Line numbers of shell lines of a python file built from a value that
    is not quoted (shlex.quote): os.system/os.popen, or subprocess with
    shell=True, of an f-string, a concatenation, % or .format."""
    lines = text.splitlines()
    code = "\n".join(re.sub(r"#.*$", "", l) if "#" in l and not re.search(r"[\"'].*#.*[\"']", l) else l
                     for l in lines)
    blank = blank_strings(code)
    hits = []
    for m in PY_SHELL.finditer(blank):
        end = closing(blank, m.end() - 1)
        if end is None:
            continue
        args = split_top(code[m.end():end], ",")
        if m.group(0).startswith("subprocess") and not any(re.fullmatch(r"\s*shell\s*=\s*True\s*", a) for a in args):
            continue
        first = args[0].strip()
        built = re.search(r"(?<![\w\"'])[fF][\"']", first) or len(split_top(first, "+")) > 1 or \
            re.search(r"[\"']\s*%|\.format\s*\(", first)
        if not built and not STRING_LITERAL.fullmatch(first):
            built = True  # a variable: its text is not known here
        if built:
            values = re.findall(r"\{([^{}]+)\}", first) if re.match(r"[fF]", first) else split_top(first, "+")
            plain = [v for v in values if not STRING_LITERAL.fullmatch(v.strip()) and "shlex.quote(" not in v]
            if plain or not values:
                hits.append(code.count("\n", 0, m.start()) + 1)
    return hits


def sh_shell_hits(text):
    """Line numbers of a shell script's unquoted expansions of a path
    variable in a command's words ($dir/x, ${root}); assignments, [[ ]] and
    case words are not split, and a line after "shellcheck disable=SC2086"
    splits on purpose."""
    hits = []
    lines = text.splitlines()
    quote = None  # a quoted string may run over several lines
    for n, line in enumerate(lines, 1):
        on_purpose = n > 1 and "SC2086" in lines[n - 2]
        i = 0
        while i < len(line):
            c = line[i]
            if quote == "'":
                if c == "'":
                    quote = None
            elif c == "\\":
                i += 1
            elif quote == '"':
                if c == '"':
                    quote = None
            elif c in "'\"":
                quote = c
            elif c == "#" and (i == 0 or line[i - 1] in " \t;"):
                break
            elif c == "$":
                m = re.match(r"\$(?:\{([A-Za-z_]\w*)[^}]*\}|([A-Za-z_]\w*))", line[i:])
                if m:
                    name = m.group(1) or m.group(2)
                    before = line[:i]
                    assignment = re.search(r"(?:^|[\s;])(?:local\s+|export\s+|readonly\s+)?\w+=\S*$", before)
                    test = "[[" in before and "]]" not in before
                    case = re.match(r"\s*case\s", before)
                    if path_like(name) and not (assignment or test or case or on_purpose) and n not in hits:
                        hits.append(n)
                    i += len(m.group(0)) - 1
            i += 1
    return hits


SHELL_ENDINGS = (".cpp", ".h", ".hpp", ".cc", ".py", ".sh")


def bench_files(root):
    """The files of the benchmarks (bench/ folders): their peer runs are
    shell lines too."""
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        parts = [] if rel == "." else rel.split(os.sep)
        if parts and (parts[0].startswith(".") or parts[0].startswith("build")):
            dirs[:] = []
            continue
        if "bench" in parts:
            for f in files:
                if f.endswith(SHELL_ENDINGS):
                    yield os.path.join(rel, f).replace(os.sep, "/")


def shell_hits(path, text):
    if path.endswith(".py"):
        return py_shell_hits(text)
    if path.endswith(".sh"):
        return sh_shell_hits(text)
    return cpp_shell_hits(text)


def read_baseline(path):
    base = {}
    if not os.path.isfile(path):
        return base
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            rule, name, count = line.split()
            base[(rule, name)] = int(count)
    return base


def write_baseline(path, counts, old):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Code that predates a convention: <rule> <file> <most hits allowed>.\n"
                "# Lower a count when code moves onto the shared pieces (scripts/check-conventions.py --update).\n")
        for (rule, name) in sorted(counts):
            allowed = min(counts[(rule, name)], old.get((rule, name), counts[(rule, name)]))
            f.write(f"{rule} {name} {allowed}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--baseline")
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--no-includes", action="store_true")
    ap.add_argument("--include-dir", help="the build's include links (default: build/include below the root)")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    baseline_path = args.baseline or os.path.join(root, "scripts", "conventions-baseline.txt")

    found = {}
    for path in sorted(sources(root)):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for rule, line in hits_of(path, f.read()):
                found.setdefault((rule, path), []).append(line)
    for path in sorted(set(suite_files(root, SHELL_ENDINGS, "")) | set(bench_files(root))):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for line in shell_hits(path, f.read()):
                found.setdefault(("shell", path), []).append(line)
    counts = {k: len(v) for k, v in found.items()}
    base = read_baseline(baseline_path)

    if args.update:
        # A missing baseline is written whole, once: the code as it stands.
        first = not os.path.isfile(baseline_path)
        write_baseline(baseline_path, {k: c for k, c in counts.items() if first or k in base}, base)
        if first:
            return 0
        grown = {k: c for k, c in counts.items() if c > base.get(k, 0)}
        for (rule, path), c in sorted(grown.items()):
            print(f"check-conventions: {path}: {c} {rule} hits, {base.get((rule, path), 0)} allowed: not raised")
        return 1 if grown else 0

    failures = 0
    for (rule, path), lines in sorted(found.items()):
        allowed = base.get((rule, path), 0)
        if len(lines) <= allowed:
            continue
        failures += 1
        where = ", ".join(str(n) for n in lines)
        print(f"{path}:{lines[-1]}: {rule}: {len(lines)} found (lines {where}), {allowed} allowed; "
              f"{ADVICE[rule]}")
    stale = sorted(k for k in base if counts.get(k, 0) < base[k])
    for rule, path in stale:
        print(f"check-conventions: note: {path} now has {counts.get((rule, path), 0)} {rule} hits "
              f"of {base[(rule, path)]} allowed; lower its line in the baseline (--update)")

    if not args.no_includes:
        qualify = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qualify-includes.py")
        include_dir = os.path.abspath(args.include_dir) if args.include_dir else os.path.join(root, "build", "include")
        rc = subprocess.run([sys.executable, qualify, "--check", "--include-dir", include_dir], cwd=root).returncode
        if rc == 2:
            print("check-conventions: the include rule cannot run without the build's include links "
                  "(--include-dir, or --no-includes to leave it out)")
            failures += 1
        elif rc != 0:
            print("check-conventions: includes that do not name their library (scripts/qualify-includes.py)")
            failures += 1
    if failures:
        print(f"check-conventions: {failures} finding(s)")
        return 1
    print("check-conventions: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
