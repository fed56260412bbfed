// The tools "Extraction", "ConvexHull" and "restack": worked cases, refusals,
// report lines, and numpy recomputations (label masks and bounding boxes; the
// hull by a brute-force half-space test over an independently built direction
// table).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algpak_xelo/CConvexHullPlugin.h"
#include "algpak_xelo/CExtractionPlugin.h"
#include "algpak_xelo/CReStackPlugin.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "CancelledRuns.h"
#include "telvtest/RecordingProgress.h"
#include "korlib2core/Value/CValue_Key.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

using xelotest::History;

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Used mainly on report texts, where a test pins the opening words and leaves the rest of the
// message free.
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// ---- Extraction -----------------------------------------------------------

// A 4 x 3 x 2 label volume with the labels 0, 3 and 7 (7 at (1..2, 1, 0..1)).
std::unique_ptr<CImage> Labels16(bool labelImage = true) {
    // Voxels are stored x first, then y, then z, so (x, y, z) is at x + 4 * (y + 3 * z). The two
    // voxels of label 7 land at 5 and 18, which are the positions the whole-size check expects
    // again.
    std::vector<u16> v(24, 0);
    auto at = [&](int x, int y, int z) -> u16& { return v[static_cast<std::size_t>(x + 4 * (y + 3 * z))]; };
    at(1, 1, 0) = 7;
    at(2, 1, 1) = 7;
    at(0, 0, 0) = 3;
    at(3, 2, 1) = 3;
    auto img = MakeImage<u16>(IMAGE_GREY_16, CSize(4, 3, 2), v);
    // The count recorded here is the highest label of the source. The bounding box test later
    // reads 8 from the result, which shows that the tool writes a count of its own instead of
    // passing this one on.
    if (labelImage) CZarnHeaderTools::SetNumberOfLabels(*img, 7);
    CZarnHeaderTools::AddToHistory(*img, "loaded");
    return img;
}

// Takes the image over, so a test that wants several runs on one image hands in a copy per run.
// Parameters are given as "name=value" text; the label tests rely on this, since "7.9", "65545.0"
// and "true" reach the tool as different kinds of value.
CPluginRunner Extraction(std::unique_ptr<CImage> image, const std::vector<std::string>& params) {
    CPluginRunner run(std::make_unique<Xelo::CExtractionPlugin>());
    run.SetImage(std::move(image), "labels");
    for (const std::string& p : params) run.SetParameter(p);
    return run;
}

// The tool reports a step per slice of the search on its run's sink (under
// "progress"), adding up to the slices, and finishes; writing the result it
// asks before every slice; cancelled after each
// question of that run in turn, it ends with the cancel there, asks no more
// and hands out no document.
TEST(XeloExtraction, EveryQuestionEndsTheRunWithoutADocument) {
    // The sizes differ per axis so that a count of slices can't be mistaken for a count of rows or
    // columns.
    const CSize size(5, 4, 6);
    std::vector<u16> v(static_cast<std::size_t>(size.x * size.y * size.z));
    // Multiples of 3 get label 7 and the other voxels i % 5, which stays at 4 or below and so adds
    // no further 7. A slice has 20 voxels, so label 7 occurs in all 6 slices and the box keeps the
    // full depth.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u16>(i % 3 == 0 ? 7 : i % 5);
    // The sink is passed by address and belongs to the caller, so it has to outlive the run that
    // reports to it.
    auto make = [&](telvtest::RecordingProgress& progress, const char* resultSize) {
        CPluginRunner run = Extraction(MakeImage<u16>(IMAGE_GREY_16, size, v), {"FilterLabel=7", resultSize});
        run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
        return run;
    };
    for (const char* resultSize : {"ResultSize=Bounding_Box", "ResultSize=Original_Size"}) {
        SCOPED_TRACE(resultSize);
        telvtest::RecordingProgress all;
        {
            // This uncancelled run gives the reference: its number of questions decides how many
            // cancelled runs follow. The block ends the run before the sink's counts are read.
            CPluginRunner run = make(all, resultSize);
            ASSERT_TRUE(run.Run()) << run.Errors();
            ASSERT_EQ(run.OutputCount(), 1u);
        }
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.Total(), size.z);
        EXPECT_EQ(all.StepsDone(), size.z);
        EXPECT_EQ(all.Count("Finish"), 1);
        // The search's questions, then one per slice written (the label's box spans every slice).
        EXPECT_EQ(all.Checks(), size.z + 1 + size.z);
        // With 6 slices the reference run asks 6 + 1 + 6 = 13 questions, so the tool is run again
        // with a cancel at each of these 13.
        xelotest::ExpectEveryQuestionCancelsTheRun(
            [&](telvtest::RecordingProgress& sink) { return make(sink, resultSize); }, all.Checks(),
            [&](telvtest::RecordingProgress& sink, int n) {
                // Questions 1 to 7 belong to the search, and a cancel there must leave "Finish"
                // unreported. For 8 to 13, asked while the result is written, nothing is claimed
                // about "Finish".
                if (n <= size.z + 1) {
                    EXPECT_EQ(sink.Count("Finish"), 0);  // cancelled in the search
                }
            });
    }
}

