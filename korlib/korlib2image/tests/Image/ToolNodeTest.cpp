// The graph node that runs a tool plug-in by name: a tool's new image goes
// on to the saver, a tool that changes its input in place passes the input
// on, and a refused input, a silent tool or a failing tool stop the graph
// with a message instead of passing as a success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CToolNode.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ToolGraph.h"

using namespace TELV;
using telvtest::TempDir;

namespace {

std::unique_ptr<CImage> Ramp(const IImage::CType& type, const CSize& size) {
    auto image = std::make_unique<CImage>(type, size);
    std::uint8_t next = 0;
    ForEachLineWritable<std::uint8_t>(*image, [&](std::uint8_t* line, std::int64_t n, std::int64_t step, std::int64_t,
                                                  std::int64_t) {
        for (std::int64_t i = 0; i < n; ++i) line[i * step] = static_cast<std::uint8_t>(next++ % 100);
    });
    return image;
}

std::vector<int> Samples(const CImage& image) {
    std::vector<int> out;
    ForEachLine<std::uint8_t>(image, [&](const std::uint8_t* line, std::int64_t n, std::int64_t step, std::int64_t,
                                         std::int64_t) {
        for (std::int64_t i = 0; i < n; ++i) out.push_back(line[i * step]);
    });
    return out;
}

std::unique_ptr<CValueMap> Params(std::initializer_list<std::pair<const char*, CValue*>> entries) {
    auto map = std::make_unique<CValueMap>();
    for (const auto& [key, value] : entries) map->SetEntry(CValue_Key(key), value);
    return map;
}

}  // namespace

TEST(ToolNode, LoadToolSaveWritesTheToolsImage) {
    TempDir dir;
    auto source = Ramp(IMAGE_GREY_8, CSize(5, 4, 3));
    CImageIO::Save(dir.File("in.pexa").c_str(), *source);

    auto graph = telvtest::RunToolGraph("testplugTool::Scale", dir.File("in.pexa"), dir.File("out.pexa"),
                                        Params({{"factor", new CValueDouble(2.0)}}));
    std::unique_ptr<CImage> saved(CImageIO::Load(dir.File("out.pexa").c_str()));
    ASSERT_EQ(saved->Size(), source->Size());
    const std::vector<int> in = Samples(*source), out = Samples(*saved);
    ASSERT_EQ(out.size(), 60u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 2 * in[i]) << i;
    // The node hands the saver the tool's image: its history names the tool's run.
    EXPECT_NE(telvtest::GraphImage(*graph, 2), nullptr);
    EXPECT_NE(telvtest::GraphImage(*graph, 2), telvtest::GraphImage(*graph, 1));
}

TEST(ToolNode, AToolThatChangesItsInputPassesTheInputOn) {
    TempDir dir;
    CImageIO::Save(dir.File("in.pexa").c_str(), *Ramp(IMAGE_GREY_8, CSize(4, 4)));
    // "Note" writes into the input's attributes and asks for a view of it.
    auto graph = telvtest::RunToolGraph("testplugTool::Note", dir.File("in.pexa"), "",
                                        Params({{"note", new CValueString("hello")}}));
    const CImage* passed = telvtest::GraphImage(*graph, 2);
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed->Attributes().GetString(CValue_Key("Note")), CString("hello"));
    EXPECT_EQ(telvtest::GraphImage(*graph, 1), nullptr);  // moved, not copied
}

TEST(ToolNode, RefusalsAndSilenceAreErrors) {
    TempDir dir;
    CImageIO::Save(dir.File("grey.pexa").c_str(), *Ramp(IMAGE_GREY_8, CSize(4, 4)));
    CImageIO::Save(dir.File("binary.pexa").c_str(), CImage(IMAGE_BINARY_FG, CSize(4, 4)));
    struct StCase {
        const char* name;
        const char* tool;
        const char* file;
        bool silent;
        const char* answer;
        const char* message;
    };
    const StCase cases[] = {
        {"a pixel type the tool refuses", "testplugTool::Scale", "binary.pexa", false, "document",
         "The tool 'testplugTool::Scale' does not accept the input."},
        {"a tool that answers nothing", "testplugTool::Note", "grey.pexa", true, "document",
         "The tool 'testplugTool::Note' gave no answer."},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The graph reports the node's failure with the node's number before it.
        EXPECT_EQ(telvtest::FormattedWhatOf([&] {
                      telvtest::RunToolGraph(c.tool, dir.File(c.file), dir.File("out.pexa"),
                                             Params({{"silent", new CValueBool(c.silent)}}), c.answer);
                  }),
                  std::string("TELV::CPGraph::Run: (In Node '1'): TELV::CToolNode::Run: ") + c.message);
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.pexa")));
    }
    // A tool whose work is a file may answer nothing when the node says so.
    auto graph = telvtest::RunToolGraph("testplugTool::Note", dir.File("grey.pexa"), "",
                                        Params({{"silent", new CValueBool(true)}}), "none");
    EXPECT_NE(telvtest::GraphImage(*graph, 2), nullptr);
    // The tool's own failure passes on.
    EXPECT_EQ(telvtest::FormattedWhatOf(
                  [&] { telvtest::RunToolGraph("testplugTool::Fail", dir.File("grey.pexa"), "", nullptr); }),
              "TELV::CPGraph::Run: (In Node '1'): FailPlugin::GetData -> TELV::Inner::Work: (Fail -> worker) inner failure");
    // An unknown answer kind is refused when the graph is built.
    EXPECT_THAT(telvtest::FormattedWhatOf(
                    [&] { telvtest::RunToolGraph("testplugTool::Note", dir.File("grey.pexa"), "", nullptr, "maybe"); }),
                ::testing::HasSubstr("Invalid answer 'maybe' of the tool node, expected 'document' or 'none'."));
}
