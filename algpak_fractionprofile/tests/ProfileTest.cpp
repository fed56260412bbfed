// Profiles along the three axes: key formats, the statistics against numpy
// (masked and unmasked, every pixel type), fill values of empty slices, the
// refusals, and the two profile tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "telvtest/XeloPluginRunner.h"
#include "algpak_fractionprofile/Profile.h"
#include "algpak_fractionprofile/ProfilePlugins.h"
#include "korlib2core/PluginSdk/ToolDialog.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;
using zarn::CalculateProfile;

template <class T>
std::unique_ptr<CImage> Volume(const IImage::CType& type, const CSize& size, const std::vector<T>& values) {
    return telvtest::MakeImage<T>(type, size, values);
}

// Looks up two levels: a direction or "parameters", then a slice key or a parameter name. The
// result points into the profile, so it must be read before that map is cleared or filled again.
const CValue* At(const CValueMap& profile, const char* axis, const char* key) {
    return profile.Entry(CValue_Key(axis, true, true), true)->Map()->Entry(CValue_Key(key, true, true), true);
}

TEST(Profile, KeyFormats) {
    // One format serves all three axes, so the widest position decides. In the last row x ends at
    // 511 * 0.25 = 127.75 but z at 299 * 2 = 598, and both print in 8 characters with 4 decimals.
    // With spacing 0.5 the last of 100 slices lies at 99 * 0.5 = 49.5, printed as 49.5000 in 7
    // characters.
    const struct {
        CSize size;
        double sx, sy, sz;
        bool spacing;
        const char* format;
        const char* firstX;
        const char* lastX;
    } cases[] = {
        {CSize(200, 200, 50), 1, 1, 1, true, "slice %04.0lf", "slice 0000", "slice 0199"},
        {CSize(20, 20, 20), 1, 1, 1, false, "slice %03.0lf", "slice 000", "slice 019"},
        {CSize(256, 256), 1, 1, 1, true, "slice %04.0lf", "slice 0000", "slice 0255"},
        {CSize(100, 100, 50), 0.5, 0.5, 0.5, true, "slice %07.4lf", "slice 00.0000", "slice 49.5000"},
        {CSize(100, 100, 100), 0.05, 0.05, 0.05, true, "slice %07.5lf", "slice 0.00000", "slice 4.95000"},
        {CSize(512, 512, 300), 0.25, 0.25, 2.0, true, "slice %08.4lf", "slice 000.0000", "slice 127.7500"},
    };
    for (const auto& c : cases) {
        CImage image(IMAGE_BINARY_FG, c.size);
        if (c.spacing) CZarnHeaderTools::SetSpacing(image, c.sx, c.sy, c.sz);
        EXPECT_EQ(zarn::ProfileKeyFormat(image), c.format) << c.size.ToString();
        if (c.size.x > 300) continue;  // the format is enough for the big one
        image.Buffer().Set(1);
        CValueMap profile;
        CalculateProfile(image, nullptr, profile, 0.0);
        const CValueMap* x = profile.Entry(CValue_Key("x-Direction"))->Map();
        // Fewer entries than slices would mean that two positions printed alike and overwrote each
        // other. It is an ASSERT because the first and last key are read next, which an empty map
        // does not have.
        ASSERT_EQ(x->Size(), static_cast<unsigned>(c.size.x));
        EXPECT_STREQ(x->begin().Key().ToString(), c.firstX);
        // The last entry is the last slice only because zero padding makes text order agree with
        // slice order; unpadded, "slice 99" would come after "slice 199".
        EXPECT_STREQ((--x->end()).Key().ToString(), c.lastX);
    }
    // Positions that would print alike (spacing 1e-300, or 0) are keyed by
    // slice number instead of collapsing into one entry.
    for (double s : {1e-300, 0.0}) {
        CImage image(IMAGE_GREY_8, CSize(12, 3, 2));
        image.Buffer().Set(3);
        // Only x gets the odd spacing. At 1e-300 the last position, 11e-300, prints as zeros at
        // the precisions used above and would leave one entry; a spacing of 0 counts as 1.
        CZarnHeaderTools::SetSpacing(image, s, 1.0, 1.0);
        CValueMap profile;
        CalculateProfile(image, nullptr, profile, 0.0);
        EXPECT_EQ(profile.Entry(CValue_Key("x-Direction"))->Map()->Size(), 12u) << s;
    }
}