TEST(XeloExtraction, BoundingBoxOfOneLabel) {
    auto run = Extraction(Labels16(), {"FilterLabel=7", "ResultSize=Bounding_Box"});
    std::string out;
    {
        // The tool prints its "LABEL" line to std::cout, not to the error text, so the stream is
        // caught for the time of the run, and the text is taken before the capture ends.
        telvtest::StreamCapture capture(std::cout);
        ASSERT_TRUE(run.Run());
        out = capture.Text();
    }
    const CImage& r = run.Output();
    EXPECT_TRUE(r.Type() == IMAGE_GREY_16);
    EXPECT_EQ(r.Size(), CSize(2, 1, 2));
    // The box starts at (1, 1, 0) and is 2 x 1 x 2, so the two voxels of the label sit in opposite
    // corners: (1, 1, 0) becomes the first element and (2, 1, 1) the last. The other two are
    // background.
    EXPECT_EQ(Pixels<u16>(r), (std::vector<u16>{7, 0, 0, 7}));
    EXPECT_EQ(run.OutputLabel(), "labels");
    EXPECT_EQ(History(r), "loaded extractLabel(7,boundingbox)");
    const CValue* label = r.Attributes().Entry("extracted_label");
    ASSERT_TRUE(label != nullptr);
    // Integer images store the label as a long. A float image stores a double, as the float case
    // further down checks.
    EXPECT_TRUE(label->Type() == typeid(CValueLong));
    EXPECT_EQ(label->Long(), 7);
    std::uint64_t n = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(r, n));
    // The count is one more than the label written, 7 + 1 = 8, and replaces the 7 the source
    // carried.
    EXPECT_EQ(n, 8u);
    // The first number is the value written and the one in brackets the value searched. They
    // differ for label 0, which prints "1 (0)".
    EXPECT_EQ(out, "LABEL 7 (7)unsigned short\n");
    // A successful run writes these start and finish lines to the error text too, so a text that
    // isn't empty is no sign of failure for this tool.
    EXPECT_EQ(run.Errors(),
              "starting CExtracter::Extract()...\nCExtracter::Extract() finished.\n"
              "starting CExtracter::WriteImage()...\nCExtracter::WriteImage() finished.\n");

    // Without "ResultSize" (and with a lower-case one) the size stays.
    for (const char* size : {"ResultSize=none", "ResultSize=bounding_box"}) {
        auto whole = Extraction(Labels16(), {"FilterLabel=7", size});
        ASSERT_TRUE(whole.Run());
        EXPECT_EQ(whole.Output().Size(), CSize(4, 3, 2));
        std::vector<u16> expect(24, 0);
        // The same two voxels as in the source, at 1 + 4 = 5 and 2 + 4 * 4 = 18. The two voxels of
        // label 3 are gone, and the history entry has no "boundingbox" part.
        expect[1 + 4 * 1] = 7;
        expect[2 + 4 * (1 + 3)] = 7;
        EXPECT_EQ(Pixels<u16>(whole.Output()), expect);
        EXPECT_EQ(History(whole.Output()), "loaded extractLabel(7)");
    }
}

TEST(XeloExtraction, LabelZeroIsWrittenAsOne) {
    // The zeros are at (1, 1), (2, 1) and (1, 2). Their box is 2 x 2 and also takes in the 5 at
    // (2, 2), which turns into background. Written as 0, the label could not be told from that
    // background, hence the 1.
    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), {5, 5, 5, 5, 0, 0, 5, 0, 5});
    auto run = Extraction(std::move(img), {"FilterLabel=0", "ResultSize=Bounding_Box"});
    std::string out;
    {
        telvtest::StreamCapture capture(std::cout);
        ASSERT_TRUE(run.Run());
        out = capture.Text();
    }
    EXPECT_EQ(out, "LABEL 1 (0)unsigned char\n");
    const CImage& r = run.Output();
    // Cropping keeps the dimension: a 2-D image gives a 2-D result, not a volume one slice deep.
    EXPECT_EQ(r.Size().Dim(), 2u);
    EXPECT_EQ(r.Size(), CSize(2, 2));
    EXPECT_EQ(Pixels<u8>(r), (std::vector<u8>{1, 1, 1, 0}));
}

