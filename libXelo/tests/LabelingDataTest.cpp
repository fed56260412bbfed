// Labeling data: the record's value map and its reading back, the one-pass
// extraction against scipy.ndimage.find_objects and numpy.bincount, the
// refusals of bad label counts and types, and the Otsu threshold against
// scikit-image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Labeling/LabelingData.h"
#include "CrossCheckSupport.h"
#include "PointFieldPeers.h"
#include "XeloMessage.h"

namespace labelingdatatest {

namespace {

using namespace Xelo;
using namespace xelotest;
using TELV::CImage;
using TELV::CSize;
using TELV::CValueMap;
using TELV::CValue_Key;

// Builds a label image and stores count as its number-of-labels attribute. The count includes the
// background, so the highest label it announces is count - 1. Callers may pass fewer values than
// there are pixels: the list then repeats over the image, so {0, 70000, 2} on 3x2x2 pixels gives
// each value four times.
template <class T>
std::unique_ptr<CImage> Labels(const TELV::IImage::CType& type, const CSize& size, const std::vector<T>& v,
                               std::uint64_t count) {
    // The image has to exist before its header can be written, and count is deliberately not
    // checked against v: some tests need an attribute that disagrees with the pixels.
    auto img = telvtest::MakeImage<T>(type, size, v);
    TELV::CZarnHeaderTools::SetNumberOfLabels(*img, count);
    return img;
}

// Slashes in path step down into nested maps. Long() yields 32 bits, so this helper cannot tell
// apart pixel counts that differ by a multiple of 2^32.
std::int32_t LongAt(const CValueMap& m, const std::string& path) { return m.Entry(CValue_Key(path), true)->Long(); }

// The width of the number comes from the maximum label and not from the label itself, so the keys
// of one map sort as text in label order. With a maximum of 150 the width is 3 and label 7 becomes
// "007"; a maximum of 0 still gives one digit.
TEST(LabelingData, ObjectKeysArePaddedToTheDigitsOfTheMaximumLabel) {
    const struct {
        std::uint64_t label, max;
        const char* key;
    } cases[] = {{0, 0, "object 0"}, {9, 9, "object 9"}, {1, 10, "object 01"}, {10, 10, "object 10"},
                 {7, 150, "object 007"}, {7, 999, "object 007"}, {7, 1000, "object 0007"}, {1000, 1000, "object 1000"}};
    for (const auto& c : cases) EXPECT_EQ(StLabelingData::ObjectKey(c.label, c.max), c.key) << c.label << " " << c.max;
}

// A 3-D image whose labels 1, 2 and 4 are boxes; 3 is empty.
std::unique_ptr<CImage> Small3d() {
    const std::int64_t X = 6, Y = 5, Z = 4;
    std::vector<std::uint8_t> v(X * Y * Z, 0);
    // Maps a coordinate to its place in the buffer, with x running fastest, then y, then z:
    // (5,4,0) is index 4 * 6 + 5 = 29.
    auto at = [&](int x, int y, int z) -> std::uint8_t& { return v[static_cast<std::size_t>((z * Y + y) * X + x)]; };
    // Label 1 gets three pixels at (1,1,1), (2,1,1) and (2,2,2). They span two positions on each
    // axis, so the box is 2x2x2 although only three of its eight places are filled, which keeps
    // pixel count and box volume apart in the checks.
    at(1, 1, 1) = 1;
    at(2, 1, 1) = 1;
    at(2, 2, 2) = 1;
    // Label 2 is a column through all four slices at the last x and y, so it touches the border;
    // labels 1 and 4 stay inside.
    for (int z = 0; z < Z; ++z) at(5, 4, z) = 2;
    at(3, 3, 2) = 4;
    // The count 5 stands for the labels 0 to 4, including label 3, which has no pixel.
    return Labels<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(X, Y, Z), v, 5);
}

TEST(LabelingData, ExtractionCountsBoxesOffsetsAndBorders) {
    auto img = Small3d();
    // The header offset is added to the box corner found in pixels: label 1 starts at (1,1,1),
    // which the record must report as (11,21,31).
    TELV::CZarnHeaderTools::SetOffset(*img, 10, 20, 30);
    StLabelingData d;
    CExtractorLabelData::Extract(*img, d);
    EXPECT_EQ(d.uDim, 3u);
    EXPECT_EQ(d.uMaxLabel, 4u);
    EXPECT_EQ(d.uNoOfLabels, 4u);  // 0, 1, 2, 4 occur
    // The background holds what the labels leave over: 6 * 5 * 4 = 120 pixels less 3 + 4 + 1 = 8.
    EXPECT_EQ(d.vNoOfPixels, (std::vector<std::uint64_t>{120 - 8, 3, 4, 0, 1}));
    EXPECT_EQ(d.vBoxSizeX[1], 2);
    EXPECT_EQ(d.vBoxSizeY[1], 2);
    EXPECT_EQ(d.vBoxSizeZ[1], 2);
    EXPECT_EQ(d.vBoxOffsetX[1], 11);
    EXPECT_EQ(d.vBoxOffsetY[1], 21);
    EXPECT_EQ(d.vBoxOffsetZ[1], 31);
    EXPECT_FALSE(d.vOnBorder[1]);
    EXPECT_TRUE(d.vOnBorder[2]);  // the last column and row
    EXPECT_EQ(d.vBoxSizeZ[2], 4);
    EXPECT_TRUE(d.vOnBorder[0]);
    EXPECT_FALSE(d.vOnBorder[4]);
    EXPECT_EQ(d.vBoxSizeX[3], 0);  // empty label
    // An empty label stays at offset 0 even though the image has an offset of 10 in x; the header
    // offset applies only where a box exists.
    EXPECT_EQ(d.vBoxOffsetX[3], 0);
}

TEST(LabelingData, CountsBeyondAndBelowTheAttributeMonoAnd2d) {
    // The attribute larger than the largest value: trailing empty labels.
    auto a = Labels<std::uint16_t>(TELV::IMAGE_GREY_16, CSize(3, 2, 2), {0, 1, 1}, 9);
    StLabelingData d;
    CExtractorLabelData::Extract(*a, d);
    // The attribute 9 announces the labels 0 to 8, so the record reaches 8 although the pixels
    // stop at 1. The number of labels counts those that occur, here 0 and 1.
    EXPECT_EQ(d.uMaxLabel, 8u);
    EXPECT_EQ(d.uNoOfLabels, 2u);
    // A value at or above the attribute extends the record.
    auto b = Labels<std::uint32_t>(TELV::IMAGE_GREY_32, CSize(3, 2, 2), {0, 70000, 2}, 2);
    // The same record is filled again and again in this test, so each extraction must replace the
    // sizes and counts of the one before, whether the new record is longer or shorter.
    CExtractorLabelData::Extract(*b, d);
    EXPECT_EQ(d.uMaxLabel, 70000u);
    EXPECT_EQ(d.uNoOfLabels, 3u);
    EXPECT_EQ(d.vNoOfPixels[70000], 4u);
    // A mono image: its byte value is a label, the numbers below it empty.
    auto c = Labels<std::uint8_t>(TELV::IMAGE_BINARY_FG, CSize(4, 3), {0, 255, 0}, 2);
    CExtractorLabelData::Extract(*c, d);
    EXPECT_EQ(d.uMaxLabel, 255u);
    EXPECT_EQ(d.uNoOfLabels, 2u);
    EXPECT_EQ(d.uDim, 2u);
    // 2-D: no z box; an occurring label keeps z offset 1 and size 0.
    EXPECT_EQ(d.vBoxOffsetZ[255], 1);
    EXPECT_EQ(d.vBoxSizeZ[255], 0);
    // The three values repeat over 4x3 pixels, which puts 255 at the indices 1, 4, 7 and 10. These
    // lie in the rows 0, 1, 1 and 2, hence a height of 3.
    EXPECT_EQ(d.vBoxSizeY[255], 3);
}

// Checks the record in both directions: first the entries the conversion to a map writes, then
// that Set rebuilds an equal record from such a map. The second half needs a record without empty
// labels, because those are left out of the map.
TEST(LabelingData, ValueMapRoundTripsThroughSet) {
    auto img = Small3d();
    StLabelingData d;
    CExtractorLabelData::Extract(*img, d);
    CValueMap map = d;
    EXPECT_EQ(LongAt(map, "no. of labels"), 4);
    EXPECT_EQ(LongAt(map, "maximum label"), 4);
    EXPECT_EQ(LongAt(map, "dim"), 3);
    EXPECT_EQ(map.Entry(CValue_Key("Objects/object 0/object"), true)->String(), "Background");
    EXPECT_EQ(map.Entry(CValue_Key("Objects/object 4/object"), true)->String(), "4");
    EXPECT_EQ(LongAt(map, "Objects/object 2/no. of voxels"), 4);
    EXPECT_EQ(LongAt(map, "Objects/object 2/size/z"), 4);
    EXPECT_TRUE(map.Entry(CValue_Key("Objects/object 2/on border"), true)->Bool());
    EXPECT_FALSE(map.HasEntry(CValue_Key("Objects/object 3")));  // empty label: no entry

    // Every label must be listed to be read back; fill label 3 in.
    StLabelingData full = d;
    // A pixel count other than 0 is what makes the conversion list label 3. Size and offset are
    // set too, so that the comparison after reading back covers real values in them.
    full.vNoOfPixels[3] = 1;
    full.vBoxSizeX[3] = full.vBoxSizeY[3] = full.vBoxSizeZ[3] = 1;
    full.vBoxOffsetX[3] = full.vBoxOffsetY[3] = full.vBoxOffsetZ[3] = 2;
    CValueMap fullMap = full;
    StLabelingData back;
    back.Set(fullMap);
    // The extraction counted the four labels that occur, while Set arrives at 4 + 1 = 5. Without
    // this adjustment the comparison below would fail on that one field.
    full.uNoOfLabels = full.uMaxLabel + 1;  // Set counts every label
    EXPECT_TRUE(back == full);
    EXPECT_FALSE(back != full);
    back.vBoxOffsetZ[1] += 1;  // every axis counts
    EXPECT_FALSE(back == full);

    // An empty label has no entry, so its map cannot be read back.
    EXPECT_THROW(back.Set(map), TELV::CExNoData);
}

TEST(LabelingData, TwoDimensionalMapHasNoZ) {
    // All three labels occur in the repeated values, so each gets an entry and the map can be read
    // back without filling anything in.
    auto img = Labels<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(4, 3), {0, 1, 2, 0, 1, 1}, 3);
    StLabelingData d;
    CExtractorLabelData::Extract(*img, d);
    CValueMap map = d;
    EXPECT_TRUE(map.HasEntry(CValue_Key("Objects/object 1/no. of pixels")));
    EXPECT_FALSE(map.HasEntry(CValue_Key("Objects/object 1/no. of voxels")));
    EXPECT_FALSE(map.HasEntry(CValue_Key("Objects/object 1/size/z")));
    EXPECT_TRUE(map.HasEntry(CValue_Key("Objects/object 1/offset/y")));
    StLabelingData back;
    back.Set(map);
    EXPECT_EQ(back.uDim, 2u);
    EXPECT_EQ(back.vNoOfPixels, d.vNoOfPixels);
    EXPECT_EQ(back.vBoxSizeX, d.vBoxSizeX);
    EXPECT_EQ(back.vBoxOffsetY, d.vBoxOffsetY);
    EXPECT_EQ(back.vOnBorder, d.vOnBorder);
    // The map has no z size to read, yet the vector must still hold one 0 for each of the three
    // labels, so that indexing by label stays valid on all axes.
    EXPECT_EQ(back.vBoxSizeZ, (std::vector<std::int64_t>(3, 0)));
    // Without "dim" a map is 3-D and lacks "no. of voxels".
    map.RemoveEntry(CValue_Key("dim"));
    EXPECT_THROW(back.Set(map), TELV::CExNoData);
    // Large numbers keep their low 32 bits.
    d.vNoOfPixels[1] = (std::uint64_t{1} << 32) + 5;
    // The count 2^32 + 5 does not fit the 32-bit map value, which keeps 5. A map is therefore no
    // lossless store for objects of 2^32 pixels or more.
    CValueMap wide = d;
    EXPECT_EQ(LongAt(wide, "Objects/object 1/no. of pixels"), 5);
}

