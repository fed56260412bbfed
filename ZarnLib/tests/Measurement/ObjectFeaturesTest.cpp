// Object features of label images: three cuboids and a background against
// scikit-image's regionprops, a single voxel's counts, diameters and weight,
// 2-D cases, statistics sections, labeling data from the attributes, and the
// refusals (types, neighbourhoods, sizes, boxes outside the image).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "MeasurementTestUtil.h"
#include "ZarnMeasurement/ObjectFeatures.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;
using zarnmeasure::Message;

namespace {

// Three solid boxes that do not overlap and stay off the border: label 1 is 5 x 6 x 4 = 120
// voxels, label 2 is 8 x 3 x 5 = 120 and label 3 is 3 x 6 x 2 = 36. Upper bounds are exclusive,
// and equal volumes with different extents keep the tests from confusing size with shape.
std::unique_ptr<CImage> Cuboids() {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, CSize(20, 16, 12));
    for (std::int64_t z = 0; z < 12; ++z)
        for (std::int64_t y = 0; y < 16; ++y)
            for (std::int64_t x = 0; x < 20; ++x) {
                std::uint8_t v = 0;
                if (x >= 2 && x < 7 && y >= 3 && y < 9 && z >= 1 && z < 5) v = 1;
                if (x >= 10 && x < 18 && y >= 2 && y < 5 && z >= 6 && z < 11) v = 2;
                if (x >= 9 && x < 12 && y >= 9 && y < 15 && z >= 2 && z < 4) v = 3;
                telvtest::At<std::uint8_t>(*img, x, y, z) = v;
            }
    // Labels 0 to 3 make 4, the background included.
    CZarnHeaderTools::SetNumberOfLabels(*img, 4);
    return img;
}

// Takes a std::string because the callers join object names and feature paths with "/".
double D(const CValueMap& m, const std::string& key) { return m.Entry(CValue_Key(key.c_str()), true)->Double(); }

}  // namespace

TEST(ObjectFeatures, CuboidsAgainstRegionprops) {
    TELV_REQUIRE_PYTHON("numpy, skimage");
    auto img = Cuboids();
    CValueMap features;
    // The flag asks for the statistics sections read further down. 15 is the neighbourhood id that
    // the calculator accepts for volumes; images of two dimensions take 3.
    CObjectFeatures::Calculate(*img, features, true, 15);
    const CValueMap& r = *features.Entry(CValue_Key("Object Features"), true)->Map();
    std::vector<double> pixels;
    // Pixels come with x running fastest, so the numpy shape below is given as z, y, x = 12, 16,
    // 20.
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(*img)) pixels.push_back(v);
    const auto want = zarntest::Numpy(
        "import skimage.measure\n"
        "out = []\n"
        "for p in skimage.measure.regionprops(a0.astype(int)):\n"
        "    z0, y0, x0, z1, y1, x1 = p.bbox\n"
        "    out += [p.label, p.area, x1 - x0, y1 - y0, z1 - z0, skimage.measure.euler_number(p.image, connectivity=3)]",
        {pixels}, {12, 16, 20});
    // Six numbers for each of three objects. regionprops skips label 0, so the background is
    // checked by hand further down.
    ASSERT_EQ(want.size(), 18u);
    for (int k = 0; k < 3; ++k) {
        const double* w = &want[std::size_t(6 * k)];
        const std::string name = "object " + std::to_string(int(w[0])) + "/";
        EXPECT_EQ(D(r, name + "volume"), w[1]);
        // Along an axis the mean chord of a solid box is its extent, so the first three directions
        // must return the box sizes that regionprops reports.
        EXPECT_NEAR(D(r, name + "diameters/direction 00  ( 1.000, 0.000, 0.000) "), w[2], 1e-12);
        EXPECT_NEAR(D(r, name + "diameters/direction 01  ( 0.000, 1.000, 0.000) "), w[3], 1e-12);
        EXPECT_NEAR(D(r, name + "diameters/direction 02  ( 0.000, 0.000, 1.000) "), w[4], 1e-12);
        // scikit-image counts with the 26-neighbourhood here, which is not the calculator's. For a
        // solid box this makes no difference: one piece, no tunnel, no cavity gives 1 either way.
        EXPECT_EQ(D(r, name + "Euler number"), w[5]);
        // A cuboid is its own hull.
        EXPECT_NEAR(D(r, name + "volume convex hull"), w[1], 1e-9);
    }
    // The background counts as an object of its own, so three cuboids give 4.
    EXPECT_EQ(r.Entry(CValue_Key("no. of objects"), true)->Long(), 4);
    // What the cuboids leave over: 3840 - 120 - 120 - 36 = 3564 voxels.
    EXPECT_EQ(D(r, "object 0/volume"), 20 * 16 * 12 - 120 - 120 - 36);
    // (120 + 120 + 36) / 3 = 92. With the background's 3564 voxels the mean would be 960.
    EXPECT_EQ(D(r, "statistics without background object/mean values/volume"), 92);
    EXPECT_FALSE(r.HasEntry(CValue_Key("statistics all objects/mean values/center")));
    EXPECT_TRUE(r.HasEntry(CValue_Key("statistics all objects/std deviations/diameters")));
    EXPECT_EQ(D(r, "total volume"), 3840);
}

