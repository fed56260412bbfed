// Labeling data: the extraction against scipy's find_objects and numpy's
// bincount, the worked cases, the value-map form and its reading back, the
// refusals (content type, label count, pixel type, absurd counts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "MeasurementTestUtil.h"
#include "ZarnMeasurement/LabelingData.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;
using zarnmeasure::Message;

namespace {

// T must be given by the caller, since it cannot be deduced from a lambda, and it has to match the
// pixel width of type because At<T> writes the pixels as T. The declared count goes into the
// header independently of the pixel values, so a test can make the two disagree.
template <class T>
std::unique_ptr<CImage> Labels(const IImage::CType& type, const CSize& size, std::uint64_t declared,
                               const std::function<T(std::int64_t, std::int64_t, std::int64_t)>& f) {
    auto img = std::make_unique<CImage>(type, size);
    // Axes the size does not have count as one layer, so f is still called with y or z equal to 0.
    const std::int64_t nz = size.Dim() == 3 ? size.z : 1, ny = size.Dim() >= 2 ? size.y : 1;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) telvtest::At<T>(*img, x, y, z) = f(x, y, z);
    // This also marks the image as labeled: without it Extract refuses the image over its content
    // type, as the plain image in Refusals shows.
    CZarnHeaderTools::SetNumberOfLabels(*img, declared);
    return img;
}

}  // namespace

TEST(LabelingData, ExtractionAgreesWithFindObjectsAndBincount) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    zarntest::CLcg rng(21);
    // Blocks of labels 0..40 with gaps, as 16-bit.
    const CSize size(23, 17, 13);
    // For this size v reaches at most 4 + 10 + 15 = 29, which matches the declared count of 30.
    // The values 3, 10, 17 and 24 leave remainder 3 and become background, so the record gets
    // empty slots between used ones. Draws below 0.15 punch holes into the blocks.
    auto img = Labels<std::uint16_t>(IMAGE_GREY_16, size, 30, [&](auto x, auto y, auto z) {
        const int v = int((x / 5) + 5 * (y / 6) + 15 * (z / 7));
        return std::uint16_t(rng.Next() < 0.15 ? 0 : (v % 7 == 3 ? 0 : v));
    });
    // A nonzero image offset shows that box offsets include it; the script adds the same 10, 20
    // and 30 to its x, y and z starts.
    CZarnHeaderTools::SetOffset(*img, 10, 20, 30);
    StLabelingData data;
    CExtractorLabelData::Extract(*img, data);
    std::vector<double> pixels;
    for (std::uint16_t v : telvtest::Pixels<std::uint16_t>(*img)) pixels.push_back(v);
    // find_objects ignores 0, so the script passes a + 1 and label l, background included, lands
    // at index l. The 29 is the declared count minus one, the lower limit of the maximum label.
    // Each label yields eight numbers, and the maximum label and the count of occurring labels
    // follow at the end. The shape is given as z, y, x.
    const auto want = zarntest::Numpy(
        "a = a0.astype(np.int64)\n"
        "m = max(int(a.max()), 29)\n"
        "c = np.bincount(a.ravel(), minlength=m + 1)\n"
        "out = []\n"
        "objs = scipy.ndimage.find_objects(a + 1)\n"
        "for l in range(m + 1):\n"
        "    s = objs[l] if l < len(objs) else None\n"
        "    if c[l] == 0 or s is None:\n"
        "        out += [0, 0, 0, 0, 0, 0, 0, 0]\n"
        "        continue\n"
        "    z, y, x = s\n"
        "    border = any(t.start == 0 or t.stop == n for t, n in zip(s, a.shape))\n"
        "    out += [c[l], x.stop - x.start, y.stop - y.start, z.stop - z.start, x.start + 10, y.start + 20, z.start + 30, border]\n"
        "out += [m, np.count_nonzero(c)]",
        {pixels}, {13, 17, 23});
    // Fatal on mismatch, because the loop below indexes want by label.
    ASSERT_EQ(want.size(), 8 * std::size_t(data.nMaxLabel + 1) + 2);
    EXPECT_EQ(data.nMaxLabel, want[want.size() - 2]);
    EXPECT_EQ(data.nNoOfLabels, want[want.size() - 1]);
    EXPECT_EQ(data.nDim, 3u);
    for (std::size_t l = 0; l <= data.nMaxLabel; ++l) {
        const double* w = &want[8 * l];
        EXPECT_EQ(double(data.vNoOfVoxels[l]), w[0]) << l;
        EXPECT_EQ(double(data.vBoxSizeX[l]), w[1]) << l;
        EXPECT_EQ(double(data.vBoxSizeY[l]), w[2]) << l;
        EXPECT_EQ(double(data.vBoxSizeZ[l]), w[3]) << l;
        // For a label without voxels only the count and the zero box sizes are compared, not its
        // offsets or border flag.
        if (w[0] == 0) continue;
        EXPECT_EQ(double(data.vBoxOffsetX[l]), w[4]) << l;
        EXPECT_EQ(double(data.vBoxOffsetY[l]), w[5]) << l;
        EXPECT_EQ(double(data.vBoxOffsetZ[l]), w[6]) << l;
        EXPECT_EQ(double(data.vOnBorder[l]), w[7]) << l;
    }
}

