// The batch interpreter over the test plug-ins: plug-in steps, configuration
// steps, loops, conditions and image slots, with the interpreter's texts, and
// the ownership of the image a plug-in step hands back.
#include <gtest/gtest.h>

#include <algorithm>

#include "WorkbenchBus.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "wigpak_workbench/CImageProcessPlugin.h"
#include "wigpak_workbench_testplugins/WorkbenchTestPlugins.h"

using namespace WorkbenchTests;
using TELV::Workbench::CImageProcessBatcher;
using TELV::Workbench::CImageProcessPlugin;
namespace WT = TELV::WorkbenchTest;

namespace {

// Steps in a compact form.
CValueMap* Step(const char* type, std::initializer_list<std::pair<const char*, CValue*>> entries = {}) {
    auto* step = new CValueMap();
    step->SetEntry(CValue_Key("type"), new CValueString(type));
    for (const auto& [key, value] : entries) step->SetEntry(CValue_Key(key, true, true), value);
    return step;
}
CValue* Str(const char* s) { return new CValueString(s); }
// Keeps the order of the list, which is the order of execution. An empty list still gives a
// vector, so a required body such as "loopbody" is present yet holds no step.
CValueVector* Steps(std::initializer_list<CValue*> steps) {
    auto* v = new CValueVector();
    for (CValue* s : steps) v->PushBack(s);
    return v;
}
// Builds an image step. The summand goes into a nested "parameters" map, while Counter's limit
// sits directly in the step beside "plugin"; the two step types take their settings from these
// different places.
CValueMap* AddValue(int value) {
    auto* parameters = new CValueMap();
    parameters->SetEntry(CValue_Key("value"), new CValueLong(value));
    return Step("plugin", {{"plugin", Str("wigpak_workbench_testplugins::AddValue")}, {"parameters", parameters}});
}
// Builds a configuration step, which feeds the parameter map and not the image. The tests rely on
// it leaving "count" and "done" there, with "done" turning true once the count reaches the limit.
CValueMap* Counter(int limit) {
    return Step("config plugin", {{"plugin", Str("wigpak_workbench_testplugins::Counter")}, {"limit", new CValueLong(limit)}});
}

std::unique_ptr<CImage> Ramp() {
    auto image = std::make_unique<CImage>(IMAGE_GREY_8, CSize(4, 1, 1));
    // Four distinct values make a misplaced pixel visible, and they leave room in 8 bits: the
    // largest sum in these tests is 40 + 103 = 143, well under 255.
    const unsigned char pixels[4] = {10, 20, 30, 40};
    image->Import(CSize(0, 0, 0), CSize(3, 0, 0), 0, pixels);
    return image;
}

std::vector<int> Pixels(const CImage& image) {
    std::vector<unsigned char> p(4);
    image.Export(CSize(0, 0, 0), CSize(3, 0, 0), 0, p.data());
    return {p.begin(), p.end()};
}

// Runs the process on the ramp; the message of the failure or "" and the result.
std::pair<std::string, std::unique_ptr<CImage>> RunProcess(CValueVector* process) {
    // Takes the process over before anything can throw. The batcher is built on a reference to the
    // vector, and as it is declared later it is destroyed first, so the reference stays valid for
    // its whole life.
    std::unique_ptr<CValueVector> owned(process);
    CImageProcessBatcher batcher(*owned);
    auto image = Ramp();
    try {
        // gtest allows one stdout capture at a time, so the normal path and the handler both end
        // it; otherwise the next RunProcess would start a second one.
        testing::internal::CaptureStdout();
        std::unique_ptr<CImage> result(batcher.Execute(*image));
        testing::internal::GetCapturedStdout();
        return {"", std::move(result)};
    } catch (const CException& e) {
        testing::internal::GetCapturedStdout();
        return {e.what(), nullptr};
    }
}

}  // namespace