TEST(ObjectFeatures, SingleVoxelAndTheAttributeOverload) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_16, CSize(7, 6, 5));
    // The image is cleared first because only one voxel is written afterwards.
    zarntest::Zero(*img);
    telvtest::At<std::uint16_t>(*img, 3, 2, 2) = 1;
    CZarnHeaderTools::SetNumberOfLabels(*img, 2);
    StLabelingData labels;
    CExtractorLabelData::Extract(*img, labels);
    CObjectFeaturesCalculator calc(*img, false, 15);
    // The table takes its sizes from the labeling data, so that there is a slot for each label the
    // calculator fills.
    StAllObjectFeaturesData3d t(labels.nNoOfLabels, labels.nMaxLabel);
    calc.Calculate(labels, t);
    const StObjectFeaturesData3d& v = *t.vObjects[1];
    EXPECT_EQ(v.dVolume, 1);
    // Eight windows of 2 x 2 x 2 contain the voxel, each at another corner, so the codes 1, 2, 4
    // up to 128 occur once. The test c & (c - 1) is 0 just for powers of two: 4 & 3 = 0, but 6 & 5
    // = 4. Code 0, the empty window, is not counted and needs its own condition.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(v.vConfigurations[c], (c != 0 && (c & (c - 1)) == 0) ? 1u : 0u) << c;
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(v.vDiameters[k], 1);
    // Index 3 is the first face diagonal. The voxel fills one lattice step in that direction, and
    // such steps lie 1 / sqrt(2) apart.
    EXPECT_NEAR(v.vDiameters[3], 1 / std::sqrt(2.0), 1e-15);
    // The box is one voxel on each axis, so the weight is 7/6 * 6/5 * 5/4 = 1.75.
    EXPECT_DOUBLE_EQ(v.dWeightMilesLantuejoul, 7.0 * 6 * 5 / (6.0 * 5 * 4));
    EXPECT_EQ(v.dEulerNumber, 1);
    EXPECT_EQ(v.vCenter[0], 3);
    // The box of the background is as large as the image, so N - n would be 0 on each axis; the
    // weight is 0 instead of a division by zero.
    EXPECT_EQ(t.vObjects[0]->dWeightMilesLantuejoul, 0);  // the background touches the border
    EXPECT_FALSE(t.bHasStatistics);
    // Into the attributes, twice: the entry is replaced, the others stay.
    CExtractorLabelData::Extract(*img);
    // The labeling data is extracted into the attributes first, and both calls must leave it there
    // beside their result.
    CObjectFeatures::Calculate(*img, false, 15);
    CObjectFeatures::Calculate(*img, false, 15);
    EXPECT_TRUE(img->Attributes().HasEntry(CValue_Key("Features/Object Features/object 1/volume")));
    EXPECT_TRUE(img->Attributes().HasEntry(CValue_Key("Features/Objects")));
    EXPECT_STREQ(CObjectFeatures::s_szTagObjectFeaturesInImageAttributes, "Features/Object Features");
    // Stored labeling data is used as it is: a box moved outside the image is refused.
    img->Attributes().SetEntry(CValue_Key("Features/Objects/Objects/object 1/offset/x"), new CValueLong(7));
    CValueMap out;
    EXPECT_EQ(Message([&] { CObjectFeatures::Calculate(*img, out, false, 15); }),
              "labeling data of label 1 has a box outside the image (axis 0: offset 7, size 1, image size 7).");
    // A negative offset has to be caught on its own, since -2 + 1 lies below the image size and
    // would pass a test of the upper end alone.
    img->Attributes().SetEntry(CValue_Key("Features/Objects/Objects/object 1/offset/x"), new CValueLong(-2));
    EXPECT_NE(Message([&] { CObjectFeatures::Calculate(*img, out, false, 15); }).find("outside the image"),
              std::string::npos);
    // Both refusals come before anything is written, so the caller's map is still empty.
    EXPECT_EQ(out.Size(), 0u);
}