TEST(XeloExtraction, LabelConversionsAndNotFound) {
    // 7.9 searches 7 and the history shows 7.9; 300 on 8 bits searches 44.
    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 1, 1), {7, 44, 0, 7});
    // Each run gets its own copy, because the runner takes the image over and the same four pixels
    // are needed again below.
    auto trunc = Extraction(std::make_unique<CImage>(*img), {"FilterLabel=7.9"});
    ASSERT_TRUE(trunc.Run());
    EXPECT_EQ(Pixels<u8>(trunc.Output()), (std::vector<u8>{7, 0, 0, 7}));
    EXPECT_EQ(History(trunc.Output()), "extractLabel(7.9)");
    auto low = Extraction(std::make_unique<CImage>(*img), {"FilterLabel=300"});
    ASSERT_TRUE(low.Run());
    EXPECT_EQ(Pixels<u8>(low.Output()), (std::vector<u8>{0, 44, 0, 0}));
    // The pixels hold 44, which is 300 - 256, but the attribute keeps the number that was asked
    // for.
    EXPECT_EQ(low.Output().Attributes().Entry("extracted_label")->Long(), 300);

    // Pairs the parameter text with the number the refusal must name. For an 8-bit image that is
    // the whole part before it is cut to 8 bits: 301.5 is searched as 301 - 256 = 45 and reported
    // as 301.
    struct Case {
        const char* label;
        std::string shown;
    };
    for (const Case& c : {Case{"FilterLabel=9", "9"}, Case{"FilterLabel=301.5", "301"}, Case{"FilterLabel=299", "299"}}) {
        SCOPED_TRACE(c.label);
        auto miss = Extraction(std::make_unique<CImage>(*img), {c.label});
        // A label that isn't found is reported twice over: the tool writes a line to the error
        // text and the exception still leaves Run. No document is handed out.
        EXPECT_TELV_THROW(miss.Run(), Generic, "Label '" + c.shown + "' not found in image data!");
        EXPECT_TRUE(Contains(miss.Errors(), "ExtractionPlugin catches an TELV::CException \"")) << miss.Errors();
        EXPECT_EQ(miss.OutputCount(), 0u);
    }
    // A 16-bit image cuts the shown label to 16 bits; float shows its text.
    auto wide = Extraction(MakeImage<u16>(IMAGE_GREY_16, CSize(2, 1, 1), {1, 2}), {"FilterLabel=65545.0"});
    // 65545 - 65536 = 9, so here the message names the value after the cut, unlike the 8-bit cases
    // above.
    EXPECT_TELV_THROW(wide.Run(), Generic, "Label '9' not found in image data!");
    auto fl = Extraction(MakeImage<float>(IMAGE_GREY_F, CSize(2, 1, 1), {1.f, 2.f}), {"FilterLabel=2.25"});
    EXPECT_TELV_THROW(fl.Run(), Generic, "Label '2.25' not found in image data!");
    // A bool label.
    auto b = Extraction(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1, 1), {1, 2}), {"FilterLabel=true"});
    ASSERT_TRUE(b.Run());
    // The value true searches for 1; it doesn't mean "any voxel that is set", so the 2 becomes
    // background.
    EXPECT_EQ(Pixels<u8>(b.Output()), (std::vector<u8>{1, 0}));
}

TEST(XeloExtraction, MonoAndFloatResults) {
    // 70000 is above 65535, so a search that cut the label to 16 bits would miss it.
    auto img = MakeImage<u32>(IMAGE_GREY_32, CSize(3, 1, 1), {70000, 5, 70000});
    CZarnHeaderTools::SetNumberOfLabels(*img, 70000);
    auto mono = Extraction(std::move(img), {"FilterLabel=70000", "ResultType=Mono"});
    ASSERT_TRUE(mono.Run());
    EXPECT_TRUE(mono.Output().Type() == IMAGE_BINARY_FG);
    // A mono result marks the label with 1 whatever its value, so the attribute is what still
    // tells which label was extracted. The label count of the source must not survive, since the
    // pixels are no longer labels.
    EXPECT_EQ(Pixels<u8>(mono.Output()), (std::vector<u8>{1, 0, 1}));
    EXPECT_EQ(mono.Output().Attributes().Entry("extracted_label")->Long(), 70000);
    std::uint64_t n = 0;
    EXPECT_FALSE(CZarnHeaderTools::GetNumberOfLabels(mono.Output(), n));

    // The second pixel is the next float above 2.5. It must be dropped, which shows that labels
    // are compared exactly and without a tolerance.
    auto f = Extraction(MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {2.5f, 2.5000002f, -1.f, 2.5f}),
                        {"FilterLabel=2.5"});
    ASSERT_TRUE(f.Run());
    EXPECT_EQ(Pixels<float>(f.Output()), (std::vector<float>{2.5f, 0.f, 0.f, 2.5f}));
    const CValue* label = f.Output().Attributes().Entry("extracted_label");
    ASSERT_TRUE(label && label->Type() == typeid(CValueDouble));
    EXPECT_EQ(label->Double(), 2.5);
    // The stored range must be that of the result: its minimum is the background 0, not the -1 of
    // the source.
    CValueVector range;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(f.Output(), CZarnHeaderTools::c_sMetaMinMax.c_str(), range));
    EXPECT_EQ(range.Entry(0, true)->Double(), 0.0);
    EXPECT_EQ(range.Entry(1, true)->Double(), 2.5);
}