TEST(LabelingData, WorkedCases) {
    // 2-D 16-bit, count 4, pixels 0, 1, 3.
    auto a = Labels<std::uint16_t>(IMAGE_GREY_16, CSize(5, 4), 4,
                                   [](auto x, auto y, auto) { return std::uint16_t(x == 2 && y == 1 ? 1 : x == 3 && y == 2 ? 3 : 0); });
    StLabelingData d;
    CExtractorLabelData::Extract(*a, d);
    EXPECT_EQ(d.nMaxLabel, 3u);
    // Labels 0, 1 and 3 occur; label 2 keeps an empty slot and is not counted.
    EXPECT_EQ(d.nNoOfLabels, 3u);
    EXPECT_EQ(d.vNoOfVoxels[2], 0u);
    EXPECT_EQ(d.vBoxSizeX[2], 0);
    EXPECT_EQ(d.vBoxOffsetX[2], 0);
    EXPECT_FALSE(d.vOnBorder[1]);
    EXPECT_TRUE(d.vOnBorder[0]);
    // In 2-D the z extent is stored as size 0 with offset 1, not as one layer at 0.
    EXPECT_EQ(d.vBoxSizeZ[1], 0);
    EXPECT_EQ(d.vBoxOffsetZ[1], 1);
    // 8-bit, count 2, a pixel 9: ten slots.
    auto b = Labels<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4), 2, [](auto x, auto y, auto) { return std::uint8_t(x == 1 && y == 1 ? 9 : 1); });
    // d still holds the previous result, so this also checks that Extract replaces the record and
    // its sizes.
    CExtractorLabelData::Extract(*b, d);
    // The maximum label is the larger of declared count minus one and the highest pixel: max(2 -
    // 1, 9) = 9.
    EXPECT_EQ(d.nMaxLabel, 9u);
    EXPECT_EQ(d.vNoOfVoxels.size(), 10u);
    EXPECT_EQ(d.nNoOfLabels, 2u);  // 1 and 9 occur, 0 does not
    // A volume of depth 1: every label on the border.
    auto c = Labels<std::uint32_t>(IMAGE_GREY_32, CSize(6, 6, 1), 3, [](auto x, auto y, auto) { return std::uint32_t(x > 1 && x < 4 && y > 1 && y < 4 ? 2 : 1); });
    CExtractorLabelData::Extract(*c, d);
    EXPECT_TRUE(d.vOnBorder[1]);
    // Label 2 covers only x and y 2 to 3 of 6, so it is on the border purely because slice 0 is
    // both the first and the last.
    EXPECT_TRUE(d.vOnBorder[2]);
}

