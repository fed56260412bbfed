// Tools whose routines of volumes need more than one slice, on a volume of
// one slice: the spectral operations, the rotation means and the
// co-occurrence matrices answer it as they answer the plane of the same
// pixels (the same values; an image answer of the plane's extents with a z
// extent of 1, a record on the focused volume).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"

namespace oneslicetoolstest {
namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::Str;
using u8 = std::uint8_t;

// A plane of few grey values (binary: 0 and 1), and the volume of one slice
// of the same pixels.
std::unique_ptr<CImage> Plane(const CSize& size, const IImage::CType& type, unsigned seed) {
    // A fixed seed gives the same pixels on each call, so a call with equal arguments can be
    // repeated, while another seed yields another image of the same size. The tests below use
    // neighbouring seeds for the first and the second image.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> g(0, type == IMAGE_BINARY_FG ? 1 : 7);
    std::vector<u8> v(size.x * size.y);
    // Grey pixels are multiples of 32 from 0 to 7 * 32 = 224, which still fits a byte. Binary
    // pixels stay 0 or 1, since g then draws from that range and the factor is left out.
    for (auto& x : v) x = static_cast<u8>(type == IMAGE_BINARY_FG ? g(rng) : g(rng) * 32);
    auto image = MakeImage<u8>(type, size, v);
    // The plane's z spacing is 0, while OneSlice writes 3 on the volume. The difference lets a
    // test tell whose spacing an answer carries.
    CZarnHeaderTools::SetSpacing(*image, 0.5, 2.0, 0.0);
    return image;
}

std::unique_ptr<CImage> OneSlice(const CImage& plane) {
    // Type and x and y extents come from the plane. Labels, history and other header entries are
    // not copied, so a test that needs them on the volume sets them there itself.
    auto slice = std::make_unique<CImage>(plane.Type(), CSize(plane.Size().x, plane.Size().y, 1));
    // The rows are copied one at a time because each image steps by its own y stride, and the two
    // need not agree. The length of a row is size.x bytes, so this holds for pixel types of one
    // byte, which are the types that Plane is asked for here.
    for (std::int64_t y = 0; y < plane.Size().y; ++y)
        std::memcpy(slice->Buffer().Ptr() + y * slice->Stride().y, plane.Buffer().Ptr() + y * plane.Stride().y,
                    static_cast<std::size_t>(plane.Size().x));
    CZarnHeaderTools::SetSpacing(*slice, 0.5, 2.0, 3.0);
    return slice;
}

TEST(OneSliceTools, SpectralOperationsAnswerAsOnThePlane) {
    struct StCase {
        const char* operation;
        // Selects a plane of 0 and 1 instead of grey values; the Bartlett spectrum is the one case
        // here that asks for it.
        bool binary;
        // True for operations that combine two images; the loop then hands over "Image2" as well.
        bool pair;
    };
    const StCase cases[] = {
        {"autocovariance", false, false}, {"powerspectrum", false, false}, {"logmagnitude", false, false},
        {"phase", false, false},          {"bartlettsp", true, false},     {"covariance", false, true},
        {"convolution", false, true},     {"covarianceperiodic", false, true}};
    // The sizes cover odd extents, a single column and a wide strip of three rows, so a plane that
    // is itself one pixel wide is compared with its volume too.
    for (const CSize& size : {CSize(13, 9), CSize(1, 6), CSize(40, 3)})
        for (const StCase& c : cases) {
            SCOPED_TRACE(std::string(c.operation) + " on " + std::to_string(size.x) + " x " + std::to_string(size.y));
            const auto plane = Plane(size, c.binary ? IMAGE_BINARY_FG : IMAGE_GREY_8, 7);
            // A different seed makes the second image differ from the first, so mixing up the two
            // operands of a pair would not go unnoticed as it could with equal images. It is grey
            // in each case and stays unused where pair is false.
            const auto other = Plane(size, IMAGE_GREY_8, 8);
            CPluginRunner flat = CPluginRunner::ByName("algpak_xelo::Spectral");
            CPluginRunner thin = CPluginRunner::ByName("algpak_xelo::Spectral");
            // The runner takes ownership of its image, so it gets a copy; the plane itself is
            // still needed to build the slice for the other runner.
            flat.SetImage(std::make_unique<CImage>(*plane), std::string("scan"));
            thin.SetImage(OneSlice(*plane), std::string("scan"));
            for (CPluginRunner* run : {&flat, &thin}) {
                run->SetParameter("operation", Str(c.operation));
                if (c.pair)
                    run->SetImageParameter("Image2", run == &flat ? std::make_unique<CImage>(*other) : OneSlice(*other));
                // An ASSERT and not an EXPECT, since the Output() calls after the loop need an
                // answer from both runs.
                ASSERT_TRUE(run->Run()) << run->Errors();
            }
            const CImage& a = flat.Output();
            const CImage& b = thin.Output();
            // The answer keeps three extents, for example 13 x 9 x 1 for the plane's 13 x 9;
            // comparing with a.Size() itself would mix a plane with a volume.
            EXPECT_EQ(b.Size(), CSize(a.Size().x, a.Size().y, 1));
            EXPECT_EQ(b.Type(), a.Type());
            // The comparison is exact, without a tolerance: both runs have to reach the same
            // floats. A NaN would fail it even if it stood at the same place in both answers,
            // because NaN is unequal to itself.
            EXPECT_EQ(Pixels<float>(b), Pixels<float>(a));
            std::string ca, cb;
            // What the two calls return is compared as well as the texts they fill in, so a
            // content type found on one answer and not on the other is caught.
            EXPECT_EQ(CZarnHeaderTools::GetContentType(a, ca), CZarnHeaderTools::GetContentType(b, cb));
            EXPECT_EQ(cb, ca);
            // The volume keeps its own spacing, z included.
            double x = 0, y = 0, z = 0;
            ASSERT_TRUE(CZarnHeaderTools::GetSpacing(b, x, y, z));
            // The 3 can come from OneSlice but not from the plane, whose z spacing was set to 0.
            EXPECT_EQ(z, 3.0);
        }
    // A volume of one slice with a second image of more slices is refused by size.
    CPluginRunner mixed = CPluginRunner::ByName("algpak_xelo::Spectral");
    mixed.SetImage(OneSlice(*Plane(CSize(4, 4), IMAGE_GREY_8, 1)), std::string("scan"));
    mixed.SetParameter("operation", Str("covariance"));
    mixed.SetImageParameter("Image2", std::make_unique<CImage>(IMAGE_GREY_8, CSize(4, 4, 2)));
    mixed.Update();
    // The tool accepts the pair when it is asked beforehand; the refusal comes from GetData, when
    // the 4 x 4 x 1 and 4 x 4 x 2 images meet. The last check makes sure that the failed run
    // leaves no output behind.
    ASSERT_TRUE(mixed.Test());
    EXPECT_ANY_THROW(mixed.GetData());
    EXPECT_EQ(mixed.OutputCount(), 0u);
}

// Null stands for an image without a record of this kind, which keeps a missing record apart from
// an empty one. Callers have to test the result before they dereference it.
std::unique_ptr<CValueMap> Record(const CImage& image, const char* kind) {
    auto m = std::make_unique<CValueMap>();
    if (!CZarnHeaderTools::GetRotationMean(image, kind, *m)) return nullptr;
    return m;
}

TEST(OneSliceTools, RotationMeansRecordOnTheVolumeWhatThePlaneGets) {
    struct StCase {
        const char* operation;
        // The name under which the record is stored on the image. It follows the quantity and not
        // the operation: both covariance operations store under "Covariance".
        const char* kind;
        bool binary;
    };
    const StCase cases[] = {{"image2rotmean", "ImageData", false},
                            {"autocov2rotmean", "Covariance", false},
                            {"cov2rotmean", "Covariance", false},
                            {"bs2rotmean", "BartlettSpectrum", true}};
    for (const CSize& size : {CSize(12, 10), CSize(1, 5), CSize(35, 2)})
        for (const StCase& c : cases) {
            SCOPED_TRACE(std::string(c.operation) + " on " + std::to_string(size.x) + " x " + std::to_string(size.y));
            const auto plane = Plane(size, c.binary ? IMAGE_BINARY_FG : IMAGE_GREY_8, 11);
            const auto other = Plane(size, IMAGE_GREY_8, 12);
            CPluginRunner flat = CPluginRunner::ByName("algpak_xelo::RotMean");
            CPluginRunner thin = CPluginRunner::ByName("algpak_xelo::RotMean");
            flat.SetImage(std::make_unique<CImage>(*plane), std::string("scan"));
            thin.SetImage(OneSlice(*plane), std::string("scan"));
            for (CPluginRunner* run : {&flat, &thin}) {
                run->SetParameter("operation", Str(c.operation));
                // Neither value is the tool's default (0 and 1), so a path for volumes that
                // ignored the parameters would give a record unlike the plane's.
                run->SetParameter("insertValue", new CValueDouble(2.5));
                run->SetParameter("digitize", new CValueDouble(1.5));
                run->SetImageParameter("Image2", run == &flat ? std::make_unique<CImage>(*other) : OneSlice(*other));
                run->Update();
                ASSERT_TRUE(run->Test());
                // GetData is called on the plug-in itself with the runner's map, as the result is
                // a record on the focused image and not an output document. Below, it is therefore
                // read from Image() and not from Output().
                ASSERT_NO_THROW(run->Plugin().GetData(run->Data())) << run->Errors();
            }
            const auto want = Record(*flat.Image(), c.kind);
            ASSERT_NE(want, nullptr);
            const auto got = Record(*thin.Image(), c.kind);
            ASSERT_NE(got, nullptr);
            EXPECT_TRUE(got->Equal(*want));
            // Writing the record must leave the focused volume its three extents, even if the work
            // was done as on a plane.
            EXPECT_EQ(thin.Image()->Size(), CSize(size.x, size.y, 1));
        }
}

TEST(OneSliceTools, CooccurrenceCountsThePlane) {
    // (A plane of one row or column has no pairs along one direction: it is
    // refused as the plane is.)
    for (const bool labels : {false, true})
        for (const CSize& size : {CSize(9, 7), CSize(2, 2), CSize(40, 3)}) {
            SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y) + (labels ? " labels" : ""));
            auto plane = Plane(size, IMAGE_GREY_8, 21);
            // 224 is the largest value Plane can produce (7 * 32), so the label count covers every
            // grey value in the image.
            if (labels) CZarnHeaderTools::SetNumberOfLabels(*plane, 224);
            auto slice = OneSlice(*plane);
            // OneSlice carries over pixels and not the label count, so it is set again; otherwise
            // the two tools would start from different headers. The slice is also made before the
            // plane is moved into its runner.
            if (labels) CZarnHeaderTools::SetNumberOfLabels(*slice, 224);
            CPluginRunner flat = CPluginRunner::ByName("algpak_xelo::Cooccurrence");
            CPluginRunner thin = CPluginRunner::ByName("algpak_xelo::Cooccurrence");
            flat.SetImage(std::move(plane), std::string("texture"));
            thin.SetImage(std::move(slice), std::string("texture"));
            ASSERT_TRUE(flat.Run()) << flat.Errors();
            ASSERT_TRUE(thin.Run()) << thin.Errors();
            EXPECT_EQ(thin.Output().Size(), flat.Output().Size());
            EXPECT_EQ(Pixels<std::uint32_t>(thin.Output()), Pixels<std::uint32_t>(flat.Output()));
            // The counts alone do not show that the features derived from them were stored on the
            // answer, so both maps are fetched and compared as a whole.
            auto fa = std::make_unique<CValueMap>(), fb = std::make_unique<CValueMap>();
            ASSERT_TRUE(CZarnHeaderTools::GetFeatures(flat.Output(), "Haralick", *fa));
            ASSERT_TRUE(CZarnHeaderTools::GetFeatures(thin.Output(), "Haralick", *fb));
            EXPECT_TRUE(fb->Equal(*fa));
            EXPECT_EQ(xelotest::History(thin.Output()), xelotest::History(flat.Output()));
        }
}

}  // namespace
}  // namespace oneslicetoolstest