// The statistics of every pixel type against numpy, with and without a mask
// (whose slices are partly empty). Near the top: values at the top of the
// type within a small spread (floats 10^6 + [0, 1)), where a deviation
// formed as sum of squares - mean * sum loses its digits.
template <class T>
void CrossCheck(const IImage::CType& type, bool nearTop = false) {
    // Three different sizes make a mix-up of axes visible as a wrong slice count or value. x runs
    // fastest in the buffer, which is why the script reshapes to (7, 9, 13), z first.
    const CSize size(13, 9, 7);
    std::mt19937 rng(17);
    std::vector<T> values(size.x * size.y * size.z);
    std::vector<std::uint8_t> mask(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (nearTop) {
            // Gives 250 to 255 for 8 bits, 64535 to 65535 for 16 bits and 4294966295 to 4294967295
            // for 32 bits. Floats near 10^6 are 1/16 apart, so the [0, 1) offsets round to
            // sixteenths.
            if constexpr (std::is_floating_point_v<T>)
                values[i] = static_cast<T>(1e6 + std::uniform_real_distribution<double>(0, 1)(rng));
            else
                values[i] = static_cast<T>(std::numeric_limits<T>::max() - rng() % (sizeof(T) == 1 ? 6 : 1001));
        } else if constexpr (std::is_floating_point_v<T>)
            values[i] = static_cast<T>(std::uniform_real_distribution<double>(-1e3, 1e3)(rng));
        else if constexpr (sizeof(T) == 4)
            values[i] = static_cast<T>(rng());  // values beyond 2^31 too
        else
            values[i] = static_cast<T>(rng() % (type == IMAGE_BINARY_FG ? 2 : (sizeof(T) == 1 ? 256 : 65536)));
        const std::int64_t x = i % size.x;
        // At x = 4 the first test already fails, so no random number is drawn and the mask stays 0
        // there. Elsewhere about two of three pixels count, which leaves every other slice, the
        // smallest having 9 * 7 = 63 pixels, with some.
        mask[i] = (x != 4 && rng() % 3 != 0) ? 1 : 0;  // slice x = 4 empty
    }
    // A random draw need not reach the top of the range, so one pixel is set to the largest 32-bit
    // value, which a signed 32-bit long would turn negative.
    if constexpr (sizeof(T) == 4 && !std::is_floating_point_v<T>) values[5] = 4294967295u;
    telvtest::TempDir dir;
    std::string raw(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    telvtest::WriteFile(dir.File("v.raw"), raw);
    telvtest::WriteFile(dir.File("m.raw"), std::string(mask.begin(), mask.end()));
    const char* dtype = std::is_floating_point_v<T> ? "float32" : sizeof(T) == 4 ? "uint32" : sizeof(T) == 2 ? "uint16" : "uint8";
    // Prints one line per slice and mask setting. Empty slices are skipped because numpy has no
    // minimum for an empty array, and a single pixel gets 0 instead of the NaN that a divisor of n
    // - 1 = 0 would give. Values are widened to float64 before summing, since float32 sums would
    // lose digits.
    const std::string script = R"(
import sys, numpy as np
d, dtype = sys.argv[1], sys.argv[2]
V = np.fromfile(d + '/v.raw', dtype=dtype).reshape(7, 9, 13)
M = np.fromfile(d + '/m.raw', dtype=np.uint8).reshape(7, 9, 13) != 0
for masked in (0, 1):
    for axis, name in ((2, 'x'), (1, 'y'), (0, 'z')):
        for k in range(V.shape[axis]):
            s = np.take(V, k, axis=axis)
            m = np.take(M, k, axis=axis) if masked else np.ones(s.shape, bool)
            v = s[m].astype(np.float64)
            if v.size == 0:
                continue
            sd = v.std(ddof=1) if v.size > 1 else 0.0
            print(masked, name, k, repr(v.mean()), repr(v.sum()), repr(sd), repr(float(s[m].min())), repr(float(s[m].max())), len(np.unique(s[m])))
)";
    const telvtest::CommandResult r = telvtest::RunPython(script, {dir.Path(), dtype});
    // An ASSERT in a helper leaves only the helper: the calls that follow in the test still run.
    ASSERT_EQ(r.exitCode, 0) << r.output;

    auto image = Volume<T>(type, size, values);
    auto maskImage = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, mask);
    const char* stats[] = {"mean", "sum", "sdev", "min", "max", "count"};
    std::map<std::string, CValueMap> profiles;
    for (int masked = 0; masked < 2; ++masked)
        for (const char* s : stats)
            CalculateProfile(s, *image, masked ? maskImage.get() : nullptr, profiles[std::to_string(masked) + s], -7.0);

    std::istringstream lines(r.output);
    int masked, k;
    std::string axis, smean, ssum, ssd, smin, smax;
    long count;
    int checked = 0;
    // Reading stops at the end of the output or at a field that does not parse; the count after
    // the loop tells the two apart.
    while (lines >> masked >> axis >> k >> smean >> ssum >> ssd >> smin >> smax >> count) {
        char key[16];
        std::snprintf(key, sizeof key, "slice %03d", k);
        const std::string dir = axis + "-Direction";
        // The order must match the first five names in stats, since both are read with the same
        // index. The count stands apart because it is compared exactly.
        const double expect[5] = {std::stod(smean), std::stod(ssum), std::stod(ssd), std::stod(smin), std::stod(smax)};
        for (int s = 0; s < 5; ++s) {
            const CValue* v = At(profiles[std::to_string(masked) + stats[s]], dir.c_str(), key);
            const double got = v->GenericType() == CValue::VALTYPE_LONG ? v->Long() : v->Double();
            double tol = std::is_floating_point_v<T> || sizeof(T) == 4 ? 1e-9 * (std::fabs(expect[s]) + 1) : 1e-9;
            // The general tolerance would be too wide here: a 32-bit mean near 4.29e9 would pass
            // when off by 4, against 0.004 at 1e-12. For the deviation, a z slice of 117 floats
            // near 10^6 has a sum of squares near 1.2e14, where doubles are 1/64 apart, while the
            // squared deviations add up to only about 10, so a difference of large sums cannot
            // reach 1e-9.
            if (nearTop && s == 2) tol = 1e-9 * expect[s];  // the deviation: relative
            if (nearTop && s == 0) tol = 1e-12 * expect[s];
            EXPECT_NEAR(got, expect[s], tol) << type.ToString() << (nearTop ? " near the top " : " ") << stats[s] << " " << dir << " " << key << " m" << masked;
        }
        EXPECT_EQ(At(profiles[std::to_string(masked) + "count"], dir.c_str(), key)->Long(), count);
        ++checked;
    }
    // Two passes over 29 slices, less the one that is empty: 57 lines. Without this count, a
    // script that printed nothing would pass.
    EXPECT_EQ(checked, 2 * (13 + 9 + 7) - 1);  // the masked x slice 4 is empty
    // The empty slice holds the fill value, converted as each statistic stores.
    EXPECT_EQ(At(profiles["1mean"], "x-Direction", "slice 004")->Double(), -7.0);
    EXPECT_EQ(At(profiles["1count"], "x-Direction", "slice 004")->Long(), -7);
    EXPECT_TRUE(At(profiles["1mean"], "parameters", "masked")->Bool());
    EXPECT_EQ(At(profiles["1mean"], "parameters", "fillvalue_emptyslice")->Double(), -7.0);
    EXPECT_FALSE(At(profiles["0mean"], "parameters", "masked")->Bool());
    EXPECT_FALSE(profiles["0mean"].Entry(CValue_Key("parameters"))->Map()->HasEntry(CValue_Key("fillvalue_emptyslice")));
}