// The edge-correction weight N / (N - n) per axis, with box sizes n and
// image extents N that differ on every axis: 5 x 6 x 4, 8 x 3 x 5 and
// 3 x 6 x 2 in 20 x 16 x 12.
TEST(ObjectFeatures, MilesLantuejoulWeightPerAxis) {
    auto img = Cuboids();
    StLabelingData labels;
    CExtractorLabelData::Extract(*img, labels);
    StAllObjectFeaturesData3d t(labels.nNoOfLabels, labels.nMaxLabel);
    CObjectFeaturesCalculator(*img, false, 15).Calculate(labels, t);
    // The divisors are 20 - 5, 16 - 6 and 12 - 4, so the weight is 4/3 * 8/5 * 3/2 = 3.2. Pairing
    // an extent with the box size of another axis would change the product.
    EXPECT_DOUBLE_EQ(t.vObjects[1]->dWeightMilesLantuejoul, 20.0 / 15 * 16.0 / 10 * 12.0 / 8);
    EXPECT_DOUBLE_EQ(t.vObjects[2]->dWeightMilesLantuejoul, 20.0 / 12 * 16.0 / 13 * 12.0 / 7);
    EXPECT_DOUBLE_EQ(t.vObjects[3]->dWeightMilesLantuejoul, 20.0 / 17 * 16.0 / 10 * 12.0 / 10);
}

TEST(ObjectFeatures, TwoDimensionalObjects) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, CSize(12, 10));
    zarntest::Zero(*img);
    telvtest::At<std::uint8_t>(*img, 4, 4) = 1;
    // The rectangle covers x 7 to 10 and y 2 to 7, so it is 4 wide and 6 high with 24 pixels.
    for (std::int64_t y = 2; y < 8; ++y)
        for (std::int64_t x = 7; x < 11; ++x) telvtest::At<std::uint8_t>(*img, x, y) = 2;
    CZarnHeaderTools::SetNumberOfLabels(*img, 3);
    CValueMap features;
    CObjectFeatures::Calculate(*img, features, false, 3);
    const CValueMap& r = *features.Entry(CValue_Key("Object Features"), true)->Map();
    EXPECT_EQ(D(r, "object 1/area"), 1);
    EXPECT_EQ(D(r, "object 1/Euler number"), 1);
    EXPECT_EQ(D(r, "object 2/area"), 24);
    EXPECT_EQ(D(r, "object 2/Euler number"), 1);
    // The centre agrees with offset plus half the size, 7 + 4 / 2 = 9 and 2 + 6 / 2 = 5. The mean
    // of the pixel indexes would be 8.5 and 4.5.
    EXPECT_EQ(D(r, "object 2/center/x"), 9);
    EXPECT_EQ(D(r, "object 2/center/y"), 5);
    // The circle of the same area has the diameter sqrt(4 * 24 / pi) = sqrt(96 / pi), about 5.53.
    EXPECT_NEAR(D(r, "object 2/diameter of corresponding circle"), std::sqrt(96 / M_PI), 1e-12);
    // A filled rectangle: the axis counts keep their value whatever D (unit
    // spacing), so the x chord is the width.
    EXPECT_NEAR(D(r, "object 2/diameters/1.570796 rad"), 6, 1e-12);
    EXPECT_NEAR(D(r, "object 2/diameters/0.000000 rad"), 4, 1e-12);
    // The length is estimated from a few directions, so a small rectangle of perimeter 2 * (4 + 6)
    // = 20 gets a wide bound.
    EXPECT_NEAR(D(r, "object 2/boundary length"), 20, 4.0);  // the rectangle's perimeter, estimated
    // The total covers the whole image, 12 * 10 pixels, the background included.
    EXPECT_EQ(r.Entry(CValue_Key("total pixel"), true)->Long(), 120);
}

