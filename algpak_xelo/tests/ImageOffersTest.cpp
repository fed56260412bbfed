// The image questions of append, the two-image toggle mapping and the
// reconstructions offer an open image when the tool's ImageRefusal answers
// nothing: for every focused image the tool is offered for and every
// candidate, one it offers runs and one it refuses fails with exactly its
// refusal (append, whose run answers nothing for another pixel type, fails
// for other extents).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algpak_xelo/CAppendPlugin.h"
#include "algpak_xelo/CReconstructionPlugin.h"
#include "algpak_xelo/CToggleMappingFilterPlugin.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/XeloPluginRunner.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;

using Factory = std::function<std::unique_ptr<CImage>()>;

// Each kind is a factory because an image is moved into the runner and the test needs further
// equal copies to question the plugin with. The list is built once and holds nine kinds, most of
// them one step away from "grey 8" of 4 x 3 x 2 in pixel type, in one extent or in dimension, so
// that a refusal can be traced to a single difference. Paired with itself it gives 81 pairs per
// tool.
const std::vector<std::pair<const char*, Factory>>& Kinds() {
    static const std::vector<std::pair<const char*, Factory>> kinds = {
        {"binary", [] { return MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 3, 2), {1}); }},
        {"grey 8", [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3, 2), {7}); }},
        {"grey 8, other depth", [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3, 3), {7}); }},
        {"grey 8, other width", [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(5, 3, 2), {7}); }},
        {"grey 8, 2-D", [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3), {7}); }},
        {"grey 16", [] { return MakeImage<u16>(IMAGE_GREY_16, CSize(4, 3, 2), {300}); }},
        {"float", [] { return MakeImage<float>(IMAGE_GREY_F, CSize(4, 3, 2), {1.5f}); }},
        {"complex", [] { return std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(4, 3, 2)); }},
        {"double", [] { return std::make_unique<CImage>(IMAGE_GREY_D, CSize(4, 3, 2)); }},
    };
    return kinds;
}

// One row per tool variant. The key has to be the one under which make stores B, because the
// refusal is later asked for under that key. A row that leaves answersNothing null expects its
// refused runs to fail with a message.
struct StTool {
    const char* name;
    const char* key;
    // A runner of the tool on A with B under its key.
    std::function<CPluginRunner(std::unique_ptr<CImage> a, std::unique_ptr<CImage> b)> make;
    // Whether the run meets the pair's refusal by answering nothing (append
    // of another pixel type) instead of failing.
    bool (*answersNothing)(const CImage& a, const CImage& b) = nullptr;
};

// Init receives the setting before an image or parameter is set, so one plugin name can serve
// several rows, for example ReconstructionByDilation and MinimaImposition.
CPluginRunner WithInit(const char* name, const char* setting, const char* value) {
    CPluginRunner run = CPluginRunner::ByName(name);
    CValueMap settings;
    settings.SetEntry(CValue_Key(setting), new CValueString(value));
    run.Plugin().Init(nullptr, settings);
    return run;
}

}  // namespace

