// Texture splitting, halving and the pre-classification maps, against the
// tables of hand-computed pieces and against numpy and scipy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>

#include "TextureLimits.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"

namespace glutilitiestest {

using namespace Kalo;
using Pieces = std::vector<std::uint32_t>;

namespace {

// Fills the volume with x running fastest, then y, then z, the order in which numpy flattens an
// array of shape (z, y, x). Addressing through the strides keeps it correct if rows or slices are
// padded. v must hold at least x * y * z values.
std::unique_ptr<TELV::CImage> Volume(std::int64_t x, std::int64_t y, std::int64_t z, const std::vector<unsigned char>& v) {
    auto img = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, TELV::CSize(x, y, z));
    const TELV::CSize& s = img->Stride();
    std::size_t i = 0;
    for (std::int64_t k = 0; k < z; ++k)
        for (std::int64_t j = 0; j < y; ++j)
            for (std::int64_t h = 0; h < x; ++h) img->Buffer().Ptr()[h * s.x + j * s.y + k * s.z] = v[i++];
    return img;
}

// The inverse of Volume: reads through the strides and returns the voxels densely in the same
// order, so any padding stays out of the comparisons.
std::vector<unsigned char> Bytes(const TELV::CImage& img) {
    std::vector<unsigned char> out;
    const TELV::CSize& n = img.Size();
    const TELV::CSize& s = img.Stride();
    for (std::int64_t k = 0; k < n.z; ++k)
        for (std::int64_t j = 0; j < n.y; ++j)
            for (std::int64_t h = 0; h < n.x; ++h) out.push_back(img.Buffer().Ptr()[h * s.x + j * s.y + k * s.z]);
    return out;
}

// The seed fixes the sequence, so a failure can be repeated. Values run from 0 to modulo - 1.
std::vector<unsigned char> Random(std::size_t n, unsigned seed, int modulo = 256) {
    std::mt19937 random(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(random() % modulo);
    return v;
}

std::string TempFile(const std::vector<unsigned char>& bytes) {
    // mkstemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/brickshade_volXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    // The file is written again by name after the descriptor is closed. It stays on disk until the
    // caller removes it.
    telvtest::WriteFile(name, std::string(bytes.begin(), bytes.end()));
    return name;
}

// Prints each byte as a number, since a stream would write an unsigned char as a character. The
// blank after each number matches the script output, so results can be compared as text.
std::string Text(const std::vector<unsigned char>& v) {
    std::ostringstream s;
    for (unsigned char b : v) s << int(b) << " ";
    return s.str();
}

}  // namespace

// One row of the table. The offsets are the running sums of the sizes starting at 0, so there is
// one more offset than sizes and the last one equals the extent.
struct SplitCase {
    unsigned extent;
    int max2d, max3d;
    bool npot;
    int dimension;
    Pieces sizes, offsets;
};

TEST(GlUtilitiesSplit, PiecesAndOffsetsPerLimitAndPowerOfTwoSupport) {
    // Full pieces of the limit come first. Without power-of-two freedom the rest is split into
    // falling powers of two: 600 is 256 + 256 and the rest 88 becomes 64 + 16 + 8. With it the
    // rest stays one piece of 88. An extent of 0 gives one piece of size 0 with that freedom and
    // no piece without it.
    const std::vector<SplitCase> cases = {
        {300, 256, 256, false, 2, {256, 32, 8, 4}, {0, 256, 288, 296, 300}},
        {600, 256, 256, false, 2, {256, 256, 64, 16, 8}, {0, 256, 512, 576, 592, 600}},
        {1100, 256, 256, false, 2, {256, 256, 256, 256, 64, 8, 4}, {0, 256, 512, 768, 1024, 1088, 1096, 1100}},
        {600, 256, 256, true, 2, {256, 256, 88}, {0, 256, 512, 600}},
        {512, 256, 256, true, 2, {256, 256}, {0, 256, 512}},
        {100, 256, 256, true, 2, {100}, {0, 100}},
        {0, 256, 256, true, 2, {0}, {0, 0}},
        {0, 256, 256, false, 2, {}, {0}},
        {1, 256, 256, false, 2, {1}, {0, 1}},
        {256, 256, 256, false, 2, {256}, {0, 256}},
        // Dimension 3 takes the 3-D limit, any other value the 2-D one.
        {300, 1024, 64, false, 3, {64, 64, 64, 64, 32, 8, 4}, {0, 64, 128, 192, 256, 288, 296, 300}},
        {300, 1024, 64, false, 2, {256, 32, 8, 4}, {0, 256, 288, 296, 300}},
        {300, 1024, 64, true, 3, {64, 64, 64, 64, 44}, {0, 64, 128, 192, 256, 300}},
        {300, 128, 4096, true, 1, {128, 128, 44}, {0, 128, 256, 300}},
        // 300 x 300 x 100 at a 3-D limit of 256: pieces of the 48 and the 4 bricks.
        {100, 256, 256, false, 3, {64, 32, 4}, {0, 64, 96, 100}},
        {300, 256, 256, true, 3, {256, 44}, {0, 256, 300}},
    };
    for (const SplitCase& c : cases) {
        // The limits are latched at first use. Called without a fourth argument, this helper makes
        // the new limits count; with false, as in the latching test below, the old ones stay in
        // force.
        brickshade_test::InjectTextureLimits(c.max2d, c.max3d, c.npot);
        // Declared inside the loop because the function appends, so pieces of an earlier case
        // would otherwise remain in front.
        Pieces sizes, offsets;
        CGlUtilities::MaxTexture2dSize(sizes, offsets, c.extent, c.dimension);
        const std::string what = "extent " + std::to_string(c.extent) + " npot " + std::to_string(c.npot) +
                                 " dimension " + std::to_string(c.dimension);
        EXPECT_EQ(sizes, c.sizes) << what;
        EXPECT_EQ(offsets, c.offsets) << what;
    }
}

TEST(GlUtilitiesSplit, AppendsToWhatTheVectorsHold) {
    brickshade_test::InjectTextureLimits(256, 256, false);
    // The old entries stay untouched, and the new offsets start again at 0 instead of continuing
    // from the 9.
    Pieces sizes{7}, offsets{9};
    CGlUtilities::MaxTexture2dSize(sizes, offsets, 300, 2);
    EXPECT_EQ(sizes, (Pieces{7, 256, 32, 8, 4}));
    EXPECT_EQ(offsets, (Pieces{9, 0, 256, 288, 296, 300}));
}

TEST(GlUtilitiesSplit, LimitsAreLatchedAndAZeroLimitAlwaysThrows) {
    // One zero limit is enough: both dimensions throw, even the one whose own limit is 256.
    for (auto [max2d, max3d] : {std::pair{0, 256}, std::pair{256, 0}}) {
        brickshade_test::InjectTextureLimits(max2d, max3d, true);
        Pieces sizes, offsets;
        for (int dimension : {2, 3})
            EXPECT_EQ(telvtest::WhatOf([&] { CGlUtilities::MaxTexture2dSize(sizes, offsets, 10, dimension); }),
                      "Error querying the max texture size, value 0");
        // The probe now knows both limits, but the zero stays latched.
        brickshade_test::InjectTextureLimits(256, 256, true, false);
        EXPECT_EQ(telvtest::WhatOf([&] { CGlUtilities::MaxTexture2dSize(sizes, offsets, 10, 2); }),
                  "Error querying the max texture size, value 0");
        // The error comes before anything is appended, so the vectors of the caller are unchanged.
        EXPECT_TRUE(sizes.empty());
    }
    // Good limits latched first stay too, whatever the probe says later.
    brickshade_test::InjectTextureLimits(64, 64, true);
    Pieces sizes, offsets;
    CGlUtilities::MaxTexture2dSize(sizes, offsets, 100, 2);
    brickshade_test::InjectTextureLimits(16, 16, true, false);
    CGlUtilities::MaxTexture2dSize(sizes, offsets, 100, 2);
    // Both calls split 100 at the first limit into 64 + 36. A limit of 16 in the second call would
    // have given smaller pieces.
    EXPECT_EQ(sizes, (Pieces{64, 36, 64, 36}));
}

TEST(GlUtilitiesScale, HalvingEqualsTheNumpyBlockSumShiftedByThree) {
    TELV_REQUIRE_PYTHON("numpy");
    struct Case {
        std::int64_t x, y, z;
    };
    // An odd extent loses its last layer: 37 x 22 x 15 becomes 18 x 11 x 7. An extent of 1 halves
    // to 0, so the last case must give an image without voxels instead of failing.
    for (const Case& c : {Case{16, 12, 8}, Case{37, 22, 15}, Case{5, 4, 3}, Case{3, 7, 2}, Case{1, 6, 6}}) {
        const auto values = Random(static_cast<std::size_t>(c.x * c.y * c.z), static_cast<unsigned>(c.x * 31 + c.z));
        auto img = Volume(c.x, c.y, c.z, values);
        const std::string file = TempFile(values);
        // The volume is cropped to even extents and cut into blocks of eight voxels. They are
        // widened to 32 bits first, because a sum can reach 8 * 255 = 2040. The second result
        // takes the voxel with the lowest coordinates of each block, which is what ScaleDownBy2
        // does when its flag is false.
        const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
x, y, z = (int(a) for a in sys.argv[2:5])
v = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(z, y, x).astype(np.uint32)
c = v[: z // 2 * 2, : y // 2 * 2, : x // 2 * 2]
mean = c.reshape(z // 2, 2, y // 2, 2, x // 2, 2).sum(axis=(1, 3, 5)) >> 3
first = c[::2, ::2, ::2]
print("".join(f"{b} " for b in mean.ravel()), end="|")
print("".join(f"{b} " for b in first.ravel()), end="")
)",
                                                {file, std::to_string(c.x), std::to_string(c.y), std::to_string(c.z)});
        // Removed before the assertion, which leaves the test on failure and would skip a later
        // removal.
        std::remove(file.c_str());
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // The function returns a plain pointer to a new image that the caller has to delete, hence
        // the unique_ptr.
        std::unique_ptr<TELV::CImage> mean(CGlUtilities::ScaleDownBy2(*img, true));
        std::unique_ptr<TELV::CImage> first(CGlUtilities::ScaleDownBy2(*img, false));
        EXPECT_EQ(mean->Size().x, c.x / 2);
        EXPECT_EQ(mean->Size().y, c.y / 2);
        EXPECT_EQ(mean->Size().z, c.z / 2);
        EXPECT_EQ(mean->Type(), TELV::IMAGE_GREY_8);
        EXPECT_EQ(Text(Bytes(*mean)) + "|" + Text(Bytes(*first)), result.output)
            << c.x << "x" << c.y << "x" << c.z;
    }
}

TEST(GlUtilitiesScale, MeanIsRoundedDownAndResultIsDense) {
    // Seven ones and a zero in the block of result voxel (1, 1, 0) of a
    // 5 x 4 x 3 volume: 7 >> 3 is 0; eight ones give 1.
    std::vector<unsigned char> v(60, 9);
    // Index of a voxel in the dense 5 x 4 x 3 volume: a step in y is 5 voxels and a step in z is 5
    // * 4 = 20.
    auto at = [&](int x, int y, int z) -> unsigned char& { return v[static_cast<std::size_t>(x + 5 * y + 20 * z)]; };
    for (int z = 0; z < 2; ++z)
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 4; ++x) at(x, y, z) = 1;
    at(3, 3, 1) = 0;
    auto img = Volume(5, 4, 3, v);
    std::unique_ptr<TELV::CImage> half(CGlUtilities::ScaleDownBy2(*img, true));
    // The other three blocks hold eight nines, and 72 >> 3 is 9. Column x = 4 and slice z = 2 have
    // no partner and are dropped, which leaves 2 x 2 x 1 voxels.
    EXPECT_EQ(Bytes(*half), (std::vector<unsigned char>{9, 9, 9, 0}));
    EXPECT_EQ(half->Stride().x, 1);
    EXPECT_EQ(half->Stride().y, 2);
    EXPECT_EQ(half->Stride().z, 4);
}

