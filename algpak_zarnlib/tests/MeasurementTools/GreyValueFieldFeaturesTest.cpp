// Field features over grey values: the configuration counts of every
// threshold against a per-threshold numpy oracle, the result map, refusals
// and Euler numbers against scikit-image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "MeasurementToolsTestUtil.h"
#include "ZarnMeasurement/FieldFeatures.h"
#include "ZarnMeasurement/FieldFeaturesData.h"
#include "algpak_zarnlib/MeasurementTools/GreyValueFieldFeatures.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"

using namespace TELV;

namespace {

// Row g of the returned table starts at h[g * 256], one counter per configuration 0 to 255 of a
// 2x2x2 cell. A 16-bit image therefore takes 65536 * 256 counters of 8 bytes, 128 MiB, so tests
// that need the table twice keep it in a local.
std::vector<std::uint64_t> Counts(const IImage& image) {
    std::vector<std::uint64_t> h;
    zarn::ConfigurationsHistograms(image, h);
    return h;
}

// Only for entries stored as strings. "grayvalue" is one of them, which is why tests compare it
// with "3" and read the measured numbers with Double() instead.
std::string Text(const CValueMap& map, const char* path) { return map.Entry(CValue_Key(path), true)->String().Str(); }

TEST(GrayvalueConfigurations, CellOfEightDistinctValues) {
    // Voxel k holds k: at g the voxels above g are k > g, so the cell is
    // 255 << (g + 1) (cut to eight bits).
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 2, 2), {0, 1, 2, 3, 4, 5, 6, 7});
    const std::vector<std::uint64_t> h = Counts(*img);
    // Fatal on purpose: the loop indexes up to 255 * 256 + 255, and a shorter table would be read
    // past its end.
    ASSERT_EQ(h.size(), 256u * 256u);
    for (int g = 0; g < 256; ++g) {
        // For g = 3 the shift gives 0xFF0, cut to 0xF0 = 240, the bits of voxels 4 to 7. From g =
        // 7 on nothing lies above, and the separate branch also keeps g = 255 from shifting an int
        // by more bits than it has.
        const int conf = g < 7 ? (0xFF << (g + 1)) & 0xFF : 0;
        // Comparing the whole row, zeros included, also proves that the single cell is counted
        // once per threshold and in no second configuration.
        for (int c = 0; c < 256; ++c) ASSERT_EQ(h[g * 256 + c], c == conf ? 1u : 0u) << "g=" << g << " conf=" << c;
    }
    // Three rows written out without the shift formula: above 0 lie voxels 1 to 7 (254), above 3
    // voxels 4 to 7 (240), above 7 none.
    EXPECT_EQ(h[0 * 256 + 254], 1u);
    EXPECT_EQ(h[3 * 256 + 240], 1u);
    EXPECT_EQ(h[7 * 256 + 0], 1u);
}

TEST(GrayvalueConfigurations, ConstantVolume) {
    // The smallest value of the type, one inside the range and the largest one. With 0 no
    // threshold sees foreground; with 65535 only the last threshold sees none.
    for (std::uint16_t v : {std::uint16_t(0), std::uint16_t(7), std::uint16_t(65535)}) {
        // MakeImage repeats the listed values over the volume, so the single value fills all 60
        // voxels.
        auto img = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(4, 3, 5), {v});
        const std::vector<std::uint64_t> h = Counts(*img);
        ASSERT_EQ(h.size(), 65536u * 256u);
        // An axis of n voxels has n - 1 cells, so size (4,3,5) gives 3 * 2 * 4 = 24.
        const std::uint64_t cells = 3 * 2 * 4;
        for (std::uint32_t g : {0u, 6u, 7u, 8u, 65534u, 65535u}) {
            // Foreground is strictly above g. For v = 7 the 24 cells are in column 255 at g = 6
            // and in column 0 at g = 7, so the two expectations swap exactly at the value itself.
            EXPECT_EQ(h[g * 256 + 255], g < v ? cells : 0u) << v << " " << g;
            EXPECT_EQ(h[g * 256 + 0], g < v ? 0u : cells) << v << " " << g;
        }
    }
}

