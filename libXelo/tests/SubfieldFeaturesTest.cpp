// Subfield features: keys and boxes of the lattice, each box's features equal
// to those of the box cropped and measured alone, the statistics against
// numpy, painting (also with unequal spacings and with cropping), the
// length-to-pixel rule and the checks that run before anything is stored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <list>
#include <sstream>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldHelpers.h"
#include "Xelo/Io/FeaturesToCsv.h"
#include "XeloMessage.h"

namespace {

using namespace Xelo;
using xelotest::XeloWhat;
using TELV::CImage;
using TELV::CSize;
using u8 = std::uint8_t;

std::unique_ptr<CImage> RandomBinary(const CSize& size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v(size.Elements());
    for (u8& p : v) p = (rng() % 100) < 45;
    return telvtest::MakeImage<u8>(TELV::IMAGE_BINARY_FG, size, v);
}

const TELV::CValueMap& Record(const CImage& image) {
    return *image.Attributes().Entry(TELV::CValue_Key("Features/Subfield Features"), true)->Map();
}

std::vector<std::string> MapKeys(const TELV::CValueMap& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.Key().ToString());
    return keys;
}

// The field features of the box, cropped out and measured alone.
TELV::CValueMap Alone(const CImage& image, std::int64_t x0, std::int64_t y0, std::int64_t e) {
    CImage box(TELV::IMAGE_BINARY_FG, CSize(e, e));
    for (std::int64_t y = 0; y < e; ++y)
        for (std::int64_t x = 0; x < e; ++x)
            telvtest::At<u8>(box, x, y) = telvtest::At<u8>(image, x0 + x, y0 + y);
    TELV::CValueMap map;
    CFieldFeatures::Calculate(box, map, 3);
    return *map.Entry("Field Features", true)->Map();
}

TEST(XeloSubfieldFeatures, HundredBoxesOfAHundredSquarePixels) {
    auto image = RandomBinary(CSize(100, 100), 60);
    CSubfieldFeatures(10, 10).Calculate(*image, 3);
    const TELV::CValueMap& r = Record(*image);
    const std::vector<std::string> keys = MapKeys(r);
    EXPECT_EQ(keys.front(), "(00,00)");
    EXPECT_EQ(keys[1], "(00,10)");
    EXPECT_EQ(keys[99], "(90,90)");
    EXPECT_EQ(keys.size(), 100u + 4u);  // size, step, extents, statistics
    EXPECT_EQ(r.Entry("Subfield size", true)->Double(), 10);
    for (auto [x0, y0] : {std::pair{0, 0}, std::pair{30, 70}, std::pair{90, 90}}) {
        const std::string key = CSubfieldHelpers::coord2text(x0, y0, -1, 2);
        TELV::CValueMap box(*r.Entry(TELV::CValue_Key(key.c_str(), true, true), true));
        EXPECT_EQ(box.Entry("Status", true)->String(), "ok");
        const TELV::CValueMap& area = *box.Entry("Evaluated area", true)->Map();
        EXPECT_EQ(area.Entry("x0", true)->Long(), x0);
        EXPECT_EQ(area.Entry("x1", true)->Long(), std::min(x0 + 10, 99));
        EXPECT_EQ(area.Entry("y1", true)->Long(), std::min(y0 + 10, 99));
        EXPECT_FALSE(box.HasEntry(TELV::CValue_Key("neighborhood")));
        EXPECT_FALSE(box.HasEntry(TELV::CValue_Path("Chord Length/method")));
        // Apart from those entries, the box's map is that of the box alone.
        TELV::CValueMap alone = Alone(*image, x0, y0, 10);
        alone.RemoveEntry(TELV::CValue_Key("neighborhood"));
        alone.RemoveEntry(TELV::CValue_Path("Chord Length/method"));
        box.RemoveEntry(TELV::CValue_Key("Status"));
        box.RemoveEntry(TELV::CValue_Key("Evaluated area"));
        EXPECT_TRUE(box.Equal(alone)) << key;
    }
    const TELV::CValueMap& lattice = *r.Entry(TELV::CValue_Path("statistics/mean values/Evaluated area"), true)->Map();
    EXPECT_EQ(lattice.Entry("x1", true)->Long(), 99);
    EXPECT_EQ(lattice.Entry("y1", true)->Long(), 99);
    EXPECT_FALSE(lattice.HasEntry(TELV::CValue_Key("z0")));

    // Means and sample deviations against numpy.
    TELV_REQUIRE_PYTHON("numpy");
    std::string values;
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it.Key().ToString()[0] == '(')
            values += std::to_string(it.Value()->Map()->Entry(TELV::CValue_Path("Boundary/boundary length"), true)->Double()) + " ";
    const auto result = telvtest::RunPython(
        "import sys, numpy as np\nv = np.array([float(t) for t in sys.argv[1].split()])\n"
        "print(repr(float(v.mean())), repr(float(v.std(ddof=1))))\n",
        {values});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    double mean = 0, deviation = 0;
    std::sscanf(result.output.c_str(), "%lf %lf", &mean, &deviation);
    EXPECT_NEAR(r.Entry(TELV::CValue_Path("statistics/mean values/Boundary/boundary length"), true)->Double(), mean,
                1e-5 * mean);
    EXPECT_NEAR(r.Entry(TELV::CValue_Path("statistics/std deviations/Boundary/boundary length"), true)->Double(),
                deviation, 1e-4 * deviation);
}