TEST(XeloExtraction, AcceptedTypesAndBinaryInputs) {
    // Owns its image, because each image is moved into the one run that tests it.
    struct Case {
        const char* what;
        std::unique_ptr<CImage> image;
        bool accepted;
    };
    std::vector<Case> cases;
    // A single value in the list fills the whole image.
    cases.push_back({"grey8 3-D", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), {1}), true});
    cases.push_back({"float 2-D", MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {1.f}), true});
    cases.push_back({"grey8 1-D", MakeImage<u8>(IMAGE_GREY_8, CSize(4), {1}), false});
    cases.push_back({"binary", MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {1}), false});
    cases.push_back({"bool", MakeImage<bool>(IMAGE_BOOL, CSize(2, 2), {true}), false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = Extraction(std::move(c.image), {"FilterLabel=1"});
        EXPECT_EQ(run.Test(), c.accepted);
    }
    // Handed to GetData directly, the binary types are extracted like the others.
    auto b = Extraction(MakeImage<bool>(IMAGE_BOOL, CSize(3, 1), {true, false, true}), {"FilterLabel=1"});
    // Update and GetData are called by hand to pass by the type check of Test. GetData accepts
    // more than Test does, here a bool image, but it still refuses double with an exception.
    b.Update();
    b.GetData();
    EXPECT_TRUE(b.Output().Type() == IMAGE_BOOL);
    EXPECT_EQ(Pixels<bool>(b.Output()), (std::vector<bool>{true, false, true}));
    auto d = Extraction(MakeImage<double>(IMAGE_GREY_D, CSize(3, 1), {1.0}), {"FilterLabel=1"});
    d.Update();
    EXPECT_TELV_THROW(d.GetData(), Generic, "image type not supported");
}

// ---- Convex hull ----------------------------------------------------------

CPluginRunner Hull(std::unique_ptr<CImage> image, const std::vector<std::string>& params,
                   std::optional<std::string> label = std::string("blobs")) {
    // Leaving the label out of the call gives the document the label "blobs". Passing std::nullopt
    // gives a document without a label, which is the case where the tool has to supply a name
    // itself.
    CPluginRunner run(std::make_unique<Xelo::CConvexHullPlugin>());
    run.SetImage(std::move(image), label);
    for (const std::string& p : params) run.SetParameter(p);
    return run;
}

// Draws the result as text, one line per y from 0 downwards: '#' for 255 (an object voxel of the
// input), '+' for 128 (added by the hull) and '.' for 0. A '?' makes an unexpected value visible
// in the failure message. It is meant for 2-D results, since z isn't walked.
std::string Rows(const CImage& img) {
    std::string s;
    for (std::int64_t y = 0; y < img.Size().y; ++y) {
        for (std::int64_t x = 0; x < img.Size().x; ++x) {
            const u8 v = telvtest::At<u8>(img, x, y);
            s += v == 255 ? '#' : v == 128 ? '+' : v == 0 ? '.' : '?';
        }
        s += '\n';
    }
    return s;
}

TEST(XeloConvexHull, DirectionTable) {
    const auto t = Xelo::HullDirections();
    struct Row {
        std::size_t index;
        int dx, dy, dz;
    };
    // The rows lie on both sides of the places where the largest component grows: 1 up to index
    // 12, 2 from 13 to 48, 4 from 49 to 120 and 8 from 121. Moving an entry across such a place
    // would change which directions a level tests.
    for (const Row& r : {Row{12, 1, 1, -1}, Row{13, 1, 2, 0}, Row{25, 2, 1, 1}, Row{48, 2, 1, -2}, Row{49, 1, 4, 0},
                         Row{120, 4, 3, -4}, Row{121, 1, 8, 0}, Row{264, 8, 7, -8}}) {
        EXPECT_EQ(t[r.index].dx, r.dx) << r.index;
        EXPECT_EQ(t[r.index].dy, r.dy) << r.index;
        EXPECT_EQ(t[r.index].dz, r.dz) << r.index;
    }
    // No two directions are parallel.
    for (std::size_t i = 0; i < t.size(); ++i)
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            // The cross product is zero for parallel vectors and also for opposite ones, so the
            // table may hold just one of d and -d. A direction of length zero would fail here as
            // well.
            const long cx = long(t[i].dy) * t[j].dz - long(t[i].dz) * t[j].dy;
            const long cy = long(t[i].dz) * t[j].dx - long(t[i].dx) * t[j].dz;
            const long cz = long(t[i].dx) * t[j].dy - long(t[i].dy) * t[j].dx;
            EXPECT_FALSE(cx == 0 && cy == 0 && cz == 0) << i << " " << j;
        }
}

// The hull on the run's sink (under "progress"): a step per slice of each of
// its two passes, one Finish; cancelled after each question of that run in
// turn, the tool ends with the cancel there, asks no more and hands out no
// document.
TEST(XeloConvexHull, EveryQuestionEndsTheRunWithoutADocument) {
    const CSize size(7, 6, 5);
    std::vector<u8> v(static_cast<std::size_t>(size.x * size.y * size.z), 0);
    // With 7 x 6 x 5 voxels these are (1, 1, 0), (5, 5, 0) and (3, 3, 3). Slices 1, 2 and 4 hold
    // no object voxel, yet they count as steps like the others.
    v[8] = v[40] = v[150] = 200;
    auto make = [&](telvtest::RecordingProgress& progress) {
        CPluginRunner run = Hull(MakeImage<u8>(IMAGE_GREY_8, size, v), {"nModus=1"});
        run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
        return run;
    };
    telvtest::RecordingProgress all;
    {
        CPluginRunner run = make(all);
        ASSERT_TRUE(run.Run()) << run.Errors();
        ASSERT_EQ(run.OutputCount(), 1u);
    }
    ASSERT_EQ(all.Count("Start"), 1);
    // Two passes over 5 slices make 10 steps, and one further question brings the number of
    // possible cancels to 11.
    EXPECT_EQ(all.Total(), 2 * size.z);
    EXPECT_EQ(all.StepsDone(), all.Total());
    EXPECT_EQ(all.Count("Finish"), 1);
    EXPECT_EQ(all.Checks(), all.Total() + 1);
    xelotest::ExpectEveryQuestionCancelsTheRun(make, all.Checks());
}

