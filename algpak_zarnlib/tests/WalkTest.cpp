// The extractor's refusals, the walk's trace lines and progress calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZarnBase/CProgressProxy.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using telvtest::ExCase;
using telvtest::ExKind;
using telvtest::ProgressCall;

namespace {

// Records every visit, with the hooks.
struct CRecordingVisitor {
    // Borrowed, not owned: the log must outlive the visitor. A pointer also lets the entries reach
    // the test if the visitor is copied.
    std::vector<std::string>* log;
    void preprocess() { log->push_back("pre"); }
    // The walk picks the overload by its helper number: VisitorHelper<0> passes the value alone,
    // VisitorHelper<2> the coordinates too. The two write different text, so the log shows which
    // one was called.
    void operator()(float v) { log->push_back("v" + std::to_string(static_cast<int>(v))); }
    void operator()(float v, std::int64_t x, std::int64_t y, std::int64_t z) {
        log->push_back(std::to_string(static_cast<int>(v)) + "@" + std::to_string(x) + "," + std::to_string(y) + "," +
                       std::to_string(z));
    }
    void postprocess() { log->push_back("post"); }
};

// Accepts a pixel call with any number and type of arguments, so one visitor serves walks over
// one, two or three images. The flag pre tells whether a walk got as far as preprocess.
struct CNoop {
    bool pre = false;
    void preprocess() { pre = true; }
    template <class... A>
    void operator()(A&&...) {}
    void postprocess() {}
};

// Makes each pixel's value equal to its position in scan order, so a logged value identifies the
// pixel: in a 4 x 3 x 2 image, (3,2,1) holds 3 + 2 * 4 + 1 * 12 = 23.
std::vector<float> Iota(int n) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

// The record expected for a single pixel. RecordingProgress receives one such call per pixel, not
// one per row.
const ProgressCall c_step{"Step", 1, "", true};
const char* const c_caption0 = "TELV::Impl::VisitorHelper<0>::VisitImageData processing...";
const char* const c_caption2 = "TELV::Impl::VisitorHelper<2>::VisitImageData processing...";

}  // namespace

