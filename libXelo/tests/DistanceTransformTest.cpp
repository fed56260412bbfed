// The exact Euclidean distance transform against scipy.ndimage's
// distance_transform_edt (with sampling for calibrated images), its border
// treatments, the no-feature value and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "VolumeTestUtil.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"
#include "Xelo/Utils/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using Edt = Xelo::CEuclideanDistanceTransformation;
using xelotest::Fill;
using xelotest::Read;

using xelotest::XeloWhat;

namespace {

// Z = 0 asks for a plane, while Z = 1 still makes a volume with one slice; the manifest of the
// script uses the same convention.
TELV::CSize Size(std::int64_t X, std::int64_t Y, std::int64_t Z) {
    return Z == 0 ? TELV::CSize(X, Y) : TELV::CSize(X, Y, Z);
}

// Each case: a random volume (balls in a box, or noise), the transform's
// phase, edge id and spacing, and scipy's squared distances of the same
// setting ("embedded" as a one-pixel border of the other phase, "periodic" as
// the tiled volume with the image in the middle).
const char* kEdtOracle = R"PY(
import sys, os, numpy as np
from scipy import ndimage as ndi
out = sys.argv[1]
rng = np.random.default_rng(99)
def balls(shape, n, rmax):
    a = np.zeros(shape, np.uint8)
    zz, yy, xx = np.indices(shape)
    for _ in range(n):
        c = [rng.integers(0, s) for s in shape]; r = rng.uniform(1, rmax)
        a[(zz-c[0])**2 + (yy-c[1])**2 + (xx-c[2])**2 <= r*r] = 1
    return a
def noise(shape, p):
    return (rng.random(shape) < p).astype(np.uint8) * rng.integers(1, 255, size=shape).astype(np.uint8)
cases = []
def add(a, fg, edge, sp, dim2=False):
    m = (a != 0) if fg else (a == 0)
    Z, Y, X = a.shape
    if edge == 2:
        if dim2:
            w = np.pad(m, ((0, 0), (1, 1), (1, 1)), constant_values=False)
            d = ndi.distance_transform_edt(w, sampling=sp[::-1])[:, 1:-1, 1:-1]
        else:
            w = np.pad(m, 1, constant_values=False)
            d = ndi.distance_transform_edt(w, sampling=sp[::-1])[1:-1, 1:-1, 1:-1]
    elif edge == 3:
        w = np.roll(np.tile(m, (2, 2, 2)), (Z//2, Y//2, X//2), axis=(0, 1, 2))
        if dim2: w = w[:1]
        d = ndi.distance_transform_edt(w, sampling=sp[::-1])
        d = d[(0 if dim2 else Z//2):(0 if dim2 else Z//2)+Z, Y//2:Y//2+Y, X//2:X//2+X]
    else:
        d = ndi.distance_transform_edt(m, sampling=sp[::-1])
    k = len(cases)
    a.tofile(os.path.join(out, f'in{k}.raw'))
    (d.astype(np.float64) ** 2).tofile(os.path.join(out, f'out{k}.raw'))
    cases.append(f"{k} {X} {Y} {0 if dim2 else Z} {int(fg)} {edge} {sp[0]} {sp[1]} {sp[2]}")
one = (1.0, 1.0, 1.0)
b = balls((23, 27, 31), 25, 6)
add(b, True, 0, one); add(b, False, 0, one); add(b, True, 6, one)
add(b, True, 2, one); add(b, False, 2, one)
add(b, True, 3, one); add(b, False, 3, one)
n = noise((17, 19, 21), 0.97)
add(n, True, 0, one); add(n, True, 2, one); add(n, True, 3, one); add(n, False, 5, one)
s = balls((1, 61, 57), 12, 9)
add(s, True, 0, one, True); add(s, False, 0, one, True); add(s, True, 2, one, True); add(s, True, 3, one, True, )
add(b, True, 0, (2.0, 2.0, 2.0)); add(b, False, 0, (0.7, 0.7, 1.9)); add(b, True, 0, (0.5, 1.0, 0.8))
add(b, True, 2, (1.3, 0.4, 2.2)); add(b, False, 3, (0.05, 0.08, 0.1))
add(s, True, 0, (0.5, 1.0, 1.0), True)
for depth in (1, 2, 3):
    t = noise((depth, 13, 11), 0.8)
    add(t, True, 0, one); add(t, False, 2, one); add(t, True, 3, one); add(t, False, 0, (0.5, 1.0, 1.5))
open(os.path.join(out, 'manifest.txt'), 'w').write("\n".join(cases) + "\n")
)PY";

// The script writes one input and one output file per case and lists the cases in a manifest,
// whose lines drive the loop. SciPy returns distances, but the transform returns their squares, so
// the script squares them before writing.
TEST(DistanceTransform, MatchesScipyExactlyAndCalibrated) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::TempDir dir;
    const auto lines = xelotest::RunOracle(dir, kEdtOracle);
    // The count must follow the script: 21 single cases plus 4 for each of the three depths make
    // 33. It also catches a manifest that was cut short, which would otherwise pass with fewer
    // comparisons.
    ASSERT_EQ(lines.size(), 33u);
    for (const std::string& line : lines) {
        // The field order is that of the script's manifest line. Spacing is listed as x, y, z
        // there and reversed only for NumPy, whose axes run z, y, x.
        std::istringstream in(line);
        int k, fg, edge;
        std::int64_t X, Y, Z;
        double sx, sy, sz;
        in >> k >> X >> Y >> Z >> fg >> edge >> sx >> sy >> sz;
        const auto input = xelotest::ReadRaw<std::uint8_t>(dir.File("in" + std::to_string(k) + ".raw"));
        const auto expected = xelotest::ReadRaw<double>(dir.File("out" + std::to_string(k) + ".raw"));
        TELV::CImage im(TELV::IMAGE_BINARY_FG, Size(X, Y, Z));
        Fill(im, input);
        // Unit spacing is not written to the image, so these cases also cover an image on which no
        // spacing has been set.
        const bool calibrated = !(sx == 1 && sy == 1 && sz == 1);
        if (calibrated) TELV::CZarnHeaderTools::SetSpacing(im, sx, sy, sz);
        // Variant 0 is the 32-bit integer output and variant 1 the float output. Calibrated cases
        // start at 1 because the integer output is refused for them.
        for (int variant = calibrated ? 1 : 0; variant < 2; ++variant) {
            TELV::CImage result(variant ? TELV::IMAGE_GREY_F : TELV::IMAGE_GREY_32, Size(X, Y, Z));
            // The last argument selects the phase that receives distances; voxels of the other
            // phase get 0.
            Edt::EuclideanDistanceTransformation(result, im, edge, fg != 0);
            std::size_t bad = 0;
            std::string first;
            if (variant == 0) {
                const auto got = Read<std::uint32_t>(result);
                // Squaring a rounded root can miss the whole number slightly, for example 3 may
                // come back as 2.9999999999999996. Rounding the expected value removes that error,
                // after which the integer result has to match exactly.
                for (std::size_t i = 0; i < got.size(); ++i)
                    if (static_cast<double>(got[i]) != std::round(expected[i])) {
                        if (!bad++) first = std::to_string(i) + ": " + std::to_string(got[i]) + " vs " + std::to_string(expected[i]);
                    }
            } else {
                // The tolerance is relative for squared distances above 1 and an absolute 1e-6
                // below, so that values near 0 do not demand more precision than a float result
                // offers.
                const auto got = Read<float>(result);
                for (std::size_t i = 0; i < got.size(); ++i)
                    if (std::fabs(static_cast<double>(got[i]) - expected[i]) > 1e-6 * std::max(1.0, expected[i])) {
                        if (!bad++) first = std::to_string(i) + ": " + std::to_string(got[i]) + " vs " + std::to_string(expected[i]);
                    }
            }
            // One check per volume keeps the log short: the number of wrong voxels and the first
            // of them. As it does not stop the test, the remaining cases still run.
            EXPECT_EQ(bad, 0u) << line << (variant ? " float" : " integer") << ", first " << first;
        }
    }
}

// Volumes of one, two and three slices: the pass along z runs for every
// volume of more than one slice. Without a peer: one background voxel in the
// first slice of 3 x 3 x Z, all foreground, not embedded.
TEST(DistanceTransform, ThinVolumesOfOneTwoAndThreeSlices) {
    struct Case {
        std::int64_t Z;
        std::vector<std::uint32_t> lastSlice;  // squared distances, slice z = Z - 1
    };
    // Each slice further away adds (Z - 1)^2 to the distances within the plane. A corner is 1 + 1
    // = 2 in the first slice, 2 + 1 = 3 in the second and 2 + 4 = 6 in the third.
    const std::vector<Case> cases = {
        {1, {2, 1, 2, 1, 0, 1, 2, 1, 2}},
        {2, {3, 2, 3, 2, 1, 2, 3, 2, 3}},
        {3, {6, 5, 6, 5, 4, 5, 6, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Z = " + std::to_string(c.Z));
        TELV::CImage im(TELV::IMAGE_BINARY_FG, TELV::CSize(3, 3, c.Z));
        std::vector<std::uint8_t> voxels(static_cast<std::size_t>(9 * c.Z), 1);
        voxels[4] = 0;  // (1, 1, 0)
        Fill(im, voxels);
        TELV::CImage result(TELV::IMAGE_GREY_32, TELV::CSize(3, 3, c.Z));
        Edt::EuclideanDistanceTransformation(result, im, 0, true);
        const auto got = Read<std::uint32_t>(result);
        // The slice z = Z - 1 is stored last, so the final nine values are the ones to compare.
        EXPECT_EQ(std::vector<std::uint32_t>(got.end() - 9, got.end()), c.lastSlice);
        TELV::CImage calibrated(TELV::IMAGE_GREY_F, TELV::CSize(3, 3, c.Z));
        // Spacing is set after the integer run on purpose: once the image is calibrated, an
        // integer output would be refused.
        TELV::CZarnHeaderTools::SetSpacing(im, 1.0, 1.0, 2.0);
        Edt::EuclideanDistanceTransformation(calibrated, im, 0, true);
        const auto gotF = Read<float>(calibrated);
        // With a slice distance of 2 the squared distance is (2 (Z - 1))^2, so Z = 3 gives 16. For
        // Z = 1 it is 0, since the voxel tested is then the background voxel itself.
        const float dz2 = 4.0f * static_cast<float>((c.Z - 1) * (c.Z - 1));
        // Five from the end is the centre of the last 3 x 3 slice, straight above (1, 1, 0).
        EXPECT_EQ(gotF[gotF.size() - 5], dz2) << "the voxel above the background voxel";
    }
}

TEST(DistanceTransform, NoFeatureValueAndOneDimensionalColumns) {
    // No object: 0 on the foreground, 2 (X + Y + Z)^2 on the background.
    TELV::CImage empty(TELV::IMAGE_BINARY_FG, TELV::CSize(4, 5, 6));
    // The size is taken from the slice stride and not from 4 * 5, so that row padding, if there is
    // any, is cleared too.
    std::memset(empty.Buffer().Ptr(), 0, static_cast<std::size_t>(xelotest::Str(empty, 2) * 6));
    TELV::CImage r(TELV::IMAGE_GREY_32, TELV::CSize(4, 5, 6));
    Edt::EuclideanDistanceTransformation(r, empty, 0, true);
    for (auto v : Read<std::uint32_t>(r)) ASSERT_EQ(v, 0u);
    Edt::EuclideanDistanceTransformation(r, empty, 6, false);
    for (auto v : Read<std::uint32_t>(r)) ASSERT_EQ(v, 2u * 15u * 15u);

    // A slice of one phase only gets its distances from the other slices.
    std::vector<std::uint8_t> v(4 * 5 * 6, 1);
    // The index is z * 20 + y * 4 + x, so this is the voxel (1, 2, 3).
    v[3 * 20 + 2 * 4 + 1] = 0;  // one background pixel in slice 3
    TELV::CImage one(TELV::IMAGE_BINARY_FG, TELV::CSize(4, 5, 6));
    Fill(one, v);
    // The result image still holds 450 everywhere from the previous call, so old values must be
    // overwritten and not merged.
    Edt::EuclideanDistanceTransformation(r, one, 0, true);
    const auto d = Read<std::uint32_t>(r);
    // Same column, three slices below: 3^2 = 9. Its own slice has no background pixel, so the
    // value comes from the pass along z alone.
    EXPECT_EQ(d[0 * 20 + 2 * 4 + 1], 9u);
    // The voxel (3, 0, 5) is two steps away from the background voxel on each axis.
    EXPECT_EQ(d[5 * 20 + 0 * 4 + 3], 4u + 4u + 4u);

    // 1 x 1 x n: exact distances along z.
    TELV::CImage col(TELV::IMAGE_BINARY_FG, TELV::CSize(1, 1, 7));
    Fill<std::uint8_t>(col, {1, 1, 0, 1, 1, 1, 1});
    TELV::CImage cr(TELV::IMAGE_GREY_32, TELV::CSize(1, 1, 7));
    Edt::EuclideanDistanceTransformation(cr, col, 0, true);
    EXPECT_EQ(Read<std::uint32_t>(cr), (std::vector<std::uint32_t>{4, 1, 0, 1, 4, 9, 16}));
    Fill<std::uint8_t>(col, {1, 1, 1, 1, 1, 1, 1});
    Edt::EuclideanDistanceTransformation(cr, col, 0, true);
    // No background is left in the column, so each voxel gets 2 (1 + 1 + 7)^2 = 162.
    EXPECT_EQ(Read<std::uint32_t>(cr), std::vector<std::uint32_t>(7, 2u * 9u * 9u));
    TELV::CImage cf(TELV::IMAGE_GREY_F, TELV::CSize(1, 1, 7));
    // The spacing has to survive the refill of the voxels below. Steps of 0.5 then give squares of
    // 0.25, 1, 2.25 and 4.
    TELV::CZarnHeaderTools::SetSpacing(col, 1, 1, 0.5);
    Fill<std::uint8_t>(col, {1, 1, 0, 1, 1, 1, 1});
    Edt::EuclideanDistanceTransformation(cf, col, 0, true);
    EXPECT_EQ(Read<float>(cf), (std::vector<float>{1.f, 0.25f, 0.f, 0.25f, 1.f, 2.25f, 4.f}));

    // Embedded: a full object gets (1 + distance to the nearest face)^2.
    TELV::CImage full(TELV::IMAGE_BINARY_FG, TELV::CSize(5, 1));
    Fill<std::uint8_t>(full, {1, 1, 1, 1, 1});
    TELV::CImage fr(TELV::IMAGE_GREY_32, TELV::CSize(5, 1));
    Edt::EuclideanDistanceTransformation(fr, full, 2, true);
    // The image is one row high, so the added border lies directly above and below each pixel and
    // the result is 1 throughout, even in the middle of the row.
    EXPECT_EQ(Read<std::uint32_t>(fr), (std::vector<std::uint32_t>{1, 1, 1, 1, 1}));
    TELV::CImage wide(TELV::IMAGE_BINARY_FG, TELV::CSize(5, 5));
    Fill<std::uint8_t>(wide, std::vector<std::uint8_t>(25, 1));
    TELV::CImage wr(TELV::IMAGE_GREY_32, TELV::CSize(5, 5));
    Edt::EuclideanDistanceTransformation(wr, wide, 2, true);
    // Index 12 is the centre (2, 2), two pixels from the nearest face: (1 + 2)^2 = 9.
    EXPECT_EQ(Read<std::uint32_t>(wr)[12], 9u);
    // Periodic: an object at one side is next to the background on the other.
    TELV::CImage per(TELV::IMAGE_BINARY_FG, TELV::CSize(6, 1));
    Fill<std::uint8_t>(per, {1, 1, 1, 1, 1, 0});
    TELV::CImage pr(TELV::IMAGE_GREY_32, TELV::CSize(6, 1));
    Edt::EuclideanDistanceTransformation(pr, per, 3, true);
    // Pixel 0 touches the background pixel 5 across the border and gets 1. Pixel 2 is three steps
    // away in both directions, so 9 is the maximum.
    EXPECT_EQ(Read<std::uint32_t>(pr), (std::vector<std::uint32_t>{1, 4, 9, 4, 1, 0}));
}

TEST(DistanceTransform, SpacingScalesFloatResults) {
    std::vector<std::uint8_t> v(6 * 7 * 5);
    // 7919 leaves remainder 4 when divided by 5, so a voxel is background exactly when i is a
    // multiple of 5: 42 of the 210 voxels.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i * 7919u) % 5 != 0;
    TELV::CImage a(TELV::IMAGE_BINARY_FG, TELV::CSize(6, 7, 5)), b(TELV::IMAGE_BINARY_FG, TELV::CSize(6, 7, 5));
    Fill(a, v);
    Fill(b, v);
    TELV::CImage ra(TELV::IMAGE_GREY_F, TELV::CSize(6, 7, 5)), rb(TELV::IMAGE_GREY_F, TELV::CSize(6, 7, 5));
    Edt::EuclideanDistanceTransformation(ra, a, 0, true);
    double sx = 0, sy = 0, sz = 0;
    // The transform leaves unit spacing on an input that had none, so the call changes its input
    // image. The variables start at 0 to show that the 1 was read from there.
    EXPECT_TRUE(TELV::CZarnHeaderTools::GetSpacing(a, sx, sy, sz));  // set to 1, 1, 1
    EXPECT_EQ(sx, 1.0);
    TELV::CZarnHeaderTools::SetSpacing(b, 2, 2, 2);
    Edt::EuclideanDistanceTransformation(rb, b, 0, true);
    const auto fa = Read<float>(ra), fb = Read<float>(rb);
    // Doubling the spacing multiplies squared distances by 4. A power of two changes only the
    // exponent of a float, which is why exact equality can be asked for.
    for (std::size_t i = 0; i < fa.size(); ++i) ASSERT_EQ(fb[i], 4 * fa[i]) << i;
}

// The first calls break one rule at a time and leave the other arguments valid, so each message
// can be tied to its own check.
TEST(DistanceTransform, Refusals) {
    TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(4, 4, 4));
    std::memset(in.Buffer().Ptr(), 1, static_cast<std::size_t>(xelotest::Str(in, 2) * 4));
    TELV::CImage out(TELV::IMAGE_GREY_32, TELV::CSize(4, 4, 4));
    TELV::CImage grey(TELV::IMAGE_GREY_8, TELV::CSize(4, 4, 4));
    TELV::CImage small(TELV::IMAGE_GREY_32, TELV::CSize(4, 4, 3));
    // 4 x 16 has the same 64 pixels as the 4 x 4 x 4 input, so comparing voxel counts would not be
    // enough: the dimensions must agree.
    TELV::CImage flat(TELV::IMAGE_GREY_32, TELV::CSize(4, 16));
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(out, grey, 0, true); }), "Invalid input image type ");
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(grey, in, 0, true); }), "Invalid output image type ");
    // Ids run from 0 to 6; 7 and -1 are the nearest values outside.
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(out, in, 7, true); }), "Invalid edge condition ");
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(out, in, -1, true); }), "Invalid edge condition ");
    // Ids 1 and 4 are known edge treatments, but the transform has no rule for them, so they get
    // messages of their own.
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(out, in, 1, true); }),
              "Edge condition adaptive filter mask is not supported, use ::NoEdgeTreatment instead ");
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(out, in, 4, true); }),
              "Edge condition plus sampling is not supported, use ::NoEdgeTreatment instead ");
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(small, in, 0, true); }),
              "Invalid output image - image sizes must coincide ");
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(flat, in, 0, true); }),
              "Invalid output image - image sizes must coincide ");
    TELV::CZarnHeaderTools::SetSpacing(in, 0.5, 0.5, 0.5);
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(out, in, 0, true); }),
              "Invalid output image - must be of type ::IMAGE_GREY_F for calibrated images ");
    // A spacing with a zero component does not count as calibrated, and the integer output is
    // accepted again.
    TELV::CZarnHeaderTools::SetSpacing(in, 0.5, 0, 0.5);
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(out, in, 0, true); }), "<nothing thrown>");
    // Spacing that is set explicitly to 1, 1, 1 is treated like no calibration.
    TELV::CZarnHeaderTools::SetSpacing(in, 1, 1, 1);
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(out, in, 0, true); }), "<nothing thrown>");

    // Extents whose vectors would not fit 16-bit components are refused for
    // the integer output (a float output still works).
    TELV::CImage line(TELV::IMAGE_BINARY_FG, TELV::CSize(32766, 1));
    std::memset(line.Buffer().Ptr(), 1, 32766);
    // With the background at the first pixel the last one is 32765 steps away, the longest
    // distance the row can give.
    line.Buffer().Ptr()[0] = 0;
    TELV::CImage lineOut(TELV::IMAGE_GREY_32, TELV::CSize(32766, 1));
    // The check goes by the extents and not by the vectors that occur: a width of 32766 is counted
    // as 32768, one above the limit, although the longest vector here would be 32765.
    EXPECT_EQ(XeloWhat([&] { Edt::EuclideanDistanceTransformation(lineOut, line, 0, true); }),
              "Invalid input image - extents too large for 16-bit distance vectors (32768, at most 32767), use an "
              "output of type ::IMAGE_GREY_F ");
    TELV::CImage lineF(TELV::IMAGE_GREY_F, TELV::CSize(32766, 1));
    Edt::EuclideanDistanceTransformation(lineF, line, 0, true);
    // The square is about 1.07e9 and too long for the 24 significant bits of a float; the expected
    // value is computed in float too, so both are rounded alike.
    EXPECT_EQ(Read<float>(lineF).back(), 32765.f * 32765.f);
    TELV::CImage shorter(TELV::IMAGE_BINARY_FG, TELV::CSize(32765, 1));
    std::memset(shorter.Buffer().Ptr(), 1, 32765);
    shorter.Buffer().Ptr()[0] = 0;
    TELV::CImage shorterOut(TELV::IMAGE_GREY_32, TELV::CSize(32765, 1));
    Edt::EuclideanDistanceTransformation(shorterOut, shorter, 0, true);
    // 32765 is the widest single row accepted, and 32764^2 = 1073479696 fits the unsigned 32-bit
    // output.
    EXPECT_EQ(Read<std::uint32_t>(shorterOut).back(), 32764u * 32764u);
    // Periodic treatment halves the usable extent: twice 16383 is 32766, the width that was
    // refused above. Only the wording is checked here, not the number in the message.
    TELV::CImage periodic(TELV::IMAGE_BINARY_FG, TELV::CSize(16383, 1));
    std::memset(periodic.Buffer().Ptr(), 1, 16383);
    TELV::CImage periodicOut(TELV::IMAGE_GREY_32, TELV::CSize(16383, 1));
    EXPECT_NE(XeloWhat([&] { Edt::EuclideanDistanceTransformation(periodicOut, periodic, 3, true); })
                  .find("extents too large"),
              std::string::npos);
}

}  // namespace
