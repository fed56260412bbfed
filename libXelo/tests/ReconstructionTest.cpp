// Geodesic reconstruction by dilation and erosion: the parameter checks with
// their messages, small cases with known answers and a cross-check against
// skimage.morphology.reconstruction for every neighbourhood and element type.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "Xelo/Algorithm/Geodesic/ExtremaTransformation.h"
#include "Xelo/Algorithm/Geodesic/Reconstruction.h"
#include "Xelo/Algorithm/Geodesic/ReconstructionSelfDual.h"
#include "CrossCheckSupport.h"

namespace reconstructiontest {

namespace {

using namespace TELV;
using namespace Xelo;
using telvtest::MakeImage;
using telvtest::PixelTypeOf;
using telvtest::Pixels;
using namespace xelotest;  // the cross-check support
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Random mask of few levels (so that plateaus and ties occur) and a sparse
// marker on the right side of it.
template <class T>
void MaskAndMarker(std::mt19937& rng, std::size_t count, bool dilation, std::vector<T>& mask, std::vector<T>& marker) {
    std::uniform_int_distribution<int> level(0, 9);
    std::uniform_int_distribution<int> coin(0, 99);
    const T hi = std::is_integral_v<T> ? std::numeric_limits<T>::max() : T(1.0e30f);
    // For u8 the step is 255 / 10 = 25, so levels 0 to 8 give 0, 25, ..., 200 and level 9 jumps to
    // 255. The top of the range is thus present and exercises clamping at the type's limit. Floats
    // run from -500.25 to 503.25, so negative values and fractions occur as well.
    auto value = [&](int l) -> T {
        if constexpr (std::is_integral_v<T>) return l == 9 ? hi : T(l * (hi / 10));
        else return T(-500.25f + 111.5f * static_cast<float>(l));
    };
    mask.resize(count);
    marker.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        mask[i] = value(level(rng));
        // Drawn for integral types too, although just the float branch below uses the value.
        const T other = value(level(rng));
        // Three of the hundred coin values make a seed, so about 3 % of the marker touches the
        // mask. More seeds would leave little for the reconstruction to spread.
        const bool seed = coin(rng) < 3;
        // Taking the minimum (for erosion the maximum) with the mask keeps the marker on the side
        // that the order check of DoReconstruction demands. Integer markers sit at the far end of
        // the range apart from the seeds, 0 for dilation and the type's maximum for erosion. Float
        // markers keep a second random value, clipped by the mask.
        if (dilation) marker[i] = seed ? mask[i] : std::min(mask[i], std::is_integral_v<T> ? T(0) : other);
        else marker[i] = seed ? mask[i] : std::max(mask[i], std::is_integral_v<T> ? hi : other);
    }
}

// Runs one reconstruction on fresh random images, repeats it in place, and hands inputs and result
// to the script for comparison. The rng comes in by reference, so successive cases continue one
// stream and get different images.
template <class N, class T>
void Case(CExchange& ex, std::mt19937& rng, bool dilation) {
    constexpr bool three = NeighborhoodDimension<N>() == 3;
    // The extents differ from each other, so a mix-up of axes changes the result instead of
    // passing unnoticed.
    const CSize size = three ? CSize(23, 19, 11) : CSize(61, 47);
    // Must equal the product of the extents above, 4807 or 2867, because the vectors are filled
    // without knowing the shape.
    const std::size_t count = three ? 23 * 19 * 11 : 61 * 47;
    std::vector<T> mask, marker;
    MaskAndMarker<T>(rng, count, dilation, mask, marker);
    auto im = MakeImage<T>(PixelTypeOf<T>(), size, mask);
    auto ik = MakeImage<T>(PixelTypeOf<T>(), size, marker);
    CImage out(PixelTypeOf<T>(), size);
    if (dilation) CReconstructionByDilatation<N>::template DoReconstruction<T>(out, *ik, *im);
    else CReconstructionByErosion<N>::template DoReconstruction<T>(out, *ik, *im);
    // Together with the next check this rules out trivial cases: a result equal to the marker or
    // to the mask would also come from code that merely copies one of its inputs.
    EXPECT_NE(Pixels<T>(out), marker) << "nothing spread";
    EXPECT_NE(Pixels<T>(out), mask) << "everything spread";
    // In place on the marker: the same answer.
    if (dilation) CReconstructionByDilatation<N>::template DoReconstruction<T>(*ik, *ik, *im);
    else CReconstructionByErosion<N>::template DoReconstruction<T>(*ik, *ik, *im);
    // The in-place run has overwritten ik by now. The vector marker still holds the original
    // values, and that is what the line below sends to the script.
    EXPECT_EQ(Pixels<T>(out), Pixels<T>(*ik)) << NeighborhoodClassName<N>() << " " << Dtype<T>();
    // One record has nine tab-separated fields: operation, element type, x, y, z, neighbourhood
    // offsets, marker, mask and result. A z of 0 marks a 2-D case. The script has to read the
    // fields in this order.
    ex.Line(std::string(dilation ? "dilation\t" : "erosion\t") + Dtype<T>() + "\t" + std::to_string(size.x) + "\t" +
            std::to_string(size.y) + "\t" + (three ? std::to_string(size.z) : "0") + "\t" + Offsets<N>() + "\t" +
            ex.Write(marker) + "\t" + ex.Write(mask) + "\t" + ex.Write(Pixels<T>(out)));
}

template <class T>
void AllNeighborhoods(CExchange& ex, std::mt19937& rng) {
    // The template lambda receives the neighbourhood as a type, since Case needs it as a template
    // argument. Both directions draw from the same rng.
    for (bool dilation : {true, false})
        xelotest::ForEachNeighborhood([&]<class N>() { Case<N, T>(ex, rng, dilation); });
}

template <class T>
class ReconstructionCrossCheck : public ::testing::Test {};
using PixelTypesUnderTest = ::testing::Types<u8, u16, u32, float>;
// Instantiates the typed test once per element type in the list, so a further type there needs
// support in PixelTypeOf, Dtype and MaskAndMarker.
TYPED_TEST_SUITE(ReconstructionCrossCheck, PixelTypesUnderTest);

TYPED_TEST(ReconstructionCrossCheck, AgreesWithSkimageOnEveryNeighborhood) {
    TELV_REQUIRE_PYTHON("numpy, skimage");
    CExchange ex("crosscheck_reconstruction.py");
    // The seed is fixed per element size, so a failure can be repeated: 2211 for u8, 2212 for u16,
    // 2214 for both u32 and float. The latter two still see different images because their levels
    // map to different values.
    std::mt19937 rng(2210 + sizeof(TypeParam));
    AllNeighborhoods<TypeParam>(ex, rng);
    // The newline in front ties the 0 to the start of a line, so a summary such as "10 mismatches"
    // does not contain the expected text.
    ex.ExpectSummary("\n0 mismatches");
}

// Two regions that touch at a corner only: joined under 8-/26-connectivity.
TEST(Reconstruction, ConnectivityDecidesWhatIsJoined) {
    // The three nines lie on the diagonal at (0,0), (1,1) and (2,2), and the marker holds just the
    // first.
    const std::vector<u8> mask2 = {9, 0, 0, 0, 9, 0, 0, 0, 9};
    const std::vector<u8> marker2 = {9, 0, 0, 0, 0, 0, 0, 0, 0};
    auto m = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), mask2);
    auto k = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), marker2);
    CImage out(IMAGE_GREY_8, CSize(3, 3));
    CReconstructionByDilatation<CNeighborhood2dDiffN4>::DoReconstruction<u8>(out, *k, *m);
    // The 4-neighbours of (0,0) have mask value 0, so the 9 is cut down to 0 there and cannot move
    // on.
    EXPECT_EQ(Pixels<u8>(out), marker2);
    CReconstructionByDilatation<CNeighborhood2dDiffN8>::DoReconstruction<u8>(out, *k, *m);
    // With diagonal steps the 9 reaches (1,1) and from there (2,2), so propagation has to go
    // beyond the direct neighbours of the seed. The image out still holds the previous result,
    // which this call must replace.
    EXPECT_EQ(Pixels<u8>(out), mask2);

    // In x-fastest order index 7 of a 2 x 2 x 2 image is 1 + 2 * (1 + 2 * 1), the corner opposite
    // index 0. The two fives share a vertex but no face or edge, so N6 keeps them apart and N26
    // joins them.
    std::vector<u8> mask3(8, 0), marker3(8, 0);
    mask3[0] = mask3[7] = 5;  // (0,0,0) and (1,1,1)
    marker3[0] = 5;
    auto m3 = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), mask3);
    auto k3 = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), marker3);
    CImage out3(IMAGE_GREY_8, CSize(2, 2, 2));
    CReconstructionByDilatation<CNeighborhood3dDiffN6>::DoReconstruction<u8>(out3, *k3, *m3);
    EXPECT_EQ(Pixels<u8>(out3), marker3);
    CReconstructionByDilatation<CNeighborhood3dDiffN26>::DoReconstruction<u8>(out3, *k3, *m3);
    EXPECT_EQ(Pixels<u8>(out3), mask3);
}