// Random volumes of each accepted type against the oracle. 8-bit and binary
// rows are compared for every grey value; 16-bit values come from a small
// set, so the counts are constant between them and the oracle answers at the
// set's values (and 0), each row checked over its whole stretch.
TEST(GrayvalueConfigurations, EqualToPerThresholdOracle) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    // The fixed seed repeats the same volumes from run to run. One generator serves the cases in
    // turn, so a new case placed before another changes the later one's voxels.
    std::mt19937 rng(67);
    struct Case {
        const char* name;
        const IImage::CType* type;
        const char* dtype;
        CSize size;
    };
    // Each case has three different extents, so an exchange of two axes between the library and
    // the oracle would show in the counts.
    const Case cases[] = {{"grey8", &IMAGE_GREY_8, "uint8", CSize(9, 7, 6)},
                          {"binary", &IMAGE_BINARY_FG, "uint8", CSize(8, 6, 5)},
                          {"grey16", &IMAGE_GREY_16, "uint16", CSize(7, 8, 9)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.size.Volume();
        // The thresholds the oracle is asked for, one result row each. They must ascend and begin
        // with 0, because the comparison below walks through them in step with g.
        std::vector<std::uint32_t> levels;
        std::unique_ptr<CImage> img;
        std::string raw = dir.File(std::string(c.name) + ".raw");
        if (c.type == &IMAGE_GREY_16) {
            // The ends of the range are always in the set, and 0 gives the oracle a row for the
            // lowest thresholds. The set drops repeated draws, so the loop runs on its size until
            // 24 distinct values are found, and it iterates in ascending order.
            std::set<std::uint32_t> pick = {0, 1, 65534, 65535};
            std::uniform_int_distribution<std::uint32_t> any(0, 65535);
            while (pick.size() < 24) pick.insert(any(rng));
            const std::vector<std::uint32_t> set(pick.begin(), pick.end());
            // Both bounds of this distribution are inclusive, hence size() - 1.
            std::uniform_int_distribution<std::size_t> which(0, set.size() - 1);
            std::vector<std::uint16_t> v(n);
            // A value of the set may happen not to be drawn for any of the 504 voxels. That does
            // no harm: its row then repeats the counts of the level below it.
            for (auto& e : v) e = static_cast<std::uint16_t>(set[which(rng)]);
            img = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, c.size, v);
            mtools::WriteRaw(raw, v);
            levels = set;
        } else {
            // Binary volumes hold only 0 and 1 but are still compared at 256 thresholds. From g =
            // 1 on the whole volume is background.
            std::uniform_int_distribution<int> any(0, c.type == &IMAGE_BINARY_FG ? 1 : 255);
            std::vector<std::uint8_t> v(n);
            for (auto& e : v) e = static_cast<std::uint8_t>(any(rng));
            img = telvtest::MakeImage<std::uint8_t>(*c.type, c.size, v);
            mtools::WriteRaw(raw, v);
            for (std::uint32_t g = 0; g < 256; ++g) levels.push_back(g);
        }
        // The oracle's arguments in order: mode, numpy type, extents in x, y, z, input file,
        // output file, then the thresholds. It answers with 256 signed 64-bit counts per
        // threshold, in the order asked.
        std::vector<std::string> args = {"configs", c.dtype, std::to_string(c.size.x), std::to_string(c.size.y),
                                         std::to_string(c.size.z), raw, raw + ".h"};
        for (std::uint32_t g : levels) args.push_back(std::to_string(g));
        mtools::Oracle(args);
        const std::vector<std::int64_t> expected = mtools::ReadRaw<std::int64_t>(raw + ".h");
        // Every later access expected[row * 256 + conf] relies on this size, so a short output
        // file ends the test here.
        ASSERT_EQ(expected.size(), levels.size() * 256);
        const std::vector<std::uint64_t> h = Counts(*img);
        const std::uint32_t top = zarn::GrayvalueMaximum(*c.type);
        // Index of the largest level not above g. With levels 0, 1, 500 it stays 1 for g = 1 to
        // 499 and moves to 2 at g = 500; after the last level it stays put up to the top of the
        // range.
        std::size_t row = 0;
        for (std::uint32_t g = 0; g <= top; ++g) {
            while (row + 1 < levels.size() && levels[row + 1] <= g) ++row;
            for (int conf = 0; conf < 256; ++conf)
                ASSERT_EQ(h[std::size_t(g) * 256 + conf], static_cast<std::uint64_t>(expected[row * 256 + conf]))
                    << "g=" << g << " conf=" << conf;
        }
    }
}

