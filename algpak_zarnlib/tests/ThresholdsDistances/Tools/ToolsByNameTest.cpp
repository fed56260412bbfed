// The five tools created by name from the library and run in a processing
// graph (load, tool, save), as a batch host runs them; the saved answer is
// read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ToolGraph.h"

using namespace TELV;

// Creates each tool from its library name and runs it in a graph that loads a file, applies the
// tool and saves the result, then checks the saved file. Two small inputs are written to a
// temporary directory first, one grey and one binary, and each table row names the one it needs
// together with its parameters and the expected type, size and history. The result is read back
// from disk, so the check covers what survives saving and not just what the tool held in memory. A
// last graph without parameters checks that a tool's error reaches the caller with its text.
TEST(ThresholdsDistancesByName, EachToolRunsInAGraph) {
    telvtest::TempDir dir;
    std::vector<std::uint8_t> grey, bits;
    for (int i = 0; i < 12 * 10 * 6; ++i) {
        // 37 and 251 share no factor, so the values run through all of 0 to 250 before they
        // repeat, and each fits into 8 bits.
        grey.push_back(static_cast<std::uint8_t>((i * 37) % 251));
        // Every seventh voxel in storage order is 0, so both phases are present and the distance
        // tools have sites to measure to.
        bits.push_back(i % 7 == 0 ? 0 : 1);
    }
    CImageIO::Save(dir.File("grey.pexa").c_str(), *telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(12, 10, 6), grey));
    CImageIO::Save(dir.File("binary.pexa").c_str(),
                   *telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(12, 10, 6), bits));
    struct StCase {
        const char* tool;
        const char* input;
        std::function<void(CValueMap&)> parameters;
        const IImage::CType* type;
        CSize size;
        std::string history;
    };
    // Between them the two threshold rows cover both paths, Niblack the exact one and Sauvola the
    // fast one. The Voronoi row sets nothing, so its history pins the defaults, among them the
    // cylinder switch being on.
    const StCase cases[] = {
        {"SegmNiblack", "grey.pexa",
         [](CValueMap& p) {
             p.SetEntry(CValue_Key("coefficient"), new CValueDouble(-0.2));
             p.SetEntry(CValue_Key("windowsize"), new CValueLong(2));
             p.SetEntry(CValue_Key("usenewimpl"), new CValueBool(false));
         },
         &IMAGE_BINARY_FG, CSize(12, 10, 6), "Niblack(w=2,c=-0.2)"},
        {"SegmSauvola", "grey.pexa",
         [](CValueMap& p) {
             p.SetEntry(CValue_Key("coefficient"), new CValueDouble(0.5));
             p.SetEntry(CValue_Key("windowsize"), new CValueLong(3));
             p.SetEntry(CValue_Key("usenewimpl"), new CValueBool(true));
         },
         &IMAGE_BINARY_FG, CSize(12, 10, 6), "Sauvola(w=3,c=0.5)"},
        {"CylinderMask", "grey.pexa",
         [](CValueMap& p) {
             p.SetEntry(CValue_Key("axis"), new CValueString("Z"));
             p.SetEntry(CValue_Key("s"), new CValueDouble(5));
             p.SetEntry(CValue_Key("t"), new CValueDouble(4));
             p.SetEntry(CValue_Key("radius"), new CValueDouble(3));
             // Cropping shrinks the slice to the cylinder's bounding box: x from 5 - 3 to 5 + 3
             // and y from 4 - 3 to 4 + 3, seven voxels each. The axis is z, so its 6 slices stay,
             // which gives the expected 7 by 7 by 6.
             p.SetEntry(CValue_Key("crop"), new CValueBool(true));
         },
         &IMAGE_GREY_8, CSize(7, 7, 6), "cylinderMask(axis=Z, s=5, t=4, radius=3, cropped)"},
        {"VoronoiEdtPlugin", "binary.pexa", [](CValueMap&) {}, &IMAGE_GREY_F, CSize(12, 10, 6),
         "EdtVoronoi(exact,bg,NET,on cylindrical mask)"},
        {"LinearDt", "binary.pexa",
         [](CValueMap& p) { p.SetEntry(CValue_Key("direction"), new CValueString("z")); }, &IMAGE_GREY_F,
         CSize(12, 10, 6), "LinearDt(z,exact,bg,NET)"},
    };
    telvtest::StreamCapture quiet(std::cout);
    for (const StCase& c : cases) {
        auto params = std::make_unique<CValueMap>();
        c.parameters(*params);
        // Naming the output after the tool keeps the results apart, so a graph that saved nothing
        // cannot pass on the file of an earlier row.
        const std::string out = dir.File(std::string(c.tool) + ".pexa");
        ASSERT_NO_THROW(telvtest::RunToolGraph(std::string("algpak_zarnlib::") + c.tool, dir.File(c.input), out,
                                               std::move(params)))
            << c.tool;
        std::unique_ptr<CImage> saved(CImageIO::Load(out.c_str()));
        ASSERT_NE(saved, nullptr) << c.tool;
        EXPECT_TRUE(saved->Type() == *c.type) << c.tool;
        EXPECT_TRUE(saved->Size() == c.size) << c.tool << " " << saved->Size().ToString();
        std::string history;
        CZarnHeaderTools::GetHistory(*saved, history);
        // The tool's entry is searched for within the history, so other entries next to it do not
        // matter.
        EXPECT_NE(history.find(c.history), std::string::npos) << c.tool << ": " << history;
    }
    // Without axis and radius the cylinder mask stops the graph with its error.
    const std::string failure = telvtest::FormattedWhatOf(
        [&] { telvtest::RunToolGraph("algpak_zarnlib::CylinderMask", dir.File("grey.pexa"), ""); });
    EXPECT_NE(failure.find("No cylinder axis and radius specified"), std::string::npos) << failure;
}
