// The geometric tools by name against numpy: random 2-D and 3-D images of
// every pixel type they serve (some with padded strides, float ones with NaN
// payloads, signed zeros and infinities) are cropped, auto-cropped, padded,
// permuted and shrunk through the plug-in factory; a python script recomputes
// every result with numpy slicing, np.pad, np.rot90/swapaxes and block
// reshapes and compares the raw pixels bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;

// Pairs an image type with the dtype text that the job lines hand to the python script. The type
// is kept by address, and the padding test looks entries up by comparing these pointers.
struct StType {
    const IImage::CType* type;
    const char* dtype;
};
// Grey 8 and binary images share "u8", so the job line does not tell the script which of the two
// it reads.
const StType c_types[] = {{&IMAGE_GREY_8, "u8"},   {&IMAGE_BINARY_FG, "u8"}, {&IMAGE_GREY_16, "u16"},
                          {&IMAGE_GREY_32, "u32"}, {&IMAGE_GREY_F, "f32"}};

// Draws n pixel values in index order. The number of draws per pixel depends on the flags, so
// changing a flag also changes every random value drawn later from the same generator.
template <class T>
std::vector<T> Values(std::mt19937& rng, std::size_t n, bool binary, bool sparse, bool specials) {
    std::vector<T> v(n);
    std::uniform_int_distribution<int> coin(0, 9);
    for (std::size_t i = 0; i < n; ++i) {
        // The coin is tossed only for sparse images and keeps about one pixel in ten. A sparse
        // binary pixel must also win the toss below, which leaves about one in twenty set.
        if (sparse && coin(rng) != 0) {
            v[i] = T(0);
            continue;
        }
        if (binary) {
            v[i] = static_cast<T>(coin(rng) < 5 ? 0 : 1);
        } else if constexpr (std::is_floating_point_v<T>) {
            std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
            v[i] = d(rng);
            // Indices 3, 20, 37 and 54 get negative zero, infinity, a huge negative number and a
            // subnormal one in turn; index 71 starts again with negative zero.
            if (specials && i % 17 == 3) {
                const float s[] = {-0.0f, std::numeric_limits<float>::infinity(), -3.0e38f, 1.0e-40f};
                v[i] = s[(i / 17) % 4];
            }
            // Runs after the block above, so the NaN wins where both patterns meet, first at index
            // 411 (17 * 24 + 3 = 29 * 14 + 5).
            if (specials && i % 29 == 5) {
                // A NaN with a payload of its own.
                std::uint32_t bits = 0x7fc00000u | static_cast<std::uint32_t>(i & 0xffff);
                // Copying the bytes keeps the payload exactly: index 34 gives 0x7fc00022. The
                // payload fills only the low 16 bits, so the value remains a quiet NaN.
                std::memcpy(&v[i], &bits, 4);
            }
        } else {
            // The draw is done in 64 bits because the standard does not define this distribution
            // for 8-bit types. The upper bound is inclusive, so the largest value of the type can
            // occur.
            std::uniform_int_distribution<std::uint64_t> d(0, std::numeric_limits<T>::max());
            v[i] = static_cast<T>(d(rng));
        }
    }
    return v;
}