TEST(LabelingData, SetRefusesBadMapsBeforeChangingTheRecord) {
    auto img = Labels<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(3, 2), {1, 2, 0}, 3);
    StLabelingData good;
    CExtractorLabelData::Extract(*img, good);
    const CValueMap base = good;
    // One way to spoil a map that could be read, with the message Set must then give.
    struct Case {
        std::function<void(CValueMap&)> change;
        std::string message;
    };
    // A missing entry and an entry of the wrong type share one message, which is why removing "no.
    // of labels" and storing "maximum label" as a string are expected to read alike.
    const Case cases[] = {
        {[](CValueMap& m) { m.RemoveEntry(CValue_Key("no. of labels")); },
         "map labels entry 'no. of labels' not found / not of type integer!"},
        {[](CValueMap& m) { m.SetEntry(CValue_Key("maximum label"), new TELV::CValueString("2")); },
         "map labels entry 'maximum label' not found / not of type integer!"},
        {[](CValueMap& m) { m.SetEntry(CValue_Key("Objects"), new TELV::CValueLong(1)); },
         "map labels entry 'Objects' not found / not of type map!"},
        {[](CValueMap& m) { m.SetEntry(CValue_Key("dim"), new TELV::CValueLong(0)); },
         "map labels entry 'dim' contains invalid dimension ')0', only 1, 2 or 3 is supported."},
        {[](CValueMap& m) { m.SetEntry(CValue_Key("dim"), new TELV::CValueLong(4)); },
         "map labels entry 'dim' contains invalid dimension ')4', only 1, 2 or 3 is supported."},
        {[](CValueMap& m) { m.SetEntry(CValue_Key("maximum label"), new TELV::CValueLong(-1)); },
         "map labels entry 'maximum label' holds -1: a negative maximum label is not supported."},
    };
    for (const auto& c : cases) {
        CValueMap m = base;
        c.change(m);
        // The target starts as a filled record and not an empty one, so a Set that assigned some
        // fields before it found the fault would show up as a difference from good.
        StLabelingData d = good;
        EXPECT_EQ(XeloWhat([&] { d.Set(m); }), c.message);
        EXPECT_TRUE(d == good) << c.message;
    }
    // A maximum label beyond the listed objects fails on the first unlisted
    // label before anything is sized (an attribute file may say anything).
    {
        CValueMap m = base;
        m.SetEntry(CValue_Key("maximum label"), new TELV::CValueLong(2000000000));
        StLabelingData d = good;
        EXPECT_THROW(d.Set(m), TELV::CExNoData);
        EXPECT_TRUE(d == good);
    }
    // "no. of labels" is only checked: Set counts maximum label + 1.
    CValueMap m = base;
    // The entry must be present and an integer, but its value is not used: 77 is accepted, and the
    // result is 2 + 1 = 3 from the maximum label.
    m.SetEntry(CValue_Key("no. of labels"), new TELV::CValueLong(77));
    StLabelingData d;
    d.Set(m);
    EXPECT_EQ(d.uNoOfLabels, 3u);
}

