#!/usr/bin/env python3
"""The convention check on small trees: each rule fires on a planted hit,
stays quiet on the shared pieces, in comments and in tests, and a baseline
allows what it lists and no more."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-conventions.py")

LADDER = """#include "korlib2image/Image/IImage.h"
void Run(const TELV::IImage& in) {
    const auto& t = in.Type();
    if (t == IMAGE_GREY_8) Process<unsigned char>(in);
    else if (t == IMAGE_GREY_16) Process<unsigned short>(in);
}
"""
TYPEID_LADDER = """void Run(const TELV::IImage& in) {
    const std::type_info& t = in.Type().CppTypeInfo();
    if (t == typeid(unsigned char))
        return Flood<N, unsigned char>(in);
    if (t == typeid(float))
        return Flood<N, float>(in);
}
"""
RELEASE = """#include "korlib2image/Image/IImage.h"
void Copy(TELV::IImage& image) {
    std::unique_ptr<TELV::IImage::IAccess> a(image.CreateAccess(false));
    a->Acquire(start, end, TELV::IImage::IAccess::MODE_READ);
    a->Release();
}
"""
DECORATOR = """#include "korlib2image/Image/IImage.h"
class CBorderAccess : public TELV::IImage::IAccess {
    void Release() const override { m_pInner->Release(); }
    void Flush() const;
};
void CBorderAccess::Release() const {
    if (m_bDirty) Write();
    m_pInner->Release();
}
void CBorderAccess::Flush() const {
    m_pInner->Release();
}
"""
COMMENTED = """// if (t == IMAGE_GREY_8) Process<unsigned char>(in);
// else if (t == IMAGE_GREY_16) Process<unsigned short>(in);
/* a->Release(); IAccess */
int f() { return 0; }
"""
PARAMETERS = """void CTool::UpdateParameters(const TELV::CValueMap& map) {
    const TELV::CValue* p = map.Entry(TELV::CValue_Key("parameters"), false);
}
"""
EXPORTS = """extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name) { return nullptr; }
"""
QT = """#include <QWidget>
"""
# The rung's sample type as an alias.
USING_LADDER = """void Run(const TELV::IImage& in) {
    const auto& t = in.Type();
    if (t == IMAGE_GREY_8) {
        using T = std::uint8_t;
        Process<T>(in);
    } else if (t == IMAGE_GREY_16) {
        using T = std::uint16_t;
        Process<T>(in);
    }
}
"""
# The rung's sample type as a value.
VALUE_LADDER = """template <class F>
void WithTargetPixel(const TELV::IImage::CType& type, F f) {
    if (type.CppTypeInfo() == typeid(std::uint8_t))
        f(std::uint8_t{});
    else if (type.CppTypeInfo() == typeid(std::uint16_t))
        f(std::uint16_t{});
}
"""
# Pixel type to byte count, byte count to template, far apart.
TWO_STEP_LADDER = """void Extract(const TELV::CImage& image, StData& r) {
    const TELV::IImage::CType& type = image.Type();
    int bytes = 0;
    if (type == IMAGE_BINARY_FG || type == IMAGE_GREY_8) bytes = 1;
    else if (type == IMAGE_GREY_16) bytes = 2;
    else if (type == IMAGE_GREY_32) bytes = 4;
    else
        throw TELV::CException("Extract", "invalid label image type");
""" + "    Check(image);\n" * 12 + """    if (bytes == 1) Scan<std::uint8_t>(image, r);
    else if (bytes == 2) Scan<std::uint16_t>(image, r);
    else Scan<std::uint32_t>(image, r);
}
"""
# The count kept in a member, the template arguments followed by others.
MEMBER_TWO_STEP_LADDER = """CCalculator::CCalculator(const TELV::CImage& image) {
    const TELV::IImage::CType& type = image.Type();
    if (type == IMAGE_GREY_8)
        m_nBytes = 1;
    else if (type == IMAGE_GREY_16)
        m_nBytes = 2;
}