TEST(GrayvalueFieldFeatures, ResultMapOfTheEightValueCell) {
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 2, 2), {0, 1, 2, 3, 4, 5, 6, 7});
    // The table supplies the counts and the image the spacing, so both arguments have to belong
    // together.
    const std::unique_ptr<CValueMap> map = zarn::FieldFeaturesOverGrayvalue(*img, Counts(*img));
    EXPECT_EQ(map->Size(), 256u);
    // Thresholds 0 and 3 cut through the cell, 7 and 255 leave it empty. An empty foreground is
    // still a valid measurement with status "ok" and the full set of entries.
    for (std::uint32_t g : {0u, 3u, 7u, 255u}) {
        // The second argument is the largest grey value of the type and sets the width of the
        // number: 255 gives three digits.
        const std::string key = zarn::GrayvalueKey(g, 255);
        ASSERT_TRUE(map->HasEntry(CValue_Key(key.c_str()))) << key;
        // A reference into map, not a copy, so it is valid only while map lives.
        const CValueMap& entry = *map->Entry(CValue_Key(key.c_str()), true)->Map();
        EXPECT_EQ(Text(entry, "status"), "ok");
        EXPECT_EQ(Text(entry, "grayvalue"), std::to_string(g));
        // Only the presence of these entries is tested here; their numbers are compared in the
        // tests on density, spacing and Euler numbers.
        for (const char* k : {"parameter", "number of fields", "total volume", "Volume", "Surface",
                              "Integral of Mean Curvature", "Integral of Total Curvature", "Chord Length",
                              "Euler Number for All Neighborhoods"})
            EXPECT_TRUE(entry.HasEntry(CValue_Key(k))) << key << " " << k;
    }
    EXPECT_TRUE(map->HasEntry(CValue_Key("grayvalue 003")));
    EXPECT_FALSE(map->HasEntry(CValue_Key("grayvalue 3")));
    // Nothing lies above 7; below 0 .. 6 a part of the cell does.
    EXPECT_EQ(map->Entry(CValue_Key("grayvalue 007/Volume/volume density"), true)->Double(), 0.0);
    EXPECT_EQ(map->Entry(CValue_Key("grayvalue 255/Volume/volume density"), true)->Double(), 0.0);
}

TEST(GrayvalueFieldFeatures, ConstantVolumeIsAllForegroundBelowItsValue) {
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5, 4, 3), {200});
    const std::unique_ptr<CValueMap> map = zarn::FieldFeaturesOverGrayvalue(*img, Counts(*img));
    // The two neighbouring thresholds pin down the strict comparison: 200 > 199 makes every voxel
    // foreground, 200 > 200 none, so the density falls from 1 to 0 in one step.
    EXPECT_DOUBLE_EQ(map->Entry(CValue_Key("grayvalue 199/Volume/volume density"), true)->Double(), 1.0);
    EXPECT_DOUBLE_EQ(map->Entry(CValue_Key("grayvalue 200/Volume/volume density"), true)->Double(), 0.0);
}

TEST(GrayvalueFieldFeatures, KeysFollowTheDigitsOfTheLargestValue) {
    // The padding makes the text order of the keys equal to their numerical order, and it depends
    // on the type's largest value, not on the image. The same grey value 3 is therefore "003" in
    // an 8-bit map and "00003" in a 16-bit one.
    EXPECT_EQ(zarn::GrayvalueKey(3, 255), "grayvalue 003");
    EXPECT_EQ(zarn::GrayvalueKey(255, 255), "grayvalue 255");
    EXPECT_EQ(zarn::GrayvalueKey(3, 65535), "grayvalue 00003");
    EXPECT_EQ(zarn::GrayvalueKey(65535, 65535), "grayvalue 65535");
}