TEST(GlUtilitiesMaps, SpreadAndIntensityOfEveryByteEqualNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    // 8 x 8 x 4 is 256 voxels, so each byte value occurs exactly once and the whole mapping is
    // covered.
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    auto img = Volume(8, 8, 4, all);
    std::unique_ptr<TELV::CImage> spread(CGlUtilities::SpreadImage(*img));
    std::unique_ptr<TELV::CImage> intensity(CGlUtilities::GenerateIntensityMap(*img));
    // The arithmetic stays in uint8, so bits shifted past the eighth are lost at each step, as the
    // spread map requires. The intensity map turns every value but 0 into 255.
    const auto result = telvtest::RunPython(R"(
import numpy as np
v = np.arange(256, dtype=np.uint8)
t = (np.uint8(2) * v) | v
t = (t << np.uint8(3)) | v
s = t << np.uint8(3)
print("".join(f"{b} " for b in s), end="|")
print("".join(f"{b} " for b in ((v != 0) * 255)), end="")
)");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Text(Bytes(*spread)) + "|" + Text(Bytes(*intensity)), result.output);
    // The two values of a mono volume.
    EXPECT_EQ(Bytes(*spread)[0], 0);
    // For 1: (2 * 1) | 1 is 3, (3 << 3) | 1 is 25, and 25 << 3 is 200.
    EXPECT_EQ(Bytes(*spread)[1], 200);
}