TEST(Profile, StatisticsAgainstNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    CrossCheck<std::uint8_t>(IMAGE_GREY_8);
    CrossCheck<std::uint8_t>(IMAGE_BINARY_FG);
    CrossCheck<std::uint16_t>(IMAGE_GREY_16);
    CrossCheck<std::uint32_t>(IMAGE_GREY_32);
    CrossCheck<float>(IMAGE_GREY_F);
    CrossCheck<std::uint8_t>(IMAGE_GREY_8, true);
    CrossCheck<std::uint16_t>(IMAGE_GREY_16, true);
    CrossCheck<std::uint32_t>(IMAGE_GREY_32, true);
    CrossCheck<float>(IMAGE_GREY_F, true);
}

TEST(Profile, FillValuesAndEdges) {
    const CSize size(3, 2, 2);
    // A mask of zeros leaves every slice empty, so the results of fill show the fill value alone;
    // the pixel value 5 must not appear in any of them.
    auto mask = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, {0});
    auto fill = [&](const IImage& image, const char* stat, double value) -> const CValue* {
        // The map is static so that the returned pointer outlives the call. The next call clears
        // it, so each result has to be read before fill is used again.
        static CValueMap profile;
        profile.Clear();
        CalculateProfile(stat, image, mask.get(), profile, value);
        return At(profile, "z-Direction", "slice 00");
    };
    auto g8 = Volume<std::uint8_t>(IMAGE_GREY_8, size, {5});
    auto g16 = Volume<std::uint16_t>(IMAGE_GREY_16, size, {5});
    auto g32 = Volume<std::uint32_t>(IMAGE_GREY_32, size, {5});
    auto gf = Volume<float>(IMAGE_GREY_F, size, {5});
    EXPECT_EQ(fill(*g8, "mean", -1)->Double(), -1.0);
    // Minimum and maximum take the fill value through the pixel type, where -1 wraps to the top:
    // 255 for 8 bits, 65535 for 16 and 4294967295 for 32. A count goes straight to a long, so -1
    // stays -1 and 0.7 is cut to 0.
    EXPECT_EQ(fill(*g8, "min", -1)->Long(), 255);
    EXPECT_EQ(fill(*g16, "max", -1)->Long(), 65535);
    EXPECT_EQ(fill(*g32, "max", -1)->Double(), 4294967295.0);
    EXPECT_EQ(fill(*g8, "count", -1)->Long(), -1);
    EXPECT_EQ(fill(*g8, "count", 0.7)->Long(), 0);
    // The value passes through float, so 0.1 comes back as the nearest float, about 0.1000000015,
    // and not as the double 0.1.
    EXPECT_EQ(fill(*gf, "min", 0.1)->Double(), static_cast<double>(0.1f));
    EXPECT_EQ(fill(*g8, "count", std::nan(""))->Long(), 0);

    // 32-bit extremes are kept exactly.
    auto big = Volume<std::uint32_t>(IMAGE_GREY_32, size, {4294967295u, 2147483648u});
    CValueMap profile;
    CalculateProfile("max", *big, nullptr, profile, 0);
    EXPECT_EQ(At(profile, "z-Direction", "slice 00")->Double(), 4294967295.0);
    CalculateProfile("min", *big, nullptr, profile, 0);
    EXPECT_EQ(At(profile, "z-Direction", "slice 00")->Double(), 2147483648.0);

    // One pixel per slice: its value as mean, 0 as deviation; equal values
    // count once. The image as its own mask counts as no mask.
    auto line = Volume<std::uint16_t>(IMAGE_GREY_16, CSize(4, 1, 1), {7});
    // The image is 16-bit grey, a type that would be refused for any other mask. Given as its own
    // mask it restricts nothing, yet "parameters" still reports a mask and records the fill value.
    // With one pixel the divisor n - 1 is 0, so the deviation cannot come from the division and is
    // expected as 0.
    CalculateProfile("sdev", *line, line.get(), profile, -3);
    EXPECT_EQ(At(profile, "x-Direction", "slice 03")->Double(), 0.0);
    EXPECT_TRUE(At(profile, "parameters", "masked")->Bool());
    EXPECT_EQ(At(profile, "parameters", "fillvalue_emptyslice")->Double(), -3.0);
    CalculateProfile("count", *line, nullptr, profile, 0);
    EXPECT_EQ(At(profile, "z-Direction", "slice 00")->Long(), 1);

    // Infinite float pixels: the sum stays infinite, the mean is stored as 0;
    // a 2-D image has one z slice.
    auto inf = Volume<float>(IMAGE_GREY_F, CSize(2, 2), {std::numeric_limits<float>::infinity()});
    CalculateProfile("sum", *inf, nullptr, profile, 0);
    EXPECT_TRUE(std::isinf(At(profile, "z-Direction", "slice 00")->Double()));
    EXPECT_EQ(profile.Entry(CValue_Key("z-Direction"))->Map()->Size(), 1u);
    CalculateProfile("mean", *inf, nullptr, profile, 0);
    EXPECT_EQ(At(profile, "z-Direction", "slice 00")->Double(), 0.0);
}

