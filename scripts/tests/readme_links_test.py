#!/usr/bin/env python3
"""The "links" column of the README's table of folders against the build:
for each folder, the project libraries the column names are those that the
folder's libraries, plug-ins and programs link directly (CMake's link lists,
written by the configuration into link-map.txt). Qt, OpenGL and system
libraries are the column's prose and are not compared.

Usage: readme_links_test.py <build folder>"""
import os
import re
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = None

# Targets that serve the tests of a folder, not its deliverable.
HELPER = re.compile(r"(_tests$|_testplugins$|_e2e$|_runner$|_probes$|_walkdriver$|^testplug|_testdialog$|^telv_options$|^telv_keep_loaded$|"
                    r"_messages$)")
# Words of the column that stand for several libraries.
ALIASES = {"the Zarn libraries": "ZARN"}


def link_map():
    targets = {}
    with open(os.path.join(BUILD, "link-map.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3:
                continue
            name, folder, kind = parts[0], parts[1], parts[2]
            links = [re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", l) for l in parts[3:]]
            targets[name] = (folder, kind, links)
    return targets


def readme_rows():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    table = text.split("\n## The folders\n", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in table.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 3 and cells[0].startswith("`"):
            rows.append((cells[0].strip("`"), cells[2]))
    return rows


def named(column, project):
    """The project libraries a column names (whole words; aliases expanded)."""
    text = column.replace("`", "")
    found = set()
    for alias, key in ALIASES.items():
        if alias in text:
            text = text.replace(alias, "")
            if key == "ZARN":
                found |= {t for t in project if t.startswith("Zarn") and project[t][0] == "ZarnLib"}
    found |= {t for t in project if re.search(r"(?<![\w/])" + re.escape(t) + r"(?![\w/])", text)}
    return found


class Links(unittest.TestCase):
    def test_each_folders_column_names_what_it_links(self):
        targets = link_map()
        project = {n: v for n, v in targets.items() if not HELPER.search(n) and v[1] != "EXECUTABLE" or n == "korviewer"}
        rows = readme_rows()
        self.assertGreater(len(rows), 10)
        seen = set()
        for folder, column in rows:
            with self.subTest(folder=folder):
                own = {n for n, v in project.items() if v[0] == folder}
                self.assertTrue(own, f"no library, plug-in or program is built from {folder}")
                seen |= own
                linked = set()
                for n in own:
                    linked |= {l for l in targets[n][2] if l in project}
                linked -= own
                says = named(column, project) - own
                self.assertEqual(says, linked, f"{folder}: the column names {sorted(says)}, the build links {sorted(linked)}")
        missing = sorted(n for n, v in project.items() if n not in seen and v[0] and not v[0].startswith(("cmake",)))
        self.assertEqual(missing, [], "libraries, plug-ins or programs without a row in the README")


if __name__ == "__main__":
    BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    unittest.main()
