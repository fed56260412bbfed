// The tool "Watershed": its parameters, the input it accepts, its answer
// document, the marker checks, and a run by name in a processing graph.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "algpak_zarnlib/Watershed/CWatershedPlugin.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ToolGraph.h"

namespace watershedplugintest {

using namespace TELV;
using telvtest::At;

namespace {

// Two valleys along x (bottoms 10 at x = 2 and 11 at x = 9) and a pit of 0
// at x = 0 in the last row and slice.
std::unique_ptr<CImage> Valleys(const CSize& size) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, size);
    const std::int64_t nz = size.Dim() == 3 ? size.z : 1;
    // Grey values depend on x alone: 18, 14, 10, 14, 18, 22 up to x = 5, then 23, 19, 15, 11, 15,
    // 19. Each valley bottom is thus one connected plateau through all rows and slices, and the
    // ridge lies at x = 5 and 6.
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                At<std::uint8_t>(*img, x, y, z) = std::uint8_t(x < 6 ? 10 + 4 * std::abs(x - 2) : 11 + 4 * std::abs(x - 9));
    // The pit replaces an 18 whose neighbours are 14 or 18, so it is a third minimum of a single
    // pixel, lower than both valleys.
    At<std::uint8_t>(*img, 0, size.y - 1, nz - 1) = 0;
    return img;
}

// The maps hold the addresses of the document and the image, while this struct owns both. It must
// therefore stay in place and outlive each use of its data; a copied or moved data map would still
// point at the old document.
struct StContext {
    std::unique_ptr<CImage> image;
    CValueMap document;
    CValueMap data;
    explicit StContext(std::unique_ptr<CImage> img) : image(std::move(img)) {
        document.SetEntry(CValue_Key("label"), new CValueString("scan.pexa"));
        document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image.get()));
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    }
    // Setting the same key again puts the new value in place of the old one, which the marker test
    // uses to swap its marker image.
    void Param(const char* key, CValue* value) {
        data.SetEntry(CValue_Path((std::string("parameters/") + key).c_str()), value);
    }
};

// Builds an update with no input documents, so the parameter handling is tried apart from any
// image.
CValueMap ParametersOnly(std::initializer_list<std::pair<const char*, CValue*>> entries) {
    CValueMap data;
    for (const auto& [key, value] : entries) data.SetEntry(CValue_Path((std::string("parameters/") + key).c_str()), value);
    return data;
}

}  // namespace

TEST(WatershedPlugin, ParametersAreReadOnlyWithANeighborhood) {
    zarn::CWatershedPlugin tool;
    EXPECT_EQ(tool.Neighborhood(), "");
    EXPECT_EQ(tool.Mode(), 0);
    EXPECT_EQ(tool.Parameter(), 0);
    // "preflood" selects mode 1, and nParameter becomes its limit.
    tool.UpdateParameters(ParametersOnly({{"Neighborhood", new CValueString("Neigh_6")},
                                          {"type", new CValueString("preflood")},
                                          {"nParameter", new CValueLong(50)}}));
    EXPECT_EQ(tool.Neighborhood(), "Neigh_6");
    EXPECT_EQ(tool.Mode(), 1);
    EXPECT_EQ(tool.Parameter(), 50);
    // Without "Neighborhood" nothing changes.
    tool.UpdateParameters(ParametersOnly({{"type", new CValueString("normal")}}));
    // "normal" would have set mode 0. The neighbourhood entry acts as the gate: an update without
    // it leaves type and limit as they were.
    EXPECT_EQ(tool.Mode(), 1);
    EXPECT_EQ(tool.Parameter(), 50);
    // Case matters: "Preflood" is no known type and floods normally.
    tool.UpdateParameters(ParametersOnly({{"Neighborhood", new CValueString("Neigh_6")},
                                          {"type", new CValueString("Preflood")},
                                          {"nParameter", new CValueLong(50)}}));
    EXPECT_EQ(tool.Mode(), 0);
    // The limit belongs to "preflood" alone. The 50 is present in the update but not taken, and
    // the 50 from the earlier update does not linger either.
    EXPECT_EQ(tool.Parameter(), 0);
    // "marker" without an image: an unseeded normal run.
    tool.UpdateParameters(ParametersOnly({{"Neighborhood", new CValueString("Neigh_6")}, {"type", new CValueString("marker")}}));
    EXPECT_EQ(tool.Mode(), 0);
    EXPECT_EQ(tool.MarkerImage(), nullptr);
    // "preflood" needs its limit: the value model's error, after the reset.
    const std::string missing = telvtest::WhatOf([&] {
        tool.UpdateParameters(ParametersOnly({{"Neighborhood", new CValueString("Neigh_26")},
                                              {"type", new CValueString("preflood")}}));
    });
    EXPECT_EQ(missing, "No entry found for key 'nParameter'.");
    // The name and the mode are stored before the limit is looked up, so the exception leaves the
    // tool with the new neighbourhood in mode 1 and no limit.
    EXPECT_EQ(tool.Neighborhood(), "Neigh_26");
    EXPECT_EQ(tool.Mode(), 1);
    EXPECT_EQ(tool.Parameter(), 0);
    // What the failed update took stays through one without a neighbourhood.
    tool.UpdateParameters(ParametersOnly({{"nParameter", new CValueLong(7)}, {"type", new CValueString("normal")}}));
    EXPECT_EQ(tool.Neighborhood(), "Neigh_26");
    EXPECT_EQ(tool.Parameter(), 0);
    EXPECT_EQ(tool.Mode(), 1);
    // A long name keeps 99 characters.
    tool.UpdateParameters(ParametersOnly({{"Neighborhood", new CValueString(std::string(150, 'n').c_str())}}));
    // 150 characters go in and 99 come out: a name that is too long is cut without an error.
    EXPECT_EQ(tool.Neighborhood(), std::string(99, 'n'));
}

