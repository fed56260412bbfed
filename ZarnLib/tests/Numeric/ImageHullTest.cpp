// The hull of image objects: loading the extreme pixels of each row,
// painting a computed hull back, the refusals, and the painted set against
// scipy's hull of the same pixels.
#include "ZarnNumeric/CConvexHullComputer.h"

#include "ZarnNumeric/CFacet.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/IImage.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>
#include <telvtest/TestUtil.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <list>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using TELV::CConvexHullComputer;
using TELV::CImage;
using TELV::CMatrix;
using TELV::CSize;
using telvtest::ExKind;
using CBox = CConvexHullComputer::CBox;

namespace {

// An image of the type with every pixel 0.
CImage Blank(const TELV::IImage::CType& type, const CSize& size) {
    CImage image(type, size);
    std::memset(image.Buffer().Ptr(), 0, CImage::CalcBufferSize(type, size));
    return image;
}

template <class T>
T& Pixel(CImage& image, std::int64_t x, std::int64_t y, std::int64_t z = 0) {
    const CSize& s = image.Stride();
    return *reinterpret_cast<T*>(image.Buffer().Ptr() + x * s[0] + y * s[1] + z * s[2]);
}

std::vector<std::vector<double>> Points(const CConvexHullComputer& hull) {
    std::vector<std::vector<double>> out;
    for (const CMatrix<double>& p : hull.getPoints()) {
        std::vector<double> v;
        for (std::size_t i = 0; i < p.Rows(); ++i) v.push_back(p(i, 0));
        out.push_back(v);
    }
    return out;
}

void ExpectBox(const CBox& box, std::vector<int> expected) {
    EXPECT_EQ((std::vector<int>{box.x0, box.y0, box.z0, box.x1, box.y1, box.z1}), expected);
}

CMatrix<double> Vec(double x, double y, double z) {
    CMatrix<double> m(3, 1);
    m(0, 0) = x;
    m(1, 0) = y;
    m(2, 0) = z;
    return m;
}

CMatrix<double> Vec(double x, double y) {
    CMatrix<double> m(2, 1);
    m(0, 0) = x;
    m(1, 0) = y;
    return m;
}

TEST(ImageHull, ExtremePixelsOfEachRow) {
    CImage image = Blank(TELV::IMAGE_BINARY_FG, CSize(8, 7));
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) Pixel<std::uint8_t>(image, x, y) = 1;
    Pixel<std::uint8_t>(image, 6, 6) = 1;  // a row with a single pixel
    CConvexHullComputer hull(2);
    hull.addPoint(Vec(99, 99));  // emptied by the loader
    ExpectBox(hull.loadPointsFromImage(image), {2, 2, 0, 6, 6, 0});
    // Front insertion: the last pixel found comes first.
    EXPECT_EQ(Points(hull), (std::vector<std::vector<double>>{{6, 6}, {4, 4}, {2, 4}, {4, 3}, {2, 3}, {4, 2}, {2, 2}}));

    CConvexHullComputer none(2);
    ExpectBox(none.loadPointsFromImage(Blank(TELV::IMAGE_GREY_8, CSize(8, 7))), {8, 7, 0, 0, 0, 0});
    EXPECT_TRUE(none.getPoints().empty());
    CConvexHullComputer none3(3);
    ExpectBox(none3.loadPointsFromImage(Blank(TELV::IMAGE_GREY_8, CSize(8, 7, 5))), {8, 7, 5, 0, 0, 0});
}