// A random image of the type; with padded strides the pixels of a row lie
// apart and the rows and planes are longer than their pixels.
std::unique_ptr<CImage> RandomImage(std::mt19937& rng, const StType& t, const CSize& size, bool padded, bool sparse,
                                    bool specials) {
    // Strides are counted in bytes, so each one below is scaled by the pixel size.
    const std::int64_t e = t.type->BytesPerPixel();
    CSize stride(0, 0, 0);
    // Padded: every other element slot, and longer rows and planes.
    if (padded) stride = CSize(2 * e, (2 * size.x + 3) * e, (2 * size.x + 3) * e * (size.y + 2));
    // A flat image has no plane step. For a 16-bit volume of 5 x 4 x 3 the padded strides are 4,
    // 26 and 156 bytes: a row's pixels span 20 of its 26 bytes, and each plane has room for two
    // more rows.
    if (padded && size.Dim() == 2) stride.z = 0;
    // Counts pixels without the padding; z is read only for a volume.
    const std::size_t n = static_cast<std::size_t>(size.x * size.y * (size.Dim() == 3 ? size.z : 1));
    const bool binary = *t.type == IMAGE_BINARY_FG;
    if (*t.type == IMAGE_GREY_16)
        return telvtest::MakeImage<std::uint16_t>(*t.type, size, Values<std::uint16_t>(rng, n, false, sparse, false),
                                                  stride);
    if (*t.type == IMAGE_GREY_32)
        return telvtest::MakeImage<std::uint32_t>(*t.type, size, Values<std::uint32_t>(rng, n, false, sparse, false),
                                                  stride);
    if (*t.type == IMAGE_GREY_F)
        return telvtest::MakeImage<float>(*t.type, size, Values<float>(rng, n, false, sparse, specials), stride);
    // Every type not caught above lands here as 8-bit, and only IMAGE_BINARY_FG is limited to 0
    // and 1. The permutation test therefore builds its boolean images itself.
    return telvtest::MakeImage<std::uint8_t>(*t.type, size, Values<std::uint8_t>(rng, n, binary, sparse, false),
                                             stride);
}

// A flat image is written with z = 1, just like a volume of one plane, so the job lines carry the
// dimension as a field of its own.
std::string SizeText(const CSize& s) {
    return std::to_string(s.x) + "," + std::to_string(s.y) + "," + std::to_string(s.Dim() == 3 ? s.z : 1);
}

// A random size of 1 to 13 pixels per axis, plus extra pixels on each axis.
CSize RandomSize(std::mt19937& rng, int dim, int extra = 0) {
    std::uniform_int_distribution<int> d(1 + extra, 13 + extra);
    // Separate declarators are evaluated from left to right, whereas constructor arguments have no
    // fixed order and could swap the axes between compilers. z is drawn for flat images too.
    const int x = d(rng), y = d(rng), z = d(rng);
    return dim == 3 ? CSize(x, y, z) : CSize(x, y);
}

// Runs the tool by name on the image and writes its answer's pixels; false
// (with a test failure) when it answers nothing.
bool RunTool(CPluginRunner& run, xelotest::CRawExchange& ex, const std::string& out) {
    // The caller must have set the image and all parameters by now. Test() is not called here;
    // each test checks it beforehand.
    run.Update();
    try {
        // An exception becomes a test failure and a false result. The callers then return at once,
        // so the script does not run on an incomplete set of results.
        run.GetData();
    } catch (...) {
        ADD_FAILURE() << "the tool failed: " << run.Errors();
        return false;
    }
    if (run.OutputCount() != 1) {
        ADD_FAILURE() << "no answer";
        return false;
    }
    run.SaveOutputRaw(ex.Path(out));
    return true;
}

// Call this once, after the last job line. The script's exit code decides the result, and its
// output is printed on success as well.
void CheckWithNumpy(xelotest::CRawExchange& ex) {
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_geometry.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::printf("%s", r.output.c_str());
}