TEST(XeloConvexHull, TriangleByLevel) {
    // Builds a new image per call, since each run takes its image over. The corners are (0, 0),
    // (6, 0) and (0, 3), so the long edge is x + 2y = 6 and has the normal (1, 2).
    auto tri = [] {
        auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(7, 4), {0});
        telvtest::At<u8>(*img, 0, 0) = 200;
        telvtest::At<u8>(*img, 6, 0) = 200;
        telvtest::At<u8>(*img, 0, 3) = 200;
        return img;
    };
    // Level 0 lacks the direction (1, 2, 0), and the nearest bound is x + y <= 6. Row 1 therefore
    // reaches x = 5 and row 3 reaches x = 3, beyond the true triangle.
    auto coarse = Hull(tri(), {"nModus=0"});
    ASSERT_TRUE(coarse.Run());
    EXPECT_EQ(Rows(coarse.Output()),
              "#+++++#\n"
              "++++++.\n"
              "+++++..\n"
              "#+++...\n");
    // From level 1 on the direction (1, 2, 0) is tested and gives x + 2y <= 6: row 1 ends at x =
    // 4, row 2 at x = 2 and row 3 at x = 0. Finer levels can't remove more, because this is
    // already the exact hull.
    for (const char* level : {"nModus=1", "nModus=2", "nModus=3"}) {
        auto exact = Hull(tri(), {level});
        ASSERT_TRUE(exact.Run());
        EXPECT_EQ(Rows(exact.Output()),
                  "#+++++#\n"
                  "+++++..\n"
                  "+++....\n"
                  "#......\n")
            << level;
    }
}

TEST(XeloConvexHull, EdgeCases) {
    // Two voxels of a 5 x 3 x 3 volume: the one between them is added.
    auto two = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 3, 3), {0});
    // Any value other than 0 counts as object. The 1 and the 17 both come out as 255, so grey
    // values don't survive the tool.
    telvtest::At<u8>(*two, 1, 1, 1) = 1;
    telvtest::At<u8>(*two, 3, 1, 1) = 17;
    auto r = Hull(std::move(two), {"nModus=3"});
    ASSERT_TRUE(r.Run());
    std::vector<u8> expect(45, 0);
    // The row y = 1, z = 1 starts at 5 * (1 + 3) = 20, so the two objects are at 21 and 23 and the
    // added voxel at 22.
    expect[1 + 5 * (1 + 3)] = 255;
    expect[3 + 5 * (1 + 3)] = 255;
    expect[2 + 5 * (1 + 3)] = 128;
    EXPECT_EQ(Pixels<u8>(r.Output()), expect);

    // A single voxel is its own hull at every level, and an image without objects stays all zero.
    // The second case matters because there are no points from which bounds could be taken, and
    // the background must not be filled by mistake.
    for (int level = 0; level <= 3; ++level) {
        auto one = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 3), {0});
        telvtest::At<u8>(*one, 2, 1, 1) = 9;
        auto single = Hull(std::move(one), {"nModus=" + std::to_string(level)});
        ASSERT_TRUE(single.Run());
        std::vector<u8> e(48, 0);
        e[2 + 4 * (1 + 4)] = 255;
        EXPECT_EQ(Pixels<u8>(single.Output()), e) << level;
        auto none = Hull(MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 3), {0}), {"nModus=" + std::to_string(level)});
        ASSERT_TRUE(none.Run());
        EXPECT_EQ(Pixels<u8>(none.Output()), std::vector<u8>(48, 0)) << level;
    }
    // Levels outside 0..3 test no direction: the whole background is inside.
    for (const char* level : {"nModus=4", "nModus=-1"}) {
        // Such a level is neither refused nor moved into the range: the run succeeds. Object
        // pixels still come out as 255, and the rest as 128.
        auto any = Hull(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {0, 5, 0, 0, 0, 255}), {level});
        ASSERT_TRUE(any.Run());
        EXPECT_EQ(Pixels<u8>(any.Output()), (std::vector<u8>{128, 255, 128, 128, 128, 255})) << level;
    }
}