TEST(Reconstruction, OrderViolationAndNaNAreRefusedBeforeWriting) {
    auto m = MakeImage<float>(IMAGE_GREY_F, CSize(4, 1, 1), {1.f, 2.f, 3.f, 4.f});
    // The second pixel breaks the order with 2.5 over a mask of 2. The first pixel is valid, so
    // code that checked and wrote pixel by pixel would already have changed the output before it
    // found the violation.
    auto k = MakeImage<float>(IMAGE_GREY_F, CSize(4, 1, 1), {1.f, 2.5f, 0.f, 0.f});
    CImage out(IMAGE_GREY_F, CSize(4, 1, 1));
    // The value 7 occurs in neither input, so a later 7 shows that the pixel was left alone.
    Xelo::CPointOperations::Initialize<float>(out, 7.f);
    try {
        CReconstructionByDilatation<CNeighborhood3dDiffN6>::DoReconstruction<float>(out, *k, *m);
        // Reached if nothing was thrown. FAIL records the failure and leaves the test.
        FAIL();
    } catch (const Xelo::CException& e) {
        EXPECT_EQ(Message(e), "mask image has to be greater than marker image");
        // The function name is matched literally, including the word "struct" before the
        // neighbourhood, so the exception text must have this form on every platform.
        EXPECT_NE(std::string(e.what()).find(
                      "Xelo::CReconstructionByDilatation<struct Xelo::CNeighborhood3dDiffN6>::DoReconstruction"),
                  std::string::npos);
    }
    EXPECT_EQ(Pixels<float>(out), std::vector<float>(4, 7.f));
    // The fives lie above the whole mask, which leaves the NaN as the sole offender. Comparisons
    // with NaN are false, so a check that searched for marker < mask would let it pass; the check
    // has to refuse whatever is not proven to be in order.
    auto n = MakeImage<float>(IMAGE_GREY_F, CSize(4, 1, 1), {5.f, std::numeric_limits<float>::quiet_NaN(), 5.f, 5.f});
    try {
        CReconstructionByErosion<CNeighborhood3dDiffN6>::DoReconstruction<float>(out, *n, *m);
        FAIL();
    } catch (const Xelo::CException& e) {
        EXPECT_EQ(Message(e), "mask image has to be lesser than marker image");
    }
    EXPECT_EQ(Pixels<float>(out), std::vector<float>(4, 7.f));
}

