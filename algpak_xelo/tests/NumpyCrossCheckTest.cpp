// "BinaryOps" and "Cast" against numpy: random volumes of every grey type,
// with extremes, equal pairs, NaN, signed zeros, infinities and subnormals,
// run through the tools (sources in several memory layouts); a python script
// recomputes every result and range with numpy and compares bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algpak_xelo/CBinaryOpsPlugin.h"
#include "algpak_xelo/CCastingPlugin.h"
#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::PixelTypeOf;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using C = std::complex<float>;

// Three different edges, so that a mix-up of axes or strides changes the result and cannot pass
// unnoticed.
const CSize c_size(37, 23, 11);
// Follows c_size by hand, as does the text in Dims(): 37 * 23 * 11 = 9361 voxels.
constexpr std::size_t c_count = 37 * 23 * 11;

template <class T>
std::vector<T> RandomValues(std::mt19937& rng) {
    std::vector<T> v(c_count);
    if constexpr (std::is_integral_v<T>) {
        // Drawn as 64-bit numbers and cast afterwards, because the standard distribution is not
        // defined for 8-bit types.
        std::uniform_int_distribution<std::uint64_t> d(0, std::numeric_limits<T>::max());
        std::uniform_int_distribution<int> small(0, 300);
        for (std::size_t i = 0; i < c_count; ++i) {
            // Of seven voxels in a row one is 0, one the type's maximum, one small and four spread
            // over the whole range. Values from 256 to 300 wrap when cast to 8 bits.
            switch (i % 7) {
                case 0: v[i] = 0; break;
                case 1: v[i] = std::numeric_limits<T>::max(); break;
                case 2: v[i] = static_cast<T>(small(rng)); break;
                default: v[i] = static_cast<T>(d(rng));
            }
        }
        // Values near the cast limits.
        const std::uint64_t near[] = {254, 255, 256, 65534, 65535, 65536, 16777216, 16777217, 4294967040u};
        // A value that does not fit the type is skipped, since the cast would turn 256 into a
        // plain 0 for 8 bits. So 8 bits take the first two, 16 bits the first five and 32 bits all
        // nine, at the voxels 5, 18, 31 and so on up to 109.
        for (std::size_t i = 0; i < std::size(near); ++i)
            if (near[i] <= std::numeric_limits<T>::max()) v[i * 13 + 5] = static_cast<T>(near[i]);
    } else {
        const float inf = std::numeric_limits<float>::infinity();
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, -0.0f,
                                  std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 3.0e38f,
                                  -3.0e38f, 1.0e-40f, -1.0e-40f, std::numeric_limits<float>::min(), 2.0e-38f, 255.0f,
                                  254.9f, 0.999f, 65535.5f, 65534.99f, 4294967040.0f, 4294967296.0f, 5.0e9f, -3.7f, 1.0f};
        std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
        // The exponents go past both ends of float on purpose: 10 to the power of 39 or 40 is
        // infinite, and the lowest ones give subnormals or zero.
        std::uniform_int_distribution<int> expo(-45, 40);
        std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(specials)) - 1);
        for (std::size_t i = 0; i < c_count; ++i) {
            // One voxel in five is a special value, one a whole number from -400 to 400, and three
            // are spread over the magnitudes.
            if (i % 5 == 0)
                v[i] = specials[pick(rng)];
            else if (i % 5 == 1)
                v[i] = std::round(mant(rng) * 400.0f);
            else
                v[i] = mant(rng) * std::pow(10.0f, static_cast<float>(expo(rng)));
        }
    }
    return v;
}

// The short type names that the script lines and the raw file names use.
template <class T>
const char* DtypeOf() {
    if constexpr (std::is_same_v<T, u8>) return "u8";
    if constexpr (std::is_same_v<T, u16>) return "u16";
    if constexpr (std::is_same_v<T, u32>) return "u32";
    if constexpr (std::is_same_v<T, float>) return "f32";
    if constexpr (std::is_same_v<T, C>) return "c64";
}

// Layouts of the first image: automatic, z fastest, y fastest.
template <class T>
CSize Layout(int variant) {
    // Strides in bytes for x, y and z. For 16 bits variant 1 gives 506, 22 and 2, as a step in x
    // passes 11 * 23 voxels. For float variant 2 gives 92, 4 and 3404. All zeros leave the layout
    // to the image.
    const std::int64_t e = sizeof(T);
    if (variant == 1) return CSize(e * c_size.z * c_size.y, e * c_size.z, e);
    if (variant == 2) return CSize(e * c_size.y, e, e * c_size.x * c_size.y);
    return CSize(0, 0, 0);
}