TEST(GlUtilitiesMaps, ColorMapTakesTheFirstCellsLabel) {
    struct Case {
        std::string name;
        std::int64_t x, y, z;
        std::vector<std::pair<int, unsigned char>> labels;  // index, value
        std::vector<std::pair<int, unsigned char>> expect;  // index, value; empty: all equal expectAll
        int expectAll;
    };
    // Index 13 is the centre voxel (1, 1, 1), which belongs to all eight 2 x 2 x 2 cells of the
    // block, so its label reaches all 27 voxels. With an extent of 1 in z no cell fits, and even
    // the labelled voxel stays 0 in the map.
    const std::vector<Case> cases = {
        {"single label fills the 3x3x3 block", 3, 3, 3, {{13, 5}}, {}, 5},
        // (2, 1, 1) is first reached by the cell at (1, 0, 0), which meets label 5 first.
        {"second label loses its own voxel", 3, 3, 3, {{13, 5}, {14, 9}}, {{14, 5}, {13, 5}, {0, 5}}, -1},
        {"extent 1 has no cells", 4, 4, 1, {{5, 7}}, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> v(static_cast<std::size_t>(c.x * c.y * c.z), 0);
        for (auto [i, value] : c.labels) v[static_cast<std::size_t>(i)] = value;
        auto img = Volume(c.x, c.y, c.z, v);
        std::unique_ptr<TELV::CImage> map(CGlUtilities::GenerateColorMap(*img));
        const auto out = Bytes(*map);
        // A negative expectAll turns this check off and leaves the case to the listed voxels.
        if (c.expectAll >= 0) {
            for (unsigned char b : out) EXPECT_EQ(b, c.expectAll) << c.name;
        }
        for (auto [i, value] : c.expect) EXPECT_EQ(out[static_cast<std::size_t>(i)], value) << c.name;
    }
}

TEST(GlUtilitiesMaps, ColorMapSupportIsTheBoxDilationOfTheLabels) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    const std::int64_t x = 13, y = 9, z = 7;
    auto values = Random(static_cast<std::size_t>(x * y * z), 77, 40);
    // The values lie in 0 to 39. Those below 37 become background and 37 to 39 become 7 to 9, so
    // about 3 voxels in 40 carry a label.
    for (auto& b : values) b = b < 37 ? 0 : static_cast<unsigned char>(b - 30);  // sparse labels 7..9
    auto img = Volume(x, y, z, values);
    std::unique_ptr<TELV::CImage> map(CGlUtilities::GenerateColorMap(*img));
    const std::string file = TempFile(values);
    // The shape is written out as (7, 9, 13) and must follow x, y and z above. The full 3 x 3 x 3
    // structure includes diagonals: a voxel is set if a label lies at most one step away along
    // each axis.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
from scipy import ndimage
v = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(7, 9, 13)
d = ndimage.binary_dilation(v > 0, structure=np.ones((3, 3, 3)))
print("".join(f"{int(b)} " for b in d.ravel()), end="")
)",
                                            {file});
    std::remove(file.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The map is reduced to 0 and 1, because the dilation tells where a label arrives but not
    // which one wins where several meet.
    std::string support;
    for (unsigned char b : Bytes(*map)) support += (b ? "1 " : "0 ");
    EXPECT_EQ(support, result.output);
    // Every value is one of the labels.
    for (unsigned char b : Bytes(*map)) EXPECT_TRUE(b == 0 || (b >= 7 && b <= 9));
}

TEST(GlUtilitiesMaps, VolumesOfWiderPixelsAreRefused) {
    TELV::CImage wide(TELV::IMAGE_GREY_16, TELV::CSize(4, 4, 4));
    // WhatOf answers "(nothing thrown)" when the call returns normally, so these lines demand an
    // exception without fixing its text. The delete releases the image should one be returned
    // after all.
    EXPECT_NE(telvtest::WhatOf([&] { delete CGlUtilities::ScaleDownBy2(wide, true); }), "(nothing thrown)");
    EXPECT_NE(telvtest::WhatOf([&] { delete CGlUtilities::SpreadImage(wide); }), "(nothing thrown)");
    EXPECT_NE(telvtest::WhatOf([&] { delete CGlUtilities::GenerateIntensityMap(wide); }), "(nothing thrown)");
    EXPECT_NE(telvtest::WhatOf([&] { delete CGlUtilities::GenerateColorMap(wide); }), "(nothing thrown)");
}

}  // namespace glutilitiestest