TEST(LabelingData, GetValueMapOfObjectRefusesAnUnknownDimension) {
    StLabelingData d;
    d.uDim = 5;
    // Two labels, 0 and 1. Only label 1 is given pixels, so that it counts as occurring.
    d.Resize(2);
    d.vNoOfPixels[1] = 3;
    CValueMap m;
    EXPECT_EQ(XeloWhat([&] { d.GetValueMapOfObject(1, m); }),
              "unsupported dimension '5', only 1, 2 or 3 is supported.");
    // The name and the pixel count are written before the dimension is looked at, so a caller that
    // catches the exception is left with a partly filled map.
    EXPECT_TRUE(m.HasEntry(CValue_Key("Objects/object 1/object")));
    EXPECT_TRUE(m.HasEntry(CValue_Key("Objects/object 1/no. of pixels")));
    // A record sized for no label lists none.
    d.Resize(0);
    // The maximum label is the size less one in unsigned 32-bit arithmetic, so size 0 wraps to
    // 4294967295. Code that loops up to uMaxLabel must treat this record separately; the
    // conversion below has to list nothing, and as no object is visited the dimension 5 raises no
    // error either.
    EXPECT_EQ(d.uMaxLabel, 4294967295u);
    CValueMap none = d;
    EXPECT_FALSE(none.HasEntry(CValue_Key("Objects")));
}

