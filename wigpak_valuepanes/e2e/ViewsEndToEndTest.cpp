// The views in the running workbench, started with the default parameter
// file under Xvfb: the status line of system figures and its refresh, the
// image attribute view from the View menu, the value view and the text view
// that the repository makes for value and text documents, and the system
// information dialog from the Help menu. A driver daemon runs the steps and
// records what the window shows; screenshots go to the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "telvtest/Regex.h"
#include "telvtest/WorkbenchRun.h"

namespace fs = std::filesystem;
using telvtest::StWorkbenchRun;

namespace {

// The trace line that starts with the prefix (empty when there is none).
std::string LineWith(const std::string& trace, const std::string& prefix) {
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

class ViewsEndToEnd : public telvtest::CWorkbenchRun {
protected:
    ViewsEndToEnd() : CWorkbenchRun("views-e2e", {TELV_KORVIEWER_EXE, TELV_BUILD_DIR, TELV_DEFAULT_PARAMS}) {}

    StWorkbenchRun Run(const std::vector<std::string>& steps, const std::string& shots) {
        std::string params = DefaultParams();
        std::string stepList;
        for (const std::string& s : steps) stepList += "<string>" + s + "</string>";
        AddFirstDaemon(params, "<map><string id=\"plugin\">wigpak_views_testplugins::ViewsDriver</string>"
                               "<string id=\"trace\">" + TraceFile().string() + "</string>"
                               "<string id=\"screenshot\">" + shots + "</string>"
                               "<vector id=\"steps\">" + stepList + "</vector></map>");
        InsertAfter(params, "<vector id=\"tool plugins\">",
                    "\n<map><string id=\"plugin\">wigpak_views_testplugins::MakeDocument</string>"
                    "<string id=\"callaction\">make_probe</string><string id=\"kind\">image</string></map>"
                    "<map><string id=\"plugin\">wigpak_views_testplugins::MakeDocument</string>"
                    "<string id=\"callaction\">make_probe_asking</string><string id=\"kind\">image</string>"
                    "<string id=\"request view\">ImageAttributesView</string></map>"
                    "<map><string id=\"plugin\">wigpak_views_testplugins::MakeDocument</string>"
                    "<string id=\"callaction\">make_values</string><string id=\"kind\">values</string></map>"
                    "<map><string id=\"plugin\">wigpak_views_testplugins::MakeDocument</string>"
                    "<string id=\"callaction\">show_log</string><string id=\"kind\">log</string>"
                    "<string id=\"file\">" + LogFile().string() + "</string></map>");
        return RunWorkbench(params, std::chrono::seconds(150));
    }
};

}  // namespace

TEST_F(ViewsEndToEnd, StatusLineViewsAndSystemInformationInTheWorkbench) {
    const std::string shots = std::string(TELV_SHOTS_DIR) + "/views_e2e";
    const StWorkbenchRun run = Run({"make_probe", "view_attributes", "make_values", "show_log", "system_info", "make_probe_asking"}, shots);
    ASSERT_EQ(run.exitCode, 0) << run.err << "\n--- trace ---\n" << run.trace;
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos) << run.trace;
    EXPECT_NE(run.trace.find("SENT SHUTDOWN"), std::string::npos) << run.trace;
    EXPECT_NE(run.log.find("Statusbar widget wigpak_sysinfo::MemInfo loaded."), std::string::npos);

    // The status line, and its refresh by the timer after it was overwritten.
    const std::string statusLine =
        "STATUS  CPU Usage: \\d+\\.\\d% \\| RAM: \\d+(\\.\\d{3} GB| MB) free / \\d+(\\.\\d{3} GB| MB) \\( Swap: "
        "\\d+(\\.\\d{3} GB| MB) free \\| Phys\\. Ram: \\d+(\\.\\d{3} GB| MB) \\) ";
    EXPECT_TRUE(telvtest::RegexMatch(LineWith(run.trace, "STATUS  CPU"), statusLine)) << run.trace;
    EXPECT_EQ(LineWith(run.trace, "STATUS VISIBLE"), "STATUS VISIBLE 1");
    EXPECT_EQ(LineWith(run.trace, "STATUS TICK").rfind("STATUS TICK  CPU Usage: ", 0), 0u) << run.trace;

