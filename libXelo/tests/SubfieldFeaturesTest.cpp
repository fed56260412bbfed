// Subfield features: keys and boxes of the lattice, each box's features equal
// to those of the box cropped and measured alone, the statistics against
// numpy, painting (also with unequal spacings and with cropping), the
// length-to-pixel rule, the checks that run before anything is stored, and
// a cancel that ends the run at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldHelpers.h"
#include "Xelo/Io/FeaturesToCsv.h"
#include "Xelo/Utils/ValueHelper.h"
#include "XeloMessage.h"

namespace subfieldfeaturestest {

namespace {

using namespace Xelo;
using xelotest::XeloWhat;
using TELV::CImage;
using TELV::CSize;
using u8 = std::uint8_t;

// About 45 percent of the pixels are set. The output of `std::mt19937` is laid down by the
// standard, so the same size and seed give the same image on every platform; some tests build an
// image twice and rely on this.
std::unique_ptr<CImage> RandomBinary(const CSize& size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v(size.Elements());
    for (u8& p : v) p = (rng() % 100) < 45;
    return telvtest::MakeImage<u8>(TELV::IMAGE_BINARY_FG, size, v);
}

// The reference leads into the attributes of the image, so the image has to outlive it.
const TELV::CValueMap& Record(const CImage& image) {
    return *image.Attributes().Entry(TELV::CValue_Key("Features/Subfield Features"), true)->Map();
}

// Keys come in the iteration order of the map, which is the order of the key texts and not that in
// which the boxes are measured.
std::vector<std::string> MapKeys(const TELV::CValueMap& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.Key().ToString());
    return keys;
}

// The field features of the box, cropped out and measured alone.
TELV::CValueMap Alone(const CImage& image, std::int64_t x0, std::int64_t y0, std::int64_t e) {
    // The copy gets no spacing, so it matches only boxes from an image without one. The
    // neighbourhood passed below is 3, which callers have to use for the whole image too.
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
    // Extent and step are both 10 pixels, so 10 boxes fit along each axis and the last one starts
    // at 90.
    CSubfieldFeatures(10, 10).Calculate(*image, 3);
    const TELV::CValueMap& r = Record(*image);
    const std::vector<std::string> keys = MapKeys(r);
    // Origins are padded to the digits of the largest possible one, here 90, which makes text
    // order agree with numeric order. The second key differs from the first in y because the texts
    // are sorted by x first.
    EXPECT_EQ(keys.front(), "(00,00)");
    EXPECT_EQ(keys[1], "(00,10)");
    EXPECT_EQ(keys[99], "(90,90)");
    EXPECT_EQ(keys.size(), 100u + 4u);  // size, step, extents, statistics
    EXPECT_EQ(r.Entry("Subfield size", true)->Double(), 10);
    // The first and the last box plus one whose x and y differ, so that swapped axes would show.
    for (auto [x0, y0] : {std::pair{0, 0}, std::pair{30, 70}, std::pair{90, 90}}) {
        const std::string key = CSubfieldHelpers::coord2text(x0, y0, -1, 2);
        // A copy, since entries are removed from it below while the record has to stay whole.
        TELV::CValueMap box(*r.Entry(TELV::CValue_Key(key.c_str(), true, true), true));
        EXPECT_EQ(box.Entry("Status", true)->String(), "ok");
        const TELV::CValueMap& area = *box.Entry("Evaluated area", true)->Map();
        EXPECT_EQ(area.Entry("x0", true)->Long(), x0);
        // The upper limit is the origin of the next box, not the last pixel of this one, clipped
        // to the image: x0 = 30 gives 40, and x0 = 90 gives 99 instead of 100.
        EXPECT_EQ(area.Entry("x1", true)->Long(), std::min(x0 + 10, 99));
        EXPECT_EQ(area.Entry("y1", true)->Long(), std::min(y0 + 10, 99));
        EXPECT_FALSE(box.HasEntry(TELV::CValue_Key("neighborhood")));
        EXPECT_FALSE(box.HasEntry(TELV::CValue_Path("Chord Length/method")));
        // Apart from those entries, the box's map is that of the box alone.
        TELV::CValueMap alone = Alone(*image, x0, y0, 10);
        // Each side loses what the other does not have: the lone map its two descriptive entries,
        // the box its status and area. What remains must be equal.
        alone.RemoveEntry(TELV::CValue_Key("neighborhood"));
        alone.RemoveEntry(TELV::CValue_Path("Chord Length/method"));
        box.RemoveEntry(TELV::CValue_Key("Status"));
        box.RemoveEntry(TELV::CValue_Key("Evaluated area"));
        EXPECT_TRUE(box.Equal(alone)) << key;
    }
    // The area stored with the statistics is that of the whole lattice, not a mean over the limits
    // of the boxes.
    const TELV::CValueMap& lattice = *r.Entry(TELV::CValue_Path("statistics/mean values/Evaluated area"), true)->Map();
    EXPECT_EQ(lattice.Entry("x1", true)->Long(), 99);
    EXPECT_EQ(lattice.Entry("y1", true)->Long(), 99);
    EXPECT_FALSE(lattice.HasEntry(TELV::CValue_Key("z0")));

    // Means and sample deviations against numpy.
    TELV_REQUIRE_PYTHON("numpy");
    std::string values;
    // Only box keys start with a parenthesis, which leaves out the statistics and the size
    // entries. `std::to_string` writes six decimals, so numpy sees rounded values; the tolerances
    // below are wider for that reason.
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

// The record by the plain route, step by step: every box copied into an
// image of its own and measured alone, its map edited, the statistics taken
// over the stored maps. The calculation must give exactly this record.
TELV::CValueMap PlainRecord(const CImage& image, const std::int64_t e[3], const std::int64_t s[3], std::int32_t id) {
    const int d = static_cast<int>(image.Size().Dim());
    // A 2-D image counts as one slice with extent and step 1, so the z loop runs exactly once.
    const std::int64_t n[3] = {image.Size().x, image.Size().y, d == 3 ? image.Size().z : 1};
    const std::int64_t ez = d == 3 ? e[2] : 1, sz = d == 3 ? s[2] : 1;
    double sp[3] = {1, 1, 1};
    if (!TELV::CZarnHeaderTools::GetSpacing(image, sp[0], sp[1], sp[2])) sp[0] = sp[1] = sp[2] = 1;
    TELV::CValueMap record;
    // Size and step are stored as lengths along x alone. An extent of 7 pixels with spacing 2
    // gives 14, whatever the other axes are.
    record.SetEntry(TELV::CValue_Key("Subfield size"), new TELV::CValueDouble(static_cast<double>(e[0]) * sp[0]));
    record.SetEntry(TELV::CValue_Key("Subfield step"), new TELV::CValueDouble(static_cast<double>(s[0]) * sp[0]));
    // One image serves all boxes. Every pixel of it is overwritten in each round, so nothing is
    // carried over from the box before. It gets the spacing of the source so that lengths are
    // measured in the same units.
    CImage box(image.Type(), d == 3 ? CSize(e[0], e[1], e[2]) : CSize(e[0], e[1]));
    TELV::CZarnHeaderTools::SetSpacing(box, sp[0], sp[1], sp[2]);
    // The width of the key numbers follows the largest n - e, which need not be a real origin: 95
    // pixels with extent 10 give 85, while the last box starts at 80. If the box fills the image,
    // the width is 0 and nothing is padded.
    const std::int64_t m = std::max({n[0] - e[0], n[1] - e[1], d == 3 ? n[2] - e[2] : 0});
    const int width = m > 0 ? static_cast<int>(std::to_string(m).size()) : 0;
    std::string last;
    std::int64_t end[3] = {0, 0, 0};
    // The loop conditions admit only boxes that lie wholly inside the image; a remainder at the
    // far edge belongs to none.
    for (std::int64_t z0 = 0; z0 + ez <= n[2]; z0 += sz)
        for (std::int64_t y0 = 0; y0 + e[1] <= n[1]; y0 += s[1])
            for (std::int64_t x0 = 0; x0 + e[0] <= n[0]; x0 += s[0]) {
                for (std::int64_t z = 0; z < ez; ++z)
                    for (std::int64_t y = 0; y < e[1]; ++y)
                        for (std::int64_t x = 0; x < e[0]; ++x)
                            telvtest::At<u8>(box, x, y, z) = telvtest::At<u8>(image, x0 + x, y0 + y, z0 + z);
                TELV::CValueMap map;
                CFieldFeatures::Calculate(box, map, id);
                TELV::CValueMap f(*map.Entry("Field Features", true));
                // The descriptive texts are dropped where they exist; a path the map does not have
                // is passed over.
                for (const char* path : {"Chord Length/method", "Integral of Mean Curvature/method"})
                    if (f.HasEntry(TELV::CValue_Path(path))) f.RemoveEntry(TELV::CValue_Path(path));
                f.RemoveEntry(TELV::CValue_Key("neighborhood"));
                f.SetEntry(TELV::CValue_Key("Status"), new TELV::CValueString("ok"));
                // The limits follow the step and not the extent. With extent 5 and step 7 the
                // first box covers columns 0 to 4, but its x1 is 7.
                CSubfieldHelpers::add_subfield_limits(
                    &f,
                    TELV::CBox(int(x0), int(y0), int(z0), int(std::min(x0 + s[0], n[0] - 1)),
                               int(std::min(y0 + s[1], n[1] - 1)), int(std::min(z0 + sz, n[2] - 1))),
                    d);
                // After the loops `last` names the box measured last, whose map becomes the
                // template of the statistics. A z of -1 gives a key with two numbers.
                last = CSubfieldHelpers::coord2text(int(x0), int(y0), d == 3 ? int(z0) : -1, width);
                record.SetEntry(TELV::CValue_Key(last.c_str(), true, true), new TELV::CValueMap(f));
                // Ends up as the origin of the last box plus one step. For 31 columns, extent 5
                // and step 7 the origins are 0, 7, 14 and 21, so the lattice ends at 28.
                end[0] = x0 + s[0], end[1] = y0 + s[1], end[2] = z0 + sz;
            }
    CStatisticsTemplate<TELV::CValueMap> st;
    const TELV::CValueMap lastMap(*record.Entry(TELV::CValue_Key(last.c_str(), true, true), true));
    // Runs before the statistics and the extents are stored, because both are maps themselves and
    // must not be taken for boxes. Size and step are already there, but as plain numbers they are
    // skipped. Copying is on, so texts such as the status appear in both results.
    GetStatisticsOfFeatureMap(record.begin(), record.end(), lastMap, st, true);
    const TELV::CBox lattice(0, 0, 0, int(std::min(end[0], n[0] - 1)), int(std::min(end[1], n[1] - 1)),
                             int(std::min(end[2], n[2] - 1)));
    auto* statistics = new TELV::CValueMap();
    for (auto [map, key] : {std::pair{&st.mean, "mean values"}, std::pair{&st.deviation, "std deviations"}}) {
        // The limits were averaged like any other number, which says nothing about the lattice, so
        // they are replaced in both maps by the limits of the lattice.
        map->RemoveEntry(TELV::CValue_Key("Evaluated area"));
        CSubfieldHelpers::add_subfield_limits(map, lattice, d);
        statistics->SetEntry(TELV::CValue_Key(key), new TELV::CValueMap(*map));
    }
    record.SetEntry(TELV::CValue_Key("statistics"), statistics);
    // Holds the extents in pixels under "x", "y" and, for a volume, "z", since the size above
    // describes the x axis only.
    auto* extents = new TELV::CValueMap();
    for (int a = 0; a < d; ++a)
        extents->SetEntry(TELV::CValue_Key(std::string(1, char('x' + a))), new TELV::CValueLong(std::int32_t(e[a])));
    record.SetEntry(TELV::CValue_Key("Subfield extent [px]", true, true), extents);
    return record;
}

// The first path at which two records differ ("" when they are equal).
std::string FirstDifference(const TELV::CValueMap& a, const TELV::CValueMap& b) {
    // The paths are compared in order, so one missing key shifts the lists and is reported at the
    // place where they part. The final `Equal` covers anything the list of paths does not show.
    std::vector<std::string> ka, kb;
    ExtractKeys(a, ka, 0, {});
    ExtractKeys(b, kb, 0, {});
    for (std::size_t i = 0; i < std::max(ka.size(), kb.size()); ++i) {
        if (i >= ka.size() || i >= kb.size() || ka[i] != kb[i])
            return "keys: " + (i < ka.size() ? ka[i] : "-") + " | " + (i < kb.size() ? kb[i] : "-");
        if (!a.Entry(TELV::CValue_Key(ka[i]), true)->Equal(*b.Entry(TELV::CValue_Key(kb[i]), true))) return "value: " + ka[i];
    }
    return a.Equal(b) ? "" : "maps differ";
}

// Boxes that tile, overlap or leave gaps, in 2-D and 3-D, with and without
// unequal spacings, every neighbourhood and both settings of the calculator:
// the record equals that of the plain route entry for entry, bit for bit.
TEST(XeloSubfieldFeatures, RecordEqualsTheBoxByBoxRoute) {
    // In the 2-D cases the third extent and step play no part in the measurement. A case whose
    // axes differ needs a spacing, because the test then builds the calculator from lengths.
    struct Case {
        CSize size;
        std::vector<double> spacing;  // empty: none
        std::int64_t e[3], s[3];
        std::int32_t id;
        bool settings;  // resolution correction and octahedral rotation average on
    };
    // Equal extent and step tile the image, 8 with step 6 overlaps, and 5 with step 7 leaves gaps.
    const Case cases[] = {
        {CSize(40, 36, 30), {}, {8, 8, 8}, {8, 8, 8}, 3, false},
        {CSize(33, 30, 21), {0.5, 0.5, 1.0}, {8, 8, 4}, {6, 6, 3}, 9, false},
        {CSize(31, 27, 25), {1.0, 2.0, 1.5}, {5, 3, 3}, {7, 4, 5}, 0, false},
        {CSize(24, 20, 18), {}, {6, 6, 6}, {6, 6, 6}, 6, true},
        {CSize(50, 41), {}, {10, 10, 10}, {10, 10, 10}, 6, false},
        {CSize(47, 45), {2.0, 1.0, 1.0}, {7, 14, 14}, {5, 10, 10}, 9, true},
    };
    unsigned seed = 100;
    for (const Case& c : cases) {
        auto image = RandomBinary(c.size, seed++);
        if (!c.spacing.empty()) TELV::CZarnHeaderTools::SetSpacing(*image, c.spacing[0], c.spacing[1], c.spacing[2]);
        // These switches are static and act on both routes, so both records have to be made while
        // they are set.
        CFieldFeaturesCalculator::s_bUseResolutionCorrection = c.settings;
        CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = c.settings;
        CSubfieldFeatures subfields(c.e[0], c.s[0]);
        if (c.e[1] != c.e[0] || c.e[2] != c.e[0] || c.s[1] != c.s[0] || c.s[2] != c.s[0]) {
            // Per-axis extents and steps through lengths: size e0 s0 and step s0 s0 over spacing.
            const double sp[3] = {c.spacing[0], c.spacing[1], c.spacing[2]};
            // One length is turned into pixels for each axis. In the third case size 5 over the
            // spacings 1, 2 and 1.5 gives 5, 2.5 and 3.33, hence 5, 3 and 3 pixels; step 7 gives
            // 7, 4 and 5.
            subfields = CSubfieldFeatures(double(c.e[0]) * sp[0], double(c.s[0]) * sp[0], sp);
        }
        std::string difference;
        // Exceptions are turned into the reported difference, so that the switches are always put
        // back below and a failing case does not affect the next one or other tests.
        try {
            subfields.Calculate(*image, c.id);
            difference = FirstDifference(Record(*image), PlainRecord(*image, c.e, c.s, c.id));
        } catch (const TELV::CException& e) {
            difference = e.what();
        } catch (const Xelo::CException& e) {
            difference = e.what();
        }
        CFieldFeaturesCalculator::s_bUseResolutionCorrection = false;
        CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false;
        EXPECT_EQ(difference, "") << c.size.ToString() << " id " << c.id;
    }
}

TEST(XeloSubfieldFeatures, LatticeEdgesKeysAndVolumes) {
    // Expected values follow from the origins that fit. For 9 x 8 x 7 with extent 4 and step 2
    // these are 0, 2, 4 in x and y and 0, 2 in z, which makes 18 boxes, and x1 is 4 + 2 = 6.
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
        // Read under the deviations on purpose: the limits of the lattice stand there too, not a
        // spread of the box limits.
        EXPECT_EQ(r.Entry(TELV::CValue_Path("statistics/std deviations/Evaluated area/x1"), true)->Long(), c.x1);
        // A single box has no spread, so its deviation has to be 0 and not NaN.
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
    // The image pointer does not own anything; the images belong to the pointers above, and some
    // are used by several cases.
    struct Case {
        CImage* image;
        CSubfieldFeatures subfields;
        std::string message;
    };
    // The image "narrow" is only 8 wide, so extent 10 does not fit. A length of 0.4 at spacing 1
    // becomes 0 pixels, and a step of 0 or a negative extent is refused with the same message. An
    // extent of 1 gives boxes of a single pixel.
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
        // An empty map is put in place for each case, so anything a refused call had stored would
        // be seen, and no case inherits entries from the one before.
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
    // The expected values follow from adding one half and cutting off the fraction: 10 / 4 = 2.5
    // becomes 3, 0.99 becomes 0, and -3 + 0.5 = -2.5 becomes -2. A spacing of zero or less counts
    // as 1, so 7.4 gives 7.
    for (const Case& c : {Case{10, 2, 5}, Case{10, 4, 3}, Case{10, 3, 3}, Case{7.4, 0, 7}, Case{7.4, -1, 7},
                          Case{-3, 1, -2}, Case{0.49, 1, 0}, Case{-0.5, 1, 0}})
        EXPECT_EQ(CSubfieldHelpers::ToPixel(c.length, c.spacing), c.pixels) << c.length << " " << c.spacing;
}

TEST(XeloSubfieldFeatures, KeyTextsBothWays) {
    // A z of -1 leaves the third number out. The width is a minimum that fills up with zeros, and
    // 0 means no padding.
    EXPECT_EQ(CSubfieldHelpers::coord2text(3, 40, -1, 3), "(003,040)");
    EXPECT_EQ(CSubfieldHelpers::coord2text(3, 4, 5, 0), "(3,4,5)");
    EXPECT_EQ(CSubfieldHelpers::text2coord("(3,4)"), (std::list<int>{3, 4}));
    // Leading zeros do not matter on the way back: "03" is 3. A key that is no coordinate gives an
    // empty list, which sets entries such as the statistics apart from the boxes.
    EXPECT_EQ(CSubfieldHelpers::text2coord("(03,04,15)"), (std::list<int>{3, 4, 15}));
    EXPECT_TRUE(CSubfieldHelpers::text2coord("statistics").empty());
    EXPECT_THROW(CSubfieldHelpers::add_subfield_limits(nullptr, TELV::CBox(), 2), TELV::CException);
    try {
        CSubfieldHelpers::add_subfield_limits(nullptr, TELV::CBox(), 2);
    } catch (const TELV::CException& e) {
        // Searches for the sentence inside the text, so the exception may carry more around it.
        EXPECT_NE(std::string(e.what()).find("Invalid subfield map pointer."), std::string::npos);
    }
}

// The tests fill with -1, so a pixel that no box painted can be told from a painted one.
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
    // Along x 10 / 3 = 3.33 gives 3 pixels, along y 10 / 4 = 2.5 is rounded up to 3 as well.
    TELV::CZarnHeaderTools::SetSpacing(*image, 3, 4, 1);
    const double spacing[3] = {3, 4, 1};
    CSubfieldFeatures(10.0, 10.0, spacing).Calculate(*image, 3);
    CImage map(TELV::IMAGE_GREY_F, image->Size());
    Fill(map, -1.0f);
    CSubfieldFeatures::MapFeatureToImage(map, *image, TELV::CValue_Path("Area/area density"), false);
    const TELV::CValueMap& r = Record(*image);
    for (std::int64_t y = 0; y < 11; ++y)
        for (std::int64_t x = 0; x < 14; ++x) {
            // Integer division gives the origin of the box a pixel would belong to. Column 13
            // gives 12, and 12 + 3 goes past the width of 14, so columns 12 and 13 stay unpainted,
            // as do rows 9 and 10.
            const std::int64_t x0 = x / 3 * 3, y0 = y / 3 * 3;
            if (x0 + 3 > 14 || y0 + 3 > 11) {
                EXPECT_EQ(Pixel(map, x, y), -1.0f) << x << "," << y;  // no box here
                continue;
            }
            // Two digits although the last origins are 9 and 6: the width is taken from 14 - 3 =
            // 11.
            const std::string key = CSubfieldHelpers::coord2text(int(x0), int(y0), -1, 2);
            const double v = r.Entry(TELV::CValue_Key((key + "/Area/area density").c_str()), true)->Double();
            // The record holds doubles and the map floats, so the value is narrowed first and can
            // then be compared exactly.
            EXPECT_EQ(Pixel(map, x, y), static_cast<float>(v)) << x << "," << y;
        }
    // By name, and with cropping to whole boxes (12 x 9).
    CImage cropped(TELV::IMAGE_GREY_F, image->Size());
    CSubfieldFeatures::MapFeatureToImage(cropped, *image, "area density", true);
    // Cropping changes the size of the map itself. Four boxes fit in x and three in y, and (11, 8)
    // is the last pixel of the last box.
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
    // Pixel (4, 5, 3) lies in the box that starts at (3, 3, 3). Two boxes cover columns 0 to 5, so
    // column 7 keeps its fill value. The largest n - e is 5, hence keys of one digit.
    EXPECT_EQ(Pixel(map, 4, 5, 3),
              static_cast<float>(r.Entry(TELV::CValue_Key("(3,3,3)/Volume/volume density"), true)->Double()));
    EXPECT_EQ(Pixel(map, 7, 0, 0), -1.0f);

    CImage grey(TELV::IMAGE_GREY_8, image->Size());
    CImage small(TELV::IMAGE_GREY_F, CSize(8, 6, 5));
    // The same pixels as `image`, but never measured, so the record is missing.
    auto bare = RandomBinary(CSize(8, 6, 6), 9);
    // The percent signs have to come back unchanged in the message, which fails if the name is
    // ever used as a format string.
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
    // `rfind` with position 0 can match only at the very start, so this checks that the text
    // begins with the header line.
    EXPECT_EQ(csv.str().rfind("# Subfield size: 10, Subfield step: 10\n", 0), 0u) << csv.str();
    EXPECT_NE(csv.str().find("\"(10,10)\""), std::string::npos);
    EXPECT_NE(csv.str().find("\"statistics/std deviations\""), std::string::npos);
    EXPECT_EQ(csv.str().find("nan"), std::string::npos);
}

}  // namespace