TEST(GrayvalueFieldFeatures, SixteenBitVolumeHasAnEntryPerGreyValue) {
    auto img = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 3, 3), {1, 9, 40000});
    const std::unique_ptr<CValueMap> map = zarn::FieldFeaturesOverGrayvalue(*img, Counts(*img));
    // The map has an entry for each of the 65536 grey values although the 27 voxels hold only
    // three different ones.
    EXPECT_EQ(map->Size(), 65536u);
    EXPECT_TRUE(map->HasEntry(CValue_Key("grayvalue 00000")));
    // The grey value 3 does not occur in the image, whose values are 1, 9 and 40000, and has an
    // entry all the same.
    EXPECT_TRUE(map->HasEntry(CValue_Key("grayvalue 00003")));
    EXPECT_TRUE(map->HasEntry(CValue_Key("grayvalue 65535")));
    // The key is padded, the "grayvalue" text inside the entry is not.
    EXPECT_EQ(Text(*map->Entry(CValue_Key("grayvalue 00003"), true)->Map(), "grayvalue"), "3");
}

// Images without 2x2x2 cells would give features from empty counts; they
// are refused instead, as are types without a grey-value range.
TEST(GrayvalueFieldFeatures, RefusesImagesWithoutCells) {
    struct Case {
        const char* name;
        std::unique_ptr<CImage> image;
        const char* message;
    };
    // The first two images have an accepted type but no cells, the last two have cells but no
    // accepted type, so each row can be refused for one reason only. A 2-D image and a 3-D image
    // of one slice get different texts.
    Case cases[] = {
        {"2-D", std::make_unique<CImage>(IMAGE_GREY_8, CSize(8, 8)),
         "Field features over grey values need a 3d image, current image is 2d."},
        {"one slice", std::make_unique<CImage>(IMAGE_GREY_8, CSize(8, 8, 1)),
         "Field features over grey values need at least 2 voxels along every axis, image size is (8,8,1)."},
        {"32-bit", std::make_unique<CImage>(IMAGE_GREY_32, CSize(4, 4, 4)), "Image type IMAGE_GREY_32 not supported."},
        {"float", std::make_unique<CImage>(IMAGE_GREY_F, CSize(4, 4, 4)), "Image type IMAGE_GREY_F not supported."},
    };
    for (Case& c : cases) {
        // The predicate has to agree with the exceptions below, since a caller can use it to ask
        // before measuring.
        EXPECT_FALSE(zarn::HasGrayvalueCells(*c.image)) << c.name;
        std::vector<std::uint64_t> h;
        // Written out instead of EXPECT_THROW because the text of the exception is compared too.
        try {
            zarn::ConfigurationsHistograms(*c.image, h);
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const CException& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        // The second stage refuses the image by itself, whatever table it is given, so a caller
        // who skips the first stage meets the same limit.
        EXPECT_THROW(zarn::FieldFeaturesOverGrayvalue(*c.image, h), CException) << c.name;
    }
}

TEST(GrayvalueFieldFeatures, SpacingReachesTheFeatures) {
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4, 4), {0, 200});
    // Counted once and used for both maps: configuration counts do not depend on the spacing,
    // which enters only when the features are calculated.
    const std::vector<std::uint64_t> h = Counts(*img);
    const std::unique_ptr<CValueMap> unit = zarn::FieldFeaturesOverGrayvalue(*img, h);
    CZarnHeaderTools::SetSpacing(*img, 2.0, 2.0, 2.0);
    const std::unique_ptr<CValueMap> doubled = zarn::FieldFeaturesOverGrayvalue(*img, h);
    const double v1 = unit->Entry(CValue_Key("grayvalue 000/total volume"), true)->Double();
    const double v2 = doubled->Entry(CValue_Key("grayvalue 000/total volume"), true)->Double();
    // Doubling three spacings multiplies a volume by 2 * 2 * 2 = 8, and a power of two leaves no
    // rounding error.
    EXPECT_DOUBLE_EQ(v2, 8 * v1);
}

