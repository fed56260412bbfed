// The watershed front end and its flooding: the neighbourhood and image
// checks with their texts, the flooding's own checks, constant images and
// markers, regions against scikit-image's regional minima, 32-bit and float
// levels, and the same labels as the Xelo watershed (which shares the
// flooding core) on 8- and 16-bit input for all eight neighbourhoods.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "../Filter/NumpyPeer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "Xelo/Algorithm/Segmentation/Watershed.h"
#include "ZarnBase/ENeighborhood.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnSegmentation/Watershed.h"
#include "ZarnSegmentation/WatershedImpl.h"
#include "ZarnSegmentation/WatershedTemplate.h"

namespace watershedtest {

using namespace TELV;
using telvtest::At;

namespace {

// The seed fixes the sequence, so one seed, size and scale give the same relief again. For integer
// T the product is truncated: Next() stays below 1 (the shuffle in Distinct relies on that too),
// so a scale of 40 gives the values 0 to 39 and many ties. The scale has to keep the product
// inside T's range, since converting an out-of-range double to an integer is undefined.
template <class T>
std::unique_ptr<CImage> Relief(const IImage::CType& type, const CSize& size, std::uint32_t seed, double scale) {
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(type, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) At<T>(*img, x, y, z) = T(rng.Next() * scale);
    return img;
}

// Distinct values: a shuffled ramp, scaled.
template <class T>
std::unique_ptr<CImage> Distinct(const IImage::CType& type, const CSize& size, std::uint32_t seed, double scale) {
    // Relies on an extent of 1 for the unused z of a 2-D size. An empty size would make n 0, and
    // the n - 1 that starts the shuffle would wrap round.
    const std::size_t n = std::size_t(size.x * size.y * size.z);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    zarntest::CLcg rng(seed);
    // Fisher-Yates from the top: the partner comes from 0 to i inclusive, so order stays a
    // permutation and no value repeats. With i = 3 a draw of 0.5 gives 0.5 * 4 = 2 and swaps
    // entries 3 and 2; a draw of 0.9 gives 3 and leaves the entry in place.
    for (std::size_t i = n - 1; i > 0; --i) std::swap(order[i], order[std::size_t(rng.Next() * double(i + 1))]);
    auto img = std::make_unique<CImage>(type, size);
    std::size_t k = 0;
    // The scale must keep neighbouring ramp values apart in T and the top one in range. For the
    // 1848 voxels of the 3-D case, 1e6 reaches 1.847e9, which fits 32 bits unsigned, and 1e-3
    // reaches 1.847, where floats lie far closer together than 0.001.
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) At<T>(*img, x, y, z) = T(double(order[k++]) * scale);
    return img;
}

// numpy wants the slowest axis first, the reverse of CSize: (14, 12, 11) becomes {11, 12, 14}. A
// 2-D size leaves z out, so that the array has as many axes as the footprint.
std::vector<int> Shape(const CSize& s) {
    if (s.Dim() == 3) return {int(s.z), int(s.y), int(s.x)};
    return {int(s.y), int(s.x)};
}

// Widening to double is exact for the 32-bit and float pixels used here, so distinct pixels stay
// distinct on the numpy side and the order of the grey values is kept.
template <class T>
std::vector<double> Values(const CImage& img) {
    std::vector<double> out;
    for (T v : telvtest::Pixels<T>(img)) out.push_back(double(v));
    return out;
}

// One row ties the id that the front end takes to the Python text for the same neighbourhood. The
// text is pasted unchanged into the batch's snippet, so it has to be a complete Python expression.
struct StNeighborhood {
    int id;
    // Has to agree with the id: it picks the 2-D or 3-D test image, and the front end refuses an
    // image whose dimension differs from the neighbourhood's.
    int dim;
    const char* footprint;  // the neighbourhood as a numpy footprint expression
};

// skimage footprints of the eight neighbourhoods (numpy axes z, y, x).
const StNeighborhood c_Neighborhoods[] = {
    {ENeighborhood::N4, 2, "scipy.ndimage.generate_binary_structure(2, 1)"},
    {ENeighborhood::N8, 2, "np.ones((3, 3), bool)"},
    {ENeighborhood::N6, 3, "scipy.ndimage.generate_binary_structure(3, 1)"},
    {ENeighborhood::N26, 3, "np.ones((3, 3, 3), bool)"},
};

}  // namespace