TEST(XeloConvexHull, ParametersLabelsAndRefusals) {
    Xelo::CConvexHullPlugin plugin;
    CValueMap data;
    // The setting follows three rules. A map with "parameters" and a long "nModus" sets it, a map
    // with "parameters" but no usable "nModus" resets it to 0, and a map without "parameters"
    // leaves it alone.
    data.SetEntry("parameters/nModus", new CValueLong(2));
    plugin.UpdateParameters(data);
    EXPECT_EQ(plugin.Modus(), 2);
    CValueMap without;
    without.SetEntry("parameters/other", new CValueLong(2));
    plugin.UpdateParameters(without);
    EXPECT_EQ(plugin.Modus(), 0);
    // Puts the level back to 2, so that the 0 expected next can only come from the value of the
    // wrong type.
    plugin.UpdateParameters(data);
    CValueMap asDouble;
    asDouble.SetEntry("parameters/nModus", new CValueDouble(2.0));
    plugin.UpdateParameters(asDouble);
    EXPECT_EQ(plugin.Modus(), 0);
    plugin.UpdateParameters(data);
    // There is no "parameters" entry at all here, so the 2 set just before stays.
    plugin.UpdateParameters(CValueMap());
    EXPECT_EQ(plugin.Modus(), 2);

    // The label, or "ConvexHull" for a document without one; the history stays.
    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {1, 0, 1});
    CZarnHeaderTools::AddToHistory(*img, "made");
    CZarnHeaderTools::SetNumberOfLabels(*img, 1);
    auto named = Hull(std::make_unique<CImage>(*img), {});
    ASSERT_TRUE(named.Run());
    EXPECT_EQ(named.OutputLabel(), "blobs");
    EXPECT_EQ(History(named.Output()), "made");
    std::uint64_t n = 0;
    // The output holds 0, 128 and 255 instead of labels, so the label count of the source is not
    // carried over.
    EXPECT_FALSE(CZarnHeaderTools::GetNumberOfLabels(named.Output(), n));
    auto unnamed = Hull(std::make_unique<CImage>(*img), {}, std::nullopt);
    ASSERT_TRUE(unnamed.Run());
    EXPECT_EQ(unnamed.OutputLabel(), "ConvexHull");

    // For these types Test says no without a word in the error text. The reason is given only when
    // GetData is called regardless, as an exception that names the type.
    for (auto* type : {&IMAGE_GREY_16, &IMAGE_GREY_F}) {
        auto other = Hull(std::make_unique<CImage>(*type, CSize(3, 3), CSize(0, 0, 0)), {});
        EXPECT_FALSE(other.Test()) << type->ToString();
        EXPECT_EQ(other.Errors(), "");
        other.Update();
        EXPECT_TELV_THROW(other.GetData(), Generic,
                          std::string("Image type ") + type->ToString() + " not supported.");
    }
    // A binary image is refused too, although its pixels are read as 8-bit values like those of
    // the accepted type.
    auto binary = Hull(MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 1), {1, 0, 1}), {});
    EXPECT_FALSE(binary.Test());
    // A document without "content": the caught failure is reported.
    CPluginRunner bare(std::make_unique<Xelo::CConvexHullPlugin>());
    // Builds the focused document by hand with just a label, because SetImage would add the
    // content. Test catches the resulting exception, reports it and answers false, so nothing is
    // thrown at the caller.
    auto* doc = new CValueMap();
    doc->SetEntry("label", new CValueString("x"));
    bare.Data().SetEntry("input/documents/focused", new CValueOwnedPointer<CValueMap>(doc));
    EXPECT_FALSE(bare.Test());
    EXPECT_TRUE(Contains(bare.Errors(), "ConvexHullPlugin caught an TELV::CException \"")) << bare.Errors();
}

// ---- Restack --------------------------------------------------------------

CPluginRunner Restack(std::unique_ptr<CImage> image, const std::vector<std::string>& params) {
    CPluginRunner run(std::make_unique<Xelo::CReStackPlugin>());
    // Init has to come before the image: it leaves the tool with an empty map as its document, as
    // the check for the missing "content" below shows.
    run.Init();
    run.SetImage(std::move(image), "grey");
    for (const std::string& p : params) run.SetParameter(p);
    return run;
}