TEST(LabelingData, ExtractionRefusals) {
    StLabelingData d;
    auto plain = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(3, 3), {1});
    const std::string notLabelled =
        "image seems not to be a labeled image. attributes key 'Image/ContentType' is missing or does not have the "
        "value 'Labeled'.";
    // The content type is tested before the label count: a missing type and a different one give
    // the same message, and only with "Labeled" set does the missing count get reported.
    EXPECT_EQ(XeloWhat([&] { CExtractorLabelData::Extract(*plain, d); }), notLabelled);
    TELV::CZarnHeaderTools::SetContentType(*plain, "Distances");
    EXPECT_EQ(XeloWhat([&] { CExtractorLabelData::Extract(*plain, d); }), notLabelled);
    TELV::CZarnHeaderTools::SetContentType(*plain, "Labeled");
    EXPECT_EQ(XeloWhat([&] { CExtractorLabelData::Extract(*plain, d); }),
              "extracting label number failed. not a labelled image?");
    // The count is read as unsigned, so -1 appears in the message as 4294967295. The value 100000
    // is more than the 256 different labels an 8-bit pixel can hold.
    for (const std::int32_t count : {0, -1, 100000}) {
        plain->Attributes().SetEntry(CValue_Key(TELV::CZarnHeaderTools::c_sTagLabels), new TELV::CValueLong(count));
        EXPECT_EQ(XeloWhat([&] { CExtractorLabelData::Extract(*plain, d); }),
                  "invalid label number. (labels=" + std::to_string(static_cast<std::uint32_t>(count)) + ").");
    }
    auto f = Labels<float>(TELV::IMAGE_GREY_F, CSize(2, 2), {1.0f}, 2);
    EXPECT_EQ(XeloWhat([&] { CExtractorLabelData::Extract(*f, d); }),
              "invalid label image type 'IMAGE_GREY_F' (not mono nor gray 8/16/32 bit)");
    // The fifth value, index 4 in rows of three, lies at (1,1,0), the place the message names. As
    // a maximum label, 4294967295 would need a record of 2^32 entries, a size that wraps to 0 in
    // 32 bits.
    auto huge = Labels<std::uint32_t>(TELV::IMAGE_GREY_32, CSize(3, 2, 2), {1, 2, 3, 4, 0xFFFFFFFFu, 0}, 5);
    StLabelingData kept = d;
    EXPECT_EQ(XeloWhat([&] { CExtractorLabelData::Extract(*huge, d); }),
              "invalid label value 4294967295 at (1,1,0): labels must stay below 4294967295.");
    EXPECT_TRUE(d == kept);
}