namespace {

using SteadyClock = std::chrono::steady_clock;

double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// A cancel late in the run (after nine tenths of the boxes were measured)
// ends it at once: from the question that answered it to the run's return
// nothing heavy happens (a record of maps, one per box, half built and
// freed there would take about a sixth of the time run so far), nothing is
// stored, and the bar stood at the steps measured. 6400 boxes of 8 voxels.
TEST(XeloSubfieldFeatures, ALateCancelEndsTheRunAtOnce) {
    auto image = RandomBinary(CSize(160, 160, 128), 31);
    // 160 / 8 = 20 boxes in x and y and 128 / 8 = 16 in z make 6400; nine tenths of them are 5760.
    const int boxes = 20 * 20 * 16;
    const int late = boxes * 9 / 10;
    telvtest::RecordingProgress rec;
    rec.CancelAfter(late);
    const SteadyClock::time_point start = SteadyClock::now();
    SteadyClock::time_point answered{};
    // Keeps the time of the first check made after more than `late` reports. Later checks leave it
    // alone, so the time measured afterwards includes everything the run does from that answer on.
    rec.OnCheck([&](int) {
        if (answered == SteadyClock::time_point{} && rec.Reports() > late) answered = SteadyClock::now();
    });
    try {
        CSubfieldFeatures(8, 8).Calculate(*image, 3, &rec);
        ADD_FAILURE() << "the run went on to its end";
    } catch (const TELV::CException& e) {
        EXPECT_NE(std::string(e.what()).find("The run was cancelled."), std::string::npos) << e.what();
    }
    const SteadyClock::time_point end = SteadyClock::now();
    // Without a recorded answer both durations below would be meaningless, so the test stops here.
    ASSERT_NE(answered, SteadyClock::time_point{});
    const double before = Ms(answered - start), after = Ms(end - answered);
    // One twentieth of the time before the cancel is allowed, but at least 2 ms, so that a fast
    // machine does not fail on timer and scheduling noise.
    EXPECT_LT(after, std::max(2.0, before / 20)) << "ms after the cancel; " << before << " ms before it";
    EXPECT_EQ(rec.Count("Step"), late + 1);
    EXPECT_EQ(rec.Count("Finish"), 0);
    EXPECT_FALSE(image->Attributes().HasEntry(TELV::CValue_Key("Features")));
}

// While the box maps are made the run reports its position and asks, and a
// cancel there stops it too (with nothing stored); uncancelled, the bar
// ends at its total, the steps being one per box measured.
TEST(XeloSubfieldFeatures, TheMapsAreReportedAndCancelledToo) {
    auto image = RandomBinary(CSize(64, 48, 32), 32);
    // 64 / 4, 48 / 4 and 32 / 4 boxes along the axes, 1536 in all.
    const int boxes = 16 * 12 * 8;
    telvtest::RecordingProgress whole;
    CSubfieldFeatures(4, 4).Calculate(*image, 3, &whole);
    EXPECT_EQ(whole.Count("Step"), boxes);
    EXPECT_EQ(whole.StepsDone(), whole.Total());
    // Positions are set while the maps are made, and they have to rise strictly, so the bar
    // neither goes back nor repeats a value.
    EXPECT_GT(whole.Count("Set"), 4);
    std::int64_t last = -1;
    for (const telvtest::ProgressCall& c : whole.Calls())
        if (c.op == "Set") {
            EXPECT_GT(c.value, last);
            last = c.value;
        }
    const std::vector<std::string> uncancelled = MapKeys(Record(*image));

    auto again = RandomBinary(CSize(64, 48, 32), 32);
    telvtest::RecordingProgress rec;
    // The measuring accounts for 1536 reports, one for each box, so a limit three above that is
    // passed only while the maps are being made.
    rec.CancelAfterReports(boxes + 3);
    EXPECT_THROW(CSubfieldFeatures(4, 4).Calculate(*again, 3, &rec), TELV::CException);
    EXPECT_EQ(rec.Reports(), boxes + 4);
    EXPECT_EQ(rec.Count("Finish"), 0);
    EXPECT_FALSE(again->Attributes().HasEntry(TELV::CValue_Key("Features")));
    EXPECT_EQ(uncancelled.size(), std::size_t(boxes + 4));  // the boxes, size, step, extent, statistics
}

}  // namespace subfieldfeaturestest
