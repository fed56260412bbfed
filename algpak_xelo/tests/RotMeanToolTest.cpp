// The tool "RotMean": records equal to the library's rotation-mean routines,
// stored on the focused image under their kinds, the view request, no new
// document, the defaults and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using xelotest::CPluginRunner;
using xelotest::Str;
using u8 = std::uint8_t;

// The seed is fixed, so two calls with the same arguments give equal images. A smaller top gives
// an image of other values, which is how the first test gets a second image unlike the first.
std::unique_ptr<CImage> Noise(const CSize& size, int top = 255) {
    std::mt19937 rng(103);
    std::uniform_int_distribution<int> g(0, top);
    // The z extent is read only for three dimensions; a plane counts as one slice.
    std::vector<u8> v(size.x * size.y * (size.Dim() == 3 ? size.z : 1));
    for (auto& x : v) x = static_cast<u8>(g(rng));
    return MakeImage<u8>(IMAGE_GREY_8, size, v);
}

// Null means that the image has no record of this kind. The tests rely on this both ways: to
// demand a record and to show that none was written.
std::unique_ptr<CValueMap> Record(const CImage& image, const char* kind) {
    auto m = std::make_unique<CValueMap>();
    if (!CZarnHeaderTools::GetRotationMean(image, kind, *m)) return nullptr;
    return m;
}

// Runs the tool straight on the runner's map, so that the view request stays readable.
void RunKeepingTheAnswer(CPluginRunner& run) {
    // Update comes first, so that Test and GetData see the parameters set on the runner.
    // ASSERT_TRUE leaves just this function when it fails; the calling test goes on to its own
    // checks.
    run.Update();
    ASSERT_TRUE(run.Test());
    run.Plugin().GetData(run.Data());
}

TEST(RotMeanTool, RecordsOfTheLibraryOnTheFocusedImage) {
    struct Case {
        const char* op;
        const char* kind;
        // Selects a volume of 9 x 8 x 7 instead of a plane of 12 x 10, and with it the library
        // class that supplies the expected record.
        bool three;
    };
    for (const Case& c : {Case{"image2rotmean", "ImageData", false}, Case{"autocov2rotmean", "Covariance", true},
                          Case{"cov2rotmean", "Covariance", false}, Case{"image2rotmean", "ImageData", true}}) {
        SCOPED_TRACE(std::string(c.op) + (c.three ? " 3-D" : " 2-D"));
        const CSize size = c.three ? CSize(9, 8, 7) : CSize(12, 10);
        auto input = Noise(size);
        auto second = Noise(size, 3);
        // The library routines store their record on the image they are given, so they work on a
        // copy. The input stays without one, and a record found on it later must come from the
        // tool. The float image takes the computed pixels, which are not compared.
        CImage copy(*input), work(IMAGE_GREY_F, size, CSize(0, 0, 0));
        // Held as a std::string so that == compares the characters and not two pointers.
        const std::string op = c.op;
        // The expected record comes from calling the library directly. Each else stands for the
        // one other operation listed with that dimension: autocovariance in 3-D, covariance of two
        // images in 2-D.
        if (c.three) {
            if (op == "image2rotmean") Xelo::CFastFourierTransformation::Image2RotMean3d(work, copy, 2.5f, 1.5f);
            else Xelo::CFastFourierTransformation::Autocovariance2RotMean3d(work, copy, 2.5f, 1.5f);
        } else {
            if (op == "image2rotmean") Xelo::CFastFourierTransformation2d::Image2RotMean2d(work, copy, 2.5f, 1.5f);
            else Xelo::CFastFourierTransformation2d::Covariance2RotMean2d(work, copy, *second, 2.5f, 1.5f);
        }
        const auto want = Record(copy, c.kind);
        ASSERT_NE(want, nullptr);

        CPluginRunner run = CPluginRunner::ByName("algpak_xelo::RotMean");
        run.SetImage(std::move(input), std::string("scan"));
        run.SetParameter("operation", Str(c.op));
        // The same 2.5 and 1.5 as in the direct calls. Both are exact in float and in double, so
        // the change of type cannot make the records differ.
        run.SetParameter("insertValue", new CValueDouble(2.5));
        run.SetParameter("digitize", new CValueDouble(1.5));
        // The second image is handed over in each case, also to operations on one image. It is
        // moved away here, so the library's covariance has to be computed before.
        run.SetImageParameter("Image2", std::move(second));
        RunKeepingTheAnswer(run);
        const auto got = Record(*run.Image(), c.kind);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(got->Equal(*want));
        // The result lives on the focused image, so the tool must not ask the host to add a
        // document.
        EXPECT_EQ(run.Data().Entry("output/documents/add"), nullptr);
        ASSERT_NE(run.Data().Entry("output/views/create/0/type"), nullptr);
        EXPECT_EQ(run.Data().Entry("output/views/create/0/type")->String().String(), "ImageAttributesView");
        // The pointers are compared, not the contents: the view has to show the very document that
        // was focused and not a copy of it.
        EXPECT_EQ(UnwrapPointer<CValueMap>(run.Data().Entry("output/views/create/0/document")),
                  UnwrapPointer<CValueMap>(run.Data().Entry("input/documents/focused")));
    }
}

