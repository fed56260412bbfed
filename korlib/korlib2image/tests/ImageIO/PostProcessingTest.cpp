// What every loaded volume gets: default offset and spacing, the value range
// of float and complex volumes, grey instead of colour, refusal of the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CColorImageConverter.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::SetU;
using formattest::U;
using ZH = CZarnHeaderTools;

namespace {

// Hands the image to the post-processing and returns its result: null when the image itself stays
// in use, or a new grey image that the caller must delete. Either way the attributes of the image
// passed in may be changed, which is why tests look at it again after the call.
CImage* Post(IImage& img, int mode = 0) {
    return CImageFormatPexa3d::ImageLoadingPostProcessing(img, mode);
}

// The two numbers of a value-range entry; NaN when missing.
std::pair<double, double> Range(const IImage& img, const char* key) {
    // A missing entry, or one without exactly two values, gives NaN at both ends. NaN equals
    // nothing, not even itself, so a test that expects real numbers fails on such an entry and
    // cannot pass by accident.
    CValueVector v;
    if (!ZH::GetMetaInfo(img, key, v) || v.size() != 2) return {NAN, NAN};
    const CValue& a = *v.at(0);
    const CValue& b = *v.at(1);
    return {a.Double(), b.Double()};
}

// Writes the values one after another from the start of the pixel buffer, with no check against
// its size, so the list must not be longer than the volume has floats. A complex volume takes two
// floats a voxel: 3 voxels, 6 values.
void SetFloats(CImage& img, std::initializer_list<float> values) {
    float* p = reinterpret_cast<float*>(img.Buffer().Ptr());
    for (float v : values) *p++ = v;
}

}  // namespace

// A null result means the image is kept as it is, with no converted copy. The first part covers an
// image without attributes, the second one whose own values must survive.
TEST(PostProcessing, DefaultAttributes) {
    CImage bare(IMAGE_GREY_8, CSize(2, 2, 2));
    EXPECT_EQ(Post(bare), nullptr);
    double sx = 0, sy = 0, sz = 0;
    // Starting at 9, not 0, shows that the zeros checked below were read from the image and not
    // left over in the variables.
    std::uint32_t ox = 9, oy = 9, oz = 9;
    EXPECT_TRUE(ZH::GetSpacing(bare, sx, sy, sz));
    EXPECT_TRUE(ZH::GetOffset(bare, ox, oy, oz));
    EXPECT_EQ(sx + sy + sz, 3.0);
    EXPECT_EQ(ox + oy + oz, 0u);

    CImage set(IMAGE_GREY_16, CSize(2, 2, 2));
    ZH::SetSpacing(set, 0.5, 0.25, 2.0);
    ZH::SetOffset(set, 1, 2, 3);
    EXPECT_EQ(Post(set), nullptr);
    ZH::GetSpacing(set, sx, sy, sz);
    ZH::GetOffset(set, ox, oy, oz);
    EXPECT_EQ(sy, 0.25);
    EXPECT_EQ(oz, 3u);
    // These types are accepted without conversion too; only their acceptance is checked here.
    for (const IImage::CType* t : {&IMAGE_BINARY_FG, &IMAGE_BOOL, &IMAGE_GREY_32}) {
        CImage img(*t, CSize(1, 1, 1));
        EXPECT_EQ(Post(img), nullptr) << t->ToString();
    }
}

TEST(PostProcessing, ValueRangeOfFloatVolumes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        // The list only refers to an array that lives as long as the element of cases it was
        // written in. The loop below therefore takes each case by reference, and a Case should not
        // be copied out to outlive the table.
        std::initializer_list<float> values;  // 3 voxels
        double lo, hi;                       // NaN: no number at all
    } cases[] = {
        {"plain", {3.5f, -1.0f, 2.0f}, -1.0, 3.5},
        {"NaN first", {nan, 4.0f, -2.0f}, -2.0, 4.0},
        {"NaN inside", {1.0f, nan, 0.5f}, 0.5, 1.0},
        {"all NaN", {nan, nan, nan}, NAN, NAN},
        {"infinities", {nan, -inf, 7.0f}, 7.0, 7.0},
        {"both infinities", {inf, -2.0f, -inf}, -2.0, -2.0},
        {"no finite voxel", {inf, nan, -inf}, NAN, NAN},
    };
    // The range covers finite voxels only. For inf, -2, -inf a single number is left, so both ends
    // are -2; with no finite voxel at all the entry must not hold numbers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImage img(IMAGE_GREY_F, CSize(3, 1, 1));
        SetFloats(img, c.values);
        EXPECT_EQ(Post(img), nullptr);
        const auto r = Range(img, "MINMAX");
        // An expected NaN cannot be tested with EXPECT_EQ, since NaN compares unequal to itself,
        // so it serves as the mark for this separate check.
        if (std::isnan(c.lo)) {
            EXPECT_TRUE(std::isnan(r.first) && std::isnan(r.second));
        } else {
            // Exact comparison works because the sample values, such as 3.5 and -0.5, have exact
            // float and double forms.
            EXPECT_EQ(r.first, c.lo);
            EXPECT_EQ(r.second, c.hi);
        }
    }
    // A present range is kept, even a wrong one.
    CImage img(IMAGE_GREY_F, CSize(3, 1, 1));
    // The true range would be 1 to 3; -100 in the result proves that it was not computed afresh.
    SetFloats(img, {1, 2, 3});
    CValueVector wrong(new CValueDouble(-100), new CValueDouble(100));
    ZH::SetMetaInfo(img, "MINMAX", wrong);
    Post(img);
    EXPECT_EQ(Range(img, "MINMAX").first, -100.0);
    // One with NaN or an infinity at an end is replaced by the finite range.
    for (const auto& stored : {std::make_pair(-HUGE_VAL, HUGE_VAL), std::make_pair(0.0, HUGE_VAL),
                               std::make_pair(double(nan), 1.0)}) {
        // The finite voxels are 2 and -0.5, so each of the three stored ranges must give way to
        // (-0.5, 2). In two of them just one end is unusable, and the good end is not kept either.
        CImage odd(IMAGE_GREY_F, CSize(4, 1, 1));
        SetFloats(odd, {inf, 2.0f, nan, -0.5f});
        CValueVector v(new CValueDouble(stored.first), new CValueDouble(stored.second));
        ZH::SetMetaInfo(odd, "MINMAX", v);
        Post(odd);
        EXPECT_EQ(Range(odd, "MINMAX"), std::make_pair(-0.5, 2.0)) << stored.first << " " << stored.second;
    }
}