TEST(GeometryCrossCheck, CropAndAutoCropMatchNumpy) {
    std::mt19937 rng(1901);
    xelotest::CRawExchange ex;
    // Numbers the files of both halves of this test: crops take tags 0 to 39, auto-crops 40 to 69.
    int index = 0;
    for (const StType& t : c_types)
        for (int dim : {2, 3})
            for (int rep = 0; rep < 4; ++rep) {
                const CSize size = RandomSize(rng, dim);
                const std::string tag = std::to_string(index++);
                auto image = RandomImage(rng, t, size, rep % 2 == 1, false, true);
                // The input has to be written before the image is moved into the runner, as the
                // pointer is empty afterwards.
                const std::string in = ex.Write("crop_in" + tag, *image);
                // Picks two pixel positions from 0 to n - 1 and puts them in order. They may be
                // equal, and on an axis of one pixel both are 0.
                auto pick = [&](std::int64_t n, std::int64_t& a, std::int64_t& b) {
                    std::uniform_int_distribution<std::int64_t> d(0, n - 1);
                    a = d(rng);
                    b = d(rng);
                    if (a > b) std::swap(a, b);
                };
                // front and back keep their 0 for flat images but are still passed to the tool and
                // the script.
                std::int64_t l, r, tp, b, f = 0, k = 0;
                pick(size.x, l, r);
                pick(size.y, tp, b);
                if (dim == 3) pick(size.z, f, k);
                CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Crop");
                run.SetImage(std::move(image), "scan");
                // The first pair spells out its type so that the list's type can be deduced; the
                // other braces convert to it.
                for (auto [key, v] : {std::pair<const char*, std::int64_t>{"left", l}, {"right", r}, {"top", tp},
                                      {"bottom", b}, {"front", f}, {"back", k}})
                    run.SetParameter(key, new CValueLong(static_cast<std::int32_t>(v)));
                ASSERT_TRUE(run.Test());
                if (!RunTool(run, ex, "crop_out" + tag)) return;
                // Fields are separated by bars and the script depends on their order, for example
                // crop|u8|5,4,1|2|1,3,0,2,0,0|input|output.
                ex.Line("crop|" + std::string(t.dtype) + "|" + SizeText(size) + "|" + std::to_string(dim) + "|" +
                        std::to_string(l) + "," + std::to_string(r) + "," + std::to_string(tp) + "," +
                        std::to_string(b) + "," + std::to_string(f) + "," + std::to_string(k) + "|" + in + "|" +
                        ex.Path("crop_out" + tag));
            }
    // Sparse images: a few objects above the threshold, the rest 0.
    for (const StType& t : c_types)
        for (int dim : {2, 3})
            for (int distance : {0, 1, 3}) {
                // Each axis has 3 to 15 pixels.
                const CSize size = RandomSize(rng, dim, 2);
                const std::string tag = std::to_string(index++);
                auto image = RandomImage(rng, t, size, distance == 1, true, false);
                const bool binary = *t.type == IMAGE_BINARY_FG;
                // 7.9 lies between two whole numbers, so an integer pixel never equals it: 7 is
                // below and 8 above. For binary images any 1 exceeds the threshold of 0.
                const double threshold = binary ? 0.0 : (*t.type == IMAGE_GREY_F ? 10.5 : 7.9);
                // At least one object pixel.
                if (*t.type == IMAGE_GREY_16)
                    telvtest::At<std::uint16_t>(*image, size.x / 2, size.y / 2, dim == 3 ? size.z / 2 : 0) = 200;
                else if (*t.type == IMAGE_GREY_32)
                    telvtest::At<std::uint32_t>(*image, size.x / 2, size.y / 2, dim == 3 ? size.z / 2 : 0) = 200;
                else if (*t.type == IMAGE_GREY_F)
                    telvtest::At<float>(*image, size.x / 2, size.y / 2, dim == 3 ? size.z / 2 : 0) = 200.0f;
                else
                    telvtest::At<std::uint8_t>(*image, size.x / 2, size.y / 2, dim == 3 ? size.z / 2 : 0) = 1;
                // Written after the object pixel was set, so that the script sees the same pixels
                // as the tool.
                const std::string in = ex.Write("auto_in" + tag, *image);
                CPluginRunner run = CPluginRunner::ByName("algpak_xelo::AutoCrop");
                run.SetImage(std::move(image), "scan");
                // The distance can reach past the border: on an axis of 3 pixels with its object
                // at 1, a distance of 3 goes beyond both ends.
                run.SetParameter("distance", new CValueLong(distance));
                run.SetParameter("min_grayvalue", new CValueDouble(threshold));
                ASSERT_TRUE(run.Test());
                if (!RunTool(run, ex, "auto_out" + tag)) return;
                // std::to_string gives six decimals, which is enough for 0, 7.9 and 10.5; the
                // padding test needs more digits for its values.
                ex.Line("autocrop|" + std::string(t.dtype) + "|" + SizeText(size) + "|" + std::to_string(dim) + "|" +
                        std::to_string(threshold) + "|" + std::to_string(distance) + "|" + in + "|" +
                        ex.Path("auto_out" + tag));
            }
    CheckWithNumpy(ex);
}