TEST(ImageProcess, LoopsConditionsAndSlotsDriveThePlugIns) {
    // The journal is shared by the tests, so lines left by earlier AddValue runs would spoil the
    // count of 3 at the end.
    WT::ClearJournal();
    // repeat-until: three passes of +1; then the condition on count 3 adds 100.
    auto [error, result] = RunProcess(Steps({
        Step("loop", {{"subtype", Str("repeat-until")},
                      {"condition identifier", Str("done")},
                      {"loopbody", Steps({Counter(3), AddValue(1)})}}),
        Step("condition", {{"subtype", Str("equal")},
                           {"condition identifier", Str("count")},
                           {"condition value", new CValueLong(3)},
                           {"thenbody", Steps({AddValue(100)})},
                           {"elsebody", Steps({AddValue(50)})}}),
    }));
    ASSERT_EQ(error, "");
    ASSERT_TRUE(result);
    // 10 + 3 * 1 + 100 = 113. Had the condition taken "elsebody", the first pixel would be 10 + 3
    // + 50 = 63.
    EXPECT_EQ(Pixels(*result), (std::vector<int>{113, 123, 133, 143}));
    const auto journal = WT::JournalLines();
    // rfind at position 0 is a starts-with test. The blank after the 1 matters: without it
    // "AddValue 100 ..." from the condition's body would match too and give 4.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::string& l) { return l.rfind("AddValue 1 ", 0) == 0; }), 3);
}

// A while-do loop checks before its first pass and treats the missing key "never" as not
// fulfilled, whereas a condition step with a missing key fails. The second loop runs its body
// twice, which alone would give 10 + 5 + 5 = 20, and "keep image" brings the 10 back.
TEST(ImageProcess, WhileDoWithoutItsConditionNeverRunsAndKeepImageUndoesTheBody) {
    auto [error, result] = RunProcess(Steps({
        Step("loop", {{"subtype", Str("while-do")}, {"condition identifier", Str("never")}, {"loopbody", Steps({AddValue(7)})}}),
        Step("loop", {{"subtype", Str("repeat-until")},
                      {"condition identifier", Str("done")},
                      {"keep image", new CValueBool(true)},
                      {"loopbody", Steps({Counter(2), AddValue(5)})}}),
    }));
    ASSERT_EQ(error, "");
    EXPECT_EQ(Pixels(*result), (std::vector<int>{10, 20, 30, 40}));
}

// The first process parks 11..41 in a slot, copies it, deletes the source and swaps the copy in,
// so a copy has to outlive its source. The second shows that saving leaves the current image
// alone: with 12..42 in the slot, one swap exchanges it with 10..40 and the next one undoes that.
TEST(ImageProcess, SaveSwapCopyAndDeleteManageTheSlots) {
    auto [error, result] = RunProcess(Steps({
        Step("save image", {{"map position", Str("slots/plus")}, {"save process", Steps({AddValue(1)})}}),
        Step("copy image", {{"from position", Str("slots/plus")}, {"to position", Str("slots/copy")}}),
        Step("delete image", {{"map position", Str("slots/plus")}}),
        Step("swap image", {{"map position", Str("slots/copy")}}),
    }));
    ASSERT_EQ(error, "");
    EXPECT_EQ(Pixels(*result), (std::vector<int>{11, 21, 31, 41}));
    // Swapping twice restores both images.
    auto [error2, result2] = RunProcess(Steps({
        Step("save image", {{"map position", Str("s")}, {"save process", Steps({AddValue(2)})}}),
        Step("swap image", {{"map position", Str("s")}}),
        Step("swap image", {{"map position", Str("s")}}),
    }));
    ASSERT_EQ(error2, "");
    EXPECT_EQ(Pixels(*result2), (std::vector<int>{10, 20, 30, 40}));
}