// The 2-D boundary length against the analytic lengths and scikit-image's
// perimeter_crofton (4 directions, on the object's box padded by one pixel):
// rectangles that fill their box (whose windows must see the box's edge),
// discs, and the coins of scikit-image's sample (Otsu threshold, holes
// filled, objects off the border).
TEST(ObjectFeatures, TwoDimensionalBoundaryLength) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    struct StShape {
        const char* name;
        double length;     // analytic
        double tolerance;      // relative, against the analytic length
        double peerTolerance;  // relative, against perimeter_crofton
    };
    // The order of this list is the order of the labels: entry k is compared with object k + 1.
    // The analytic lengths are 2 * (30 + 20) = 100, 2 * (12 + 3) = 30 and 2 * pi * r. The thin
    // rectangle has the widest bounds because few pixels carry its outline.
    const StShape shapes[] = {{"rectangle 30 x 20", 100, 0.07, 0.02}, {"rectangle 12 x 3", 30, 0.1, 0.06},
                              {"disc r 20", 2 * M_PI * 20, 0.03, 0.02}, {"disc r 9.5", 2 * M_PI * 9.5, 0.04, 0.02}};
    const CSize size(120, 70);
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, size);
    zarntest::Zero(*img);
    for (std::int64_t y = 0; y < size.y; ++y)
        for (std::int64_t x = 0; x < size.x; ++x) {
            // The four shapes neither overlap nor reach the border, so the order of the tests does
            // not matter. The centre of the small disc lies between pixels, at 105.5 and 55.5,
            // which makes the disc symmetric about a pixel corner.
            std::uint8_t v = 0;
            if (x >= 4 && x < 34 && y >= 5 && y < 25) v = 1;
            if (x >= 4 && x < 16 && y >= 40 && y < 43) v = 2;
            if (std::hypot(double(x) - 70.0, double(y) - 30.0) <= 20.0) v = 3;
            if (std::hypot(double(x) - 105.5, double(y) - 55.5) <= 9.5) v = 4;
            telvtest::At<std::uint8_t>(*img, x, y) = v;
        }
    CZarnHeaderTools::SetNumberOfLabels(*img, 5);
    std::vector<double> pixels;
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(*img)) pixels.push_back(v);
    zarntest::CNumpyBatch batch;
    const std::size_t crofton = batch.Add(
        "import skimage.measure\n"
        "out = [skimage.measure.perimeter_crofton(np.pad(a0 == l, 1), 4) for l in range(1, 5)]",
        {pixels}, {int(size.y), int(size.x)});
    // A script returns one flat list of numbers, so width, height and largest label go first, then
    // the label image row by row, then one perimeter per label. The input of a single 0 is not
    // used, since the script loads its own picture.
    const std::size_t coins = batch.Add(
        "import skimage.data, skimage.measure, skimage.segmentation\n"
        "im = skimage.data.coins()\n"
        "b = scipy.ndimage.binary_fill_holes(im > skimage.filters.threshold_otsu(im))\n"
        "b = skimage.morphology.remove_small_objects(b, 200)\n"
        "lab = skimage.measure.label(skimage.segmentation.clear_border(b))\n"
        "per = [skimage.measure.perimeter_crofton(np.pad(lab == l, 1), 4) for l in range(1, lab.max() + 1)]\n"
        "out = np.concatenate([[lab.shape[1], lab.shape[0], lab.max()], lab.ravel(), per])",
        {{0.0}}, {1});
    batch.Run();
    const std::vector<double> peer = batch.Result(crofton);
    ASSERT_EQ(peer.size(), 4u);
    CValueMap features;
    CObjectFeatures::Calculate(*img, features, false, 3);
    const CValueMap& r = *features.Entry(CValue_Key("Object Features"), true)->Map();
    for (int k = 0; k < 4; ++k) {
        const StShape& shape = shapes[k];
        const double L = D(r, "object " + std::to_string(k + 1) + "/boundary length");
        // The first bound is against the true length and allows for the error of the estimate. The
        // second is tighter, since the peer estimates the same quantity from the same pixels.
        EXPECT_NEAR(L, shape.length, shape.tolerance * shape.length) << shape.name;
        EXPECT_NEAR(L, peer[std::size_t(k)], shape.peerTolerance * peer[std::size_t(k)]) << shape.name;
    }

    const std::vector<double> c = batch.Result(coins);
    ASSERT_GT(c.size(), 3u);
    const std::int64_t cx = std::int64_t(c[0]), cy = std::int64_t(c[1]), n = std::int64_t(c[2]);
    // The size is checked before anything is indexed: 3 header values, cx * cy labels and n
    // perimeters.
    ASSERT_EQ(c.size(), std::size_t(3 + cx * cy + n));
    // Ten coins at least, so that the loop below cannot pass by comparing nothing.
    ASSERT_GE(n, 10);
    // The labels are stored in 8 bits, and a larger one would wrap round to another object.
    ASSERT_LT(n, 256);
    auto sample = std::make_unique<CImage>(IMAGE_GREY_8, CSize(cx, cy));
    for (std::int64_t y = 0; y < cy; ++y)
        for (std::int64_t x = 0; x < cx; ++x) telvtest::At<std::uint8_t>(*sample, x, y) = std::uint8_t(c[std::size_t(3 + y * cx + x)]);
    CZarnHeaderTools::SetNumberOfLabels(*sample, std::int32_t(n + 1));
    CValueMap coinFeatures;
    CObjectFeatures::Calculate(*sample, coinFeatures, false, 3);
    const CValueMap& rc = *coinFeatures.Entry(CValue_Key("Object Features"), true)->Map();
    // Object names carry as many digits as the largest label.
    const std::size_t digits = std::to_string(n).size();
    for (std::int64_t l = 1; l <= n; ++l) {
        // Label l has its perimeter at position l - 1, because the script starts at label 1 and
        // leaves the background out.
        const double want = c[std::size_t(3 + cx * cy + l - 1)];
        std::string name = std::to_string(l);
        // With n between 10 and 99 there are two digits, so label 7 is looked up as "object 07".
        name.insert(0, digits - name.size(), '0');
        EXPECT_NEAR(D(rc, "object " + name + "/boundary length"), want, 0.05 * want) << "coin " << l;
    }
}