TEST(LabelingData, InPlaceExtractionStoresTheMapAmongTheFeatures) {
    auto img = Small3d();
    CExtractorLabelData::Extract(*img);
    EXPECT_EQ(std::string(CExtractorLabelData::KeyToLabelData()), "Objects");
    // "Objects" appears twice in the longer path below: the first is the key under which the whole
    // map is stored among the features, the second is the list of objects inside that map.
    EXPECT_EQ(LongAt(img->Attributes(), "Features/Objects/maximum label"), 4);
    EXPECT_EQ(LongAt(img->Attributes(), "Features/Objects/Objects/object 1/no. of voxels"), 3);
    CValueMap map;
    map.SetEntry(CValue_Key("stale"), new TELV::CValueLong(1));
    CExtractorLabelData::Extract(*img, map);
    // Extracting into a map replaces its content and does not merge with it, so entries from
    // earlier use are gone.
    EXPECT_FALSE(map.HasEntry(CValue_Key("stale")));
    EXPECT_EQ(LongAt(map, "no. of labels"), 4);
}

// Random label images of every label type, 2-D and 3-D, in one run of
// find_objects and bincount.
TEST(LabelingData, ExtractionEqualsFindObjectsAndBincount) {
    XELO_REQUIRE_PEER("numpy, scipy");
    CExchange ex("crosscheck_measurement.py");
    std::mt19937 rng(61);
    // T appears in no parameter, so it cannot be deduced; the calls below must name it through
    // run.operator()<T>.
    auto run = [&]<class T>(const TELV::IImage::CType& type, const char* dt, const CSize& s, std::uint32_t labels) {
        std::vector<T> v(static_cast<std::size_t>(s.x * s.y * s.z));
        // Both ends of the distribution are included, so the labels run from 0 to labels - 1 and
        // agree with the count passed to Labels. Some may never be drawn and then appear as empty
        // labels.
        std::uniform_int_distribution<std::uint32_t> pick(0, labels - 1);
        // Runs of equal labels along x, as in a real label image.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i % 3 == 0 || i == 0) ? static_cast<T>(pick(rng)) : v[i - 1];
        auto img = Labels<T>(type, s, v, labels);
        StLabelingData d;
        CExtractorLabelData::Extract(*img, d);
        std::vector<std::int64_t> rows;
        // Eight numbers per label, empty labels included, so a label's position in the list is its
        // number times eight. The loop ends because the extraction refuses 4294967295 as a label.
        for (std::uint32_t n = 0; n <= d.uMaxLabel; ++n) {
            const bool has = d.vNoOfPixels[n] != 0;
            rows.push_back(static_cast<std::int64_t>(d.vNoOfPixels[n]));
            rows.push_back(d.vBoxOffsetX[n]);
            rows.push_back(d.vBoxSizeX[n]);
            // Axes the image lacks are sent as 0. Passing the record's own values would not do: an
            // occurring label in a 2-D image carries z offset 1.
            rows.push_back(s.Dim() >= 2 && has ? d.vBoxOffsetY[n] : 0);
            rows.push_back(s.Dim() >= 2 && has ? d.vBoxSizeY[n] : 0);
            rows.push_back(s.Dim() >= 3 && has ? d.vBoxOffsetZ[n] : 0);
            rows.push_back(s.Dim() >= 3 && has ? d.vBoxSizeZ[n] : 0);
            rows.push_back(d.vOnBorder[n] ? 1 : 0);
        }
        ex.Line(std::string("extract\t") + dt + "\t" + std::to_string(s.x) + "\t" + std::to_string(s.y) + "\t" +
                std::to_string(s.Dim() == 3 ? s.z : 0) + "\t" + ex.Write(v) + "\t" + ex.Write(rows));
    };
    run.operator()<std::uint8_t>(TELV::IMAGE_GREY_8, "u8", CSize(23, 17, 9), 40);
    run.operator()<std::uint8_t>(TELV::IMAGE_BINARY_FG, "u8", CSize(31, 12), 7);
    run.operator()<std::uint16_t>(TELV::IMAGE_GREY_16, "u16", CSize(19, 21, 13), 900);
    run.operator()<std::uint16_t>(TELV::IMAGE_GREY_16, "u16", CSize(40, 30), 300);
    run.operator()<std::uint32_t>(TELV::IMAGE_GREY_32, "u32", CSize(17, 15, 11), 2000);
    // The newline before the 0 matters: without it the text would also be found inside "10
    // mismatches".
    ex.ExpectSummary("\n0 mismatches");
}