TEST(ImageProcess, BadStepsFailWithTheirTexts) {
    struct Case {
        // Raw because RunProcess takes it over inside the vector made for it; a case can therefore
        // be run once.
        CValue* step;
        std::string message;
    };
    // Required entries are checked before the subtype: "x" without a body gets the "required"
    // text, while "forever" with its entries present gets "unknown". "elsebody" is not among the
    // required entries of a condition. The last row runs Counter as an image step, which yields no
    // output map.
    const std::vector<Case> cases = {
        {Str("not a map"), "invalid process structure (non-map element inside process struct)"},
        {Step("foo"), "unknown process element (\"foo\")"},
        {Step("plugin"), "invalid plugin section (plugin spec required)"},
        {Step("config plugin"), "invalid config plugin section (plugin spec required)"},
        {Step("loop", {{"subtype", Str("x")}}), "invalid loop section (subtype, loopbody, and condition identifier spec required)"},
        {Step("loop", {{"subtype", Str("forever")}, {"condition identifier", Str("c")}, {"loopbody", Steps({})}}),
         "invalid loop section (subtype \"forever\" unknown)"},
        {Step("condition", {{"subtype", Str("equal")}}),
         "invalid condition section (subtype, thenbody, condition value, and condition identifier spec required)"},
        {Step("condition", {{"subtype", Str("less")}, {"thenbody", Steps({})}, {"condition identifier", Str("c")}, {"condition value", new CValueLong(1)}}),
         "invalid condition section (unknown subtype - \"less\")"},
        {Step("condition", {{"subtype", Str("equal")}, {"thenbody", Steps({})}, {"condition identifier", Str("c")}, {"condition value", new CValueLong(1)}}),
         "condition key \"c\" not present in parameter map"},
        {Step("save image", {{"map position", Str("s")}}), "invalid save image section ('map position' and 'save process' required)"},
        {Step("swap image"), "invalid swap image section ('map position' required)"},
        {Step("copy image", {{"from position", Str("a")}}), "invalid copy image section ('from position' and 'to position' required)"},
        {Step("pexa header tools"), "invalid pexa header tools section ('operation' required)"},
        {Step("pexa header tools", {{"operation", Str("get attributes")}}), "invalid pexa header tools section (operation requires 'map position')"},
        {Step("pexa header tools", {{"operation", Str("shuffle")}}), "unknown operation (\"shuffle\")"},
        {Step("plugin", {{"plugin", Str("wigpak_workbench_testplugins::Counter")}}), "No output map from Plugin available."},
    };
    for (const Case& c : cases) {
        auto [error, result] = RunProcess(Steps({c.step}));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(result);
    }
}

// The kept image is 8-bit grey and the body leaves a float image, so putting the kept one back
// fails in the image copy. The check covers the start of the text, which goes on after the
// bracket.
TEST(ImageProcess, AKeptImageLoopWhoseBodyChangesThePixelTypeFails) {
    auto [error, result] = RunProcess(Steps({Step(
        "loop", {{"subtype", Str("repeat-until")},
                 {"condition identifier", Str("done")},
                 {"keep image", new CValueBool(true)},
                 {"loopbody", Steps({Counter(2), Step("plugin", {{"plugin", Str("wigpak_workbench_testplugins::ToFloat")}})})}})}));
    EXPECT_NE(error.find("Cannot copy: Different image types ("), std::string::npos) << error;
}

// Cancelling is no failure: the text stays empty and the image is null, so a caller has to look at
// both. The AddValue step behind it must not produce a result.
TEST(ImageProcess, ACancelledConfigurationStopsEverythingAndAnswersNothing) {
    class CCancel : public CPluginBase {};
    auto [error, result] = RunProcess(Steps({
        Step("config plugin", {{"plugin", Str("wigpak_workbench_testplugins::Config")}, {"cancel", new CValueBool(true)}}),
        AddValue(1),
    }));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(result);
}

// Counter(1) leaves done=true and count=1 in the parameter map, and the label step stores its
// number under "labels". The history step then writes the process id, those parameters in brackets
// and the label number, 0 for the ramp, in angle brackets.
TEST(ImageProcess, HeaderToolsReadAndWriteAttributesAndHistory) {
    CValueVector* process = Steps({
        Counter(1),
        Step("pexa header tools", {{"operation", Str("get number of labels")}, {"map position", Str("labels")}}),
        Step("pexa header tools", {{"operation", Str("add to history")}, {"process id", Str("proc")}, {"label map position", Str("labels")}}),
    });
    auto [error, result] = RunProcess(process);
    ASSERT_EQ(error, "");
    std::string history;
    ASSERT_TRUE(CZarnHeaderTools::GetHistory(*result, history));
    EXPECT_NE(history.find("proc(done=true, count=1)<0>"), std::string::npos) << history;
}