void CCalculator::Calculate(StResult& result) const {
    switch (m_nBytes) {
    case 1:
        Loop<std::uint8_t, StResult>(result, m_pData);
        break;
    case 2:
        Loop<std::uint16_t, StResult>(result, m_pData);
        break;
    }
}
"""
# A private guard's own Release() is a use, inline or out of line.
GUARD = """#include "korlib2image/Image/IImage.h"
class CRegion {
public:
    explicit CRegion(TELV::IImage& image) : m_pAccess(image.CreateAccess(false)) {}
    void Release() { m_pAccess->Release(); }
private:
    std::unique_ptr<TELV::IImage::IAccess> m_pAccess;
};
"""
OUT_OF_LINE_GUARD = """#include "korlib2image/Image/IImage.h"
class CRegionGuard {
    void Release();
    TELV::IImage::IAccess* m_pAccess;
};
void CRegionGuard::Release() {
    if (m_pAccess)
        m_pAccess->Release();
}
"""
# The access an image hands out, in a file that never names the interface.
IMAGE_ACCESS = """#include "korlib2image/Image/CImage.h"
void Clear(TELV::CImage& image) {
    image.Access().Acquire(TELV::CPos(0, 0, 0), image.Size() - 1, 2);
    Zero(image.Access().Ptr());
    image.Access().Release();
}
"""
PATH_READ = """void CSmoothPlugin::OnParameters(const TELV::CValueMap& data) {
    if (data.HasEntry(TELV::CValue_Path("parameters/FilterSize")))
        m_size = data.EntryLong("parameters/FilterSize");
}
"""
KEY_READ = """void CSmoothPlugin::OnParameters(const TELV::CValueMap& data) {
    const TELV::CValue* p = data.Entry(TELV::CValue_Key(TELV::CToolPlugin::c_szParametersKey), false);
}
"""
# Answers written under "parameters" (a dialog's result, a request to
# another tool) read nothing.
PARAMETERS_WRITTEN = """void CSizeDlgPlugin::Answer(TELV::CValueMap& data, TELV::CValueMap* parameters) {
    data.SetEntry(TELV::CValue_Key(TELV::CToolPlugin::c_szParametersKey), parameters);
    data.SetEntry(TELV::CValue_Path("parameters/value"), new TELV::CValueDouble(1.0));
}
"""
EXPORTS_BLOCK = """#include "korlib2core/PluginSdk/IPluginObject.h"
extern "C" {
TELV::CValueVector* GetPluginList() { return List(); }
TELV::IPluginObject* CreatePluginInstanceEx(const char* name) { return Create(name); }
}
"""
EXPORTS_BLOCK_BRACE_BELOW = """extern "C"
{
// The list the loader asks for.
TELV::CValueVector* ListPlugins() { return List(); }
}
"""
EXPORTS_DEFAULT = """extern "C" __attribute__((visibility("default"))) TELV::IPluginObject* CreatePluginInstance() {
    return new CView();
}
"""
# A C callback for a C library is no plug-in export.
C_CALLBACK = """extern "C" void korlib_jpg_error(j_common_ptr cinfo) {
    longjmp(Error(cinfo)->jump, 1);
}
"""
QT_LOWER_CASE = """#include <cstdint>
#include <qstring.h>
"""
KORGUI = """#include "korgui/CMainWidget.h"
"""
QT_MODULE = """#include <QtCore/QString>
"""


# Shell lines of the test suite: (file, text, flagged). Each text is one
# small file; a flagged one must be reported at its first line's call.
SHELL_CASES = [
    # The paths that break a shell line: the python interpreter, a build
    # folder's macro, a temporary file, a variable set from one.
    ("a/tests/Python.cpp", 'auto r = telvtest::RunCommand(telvtest::Python() + " -c " + ShellQuote(code));\n', True),
    ("a/tests/Macro.cpp", 'int rc = telvtest::RunShell(std::string(TELV_PYTHON) + " " + ShellQuote(f));\n', True),
    ("a/tests/MacroLiteral.cpp", 'auto r = RunCommand(TELV_TEST_SOURCE_DIR "/x.py " + ShellQuote(f));\n', True),
    ("a/tests/TempFile.cpp", 'auto r = RunCommand("zcat " + dir.File("a.gz"));\n', True),
    ("a/tests/Variable.cpp", 'const std::string cmd = "env " + env + " " + ShellQuote(exe);\n'
                             'auto r = telvtest::RunCommand(cmd);\n', True),
    ("a/tests/Appended.cpp", 'std::string cmd = "sort " + ShellQuote(a);\n'
                             'for (auto& s : seeds) cmd += " " + s.path;\n'
                             'EXPECT_EQ(telvtest::RunShell(cmd), 0);\n', True),
    ("a/tests/Popen.cpp", 'const std::string run = "timeout 20 " + std::string(DORV_STATS_EXE) + " 1 1";\n'
                          'FILE* q = popen(telvtest::WithoutInput(run).c_str(), "r");\n', True),
    ("a/tests/System.cpp", 'std::system(("rm -rf " + folder).c_str());\n', True),
    ("a/tests/Member.cpp", 'auto r = RunCommand("convert " + c.sourceFile + " x.png");\n', True),
    ("a/bench/Peer.cpp", 'return telvbench::RunCommand(telvbench::PythonCommand(BENCH_DIR "/peer.py " + path));\n',
     True),
    ("a/e2e/Quoted.cpp", 'int rc = RunShell(std::string(TELV_PYTHON) + " \'" + script + "\'");\n', True),
    # Quoted once, a list, or no path at all.
    ("a/tests/QuotedOk.cpp", 'auto r = RunCommand("zcat " + telvtest::ShellQuote(dir.File("a.gz")) + " | wc -c");\n',
     False),
    ("a/tests/LineOk.cpp", 'auto r = RunCommand(telvtest::ShellLine({TELV_PYTHON, script}) + " > " + ShellQuote(out));\n',
     False),
    ("a/tests/ListOk.cpp", 'auto r = telvtest::RunProgram({telvtest::Python(), dir.File("x.py"), "a b"});\n', False),
    ("a/tests/QuotedVariableOk.cpp", 'const std::string in = ShellQuote(dir.File("src.png"));\n'
                                     'const std::string all = n == 3 ? in + " " + in : in;\n'
                                     'auto r = RunCommand("convert " + all + (big ? " -resize 2" : "") + " x.png");\n',
     False),
    ("a/tests/OptionsOk.cpp", 'auto r = RunCommand("convert -depth " + std::to_string(d) + " " + c.format + ":-");\n',
     False),
    ("a/tests/LiteralOk.cpp", 'auto r = telvtest::RunCommand("cat | wc -c");\n', False),
    ("a/tests/CommentOk.cpp", '// RunCommand("zcat " + dir.File("a.gz"))\nint x;\n', False),
    ("a/tests/StringOk.cpp", 'const char* doc = "RunShell(\\"rm \\" + path)";\n', False),
    ("a/src/NotATest.cpp", 'auto r = RunCommand("zcat " + path);\n', False),
    # Python and shell scripts of the tests.
    ("a/tests/make.py", 'subprocess.run(f"{sys.executable} {script} > out", shell=True, stdin=subprocess.DEVNULL)\n', True),
    ("a/tests/concat.py", 'subprocess.run("zcat " + path, shell=True, stdin=subprocess.DEVNULL)\n', True),
    # (written in two pieces: the suite's scan of commands that read the
    # test's input would take the whole text for a call of this file)
    ("a/tests/system.py", 'os.' 'system("rm -rf " + folder)\n', True),
    ("a/tests/quoted.py", 'subprocess.run("zcat " + shlex.quote(path) + " | wc", shell=True, stdin=subprocess.DEVNULL)\n',
     False),
    ("a/tests/list.py", 'subprocess.run([sys.executable, script, path], stdin=subprocess.DEVNULL)\n', False),
    ("a/fuzz/run.sh", 'here=$(dirname "$0")\ncp -n $here/corpus/* "$work/"\n', True),
    ("a/fuzz/braces.sh", 'clang++ -o ${build}/fuzz "$src"\n', True),
    ("a/fuzz/quoted.sh", 'build=$1\nwork=$build/fuzz\ncp -n "$here/corpus/"* "$work/"\n'
                         'files="$src/a.cpp\n  $src/b.cpp"\nif [[ -d $build ]]; then :; fi\n', False),
    ("a/fuzz/words.sh", '# shellcheck disable=SC2086 # the flags are words\nclang++ $flags $include_dirs "$src"\n', False),
]


def run(root, *extra):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root, "--no-includes", *extra],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


class ConventionCheck(unittest.TestCase):
    def tree(self, files, baseline=""):
        root = tempfile.mkdtemp(prefix="conventions-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", root], stdin=subprocess.DEVNULL))
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        os.makedirs(os.path.join(root, "scripts"), exist_ok=True)
        with open(os.path.join(root, "scripts", "conventions-baseline.txt"), "w") as f:
            f.write(baseline)
        return root

    def test_each_rule_fires_on_a_planted_hit_with_file_line_and_advice(self):
        cases = [
            ("ZarnLib/src/Transformation/Morph.cpp", LADDER, "ladder", ":4:", "DispatchPixelType"),
            ("algpak_zarnlib/src/Watershed/Chain.h", TYPEID_LADDER, "ladder", ":3:", "DispatchPixelType"),
            ("ZarnLib/src/Filter/Copy.cpp", RELEASE, "release", ":5:", "LineWalk.h"),
            ("algpak_xelo/src/CToolPlugin.cpp", PARAMETERS, "parameters", ":2:", "CToolPlugin.h"),
            ("wigpak_dorv/src/Plugins.cpp", EXPORTS, "exports", ":1:", "PluginTable.h"),
            ("korlib/korlib2core/src/PluginSdk/View.h", QT, "qt", ":1:", "korgui"),
            ("ZarnLib/src/Filter/Smooth.cpp", USING_LADDER, "ladder", ":3:", "DispatchPixelType"),
            ("algpak_xelo/src/CReStack.cpp", VALUE_LADDER, "ladder", ":3:", "DispatchPixelType"),
            ("ZarnLib/src/Measurement/Labels.cpp", TWO_STEP_LADDER, "ladder", ":21:", "DispatchPixelType"),
            ("ZarnLib/src/Measurement/Features.cpp", MEMBER_TWO_STEP_LADDER, "ladder", ":11:", "DispatchPixelType"),
            ("ZarnLib/src/Filter/Region.h", GUARD, "release", ":5:", "LineWalk.h"),
            ("ZarnLib/src/Filter/RegionGuard.cpp", OUT_OF_LINE_GUARD, "release", ":8:", "LineWalk.h"),
            ("libXelo/src/Fill.cpp", IMAGE_ACCESS, "release", ":5:", "LineWalk.h"),
            ("wigpak_files/src/Smooth.cpp", PATH_READ, "parameters", ":3:", "CToolPlugin.h"),
            ("algpak_zarnlib/src/Smooth.cpp", KEY_READ, "parameters", ":2:", "CToolPlugin.h"),
            ("wigpak_dorv/src/Exports.cpp", EXPORTS_BLOCK, "exports", ":4:", "PluginTable.h"),
            ("wigpak_shell/src/Exports.cpp", EXPORTS_BLOCK_BRACE_BELOW, "exports", ":4:", "PluginTable.h"),
            ("wigpak_sections/src/Exports.cpp", EXPORTS_DEFAULT, "exports", ":1:", "PluginTable.h"),
            ("korlib/korlib2core/src/System/Text.h", QT_LOWER_CASE, "qt", ":2:", "korgui"),
            ("korlib/korlib2core/src/System/Window.cpp", KORGUI, "qt", ":1:", "korgui"),
            ("korlib/korlib2image/src/Image/Name.cpp", QT_MODULE, "qt", ":1:", "korgui"),
        ]
        for name, text, rule, line, advice in cases:
            with self.subTest(rule=rule, name=name):
                rc, out = run(self.tree({name: text}))
                self.assertEqual(rc, 1, out)
                self.assertIn(name + line + " " + rule + ":", out)
                self.assertIn(advice, out)

    def test_a_decorator_forwarding_its_own_release_is_no_use_of_release(self):
        # The two forwards inside Release() definitions pass; the call in
        # Flush() is a use like any other.
        rc, out = run(self.tree({"ZarnLib/src/Base/CBorderAccess.cpp": DECORATOR}))
        self.assertEqual(rc, 1, out)
        self.assertIn("ZarnLib/src/Base/CBorderAccess.cpp:11: release:", out)
        self.assertNotIn("CBorderAccess.cpp:3:", out)
        self.assertNotIn("CBorderAccess.cpp:8:", out)
        forwards_only = DECORATOR[:DECORATOR.index("void CBorderAccess::Flush")]
        rc, out = run(self.tree({"ZarnLib/src/Base/CBorderAccess.cpp": forwards_only}))
        self.assertEqual(rc, 0, out)

    def test_shared_pieces_comments_tests_and_benchmarks_are_free(self):
        files = {
            "korlib/korlib2image/src/Image/PixelDispatch.h": LADDER,
            "korlib/korlib2image/src/Image/LineWalk.h": RELEASE,
            "korlib/korlib2core/src/PluginSdk/PluginTable.h": EXPORTS,
            "ZarnLib/src/Filter/Commented.cpp": COMMENTED,
            "ZarnLib/tests/Filter/LadderTest.cpp": LADDER,
            "libXelo/bench/ReleaseBench.cpp": RELEASE,
            "korlib/korlib2image/src/Image/Parameters.cpp": PARAMETERS,  # not a plug-in library
            "wigpak_shell/src/Window.cpp": QT,  # Qt belongs there
            "korgui/src/Window.cpp": KORGUI,
            "wigpak_zarnparams/src/SizeDlg.cpp": PARAMETERS_WRITTEN,
            "korlib/korlib2image/src/ImageIO/Jpg.cpp": C_CALLBACK,
        }
        rc, out = run(self.tree(files))
        self.assertEqual(rc, 0, out)
        self.assertIn("check-conventions: clean", out)

    def test_includes_are_checked_against_the_builds_links(self):
        # ZarnFilter is known only from the build's include links: an
        # include of it through the old root must name it.
        header = "ZarnLib/src/Filter/CSmooth.h"
        plugin = "algpak_zarnlib/src/Tools/SmoothPlugin.cpp"

        def check(include, with_links):
            root = self.tree({header: "#pragma once\n", plugin: f'#include "{include}"\nint f();\n'})
            # The links stand in a build folder of their own, outside the tree.
            links = tempfile.mkdtemp(prefix="conventions-include-")
            self.addCleanup(lambda: subprocess.run(["rm", "-rf", links], stdin=subprocess.DEVNULL))
            if with_links:
                os.symlink(os.path.join(root, "ZarnLib/src/Filter"), os.path.join(links, "ZarnFilter"))
            r = subprocess.run([sys.executable, SCRIPT, "--root", root, "--include-dir", links],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True)
            return r.returncode, r.stdout + r.stderr

        rc, out = check("Filter/CSmooth.h", True)
        self.assertEqual(rc, 1, out)
        self.assertIn("unqualified include in " + plugin, out)
        rc, out = check("ZarnFilter/CSmooth.h", True)
        self.assertEqual(rc, 0, out)
        self.assertIn("check-conventions: clean", out)
        # Without the links (a fresh clone before the build) nothing passes.
        rc, out = check("Filter/CSmooth.h", False)
        self.assertEqual(rc, 1, out)
        self.assertIn("no include links in", out)

    def test_the_baseline_allows_what_it_lists_and_no_more(self):
        name = "ZarnLib/src/Filter/Copy.cpp"
        rc, out = run(self.tree({name: RELEASE}, f"release {name} 1\n"))
        self.assertEqual(rc, 0, out)
        twice = RELEASE.replace("    a->Release();\n", "    a->Release();\n    a->Release();\n")
        rc, out = run(self.tree({name: twice}, f"release {name} 1\n"))
        self.assertEqual(rc, 1, out)
        self.assertIn("2 found (lines 5, 6), 1 allowed", out)
        # A listed file does not cover a new one.
        rc, out = run(self.tree({name: RELEASE, "ZarnLib/src/Filter/New.cpp": RELEASE}, f"release {name} 1\n"))
        self.assertEqual(rc, 1, out)
        self.assertIn("ZarnLib/src/Filter/New.cpp:5: release:", out)

    def test_update_lowers_counts_and_never_raises_them(self):
        name = "ZarnLib/src/Filter/Copy.cpp"
        root = self.tree({name: RELEASE}, f"release {name} 3\nladder {name} 1\n")
        rc, out = run(root, "--update")
        self.assertEqual(rc, 0, out)
        with open(os.path.join(root, "scripts", "conventions-baseline.txt")) as f:
            text = f.read()
        self.assertIn(f"release {name} 1\n", text)
        self.assertNotIn("ladder", text.split("\n", 2)[2])  # a rule met in full leaves the list
        root = self.tree({name: RELEASE.replace("    a->Release();\n", "    a->Release();\n    a->Release();\n")},
                         f"release {name} 1\n")
        rc, out = run(root, "--update")
        self.assertEqual(rc, 1, out)
        with open(os.path.join(root, "scripts", "conventions-baseline.txt")) as f:
            self.assertIn(f"release {name} 1\n", f.read())


    def test_shell_lines_of_the_tests_quote_every_path(self):
        rc, out = run(self.tree({name: text for name, text, _ in SHELL_CASES}))
        self.assertEqual(rc, 1, out)
        for name, text, flagged in SHELL_CASES:
            with self.subTest(name=name):
                reported = re.search(re.escape(name) + r":(\d+): shell: \d+ found \(lines ([\d, ]+)\)", out)
                self.assertEqual(bool(reported), flagged, out)
                if flagged:
                    call = next(i for i, l in enumerate(text.splitlines(), 1)
                                if re.search(r"RunCommand|RunShell|popen|system|subprocess|cp |clang", l))
                    self.assertEqual(reported.group(2), str(call))
        self.assertIn("telvtest::RunProgram", out)

    def test_the_check_runs_from_a_checkout_whose_path_holds_blanks(self):
        root = self.tree({"a/tests/Ok.cpp": 'auto r = telvtest::RunProgram({"true"});\n'})
        spaced = os.path.join(root, "My Projects", "it's a checkout")
        os.makedirs(os.path.dirname(spaced))
        os.rename(root + "/a", root + "/a-moved")
        os.makedirs(spaced)
        os.rename(root + "/a-moved", os.path.join(spaced, "a"))
        os.makedirs(os.path.join(spaced, "scripts"))
        with open(os.path.join(spaced, "scripts", "conventions-baseline.txt"), "w"):
            pass
        rc, out = run(spaced)
        self.assertEqual(rc, 0, out)
        self.assertIn("check-conventions: clean", out)


if __name__ == "__main__":
    unittest.main()