TEST(ObjectFeatures, Refusals) {
    auto f = std::make_unique<CImage>(IMAGE_GREY_F, CSize(4, 4, 4));
    // The neighbourhood 21 is not accepted either, yet the message names the type: the type is
    // checked first.
    EXPECT_EQ(Message([&] { CObjectFeaturesCalculator c(*f, false, 21); }),
              "Wrong image type 'IMAGE_GREY_F' (whether mono nor gray 8/16/32 bit integer).");
    CImage vol(IMAGE_GREY_8, CSize(4, 4, 4));
    EXPECT_EQ(Message([&] { CObjectFeaturesCalculator c(vol, false, 21); }), "Only neighborhood N14_1 is supported (for now).");
    CImage flat(IMAGE_GREY_8, CSize(4, 4));
    // 15 is right for volumes but refused in 2-D, so the accepted id depends on the dimension of
    // the image.
    EXPECT_EQ(Message([&] { CObjectFeaturesCalculator c(flat, false, 15); }), "Only neighborhood N6_1 is supported (for now).");
    // Type and neighbourhood are valid here, which leaves the extent of 1 along y as the only
    // reason to refuse.
    CImage thin(IMAGE_GREY_8, CSize(4, 1, 4));
    EXPECT_EQ(Message([&] { CObjectFeaturesCalculator c(thin, false, 15); }), "image is degenerated - size is (4,1,4)");
    CImage line(IMAGE_GREY_8, CSize(6));
    CValueMap out;
    // A row has no calculator for its dimension, so this refusal is checked through the static
    // function that takes the image and a map.
    EXPECT_EQ(Message([&] { CObjectFeatures::Calculate(line, out, false, 15); }),
              "Wrong image dimension '1' (only 2d and 3d supported)");
}