TEST(Reconstruction, ExtentsOfOneAndZero) {
    auto m = MakeImage<u16>(IMAGE_GREY_16, CSize(1, 5, 1), {3, 4, 1, 7, 7});
    auto k = MakeImage<u16>(IMAGE_GREY_16, CSize(1, 5, 1), {0, 0, 0, 0, 6});
    CImage out(IMAGE_GREY_16, CSize(1, 5, 1));
    CReconstructionByDilatation<CNeighborhood3dDiffN26>::DoReconstruction<u16>(out, *k, *m);
    // The 6 at the end spreads to its neighbour as min(7, 6) = 6, then is cut to min(1, 6) = 1,
    // and this 1 carries on past the mask values 4 and 3. With extents of 1 in x and z, the other
    // neighbours that N26 names lie outside the image.
    EXPECT_EQ(Pixels<u16>(out), (std::vector<u16>{1, 1, 1, 6, 6}));
    // An extent of 0 leaves no pixel at all, so there must be no access to a first element and no
    // exception.
    CImage e0(IMAGE_GREY_16, CSize(0, 3, 2)), e1(IMAGE_GREY_16, CSize(0, 3, 2)), e2(IMAGE_GREY_16, CSize(0, 3, 2));
    EXPECT_NO_THROW(CReconstructionByDilatation<CNeighborhood3dDiffN6>::DoReconstruction<u16>(e0, e1, e2));
}