    // The attribute view of the probe image, through the View menu.
    EXPECT_EQ(LineWith(run.trace, "STEP 1"), "STEP 1 menu Image &attributes enabled=1") << run.trace;
    EXPECT_TRUE(telvtest::RegexMatch(LineWith(run.trace, "STATE 1 ACTIVE"),
                                     "STATE 1 ACTIVE probe( \\d+)? - Attributeview"))
        << run.trace;
    EXPECT_EQ(LineWith(run.trace, "STATE 1 TREE"),
              "STATE 1 TREE Image=:Map Image/Creator=views end-to-end run:String Image/Spacing=:Vector "
              "Image/Description=a probe volume:String")
        << run.trace;

    // The value view that the repository made for the value document.
    EXPECT_TRUE(telvtest::RegexMatch(LineWith(run.trace, "STATE 2 ACTIVE"),
                                     "STATE 2 ACTIVE values( \\d+)? - Valueview"))
        << run.trace;
    EXPECT_EQ(LineWith(run.trace, "STATE 2 TREE"),
              "STATE 2 TREE Objects=42:Integer Segmentation=:Map Segmentation/Method=Otsu:String "
              "Segmentation/Threshold=117:Integer Volume fraction=0.3125:Float")
        << run.trace;

    // The text view of the log: read-only, its caption the document's label.
    EXPECT_EQ(LineWith(run.trace, "STATE 3 ACTIVE"), "STATE 3 ACTIVE korviewer.log") << run.trace;
    EXPECT_NE(LineWith(run.trace, "STATE 3 TEXT lines=").find(" readonly=1 first="), std::string::npos) << run.trace;
    EXPECT_NE(LineWith(run.trace, "STATE 3 TEXT has").find("Statusbar widget wigpak_sysinfo::MemInfo loaded."),
              std::string::npos)
        << run.trace;
    const std::string windows = LineWith(run.trace, "STATE 3 WINDOWS");
    EXPECT_NE(windows.find("Attributeview"), std::string::npos) << windows;
    EXPECT_NE(windows.find("Valueview"), std::string::npos) << windows;
    EXPECT_NE(windows.find("korviewer.log"), std::string::npos) << windows;
    EXPECT_EQ(LineWith(run.trace, "STATE 3 NAVIGATOR"), "STATE 3 NAVIGATOR 4") << run.trace;

    // The system information dialog from the Help menu, with this machine's figures.
    EXPECT_EQ(LineWith(run.trace, "STEP 4"), "STEP 4 menu System &information... enabled=1") << run.trace;
    EXPECT_EQ(LineWith(run.trace, "STATE 4 DIALOG System"), "STATE 4 DIALOG System Information") << run.trace;
    const std::string os = LineWith(run.trace, "STATE 4 DIALOG textLabelOsInfo");
    EXPECT_NE(os.find("Linux"), std::string::npos) << os;
    EXPECT_TRUE(telvtest::RegexMatch(os, ".*\\|(64 bit|32 bit|Intel Itanium|)$")) << os;
    const std::string size = "\\d+(\\.\\d{3} GB| MB)";
    EXPECT_TRUE(telvtest::RegexMatch(LineWith(run.trace, "STATE 4 DIALOG textLabelMemInfo"),
                                     "STATE 4 DIALOG textLabelMemInfo (\\|" + size + " free  / " + size + "){3}"))
        << run.trace;
    EXPECT_TRUE(telvtest::RegexMatch(LineWith(run.trace, "STATE 4 DIALOG textLabelCpuInfo"),
                                     "STATE 4 DIALOG textLabelCpuInfo \\|.*\\|\\d+\\|\\d+\\.\\d%"))
        << run.trace;
    // Under Xvfb the graphics probe has a context: Mesa names itself.
    const std::string gpu = LineWith(run.trace, "STATE 4 DIALOG textLabelGpuInfo");
    EXPECT_NE(gpu.find("Mesa"), std::string::npos) << gpu;
    EXPECT_TRUE(telvtest::RegexMatch(gpu, ".*\\|" + size + " free / " + size + "$")) << gpu;

    // A tool that asks for an attribute view by its type gets one.
    const std::string asked = LineWith(run.trace, "STATE 5 WINDOWS");
    EXPECT_TRUE(telvtest::RegexSearch(asked, "probe \\d+ - Attributeview")) << run.trace;

    for (const char* suffix : {"-status.png", "-1.png", "-2.png", "-3.png", "-4-dialog.png"})
        EXPECT_TRUE(fs::exists(shots + suffix)) << suffix;
}