// The Euler numbers of the 6- and 26-neighbourhood at a few thresholds equal
// scikit-image's on a volume whose foreground keeps one voxel away from the
// faces (every cell of the structure lies inside the image).
TEST(GrayvalueFieldFeatures, EulerNumbersAgreeWithScikitImage) {
    TELV_REQUIRE_PYTHON("numpy,skimage");
    telvtest::TempDir dir;
    const CSize size(14, 12, 10);
    std::mt19937 rng(6767);
    // The interior starts at 1, so at threshold 0 the foreground is the solid inner block of 12 x
    // 10 x 8 voxels, and higher thresholds break it up.
    std::uniform_int_distribution<int> any(1, 255);
    std::vector<std::uint8_t> v(size.Volume());
    // Runs along with x fastest, then y, then z, the order in which v is handed to MakeImage and
    // written to the raw file.
    std::size_t k = 0;
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x, ++k) {
                const bool border = x == 0 || y == 0 || z == 0 || x == size.x - 1 || y == size.y - 1 || z == size.z - 1;
                v[k] = border ? 0 : static_cast<std::uint8_t>(any(rng));
            }
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, size, v);
    const std::string raw = dir.File("euler.raw");
    mtools::WriteRaw(raw, v);
    // From the solid block at 0 to sparse voxels at 250, where only the values 251 to 255, about 2
    // % of the interior, remain.
    const std::vector<int> thresholds = {0, 60, 128, 200, 250};
    std::vector<std::string> args = {"euler", "uint8", std::to_string(size.x), std::to_string(size.y),
                                     std::to_string(size.z), raw};
    for (int g : thresholds) args.push_back(std::to_string(g));
    // The oracle prints one line per threshold in the order asked: the threshold, the Euler number
    // for 6 neighbours and the one for 26.
    std::istringstream lines(mtools::Oracle(args));
    const std::unique_ptr<CValueMap> map = zarn::FieldFeaturesOverGrayvalue(*img, Counts(*img));
    for (int g : thresholds) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        const std::vector<std::string> w = mtools::Words(line);
        ASSERT_EQ(w.size(), 3u) << line;
        // The echoed threshold ties the line to g; a lost or reordered line stops the test before
        // wrong numbers are compared.
        ASSERT_EQ(w[0], std::to_string(g));
        const std::string key = zarn::GrayvalueKey(static_cast<std::uint32_t>(g), 255);
        const CValueMap& euler =
            *map->Entry(CValue_Key((key + "/Euler Number for All Neighborhoods").c_str()), true)->Map();
        EXPECT_DOUBLE_EQ(euler.Entry(CValue_Key("6-neighborhood"), true)->Double(), std::stod(w[1])) << "g=" << g;
        EXPECT_DOUBLE_EQ(euler.Entry(CValue_Key("26-neighborhood"), true)->Double(), std::stod(w[2])) << "g=" << g;
    }
}

}  // namespace