TEST(XeloSubfieldFeatures, LatticeEdgesKeysAndVolumes) {
    struct Case {
        CSize size;
        std::int64_t extent, step;
        std::string first, last;
        std::int32_t x1;  // of the whole lattice
        std::size_t boxes;
    };
    const Case cases[] = {
        {CSize(95, 20), 10, 10, "(00,00)", "(80,10)", 90, 18},        // the last five columns belong to no box
        {CSize(12, 12), 12, 12, "(0,0)", "(0,0)", 11, 1},              // one box, no padding
        {CSize(9, 8, 7), 4, 2, "(0,0,0)", "(4,4,2)", 6, 18},          // overlapping 3-D boxes
        {CSize(30, 4, 3), 3, 3, "(00,00,00)", "(27,00,00)", 29, 10},  // one width for every axis
    };
    for (const Case& c : cases) {
        auto image = RandomBinary(c.size, 7);
        CSubfieldFeatures(c.extent, c.step).Calculate(*image, 3);
        const TELV::CValueMap& r = Record(*image);
        std::vector<std::string> boxes;
        for (const std::string& k : MapKeys(r))
            if (k[0] == '(') boxes.push_back(k);
        ASSERT_EQ(boxes.size(), c.boxes) << c.first;
        EXPECT_EQ(boxes.front(), c.first);
        EXPECT_EQ(boxes.back(), c.last);
        EXPECT_EQ(r.Entry(TELV::CValue_Path("statistics/std deviations/Evaluated area/x1"), true)->Long(), c.x1);
        if (c.boxes == 1) {
            EXPECT_EQ(r.Entry(TELV::CValue_Path("statistics/std deviations/Area/area density"), true)->Double(), 0);
        }
        if (c.size.Dim() == 3) {
            EXPECT_TRUE(r.HasEntry(TELV::CValue_Path("statistics/mean values/Volume/volume density")));
        }
    }
}