TEST(ImageOffers, WhatIsOfferedRunsAndWhatIsRefusedFailsWithTheRefusal) {
    const std::vector<StTool> tools = {
        {"append", "secondimage",
         [](std::unique_ptr<CImage> a, std::unique_ptr<CImage> b) {
             CPluginRunner run = CPluginRunner::ByName("algpak_xelo::append");
             run.SetImage(std::move(a), std::string("scan"));
             run.SetImageParameter("secondimage", std::move(b));
             return run;
         },
         [](const CImage& a, const CImage& b) { return !(a.Type() == b.Type()); }},
        {"reconstruction by dilation", "Image2",
         [](std::unique_ptr<CImage> a, std::unique_ptr<CImage> b) {
             CPluginRunner run = WithInit("algpak_xelo::Reconstruction", "Function", "ReconstructionByDilation");
             run.SetImage(std::move(a), std::string("scan"));
             run.SetParameter("Neighborhood", new CValueString("Neigh_6"));
             run.SetImageParameter("Image2", std::move(b));
             return run;
         }},
        {"minima imposition", "Image2",
         [](std::unique_ptr<CImage> a, std::unique_ptr<CImage> b) {
             CPluginRunner run = WithInit("algpak_xelo::Reconstruction", "Function", "MinimaImposition");
             run.SetImage(std::move(a), std::string("scan"));
             run.SetParameter("Neighborhood", new CValueString("Neigh_6"));
             run.SetImageParameter("Image2", std::move(b));
             return run;
         }},
        // The candidate as one bound; the other is a copy of the focused image.
        {"toggle mapping, lower bound", "lower",
         [](std::unique_ptr<CImage> a, std::unique_ptr<CImage> b) {
             CPluginRunner run = WithInit("algpak_xelo::togglefilter", "FunctionTypeS", "togglegeneralized");
             // The copy has to be taken before the next line moves the focused image away;
             // afterwards a is null and could not be dereferenced.
             auto upper = std::make_unique<CImage>(*a);
             run.SetImage(std::move(a), std::string("scan"));
             run.SetImageParameter("lower", std::move(b));
             run.SetImageParameter("upper", std::move(upper));
             return run;
         }},
        {"toggle mapping, upper bound", "upper",
         [](std::unique_ptr<CImage> a, std::unique_ptr<CImage> b) {
             CPluginRunner run = WithInit("algpak_xelo::togglefilter", "FunctionTypeS", "togglegeneralized");
             auto lower = std::make_unique<CImage>(*a);
             run.SetImage(std::move(a), std::string("scan"));
             run.SetImageParameter("lower", std::move(lower));
             run.SetImageParameter("upper", std::move(b));
             return run;
         }},
    };
    for (const StTool& tool : tools) {
        // Both counters start again for each tool, so a tool that offers much cannot hide one that
        // offers nothing.
        std::size_t offered = 0, refused = 0;
        for (const auto& [aName, a] : Kinds())
            for (const auto& [bName, b] : Kinds()) {
                // A new runner for each pair keeps parameters, errors and outputs of the previous
                // pair out of this one.
                CPluginRunner run = tool.make(a(), b());
                if (!run.Test()) continue;  // the tool is not offered for this A
                SCOPED_TRACE(std::string(tool.name) + ": " + aName + " with " + bName);
                // Update comes before both the question and the run, so the two answers are
                // compared for the same plugin state.
                run.Update();
                // The images given to make now belong to the runner, so the factories are called
                // again for an equal pair.
                const std::unique_ptr<CImage> focused = a(), candidate = b();
                // The cast is to a reference: a plugin that is no CImageToolPlugin throws
                // std::bad_cast here instead of yielding a null pointer.
                const auto& plugin = dynamic_cast<const CImageToolPlugin&>(run.Plugin());
                const std::string refusal = plugin.ImageRefusal(tool.key, *focused, *candidate);
                // A key the tool does not know has to give no refusal, even for a pair that is
                // refused under the proper key.
                EXPECT_EQ(plugin.ImageRefusal("another key", *focused, *candidate), "");
                run.ClearErrors();
                // The exception is captured rather than let through, so its text can be compared
                // with the refusal and the loop goes on to the remaining pairs.
                const auto t = telvtest::Capture([&] { run.GetData(); });
                if (refusal.empty()) {
                    ++offered;
                    EXPECT_FALSE(t.thrown) << t.what;
                    EXPECT_EQ(run.OutputCount(), 1u);
                } else {
                    ++refused;
                    // Append of "grey 8" with "float" differs in type, so the expected text is
                    // empty. "Grey 8" with "grey 8, other depth" has equal types, so the run has
                    // to fail with the refusal word for word. In both cases no output may be left.
                    const bool nothing = tool.answersNothing && tool.answersNothing(*focused, *candidate);
                    EXPECT_EQ(t.what, nothing ? std::string() : refusal);
                    EXPECT_EQ(run.OutputCount(), 0u);
                }
            }
        // Pairs skipped by Test count for neither side, so the loop alone could pass without
        // checking anything. These minimums make sure both branches were really taken for the
        // tool.
        EXPECT_GE(offered, 3u) << tool.name;
        EXPECT_GE(refused, 3u) << tool.name;
    }
}