// The constructor does the whole run, so building a temporary is enough to provoke a check. The
// two forward-half cases show the order: id 1 on a 3-D image is refused for its dimension, and on
// a 2-D image, where the dimension fits, for being a half neighbourhood.
TEST(Watershed, FrontEndChecksInOrder) {
    CImage in2(IMAGE_GREY_8, CSize(5, 4)), out2(IMAGE_GREY_32, CSize(5, 4));
    CImage in3(IMAGE_GREY_8, CSize(4, 4, 3)), out3(IMAGE_GREY_32, CSize(4, 4, 3));
    CImage line(IMAGE_GREY_8, CSize(6)), outLine(IMAGE_GREY_32, CSize(6)), dbl(IMAGE_GREY_D, CSize(5, 4));
    struct Case {
        const char* name;
        std::function<void()> run;
        // Null where the wording is left open: then the case asks for an exception but does not
        // compare its text.
        const char* what;
    } cases[] = {
        {"3-D image, 2-D id", [&] { CWatershed(out3, in3, 0); },
         "Dimension of input image ('3') and neighborhood '2' ('4-neighborhood') do not match."},
        {"2-D image, 3-D id", [&] { CWatershed(out2, in2, 12); },
         "Dimension of input image ('2') and neighborhood '3' ('6-neighborhood') do not match."},
        {"forward half", [&] { CWatershed(out2, in2, 1); }, "Invalid neighborhood id '1'=>'4-neighborhood forward'."},
        {"forward half, 3-D", [&] { CWatershed(out3, in3, 1); },
         "Dimension of input image ('3') and neighborhood '2' ('4-neighborhood forward') do not match."},
        {"line id", [&] { CWatershed(out3, in3, 24); }, nullptr},
        {"too large", [&] { CWatershed(out2, in2, 35); }, "Invalid neighborhood id '35'=>'unknown neighborhood id'."},
        {"negative", [&] { CWatershed(out2, in2, -1); }, "Invalid neighborhood id '-1'=>'unknown neighborhood id'."},
        {"1-D", [&] { CWatershed(outLine, line, 0); }, nullptr},
        {"double", [&] { CWatershed(out2, dbl, 9); }, "Invalid image type 'IMAGE_GREY_D'."},
    };
    for (const Case& c : cases) {
        // WhatOf turns a call that returns normally into "(nothing thrown)", so the cases without
        // a text compare against that marker.
        const std::string what = telvtest::WhatOf(c.run);
        if (c.what != nullptr) EXPECT_EQ(what, c.what) << c.name;
        else EXPECT_NE(what, "(nothing thrown)") << c.name;
    }
    // A default-constructed front end has flooded nothing, and its label count must read 0 and not
    // be left undefined.
    EXPECT_EQ(CWatershed().Labels(), 0u);
}