class CCrossCheck : public xelotest::CRawExchange {
public:
    using CRawExchange::Write;
    // Writes the result of a run. The using line above is needed because this overload would
    // otherwise hide the inherited Write for images.
    std::string Write(const std::string& name, xelotest::CPluginRunner& run) { return Write(name, run.Output()); }
    // Starts and ends with a tab, so callers add the next field directly. The numbers must match
    // c_size.
    static std::string Dims() { return "\t37\t23\t11\t"; }
    // Gives two more fields with a leading tab, or nothing if the result has no range, so a
    // missing range shows as a shorter line. 17 significant digits bring a double back exactly,
    // which a bit for bit comparison needs.
    static std::string Range(const CImage& image) {
        CValueVector v;
        if (!CZarnHeaderTools::GetMetaInfo(image, "MINMAX", v)) return "";
        char text[80];
        std::snprintf(text, sizeof text, "\t%.17g\t%.17g", v.Entry(CValue_Key(0))->Double(), v.Entry(CValue_Key(1))->Double());
        return text;
    }
    // Runs the script once over all collected lines. The output is returned as well, so that the
    // caller can check how many results were compared.
    std::string Check() {
        const auto r = RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_pointops.py");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
};

template <class T>
void BinaryOps(CCrossCheck& check, std::mt19937& rng, int layout) {
    const std::vector<T> av = RandomValues<T>(rng);
    std::vector<T> bv = RandomValues<T>(rng);
    // Random values of a wide type would hardly ever coincide. Copying the voxels 3, 14, 25 and so
    // on makes sure that equal operands occur for each operation.
    for (std::size_t i = 3; i < c_count; i += 11) bv[i] = av[i];  // equal pairs
    // Only the first image gets the requested layout, the second keeps the automatic one, so the
    // tool has to walk two images with different strides.
    auto a = MakeImage<T>(PixelTypeOf<T>(), c_size, av, Layout<T>(layout));
    auto b = MakeImage<T>(PixelTypeOf<T>(), c_size, bv);
    const std::string dt = DtypeOf<T>();
    const std::string fa = check.Write("a_" + dt, *a), fb = check.Write("b_" + dt, *b);
    for (const char* op : {"Add", "Sub", "And", "Or", "Min", "Max", "Mult", "Diff", "Div"}) {
        SCOPED_TRACE(dt + " " + op);
        xelotest::CPluginRunner run(std::make_unique<Xelo::CBinaryOpsPlugin>());
        // The tool gets a copy, as a is the source for all nine operations. b is passed as a plain
        // pointer and stays owned here until the loop is over.
        run.SetImage(std::make_unique<CImage>(*a));
        run.SetImageParameter("Image2", b.get());
        run.SetParameter(std::string("operation=") + op);
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.OutputCount(), 1u);
        // Products and quotients come out as float for each source type, the other operations keep
        // the type of the source.
        const bool toFloat = std::string(op) == "Mult" || std::string(op) == "Div";
        const std::string out = check.Write(dt + "_" + op, run);
        check.Line(std::string("binop\t") + op + "\t" + dt + "\t" + (toFloat ? "f32" : dt) + CCrossCheck::Dims() + fa + "\t" +
                   fb + "\t" + out + CCrossCheck::Range(run.Output()));
    }
}

