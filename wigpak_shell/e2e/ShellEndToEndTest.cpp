// End-to-end runs of the workbench with its default parameter file: the
// driver daemon is added in front of the daemons, starts the test-image
// action (through Ctrl+M or the menu), records what the window shows, takes
// screenshots and ends the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/WorkbenchRun.h"

namespace fs = std::filesystem;
using telvtest::ExpectInOrder;
using telvtest::StWorkbenchRun;

namespace {

// Each test describes one run through driver settings and then checks the result: the exit code,
// the driver's trace, the program's log and its error output. The runs share no state in this
// class.
class ShellEndToEnd : public telvtest::CWorkbenchRun {
protected:
    ShellEndToEnd() : CWorkbenchRun("shell-e2e", {TELV_KORVIEWER_EXE, TELV_BUILD_DIR, TELV_DEFAULT_PARAMS}) {}

    // The default parameter file with the driver as first daemon.
    // "edit" may change the parameter file's text first.
    StWorkbenchRun Run(const std::string& driverSettings, const std::function<void(std::string&)>& edit = {}) {
        // "edit" works on the parameter text before the driver's entry is in it, so a search or
        // replacement there cannot hit the driver's own settings.
        std::string params = DefaultParams();
        if (edit) edit(params);
        // The settings are pasted into the XML as they are, so callers must escape them:
        // "&amp;Yes" in a test reaches the driver as "&Yes", the button text with its mnemonic
        // mark.
        AddFirstDaemon(params, "<map><string id=\"plugin\">wigpak_shell_testplugins::Driver</string>"
                               "<string id=\"trace\">" + TraceFile().string() + "</string>" +
                                   driverSettings + "</map>");
        return RunWorkbench(params, std::chrono::seconds(120));
    }
};

}  // namespace

TEST_F(ShellEndToEnd, CtrlMMakesAMaximizedViewAndClosingItsWindowRemovesViewAndDocument) {
    // The path is made absolute so that it does not depend on the working directory of the started
    // program. The checks at the end expect the suffixes "-view.png" and "-closed.png" on it.
    const std::string shots = (fs::current_path() / "shell_e2e_ctrl_m").string();
    const StWorkbenchRun run = Run("<string id=\"via\">key</string><string id=\"key\">M</string>"
                          "<bool id=\"close window\">true</bool><long id=\"timeout ms\">60000</long>"
                          "<string id=\"dialog answer\">&amp;Yes</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    // On failure the error output and the trace are printed too, since the exit code alone does
    // not tell which step went wrong.
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    // Before the action: "&Close" is off; the tool box's start-up controls
    // and the main window's own ("quit") arrive first.
    ExpectInOrder(run.trace, {"UPDATE_CONTROLS", "quit=1", "STEP key Ctrl+M\n", "ON_ACTION make_image\n",
                              "ADD_DOCUMENT", "NEW_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW",
                              "VIEW windows=1 maximized=1 navigator=1 entry=test", "close=enabled\n",
                              "STEP close window\n", "CLOSE answered kept open\n", "REMOVE_VIEW\n",
                              // The test image was never saved: closing its only view asks.
                              "DIALOG Close Unsaved Document? | The document \"test\" has not been saved.\n"
                              "Close it and lose its contents?\n",
                              "INVALID_VIEW\n", "INVALID_DOCUMENT\n",
                              "CLOSED windows=0 maximized=0 navigator=0 close=disabled\n", "SENT SHUTDOWN\n",
                              "SHUTDOWN\n"});
    // Finding the expected entries does not rule out additional ones, so entries that must not
    // occur need their own search.
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos);
    EXPECT_EQ(run.trace.find("FOCUS_VIEW"), std::string::npos) << "containers echo the repository's choice";
    // The log writes shortcuts its own way: "CTRL+m" here is the key that the driver's trace calls
    // "Ctrl+M".
    ExpectInOrder(run.log, {"Central widget wigpak_workbench::Workspace loaded.\n",
                            "Dockwindow wigpak_workbench::Navigator loaded.\n",
                            "Dockwindow wigpak_shell::Buttons loaded.\n",
                            "Shortcut for \"make_image\" will be set to CTRL+m.\n",
                            "Shortcut for \"close_document\" will be set to CTRL+w.\n",
                            "Shortcut for \"quit\" will be set to CTRL+q.\n"});
    // Only the existence of the pictures is checked, not what they show.
    EXPECT_TRUE(fs::exists(shots + "-view.png"));
    EXPECT_TRUE(fs::exists(shots + "-closed.png"));
}