TEST(WatershedPlugin, AcceptsGreyAndBinaryImagesOfTwoOrThreeDimensions) {
    struct Case {
        const IImage::CType* type;
        CSize size;
        bool accepted;
    } cases[] = {
        {&IMAGE_GREY_32, CSize(4, 3, 2), true}, {&IMAGE_BINARY_FG, CSize(4, 3), true}, {&IMAGE_GREY_8, CSize(4, 3), true},
        {&IMAGE_GREY_16, CSize(4, 3, 2), true}, {&IMAGE_GREY_F, CSize(4, 3, 2), true}, {&IMAGE_RGB_16, CSize(4, 3, 2), false},
        {&IMAGE_GREY_D, CSize(4, 3), false},     {&IMAGE_GREY_8, CSize(7), false},
    };
    for (const Case& c : cases) {
        StContext context(std::make_unique<CImage>(*c.type, c.size));
        zarn::CWatershedPlugin tool;
        // Only a focused document is given here, no parameters, so acceptance rests on the image
        // and does not wait for a neighbourhood.
        EXPECT_EQ(tool.TestParameters(context.data), c.accepted) << c.type->ToString() << " " << c.size.ToString();
    }
    zarn::CWatershedPlugin tool;
    // With no focused document the answer is a plain false, not an exception, so a host may ask
    // before any image is open.
    EXPECT_FALSE(tool.TestParameters(CValueMap()));
}