template <class T>
void Mask(CCrossCheck& check, std::mt19937& rng, const std::vector<u8>& maskValues, const std::string& maskFile) {
    std::vector<T> bv(c_count);
    // Complex voxels are put together from two independent float sets, so special values can meet
    // in the real and the imaginary part.
    if constexpr (std::is_same_v<T, C>) {
        const auto re = RandomValues<float>(rng), im = RandomValues<float>(rng);
        for (std::size_t i = 0; i < c_count; ++i) bv[i] = C(re[i], im[i]);
    } else {
        bv = RandomValues<T>(rng);
    }
    auto b = MakeImage<T>(PixelTypeOf<T>(), c_size, bv, Layout<T>(1));
    const std::string dt = DtypeOf<T>();
    SCOPED_TRACE("mask " + dt);
    xelotest::CPluginRunner run(std::make_unique<Xelo::CBinaryOpsPlugin>());
    // The mask is the tool's main image and the grey or complex volume is "Image2", the reverse of
    // what the operation's name may suggest.
    run.SetImage(MakeImage<u8>(IMAGE_BINARY_FG, c_size, maskValues));
    // Written before b is moved into the runner on the next line.
    const std::string fb = check.Write("mb_" + dt, *b);
    run.SetImageParameter("Image2", std::move(b));
    run.SetParameter("operation=Mask");
    ASSERT_TRUE(run.Run());
    const std::string out = check.Write("mask_" + dt, run);
    check.Line("mask\t" + dt + CCrossCheck::Dims() + maskFile + "\t" + fb + "\t" + out + CCrossCheck::Range(run.Output()));
}

template <class T>
void Casts(CCrossCheck& check, std::mt19937& rng, bool binary) {
    std::vector<T> v = RandomValues<T>(rng);
    // The compile-time check keeps the remainder operation away from float, for which it would not
    // compile.
    if constexpr (std::is_integral_v<T>)
        if (binary)
            for (std::size_t i = 0; i < c_count; ++i) v[i] = static_cast<T>(v[i] % 3 == 0 ? 0 : (v[i] % 3 == 1 ? 1 : 255));
    const std::string kind = binary ? "mono" : DtypeOf<T>();
    auto src = MakeImage<T>(binary ? IMAGE_BINARY_FG : PixelTypeOf<T>(), c_size, v, Layout<T>(2));
    const std::string fs = check.Write("src_" + kind, *src);
    // The tool's own type name beside the short name for the script.
    const std::pair<const char*, const char*> targets[] = {
        {"uint8", "u8"}, {"uint16", "u16"}, {"uint32", "u32"}, {"float", "f32"}};
    for (const auto& [type, dtype] : targets) {
        SCOPED_TRACE(kind + " to " + type);
        xelotest::CPluginRunner run(std::make_unique<Xelo::CCastingPlugin>());
        run.SetImage(std::make_unique<CImage>(*src));
        run.SetParameter(std::string("type=") + type);
        ASSERT_TRUE(run.Run());
        const std::string out = check.Write("cast_" + kind + "_" + dtype, run);
        check.Line("cast\t" + kind + "\t" + dtype + CCrossCheck::Dims() + fs + "\t" + out + CCrossCheck::Range(run.Output()));
    }
}

TEST(XeloNumpyCrossCheck, BinaryOpsMaskAndCastAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    CCrossCheck check;
    // One generator with a fixed seed is handed through all calls below, so adding or moving a
    // call changes the data of those after it.
    std::mt19937 rng(20261217);
    BinaryOps<u8>(check, rng, 0);
    BinaryOps<u16>(check, rng, 1);
    BinaryOps<u32>(check, rng, 2);
    BinaryOps<float>(check, rng, 1);
    BinaryOps<float>(check, rng, 0);

    std::vector<u8> maskValues(c_count);
    // Cycles through 0, 1 and 200, so two different non-zero values both have to count as inside
    // the mask.
    for (std::size_t i = 0; i < c_count; ++i) maskValues[i] = static_cast<u8>(i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 200));
    auto mask = MakeImage<u8>(IMAGE_BINARY_FG, c_size, maskValues);
    const std::string maskFile = check.Write("mask", *mask);
    Mask<u8>(check, rng, maskValues, maskFile);
    Mask<u16>(check, rng, maskValues, maskFile);
    Mask<u32>(check, rng, maskValues, maskFile);
    Mask<float>(check, rng, maskValues, maskFile);
    Mask<C>(check, rng, maskValues, maskFile);

    Casts<u8>(check, rng, true);
    Casts<u8>(check, rng, false);
    Casts<u16>(check, rng, false);
    Casts<u32>(check, rng, false);
    Casts<float>(check, rng, false);
    const std::string report = check.Check();
    // 5 * 9 binary operations, 5 masks and 5 * 4 casts make 70. A failed ASSERT only leaves the
    // helper it stands in and the test goes on, so the full count also shows that no result was
    // left out. The number has to change with the calls above.
    EXPECT_NE(report.find("checked 70 results, 0 mismatches"), std::string::npos) << report;
}

}  // namespace