TEST_F(ShellEndToEnd, TheMenuItemMakesATestImage) {
    const std::string shots = (fs::current_path() / "shell_e2e_menu").string();
    // No second action and no window closing are requested, so the driver's shutdown is expected
    // while the view is still open.
    const StWorkbenchRun run = Run("<string id=\"via\">menu</string><string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"STEP menu &Make test image\n", "ON_ACTION make_image\n", "NEW_VIEW", "ACTIVE_VIEW",
                              "VIEW windows=1 maximized=1 navigator=1 entry=test", "SENT SHUTDOWN\n"});
    EXPECT_TRUE(fs::exists(shots + "-view.png"));
}

TEST_F(ShellEndToEnd, CloseAllAsksThroughTheDialogHookAndRemovesEveryDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_close_all").string();
    // "then action" takes the action's id, while the trace reports the menu text:
    // close_all_documents shows up as "Close &All". The action needs the first document, hence
    // "VIEW windows=1" before that step.
    const StWorkbenchRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">close_all_documents</string>"
                          "<string id=\"dialog answer\">&amp;Yes</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    // An entry without a final "\n" leaves the rest of its line open, so "VIEW windows=1" also
    // fits the longer line with maximized and navigator. Here the sequence starts with
    // REMOVE_DOCUMENT, whereas closing a single window starts with REMOVE_VIEW.
    ExpectInOrder(run.trace, {"VIEW windows=1", "STEP menu Close &All\n", "ON_ACTION close_all_documents\n",
                              "DIALOG Really Close All Documents? | Are you sure you want to close all documents?\n\n"
                              "This document has not been saved:\n    test\n",
                              "REMOVE_DOCUMENT", "INVALID_VIEW\n", "INVALID_DOCUMENT\n",
                              "CLOSED windows=0 maximized=0 navigator=0 close=disabled\n", "SENT SHUTDOWN\n"});
}

TEST_F(ShellEndToEnd, CtrlQAnsweredYesEndsTheProgram) {
    // "via" concerns only the step that makes the test image. The second action goes through the
    // menu even with "key", as the expected "STEP menu &Quit" shows.
    const StWorkbenchRun run = Run("<string id=\"via\">key</string><string id=\"then action\">quit</string>"
                          "<string id=\"dialog answer\">&amp;Yes</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"VIEW windows=1", "STEP menu &Quit\n", "ON_ACTION quit\n",
                              "DIALOG Really Quit? | Are you sure you want to quit TELV?\n\n"
                              "This document has not been saved:\n    test\n"});
    // The program must end through its own quit action. "SENT SHUTDOWN" would mean that the driver
    // had ended it, and the exit code could not tell the two apart.
    EXPECT_EQ(run.trace.find("SENT SHUTDOWN"), std::string::npos);
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos);
    EXPECT_NE(run.log.find(" SHUTTING DOWN APPLICATION\n"), std::string::npos);
}

TEST_F(ShellEndToEnd, AToolOfTheToolsMenuMakesASecondDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_tool").string();
    // An answer is configured although no dialog is expected; the search for "DIALOG" at the end
    // decides whether one appeared.
    const StWorkbenchRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">tool_complement</string>"
                          "<string id=\"dialog answer\">OK</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    // "tool_complement=1" must come before the first view, so the control is announced at start-up
    // and not only once there is a document. The two windows at the end are the test image and the
    // result; the source view stays open.
    ExpectInOrder(run.trace, {"UPDATE_CONTROLS", "tool_complement=1", "VIEW windows=1", "STEP menu &Complement\n",
                              "ON_ACTION tool_complement\n", "ADD_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW",
                              "AFTER windows=2 maximized=1 navigator=2", "SENT SHUTDOWN\n"});
    EXPECT_EQ(run.trace.find("DIALOG"), std::string::npos) << run.trace;
}