// numpy's nanmin and nanmax over a larger volume with NaN in many places.
TEST(PostProcessing, ValueRangeAgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    auto img = formattest::Make(IMAGE_GREY_F, CSize(40, 30, 20), 17);
    float* p = reinterpret_cast<float*>(img->Buffer().Ptr());
    // Index 0 is among the voxels set to NaN, so a search that starts from the first voxel without
    // testing it would never find a smaller or larger number.
    for (int i = 0; i < 40 * 30 * 20; i += 7) p[i] = std::numeric_limits<float>::quiet_NaN();
    // The raw file is 24000 floats of 4 bytes in the byte order of this machine, while the script
    // reads little-endian floats, so the two agree on a little-endian host only.
    telvtest::WriteFile(dir.File("f.raw"), std::string(reinterpret_cast<const char*>(p), 40 * 30 * 20 * 4));
    const auto r = telvtest::RunPython(
        "import sys,numpy as np\n"
        "a=np.fromfile(sys.argv[1],dtype='<f4')\n"
        "print(repr(float(np.nanmin(a))), repr(float(np.nanmax(a))))\n",
        {dir.File("f.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Post(*img);
    const auto range = Range(*img, "MINMAX");
    char mine[128];
    // This text only appears in failure messages. The comparison uses the doubles themselves:
    // Python's repr prints enough digits to get the same double back through sscanf.
    std::snprintf(mine, sizeof mine, "%.17g %.17g\n", range.first, range.second);
    double a = 0, b = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "%lf %lf", &a, &b), 2) << r.output;
    EXPECT_EQ(range.first, a) << mine;
    EXPECT_EQ(range.second, b) << mine;
}

// Real and imaginary parts have a range each, under two keys. The real parts NaN, 1 and -2 give
// (-2, 1), the imaginary parts 5, -3 and 8 give (-3, 8).
TEST(PostProcessing, ValueRangeOfComplexVolumes) {
    CImage img(IMAGE_COMPLEX_F, CSize(3, 1, 1));
    SetFloats(img, {std::numeric_limits<float>::quiet_NaN(), 5, 1, -3, -2, 8});  // (re, im) pairs
    CValueVector old(new CValueDouble(0), new CValueDouble(1));
    ZH::SetMetaInfo(img, "MINMAX", old);  // only one of the two present: both recomputed
    EXPECT_EQ(Post(img), nullptr);
    EXPECT_EQ(Range(img, "MINMAX"), std::make_pair(-2.0, 1.0));
    EXPECT_EQ(Range(img, "MINMAXIMAG"), std::make_pair(-3.0, 8.0));
}

// Mode 0 is the truncated mean, (10 + 20 + 31) / 3 = 20.33, so 20; modes 1 to 3 pick the first,
// second or third channel.
TEST(PostProcessing, ColourBecomesGrey) {
    struct Case {
        int mode;
        std::uint32_t grey;
    } cases[] = {{0, 20}, {1, 10}, {2, 20}, {3, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CImage img(IMAGE_RGB_8I, CSize(1, 1, 1));
        SetU(img, 0, 0, 0, 0, 10);
        SetU(img, 1, 0, 0, 0, 20);
        SetU(img, 2, 0, 0, 0, 31);
        // The creator is set on the colour image and must be found on the grey one, so attributes
        // have to be carried over to the new image.
        ZH::SetCreator(img, "scanner");
        std::unique_ptr<CImage> grey(Post(img, c.mode));
        ASSERT_NE(grey, nullptr);
        EXPECT_EQ(grey->Type(), IMAGE_GREY_8);
        EXPECT_EQ(grey->Size(), CSize(1, 1, 1));
        EXPECT_EQ(U(*grey, 0, 0, 0, 0), c.grey);
        std::string creator;
        EXPECT_TRUE(ZH::GetCreator(*grey, creator));
        EXPECT_EQ(creator, "scanner");
        double sx = 0;
        EXPECT_TRUE(ZH::GetSpacing(*grey, sx));  // completed on the source first
    }
}

TEST(PostProcessing, ColourTypesAndWidths) {
    // Planar 16-bit: the mean of three channels, truncated.
    CImage rgb16(IMAGE_RGB_16, CSize(2, 1, 1));
    // The first voxel sums to 6001, a third of which is 2000.33, so 2000. The second sums to
    // 196604, more than 16 bits hold, and gives 65534.67, so 65534: rounding would give 65535, and
    // a 16-bit sum something else altogether.
    const std::uint32_t ch[3][2] = {{1000, 65535}, {2000, 65535}, {3001, 65534}};
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 2; ++x) SetU(rgb16, k, x, 0, 0, ch[k][x]);
    std::unique_ptr<CImage> g16(Post(rgb16));
    EXPECT_EQ(g16->Type(), IMAGE_GREY_16);
    EXPECT_EQ(U(*g16, 0, 0, 0, 0), 2000u);
    EXPECT_EQ(U(*g16, 0, 1, 0, 0), 65534u);
    // Interleaved with alpha: alpha takes no part in the mean; mode 4 is alpha.
    CImage rgba(IMAGE_RGBA_8I, CSize(1, 1, 1));
    // The channels hold 30, 60, 90 and 120. The mean of the first three is 60; with alpha counted
    // in it would be 75.
    for (int k = 0; k < 4; ++k) SetU(rgba, k, 0, 0, 0, static_cast<std::uint32_t>(30 * (k + 1)));
    std::unique_ptr<CImage> g8(Post(rgba));
    EXPECT_EQ(g8->Type(), IMAGE_GREY_8);
    EXPECT_EQ(U(*g8, 0, 0, 0, 0), 60u);
    std::unique_ptr<CImage> alpha(Post(rgba, 4));
    EXPECT_EQ(U(*alpha, 0, 0, 0, 0), 120u);
    // Planar 8-bit, two-dimensional.
    CImage rgb8(IMAGE_RGB_8, CSize(2, 2));
    // Only pixel (1, 1) is given values, so it is the only one that may be checked below.
    for (int k = 0; k < 3; ++k) SetU(rgb8, k, 1, 1, 0, static_cast<std::uint32_t>(k * 100));
    // Calls the converter directly, without the post-processing around it. Mode 3 takes the third
    // channel, which is 2 * 100 = 200.
    std::unique_ptr<CImage> g2(CColorImageConverter::ConvertImageToGray(rgb8, 3));
    EXPECT_EQ(g2->Size(), CSize(2, 2));
    EXPECT_EQ(U(*g2, 0, 1, 1, 0), 200u);
    // Float channels become a float grey volume.
    CImage rgbf(IMAGE_RGB_F, CSize(1, 1, 1));
    // With a single voxel the three planes are one float each, so f[0] to f[2] are the channels.
    // Their mean is (1.5 + 2.5 - 1) / 3 = 1.
    float* f = reinterpret_cast<float*>(rgbf.Buffer().Ptr());
    f[0] = 1.5f;
    f[1] = 2.5f;
    f[2] = -1.0f;
    std::unique_ptr<CImage> gf(Post(rgbf));
    EXPECT_EQ(gf->Type(), IMAGE_GREY_F);
    float v;
    std::memcpy(&v, gf->Buffer().Ptr(), 4);
    EXPECT_FLOAT_EQ(v, 1.0f);
}

// The spacing and offset are filled in before the type is looked at, so a refused image has still
// been changed.
TEST(PostProcessing, Refusals) {
    for (const IImage::CType* t : {&IMAGE_BGRA_8I, &IMAGE_GREY_D, &IMAGE_BINARY_BG}) {
        SCOPED_TRACE(t->ToString());
        CImage img(*t, CSize(1, 1, 1));
        EXPECT_TELV_THROW(Post(img), Generic, std::string("Unsupported image type '") + t->ToString() + "'.");
        double sx = 0;
        std::uint32_t ox = 9;
        EXPECT_TRUE(ZH::GetSpacing(img, sx));  // completed before the refusal
        EXPECT_TRUE(ZH::GetOffset(img, ox));
    }
    CImage rgb(IMAGE_RGB_8I, CSize(1, 1, 1));
    EXPECT_TELV_THROW(Post(rgb, 5), Generic, "Unknown mode specified!");
    EXPECT_TELV_THROW(Post(rgb, -1), Generic, "Unknown mode specified!");
    // Mode 4 is a known mode, so it passes the check that refuses 5 and -1, and fails only because
    // an RGB image has no fourth channel. The message counts channels from 0, hence 3.
    EXPECT_TRUE(telvtest::Raises([&] { delete Post(rgb, 4); }, {telvtest::ExKind::BadParam, "The image has no channel 3!"}));
}