TEST(ImageHull, ColoursBackgroundAndBoxes) {
    CImage labels = Blank(TELV::IMAGE_GREY_16, CSize(10, 6, 4));
    Pixel<std::uint16_t>(labels, 1, 1, 1) = 7;
    Pixel<std::uint16_t>(labels, 5, 1, 1) = 7;
    Pixel<std::uint16_t>(labels, 8, 4, 3) = 7;
    Pixel<std::uint16_t>(labels, 3, 3, 2) = 9;
    CConvexHullComputer hull(3);
    ExpectBox(hull.loadPointsFromImage(labels, 7), {1, 1, 1, 8, 4, 3});
    EXPECT_EQ(hull.getPoints().size(), 3u);
    ExpectBox(hull.loadPointsFromImage(labels), {1, 1, 1, 8, 4, 3});
    EXPECT_EQ(hull.getPoints().size(), 4u);

    // The box: lower corner included, upper excluded.
    hull.loadPointsFromImageBox(labels, 7, 0, 0, 0, 8, 6, 4);
    EXPECT_EQ(Points(hull), (std::vector<std::vector<double>>{{5, 1, 1}, {1, 1, 1}}));
    hull.loadPointsFromImageBox(labels, 7, 2, 0, 0, 10, 6, 4);
    EXPECT_EQ(Points(hull), (std::vector<std::vector<double>>{{8, 4, 3}, {5, 1, 1}}));
    // An upper corner with a 0 means the image's extents.
    hull.loadPointsFromImageBox(labels, 7, 2, 0, 2, 0, 0, 0);
    EXPECT_EQ(Points(hull), (std::vector<std::vector<double>>{{8, 4, 3}}));
    // A two-dimensional computer reads the plane at the lower z bound.
    CConvexHullComputer plane(2);
    plane.loadPointsFromImageBox(labels, 7, 0, 0, 1, 10, 6, 2);
    EXPECT_EQ(Points(plane), (std::vector<std::vector<double>>{{5, 1}, {1, 1}}));
    // A box beyond the image is cut to it.
    hull.loadPointsFromImageBox(labels, 9, -4, -4, -4, 50, 50, 50);
    EXPECT_EQ(Points(hull), (std::vector<std::vector<double>>{{3, 3, 2}}));

    CImage background = Blank(TELV::IMAGE_BINARY_BG, CSize(4, 2));
    for (int x = 0; x < 4; ++x) Pixel<std::uint8_t>(background, x, 1) = 1;
    CConvexHullComputer bg(2);
    ExpectBox(bg.loadPointsFromImage(background), {0, 0, 0, 3, 0, 0});
    EXPECT_EQ(bg.getPoints().size(), 2u);

    // Colour 300 in 8 bits: 255 for the whole-image form, 44 for the box form.
    CImage grey = Blank(TELV::IMAGE_GREY_8, CSize(5, 1));
    Pixel<std::uint8_t>(grey, 1, 0) = 255;
    Pixel<std::uint8_t>(grey, 3, 0) = 44;
    CConvexHullComputer g(2);
    g.loadPointsFromImage(grey, 300);
    EXPECT_EQ(Points(g), (std::vector<std::vector<double>>{{1, 0}}));
    g.loadPointsFromImageBox(grey, 300, 0, 0, 0, 5, 1, 1);
    EXPECT_EQ(Points(g), (std::vector<std::vector<double>>{{3, 0}}));
    CImage wide = Blank(TELV::IMAGE_GREY_32, CSize(3, 1));
    Pixel<std::uint32_t>(wide, 2, 0) = 4000000000u;
    g.loadPointsFromImage(wide, 4000000000u);
    EXPECT_EQ(Points(g), (std::vector<std::vector<double>>{{2, 0}}));
}

TEST(ImageHull, LoaderRefusals) {
    CImage floats(TELV::IMAGE_GREY_F, CSize(4, 4));
    CImage binary = Blank(TELV::IMAGE_BINARY_FG, CSize(4, 4));
    CConvexHullComputer hull(3), flat(2), four(4), one(1);
    hull.addPoint(Vec(1, 2, 3));
    const char* typeText =
        "The loadPointsFromImage(...) functionality is only provided for BINARY_FG, 8bit, 16bit and 32bit unsigned "
        "integer data.";
    telvtest::ExpectExceptionTable({
        {"float image", [&] { hull.loadPointsFromImage(floats); },
         {ExKind::Generic, typeText, "TELV::CConvexHullComputer::loadPointsFromImage"}},
        {"float image, box", [&] { hull.loadPointsFromImageBox(floats, 1, 0, 0, 0, 0, 0, 0); },
         {ExKind::Generic, typeText, "TELV::CConvexHullComputer::loadPointsFromImageBox"}},
        {"binary colour", [&] { flat.loadPointsFromImage(binary, 2); },
         {ExKind::Generic, "For MONO-images, use colour=0 or colour=1."}},
        {"binary colour, box", [&] { flat.loadPointsFromImageBox(binary, 2, 0, 0, 0, 0, 0, 0); },
         {ExKind::Generic, "For MONO-images, use colour=0 or colour=1."}},
        {"four dimensions", [&] { four.loadPointsFromImage(binary); },
         {ExKind::Generic,
          "The loadPointsFromImage(...) functionality is only provided in 3-space, but was called with a "
          "ConvexHullComputer in 4-space",
          "TELV::CConvexHullComputer::loadPointsFromImage"}},
        {"one dimension", [&] { one.loadPointsFromImage(binary, 1); }, {ExKind::Generic, "1d not implemented"}},
    });
    EXPECT_TRUE(hull.getPoints().empty());
}