TEST(ExtractorTest, RefusalsNameTheImageAndStopBeforeAnyPixel) {
    auto g8 = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3), {1});
    auto g16 = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(4, 3), {1});
    auto boolImg = telvtest::MakeImage<bool>(IMAGE_BOOL, CSize(4, 3), {true});
    auto dbl = telvtest::MakeImage<double>(IMAGE_GREY_D, CSize(4, 3), {1.0});
    auto rgb = std::make_unique<CImage>(IMAGE_RGB_8I, CSize(4, 3));
    auto a = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(10, 20), {1.f});
    auto b = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(10, 21), {1.f});
    // Holds the same 200 pixels as a, but with a third dimension of extent 1. The dimension counts
    // are compared too, so this pair is refused although no extent differs in effect.
    auto c3 = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(10, 20, 1), {1.f});
    auto l1 = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(7), {1.f});
    auto l2 = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(8), {1.f});
    // All cases share this progress recorder and the visitor v. The two checks after the table
    // therefore cover every refusal at once: a single one that reached preprocess or Start would
    // leave a trace.
    telvtest::RecordingProgress rec;
    CNoop v;
    using W0 = Impl::VisitorHelper<0>;
    // The text calls a lone image the input image and numbers them when there are several. It
    // gives the pixel type without const, while the function name keeps the const of the template
    // argument, as the case of const unsigned short over bool shows. A matching byte width is not
    // enough: unsigned char over a bool image is refused.
    const std::vector<ExCase> cases = {
        {"u8 over 16-bit", [&] { W0::VisitImageData<unsigned char>(*g16, v, rec); },
         {ExKind::Generic,
          "input image: Pixel type 'unsigned char' and image type 'IMAGE_GREY_16' do not match -- unregistered image type?.",
          "TELV::Impl::CImageDataExtractor<class TELV::CImage,unsigned char>::SetPixelTypeInfo"}},
        {"const u16 over bool", [&] { W0::VisitImageData<const unsigned short>(*boolImg, v, rec); },
         {ExKind::Generic,
          "input image: Pixel type 'unsigned short' and image type 'IMAGE_BOOL' do not match -- unregistered image type?.",
          "TELV::Impl::CImageDataExtractor<class TELV::CImage,const unsigned short>::SetPixelTypeInfo"}},
        {"u8 over bool", [&] { W0::VisitImageData<unsigned char>(*boolImg, v, rec); },
         {ExKind::Generic,
          "input image: Pixel type 'unsigned char' and image type 'IMAGE_BOOL' do not match -- unregistered image type?."}},
        {"float over double", [&] { W0::VisitImageData<float>(std::as_const(*dbl), v, rec); },
         {ExKind::Generic,
          "input image: Pixel type 'float' and image type 'IMAGE_GREY_D' do not match -- unregistered image type?.",
          "TELV::Impl::CImageDataExtractor<const class TELV::CImage,float>::SetPixelTypeInfo"}},
        {"interleaved", [&] { W0::VisitImageData<unsigned char>(*rgb, v, rec); },
         {ExKind::Generic, "input image: just non interleaved image types are supported.",
          "TELV::Impl::CImageDataExtractor<class TELV::CImage,unsigned char>::CheckImageValidy"}},
        {"second of two typed wrong", [&] { W0::VisitImageData<unsigned char, const unsigned char>(*g8, *g16, v, rec); },
         {ExKind::Generic,
          "second image: Pixel type 'unsigned char' and image type 'IMAGE_GREY_16' do not match -- unregistered image type?."}},
        {"sizes", [&] { W0::VisitImageData<float, const float>(*a, *b, v, rec); },
         {ExKind::Generic, "first image and second image: image sizes (10,20,) and (10,21,) do not match.",
          "TELV::Impl::CImageDataExtractor<class TELV::CImage,float>::CheckImagesAgainst"}},
        {"1-D sizes", [&] { W0::VisitImageData<const float, const float>(*l1, *l2, v, rec); },
         {ExKind::Generic, "first image and second image: image sizes (7,) and (8,) do not match."}},
        {"dimensions", [&] { W0::VisitImageData<float, const float>(*a, *c3, v, rec); },
         {ExKind::Generic, "first image and second image: image dimensions '2' and '3' do not match."}},
        {"third differs", [&] { W0::VisitImageData<float, float, float>(*a, *a, *b, v, rec); },
         {ExKind::Generic, "first image and third image: image sizes (10,20,) and (10,21,) do not match."}},
        {"dimension 0", [&] { Impl::CImageDataExtractor<CImage, float>::InitSize(CSize()); },
         {ExKind::Generic, "Dim = 0 can not be handle by CImageDataExtractor.",
          "TELV::Impl::CImageDataExtractor<class TELV::CImage,float>::InitSize"}},
    };
    {
        // Trace lines are printed before the sizes are compared, so the refused size cases still
        // write to std::cout.
        telvtest::StreamCapture quiet(std::cout);
        telvtest::ExpectExceptionTable(cases);
    }
    EXPECT_FALSE(v.pre);
    EXPECT_TRUE(rec.Calls().empty());
}

TEST(ExtractorTest, RecordsExtentsModeAndSource) {
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(5, 4), {1});
    Impl::CImageDataExtractor<CImage, unsigned char> rw(*img, "first image");
    EXPECT_EQ(rw.X(), 5);
    EXPECT_EQ(rw.Y(), 4);
    // A missing dimension is reported as 0 and not as 1. Code that multiplies the extents has to
    // consult Dim first, or a 5 x 4 image would seem to have no pixels.
    EXPECT_EQ(rw.Z(), 0);
    EXPECT_EQ(rw.Dim(), 2);
    EXPECT_EQ(rw.Mode(), IImage::IAccess::MODE_READWRITE);
    // Either const is enough to reduce the access to reading: that of the image class here, that
    // of the pixel type in the next check. Write access is asked for only when both are non-const.
    EXPECT_EQ((Impl::CImageDataExtractor<const CImage, unsigned char>(*img, "x").Mode()), IImage::IAccess::MODE_READ);
    EXPECT_EQ((Impl::CImageDataExtractor<IImage, const unsigned char>(*img, "x").Mode()), IImage::IAccess::MODE_READ);
    // Line and source of the location record.
    auto g16 = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(4), {1});
    try {
        Impl::CImageDataExtractor<IImage, float> e(*g16, "input image");
        // Reached only if the constructor did not throw.
        FAIL();
    } catch (const CException& e) {
        // The name comes from the template argument, so it says IImage although the object passed
        // in is a CImage.
        EXPECT_EQ(telvtest::EntryText(e, "Function"),
                  "TELV::Impl::CImageDataExtractor<class TELV::IImage,float>::SetPixelTypeInfo");
        EXPECT_EQ(telvtest::EntryText(e, "File"), "utils/PointOperationsImpl");
    }
}