TEST(XeloRestack, LevelsTypesAndHistories) {
    // One value means one level, numbered 0, so a constant 9 becomes an all-zero binary image. The
    // number in the history entry is the count of levels, not the highest one.
    auto constant = Restack(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {9}), {});
    ASSERT_TRUE(constant.Run());
    EXPECT_TRUE(constant.Output().Type() == IMAGE_BINARY_FG);
    EXPECT_EQ(Pixels<u8>(constant.Output()), std::vector<u8>(4, 0));
    EXPECT_EQ(History(constant.Output()), "relevel<1>");
    EXPECT_EQ(constant.OutputLabel(), "grey");

    // Levels are numbered in order of value from 0 upwards, so 0 and 255 become 0 and 1, which
    // still fits a binary image.
    auto two = Restack(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {255, 0, 255}), {});
    ASSERT_TRUE(two.Run());
    EXPECT_TRUE(two.Output().Type() == IMAGE_BINARY_FG);
    EXPECT_EQ(Pixels<u8>(two.Output()), (std::vector<u8>{1, 0, 1}));

    // The distinct values 5, 70 and 1000 become 0, 1 and 2. Three levels no longer fit a binary
    // image, so the 16-bit input shrinks to 8 bits; with "downcast=false" the same levels stay in
    // 16 bits.
    auto three = Restack(MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {1000, 5, 70, 5}), {});
    ASSERT_TRUE(three.Run());
    EXPECT_TRUE(three.Output().Type() == IMAGE_GREY_8);
    EXPECT_EQ(Pixels<u8>(three.Output()), (std::vector<u8>{2, 0, 1, 0}));
    EXPECT_EQ(History(three.Output()), "relevel<3>");
    auto keep = Restack(MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {1000, 5, 70, 5}), {"downcast=false"});
    ASSERT_TRUE(keep.Run());
    EXPECT_TRUE(keep.Output().Type() == IMAGE_GREY_16);
    EXPECT_EQ(Pixels<u16>(keep.Output()), (std::vector<u16>{2, 0, 1, 0}));

    // 4294967295 would be -1 if read as signed and would sort below 7. The expected levels 1 and 0
    // prove an unsigned comparison.
    auto order = Restack(MakeImage<u32>(IMAGE_GREY_32, CSize(2, 1), {4294967295u, 7u}), {"downcast=false"});
    ASSERT_TRUE(order.Run());
    EXPECT_TRUE(order.Output().Type() == IMAGE_GREY_32);
    EXPECT_EQ(Pixels<u32>(order.Output()), (std::vector<u32>{1, 0}));

    // The levels are -1.5, 0 and 2.25; 0 and -0 compare equal and must share level 1. Levels are
    // whole numbers, so a float image becomes 32-bit grey when the downcast is off.
    auto f = Restack(MakeImage<float>(IMAGE_GREY_F, CSize(5, 1), {2.25f, -1.5f, 0.f, -0.f, 2.25f}),
                     {"downcast=false"});
    ASSERT_TRUE(f.Run());
    EXPECT_TRUE(f.Output().Type() == IMAGE_GREY_32);
    EXPECT_EQ(Pixels<u32>(f.Output()), (std::vector<u32>{2, 0, 1, 1, 2}));

    // The thresholds of the downcast, boundaries included.
    struct Case {
        u32 distinct;
        const IImage::CType* type;
    };
    for (const Case& c : {Case{256, &IMAGE_GREY_8}, Case{257, &IMAGE_GREY_16}, Case{65536, &IMAGE_GREY_16},
                          Case{65537, &IMAGE_GREY_32}}) {
        std::vector<u32> v(c.distinct);
        // The values fall by 3 from pixel to pixel down to 11, so they are all distinct, in
        // reverse order and not levels already. For 256 values the first pixel holds 3 * 255 + 11
        // = 776 and must become 255.
        for (u32 i = 0; i < c.distinct; ++i) v[i] = 3 * (c.distinct - 1 - i) + 11;
        auto run = Restack(MakeImage<u32>(IMAGE_GREY_32, CSize(c.distinct, 1, 1), v), {});
        ASSERT_TRUE(run.Run()) << c.distinct;
        EXPECT_TRUE(run.Output().Type() == *c.type) << c.distinct;
        EXPECT_EQ(History(run.Output()), "relevel<" + std::to_string(c.distinct) + ">");
        // The first pixel holds the largest value: the last level, cut to nothing.
        if (c.type == &IMAGE_GREY_8) {
            EXPECT_EQ(telvtest::At<u8>(run.Output(), 0), 255);
        }
        if (c.type == &IMAGE_GREY_16) {
            EXPECT_EQ(telvtest::At<u16>(run.Output(), 0), c.distinct - 1);
        }
        if (c.type == &IMAGE_GREY_32) {
            EXPECT_EQ(telvtest::At<u32>(run.Output(), 0), c.distinct - 1);
        }
    }
}

TEST(XeloRestack, LabelCountsParametersAndRefusals) {
    auto labels = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {0, 3, 7});
    CZarnHeaderTools::SetNumberOfLabels(*labels, 7);
    auto run = Restack(std::move(labels), {});
    ASSERT_TRUE(run.Run());
    std::uint64_t n = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(run.Output(), n));
    // The count is the number of levels with background included, 3 for 0, 3 and 7. Neither the
    // old count of 7 nor the highest new label, 2, is kept.
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(Contains(run.AttributesText(), "Labeled"));

    // An unmarked source stays unmarked, and "markaslabelimage" adds the count on request.
    auto plain = Restack(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {0, 3, 7}), {});
    ASSERT_TRUE(plain.Run());
    EXPECT_FALSE(CZarnHeaderTools::GetNumberOfLabels(plain.Output(), n));
    auto marked = Restack(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {0, 3, 7}), {"markaslabelimage=true"});
    ASSERT_TRUE(marked.Run());
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(marked.Output(), n));
    EXPECT_EQ(n, 3u);

    // A number in place of a bool leaves the setting; settings persist.
    Xelo::CReStackPlugin plugin;
    // Works on the plugin directly because the setting has to be read between updates. A value of
    // the wrong type is ignored here, whereas "nModus" of the hull falls back to 0, and Init does
    // not restore the default either.
    CValueMap data;
    data.SetEntry("parameters/downcast", new CValueBool(false));
    plugin.UpdateParameters(data);
    EXPECT_FALSE(plugin.Downcast());
    CValueMap number;
    number.SetEntry("parameters/downcast", new CValueLong(1));
    plugin.UpdateParameters(number);
    EXPECT_FALSE(plugin.Downcast());
    plugin.Init(nullptr, CValueMap());
    EXPECT_FALSE(plugin.Downcast());

    // After Init the document is the empty map: GetData misses "content".
    CValueMap result;
    EXPECT_TELV_THROW(plugin.GetData(result), NoData, "No entry found for key 'content'.");
    // The failing call must leave the caller's map without an "output" entry.
    EXPECT_FALSE(result.HasEntry("output"));

    auto oneD = Restack(MakeImage<u8>(IMAGE_GREY_8, CSize(4), {1}), {});
    EXPECT_FALSE(oneD.Test());
    auto binary = Restack(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {1}), {});
    EXPECT_FALSE(binary.Test());
    // Goes on after the refusal by Test: GetData checks the type itself, writes a line to the
    // error text and throws.
    binary.Update();
    EXPECT_TELV_THROW(binary.GetData(), Generic, "Invalid image type 'IMAGE_BINARY_FG'.");
    EXPECT_TRUE(Contains(binary.Errors(), "ReStackPlugin catches an TELV::CException \"")) << binary.Errors();
}