TEST(LabelingData, ValueMapFormAndReadingBack) {
    auto img = Labels<std::uint8_t>(IMAGE_GREY_8, CSize(11, 3, 2), 11, [](auto x, auto, auto) { return std::uint8_t(x); });
    StLabelingData d;
    CExtractorLabelData::Extract(*img, d);
    CValueMap m = d;
    EXPECT_EQ(m.Entry(CValue_Key("maximum label"), true)->Long(), 10);
    // Object numbers are zero-padded to the digits of the maximum label, here two for 10, while
    // the "object" entry below holds the plain number, or "Background" for label 0.
    EXPECT_TRUE(m.HasEntry(CValue_Key("Objects/object 00/no. of voxels")));
    EXPECT_TRUE(m.HasEntry(CValue_Key("Objects/object 10/size/z")));
    EXPECT_EQ(std::string(m.Entry(CValue_Key("Objects/object 00/object"), true)->String().c_str()), "Background");
    EXPECT_EQ(std::string(m.Entry(CValue_Key("Objects/object 07/object"), true)->String().c_str()), "7");
    StLabelingData back;
    back.Set(m);
    EXPECT_TRUE(back == d);
    // Flipping one flag proves that the comparison covers the border flags too.
    back.vOnBorder[3] = !back.vOnBorder[3];
    EXPECT_FALSE(back == d);
    // The map stored in the attributes is the same map.
    CValueMap direct;
    CExtractorLabelData::Extract(*img, direct);
    CExtractorLabelData::Extract(*img);
    EXPECT_TRUE(img->Attributes().HasEntry(CValue_Key("Features/Objects/Objects/object 03/offset/x")));
    EXPECT_EQ(direct.Entry(CValue_Key("Objects/object 03/offset/x"), true)->Long(), 3);
    // 2-D: pixels, no z; a map without "dim" reads as 3-D.
    auto flat = Labels<std::uint8_t>(IMAGE_GREY_8, CSize(3, 3), 1, [](auto, auto, auto) { return std::uint8_t(0); });
    CExtractorLabelData::Extract(*flat, d);
    m = d;
    EXPECT_TRUE(m.HasEntry(CValue_Key("Objects/object 0/no. of pixels")));
    EXPECT_FALSE(m.HasEntry(CValue_Key("Objects/object 0/size/z")));
    back.Set(m);
    EXPECT_EQ(back.nDim, 2u);
    // Without "dim" the reader assumes 3-D and looks for voxels, but the 2-D map only has "no. of
    // pixels".
    m.RemoveEntry(CValue_Key("dim"));
    EXPECT_EQ(Message([&] { back.Set(m); }), "No entry found for key 'object 0/no. of voxels'.");
    // Gaps: the first missing object fails; after Resize alone there are no "Objects".
    StLabelingData r;
    r.nDim = 3;
    r.Resize(3);
    m = r;
    EXPECT_EQ(m.Size(), 3u);
    EXPECT_EQ(Message([&] { back.Set(m); }), "map labels entry 'Objects' not found / not of type map!");
    CValueMap noLabels;
    EXPECT_EQ(Message([&] { back.Set(noLabels); }), "map labels entry 'no. of labels' not found / not of type integer!");
    m = d;
    m.SetEntry(CValue_Key("dim"), new CValueLong(4));
    EXPECT_NE(Message([&] { back.Set(m); }).find("'dim'"), std::string::npos);
}

TEST(LabelingData, Refusals) {
    CImage plain(IMAGE_GREY_8, CSize(4, 4));
    StLabelingData d;
    d.Resize(2);
    // Kept to verify at the end that none of the refused calls changed d.
    const StLabelingData before = d;
    EXPECT_EQ(Message([&] { CExtractorLabelData::Extract(plain, d); }),
              "image seems not to be a labeled image. attributes key 'Image/ContentType' is missing or does not have "
              "the value 'Labeled'.");
    auto zero = Labels<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4), 0, [](auto, auto, auto) { return std::uint8_t(0); });
    EXPECT_EQ(Message([&] { CExtractorLabelData::Extract(*zero, d); }), "invalid label number. (labels=0).");
    auto f = std::make_unique<CImage>(IMAGE_GREY_F, CSize(4, 4));
    CZarnHeaderTools::SetNumberOfLabels(*f, 3);
    EXPECT_EQ(Message([&] { CExtractorLabelData::Extract(*f, d); }),
              "invalid label image type 'IMAGE_GREY_F' (not mono nor gray 8/16/32 bit)");
    // Counts and values far beyond the pixels never size the record.
    auto huge = Labels<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4), 2000000000ull, [](auto, auto, auto) { return std::uint8_t(1); });
    // The pixels are all 1, so the refused label comes from the declared count alone; in the next
    // case it comes from the pixels, with only 2 declared.
    EXPECT_EQ(Message([&] { CExtractorLabelData::Extract(*huge, d); }), "label 1999999999 is far beyond the 16 pixels of the image.");
    auto wild = Labels<std::uint32_t>(IMAGE_GREY_32, CSize(4, 4), 2, [](auto x, auto, auto) { return std::uint32_t(x == 3 ? 4000000000u : 1); });
    EXPECT_EQ(Message([&] { CExtractorLabelData::Extract(*wild, d); }), "label 4000000000 is far beyond the 16 pixels of the image.");
    EXPECT_TRUE(d == before);
}

TEST(LabelingData, AMaximumLabelBeyondTheObjectsSizesNothing) {
    auto img = Labels<std::uint8_t>(IMAGE_GREY_8, CSize(3, 3, 2), 2, [](auto x, auto, auto) { return std::uint8_t(x % 2); });
    StLabelingData d;
    CExtractorLabelData::Extract(*img, d);
    CValueMap m = d;
    m.SetEntry(CValue_Key("maximum label"), new CValueLong(2000000000));
    StLabelingData back;
    // The padding follows the claimed maximum of ten digits, so the very first lookup misses the
    // one-digit keys the map really has.
    EXPECT_EQ(Message([&] { back.Set(m); }), "No entry found for key 'object 0000000000/no. of voxels'.");
    // The arrays must not be sized from "maximum label" before the objects are found, or a small
    // map could demand two billion slots.
    EXPECT_TRUE(back.vNoOfVoxels.empty());
}
