#!/usr/bin/env python3
"""The check of the tests' peers on small trees: every way a test asks for a
program or a python module is found, a row of the install script's table
answers it, and the real tree has a row for everything its tests need."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SCRIPT = os.path.join(SCRIPTS, "check-test-peers.py")

INSTALL = """PACKAGES=(
  cmake %s
)
TEST_PEERS=(
  %s
)
"""

# (test file, its text, what the check must ask a row for)
CASES = [
    ("lib/tests/JpegTest.cpp", 'TEST(A, B) { TELV_REQUIRE_PROGRAM("djpeg"); }\n', "program 'djpeg'"),
    ("lib/tests/ToolsTest.cpp", 'if (HaveProgram("ffprobe")) Check();\n', "program 'ffprobe'"),
    ("lib/tests/LoopTest.cpp",
     'for (const char* tool : {"pnmtorast", "ppmtopcx"}) TELV_REQUIRE_PROGRAM(tool);\n', "program 'ppmtopcx'"),
    ("lib/tests/ShellTest.cpp", 'RunCommand("convert in.png pgm:- | pamtopnm > out");\n', "program 'pamtopnm'"),
    ("lib/tests/SpawnTest.cpp", 'RunProgram({"opj_decompress", "-i", file});\n', "program 'opj_decompress'"),
    ("lib/tests/PeerTest.cpp", 'TELV_REQUIRE_PYTHON("numpy, scipy.stats");\n', "python module 'scipy'"),
    ("lib/tests/XeloTest.cpp", 'XELO_REQUIRE_PEER("numpy, skimage");\n', "python module 'skimage'"),
    ("lib/tests/ScriptTest.cpp", 'RunPython(R"(\nimport tifffile\nimport sys\n)");\n', "python module 'tifffile'"),
    ("lib/tests/peer.py", "import json\nfrom PIL import Image\n", "python module 'PIL'"),
    ("lib/e2e/walk.py", 'subprocess.run(["xmllint", "--noout", f], stdin=subprocess.DEVNULL)\n',
     "program 'xmllint'"),
]


def run(root):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def plant(root, files, rows, installed=None):
    """A tree of the files and an install script of the table's rows, whose
    PACKAGES list the rows' packages (or those of `installed`)."""
    if installed is None:
        installed = [word.split(":")[-1] for row in rows for word in row.split()]
    os.makedirs(os.path.join(root, "scripts"), exist_ok=True)
    with open(os.path.join(root, "scripts", "install-deps.sh"), "w") as f:
        f.write(INSTALL % (" ".join(installed), "\n  ".join(rows)))
    for rel, text in files:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class CheckTestPeers(unittest.TestCase):
    def test_each_kind_of_request_needs_a_row(self):
        for rel, text, wanted in CASES:
            with self.subTest(rel), tempfile.TemporaryDirectory() as root:
                plant(root, [(rel, text)], [])
                code, out = run(root)
                self.assertEqual(code, 1, out)
                self.assertIn(wanted, out)
                self.assertIn(rel, out)

    def test_rows_answer_every_request(self):
        rows = ["djpeg:libjpeg-turbo-progs", "ffprobe:ffmpeg", "pnmtorast:netpbm ppmtopcx:netpbm",
                "convert:imagemagick pamtopnm:netpbm", "opj_decompress:libopenjp2-tools",
                "python:numpy:python3-numpy python:scipy:python3-scipy", "python:skimage:python3-skimage",
                "python:tifffile:python3-tifffile python:PIL:python3-pil", "xmllint:libxml2-utils"]
        with tempfile.TemporaryDirectory() as root:
            plant(root, [(rel, text) for rel, text, _ in CASES], rows)
            code, out = run(root)
            self.assertEqual(code, 0, out)

    def test_outside_the_suite_and_in_comments_nothing_is_required(self):
        files = [("lib/src/Tool.cpp", 'RunCommand("djpeg x");\n'),
                 ("lib/bench/peers.py", "import vtk\n"),
                 ("lib/tests/CommentTest.cpp", '// TELV_REQUIRE_PROGRAM("djpeg") was here\n'),
                 ("lib/tests/own.py", "import helpers\n"), ("lib/tests/helpers.py", "import os\n")]
        with tempfile.TemporaryDirectory() as root:
            plant(root, files, [])
            code, out = run(root)
            self.assertEqual(code, 0, out)

    def test_a_row_whose_package_is_not_installed_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, [CASES[0][:2]], ["djpeg:libjpeg-turbo-progs", "zcat:gzip"], installed=["gzip"])
            code, out = run(root)
            self.assertEqual(code, 1, out)
            self.assertIn("the package 'libjpeg-turbo-progs' for program 'djpeg', which PACKAGES does not list", out)
            self.assertNotIn("'gzip'", out)

    def test_a_malformed_row_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, [], ["djpeg"])
            code, out = run(root)
            self.assertNotEqual(code, 0, out)
            self.assertIn("neither program:package", out)

    def test_the_install_script_covers_the_suite(self):
        code, out = run(os.path.dirname(SCRIPTS))
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