TEST(GeometryCrossCheck, PaddingMatchesNumpyPad) {
    std::mt19937 rng(1903);
    xelotest::CRawExchange ex;
    struct StValues {
        const IImage::CType* type;
        std::vector<double> values;
    };
    // Values of each type: in range, the top of the range, fractions cut
    // toward zero, and negative ones, which wrap for the integer types.
    const StValues c_values[] = {{&IMAGE_GREY_8, {7, 255, 0, -1, 3.9}},
                                 {&IMAGE_BINARY_FG, {0, 1}},
                                 {&IMAGE_GREY_16, {3.7, 65535, -2}},
                                 {&IMAGE_GREY_32, {4294967295.0, 12, -7.5}},
                                 {&IMAGE_GREY_F, {-5.5, 1e30, 0.1, -1e39}}};
    int index = 0;
    for (const StValues& sv : c_values) {
        const StType* t = nullptr;
        // Finds the dtype by address. Each type listed above is also in c_types, so t is set
        // before it is used.
        for (const StType& c : c_types)
            if (c.type == sv.type) t = &c;
        // For floats, 0.1 has no exact representation and -1e39 lies beyond the finite range of
        // about 3.4e38.
        for (double value : sv.values)
            for (int dim : {2, 3})
                for (int shape = 0; shape < 3; ++shape) {
                    const CSize size = RandomSize(rng, dim);
                    std::uniform_int_distribution<int> m(0, 3);
                    int margins[6];
                    // All six margins are drawn even if z is overwritten below, so the random
                    // sequence does not depend on the shape.
                    for (int& v : margins) v = m(rng);
                    // A 2-D image stays flat, or gets z margins and becomes a volume.
                    if (dim == 2 && shape == 0) margins[4] = margins[5] = 0;
                    // A flat image becomes 1 + 1 + 2 = 4 planes deep. With shape 2 it keeps its
                    // random z margins and gets padded strides instead.
                    if (dim == 2 && shape == 1) margins[4] = 1, margins[5] = 2;
                    const std::string tag = std::to_string(index++);
                    auto image = RandomImage(rng, *t, size, shape == 2, false, true);
                    // The range of -1 to 1 is not taken from the pixels, which reach 1000, and it
                    // is not part of the job line.
                    if (*t->type == IMAGE_GREY_F)
                        CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                                      CValueVector(new CValueDouble(-1), new CValueDouble(1)));
                    const std::string in = ex.Write("pad_in" + tag, *image);
                    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Padding");
                    run.SetImage(std::move(image), "scan");
                    // Same order as margins; the script receives the six numbers without names, so
                    // the order must stay.
                    const char* keys[] = {"LowerX", "UpperX", "LowerY", "UpperY", "LowerZ", "UpperZ"};
                    std::string text;
                    for (int i = 0; i < 6; ++i) {
                        run.SetParameter(keys[i], new CValueLong(margins[i]));
                        text += (i ? "," : "") + std::to_string(margins[i]);
                    }
                    run.SetParameter("Value", new CValueDouble(value));
                    ASSERT_TRUE(run.Test());
                    if (!RunTool(run, ex, "pad_out" + tag)) return;
                    char v[64];
                    // Seventeen significant digits bring a double back unchanged, so the script
                    // pads with exactly the tool's value. The longest such text has 24 characters
                    // and fits the buffer.
                    std::snprintf(v, sizeof v, "%.17g", value);
                    ex.Line("pad|" + std::string(t->dtype) + "|" + SizeText(size) + "|" + std::to_string(dim) + "|" +
                            text + "|" + v + "|" + in + "|" + ex.Path("pad_out" + tag));
                }
    }
    CheckWithNumpy(ex);
}

