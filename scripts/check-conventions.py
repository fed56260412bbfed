#!/usr/bin/env python3
"""Fails when the code drifts from the shared building blocks.

Checks the sources below src/ of every library (tests and benchmarks are
free) for:
  ladder      a hand ladder from a pixel type to a template instance
              (use korlib2image/Image/PixelDispatch.h);
  release     Release() on an access object outside LineWalk.h (use the
              guards and walks of korlib2image/Image/LineWalk.h); a
              decorator forwarding its own Release() to the access it
              wraps is its implementation, not a use;
  parameters  "parameters" read by hand in a plug-in library (declare the
              parameters on the tool frame, korlib2core/PluginSdk/CToolPlugin.h);
  exports     a hand-written CreatePluginInstanceEx (use the plug-in table,
              korlib2core/PluginSdk/PluginTable.h);
  qt          a Qt include in korlib2core (it links system libraries only;
              Qt code belongs in korgui);
and runs scripts/qualify-includes.py --check (every include names its
library).

Code that predates a rule is listed in scripts/conventions-baseline.txt as
"<rule> <file> <count>": a file may hold at most that many hits of the rule.
A new hit anywhere else fails, with the file, the line and what to use
instead. When code moves onto the shared pieces, lower the counts with
--update (which never raises one: a count can only go down by hand review).

Usage: scripts/check-conventions.py [--root DIR] [--baseline FILE] [--update]
       [--no-includes]
"""
import argparse
import os
import re
import subprocess
import sys

SAMPLE = (r"(?:unsigned\s+char|unsigned\s+short|unsigned\s+int|unsigned|signed\s+char|short|int|"
          r"(?:std::)?u?int(?:8|16|32|64)_t|float|double|bool|std::complex<\s*float\s*>)")
PIXEL_TEST = re.compile(r"(?:==\s*(?:TELV::)?IMAGE_[A-Z0-9_]+|(?:TELV::)?IMAGE_[A-Z0-9_]+\s*==|"
                        r"case\s+(?:TELV::)?IMAGE_[A-Z0-9_]+\s*:|==\s*typeid\(\s*" + SAMPLE + r"\s*\))")
TEMPLATE_ARG = re.compile(r"[<,]\s*" + SAMPLE + r"\s*>|static_cast<\s*" + SAMPLE + r"\s*>\s*\(\s*0\s*\)")
RELEASE = re.compile(r"(?:->|\.)\s*Release\s*\(\s*\)")
# The definition of an access object's own Release(): a decorator forwards
# the call to the access it wraps, which is its implementation, not a use.
RELEASE_DEFINITION = re.compile(r"\bRelease\s*\(\s*\)\s*(?:const\s*)?(?:override\s*)?(?:final\s*)?\{")
ACCESS_FILE = re.compile(r"\bIAccess\b|CreateAccess\s*\(")
PARAMETERS = re.compile(r"\"parameters\"")
EXPORTS = re.compile(r"\bCreatePluginInstanceEx\s*\(")
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*[<\"]Q[A-Za-z]")

ADVICE = {
    "ladder": "dispatch once with TELV::DispatchPixelType over a PixelTypes set (korlib2image/Image/PixelDispatch.h)",
    "release": "hold the region with the guard or walk of korlib2image/Image/LineWalk.h",
    "parameters": "declare the parameters on the tool frame (korlib2core/PluginSdk/CToolPlugin.h)",
    "exports": "list the classes in the plug-in table (korlib2core/PluginSdk/PluginTable.h)",
    "qt": "korlib2core links system libraries only: move the Qt code to korgui",
}

# Where a rule does not apply: the shared pieces themselves.
EXEMPT = {
    "ladder": ("korlib/korlib2image/src/Image/PixelDispatch.h",),
    "release": ("korlib/korlib2image/src/Image/LineWalk.h",),
    "parameters": (),
    "exports": ("korlib/korlib2core/src/PluginSdk/",),
    "qt": (),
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


def release_definitions(lines):
    """Indices of the lines inside the body of a Release() definition (the
    line that opens it counts only after its brace)."""
    inside = set()
    i = 0
    while i < len(lines):
        m = RELEASE_DEFINITION.search(lines[i])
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
    # A rung: a pixel-type test with a sample-type template argument on its
    # line or the next; two rungs close together are one ladder.
    rungs = [i for i, l in enumerate(lines)
             if PIXEL_TEST.search(l) and (TEMPLATE_ARG.search(l) or
                                          (i + 1 < len(lines) and TEMPLATE_ARG.search(lines[i + 1])))]
    last = None
    start = None
    for i in rungs:
        if last is not None and i - last <= LADDER_SPAN:
            if start is not None:
                hits.append(("ladder", start + 1))
                start = None
        else:
            start = i
        last = i
    if ACCESS_FILE.search(text):
        forwards = release_definitions(lines)
        hits += [("release", i + 1) for i, l in enumerate(lines)
                 if i not in forwards and RELEASE.search(RELEASE_DEFINITION.split(l, 1)[0])]
    plugin_library = path.split("/")[0].startswith(("algpak_", "wigpak_"))
    if plugin_library:
        # The string is looked at in the raw line: comments were stripped, strings were not.
        hits += [("parameters", i + 1) for i, l in enumerate(lines) if PARAMETERS.search(l)]
    hits += [("exports", i + 1) for i, l in enumerate(lines) if EXPORTS.search(l) and "extern" in raw[i] + (
        raw[i - 1] if i else "")]
    if path.startswith("korlib/korlib2core/"):
        hits += [("qt", i + 1) for i, l in enumerate(raw) if QT_INCLUDE.search(l)]
    return [(r, n) for r, n in hits if not exempt(r, path)]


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
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    baseline_path = args.baseline or os.path.join(root, "scripts", "conventions-baseline.txt")

    found = {}
    for path in sorted(sources(root)):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for rule, line in hits_of(path, f.read()):
                found.setdefault((rule, path), []).append(line)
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
        qualify = os.path.join(root, "scripts", "qualify-includes.py")
        if subprocess.run([sys.executable, qualify, "--check"], cwd=root).returncode != 0:
            print("check-conventions: includes that do not name their library (scripts/qualify-includes.py)")
            failures += 1
    if failures:
        print(f"check-conventions: {failures} finding(s)")
        return 1
    print("check-conventions: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