// A refused call must leave its output as it was, so the checks have to come before the first
// write. The size texts name the images in different orders: input before output in the plain
// check, markers before input in the seeding check.
TEST(Watershed, FloodingChecksBeforeAnythingIsWritten) {
    CImage in(IMAGE_GREY_8, CSize(5, 4)), out(IMAGE_GREY_32, CSize(5, 4)), other(IMAGE_GREY_32, CSize(4, 4));
    // An extent of 32767, the number the message names, is refused already. One row of that length
    // reaches the check without a large image.
    CImage out16(IMAGE_GREY_16, CSize(5, 4)), big(IMAGE_GREY_8, CSize(32767, 1)), bigOut(IMAGE_GREY_32, CSize(32767, 1));
    CImage markersF(IMAGE_GREY_F, CSize(5, 4)), markersBg(IMAGE_BINARY_BG, CSize(5, 4)), small(IMAGE_GREY_8, CSize(4, 4));
    CImage markers32(IMAGE_GREY_32, CSize(5, 4));
    zarntest::Zero(in, markers32, markersF, markersBg, small);
    // 0xFFFFFFFD is 4294967293, one more than the largest label 4294967292, so this single marker
    // pixel is the smallest value that must be refused.
    At<std::uint32_t>(markers32, 1, 1) = 0xFFFFFFFDu;
    // A value that none of the refused runs would leave by chance over the whole image; it is
    // looked for again after the cases.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) At<std::uint32_t>(out, x, y) = 7;
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* what;
    } cases[] = {
        {"extent", [&] { CWatershed(bigOut, big, ENeighborhood::N4); }, "one image size is too big (max is 32767"},
        {"sizes", [&] { CWatershed(other, in, ENeighborhood::N8); }, "image sizes are not equal ((5,4) vs (4,4))."},
        {"output", [&] { CWatershed(out16, in, ENeighborhood::N8); },
         "output image type 'IMAGE_GREY_16' does not match (should be gray int 32bit)."},
        {"marker size", [&] { CWatershed(out, in, small, ENeighborhood::N8); },
         "seeding and input image sizes are not equal ((4,4) vs (5,4))."},
        {"marker type", [&] { CWatershed(out, in, markersF, ENeighborhood::N8); },
         "region seeding image type 'IMAGE_GREY_F' does not match (must be gray label type: int 8bit/16bit/32bit)."},
        {"binary background markers", [&] { CWatershed(out, in, markersBg, ENeighborhood::N8); },
         "Image type IMAGE_BINARY_BG not supported."},
        {"marker beyond the labels", [&] { CWatershed(out, in, markers32, ENeighborhood::N8); },
         "region seeding value 4294967293 exceeds the largest label 4294967292."},
    };
    for (const Case& c : cases) EXPECT_EQ(telvtest::WhatOf(c.run), c.what) << c.name;
    // Four cases, those with markers, have this image as their output. A pixel that is no longer 7
    // means that one of them wrote before it refused.
    for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(out)) ASSERT_EQ(v, 7u);
    CImage in3(IMAGE_GREY_8, CSize(3, 3, 3));
    // Calls the flooding directly, because the front end would refuse the pair by its id first.
    // The extents of in3 and out differ as well, so the expected text also shows that the
    // dimension is checked before the sizes.
    CWatershedTemplate<CNeighborhood2dDiffN4> flood;
    telvtest::RecordingProgress rec;
    EXPECT_EQ(telvtest::WhatOf([&] { flood.DoWatershed<unsigned char>(out, in3, nullptr, CNoConstraint(), &rec); }),
              "image dimension of input image and neighborhood does not match (3 vs 2).");
}

TEST(Watershed, ConstantImagesAndMarkers) {
    CImage flat(IMAGE_BINARY_FG, CSize(6, 5)), out(IMAGE_GREY_32, CSize(6, 5));
    zarntest::Zero(flat);
    // A flat image is one plateau and so one minimum: one region covers it, and no watershed pixel
    // arises because no second region exists to meet it.
    EXPECT_EQ(CWatershed(out, flat, ENeighborhood::N4).Labels(), 1u);
    for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(out)) ASSERT_EQ(v, 1u);
    CImage none(IMAGE_GREY_8, CSize(6, 5));
    zarntest::Zero(none);
    // With a marker image the regions start from the markers alone. No pixel is marked here, so
    // the flat minimum that gave one region above opens none.
    EXPECT_EQ(CWatershed(out, flat, none, ENeighborhood::N8).Labels(), 0u);
    // Pixels that no region reaches hold 0xFFFFFFFE, which keeps them apart from 0, the value of a
    // watershed pixel, and lies above the largest label.
    for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(out)) ASSERT_EQ(v, 0xFFFFFFFEu);
    // Markers 1 and 5 in a valley each: every marker keeps its value, the
    // regions meet on a watershed, Labels() is the largest marker.
    auto relief = Relief<std::uint16_t>(IMAGE_GREY_16, CSize(9, 7), 4, 50.0);
    // The other pixels are at most 49, so both valleys are full before the ridge at 1000 is
    // flooded. It spans all seven rows, which leaves no way round it under N4, and each of its
    // pixels then touches both regions.
    for (int y = 0; y < 7; ++y) At<std::uint16_t>(*relief, 4, y) = 1000;
    CImage markers(IMAGE_GREY_16, CSize(9, 7)), labels(IMAGE_GREY_32, CSize(9, 7));
    zarntest::Zero(markers);
    At<std::uint16_t>(markers, 1, 3) = 1;
    At<std::uint16_t>(markers, 7, 3) = 5;
    CWatershed seeded(labels, *relief, markers, ENeighborhood::N4);
    // Two regions exist, but the result is 5: with markers, Labels() must not be read as a count
    // of regions.
    EXPECT_EQ(seeded.Labels(), 5u);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 4; ++x) ASSERT_EQ(At<std::uint32_t>(labels, x, y), 1u) << x << "," << y;
        ASSERT_EQ(At<std::uint32_t>(labels, 4, y), 0u);
        for (int x = 5; x < 9; ++x) ASSERT_EQ(At<std::uint32_t>(labels, x, y), 5u) << x << "," << y;
    }
}

