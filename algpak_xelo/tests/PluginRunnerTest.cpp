// The headless plug-in runner: images from files, typed key=value
// parameters, adopted answers, raw and file output, attribute text, and
// creation by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algpak_xelo/CCastingPlugin.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;

TEST(XeloPluginRunner, FileInAndOut) {
    telvtest::TempDir dir;
    // Four values for 4 * 3 * 2 = 24 voxels: the list is repeated six times, as the expected
    // pixels below show.
    auto src = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(4, 3, 2), {0, 300, 20, 65535});
    // Added before the image is saved, so finding it in the answer's attributes shows that the
    // history passed through the file.
    CZarnHeaderTools::AddToHistory(*src, "scanned");
    CImageIO::Save(dir.File("in.pexa").c_str(), *src);

    CPluginRunner run(std::make_unique<Xelo::CCastingPlugin>());
    run.LoadImage(dir.File("in.pexa"), "volume");
    ASSERT_NE(run.Image(), nullptr);
    run.SetParameter("type=uint8");
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.OutputCount(), 1u);
    EXPECT_EQ(run.OutputLabel(), "volume");
    // Values above 255 are clipped and not wrapped: 300 becomes 255, where wrapping would give 44,
    // and 65535 becomes 255. 0 and 20 stay as they are, and the group of four appears six times.
    EXPECT_EQ(Pixels<std::uint8_t>(run.Output()), (std::vector<std::uint8_t>{0, 255, 20, 255, 0, 255, 20, 255, 0, 255,
                                                                             20, 255, 0, 255, 20, 255, 0, 255, 20, 255,
                                                                             0, 255, 20, 255}));
    const std::string attributes = run.AttributesText();
    // The tool appends its own step to the history it was given, so both parts stand in one text,
    // in order.
    EXPECT_NE(attributes.find("scanned Cast( gray16 -> gray8 )"), std::string::npos) << attributes;

    run.SaveOutputRaw(dir.File("out.raw"));
    EXPECT_EQ(telvtest::ReadFile(dir.File("out.raw")), xelotest::RawPixels(run.Output()));
    // 24 voxels of one byte each: the raw file holds pixels and no header.
    EXPECT_EQ(telvtest::ReadFile(dir.File("out.raw")).size(), 24u);
    run.SaveOutput(dir.File("out.pexa"));
    // Load returns a raw pointer that the caller owns; the unique_ptr frees it.
    std::unique_ptr<CImage> back(CImageIO::Load(dir.File("out.pexa").c_str()));
    EXPECT_EQ(Pixels<std::uint8_t>(*back), Pixels<std::uint8_t>(run.Output()));

    // A second run adds a second answer; ClearOutputs frees them.
    run.SetParameter("type=float");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.OutputCount(), 2u);
    // Answers are numbered from 0 in the order of the runs, so 1 is the float image and the byte
    // image of the first run is still there.
    EXPECT_TRUE(run.Output(1).Type() == IMAGE_GREY_F);
    run.ClearOutputs();
    EXPECT_EQ(run.OutputCount(), 0u);
}

TEST(XeloPluginRunner, ParameterTexts) {
    CPluginRunner run(std::make_unique<Xelo::CCastingPlugin>());
    // Without a type after the key, the text decides: "5" is read as an integer, "2.5" as a
    // floating-point number, "true" as a bool and "Add" as a string.
    run.SetParameter("n=5");
    run.SetParameter("x=2.5");
    run.SetParameter("flag=true");
    run.SetParameter("name=Add");
    // A type after the colon overrides that reading: "5" stays a text here, and becomes the double
    // 5.0 for the next key. The type is not part of the key, so the entries are found as "text",
    // "d" and "l".
    run.SetParameter("text:string=5");
    run.SetParameter("d:double=5");
    run.SetParameter("l:long=7");
    const CValueMap& p = *run.Data().Entry("parameters")->Map();
    EXPECT_EQ(p.Entry("n")->Long(), 5);
    EXPECT_EQ(p.Entry("x")->Double(), 2.5);
    EXPECT_TRUE(p.Entry("flag")->Bool());
    EXPECT_EQ(p.Entry("name")->String().String(), "Add");
    EXPECT_EQ(p.Entry("text")->String().String(), "5");
    EXPECT_EQ(p.Entry("d")->Double(), 5.0);
    EXPECT_EQ(p.Entry("l")->Long(), 7);
    // A text without "=" and a type name the runner does not know are both rejected with
    // std::invalid_argument.
    EXPECT_THROW(run.SetParameter("novalue"), std::invalid_argument);
    EXPECT_THROW(run.SetParameter("k:complex=1"), std::invalid_argument);
}

TEST(XeloPluginRunner, CreationByNameFailsClearly) {
    // The library serves no name yet; the core says so.
    const auto t = telvtest::Capture([] { CPluginRunner::ByName("algpak_xelo_no_such_library::Cast"); });
    EXPECT_TRUE(t.thrown);
}

}  // namespace