TEST(Profile, Refusals) {
    const CSize size(3, 2, 2);
    auto g8 = Volume<std::uint8_t>(IMAGE_GREY_8, size, {1});
    CImage rgb(IMAGE_RGB_8, size);
    auto greyMask = Volume<std::uint8_t>(IMAGE_GREY_8, size, {1});
    auto shortMask = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(3, 2, 1), {1});
    // The third row breaks two rules, statistic and mask type, and expects the statistic's
    // message, which fixes the order of the checks; "Mean" also shows that names are
    // case-sensitive. The short mask has the right type, so that only its size can be refused.
    const struct {
        const IImage* image;
        const char* stat;
        const IImage* mask;
        std::string message;
    } cases[] = {
        {&rgb, "mean", nullptr, std::string("Image type ") + IMAGE_RGB_8.ToString() + " not supported."},
        {g8.get(), "median", nullptr, "Profile type 'median' not supported."},
        {g8.get(), "Mean", greyMask.get(), "Profile type 'Mean' not supported."},
        {g8.get(), "mean", greyMask.get(),
         std::string("Mask image must be of type MONO, but is of type '") + IMAGE_GREY_8.ToString() + "'."},
        {g8.get(), "mean", shortMask.get(), "Mask image size does not match: image '(3,2,2)', mask '(3,2,1)'."},
    };
    for (const auto& c : cases) {
        CValueMap profile;
        try {
            CalculateProfile(c.stat, *c.image, c.mask, profile, 0);
            ADD_FAILURE() << c.message;
        } catch (const CException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_STREQ(e.Entry(CValue_Key("Function"))->String().c_str(), "CalculateProfile");
        }
        EXPECT_EQ(profile.Size(), 0u) << c.message;
    }
}