// The lowest and the highest value of each input type are levels like any
// other: two minima at the lowest value part a ridge at the highest, and an
// image all at the highest is one region.
TEST(Watershed, TheLowestAndHighestValueOfEachTypeAreFlooded) {
    // Doubles carry all the extremes exactly, 4294967295 and the largest float included, so one
    // table can serve the four types.
    struct Case {
        const IImage::CType* type;
        double lowest, highest;
    } cases[] = {
        {&IMAGE_GREY_8, 0, 255},
        {&IMAGE_GREY_16, 0, 65535},
        {&IMAGE_GREY_32, 0, 4294967295.0},
        {&IMAGE_GREY_F, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
    };
    // Builds an image of one row and writes through the pixel type that belongs to the image type,
    // since At needs the right width. The last branch takes whatever is not one of the three
    // integer types as float, so a new type in the table needs a branch of its own.
    const auto image = [](const IImage::CType& type, const std::vector<double>& values) {
        auto img = std::make_unique<CImage>(type, CSize(std::int64_t(values.size()), 1));
        for (std::size_t x = 0; x < values.size(); ++x) {
            const double v = values[x];
            if (type == IMAGE_GREY_8) At<std::uint8_t>(*img, std::int64_t(x), 0) = std::uint8_t(v);
            else if (type == IMAGE_GREY_16) At<std::uint16_t>(*img, std::int64_t(x), 0) = std::uint16_t(v);
            else if (type == IMAGE_GREY_32) At<std::uint32_t>(*img, std::int64_t(x), 0) = std::uint32_t(v);
            else At<float>(*img, std::int64_t(x), 0) = float(v);
        }
        return img;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->ToString());
        const double lo = c.lowest, hi = c.highest;
        // At the low level x = 0 opens region 1 and x = 4 region 2. At the high level x = 1 joins
        // 1 and x = 3 joins 2; x = 2 then touches both and becomes 0. A flooding that stopped
        // short of the highest value would leave the three middle pixels unlabelled.
        const auto ridge = image(*c.type, {lo, hi, hi, hi, lo});
        CImage out(IMAGE_GREY_32, CSize(5, 1));
        EXPECT_EQ(CWatershed(out, *ridge, ENeighborhood::N4).Labels(), 2u);
        EXPECT_EQ(telvtest::Pixels<std::uint32_t>(out), (std::vector<std::uint32_t>{1, 1, 0, 2, 2}));
        // The image has a single level, the highest. The output still holds 1, 1, 0, 2, 2 from the
        // ridge, so the run also has to overwrite old labels.
        const auto top = image(*c.type, {hi, hi, hi, hi, hi});
        EXPECT_EQ(CWatershed(out, *top, ENeighborhood::N4).Labels(), 1u);
        EXPECT_EQ(telvtest::Pixels<std::uint32_t>(out), std::vector<std::uint32_t>(5, 1));
    }
}