TEST(ObjectFeatures, CountsAndDiametersAgainstNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    zarntest::CLcg rng(17);
    // The three extents differ, so a mix-up of axes between the calculator and numpy would show.
    const CSize size(18, 15, 13);
    auto img = std::make_unique<CImage>(IMAGE_GREY_32, size);
    for (std::int64_t z = 0; z < 13; ++z)
        for (std::int64_t y = 0; y < 15; ++y)
            for (std::int64_t x = 0; x < 18; ++x) {
                // Distance from a ring of radius 4 around (8, 7, 6); below 2.6 a voxel lies in the
                // torus. The != works as an exclusive or that flips about one voxel in twenty,
                // which brings in many window codes. The outermost layer stays empty, and no
                // random number is drawn for it.
                const double d = std::hypot(std::hypot(double(x) - 8, double(y) - 7) - 4, double(z) - 6);
                telvtest::At<std::uint32_t>(*img, x, y, z) =
                    x > 0 && y > 0 && z > 0 && x < 17 && y < 14 && z < 12 && (d < 2.6) != (rng.Next() < 0.05) ? 5 : 0;
            }
    // Label 5 is the only object, so 6 labels are announced and 1 to 4 stay without voxels. The
    // record is in slot 5, not in slot 1.
    CZarnHeaderTools::SetNumberOfLabels(*img, 6);
    StLabelingData labels;
    CExtractorLabelData::Extract(*img, labels);
    StAllObjectFeaturesData3d t(labels.nNoOfLabels, labels.nMaxLabel);
    CObjectFeaturesCalculator(*img, false, 15).Calculate(labels, t);
    const StObjectFeaturesData3d& f = *t.vObjects[5];
    std::vector<double> pixels;
    for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(*img)) pixels.push_back(v);
    // The script cuts out the object's box and pads it by one empty layer, so windows that overlap
    // the object's faces count too. Bit dx + 2 * dy + 4 * dz of a code is the voxel at that
    // corner. A diameter is the width of the object's projection on the direction, in lattice
    // steps, divided by the direction's length.
    const auto want = zarntest::Numpy(
        "m = (a0 == 5)\n"
        "zz, yy, xx = np.nonzero(m)\n"
        "b = m[zz.min():zz.max()+1, yy.min():yy.max()+1, xx.min():xx.max()+1].astype(np.int64)\n"
        "b = np.pad(b, 1)\n"
        "Z, Y, X = b.shape\n"
        "code = np.zeros((Z-1, Y-1, X-1), dtype=np.int64)\n"
        "for dz in (0, 1):\n"
        "    for dy in (0, 1):\n"
        "        for dx in (0, 1):\n"
        "            code += b[dz:Z-1+dz, dy:Y-1+dy, dx:X-1+dx] << (dx + 2*dy + 4*dz)\n"
        "h = np.bincount(code.ravel(), minlength=256).astype(float); h[0] = 0\n"
        "d = [(1,1,0),(1,-1,0),(1,0,1),(1,0,-1),(0,1,1),(0,-1,1),(1,1,1),(1,-1,-1),(1,-1,1),(1,1,-1)]\n"
        "dia = []\n"
        "for a, bb, c in d:\n"
        "    p = a*xx + bb*yy + c*zz\n"
        "    dia.append((p.max() + 1 - p.min()) / np.sqrt(a*a + bb*bb + c*c))\n"
        "out = np.concatenate([h, dia])",
        {pixels}, {13, 15, 18});
    // 256 window counts followed by 10 diameters.
    ASSERT_EQ(want.size(), 266u);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(double(f.vConfigurations[c]), want[std::size_t(c)]) << c;
    // The script leaves the three axis directions out, so its entry k belongs to slot 3 + k. Its
    // direction list has to keep the order of the calculator's.
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(f.vDiameters[3 + k], want[std::size_t(256 + k)], 1e-12) << k;
    // The hull holds the object.
    EXPECT_GE(f.dVolumeConvexHull, f.dVolume);
}

