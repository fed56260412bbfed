// The walk of a user who saves volumes through the File menu and opens them
// again: TIFF volumes without resolution tags (the spacing 1 m) of 8 bits,
// 16 bits and floats saved as AVS fields, REK (8, 16 bits), svif and Gravik
// (8 bits) volumes and opened again, their voxels and spacing checked
// against the source by numpy; and a session of them saved and opened.
#include <algorithm>
#include <cstdlib>

#include "WalkFixture.h"

namespace menuwalkreadbacktest {

using namespace walktest;

namespace {
// A python check (RunShell gives it /dev/null as its input).
int Check(const fs::path& dir, const std::string& script) {
    const fs::path file = dir / "check.py";
    std::ofstream(file) << script;
    const telvtest::CommandResult r = telvtest::RunProgram({TELV_PYTHON, file.string()});
    std::cout << r.output;
    return r.exitCode;
}
}  // namespace

TEST_F(MenuWalk, ReadBackVolumesSavedAsAvsFieldsAndSessionsOpenAgain) {
    const std::string d = m_dir.string();
    ASSERT_EQ(Check(m_dir, "import numpy as np, tifffile\n"
                           "z, y, x = np.mgrid[0:10, 0:12, 0:16]\n"
                           "tifffile.imwrite('" + d + "/v8.tif', ((x * 13 + y * 7 + z * 31) % 256).astype(np.uint8))\n"
                           "tifffile.imwrite('" + d + "/v16.tif', (65535 - x * 1000 - y * 37 - z * 3001).astype(np.uint16))\n"
                           "tifffile.imwrite('" + d + "/vf.tif', (x * 0.25 - y * 1.5e-3 + z * 3.25e7).astype(np.float32))\n"),
              0);
    std::vector<StStep> steps;
    int documents = 0;
    for (const char* name : {"v8", "v16", "vf"}) {
        const std::string n = name;
        steps.push_back({.action = "open_image", .files = {d + "/" + n + ".tif"}, .documents = ++documents});
        steps.push_back({.action = "save_avs", .files = {d + "/" + n + ".rec"}, .documents = documents,
                         .entry = n + ".rec - Sliceview.*"});
        steps.push_back({.action = "open_avs", .files = {d + "/" + n + ".fld"}, .documents = ++documents,
                         .entry = n + ".rec 2 - Sliceview.*"});
        steps.push_back({.action = "save_raw", .files = {d + "/" + n + "-back.raw"}, .documents = documents});
        steps.push_back({.action = "export_attributes", .files = {d + "/" + n + "-back.xml"}, .documents = documents});
    }
    // The other volume savers of the File menu, each on the TIFF volume
    // opened again (the focused document).
    const struct {
        const char* source;
        const char* save;
        const char* file;
        const char* open;
    } others[] = {{"v8", "save_rek", "v8.rek", "open_rek"},   {"v16", "save_rek", "v16.rek", "open_rek"},
                  {"v8", "save_svif", "v8.svif", "open_svif"}, {"v16", "save_svif", "v16.svif.gz", "open_svif"},
                  {"vf", "save_svif", "vf.svif", "open_svif"}, {"v8", "save_gvk", "v8.gvk", "open_gvk"}};
    for (const auto& o : others) {
        const std::string file = d + "/" + o.file;
        std::string back = o.file;
        std::replace(back.begin(), back.end(), '.', '_');
        back = d + "/" + back;
        steps.push_back({.action = "open_image", .files = {d + "/" + o.source + ".tif"}, .documents = ++documents});
        steps.push_back({.action = o.save, .files = {file}, .documents = documents});
        steps.push_back({.action = o.open, .files = {file}, .documents = ++documents});
        steps.push_back({.action = "save_raw", .files = {back + "-back.raw"}, .documents = documents});
        steps.push_back({.action = "export_attributes", .files = {back + "-back.xml"}, .documents = documents});
    }
    steps.push_back({.action = "save_session", .files = {d + "/s.xml"}, .documents = documents});
    steps.push_back({.action = "close_all_documents", .answers = {"Yes"}, .documents = 0});
    steps.push_back({.action = "open_session", .files = {d + "/s.xml"}, .documents = documents});
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/menu_walk_read_back");
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, steps.size());
    // The voxels came back; each header holds the spacing 1 m in
    // micrometres, and the document opened from it has that spacing.
    EXPECT_EQ(Check(m_dir, "import numpy as np, tifffile, sys, xml.etree.ElementTree as ET\n"
                           "bad = []\n"
                           "t = {'v8': '<u1', 'v16': '<u2', 'vf': '<f4'}\n"
                           "for n, f in (('v8', 'v8'), ('v16', 'v16'), ('vf', 'vf'), ('v8', 'v8.rek'), ('v16', 'v16.rek'),\n"
                           "             ('v8', 'v8.svif'), ('v16', 'v16.svif.gz'), ('vf', 'vf.svif'), ('v8', 'v8.gvk')):\n"
                           "    a = tifffile.imread('" + d + "/' + n + '.tif').ravel()\n"
                           "    b = np.fromfile('" + d + "/' + f.replace('.', '_') + '-back.raw', dtype=t[n])\n"
                           "    if a.size != b.size or not (a == b).all(): bad.append(f + ' voxels')\n"
                           "    if f == n:\n"
                           "        h = open('" + d + "/' + n + '.fld').read()\n"
                           "        if '\\n#ResXY=1000000\\n#ResZ=1000000\\n' not in h: bad.append(n + ' header: ' + h)\n"
                           "    s = [e for e in ET.parse('" + d + "/' + f.replace('.', '_') + '-back.xml').iter() if e.get('id') == 'Spacing']\n"
                           "    v = [float(c.text) for c in s[0]] if s else []\n"
                           "    if v != [1.0, 1.0, 1.0]: bad.append(f + ' spacing %r' % v)\n"
                           "print('\\n'.join(bad))\n"
                           "sys.exit(1 if bad else 0)\n"),
              0);
}

}  // namespace menuwalkreadbacktest