// The tools: parameters by kind, names, masks, storage, view request.
TEST(ProfileTools, AreaFractionAcceptsByFlag) {
    zarn::CAreaFractionProfilePlugin* tool = nullptr;
    auto run = [&](const IImage::CType& type) {
        auto plugin = std::make_unique<zarn::CAreaFractionProfilePlugin>();
        tool = plugin.get();
        xelotest::CPluginRunner r(std::move(plugin));
        r.SetImage(std::make_unique<CImage>(type, CSize(4, 3, 2)));
        return r;
    };
    auto binary = run(IMAGE_BINARY_FG);
    binary.Image()->Buffer().Set(1);
    binary.SetParameter("grayvalueprofile=true");
    EXPECT_TRUE(binary.Test());  // the flag of the map under test does not count yet
    binary.Update();
    // After the update the flag is set, and it switches the accepted types rather than adding to
    // them: grey yes, binary no.
    EXPECT_FALSE(binary.Test());
    // Run does not ask AcceptsImage again, so the binary image is measured all the same. Its
    // profile name follows the image type, not the flag.
    binary.GetData();
    EXPECT_TRUE(binary.Image()->Attributes().HasEntry(CValue_Path("Features/Area Fraction Profile")));

    // The view request names the focused document.
    CImage image(IMAGE_BINARY_FG, CSize(3, 3));
    image.Buffer().Set(0);
    CValueMap document;
    document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&image));
    CValueMap data;
    // The document and its image are local objects passed by pointer, so they must outlive the
    // tool's run. The comparison further down checks that the request names this very map and not
    // a copy.
    data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    zarn::CAreaFractionProfilePlugin direct;
    ASSERT_TRUE(direct.TestParameters(data));
    direct.UpdateParameters(data);
    direct.GetData(data);
    EXPECT_EQ(data.Entry("output/views/create/0/type")->String().String(), "ImageAttributesView");
    EXPECT_EQ(UnwrapPointer<CValueMap>(data.Entry("output/views/create/0/document")), &document);
    for (const IImage::CType* t : {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}) {
        auto grey = run(*t);
        EXPECT_FALSE(grey.Test());
        grey.SetParameter("grayvalueprofile=true");
        grey.Update();
        EXPECT_TRUE(grey.Test()) << t->ToString();
    }
}