// With distinct grey values every regional minimum is one pixel and opens
// one region; 32-bit and float inputs flood one level per distinct value.
TEST(Watershed, RegionsAreTheRegionalMinimaOfScikitImage) {
    zarntest::CNumpyBatch batch;
    // The numpy results exist only after the batch has run, so the comparisons are stored here and
    // called at the end.
    std::vector<std::function<void()>> checks;
    for (const StNeighborhood& n : c_Neighborhoods) {
        const CSize size = n.dim == 2 ? CSize(37, 29) : CSize(14, 12, 11);
        for (bool asFloat : {false, true}) {
            std::unique_ptr<CImage> in = asFloat ? Distinct<float>(IMAGE_GREY_F, size, 17, 1e-3)
                                                 : Distinct<std::uint32_t>(IMAGE_GREY_32, size, 17, 1e6);
            CImage out(IMAGE_GREY_32, size);
            CWatershed ws(out, *in, n.id);
            const std::vector<double> values = asFloat ? Values<float>(*in) : Values<std::uint32_t>(*in);
            // Gives two numbers: how many pixels are regional minima (the mask summed) and how
            // many different values the image has. The second guards the premise of the first.
            const std::size_t id = batch.Add(std::string("out = [skimage.morphology.local_minima(a0, footprint=") +
                                                 n.footprint + ", indices=False).sum(), len(np.unique(a0))]",
                                             {values}, Shape(size));
            // The label and pixel counts are taken by value because ws and the images are gone
            // when the check runs; n may stay a reference, as it points into a table of static
            // lifetime.
            checks.push_back([&batch, &n, id, asFloat, labels = ws.Labels(), count = values.size()] {
                const std::vector<double> minima = batch.Result(id);
                ASSERT_EQ(minima.size(), 2u);
                // Without this, a scale that merged two values in T could form a minimum of
                // several pixels, which the mask counts more than once, and the next line would
                // fail for the wrong reason.
                ASSERT_EQ(minima[1], double(count)) << "values must be distinct";
                EXPECT_EQ(double(labels), minima[0]) << "id " << n.id << (asFloat ? " float" : " 32-bit");
            });
            // The largest label in the image must be the reported count, so the last region opened
            // really owns pixels. Watershed pixels are 0 and do not disturb the maximum.
            std::uint32_t largest = 0;
            for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(out)) {
                ASSERT_LE(v, ws.Labels());
                largest = std::max(largest, v);
            }
            EXPECT_EQ(largest, ws.Labels());
        }
    }
    batch.Run();
    for (auto& check : checks) check();
}

namespace {

// The two sides choose their neighbourhood differently, by the run-time id here and by the type XN
// there, so a caller has to pass a matching pair.
template <class ZN, class XN, class T>
void ExpectSameLabels(const IImage::CType& type, const CSize& size, int id) {
    // Ties are certain: the 41 x 33 image has 1353 pixels for at most 900 values. They matter
    // because the order within a level then decides where regions meet.
    auto in = Relief<T>(type, size, 23, sizeof(T) == 1 ? 40.0 : 900.0);  // plateaus and ties included
    CImage zarn(IMAGE_GREY_32, size), xelo(IMAGE_GREY_32, size);
    const std::uint64_t n = CWatershed(zarn, *in, id).Labels();
    Xelo::CWatershed<XN> ws;
    Xelo::CNoConstraint none;
    // The word template is needed because the type of ws depends on XN; without it the < would be
    // parsed as a comparison.
    const std::uint32_t m = ws.template DoWatershed<T>(xelo, *in, none);
    EXPECT_EQ(n, m) << "id " << id << " " << type.ToString();
    // Compares the label numbers themselves, not just the partition, so both sides must also open
    // their regions in the same order.
    EXPECT_EQ(telvtest::Pixels<std::uint32_t>(zarn), telvtest::Pixels<std::uint32_t>(xelo)) << "id " << id;
}

template <class ZN, class XN>
void BothTypes(const CSize& size, int id) {
    ExpectSameLabels<ZN, XN, std::uint8_t>(IMAGE_GREY_8, size, id);
    ExpectSameLabels<ZN, XN, std::uint16_t>(IMAGE_GREY_16, size, id);
}

}  // namespace