TEST(ImageHull, PaintingFillsTheHull) {
    // An L: the hull fills the concave corner (the triangle under the
    // diagonal from (6, 1) to (1, 6)) and nothing else.
    CImage shape = Blank(TELV::IMAGE_BINARY_FG, CSize(9, 9));
    for (int i = 1; i <= 6; ++i) {
        Pixel<std::uint8_t>(shape, 1, i) = 1;
        Pixel<std::uint8_t>(shape, i, 1) = 1;
    }
    CConvexHullComputer hull(2);
    hull.loadPointsFromImage(shape);
    hull.compute();
    CImage painted = Blank(TELV::IMAGE_GREY_8, CSize(9, 9));
    hull.paintConvexHullToImage(painted);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool inside = x >= 1 && y >= 1 && x + y <= 7;
            EXPECT_EQ(Pixel<std::uint8_t>(painted, x, y), inside ? 1 : 0) << x << "," << y;
        }

    // A digital disc is reproduced.
    CImage disc = Blank(TELV::IMAGE_GREY_32, CSize(31, 29));
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 31; ++x)
            if ((x - 15) * (x - 15) + (y - 14) * (y - 14) <= 121) Pixel<std::uint32_t>(disc, x, y) = 5;
    CConvexHullComputer round(2);
    const CBox box = round.loadPointsFromImage(disc, 5);
    round.compute();
    CImage out = Blank(TELV::IMAGE_GREY_32, CSize(31, 29));
    round.paintConvexHullToImage(out, box, 4000000000u);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 31; ++x)
            EXPECT_EQ(Pixel<std::uint32_t>(out, x, y), Pixel<std::uint32_t>(disc, x, y) ? 4000000000u : 0u);

    // A box smaller than the hull; a box beyond the image is cut to it.
    CImage part = Blank(TELV::IMAGE_GREY_16, CSize(31, 29));
    round.paintConvexHullToImage(part, CBox{0, 0, 0, 15, 14, 0}, 300);
    int set = 0;
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 31; ++x) {
            const bool expected = x <= 15 && y <= 14 && Pixel<std::uint32_t>(disc, x, y);
            EXPECT_EQ(Pixel<std::uint16_t>(part, x, y), expected ? 300 : 0);
            set += expected;
        }
    EXPECT_GT(set, 50);
    CImage whole = Blank(TELV::IMAGE_GREY_16, CSize(31, 29));
    round.paintConvexHullToImage(whole, CBox{-10, -10, -10, 100, 100, 100}, 2);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 31; ++x) EXPECT_EQ(Pixel<std::uint16_t>(whole, x, y), Pixel<std::uint32_t>(disc, x, y) ? 2 : 0);

    // Before compute everything is inside: the whole box is set.
    CConvexHullComputer fresh(3);
    CImage block = Blank(TELV::IMAGE_BINARY_FG, CSize(4, 4, 3));
    fresh.paintConvexHullToImage(block, CBox{1, 1, 1, 2, 3, 2});
    int count = 0;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) count += Pixel<std::uint8_t>(block, x, y, z);
    EXPECT_EQ(count, 2 * 3 * 2);
}