TEST(WalkTest, TraceLinesPrecedeTheSizeCheck) {
    auto a = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(10, 20), {1});
    auto b = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(10, 21), {1});
    telvtest::RecordingProgress rec;
    CNoop v;
    telvtest::StreamCapture out(std::cout);
    // Both images are opened and traced before their extents are compared, so both lines appear
    // although the heights 20 and 21 lead to an exception. Only preprocess and the progress calls
    // are held back.
    EXPECT_THROW((Impl::VisitorHelper<0>::VisitImageData<unsigned char, const unsigned int>(*a, *b, v, rec)),
                 CException);
    // The visitor lives in an unnamed namespace, whose spelling in a demangled name differs
    // between toolchains, so the name is obtained at run time.
    const std::string visitor = Impl::DemangledName(typeid(CNoop));
    EXPECT_EQ(out.Text(), "DEBUG************* access0 is readwrite visitor=" + visitor +
                              " image=TELV::CImage pixeltype=unsigned char\n"
                              "DEBUG************* access1 is readonly visitor=" +
                              visitor + " image=TELV::CImage pixeltype=unsigned int\n");
    EXPECT_FALSE(v.pre);
    EXPECT_TRUE(rec.Calls().empty());
}

TEST(WalkTest, OneImageTraceLineNamesTheInterfaceClass) {
    auto a = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(3), {1.f});
    // The reference type is what matters: the walk is instantiated for IImage, and the trace names
    // that class and not the real one. With a single image the word access carries no index, and
    // the const of the pixel type shows up as readonly.
    const IImage& image = *a;
    visitors::CAnalyzerMinMax<float> mm;
    CPointOperations ops;
    telvtest::StreamCapture out(std::cout);
    Impl::VisitorHelper<0>::VisitImageData<const float>(image, mm, ops.Progress());
    EXPECT_EQ(out.Text(), "DEBUG************* access is readonly visitor=TELV::visitors::CAnalyzerMinMax<float> "
                          "image=TELV::IImage pixeltype=float\n");
}

TEST(WalkTest, ProgressAndVisitsOneDimension) {
    auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5), Iota(5));
    std::vector<std::string> log;
    CRecordingVisitor v{&log};
    telvtest::RecordingProgress rec;
    // Polls for a cancel are left out of the record unless asked for; with this on, their place
    // among the steps can be checked.
    rec.RecordIsCanceled(true);
    telvtest::StreamCapture quiet(std::cout);
    EXPECT_TRUE(Impl::VisitorHelper<2>::VisitImageData<const float>(*img, v, rec));
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "0@0,0,0", "1@1,0,0", "2@2,0,0", "3@3,0,0", "4@4,0,0", "post"}));
    // Start receives the number of rows plus one, so 2 for a line. A line is not polled before its
    // pixels; the one poll comes after Finish and decides the return value.
    std::vector<ProgressCall> expected{{"Start", 2, c_caption2}};
    for (int i = 0; i < 5; ++i) expected.push_back(c_step);
    expected.push_back({"Finish"});
    expected.push_back({"IsCanceled"});
    EXPECT_EQ(rec.Calls(), expected);
}