TEST(ProfileTools, PointOpProfileNamesMasksAndParameters) {
    auto plugin = std::make_unique<zarn::CPointOpProfilePlugin>();
    zarn::CPointOpProfilePlugin* tool = plugin.get();
    xelotest::CPluginRunner r(std::move(plugin));
    const CSize size(4, 3, 2);
    r.SetImage(Volume<std::uint16_t>(IMAGE_GREY_16, size, {1, 2, 3}));
    const struct {
        const char* type;
        const char* name;
    } names[] = {{"count", "GrayvalueCountProfile"}, {"sdev", "GrayvalueVariationProfile"},
                 {"min", "GrayvalueMinProfile"},     {"max", "GrayvalueMaxProfile"},
                 {"sum", "GrayvalueSumProfile"},     {"mean", "GrayvalueMeanProfile"}};
    for (const auto& n : names) {
        r.ClearParameters();
        r.SetParameter(std::string("type:string=") + n.type);
        ASSERT_TRUE(r.Run()) << r.Errors();
        EXPECT_TRUE(r.Image()->Attributes().HasEntry(CValue_Path((std::string("Features/") + n.name).c_str())));
    }
    // Every profile stays beside the others.
    EXPECT_EQ(r.Image()->Attributes().Entry(CValue_Key("Features"))->Map()->Size(), 6u);

    // An unknown type fails in the computation and stores nothing new.
    r.ClearParameters();
    // The parameter takes a text outside its choices, so the update succeeds and CalculateProfile
    // refuses it during GetData. That happens before StoreFeature.
    r.SetParameter("type:string=median");
    r.Update();
    EXPECT_THROW(r.GetData(), CException);
    EXPECT_NE(r.Errors().find("ProfilePlugin catches an TELV::CException \""), std::string::npos) << r.Errors();

    // Mask errors name the profile.
    r.ClearParameters();
    // Both the type and the mask are wrong. Run checks the mask before it computes anything, so
    // the mask error wins, and the unknown type falls back to the name GrayvalueMeanProfile.
    r.SetParameter("type:string=bogus");
    r.SetParameter("usemaskimage=true");
    r.SetImageParameter("maskimage", Volume<std::uint8_t>(IMAGE_GREY_8, size, {1}));
    r.Update();
    try {
        r.GetData();
        ADD_FAILURE();
    } catch (const CException& e) {
        EXPECT_STREQ(e.Entry(CValue_Key("Function"))->String().c_str(), "GrayvalueMeanProfile");
        EXPECT_EQ(std::string(e.what()), std::string("Mask image must be of type MONO, but is of type '") +
                                             IMAGE_GREY_8.ToString() + "'.");
    }
    r.ClearParameters();
    r.SetParameter("usemaskimage=true");
    r.SetImageParameter("maskimage", telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 3, 1), {1}));
    r.Update();
    EXPECT_THROW(r.GetData(), CException);

    // "valueforemptyslices" counts only as a double and beside "usemaskimage";
    // a mask of zeros gives every slice the fill value.
    r.ClearParameters();
    r.SetParameter("valueforemptyslices=5.0");  // without "usemaskimage": ignored
    r.Update();
    EXPECT_EQ(tool->ValueForEmptySlices(), 0.0);
    r.ClearParameters();
    r.SetParameter("usemaskimage=true");
    r.SetParameter("valueforemptyslices=5");  // a long: ignored
    r.SetImageParameter("maskimage", telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, {0}));
    r.Update();
    EXPECT_EQ(tool->ValueForEmptySlices(), 0.0);
    r.ClearParameters();
    r.SetParameter("type:string=mean");
    r.SetParameter("usemaskimage=true");
    r.SetParameter("valueforemptyslices=2.5");
    r.SetImageParameter("maskimage", telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, {0}));
    r.Update();
    r.GetData();
    EXPECT_EQ(r.Image()->Attributes().Entry(CValue_Path("Features/GrayvalueMeanProfile/x-Direction/slice 03"))->Double(), 2.5);

    // "usemaskimage" without a mask image: unmasked, and the flag clears.
    r.ClearParameters();
    r.SetParameter("usemaskimage=true");
    r.Update();
    EXPECT_TRUE(tool->UseMaskImage());
    r.GetData();
    // The update took the flag; the run found no mask beside it and cleared it, so this line
    // depends on GetData coming first.
    EXPECT_FALSE(tool->UseMaskImage());
    EXPECT_FALSE(r.Image()->Attributes().Entry(CValue_Path("Features/GrayvalueMeanProfile/parameters/masked"))->Bool());
}

}  // namespace

