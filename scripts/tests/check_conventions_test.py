#!/usr/bin/env python3
"""The convention check on small trees: each rule fires on a planted hit,
stays quiet on the shared pieces, in comments and in tests, and a baseline
allows what it lists and no more."""
import os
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


def run(root, *extra):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root, "--no-includes", *extra],
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


class ConventionCheck(unittest.TestCase):
    def tree(self, files, baseline=""):
        root = tempfile.mkdtemp(prefix="conventions-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", root]))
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
        }
        rc, out = run(self.tree(files))
        self.assertEqual(rc, 0, out)
        self.assertIn("check-conventions: clean", out)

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


if __name__ == "__main__":
    unittest.main()