TEST(WalkTest, ProgressAndVisitsTwoDimensions) {
    auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 3), Iota(12));
    std::vector<std::string> log;
    CRecordingVisitor v{&log};
    telvtest::RecordingProgress rec;
    rec.RecordIsCanceled(true);
    telvtest::StreamCapture quiet(std::cout);
    EXPECT_TRUE(Impl::VisitorHelper<0>::VisitImageData<float>(*img, v, rec));
    std::vector<std::string> visits{"pre"};
    for (int i = 0; i < 12; ++i) visits.push_back("v" + std::to_string(i));
    visits.push_back("post");
    EXPECT_EQ(log, visits);
    // Three rows give 3 + 1 = 4. Each row is preceded by one poll, so a cancel takes effect
    // between rows and not within one.
    std::vector<ProgressCall> expected{{"Start", 4, c_caption0}};
    for (int y = 0; y < 3; ++y) {
        expected.push_back({"IsCanceled"});
        for (int i = 0; i < 4; ++i) expected.push_back(c_step);
    }
    expected.push_back({"Finish"});
    expected.push_back({"IsCanceled"});
    EXPECT_EQ(rec.Calls(), expected);
}

TEST(WalkTest, ProgressAndVisitsThreeDimensions) {
    auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 3, 2), Iota(24));
    std::vector<std::string> log;
    CRecordingVisitor v{&log};
    telvtest::RecordingProgress rec;
    rec.RecordIsCanceled(true);
    telvtest::StreamCapture quiet(std::cout);
    EXPECT_TRUE(Impl::VisitorHelper<2>::VisitImageData<const float>(*img, v, rec));
    // 24 pixels plus the two hooks. Entry 0 is the preprocess hook, so pixel n stands at index n +
    // 1; x runs fastest, then y, then z, and entry 13 is the first pixel of the second plane.
    ASSERT_EQ(log.size(), 26u);
    EXPECT_EQ(log[1], "0@0,0,0");
    EXPECT_EQ(log[5], "4@0,1,0");
    EXPECT_EQ(log[12], "11@3,2,0");
    EXPECT_EQ(log[13], "12@0,0,1");
    EXPECT_EQ(log[24], "23@3,2,1");
    // 2 planes of 3 rows give 6 + 1 = 7. A plane is polled once and then each of its rows again,
    // so two polls follow each other at the start of a plane.
    std::vector<ProgressCall> expected{{"Start", 7, c_caption2}};
    for (int z = 0; z < 2; ++z) {
        expected.push_back({"IsCanceled"});
        for (int y = 0; y < 3; ++y) {
            expected.push_back({"IsCanceled"});
            for (int i = 0; i < 4; ++i) expected.push_back(c_step);
        }
    }
    expected.push_back({"Finish"});
    expected.push_back({"IsCanceled"});
    EXPECT_EQ(rec.Calls(), expected);
}

TEST(WalkTest, CancelAtStartAndDuringTheFirstRow) {
    auto plane = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 3), Iota(12));
    auto line = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5), Iota(5));
    telvtest::StreamCapture quiet(std::cout);
    {
        std::vector<std::string> log;
        CRecordingVisitor v{&log};
        telvtest::RecordingProgress rec;
        rec.SetCanceled(true);
        EXPECT_FALSE(Impl::VisitorHelper<0>::VisitImageData<float>(*plane, v, rec));
        // No pixel is visited, yet both hooks run and Start is still matched by Finish. A visitor
        // must therefore expect postprocess without a single pixel call.
        EXPECT_EQ(log, (std::vector<std::string>{"pre", "post"}));
        EXPECT_EQ(rec.Ops(), (std::vector<std::string>{"Start", "Finish"}));
    }
    {
        std::vector<std::string> log;
        CRecordingVisitor v{&log};
        telvtest::RecordingProgress rec;
        rec.SetCanceled(true);
        EXPECT_FALSE(Impl::VisitorHelper<0>::VisitImageData<float>(*line, v, rec));
        // The result is still false, because the final poll sees the cancel. For a line, false
        // does not mean that pixels were left out.
        EXPECT_EQ(log.size(), 7u);  // a 1-D walk is not polled: every pixel is visited
        EXPECT_EQ(rec.Count("Step"), 5);
    }
    {
        std::vector<std::string> log;
        CRecordingVisitor v{&log};
        telvtest::RecordingProgress rec;
        rec.CancelAfter(1);  // asked for during the first row
        EXPECT_FALSE(Impl::VisitorHelper<0>::VisitImageData<float>(*plane, v, rec));
        // The request comes after the first step, but the remaining three pixels of the row are
        // visited as well, since the next poll is at the start of the second row.
        EXPECT_EQ(log, (std::vector<std::string>{"pre", "v0", "v1", "v2", "v3", "post"}));
    }
}