TEST(ImageProcess, RunImageToolPluginHandsBackADetachedImageAndFreesTheDocument) {
    // The tool's new document owns its image; the image comes back to the
    // caller, the document map is freed, and the caller's image is untouched.
    auto image = Ramp();
    CValueMap parameters;
    parameters.SetEntry(CValue_Path("parameters/value"), new CValueLong(3));
    CValueMap output;
    testing::internal::CaptureStdout();
    std::unique_ptr<CImage> result(TELV::Workbench::PluginExecutor::RunImageToolPlugin(
        "wigpak_workbench_testplugins::AddValue", image.get(), parameters, output, "title"));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    EXPECT_EQ(Pixels(*result), (std::vector<int>{13, 23, 33, 43}));
    EXPECT_EQ(Pixels(*image), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_NE(out.find("EXECUTEZARNPLUGIN: calling RunPlugin(...)\nEXECUTEZARNPLUGIN: RunPlugin(...) finished\n"), std::string::npos);
    EXPECT_TRUE(output.HasEntry(CValue_Key("output")));
    // The added document is taken out of the output, which leaves the unique_ptr above as the one
    // owner of the image; the rest of the output map stays.
    EXPECT_FALSE(output.HasEntry(CValue_Path("output/documents/add")));
    EXPECT_TRUE(WT::JournalLines().back() == "AddValue 3 title=title");
}

TEST(ImageProcess, PluginRefusalsCarryTheirTexts) {
    CValueMap map;
    try {
        TELV::Workbench::PluginExecutor::RunPlugin("wigpak_workbench_testplugins::AddValue", map);
        FAIL();
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(),
                     "Plugin 'wigpak_workbench_testplugins::AddValue' did not accept parameter set (TestParameters returned an error).");
        EXPECT_STREQ(e.Entry("Function")->String().Str(), "PluginExecutor::RunPlugin");
    }
}

TEST(ImageProcess, ThePlugInRunsAsAToolOnTheFocusedImage) {
    CImageProcessPlugin plugin;
    CValueMap params;
    params.SetEntry(CValue_Key("process"), Steps({AddValue(1)}));
    testing::internal::CaptureStdout();
    plugin.Init(nullptr, params);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("FIRST PLUGIN: wigpak_workbench_testplugins::AddValue"), std::string::npos);
    CValueMap document;
    document.SetEntry(CValue_Key("label"), new CValueString("ramp"));
    // The document takes over the ramp, while the context below refers to the document by a plain
    // CValuePointer, so document has to outlive the plug-in's use of it.
    document.SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(Ramp().release()));
    CValueMap context;
    EXPECT_FALSE(plugin.TestParameters(context));
    context.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    ASSERT_TRUE(plugin.TestParameters(context));
    plugin.UpdateParameters(context);
    CValueMap run;
    testing::internal::CaptureStdout();
    plugin.GetData(run);
    testing::internal::GetCapturedStdout();
    const CValueVector* added = AsVectorIn(run, "output/documents/add");
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(added->Size(), 1u);
    // The "add" list refers to the new document through a plain pointer, so whoever reads it has
    // to free the map. The const_cast is needed because UnwrapPointer gives a const pointer here.
    std::unique_ptr<CValueMap> made(const_cast<CValueMap*>(UnwrapPointer<CValueMap>(added->Entry(CValue_Key(0), true))));
    EXPECT_STREQ(made->EntryString(CValue_Key("label")).Str(), "ramp");
    EXPECT_EQ(Pixels(*UnwrapPointer<CImage>(made->Entry(CValue_Key("content"), true))), (std::vector<int>{11, 21, 31, 41}));
}