TEST(GeometryCrossCheck, AxisPermutationsMatchNumpyRotationsAndTransposes) {
    std::mt19937 rng(1904);
    xelotest::CRawExchange ex;
    const char* names[] = {"CounterClockwiseX", "ClockwiseX",   "CounterClockwiseY", "ClockwiseY",  "CounterClockwiseZ",
                           "ClockwiseZ",        "ReflectionXY", "ReflectionYZ",      "ReflectionXZ"};
    std::vector<StType> types(std::begin(c_types), std::end(c_types));
    // Added to a local copy because the other tests expect Test() to accept every type in c_types.
    types.push_back({&IMAGE_BOOL, "bool"});
    int index = 0;
    for (const StType& t : types)
        for (const char* name : names)
            for (int dim : {2, 3}) {
                const std::string n(name);
                // Flat images take only the three permutations that leave z alone, which makes 3
                // flat and 9 volume cases per type.
                if (dim == 2 && n != "CounterClockwiseZ" && n != "ClockwiseZ" && n != "ReflectionXY") continue;
                const CSize size = RandomSize(rng, dim);
                const std::string tag = std::to_string(index++);
                std::unique_ptr<CImage> image;
                if (*t.type == IMAGE_BOOL) {
                    // 4096 values cover the largest possible image, 13 x 13 x 13 = 2197 pixels.
                    image = telvtest::MakeImage<std::uint8_t>(IMAGE_BOOL, size,
                                                              Values<std::uint8_t>(rng, 4096, true, false, false));
                } else {
                    // index was already raised for the tag, so the files tagged 2, 5, 8 and so on
                    // have padded strides, except for boolean ones.
                    image = RandomImage(rng, t, size, index % 3 == 0, false, true);
                }
                const std::string in = ex.Write("perm_in" + tag, *image);
                CPluginRunner run = CPluginRunner::ByName("algpak_xelo::AxisPermutation");
                run.SetImage(std::move(image), "scan");
                run.SetParameter("PermutationTypeS", new CValueString(name));
                // Boolean images are refused by the test but permuted when asked.
                EXPECT_EQ(run.Test(), *t.type != IMAGE_BOOL) << name;
                if (!RunTool(run, ex, "perm_out" + tag)) return;
                ex.Line("perm|" + n + "|" + t.dtype + "|" + SizeText(size) + "|" + std::to_string(dim) + "|" + in +
                        "|" + ex.Path("perm_out" + tag));
            }
    CheckWithNumpy(ex);
}

TEST(GeometryCrossCheck, ShrinkingMatchesNumpyBlockMeansAndMedians) {
    std::mt19937 rng(1906);
    xelotest::CRawExchange ex;
    // Ordered x, y, z. The first row leaves the size as it is; the uneven rows would expose
    // swapped axes.
    const int factors[][3] = {{1, 1, 1}, {2, 2, 2}, {3, 2, 1}, {2, 3, 4}, {5, 1, 2}};
    int index = 0;
    for (const StType& t : c_types)
        for (bool labels : {false, true})
            for (const auto& fac : factors)
                for (int dim : {2, 3}) {
                    // With at least 5 pixels per drawn axis, even the largest factor, 5, finds one
                    // whole block. Sizes that are no multiple of the factor occur too.
                    const CSize size = RandomSize(rng, dim, 4);
                    const std::string tag = std::to_string(index++);
                    // Means of float blocks are checked without NaN (its payload
                    // after arithmetic is the processor's); medians take them.
                    auto image = RandomImage(rng, t, size, index % 2 == 0, false, labels);
                    // The label count in the header is what selects medians; no parameter of the
                    // tool names the mode. It must be set before the image is moved.
                    if (labels) CZarnHeaderTools::SetNumberOfLabels(*image, 9);
                    const std::string in = ex.Write("shrink_in" + tag, *image);
                    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Shrinking");
                    run.SetImage(std::move(image), "scan");
                    run.SetParameter("FactorX", new CValueLong(fac[0]));
                    run.SetParameter("FactorY", new CValueLong(fac[1]));
                    // Set for flat images as well, where the z factor can be up to 4 although
                    // there is only one plane.
                    run.SetParameter("FactorZ", new CValueLong(fac[2]));
                    ASSERT_TRUE(run.Test());
                    if (!RunTool(run, ex, "shrink_out" + tag)) return;
                    ex.Line("shrink|" + std::string(labels ? "median" : "mean") + "|" + t.dtype + "|" +
                            SizeText(size) + "|" + std::to_string(dim) + "|" + std::to_string(fac[0]) + "," +
                            std::to_string(fac[1]) + "," + std::to_string(fac[2]) + "|" + in + "|" +
                            ex.Path("shrink_out" + tag));
                }
    CheckWithNumpy(ex);
}

}  // namespace