// An image of the element type T with the given strides (0: compact), holding
// the values in x-fastest order.
template <class T>
std::unique_ptr<CImage> InLayout(const CSize& size, const std::vector<T>& values, const CSize& strides) {
    // The pixel type follows from T, which keeps it in step with the element access in the loop
    // below.
    auto image = std::make_unique<CImage>(PixelTypeOf<T>(), size, strides);
    std::size_t k = 0;
    // Pixels are addressed by coordinate, so the strides change where a value lies but not which
    // pixel gets it. The vector must hold x * y * z values, as it is read without a bounds check.
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) telvtest::At<T>(*image, x, y, z) = values[k++];
    return image;
}

// Output, marker and mask of any memory layout, each on its own: compact,
// rows and planes padded, and the axis order with z fastest (as the locality
// conversion of the axis exchanger makes it). Every combination gives the
// result of the compact images, for both reconstructions, the self-dual one
// and hole filling.
TEST(Reconstruction, EveryMemoryLayoutGivesTheResultOfTheCompactOne) {
    const CSize size(6, 5, 4);
    const std::int64_t e = 1;
    // For 6 x 5 x 4 the padded strides are (1, 9, 54): three spare elements per row and one spare
    // row per plane. The z-fastest strides are (20, 4, 1). Pixel (1,2,3) then lies at offset 103
    // in the compact layout, 181 in the padded one and 31 in the last.
    const std::vector<CSize> layouts = {CSize(0, 0, 0), CSize(e, 6 * e + 3, (6 * e + 3) * 6),
                                        CSize(e * 4 * 5, e * 4, e)};
    std::mt19937 rng(29);
    std::vector<u8> dilationMask, low, erosionMask, high;
    // 120 is 6 * 5 * 4. The same count appears in the literals further down and has to change with
    // the size.
    MaskAndMarker<u8>(rng, 120, true, dilationMask, low);
    MaskAndMarker<u8>(rng, 120, false, erosionMask, high);
    // The pointers refer to the four vectors above, which must outlive the list of operations and
    // stay unmodified while it is in use.
    struct StOp {
        const char* name;
        const std::vector<u8>* marker;
        const std::vector<u8>* mask;
        std::function<void(CImage&, const CImage&, const CImage&)> run;
    };
    const std::vector<StOp> ops = {
        {"dilation N6", &low, &dilationMask,
         [](CImage& o, const CImage& k, const CImage& m) {
             CReconstructionByDilatation<CNeighborhood3dDiffN6>::DoReconstruction<u8>(o, k, m);
         }},
        {"erosion N26", &high, &erosionMask,
         [](CImage& o, const CImage& k, const CImage& m) {
             CReconstructionByErosion<CNeighborhood3dDiffN26>::DoReconstruction<u8>(o, k, m);
         }},
        {"self-dual N6", &high, &dilationMask,
         [](CImage& o, const CImage& k, const CImage& m) {
             // This marker was built against erosionMask, so it stands in no fixed order to
             // dilationMask. The self-dual reconstruction has to accept that, while the other two
             // would refuse a marker on the wrong side.
             CReconstructionSelfDual<CNeighborhood3dDiffN6>::DoReconstruction<u8>(o, k, m);
         }},
    };
    for (const StOp& op : ops) {
        CImage reference(IMAGE_GREY_8, size);
        // The temporary images live until the end of the full statement, so the references passed
        // to run stay valid throughout the call.
        op.run(reference, *InLayout<u8>(size, *op.marker, layouts[0]), *InLayout<u8>(size, *op.mask, layouts[0]));
        const std::vector<u8> expected = Pixels<u8>(reference);
        // Three layouts for each of three images make 27 combinations per operation. The digits in
        // the failure message give the layout of output, marker and mask in this order.
        for (std::size_t o = 0; o < layouts.size(); ++o)
            for (std::size_t k = 0; k < layouts.size(); ++k)
                for (std::size_t m = 0; m < layouts.size(); ++m) {
                    // The prefill of 77 is not among the values MaskAndMarker makes for u8
                    // (multiples of 25 up to 200, and 255), so a pixel that was not written stands
                    // out.
                    auto out = InLayout<u8>(size, std::vector<u8>(120, 77), layouts[o]);
                    auto marker = InLayout<u8>(size, *op.marker, layouts[k]);
                    auto maskImage = InLayout<u8>(size, *op.mask, layouts[m]);
                    ASSERT_NO_THROW(op.run(*out, *marker, *maskImage))
                        << op.name << " layouts " << o << k << m;
                    EXPECT_EQ(Pixels<u8>(*out), expected) << op.name << " layouts " << o << k << m;
                    // With a separate output the marker must survive, also when its layout differs
                    // from that of the others.
                    EXPECT_EQ(Pixels<u8>(*marker), *op.marker) << op.name << " marker changed";
                }
        if (std::string(op.name) == "self-dual N6") continue;
        // The output given as the marker itself, in another layout than the mask.
        auto inPlace = InLayout<u8>(size, *op.marker, layouts[1]);
        // Marker and output share the padded layout while the mask is z-fastest, so pixels at
        // equal offsets do not belong together and the result must still match the compact one.
        op.run(*inPlace, *inPlace, *InLayout<u8>(size, *op.mask, layouts[2]));
        EXPECT_EQ(Pixels<u8>(*inPlace), expected) << op.name;
    }
    // Hole filling of a padded or z-fastest input into a compact output.
    std::vector<u8> basin(120, 9);
    basin[1 + 6 * (2 + 5 * 2)] = 2;  // a hole at (1, 2, 2)
    // The neighbour (2,2,2) is less deep, which gives a hole of two levels at offsets 73 and 74.
    // Neither pixel lies on the image border, so the surrounding nines close the hole and both
    // must rise to 9.
    basin[2 + 6 * (2 + 5 * 2)] = 4;
    for (const CSize& layout : layouts) {
        auto input = InLayout<u8>(size, basin, layout);
        CImage filled(IMAGE_GREY_8, size);
        ASSERT_NO_THROW(CRegionalExtrema<CNeighborhood3dDiffN6>::FillHoles<u8>(filled, *input));
        EXPECT_EQ(Pixels<u8>(filled), std::vector<u8>(120, 9));
    }
}