TEST(Watershed, SameLabelsAsTheXeloWatershedForEveryNeighborhood) {
    // Unequal extents, so that a mix-up of axes changes the labels and shows.
    const CSize s2(41, 33), s3(15, 13, 12);
    BothTypes<CNeighborhood2dDiffN4, Xelo::CNeighborhood2dDiffN4>(s2, ENeighborhood::N4);
    BothTypes<CNeighborhood2dDiffN6_1, Xelo::CNeighborhood2dDiffN6_1>(s2, ENeighborhood::N6_1);
    BothTypes<CNeighborhood2dDiffN6_2, Xelo::CNeighborhood2dDiffN6_2>(s2, ENeighborhood::N6_2);
    BothTypes<CNeighborhood2dDiffN8, Xelo::CNeighborhood2dDiffN8>(s2, ENeighborhood::N8);
    BothTypes<CNeighborhood3dDiffN6, Xelo::CNeighborhood3dDiffN6>(s3, ENeighborhood::N6);
    BothTypes<CNeighborhood3dDiffN14_1, Xelo::CNeighborhood3dDiffN14_1>(s3, ENeighborhood::N14_1);
    BothTypes<CNeighborhood3dDiffN14_2, Xelo::CNeighborhood3dDiffN14_2>(s3, ENeighborhood::N14_2);
    BothTypes<CNeighborhood3dDiffN26, Xelo::CNeighborhood3dDiffN26>(s3, ENeighborhood::N26);
}

// The pre-flooding by area: both keep a lake of n pixels when 2n - 1 reaches
// the limit and give a refused lake back at the end of its level (it is
// grown once, not once per pixel), so the labels are the same.
TEST(Watershed, SameAreaPreFloodingAsTheXeloWatershed) {
    const struct {
        CSize size;
        bool three;
    } cases[] = {{CSize(41, 33), false}, {CSize(15, 13, 12), true}};
    for (const auto& c : cases)
        for (std::uint32_t limit : {1u, 5u, 20u, 60u, 400u}) {
            // A scale of 12 leaves the values 0 to 11 and so lakes of many sizes. By the 2n - 1
            // rule limit 1 keeps a single pixel, 5 needs 3 pixels, 20 needs 11 (10 give 19), 60
            // needs 31 and 400 needs 201.
            auto in = Relief<std::uint8_t>(IMAGE_GREY_8, c.size, 29, 12.0);
            CImage zarn(IMAGE_GREY_32, c.size), xelo(IMAGE_GREY_32, c.size);
            telvtest::RecordingProgress progress;
            StAreaParameter zarnArea;
            zarnArea.limit = limit;
            Xelo::CAreaConstraint xeloArea;
            xeloArea.n = limit;
            std::uint32_t n = 0, m = 0;
            if (c.three) {
                // The neighbourhood is a template argument, so the dimension has to be chosen by a
                // branch. This side runs with a progress that is not cancelled, which must not
                // change the labels.
                n = CWatershedTemplate<CNeighborhood3dDiffN6>().DoWatershed<std::uint8_t>(zarn, *in, nullptr, zarnArea,
                                                                                          &progress);
                m = Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6>().DoWatershed<std::uint8_t>(xelo, *in, xeloArea);
            } else {
                n = CWatershedTemplate<CNeighborhood2dDiffN4>().DoWatershed<std::uint8_t>(zarn, *in, nullptr, zarnArea,
                                                                                          &progress);
                m = Xelo::CWatershed<Xelo::CNeighborhood2dDiffN4>().DoWatershed<std::uint8_t>(xelo, *in, xeloArea);
            }
            EXPECT_EQ(n, m) << c.size.ToString() << " limit " << limit;
            EXPECT_EQ(telvtest::Pixels<std::uint32_t>(zarn), telvtest::Pixels<std::uint32_t>(xelo))
                << c.size.ToString() << " limit " << limit;
        }
}

TEST(Watershed, CancellationReturnsZero) {
    auto in = Relief<std::uint8_t>(IMAGE_GREY_8, CSize(8, 8), 3, 100.0);
    CImage out(IMAGE_GREY_32, CSize(8, 8));
    CWatershedTemplate<CNeighborhood2dDiffN8> flood;
    telvtest::RecordingProgress rec;
    // Cancelled before the call, so the very first question ends the run: no Start is reported and
    // hence no Finish either.
    rec.SetCanceled(true);
    // Makes the questions themselves appear in Ops(); the expected list consists of nothing else.
    rec.RecordIsCanceled(true);
    EXPECT_EQ(flood.DoWatershed<unsigned char>(out, *in, nullptr, CNoConstraint(), &rec), 0u);
    EXPECT_EQ(rec.Ops(), std::vector<std::string>{"IsCanceled"});
}

}  // namespace watershedtest