TEST(XeloSubfieldFeatures, ChecksRunBeforeAnythingIsStored) {
    auto grey = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(20, 20), {1});
    auto narrow = RandomBinary(CSize(8, 30), 1);
    auto square = RandomBinary(CSize(12, 12), 1);
    auto line = RandomBinary(CSize(12), 1);
    const double spacing[3] = {1, 1, 1};
    struct Case {
        CImage* image;
        CSubfieldFeatures subfields;
        std::string message;
    };
    const Case cases[] = {
        {grey.get(), CSubfieldFeatures(10, 10), std::string("Wrong image type '") + grey->Type().ToString() + "' (has to be MONO)"},
        {line.get(), CSubfieldFeatures(3, 3), "Wrong image dimension '1' (only 2d and 3d supported)"},
        {narrow.get(), CSubfieldFeatures(10, 10), "The chosen subfield does not fit into the image. Reduce subfield size."},
        {narrow.get(), CSubfieldFeatures(0.4, 5.0, spacing), "The chosen subfield size or step is below one pixel. Increase them."},
        {narrow.get(), CSubfieldFeatures(4, 0), "The chosen subfield size or step is below one pixel. Increase them."},
        {narrow.get(), CSubfieldFeatures(-3, 2), "The chosen subfield size or step is below one pixel. Increase them."},
        {square.get(), CSubfieldFeatures(1, 3), "image is degenerated - size is (1,1)."},
    };
    for (const Case& c : cases) {
        c.image->Attributes().SetEntry(TELV::CValue_Key("Features"), new TELV::CValueMap());
        EXPECT_EQ(XeloWhat([&] { c.subfields.Calculate(*c.image, 3); }), c.message);
        EXPECT_TRUE(c.image->Attributes().Entry("Features", true)->Map()->IsEmpty());
    }
}

TEST(XeloSubfieldFeatures, ToPixel) {
    struct Case {
        double length, spacing;
        std::int64_t pixels;
    };
    for (const Case& c : {Case{10, 2, 5}, Case{10, 4, 3}, Case{10, 3, 3}, Case{7.4, 0, 7}, Case{7.4, -1, 7},
                          Case{-3, 1, -2}, Case{0.49, 1, 0}, Case{-0.5, 1, 0}})
        EXPECT_EQ(CSubfieldHelpers::ToPixel(c.length, c.spacing), c.pixels) << c.length << " " << c.spacing;
}

TEST(XeloSubfieldFeatures, KeyTextsBothWays) {
    EXPECT_EQ(CSubfieldHelpers::coord2text(3, 40, -1, 3), "(003,040)");
    EXPECT_EQ(CSubfieldHelpers::coord2text(3, 4, 5, 0), "(3,4,5)");
    EXPECT_EQ(CSubfieldHelpers::text2coord("(3,4)"), (std::list<int>{3, 4}));
    EXPECT_EQ(CSubfieldHelpers::text2coord("(03,04,15)"), (std::list<int>{3, 4, 15}));
    EXPECT_TRUE(CSubfieldHelpers::text2coord("statistics").empty());
    EXPECT_THROW(CSubfieldHelpers::add_subfield_limits(nullptr, TELV::CBox(), 2), TELV::CException);
    try {
        CSubfieldHelpers::add_subfield_limits(nullptr, TELV::CBox(), 2);
    } catch (const TELV::CException& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid subfield map pointer."), std::string::npos);
    }
}

void Fill(CImage& map, float v) {
    for (std::int64_t z = 0; z < map.Size().z; ++z)
        for (std::int64_t y = 0; y < map.Size().y; ++y)
            for (std::int64_t x = 0; x < map.Size().x; ++x) telvtest::At<float>(map, x, y, z) = v;
}

float Pixel(const CImage& map, std::int64_t x, std::int64_t y, std::int64_t z = 0) {
    return telvtest::At<float>(map, x, y, z);
}

TEST(XeloSubfieldFeatures, PaintingFillsEachMeasuredBox) {
    // Unequal spacings: size 10 with spacing (3, 4) measures boxes of 3 x 3
    // pixels, and the painting fills exactly those boxes.
    auto image = RandomBinary(CSize(14, 11), 5);
    TELV::CZarnHeaderTools::SetSpacing(*image, 3, 4, 1);
    const double spacing[3] = {3, 4, 1};
    CSubfieldFeatures(10.0, 10.0, spacing).Calculate(*image, 3);
    CImage map(TELV::IMAGE_GREY_F, image->Size());
    Fill(map, -1.0f);
    CSubfieldFeatures::MapFeatureToImage(map, *image, TELV::CValue_Path("Area/area density"), false);
    const TELV::CValueMap& r = Record(*image);
    for (std::int64_t y = 0; y < 11; ++y)
        for (std::int64_t x = 0; x < 14; ++x) {
            const std::int64_t x0 = x / 3 * 3, y0 = y / 3 * 3;
            if (x0 + 3 > 14 || y0 + 3 > 11) {
                EXPECT_EQ(Pixel(map, x, y), -1.0f) << x << "," << y;  // no box here
                continue;
            }
            const std::string key = CSubfieldHelpers::coord2text(int(x0), int(y0), -1, 2);
            const double v = r.Entry(TELV::CValue_Key((key + "/Area/area density").c_str()), true)->Double();
            EXPECT_EQ(Pixel(map, x, y), static_cast<float>(v)) << x << "," << y;
        }
    // By name, and with cropping to whole boxes (12 x 9).
    CImage cropped(TELV::IMAGE_GREY_F, image->Size());
    CSubfieldFeatures::MapFeatureToImage(cropped, *image, "area density", true);
    EXPECT_EQ(cropped.Size().x, 12);
    EXPECT_EQ(cropped.Size().y, 9);
    EXPECT_EQ(Pixel(cropped, 11, 8), Pixel(map, 11, 8));
}