// The mask option as its generated dialog asks for it: the rows the
// declaration writes open at the defaults (no mask, a fill value of 0, a
// choice among two-valued images), and the dialog's answer masks the run.
// A mask stays through updates without "usemaskimage".
TEST(ProfileTools, MaskOptionFromItsDeclaration) {
    zarn::CAreaFractionProfilePlugin declared;
    std::unique_ptr<CValueVector> dialog(
        NewToolDialogDescription(declared, "Area fraction profile", {"usemaskimage", "maskimage", "valueforemptyslices"}));
    // One leading row comes before the three entries, which is why they are read from index 1.
    ASSERT_EQ(dialog->Size(), 4u);
    auto row = [&](int i) { return dialog->Entry(CValue_Key(i), true)->Map(); };
    const char* const entries[] = {"usemaskimage", "maskimage", "valueforemptyslices"};
    const char* const types[] = {"bool", "image selection", "double"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(row(i + 1)->EntryString(CValue_Key("entry")).Str()), entries[i]);
        EXPECT_EQ(std::string(row(i + 1)->EntryString(CValue_Key("type")).Str()), types[i]);
    }
    EXPECT_FALSE(row(1)->Entry(CValue_Key("default"), true)->Bool());
    EXPECT_EQ(row(3)->Entry(CValue_Key("default"), true)->Double(), 0.0);

    // The answer of the dialog: the flag, the chosen image, the fill value.
    auto plugin = std::make_unique<zarn::CAreaFractionProfilePlugin>();
    zarn::CAreaFractionProfilePlugin* tool = plugin.get();
    xelotest::CPluginRunner r(std::move(plugin));
    const CSize size(4, 3, 2);
    r.SetImage(Volume<std::uint8_t>(IMAGE_BINARY_FG, size, {1, 0, 1, 1}));
    // The mask keeps the first slice only (z = 0).
    std::vector<std::uint8_t> half(24, 0);
    // x runs fastest and z slowest, so the first 4 * 3 = 12 of the 24 values are the plane z = 0.
    for (int i = 0; i < 12; ++i) half[i] = 1;
    auto mask = Volume<std::uint8_t>(IMAGE_BINARY_FG, size, half);
    r.SetParameter("usemaskimage", new CValueBool(true));
    // Only a plain pointer is passed: the test keeps the mask, which must live through every run
    // that reads it, and the address can be compared afterwards.
    r.SetImageParameter("maskimage", mask.get());
    r.SetParameter("valueforemptyslices", new CValueDouble(-1.0));
    ASSERT_TRUE(r.Run()) << r.Errors();
    EXPECT_EQ(tool->MaskImage(), mask.get());
    const CValueMap& profile = *r.Image()->Attributes().Entry(CValue_Path("Features/Area Fraction Profile"), true)->Map();
    EXPECT_TRUE(profile.Entry(CValue_Path("parameters/masked"))->Bool());
    // Along z: the second slice has no mask pixel and so the fill value.
    const CValueMap& alongZ = *profile.Entry(CValue_Key("z-Direction", true, true), true)->Map();
    ASSERT_EQ(alongZ.Size(), 2u);
    std::vector<double> z;
    // Iteration follows key order, which is slice order, so z[1] belongs to the plane z = 1.
    for (auto it = alongZ.begin(); it != alongZ.end(); ++it) z.push_back(it.Value()->Double());
    EXPECT_EQ(z[1], -1.0);
    // An update without "usemaskimage" keeps the mask and the fill value.
    r.ClearParameters();
    // Neither the mask nor the fill value is touched, because both are looked at only when the
    // same map carries "usemaskimage", and CMaskImage::Afresh returns false to keep the pointer.
    r.SetParameter("grayvalueprofile", new CValueBool(false));
    r.Update();
    EXPECT_EQ(tool->MaskImage(), mask.get());
    EXPECT_TRUE(tool->UseMaskImage());
    EXPECT_EQ(tool->ValueForEmptySlices(), -1.0);
    // One with it but without a mask forgets the mask.
    r.ClearParameters();
    // Here the flag is present, so the absent "maskimage" counts as a null mask; otherwise the
    // tool could read an image whose owner has freed it.
    r.SetParameter("usemaskimage", new CValueBool(true));
    r.Update();
    EXPECT_EQ(tool->MaskImage(), nullptr);
}
