#!/usr/bin/env python3
"""Rewrites #include lines of project headers to the library-qualified form
("korlib2core/Value/CValueMap.h", "ZarnBase/CAlgorithm.h", ...).

Each include is resolved the way the compiler resolved it before: a quoted
name next to the including file first, then the old include roots (the
library source folders). The header found is then named by its library.
Headers outside the libraries (test helpers, system headers) stay as they are.
The libraries past the first few are known from the include links of a
configured build (one link per library, named by it, to its header root):
without them an unqualified include of such a library cannot be told from a
header outside the libraries, so the script refuses to run.
Usage: scripts/qualify-includes.py [--check] [--include-dir DIR]
       (from the project root; DIR defaults to build/include)
"""
import os
import re
import subprocess
import sys

# Library name -> its header root.
LIBRARIES = {
    "korlib2core": "korlib/korlib2core/src",
    "korlib2image": "korlib/korlib2image/src",
    "Xelo": "libXelo/src",
    "ZarnBase": "ZarnLib/src/Base",
    "ZarnIo": "ZarnLib/src/Io",
    "ZarnNumeric": "ZarnLib/src/Numeric",
}


def add_linked_libraries(include_dir):
    """Libraries added later, from the build's include links; False when
    there are none."""
    if not os.path.isdir(include_dir):
        return False
    found = False
    for name in sorted(os.listdir(include_dir)):
        link = os.path.join(include_dir, name)
        if not os.path.islink(link):
            continue
        found = True
        target = os.path.relpath(os.path.realpath(link), os.path.realpath(os.getcwd()))
        if name not in LIBRARIES and not target.startswith(".."):
            LIBRARIES[name] = target
    return found


def project_files():
    """The C and C++ sources of the project: git's list where there is a
    repository, else every such file outside hidden and build folders."""
    suffixes = (".cpp", ".h", ".hpp", ".c", ".cc")
    r = subprocess.run(["git", "ls-files", *("*" + s for s in suffixes)], capture_output=True, text=True)
    if r.returncode == 0:
        return r.stdout.split()
    files = []
    for top, dirs, names in os.walk("."):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
        files += [os.path.relpath(os.path.join(top, n)) for n in sorted(names) if n.endswith(suffixes)]
    return files

# The old public include roots, by the folder whose files saw them first.
OLD_ROOTS = ["korlib/korlib2core/src", "korlib/korlib2image/src", "libXelo/src", "ZarnLib/src"]
INCLUDE = re.compile(r'^(\s*#\s*include\s*)([<"])([^>"]+)([>"])(.*)$')


def library_of(path):
    best = None
    for lib, root in LIBRARIES.items():
        if path.startswith(root + "/") and (best is None or len(root) > len(LIBRARIES[best])):
            best = lib
    return best


def roots_for(source):
    # A file of a library sees its own root first: that settles "Io/..." (in
    # libXelo and in ZarnLib) the way each library meant it.
    own = [r for r in OLD_ROOTS if source.startswith(r.rsplit("/src", 1)[0] + "/")]
    return own + [r for r in OLD_ROOTS if r not in own]


def resolve(source, name, quoted):
    if name.split("/")[0] in LIBRARIES and os.path.isfile(os.path.join(LIBRARIES[name.split("/")[0]], *name.split("/")[1:])):
        return None  # already qualified
    if quoted:
        local = os.path.normpath(os.path.join(os.path.dirname(source), name))
        if os.path.isfile(local):
            return local
    hits = [os.path.normpath(os.path.join(r, name)) for r in roots_for(source)]
    hits = [h for h in hits if os.path.isfile(h)]
    return hits[0] if hits else None


def main():
    check = "--check" in sys.argv
    include_dir = "build/include"
    if "--include-dir" in sys.argv:
        include_dir = sys.argv[sys.argv.index("--include-dir") + 1]
    if not add_linked_libraries(include_dir):
        print(f"qualify-includes: no include links in '{include_dir}': configure the build first "
              "(cmake -S . -B build) or name its include folder with --include-dir")
        return 2
    files = project_files()
    changed = 0
    for source in files:
        with open(source, encoding="utf-8") as f:
            lines = f.read().split("\n")
        out = []
        dirty = False
        for line in lines:
            m = INCLUDE.match(line)
            if m:
                found = resolve(source, m.group(3), m.group(2) == '"')
                lib = library_of(found) if found else None
                if lib:
                    qualified = lib + "/" + os.path.relpath(found, LIBRARIES[lib])
                    if qualified != m.group(3):
                        line = m.group(1) + m.group(2) + qualified + m.group(4) + m.group(5)
                        dirty = True
            out.append(line)
        if dirty:
            changed += 1
            if check:
                print("unqualified include in", source)
            else:
                with open(source, "w", encoding="utf-8") as f:
                    f.write("\n".join(out))
    print(changed, "files", "need changes" if check else "changed")
    return 1 if check and changed else 0


if __name__ == "__main__":
    sys.exit(main())