TEST(ImageHull, PainterRefusals) {
    CConvexHullComputer hull(2), four(4), one(1);
    CImage grey = Blank(TELV::IMAGE_GREY_8, CSize(3, 3));
    CImage background = Blank(TELV::IMAGE_BINARY_BG, CSize(3, 3));
    CImage floats(TELV::IMAGE_GREY_F, CSize(3, 3));
    telvtest::ExpectExceptionTable({
        {"value", [&] { hull.paintConvexHullToImage(grey, CBox{0, 0, 0, 2, 2, 0}, 256); },
         {ExKind::Generic, "Grayvalue 256 exceeds range of image type.", "TELV::CConvexHullComputer::paintConvexHullToImage"}},
        {"background type", [&] { hull.paintConvexHullToImage(background); },
         {ExKind::Generic, "Not implemented for image type IMAGE_BINARY_BG.",
          "TELV::CConvexHullComputer::paintConvexHullToImage"}},
        {"float type", [&] { hull.paintConvexHullToImage(floats); },
         {ExKind::Generic, "Not implemented for image type IMAGE_GREY_F."}},
        {"sixteen bits", [&] {
             CImage wide = Blank(TELV::IMAGE_GREY_16, CSize(2, 2));
             hull.paintConvexHullToImage(wide, CBox{0, 0, 0, 1, 1, 0}, 65536);
         },
         {ExKind::Generic, "Grayvalue 65536 exceeds range of image type."}},
        {"four dimensions", [&] { four.paintConvexHullToImage(grey); },
         {ExKind::Generic,
          "The paintConvexHullToImage(...) functionality is only provided in 3-space, but was called with a "
          "ConvexHullComputer in 4-space"}},
        {"one dimension", [&] { one.paintConvexHullToImage(grey); }, {ExKind::Generic, "1d not impl"}},
    });
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel<std::uint8_t>(grey, x, y), 0);
}

// The row intervals of the painter equal the pixel-by-pixel point test, for
// random hulls in the plane and in space.
TEST(ImageHull, PaintingEqualsThePointTest) {
    std::mt19937 gen(8);
    for (int round = 0; round < 12; ++round) {
        const std::size_t d = round % 2 ? 3 : 2;
        std::uniform_real_distribution<double> uni(-3.0, d == 3 ? 23.0 : 43.0);
        CConvexHullComputer hull(d);
        for (int i = 0; i < 12; ++i) {
            if (d == 2)
                hull.addPoint(Vec(uni(gen), uni(gen)));
            else
                hull.addPoint(Vec(uni(gen), uni(gen), uni(gen)));
        }
        hull.compute();
        const CSize size = d == 2 ? CSize(40, 40) : CSize(20, 20, 20);
        CImage image = Blank(TELV::IMAGE_GREY_8, size);
        const CBox box{-2, 1, 0, 38, 39, 17};
        hull.paintConvexHullToImage(image, box, 9);
        for (int z = 0; z < size[2]; ++z)
            for (int y = 0; y < size[1]; ++y)
                for (int x = 0; x < size[0]; ++x) {
                    const bool inBox = x <= 38 && y >= 1 && y <= 39 && (d == 2 ? z == 0 : z <= 17);
                    const bool inside = d == 2 ? hull.isInside(Vec(x, y)) : hull.isInside(Vec(x, y, z));
                    ASSERT_EQ(Pixel<std::uint8_t>(image, x, y, z), inBox && inside ? 9 : 0)
                        << "round " << round << " at " << x << "," << y << "," << z;
                }
    }
}

// A label of a random three-dimensional object: the painted hull equals the
// pixels that scipy's hull of the label's pixels holds.
TEST(ImageHull, AgreesWithScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    const int X = 24, Y = 20, Z = 16;
    CImage labels = Blank(TELV::IMAGE_GREY_16, CSize(X, Y, Z));
    std::mt19937 gen(21);
    std::uniform_int_distribution<int> px(3, X - 4), py(3, Y - 4), pz(3, Z - 4);
    // Label 3: a union of small random balls, not convex.
    std::vector<std::array<int, 3>> pixels;
    for (int b = 0; b < 6; ++b) {
        const int cx = px(gen), cy = py(gen), cz = pz(gen);
        for (int z = cz - 2; z <= cz + 2; ++z)
            for (int y = cy - 2; y <= cy + 2; ++y)
                for (int x = cx - 2; x <= cx + 2; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= 4 &&
                        Pixel<std::uint16_t>(labels, x, y, z) != 3) {
                        Pixel<std::uint16_t>(labels, x, y, z) = 3;
                        pixels.push_back({x, y, z});
                    }
    }
    Pixel<std::uint16_t>(labels, 0, 0, 0) = 5;  // another label
    CConvexHullComputer hull(3);
    const CBox box = hull.loadPointsFromImage(labels, 3);
    hull.compute();
    CImage painted = Blank(TELV::IMAGE_GREY_16, CSize(X, Y, Z));
    hull.paintConvexHullToImage(painted, box, 3);

    telvtest::TempDir dir;
    std::ofstream f(dir.File("pixels.txt"));
    for (const auto& p : pixels) f << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    f.close();
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy.spatial import ConvexHull
p = np.loadtxt(sys.argv[1])
h = ConvexHull(p)
z, y, x = np.mgrid[0:16, 0:20, 0:24]
grid = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1).astype(float)
inside = np.all(grid @ h.equations[:, :3].T + h.equations[:, 3] <= 1e-9, axis=1)
print(' '.join(str(int(v)) for v in inside))
)",
                                            {dir.File("pixels.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream in(result.output);
    int mismatches = 0, filled = 0;
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) {
                int expected = 0;
                ASSERT_TRUE(in >> expected);
                const bool got = Pixel<std::uint16_t>(painted, x, y, z) == 3;
                mismatches += got != (expected != 0);
                filled += got;
            }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(filled, static_cast<int>(pixels.size()));
}