TEST(XeloSubfieldFeatures, PaintingA3dRecordAndItsErrors) {
    auto image = RandomBinary(CSize(8, 6, 6), 9);
    CSubfieldFeatures(3, 3).Calculate(*image, 3);
    CImage map(TELV::IMAGE_GREY_F, image->Size());
    Fill(map, -1.0f);
    CSubfieldFeatures::MapFeatureToImage(map, *image, "volume density", false);
    const TELV::CValueMap& r = Record(*image);
    EXPECT_EQ(Pixel(map, 4, 5, 3),
              static_cast<float>(r.Entry(TELV::CValue_Key("(3,3,3)/Volume/volume density"), true)->Double()));
    EXPECT_EQ(Pixel(map, 7, 0, 0), -1.0f);

    CImage grey(TELV::IMAGE_GREY_8, image->Size());
    CImage small(TELV::IMAGE_GREY_F, CSize(8, 6, 5));
    auto bare = RandomBinary(CSize(8, 6, 6), 9);
    const std::string percent = "%s%n feature";
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {[&] { CSubfieldFeatures::MapFeatureToImage(small, *image, "volume density", false); },
         "Feature map must have the same size as the original image."},
        {[&] { CSubfieldFeatures::MapFeatureToImage(grey, *image, "volume density", false); },
         "Feature map must have type GREY_F."},
        {[&] { CSubfieldFeatures::MapFeatureToImage(map, *bare, "volume density", false); },
         "Input image must contain a 'Subfield Features' entry"},
        {[&] { CSubfieldFeatures::MapFeatureToImage(map, *image, percent.c_str(), false); },
         "Image's subfield features did not contain the requested feature '%s%n feature'."},
        {[&] { CSubfieldFeatures::MapFeatureToImage(map, *image, TELV::CValue_Path("Volume/nothing"), false); },
         "Image's subfield features did not contain the requested feature 'Volume/nothing'."},
        {[&] { CSubfieldHelpers::draw_subfield_feature(map, {{0, 0, 0}}, {}, 1, 1, 1, 0, 0, 0); },
         "Inconsistent subfield features and coordinates detected."},
        {[&] { CSubfieldHelpers::draw_subfield_feature(grey, {}, {}, 1, 1, 1, 0, 0, 0); },
         "Subfield features map must be a float-type image."},
    };
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), c.message);
}

TEST(XeloSubfieldFeatures, CsvOfTheRecord) {
    auto image = RandomBinary(CSize(20, 20), 2);
    CSubfieldFeatures(10, 10).Calculate(*image, 3);
    std::ostringstream csv;
    CFeaturesToCsv::SaveSubfieldFeatures(csv, Record(*image));
    EXPECT_EQ(csv.str().rfind("# Subfield size: 10, Subfield step: 10\n", 0), 0u) << csv.str();
    EXPECT_NE(csv.str().find("\"(10,10)\""), std::string::npos);
    EXPECT_NE(csv.str().find("\"statistics/std deviations\""), std::string::npos);
    EXPECT_EQ(csv.str().find("nan"), std::string::npos);
}

}  // namespace