TEST_F(ShellEndToEnd, OpenImageLoadsAPexaFileIntoADocumentWithItsView) {
    const fs::path file = m_dir / "probe.pexa";
    {
        // The inner block frees the image and the pixel buffer before the program is started; only
        // the file is needed from then on.
        TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(64, 48, 4));
        std::vector<unsigned char> pixels(64 * 48 * 4);
        // i % 64 is the x position, so each row is the same ramp: pixel 65 has x = 1 and gets 4.
        // The largest value is 63 * 4 = 252, which still fits into an unsigned char.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i % 64) * 4);
        // The second corner is inclusive, hence 63, 47 and 3 for a size of 64 x 48 x 4.
        image.Import(TELV::CSize(0, 0, 0), TELV::CSize(63, 47, 3), 0, pixels.data());
        TELV::CImageIO::SavePexa(file.c_str(), image);
    }
    // An assertion that ends the test: without the file the run below could show nothing about
    // loading.
    ASSERT_TRUE(fs::exists(file));
    const std::string shots = (fs::current_path() / "shell_e2e_open").string();
    // The file dialog is replaced by the path in the tool entry's parameters.
    const StWorkbenchRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">open_image</string>"
                          "<string id=\"dialog answer\">OK</string>"
                          "<string id=\"screenshot\">" + shots + "</string>",
                          [&](std::string& params) { OpenImageWithoutDialog(params, file); });
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"VIEW windows=1", "STEP menu &Open image...\n", "ON_ACTION open_image\n", "ADD_DOCUMENT",
                              "NEW_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW", "AFTER windows=2 maximized=1 navigator=2",
                              "SENT SHUTDOWN\n"});
    // The trace entries checked above give only window counts and event names. The file name in
    // the log ties the second document to this file.
    EXPECT_NE(run.log.find("probe.pexa"), std::string::npos) << run.log;
    EXPECT_EQ(run.trace.find("DIALOG"), std::string::npos) << run.trace;
}

TEST_F(ShellEndToEnd, TheMeanFilterOfTheToolsMenuMakesASecondDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_mean").string();
    const StWorkbenchRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">tool_mean</string>"
                          "<string id=\"dialog answer\">OK</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    // The step's text has to match the menu entry exactly, including the "&" of the mnemonic, so
    // renaming the entry means changing this line too.
    ExpectInOrder(run.trace, {"UPDATE_CONTROLS", "tool_mean=1", "VIEW windows=1", "STEP menu &Mean 3 x 3 x 3\n",
                              "ON_ACTION tool_mean\n", "ADD_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW",
                              "AFTER windows=2 maximized=1 navigator=2", "SENT SHUTDOWN\n"});
    EXPECT_EQ(run.trace.find("DIALOG"), std::string::npos) << run.trace;
}

TEST_F(ShellEndToEnd, TheWatershedOfTheToolsMenuMakesALabelDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_watershed").string();
    // The watershed asks for its least basin area first; Ok keeps the default.
    const StWorkbenchRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">tool_watershed</string>"
                          "<string id=\"dialog answer\">&amp;Ok</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    // The dialog must come after ON_ACTION and before ADD_DOCUMENT, so the result is made only
    // once the question is answered. Nothing follows the "|" because this dialog is recorded with
    // an empty text.
    ExpectInOrder(run.trace, {"UPDATE_CONTROLS", "tool_watershed=1", "VIEW windows=1",
                              "STEP menu &Watershed with a least basin area...\n", "ON_ACTION tool_watershed\n",
                              "DIALOG Watershed with a least basin area | \n", "ADD_DOCUMENT", "NEW_VIEW",
                              "ACTIVE_VIEW", "AFTER windows=2 maximized=1 navigator=2", "SENT SHUTDOWN\n"});
    // The search starts one character after the watershed dialog's entry, so that entry is not
    // found again: if it is at 500, the search begins at 501. Were it absent, npos + 1 would wrap
    // to 0 and the whole trace would be searched.
    EXPECT_EQ(run.trace.find("DIALOG", run.trace.find("DIALOG Watershed") + 1), std::string::npos) << run.trace;
    // A run can end with exit code 0 and still have written this phrase to its error output, so it
    // is looked for separately.
    EXPECT_EQ(run.err.find("catches an"), std::string::npos) << run.err;
}
