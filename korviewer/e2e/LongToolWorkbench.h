// The workbench of the end-to-end runs that cancel a long tool run: its
// start-up action "long" runs a threaded tool of 30 s (3000 steps of 10 ms)
// that the activity dialog shows, and the probe clicks the dialog's
// "&Cancel" at its n-th progress update.
#pragma once

#include <string>

namespace korviewer_e2e {

// The part of a parameter file (XML value format) after its application
// entries: the start-up action, the daemons (the probe, tracing into
// %E2E_DIR%/trace.txt, with probeExtra as more entries of its map; the
// toolbox with the long tool; the activity dialog), the window titled
// windowTitle and the repository as the janitor.
inline std::string LongToolWorkbench(long clickAfterCount, const std::string& probeExtra,
                                     const std::string& windowTitle) {
    return "  <string id=\"startupaction\">long</string>\n"
           "  <vector id=\"daemon plugins\">\n"
           "    <map>\n"
           "      <string id=\"plugin\">korviewer_testplugins::Probe</string>\n"
           "      <string id=\"trace\">%E2E_DIR%/trace.txt</string>\n"
           "      <long id=\"timeout ms\">60000</long>\n"
           "      <string id=\"click after\">ACTIVITY_UPDATE</string>\n"
           "      <string id=\"click button\">&amp;Cancel</string>\n"
           "      <long id=\"click after count\">" +
           std::to_string(clickAfterCount) + "</long>\n" + probeExtra +
           "    </map>\n"
           "    <map>\n"
           "      <string id=\"plugin\">wigpak_workbench::Toolbox</string>\n"
           "      <vector id=\"tool plugins\">\n"
           "        <map><string id=\"plugin\">wigpak_workbench_testplugins::LongTool</string>"
           "<string id=\"callaction\">long</string><bool id=\"threaded\">true</bool>"
           "<long id=\"steps\">3000</long><long id=\"step ms\">10</long></map>\n"
           "      </vector>\n"
           "    </map>\n"
           "    <map><string id=\"plugin\">wigpak_workbench::ActivityDialog</string>"
           "<string id=\"message\">Crunching numbers</string></map>\n"
           "  </vector>\n"
           "  <map id=\"gui\">\n"
           "    <string id=\"plugin\">korviewer_testplugins::TestWindow</string>\n"
           "    <string id=\"title\">" +
           windowTitle +
           "</string>\n"
           "  </map>\n"
           "  <map id=\"janitor plugin\">\n"
           "    <string id=\"plugin\">wigpak_workbench::Repository</string>\n"
           "  </map>\n";
}

}  // namespace korviewer_e2e