// ---- Otsu ------------------------------------------------------------------------------------

TEST(Otsu, EdgeCases) {
    std::vector<std::uint32_t> h(256, 0);
    EXPECT_EQ(COtsu::CalculateThreshold({}), 0u);
    EXPECT_EQ(COtsu::CalculateThreshold(h), 0u);  // all empty
    h[40] = 7;
    // With a single occupied bin one side of any split is empty, so there is no candidate and the
    // result is 0.
    EXPECT_EQ(COtsu::CalculateThreshold(h), 0u);  // one occupied bin
    h[200] = 3;
    // The result is the first bin of the upper class. Each split from 41 to 200 parts bin 40 from
    // bin 200 equally well, so a later equal split must not replace the first.
    EXPECT_EQ(COtsu::CalculateThreshold(h), 41u);  // the first of equal splits
    std::vector<std::uint32_t> ends(256, 0);
    ends[0] = 5;
    ends[255] = 9;
    EXPECT_EQ(COtsu::CalculateThreshold(ends), 1u);
    // 1024 bins, two adjacent flat modes whose best split lies at bin 700.
    std::vector<std::uint32_t> wide(1024, 0);
    for (int i = 680; i < 720; ++i) wide[static_cast<std::size_t>(i)] = 1000;
    // The occupied bins 680 to 719 are equally high, so the best split halves them: 680 to 699
    // below, 700 to 719 above.
    EXPECT_EQ(COtsu::CalculateThreshold(wide), 700u);
    // Leading empty bins are never candidates, trailing ones end the search.
    std::vector<std::uint32_t> lead(300, 0);
    lead[100] = 4;
    lead[101] = 4;
    EXPECT_EQ(COtsu::CalculateThreshold(lead), 101u);
}