TEST(WatershedPlugin, AnswersANewLabelDocument) {
    StContext context(Valleys(CSize(12, 5, 4)));
    // An entry made beforehand shows that the answer continues the history of its input instead of
    // starting a new one.
    CZarnHeaderTools::AddToHistory(*context.image, "loaded");
    context.Param("Neighborhood", new CValueString("Neigh_14_2"));
    context.Param("type", new CValueString("preflood"));
    // A lone pixel counts 2 * 1 - 1 = 1, below 3, so the pit gets no region and is flooded from
    // the left valley. Each valley bottom has 5 * 4 = 20 pixels and counts 39, which leaves two
    // regions.
    context.Param("nParameter", new CValueLong(3));
    zarn::CWatershedPlugin tool;
    ASSERT_TRUE(tool.TestParameters(context.data));
    tool.UpdateParameters(context.data);
    CValueMap result;
    // A leftover entry from an earlier run must go: GetData replaces the whole output branch, so a
    // host cannot pick up old results.
    result.SetEntry(CValue_Path("output/stale"), new CValueString("from before"));
    tool.GetData(result);
    EXPECT_FALSE(result.HasEntry(CValue_Path("output/stale")));
    ASSERT_TRUE(result.HasEntry(CValue_Path("output/documents/add/0")));
    const CValue* entry = result.Entry(CValue_Path("output/documents/add/0"));
    ASSERT_EQ(entry->GenericType(), CValue::VALTYPE_POINTER);
    // The map hands out only an address, so the test takes over the new document and frees it. The
    // labels pointer read from it below is used only while the document lives.
    std::unique_ptr<CValueMap> document(const_cast<CValueMap*>(UnwrapPointer<CValueMap>(entry)));  // adopted, as a host does
    EXPECT_EQ(document->GetString(CValue_Key("label")), CString("scan.pexa"));
    const CImage* labels = UnwrapPointer<CImage>(document->Entry(CValue_Key("content")));
    ASSERT_NE(labels, nullptr);
    // The flooding itself writes 32-bit labels; the answer is narrowed to the smallest type that
    // holds the largest label, here 2.
    EXPECT_TRUE(labels->Type() == IMAGE_GREY_8);
    std::string history;
    ASSERT_TRUE(CZarnHeaderTools::GetHistory(*labels, history));
    EXPECT_EQ(history, "loaded watershed(N14_2,area=3)<2>");
    std::uint64_t count = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(*labels, count));
    // The header's number is one more than the two regions named in the history.
    EXPECT_EQ(count, 3u);
    // The input is untouched.
    EXPECT_EQ(At<std::uint8_t>(*context.image, 0, 4, 3), 0);
}

TEST(WatershedPlugin, MarkerRunsAndMarkerChecks) {
    StContext context(Valleys(CSize(12, 5, 4)));
    CImage marker(IMAGE_GREY_16, CSize(12, 5, 4)), small(IMAGE_GREY_16, CSize(12, 5));
    // Zero means no seed, so the buffer is cleared before the two seeds are set; leftover values
    // would act as further markers.
    std::memset(marker.Buffer().Ptr(), 0, marker.Buffer().Size());
    // One seed sits on each valley bottom, with the larger number on the left, so labels handed
    // out by grey value would not match the checks below.
    At<std::uint16_t>(marker, 2, 2, 2) = 300;
    At<std::uint16_t>(marker, 9, 2, 2) = 7;
    CValueMap markerDocument;
    markerDocument.SetEntry(CValue_Key("label"), new CValueString("seeds"));
    markerDocument.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&marker));
    context.Param("Neighborhood", new CValueString("Neigh_6"));
    context.Param("type", new CValueString("marker"));
    context.Param("markerimage", new CValuePointer<CImage>(&marker));
    zarn::CWatershedPlugin tool;
    tool.UpdateParameters(context.data);
    // The tool keeps the address of the caller's image, not a copy, so the marker must stay alive
    // as long as the tool may use it.
    ASSERT_EQ(tool.MarkerImage(), &marker);
    CValueMap result;
    tool.GetData(result);
    std::unique_ptr<CValueMap> document(
        const_cast<CValueMap*>(UnwrapPointer<CValueMap>(result.Entry(CValue_Path("output/documents/add/0")))));
    const CImage* labels = UnwrapPointer<CImage>(document->Entry(CValue_Key("content")));
    EXPECT_TRUE(labels->Type() == IMAGE_GREY_16);  // the largest marker, 300, counts
    std::string history;
    ASSERT_TRUE(CZarnHeaderTools::GetHistory(*labels, history));
    // The number in brackets is the largest label, not a count: only two regions exist here.
    EXPECT_EQ(history, "watershed(N6, fromMarkerImage)<300>");
    // Both corners lie away from the seeds and take the seed's own number. The pit has no seed and
    // therefore forms no region of its own.
    EXPECT_EQ(At<std::uint16_t>(*labels, 0, 0, 0), 300);
    EXPECT_EQ(At<std::uint16_t>(*labels, 11, 4, 3), 7);

    // A context update that lists the marker's document keeps it, one that does not drops it.
    CValueMap update;
    // This update carries no parameters, so the stored marker can change only through the list of
    // available documents.
    update.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&context.document));
    auto* listed = new CValueVector();
    listed->PushBack(new CValuePointer<CValueMap>(&context.document));
    listed->PushBack(new CValuePointer<CValueMap>(&markerDocument));
    update.SetEntry(CValue_Path("input/documents/available"), listed);
    tool.UpdateParameters(update);
    EXPECT_EQ(tool.MarkerImage(), &marker);
    auto* left = new CValueVector();
    left->PushBack(new CValuePointer<CValueMap>(&context.document));
    // The second list leaves out the marker's document and replaces the first one under the same
    // path.
    update.SetEntry(CValue_Path("input/documents/available"), left);
    tool.UpdateParameters(update);
    // Dropping the marker keeps the tool from holding the address of an image whose document is no
    // longer listed.
    EXPECT_EQ(tool.MarkerImage(), nullptr);

    // A marker of another size is refused before any image is made, with
    // the text the image question gives when it leaves that image out.
    const CImage& input = *UnwrapPointer<CImage>(context.document.Entry(CValue_Key("content")));
    EXPECT_EQ(tool.ImageRefusal("markerimage", input, marker), "");
    // The size rule is tied to the key "markerimage". Under another key the small image gets the
    // same answer as a marker that fits.
    EXPECT_EQ(tool.ImageRefusal("Image2", input, small), "");
    const std::string refusal = tool.ImageRefusal("markerimage", input, small);
    context.Param("markerimage", new CValuePointer<CImage>(&small));
    // Taking the parameters does not check the size; the misfit comes up only when GetData is
    // called.
    tool.UpdateParameters(context.data);
    CValueMap refused;
    EXPECT_EQ(telvtest::FormattedWhatOf([&] { tool.GetData(refused); }),
              "WatershedPlugin: Size of marker image does not fit to current image: (12,5) vs (12,5,4).");
    // Both paths must share one wording, with GetData adding just the tool's name in front.
    EXPECT_EQ("WatershedPlugin: " + refusal, telvtest::FormattedWhatOf([&] { tool.GetData(refused); }));
    // The exception comes before anything is written, so the result map has no output branch at
    // all.
    EXPECT_FALSE(refused.HasEntry(CValue_Key("output")));
}