// ---- numpy recomputations -------------------------------------------------

TEST(XeloGeometryCrossCheck, ExtractionAndHullAgainstNumpy) {
    // The seed is fixed, and values are drawn with % instead of a standard distribution, whose
    // results may differ between libraries. The images are thus the same on each run and platform.
    std::mt19937 rng(30);
    xelotest::CRawExchange ex;
    int k = 0;
    // Extraction: label volumes with padded rows, each label, both sizes.
    for (const CSize& size : {CSize(13, 9, 7), CSize(17, 11)}) {
        std::vector<u16> v(static_cast<std::size_t>(size.x * size.y * size.z));
        for (u16& p : v) p = static_cast<u16>(rng() % 5);
        for (u16 label : {u16(1), u16(4)}) {
            for (bool box : {false, true}) {
                auto img = MakeImage<u16>(IMAGE_GREY_16, size, v);
                // The input has to be written before the run, because the next statement moves the
                // image away.
                const std::string in = ex.Write("ex_in" + std::to_string(k), *img);
                auto run = Extraction(std::move(img), {"FilterLabel=" + std::to_string(label),
                                                       box ? "ResultSize=Bounding_Box" : "ResultSize=full"});
                ASSERT_TRUE(run.Run());
                const CSize& o = run.Output().Size();
                const std::string out = ex.Write("ex_out" + std::to_string(k), run.Output());
                // One tab-separated line per run, whose field order the script depends on. The
                // output size is passed along because with a bounding box it can't be told from
                // the input size.
                ex.Line("extract\t" + std::to_string(size.x) + "\t" + std::to_string(size.y) + "\t" +
                        std::to_string(size.z) + "\t" + std::to_string(label) + "\t" + (box ? "1" : "0") + "\t" +
                        std::to_string(o.x) + "\t" + std::to_string(o.y) + "\t" + std::to_string(o.z) + "\t" + in +
                        "\t" + out);
                // Numbers the files across all three loops, so that no run overwrites another's: 2
                // sizes, 2 labels and 2 result sizes give 0 to 7.
                ++k;
            }
        }
    }
    // Hull: random blobs, every level.
    for (int trial = 0; trial < 3; ++trial) {
        const CSize size(14 + trial, 12, 10 - trial);
        auto img = MakeImage<u8>(IMAGE_GREY_8, size, {0});
        const int cx = 7, cy = 6, cz = 4;
        for (int i = 0; i < 12; ++i) {
            // The offsets keep x in 3..10, y in 3..9 and z in 2..6. The smallest extents over the
            // three trials are 14, 12 and 8, so no voxel falls outside. Changing the centre or the
            // sizes needs this sum done again.
            const int x = cx + int(rng() % 7) - 3 - (i % 2), y = cy + int(rng() % 7) - 3, z = cz + int(rng() % 5) - 2;
            // Adding 1 keeps the value in 1..255, so a chosen voxel is never background. Two draws
            // may hit the same voxel, which just makes the blob smaller.
            telvtest::At<u8>(*img, x, y, z) = static_cast<u8>(1 + rng() % 255);
        }
        const std::string in = ex.Write("hull_in" + std::to_string(trial), *img);
        for (int level = 0; level <= 3; ++level) {
            auto run = Hull(std::make_unique<CImage>(*img), {"nModus=" + std::to_string(level)});
            ASSERT_TRUE(run.Run());
            const std::string out = ex.Write("hull_out" + std::to_string(trial) + "_" + std::to_string(level),
                                             run.Output());
            ex.Line("hull\t" + std::to_string(size.x) + "\t" + std::to_string(size.y) + "\t" + std::to_string(size.z) +
                    "\t" + std::to_string(level) + "\t" + in + "\t" + out);
        }
    }
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_extraction_hull.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // 8 extraction lines and 3 * 4 = 12 hull lines make 20. The count guards against a script that
    // ends well without having looked at every line, and it has to change along with the loops
    // above.
    EXPECT_TRUE(Contains(r.output, "checked 20 lines")) << r.output;
}

}  // namespace