TEST(RotMeanTool, DefaultsAndRefusals) {
    // Defaults 0 and 1 are recorded when the parameters leave them out.
    CPluginRunner plain = CPluginRunner::ByName("algpak_xelo::RotMean");
    plain.SetImage(Noise(CSize(8, 8)));
    plain.SetParameter("operation", Str("image2rotmean"));
    RunKeepingTheAnswer(plain);
    const auto record = Record(*plain.Image(), "ImageData");
    ASSERT_NE(record, nullptr);
    // The record keeps the parameters it was computed with, which makes the defaults visible
    // without looking at the values of the mean.
    EXPECT_EQ(record->Entry("Inserted Value", true)->Double(), 0.0);
    EXPECT_EQ(record->Entry("Digitization Factor", true)->Double(), 1.0);

    // A fresh tool with a second image computes nothing but asks for the view; without one it fails.
    CPluginRunner fresh = CPluginRunner::ByName("algpak_xelo::RotMean");
    fresh.SetImage(Noise(CSize(8, 8)));
    fresh.SetImageParameter("Image2", Noise(CSize(8, 8)));
    RunKeepingTheAnswer(fresh);
    // No operation was set, so no record is expected, although the tool passed Test and had two
    // images.
    EXPECT_EQ(Record(*fresh.Image(), "Covariance"), nullptr);
    EXPECT_NE(fresh.Data().Entry("output/views/create/0/type"), nullptr);
    CPluginRunner lonely = CPluginRunner::ByName("algpak_xelo::RotMean");
    lonely.SetImage(Noise(CSize(8, 8)));
    lonely.Update();
    // The expected text joins the source of the error and its message with a bar; the space at the
    // end belongs to the message and is compared too.
    EXPECT_EQ(xelotest::Failure([&] { lonely.GetData(); }), "RotationMeanPlugin|No second image specified ");
    CPluginRunner sizes = CPluginRunner::ByName("algpak_xelo::RotMean");
    sizes.SetImage(Noise(CSize(8, 8)));
    sizes.SetParameter("operation", Str("cov2rotmean"));
    // 8 x 8 against 8 x 9: one row more is enough for the refusal, which comes when the tool runs.
    sizes.SetImageParameter("Image2", Noise(CSize(8, 9)));
    sizes.Update();
    EXPECT_EQ(xelotest::Failure([&] { sizes.GetData(); }), "RotationMeanPlugin|Images must have the same size ");

    // "bs2rotmean" needs a binary image; complex images are refused.
    CPluginRunner bs = CPluginRunner::ByName("algpak_xelo::RotMean");
    bs.SetImage(Noise(CSize(8, 8)));
    bs.SetParameter("operation", Str("bs2rotmean"));
    bs.Update();
    // The pixel type is already checked by Test, so a grey image is turned down before GetData is
    // reached, unlike the wrong sizes above.
    EXPECT_FALSE(bs.Test());
    CPluginRunner complex = CPluginRunner::ByName("algpak_xelo::RotMean");
    // "image2rotmean" accepts the grey images above, so the refusal here is due to the complex
    // pixel type and not to the operation.
    complex.SetImage(std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(4, 4), CSize(0, 0, 0)));
    complex.SetParameter("operation", Str("image2rotmean"));
    complex.Update();
    EXPECT_FALSE(complex.Test());
}

}  // namespace