// A slab of a thresholded ramp: the pixels with 640 <= 4x + y + 8z <= 767 of
// an n x 3n/4 x n/4 volume, tens of thousands of lattice points on a few flat
// sides, flat only within rounding. From such starts a new facet whose
// reference vertex lay in its plane faced inward, the points of a facet seen
// only within rounding were dropped although they lay beyond another facet,
// and facets seen only within rounding joined the region seen from a point
// and pinched it (a cone over that horizon left facets linked to deleted
// ones; later the run failed with the horizon's message: starts 10 and 62 on
// the small volume, 135 and 344 on the large one). From every start of the
// table the hull comes out whole: every facet has a neighbour in each slot,
// among the facets, that links back, and every loaded point lies in it up to
// rounding.
TEST(ImageHull, AFlatSlabGetsItsWholeHullFromEveryStart) {
    struct StCase {
        int n;
        std::vector<std::uint32_t> starts;
    };
    std::vector<std::uint32_t> hundred;
    for (std::uint32_t start = 1; start <= 100; ++start) hundred.push_back(start);
    const StCase cases[] = {{400, hundred}, {800, {135, 344}}};
    for (const StCase& c : cases) {
        const CSize size(c.n, c.n * 3 / 4, c.n / 4);
        CImage slab = Blank(TELV::IMAGE_BINARY_FG, size);
        for (int z = 0; z < size[2]; ++z)
            for (int y = 0; y < size[1]; ++y)
                for (int x = 0; x < size[0]; ++x) {
                    const int v = 4 * x + y + 8 * z;
                    Pixel<std::uint8_t>(slab, x, y, z) = v >= 640 && v <= 767 ? 1 : 0;
                }
        for (std::uint32_t start : c.starts) {
            SCOPED_TRACE("volume " + std::to_string(c.n) + ", start " + std::to_string(start));
            CConvexHullComputer hull(3);
            hull.loadPointsFromImage(slab, 1);
            const std::list<CMatrix<double>> points = hull.getPoints();
            ASSERT_GT(points.size(), 40000u);
            TELV::kor_srand15(start);
            ASSERT_EQ(telvtest::WhatOf([&] { hull.compute(); }, ""), "");
            const std::list<TELV::CFacet*>& facets = hull.GetFacets();
            const std::set<const TELV::CFacet*> listed(facets.begin(), facets.end());
            for (const TELV::CFacet* f : facets)
                for (const TELV::CFacet* n : f->getNeighbours()) {
                    ASSERT_NE(n, nullptr) << "an empty neighbour slot";
                    ASSERT_EQ(listed.count(n), 1u) << "a facet links to one that is not on the hull";
                    const std::vector<TELV::CFacet*> back = n->getNeighbours();
                    EXPECT_NE(std::find(back.begin(), back.end(), f), back.end()) << "a neighbour does not link back";
                }
            int outside = 0;
            for (const CMatrix<double>& p : points) {
                auto b = hull.getb().begin();
                for (const CMatrix<double>& a : hull.getA())
                    if (a(0, 0) * p(0, 0) + a(0, 1) * p(1, 0) + a(0, 2) * p(2, 0) - *b++ > 1e-9) {
                        ++outside;
                        break;
                    }
            }
            EXPECT_EQ(outside, 0);
        }
    }
}

}  // namespace