namespace {

// Counts the differences between two values: the same kinds, keys and
// slots, texts, integers and truth values, numbers to the bit. The first
// few differences are reported under their paths.
std::size_t Differences(const CValue& a, const CValue& b, const std::string& path, std::size_t& reported) {
    // Returns 1 for each difference but prints only the first five. The counter belongs to the
    // caller and is passed down by reference, so the limit holds for the whole tree and not for
    // each level, while the returned sum stays complete.
    auto report = [&](const std::string& what) {
        if (reported++ < 5) ADD_FAILURE() << path << ": " << what;
        return std::size_t(1);
    };
    // Has to come first: the branches below read b with the getter that fits the kind of a.
    if (a.GenericType() != b.GenericType()) return report("kinds differ");
    switch (a.GenericType()) {
        case CValue::VALTYPE_MAP: {
            const CValueMap& x = *a.Map();
            const CValueMap& y = *b.Map();
            // With equal sizes, finding each key of x in y proves that the key sets are the same,
            // so no second pass from y to x is needed.
            if (x.Size() != y.Size()) return report("sizes differ");
            std::size_t n = 0;
            for (auto it = x.begin(); it != x.end(); ++it) {
                // Looked up without the second argument, so that an absent key comes back as a
                // null pointer and is counted as a difference.
                const CValue* other = y.Entry(it.Key());
                const std::string at = path + "/" + it.Key().ToString();
                n += other == nullptr ? report(at + " missing") : Differences(*it.Value(), *other, at, reported);
            }
            return n;
        }
        case CValue::VALTYPE_VECTOR: {
            const CValueContainerBase& x = dynamic_cast<const CValueContainerBase&>(a);
            const CValueContainerBase& y = dynamic_cast<const CValueContainerBase&>(b);
            if (x.Size() != y.Size()) return report("sizes differ");
            std::size_t n = 0;
            for (unsigned int i = 0; i < x.Size(); ++i) {
                // Slots may be empty. Two empty slots are equal, one empty slot against a filled
                // one is a difference, and only two filled slots are compared further.
                const CValue* u = x.Entry(CValue_Key(i));
                const CValue* v = y.Entry(CValue_Key(i));
                if ((u == nullptr) != (v == nullptr)) n += report("slot " + std::to_string(i));
                if (u != nullptr && v != nullptr) n += Differences(*u, *v, path + "/" + std::to_string(i), reported);
            }
            return n;
        }
        case CValue::VALTYPE_DOUBLE: {
            const double x = a.Double(), y = b.Double();
            // Comparing bytes is stricter than == for signed zeros and kinder to NaN: 0.0 and -0.0
            // differ, while two NaNs with the same bits are equal. The text shows six decimals, so
            // two numbers reported as different can print alike.
            return std::memcmp(&x, &y, sizeof x) == 0 ? 0 : report(std::to_string(x) + " against " + std::to_string(y));
        }
        case CValue::VALTYPE_LONG:
            return a.Long() == b.Long() ? 0 : report("integers differ");
        case CValue::VALTYPE_BOOL:
            return a.Bool() == b.Bool() ? 0 : report("truth values differ");
        case CValue::VALTYPE_STRING:
        {
            const std::string x = a.String().Str(), y = b.String().Str();
            return x == y ? 0 : report(x + " against " + y);
        }
        default:
            // For the remaining kinds, equal kinds are enough; their contents are not looked at.
            return 0;
    }
}

}  // namespace