// True when the best split beats every other by a relative 2e-5 in double
// precision: the single-precision search then finds the same split.
bool ClearWinner(const std::vector<std::uint32_t>& h) {
    const std::size_t n = h.size();
    double total = 0, moment = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += h[i];
        moment += double(i) * h[i];
    }
    std::vector<double> sigma;
    double w0 = 0, m0 = 0;
    // Here k is the first bin of the upper class. w0 and m0 are the pixel count and first moment
    // of the bins below k, kept as running sums; the upper class is the total less these.
    for (std::size_t k = 1; k < n; ++k) {
        w0 += h[k - 1];
        m0 += double(k - 1) * h[k - 1];
        const double w1 = total - w0;
        // A split with an empty side has no mean there and would divide by zero.
        if (w0 == 0 || w1 == 0) continue;
        const double d = m0 / w0 - (moment - m0) / w1;
        // Between-class variance up to a constant factor, which does not affect the ranking. For
        // the bins {2, 0, 2}, k = 1 gives 2 * 2 * (0 - 2)^2 = 16 and k = 2 gives 16 again: a tie
        // caused by the empty bin.
        sigma.push_back(w0 * w1 * d * d);
    }
    std::sort(sigma.begin(), sigma.end());
    // After sorting, only the two largest need comparing. Fewer than two candidates count as no
    // clear winner, so such a histogram is passed over.
    return sigma.size() >= 2 && sigma[sigma.size() - 1] > sigma[sigma.size() - 2] * (1 + 2e-5);
}

// scikit-image returns the last bin of the lower class and COtsu the first bin of the upper one,
// hence the difference of one.
TEST(Otsu, EqualsSkimageThresholdPlusOne) {
    XELO_REQUIRE_PEER("numpy, skimage");
    CExchange ex("crosscheck_measurement.py");
    std::mt19937 rng(1061);
    int kept = 0;
    // Draws at most 400 histograms and stops at 12 accepted ones: the first eight have 256 bins,
    // the other four 1024. A rejected draw does not advance kept, so the next try has the same
    // size.
    for (int k = 0; k < 400 && kept < 12; ++k) {
        // Two smooth modes of random heights and places: far from ties.
        const std::size_t n = kept < 8 ? 256 : 1024;
        std::uniform_real_distribution<double> at(0.1, 0.9), width(0.01, 0.05), height(100, 5000);
        const double m1 = at(rng) * n, m2 = at(rng) * n, w1 = width(rng) * n, w2 = width(rng) * n;
        const double h1 = height(rng), h2 = height(rng);
        std::vector<std::uint32_t> h(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double a = (i - m1) / w1, b = (i - m2) / w2;
            // The added 0 to 6 counts put pixels into bins far from both modes, where the curves
            // fall below 1 and truncate to 0. Empty bins between the modes would make neighbouring
            // splits tie.
            h[i] = static_cast<std::uint32_t>(h1 * std::exp(-a * a) + h2 * std::exp(-b * b) + (rng() % 7));
        }
        if (!ClearWinner(h)) continue;
        ++kept;
        ex.Line("otsu\t" + ex.Write(h) + "\t" + std::to_string(COtsu::CalculateThreshold(h)));
    }
    // Keeps the test from passing on few or no histograms if nearly all draws were rejected.
    EXPECT_GE(kept, 8);
    ex.ExpectSummary("\n0 mismatches");
}

}  // namespace

}  // namespace labelingdatatest