// Every message of the parameter checks, in the order the checks run.
TEST(Reconstruction, ParameterChecksAndTheirMessages) {
    using B3 = CReconstructionBase<CNeighborhood3dDiffN6>;
    // The compact strides of this size are (1, 4, 12), the numbers that the stride messages below
    // quote.
    const CSize s(4, 3, 2);
    CImage g8(IMAGE_GREY_8, s), bin(IMAGE_BINARY_FG, s), g16(IMAGE_GREY_16, s), flat(IMAGE_GREY_8, CSize(4, 3));
    // The two extents straddle the limit: 32767 is refused although the message names it as the
    // maximum, and 32766 is accepted at the end of the test.
    CImage big(IMAGE_GREY_8, CSize(32767, 1, 1)), ok(IMAGE_GREY_8, CSize(32766, 1, 1));
    CImage other(IMAGE_GREY_8, CSize(4, 3, 3));
    // Same size and type as g8, with rows 8 apart instead of 4, so the stride check alone can
    // object.
    CImage strided(IMAGE_GREY_8, s, CSize(1, 8, 24));
    struct Row {
        std::function<void()> call;
        std::string message;
    };
    // The arguments are output, marker, mask. Several rows break more than one rule and so pin the
    // order of the checks. With three flat images the mask is named first, then the marker, then
    // the output; big also differs in size from g8, yet the size limit is reported; and when both
    // inputs are binary the mask is named.
    const std::vector<Row> rows = {
        {[&] { CReconstructionBase<CNeighborhood3dDiffN6>::SanityCheckParameters<u16>(bin, g16, g16); },
         "output image type does not match (type is 'IMAGE_BINARY_FG' which is not a 16 integer type)."},
        {[&] { CReconstructionBase<CNeighborhood3dDiffN6>::SanityCheckParameters<float>(bin, g16, g16); },
         "output image type does not match (type is 'IMAGE_BINARY_FG' which is not a 32 integer type)."},
        {[&] { B3::SanityCheckParameters<u8>(flat, flat, flat); },
         "image dimension of mask image and neighborhood does not match (2 vs 3)."},
        {[&] { B3::SanityCheckParameters<u8>(flat, flat, g8); },
         "image dimension of marker image and neighborhood does not match (2 vs 3)."},
        {[&] { B3::SanityCheckParameters<u8>(flat, g8, g8); },
         "image dimension of output image and neighborhood does not match (2 vs 3)."},
        {[&] { B3::SanityCheckParameters<u8>(big, g8, g8); },
         "one image size is too big (max is 32767, images sizes are (32767,1,1)."},
        {[&] { B3::SanityCheckParameters<u8>(g8, g8, other); },
         "image sizes of output and mask image are not equal (output size is (4,3,2), mask size is (4,3,3)."},
        {[&] { B3::SanityCheckParameters<u8>(g8, other, g8); },
         "image sizes of output and marker image are not equal (output size is (4,3,2), marker size is (4,3,3)."},
        {[&] { B3::SanityCheckParameters<u8>(g8, g8, strided); },
         "image strides of output and mask image are not equal (output stride is (1,4,12), mask stride is "
         "(1,8,24)."},
        {[&] { B3::SanityCheckParameters<u8>(g8, strided, g8); },
         "image strides of output and marker image are not equal (output stride is (1,4,12), marker stride is "
         "(1,8,24)."},
        {[&] { B3::SanityCheckParameters<u8>(g8, bin, bin); },
         "image types of output and mask image are not equal (output type is IMAGE_GREY_8, mask type is "
         "IMAGE_BINARY_FG."},
        {[&] { B3::SanityCheckParameters<u8>(g8, bin, g8); },
         "image types of output and marker image are not equal (output type is IMAGE_GREY_8, marker type is "
         "IMAGE_BINARY_FG."},
    };
    for (const Row& row : rows) {
        try {
            row.call();
            // ADD_FAILURE does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "no exception for " << row.message;
        } catch (const Xelo::CException& e) {
            EXPECT_EQ(Message(e), row.message);
            EXPECT_NE(std::string(e.what()).find(
                          "CReconstructionBase<struct Xelo::CNeighborhood3dDiffN6>::SanityCheckParameters"),
                      std::string::npos);
        }
    }
    EXPECT_NO_THROW(B3::SanityCheckParameters<u8>(ok, ok, ok));
    // A binary image counts as valid for u8 elements when the three types agree, whereas the first
    // two rows refuse it for u16 and float.
    EXPECT_NO_THROW(B3::SanityCheckParameters<u8>(bin, bin, bin));
}

}  // namespace

}  // namespace reconstructiontest
