/*
 * Checks grey level co-occurrence counts and the texture features derived from them, first on tiny
 * images whose results can be worked out by hand, then against skimage. Pixels are written through
 * short-lived image accesses, a CCooccurrence object counts level pairs for an offset, and the
 * results are read back through Count(), the output image or a CValueMap. Count() reflects the
 * latest computation, so each check has to follow its own run before the object is used again.
 * Offsets, pixel types and output shapes at the edge of what is accepted are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

#include "ZarnUtils/Cooccurrence.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using Offset = CTriple<std::int32_t>;

namespace {
// The strides are applied before the cast, so they count in units of Ptr() and not in pixels. T
// must match the pixel type of the image, since nothing here checks it.
template <class T>
void Set(CImage& img, std::int64_t x, std::int64_t y, std::int64_t z, T v) {
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
    const CSize& s = a->Stride();
    *reinterpret_cast<T*>(a->Ptr() + x * s[0] + y * s[1] + z * s[2]) = v;
}

// The loops cover 2-D images too, which relies on Size()[2] being 1 for them.
template <class T>
void Fill(CImage& img, T v) {
    for (std::int64_t z = 0; z < img.Size()[2]; ++z)
        for (std::int64_t y = 0; y < img.Size()[1]; ++y)
            for (std::int64_t x = 0; x < img.Size()[0]; ++x) Set<T>(img, x, y, z, v);
}

double Feature(const CValueMap& m, const char* key) { return m.Entry(CValue_Key(key), true)->Double(); }

// The output axes are direction layer l, level i at the first pixel and level j at the pixel
// reached by the offset. The cast requires an IMAGE_GREY_32 image.
std::uint32_t OutAt(CImage& out, std::int64_t l, int i, int j) {
    std::unique_ptr<IImage::IAccess> a(out.CreateAccess(true));
    const CSize& s = a->Stride();
    return *reinterpret_cast<const std::uint32_t*>(a->Ptr() + l * s[0] + i * s[1] + j * s[2]);
}
}  // namespace

TEST(Cooccurrence, TwoPixelExampleAndConstantImage) {
    CImage img(IMAGE_GREY_8, CSize(2, 1));
    Set<std::uint8_t>(img, 0, 0, 0, 0);
    Set<std::uint8_t>(img, 1, 0, 0, 16);
    CCooccurrence co;
    Offset o(1, 0, 0);
    CValueMap f;
    CImage out(IMAGE_GREY_32, CSize(1, 256, 256));
    co.ComputeMatrixAndFeatures(out, img, &o, &f);
    EXPECT_EQ(co.Count(0, 16), 1u);
    EXPECT_EQ(OutAt(out, 0, 0, 16), 1u);
    // Pairs are directed: 0 followed by 16 is counted, and the mirrored cell stays empty.
    EXPECT_EQ(OutAt(out, 0, 16, 0), 0u);
    // Levels are scaled by 256 for the contrast: 16 * 16 / 65536 = 0.00390625. The next feature
    // uses unscaled levels, 1 / (1 + 16 * 16) = 1 / 257.
    EXPECT_DOUBLE_EQ(Feature(f, "Contrast"), 0.00390625);
    EXPECT_DOUBLE_EQ(Feature(f, "Inverse Difference Moment"), 1.0 / 257);
    EXPECT_DOUBLE_EQ(Feature(f, "Second Angular Moment"), 1.0);
    EXPECT_DOUBLE_EQ(Feature(f, "Entropy"), 0.0);
    EXPECT_DOUBLE_EQ(Feature(f, "Sum Average"), 16.0 / 511);
    // With a single pair both variances are zero, and the correlation must come out as 0 rather
    // than as a division by zero.
    EXPECT_DOUBLE_EQ(Feature(f, "Correlation"), 0.0);
    EXPECT_EQ(f.Size(), 13u);

    CImage flat(IMAGE_GREY_8, CSize(4, 3, 2));
    // Level 0 matters here: a flat image of a higher level would have a Sum Average above zero.
    Fill<std::uint8_t>(flat, 0);
    CValueMap g;
    Offset d(1, 1, 0);
    co.ComputeFeatures(flat, &d, &g);
    co.ComputeFeatures(flat, &d, &g);  // the arrays are cleared between runs
    for (const char* key : {"Contrast", "Correlation", "Difference Variance", "Difference Entropy", "Entropy",
                            "Information Measure of Correlation 1", "Information Measure of Correlation 2",
                            "Sum Average", "Sum Entropy", "Sum Variance", "Variance"})
        EXPECT_DOUBLE_EQ(Feature(g, key), 0.0) << key;
    EXPECT_DOUBLE_EQ(Feature(g, "Second Angular Moment"), 1.0);
    EXPECT_DOUBLE_EQ(Feature(g, "Inverse Difference Moment"), 1.0);
    // The offset (1, 1, 0) leaves 3 * 2 start pixels in each of 2 slices, so 12 pairs. Counts kept
    // from the first run would give 24.
    EXPECT_EQ(co.Count(0, 0), 3u * 2u * 2u);
}

TEST(Cooccurrence, LevelsOffsetsAndErrors) {
    CCooccurrence co;
    CImage w(IMAGE_GREY_16, CSize(2, 1));
    Set<std::uint16_t>(w, 0, 0, 0, 65535);
    Set<std::uint16_t>(w, 1, 0, 0, 511);
    CImage out(IMAGE_GREY_32, CSize(1, 256, 256));
    Offset o(1, 0, 0), back(-1, 0, 0), zero(0, 0, 0);
    co.ComputeMatrix(out, w, &o);
    // 16-bit values are reduced to their high byte: 65535 becomes 255 and 511 becomes 1.
    EXPECT_EQ(co.Count(255, 1), 1u);
    co.ComputeMatrix(out, w, &back);
    // The reversed offset starts at the right pixel, which swaps the two levels.
    EXPECT_EQ(co.Count(1, 255), 1u);
    co.ComputeMatrix(out, w, &zero);
    // A zero offset pairs each pixel with itself, so the counts land on the diagonal.
    EXPECT_EQ(co.Count(255, 255), 1u);
    EXPECT_EQ(co.Count(1, 1), 1u);
    CImage big(IMAGE_GREY_32, CSize(2, 1));
    Set<std::uint32_t>(big, 0, 0, 0, 16777215u);
    Set<std::uint32_t>(big, 1, 0, 0, 0xFF000000u);
    co.ComputeMatrix(out, big, &o);
    // For 32-bit images the top byte is the level: 16777215 is 0x00FFFFFF and gives 0, 0xFF000000
    // gives 255.
    EXPECT_EQ(co.Count(0, 255), 1u);

    // All directions: layer 12 of a 3-D result holds the counts of (0, 0, 1).
    CImage vol(IMAGE_GREY_8, CSize(3, 2, 2));
    Fill<std::uint8_t>(vol, 5);
    Set<std::uint8_t>(vol, 0, 0, 1, 9);
    CImage all(IMAGE_GREY_32, CSize(13, 256, 256));
    co.ComputeMatrixAllDirections(all, vol);
    EXPECT_EQ(OutAt(all, 12, 5, 9), 1u);
    // Six pairs step from slice 0 to slice 1. One of them ends on the voxel with level 9, which
    // leaves five.
    EXPECT_EQ(OutAt(all, 12, 5, 5), 5u);
    EXPECT_EQ(OutAt(all, 0, 5, 5), 7u);  // (1, 0, 0): 2 * 2 * 2 pairs, one with level 9

    CImage plane(IMAGE_GREY_8, CSize(3, 3));
    Fill<std::uint8_t>(plane, 1);
    CImage four(IMAGE_GREY_32, CSize(4, 256, 256));
    co.ComputeMatrixAllDirections(four, plane);
    // Four pairs identify layer 3 as a diagonal, with 2 * 2 start pixels. A step along an axis
    // would give 2 * 3 = 6.
    EXPECT_EQ(OutAt(four, 3, 1, 1), 4u);
    // A z component on a 2-D image is ignored.
    Offset dz(1, 0, 1);
    co.ComputeMatrix(out, plane, &dz);
    EXPECT_EQ(co.Count(1, 1), 6u);

    CValueMap f;
    // The image is 3 wide, so an offset of 3 is still valid although no pair fits, while 4 is
    // refused.
    Offset far(4, 0, 0), edge(3, 0, 0);
    EXPECT_TELV_THROW(co.ComputeMatrix(out, plane, &far), Generic, "offset exceeds the image extent");
    co.ComputeMatrix(out, plane, &edge);  // no pair fits: all zero
    EXPECT_EQ(co.Count(1, 1), 0u);
    // Features are normalised by the number of pairs, so an empty matrix that ComputeMatrix
    // accepts is an error here.
    EXPECT_TELV_THROW(co.ComputeFeatures(plane, &edge, &f), Generic,
                      "Cooccurrence::PrepareArrays: division by null/epsilon!");
    CImage two(IMAGE_GREY_32, CSize(2, 256, 256));
    EXPECT_TELV_THROW(co.ComputeMatrix(two, plane, &o), Generic, "output image size does not match");
    CImage o16(IMAGE_GREY_16, CSize(1, 256, 256));
    EXPECT_TELV_THROW(co.ComputeMatrix(o16, plane, &o), Generic, "output image type does not match");
    // The all-directions variant refuses the 32-bit input that ComputeMatrix and ComputeFeatures
    // accept.
    EXPECT_TELV_THROW(co.ComputeMatrixAllDirections(four, big), Generic, "input image type not supported");
    EXPECT_NO_THROW(co.ComputeFeatures(big, &o, &f));
    CImage fl(IMAGE_GREY_F, CSize(2, 2));
    EXPECT_TELV_THROW(co.ComputeMatrix(out, fl, &o), Generic, "input image type does not match");
    CImage line(IMAGE_GREY_8, CSize(5));
    EXPECT_TELV_THROW(co.ComputeMatrix(out, line, &o), Generic, "Images must be 2d or 3d.");
}

// Counts, contrast (times 65536), homogeneity and ASM against skimage's
// graycomatrix/graycoprops, which share these definitions.
TEST(Cooccurrence, MatchesSkimage) {
    TELV_REQUIRE_PYTHON("skimage, numpy");
    // Unequal extents make a mix-up of x and y show in the counts.
    const int X = 23, Y = 17;
    CImage img(IMAGE_GREY_8, CSize(X, Y));
    std::ostringstream pix;
    std::uint32_t state = 12345;
    for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) {
            // Unsigned arithmetic wraps by definition, so the fixed seed yields the same image on
            // every run.
            state = state * 1103515245u + 12345u;
            const std::uint8_t v = static_cast<std::uint8_t>((state >> 16) % 12 * 20);  // few levels, many pairs
            Set<std::uint8_t>(img, x, y, 0, v);
            pix << int(v) << " ";
        }
    const telvtest::TempDir dir;
    const std::string path = dir.File("zarn_glcm.txt");
    telvtest::WriteFile(path, pix.str());
    // The pixels were written with x running fastest, so the script reshapes to (Y, X). Offsets
    // are rounded: at distance 2 the diagonal is 1.41 per axis and becomes 1, so it repeats the
    // diagonal of distance 1. Each case prints a header with the number of nonzero cells, then
    // those cells as triples.
    const auto res = telvtest::RunPython(R"PY(
import sys
import numpy as np
from skimage.feature import graycomatrix, graycoprops
img = np.array(open(sys.argv[1]).read().split(), dtype=np.uint8).reshape(int(sys.argv[3]), int(sys.argv[2]))
for d in (1, 2):
    for k, a in enumerate((0, np.pi/4, np.pi/2, 3*np.pi/4)):
        P = graycomatrix(img, [d], [a], levels=256, symmetric=False, normed=False)
        dx, dy = int(round(np.cos(a)*d)), int(round(np.sin(a)*d))
        nz = np.argwhere(P[:, :, 0, 0] > 0)
        props = [float(graycoprops(P, p)[0, 0]) for p in ('contrast', 'homogeneity', 'ASM')]
        print(dx, dy, len(nz), *[repr(v) for v in props])
        print(' '.join('%d %d %d' % (i, j, P[i, j, 0, 0]) for i, j in nz))
)PY",
                                         {path, std::to_string(X), std::to_string(Y)});
    ASSERT_EQ(res.exitCode, 0) << res.output;
    std::istringstream in(res.output);
    CCooccurrence co;
    int cases = 0;
    int dx, dy, n;
    double contrast, homogeneity, asmv;
    while (in >> dx >> dy >> n >> contrast >> homogeneity >> asmv) {
        Offset o(dx, dy, 0);
        CValueMap f;
        co.ComputeFeatures(img, &o, &f);
        std::uint64_t total = 0;
        // Exactly n triples must be consumed, or the next header would be read from the middle of
        // the cell list.
        for (int k = 0; k < n; ++k) {
            int i, j;
            std::uint32_t c;
            in >> i >> j >> c;
            EXPECT_EQ(co.Count(i, j), c) << dx << "," << dy << " at " << i << "," << j;
            total += c;
        }
        // Each axis loses as many start positions as the offset is long: (1, 0) gives 22 * 17 =
        // 374 pairs.
        EXPECT_EQ(total, std::uint64_t(X - std::abs(dx)) * (Y - std::abs(dy)));
        EXPECT_NEAR(Feature(f, "Contrast") * 65536, contrast, 1e-9 * contrast);
        EXPECT_NEAR(Feature(f, "Inverse Difference Moment"), homogeneity, 1e-12);
        EXPECT_NEAR(Feature(f, "Second Angular Moment"), asmv, 1e-12);
        ++cases;
    }
    // The loop above also ends on unreadable output, so this count keeps a run without any
    // comparison from passing.
    EXPECT_EQ(cases, 8) << res.output;
}