// The Euler number averaged over the rotations of the cube, in 3-D and 2-D,
// against the counts by hand: a ball 1, a solid torus 0, a hollow ball 2
// with either setting. Two voxels sharing an edge are one object for the
// rotations that take their edge line to one of the three of six that the
// 14-neighbourhood holds, two voxels sharing a corner for one of four
// corner lines: averaged 1.5 and 1.75, one orientation 1 or 2. In 2-D a
// diagonal pair is one object for one of the two hexagonal neighbourhoods
// and two for the other: averaged 1.5 for both pairs, one orientation 1 for
// one and 2 for the other.
TEST(ObjectFeatures, EulerNumberAveragedOverRotations) {
    // The flag is a static member and outlives this test. The destructor puts it back to false
    // however the test body is left, so that later tests in the same run see a single orientation
    // again.
    struct Restore {
        ~Restore() { CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false; }
    } restore;
    auto volume = std::make_unique<CImage>(IMAGE_GREY_8, CSize(56, 21, 17));
    zarntest::Zero(*volume);
    for (std::int64_t z = 0; z < 17; ++z)
        for (std::int64_t y = 0; y < 21; ++y)
            for (std::int64_t x = 0; x < 56; ++x) {
                // The centres lie off the voxel grid, so the shapes are not symmetric and an error
                // in one orientation cannot hide. The first is an ellipsoid, the second a torus
                // with ring radius 6.5 and tube radius 3, the third a shell between the radii
                // sqrt(12) and sqrt(50).
                const double bx = x - 7.3, by = y - 9.6, bz = z - 8.1;
                const double tx = x - 22.4, ty = y - 10.2, tz = z - 8.3, q = std::sqrt(tx * tx + ty * ty) - 6.5;
                const double sx = x - 41.2, sy = y - 10.1, sz = z - 7.9, r2 = sx * sx + sy * sy + sz * sz;
                std::uint8_t v = 0;
                if (bx * bx + 0.7 * by * by + 1.3 * bz * bz < 30) v = 1;
                if (q * q + tz * tz < 9) v = 2;
                if (r2 < 50 && r2 > 12) v = 3;
                if ((x == 51 && y == 3 && z == 3) || (x == 52 && y == 4 && z == 3)) v = 4;    // an edge apart
                if ((x == 51 && y == 12 && z == 10) || (x == 52 && y == 13 && z == 11)) v = 5;  // a corner apart
                telvtest::At<std::uint8_t>(*volume, x, y, z) = v;
            }
    CZarnHeaderTools::SetNumberOfLabels(*volume, 6);
    auto plane = std::make_unique<CImage>(IMAGE_GREY_8, CSize(14, 9));
    zarntest::Zero(*plane);
    telvtest::At<std::uint8_t>(*plane, 2, 2) = telvtest::At<std::uint8_t>(*plane, 3, 3) = 1;  // (1, 1) apart
    telvtest::At<std::uint8_t>(*plane, 7, 2) = telvtest::At<std::uint8_t>(*plane, 6, 3) = 2;  // (-1, 1) apart
    // The ring is a 4 x 4 square with a 2 x 2 hole: one piece minus one hole gives the Euler
    // number 0 expected below.
    for (std::int64_t y = 4; y < 8; ++y)
        for (std::int64_t x = 9; x < 13; ++x)
            if (y == 4 || y == 7 || x == 9 || x == 12) telvtest::At<std::uint8_t>(*plane, x, y) = 3;  // a ring
    CZarnHeaderTools::SetNumberOfLabels(*plane, 4);
    for (bool average : {false, true}) {
        SCOPED_TRACE(average ? "averaged" : "single orientation");
        // The flag must be set before Calculate, which reads it; no argument carries it.
        CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = average;
        CValueMap f3;
        CObjectFeatures::Calculate(*volume, f3, false, 15);
        const CValueMap& r3 = *f3.Entry(CValue_Key("Object Features"), true)->Map();
        EXPECT_EQ(D(r3, "object 1/Euler number"), 1);
        EXPECT_EQ(D(r3, "object 2/Euler number"), 0);
        // One piece plus one enclosed cavity gives 2, while the tunnel of the torus takes its
        // number down to 0.
        EXPECT_EQ(D(r3, "object 3/Euler number"), 2);
        const double edge = D(r3, "object 4/Euler number"), corner = D(r3, "object 5/Euler number");
        if (average) {
            // (3 * 1 + 3 * 2) / 6 = 1.5 for the edge pair and (1 * 1 + 3 * 2) / 4 = 1.75 for the
            // corner pair. Both are exact in binary, so the comparison needs no tolerance.
            EXPECT_EQ(edge, 1.5);
            EXPECT_EQ(corner, 1.75);
        } else {
            // With one orientation the result depends on whether the neighbourhood holds this
            // particular line, so the test accepts either whole number and rules out a mean.
            EXPECT_TRUE(edge == 1 || edge == 2) << edge;
            EXPECT_TRUE(corner == 1 || corner == 2) << corner;
        }
        CValueMap f2;
        CObjectFeatures::Calculate(*plane, f2, false, 3);
        const CValueMap& r2 = *f2.Entry(CValue_Key("Object Features"), true)->Map();
        const double diagonal = D(r2, "object 1/Euler number"), anti = D(r2, "object 2/Euler number");
        if (average) {
            EXPECT_EQ(diagonal, 1.5);
            EXPECT_EQ(anti, 1.5);
        } else {
            // Which of the two diagonals is joined is left open, but it must be exactly one of
            // them: the smaller count is 1 and the larger 2.
            EXPECT_EQ(std::min(diagonal, anti), 1);
            EXPECT_EQ(std::max(diagonal, anti), 2);
        }
        EXPECT_EQ(D(r2, "object 3/Euler number"), 0);
    }
}