// The tool's measurement keeps rows of counts only for the grey values the
// image holds and copies the features between them: its map equals the one
// made from the table of every grey value, value for value, for 8-bit and
// binary volumes with and without gaps between their values, with spacing,
// and (at 0, at every value held and its neighbours, and at every 61st grey
// value) for 16-bit volumes whose values reach both ends.
TEST(GrayvalueFieldFeatures, TheToolsMapEqualsTheMapOfEveryGreyValue) {
    std::mt19937 rng(150);
    // Draws from the shared generator, so the order of the rows below decides which voxels each
    // one gets.
    auto random8 = [&](const IImage::CType& type, CSize size, std::vector<int> values) {
        std::vector<std::uint8_t> v(size.Volume());
        std::uniform_int_distribution<std::size_t> which(0, values.size() - 1);
        for (auto& e : v) e = static_cast<std::uint8_t>(values[which(rng)]);
        return telvtest::MakeImage<std::uint8_t>(type, size, v);
    };
    std::vector<int> all(256);
    for (int g = 0; g < 256; ++g) all[g] = g;
    // The rows differ in their gaps: no gap up to 7, only 17, 18 and the top value 255, a single
    // value, and 99 next to 100. Below the lowest value the features are those of a full volume,
    // above the highest those of an empty one.
    struct {
        const char* name;
        std::unique_ptr<CImage> image;
    } eight[] = {
        {"eight values", telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 2, 2), {0, 1, 2, 3, 4, 5, 6, 7})},
        {"random", random8(IMAGE_GREY_8, CSize(5, 4, 3), all)},
        {"three values", random8(IMAGE_GREY_8, CSize(3, 3, 2), {17, 18, 255})},
        {"constant", telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3, 3), {200})},
        {"binary", random8(IMAGE_BINARY_FG, CSize(4, 3, 2), {0, 1})},
        {"spacing", random8(IMAGE_GREY_8, CSize(3, 4, 3), {0, 5, 99, 100})},
    };
    // Index 5 is the row named "spacing" and has to follow it when rows are added or moved. Three
    // different spacings make a mixed-up axis visible.
    CZarnHeaderTools::SetSpacing(*eight[5].image, 0.5, 2.0, 1.5);
    for (const auto& c : eight) {
        SCOPED_TRACE(c.name);
        // Built the long way, from a table with a row for each grey value; the map below comes
        // from the tool's shorter way.
        const std::unique_ptr<CValueMap> expected = zarn::FieldFeaturesOverGrayvalue(*c.image, Counts(*c.image));
        const std::unique_ptr<CValueMap> measured = zarn::MeasureFieldFeaturesOverGrayvalue(*c.image);
        std::size_t reported = 0;
        EXPECT_EQ(Differences(*expected, *measured, "", reported), 0u);
    }

    // The first volume holds both ends of the range. In the second the lowest value is 7, so the
    // thresholds 0 to 6 see only foreground.
    struct {
        const char* name;
        CSize size;
        std::vector<std::uint16_t> values;
    } sixteen[] = {
        {"ends", CSize(3, 3, 2), {0, 1, 9, 40000, 65534, 65535}},
        {"no zero", CSize(2, 2, 3), {7, 300, 301, 65000}},
    };
    for (const auto& c : sixteen) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> v(c.size.Volume());
        std::uniform_int_distribution<std::size_t> which(0, c.values.size() - 1);
        // The first voxels take each listed value once and the rest are random, so no listed value
        // can be absent. This needs at least as many voxels as values: 18 for 6 and 12 for 4.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = i < c.values.size() ? c.values[i] : c.values[which(rng)];
        auto img = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, c.size, v);
        const std::vector<std::uint64_t> h = Counts(*img);
        const std::unique_ptr<CValueMap> measured = zarn::MeasureFieldFeaturesOverGrayvalue(*img);
        ASSERT_EQ(measured->Size(), 65536u);
        std::set<std::uint32_t> tried = {0};
        // Steps from 0 to 65514, which gives 1075 grey values, most of them in the gaps between
        // the image's values.
        for (std::uint32_t g = 0; g < 65536; g += 61) tried.insert(g);
        // A copied stretch begins at a value held and ends just before the next, so errors by one
        // would show here. The sum is an int, so 0 - 1 and 65535 + 1 do not wrap and are dropped
        // by the range test; repeats such as 301 from 300 + 1 vanish in the set.
        for (std::uint16_t value : c.values)
            for (int step = -1; step <= 1; ++step)
                if (value + step >= 0 && value + step <= 65535) tried.insert(static_cast<std::uint32_t>(value + step));
        // Each tried grey value measured from its row of the table, as the
        // map of every grey value makes it.
        StFieldFeaturesParameter parameter;
        // No spacing was set on the image, so the direct calculation uses 1 along each axis to
        // match it.
        parameter.vPixelSpacing = CTriple<double>{1.0, 1.0, 1.0};
        StNeighborConfiguration configuration;
        StFieldFeaturesData3d data(StFieldFeaturesData3d::StandardParameter());
        for (std::uint32_t g : tried) {
            SCOPED_TRACE("g=" + std::to_string(g));
            // The offset counts table elements, the length counts bytes: row g is 256 counters,
            // 2048 bytes. The same row fills both arrays of the configuration.
            std::memcpy(configuration.m_aConfigurations, h.data() + std::size_t(g) * 256, 256 * sizeof(std::uint64_t));
            std::memcpy(configuration.m_aPartition, h.data() + std::size_t(g) * 256, 256 * sizeof(std::uint64_t));
            CFieldFeatures features;
            features.Calculate(configuration, parameter, data);
            // A copy, because data is used again for the next grey value and must not pick up the
            // two texts added below.
            CValueMap expected = data;
            // The calculation yields only the features; the maker of the map adds "grayvalue" and
            // "status" to each entry, so they are added here before comparing.
            expected.SetEntry(CValue_Key("grayvalue"), new CValueString(std::to_string(g).c_str()));
            expected.SetEntry(CValue_Key("status"), new CValueString("ok"));
            const CValue* entry = measured->Entry(CValue_Key(zarn::GrayvalueKey(g, 65535).c_str()));
            ASSERT_NE(entry, nullptr);
            std::size_t reported = 0;
            EXPECT_EQ(Differences(expected, *entry, "", reported), 0u);
        }
    }
}