TEST(WatershedPlugin, RunsByNameInAGraph) {
    telvtest::TempDir dir;
    // The temporary image lives until the end of this statement, long enough for Save to read it.
    CImageIO::Save(dir.File("in.pexa").c_str(), *Valleys(CSize(12, 5, 4)));
    auto params = std::make_unique<CValueMap>();
    params->SetEntry(CValue_Key("Neighborhood"), new CValueString("Neigh_26"));
    params->SetEntry(CValue_Key("type"), new CValueString("normal"));
    auto graph = telvtest::RunToolGraph("algpak_zarnlib::Watershed", dir.File("in.pexa"), dir.File("out.pexa"),
                                        std::move(params));
    // Load returns a raw pointer that the caller owns, so it goes straight into a unique_ptr and
    // is tested before use.
    std::unique_ptr<CImage> saved(CImageIO::Load(dir.File("out.pexa").c_str()));
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->Type() == IMAGE_GREY_8);
    std::string history;
    ASSERT_TRUE(CZarnHeaderTools::GetHistory(*saved, history));
    // The entry is searched for, not compared as a whole, so other history entries in the saved
    // file do not matter. Without an area limit the one-pixel pit counts too, which makes three
    // regions with labels in order of grey value 0, 10, 11.
    EXPECT_NE(history.find("watershed(N26)<3>"), std::string::npos) << history;
    EXPECT_EQ(At<std::uint8_t>(*saved, 0, 4, 3), 1);   // the pit, the lowest minimum
    EXPECT_EQ(At<std::uint8_t>(*saved, 2, 0, 0), 2);   // the left valley
    EXPECT_EQ(At<std::uint8_t>(*saved, 9, 0, 0), 3);   // the right valley
    // An unknown neighbourhood stops the graph with the chain's message.
    auto bad = std::make_unique<CValueMap>();
    // "N6" is the short form written to the history; the parameter takes the long form, such as
    // "Neigh_6".
    bad->SetEntry(CValue_Key("Neighborhood"), new CValueString("N6"));
    // Only part of the message is looked for, so text that the graph puts around the tool's own
    // message does not break the test.
    EXPECT_NE(telvtest::FormattedWhatOf([&] {
                  telvtest::RunToolGraph("algpak_zarnlib::Watershed", dir.File("in.pexa"), "", std::move(bad));
              }).find("WatershedPlugin: Neighborhood not supported"),
              std::string::npos);
}

}  // namespace watershedplugintest