TEST(WalkTest, FrontSinkGetsTheSameStepsInOneCallPerRow) {
    auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 3, 2), Iota(24));
    CPointOperations ops;
    telvtest::StreamCapture quiet(std::cout);
    visitors::CAnalyzerMinMax<float> mm;
    EXPECT_TRUE(Impl::VisitorHelper<0>::VisitImageData<const float>(*img, mm, ops.Progress()));
    // The position counts pixels, 4 * 3 * 2 = 24, and not rows. The downcast relies on Progress()
    // handing out a CProgressProxy.
    EXPECT_EQ(static_cast<CProgressProxy&>(ops.Progress()).Position(), 24);
    EXPECT_EQ(mm.m_min, 0.f);
    EXPECT_EQ(mm.m_max, 23.f);
    // With a parent the proxy forwards every pixel's step.
    telvtest::RecordingProgress rec;
    static_cast<CProgressProxy&>(ops.Progress()).SetParent(rec);
    Impl::VisitorHelper<0>::VisitImageData<const float>(*img, mm, ops.Progress());
    EXPECT_EQ(rec.Count("Step"), 24);
}

TEST(WalkTest, CastWalksDifferentStridesAndTypesTogether) {
    auto src = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(3, 2), {0, 254, 255, 256, 4294967295u, 7});
    auto dst = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(3, 2), {9});
    visitors::CCast<unsigned char, unsigned int> cast;
    CPointOperations ops;
    telvtest::StreamCapture out(std::cout);
    // The images have pixels of 1 and 4 bytes, so each needs its own stride; a shared one would
    // read or write the wrong pixels from the second on. Source values above 255 are clamped, so
    // 256 becomes 255 and not 0.
    EXPECT_TRUE((Impl::VisitorHelper<0>::VisitImageData<unsigned char, const unsigned int>(*dst, *src, cast,
                                                                                            ops.Progress())));
    const std::vector<int> expected{0, 254, 255, 255, 255, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(telvtest::At<std::uint8_t>(std::as_const(*dst), i % 3, i / 3), expected[i]);
    // Searching backwards from position 0 can match only at the very beginning, so this checks
    // that the text starts with the line of the target image.
    EXPECT_EQ(out.Text().rfind("DEBUG************* access0 is readwrite", 0), 0u);
    EXPECT_NE(out.Text().find("\nDEBUG************* access1 is readonly"), std::string::npos);
}

TEST(WalkTest, VisitorExceptionSkipsPostprocessAndFinish) {
    auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 3), Iota(12));
    visitors::CRoot<float, float> root;
    // The upper bound lies below the lower one, an interval the root visitor rejects before any
    // pixel.
    root.m_fX1 = -1;
    root.m_fX0 = 0;
    telvtest::RecordingProgress rec;
    telvtest::StreamCapture quiet(std::cout);
    EXPECT_TELV_THROW((Impl::VisitorHelper<0>::VisitImageData<float>(*img, root, rec)), Generic,
                      "Input and output intervals for spreading data must not be empty.");
    // The exception leaves the walk before Start, so there is no Finish to match either. This
    // differs from a cancel, after which the walk still ends in the regular way. The last pixel
    // still holds 11, so the in-place root has not touched it.
    EXPECT_TRUE(rec.Calls().empty());
    EXPECT_EQ(telvtest::At<float>(std::as_const(*img), 3, 2), 11.f);
}
