// Co-occurrence matrices and Haralick features (against graycomatrix,
// graycoprops and numpy bincount, and the constant images with known
// features), and the geometric tortuosity (against scipy's Dijkstra on the
// pore graph, and small cases with known paths), with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Measurement/GeometricTortuosity.h"
#include "Xelo/Utils/Cooccurrence.h"
#include "CrossCheckSupport.h"
#include "PointFieldPeers.h"
#include "XeloMessage.h"

namespace cooccurrencetortuositytest {

namespace {

using namespace Xelo;
using namespace xelotest;
using TELV::CImage;
using TELV::CSize;
using TELV::CValueMap;
using TELV::CValue_Key;

// Reads one feature as a double. The key must match the stored text letter for letter, including
// the spellings used in the tests below.
double F(const CValueMap& m, const char* key) { return m.Entry(CValue_Key(key), true)->Double(); }

// ---- co-occurrence -----------------------------------------------------------------------------

TEST(XeloCooccurrence, ConstantImagesAndTheDirectionalMatrix) {
    // MakeImage repeats a short value list over the whole image, so {0} gives a constant image.
    // All pairs then fall into the single cell (0, 0) with probability 1, which makes the entropy
    // and contrast 0 and the second angular moment 1.
    auto zero = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(5, 4), {0});
    const CTriple<std::int32_t> right(1, 0, 0);
    CValueMap f;
    CCooccurrence(*zero, &right, &f, false);
    EXPECT_EQ(F(f, "Entropy"), 0);
    EXPECT_EQ(F(f, "Second Angular Moment"), 1);
    EXPECT_EQ(F(f, "Contrast"), 0);
    EXPECT_EQ(F(f, "Inverse Differnce Moment"), 1);
    EXPECT_EQ(F(f, "Variance"), 0);
    EXPECT_EQ(F(f, "Correlation"), 0);
    EXPECT_EQ(F(f, "Information Measure of Correlation 1"), 0);
    EXPECT_EQ(F(f, "Information Measure of Correlation 2"), 0);
    EXPECT_EQ(f.Size(), 13u);

    // Value 10: the means are divided by the 256 levels.
    auto ten = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(5, 4, 3), {10});
    CValueMap g;
    CCooccurrence(*ten, &right, &g, false);
    // The mean is 10 / 256, not 10. The expected value is (100 - (10 / 256)^2) / (10 - 10 / 256)^2
    // = 65535 / 65025 = 257 / 255. The grey value cancels out, so another non-zero constant would
    // have the same quotient.
    EXPECT_NEAR(F(g, "Correlation"), 257.0 / 255.0, 1e-12);

    // The matrix is directional: 0, 1 with (1, 0, 0).
    auto pair = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(2), {0, 1});
    // The first extent counts the directions, here one; the other two are the levels of the first
    // and the second pixel of a pair. Count(i, j) is therefore the matrix cell (0, i, j).
    CImage matrix(TELV::IMAGE_GREY_32, CSize(1, 256, 256));
    CCooccurrence c(matrix, *pair, &right, false);
    EXPECT_EQ(c.Count(0, 1), 1u);
    EXPECT_EQ(c.Count(1, 0), 0u);
    EXPECT_EQ(telvtest::At<std::uint32_t>(matrix, 0, 0, 1), 1u);
    EXPECT_EQ(telvtest::At<std::uint32_t>(matrix, 0, 1, 0), 0u);

    // 16-bit values fall into value / 256.
    auto wide = telvtest::MakeImage<std::uint16_t>(TELV::IMAGE_GREY_16, CSize(3), {255, 256, 70000 % 65536});
    // 255, 256 and 4464 fall into the levels 0, 1 and 17, which gives the pairs (0, 1) and (1,
    // 17). The matrix is the one filled above and already holds a 1 at (0, 1); the count must be 1
    // again, not 2.
    CCooccurrence w(matrix, *wide, &right, false);
    EXPECT_EQ(w.Count(0, 1), 1u);
    EXPECT_EQ(w.Count(1, 17), 1u);
}

TEST(XeloCooccurrence, AllDirectionsImageAndLabelMode) {
    auto img = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(6, 5), {3, 7, 7, 1});
    TELV::CZarnHeaderTools::SetDescription(*img, "grains");
    TELV::CImage* matrices = nullptr;
    { CCooccurrence all(matrices, *img, false); }
    // The constructor creates the matrix image through the pointer and the caller owns it. The
    // image outlives the temporary object, which is gone by now.
    std::unique_ptr<CImage> owned(matrices);
    ASSERT_TRUE(owned);
    // A plane has four directions, one matrix for each along the first extent.
    EXPECT_EQ(owned->Size(), CSize(4, 256, 256));
    EXPECT_TRUE(owned->Type() == TELV::IMAGE_GREY_32);
    // The last direction (1, -1) stays as "Haralick".
    const CTriple<std::int32_t> last(1, -1, 0);
    // A separate run for the last direction alone supplies the value that the attribute of the
    // matrix image has to equal.
    CValueMap f;
    CCooccurrence(*img, &last, &f, false);
    EXPECT_EQ(F(*owned->Attributes().Entry(CValue_Key("Features/Haralick"), true)->Map(), "Contrast"), F(f, "Contrast"));
    std::string description;
    EXPECT_TRUE(TELV::CZarnHeaderTools::GetDescription(*owned, description));
    EXPECT_EQ(description, "grains");
    std::uint64_t labels = 0;
    // The description is carried over from the input, but the matrix image has no number of
    // labels.
    EXPECT_FALSE(TELV::CZarnHeaderTools::GetNumberOfLabels(*owned, labels));

    // Label mode: 1000 labels give 1000 levels of width 1, 100 labels 256.
    auto lab = telvtest::MakeImage<std::uint16_t>(TELV::IMAGE_GREY_16, CSize(4, 3), {999, 5, 300});
    TELV::CZarnHeaderTools::SetNumberOfLabels(*lab, 1000);
    const CTriple<std::int32_t> right(1, 0, 0);
    CValueMap g;
    CCooccurrence labelled(*lab, &right, &g, true);
    EXPECT_EQ(labelled.Levels(), 1000);
    EXPECT_TRUE(labelled.LabelMode());
    // The three values repeat over rows of four: 999 5 300 999, then 5 300 999 5, then 300 999 5
    // 300. Each row has 999 followed by 5 once.
    EXPECT_EQ(labelled.Count(999, 5), 3u);
    CCooccurrence plain(*lab, &right, &g, false);
    EXPECT_EQ(plain.Levels(), 256);
    // Without label mode the same pairs are binned by value / 256: 999 falls into level 3 and 5
    // into level 0.
    EXPECT_EQ(plain.Count(3, 0), 3u);
    auto few = telvtest::MakeImage<std::uint16_t>(TELV::IMAGE_GREY_16, CSize(4, 3), {99, 5, 30});
    TELV::CZarnHeaderTools::SetNumberOfLabels(*few, 100);
    CCooccurrence hundred(*few, &right, &g, true);
    // Fewer than 256 labels do not shrink the matrix, and the labels still serve as levels
    // unscaled.
    EXPECT_EQ(hundred.Levels(), 256);
    EXPECT_EQ(hundred.Count(99, 5), 3u);
}

TEST(XeloCooccurrence, Refusals) {
    const CTriple<std::int32_t> right(1, 0, 0);
    CValueMap f;
    auto f32 = telvtest::MakeImage<float>(TELV::IMAGE_GREY_F, CSize(3, 3), {1.0f});
    auto u32 = telvtest::MakeImage<std::uint32_t>(TELV::IMAGE_GREY_32, CSize(3, 3), {1u << 30});
    auto u8 = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(3, 3), {1});
    auto column = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(1, 3), {1});
    CImage* matrices = nullptr;
    // The form for all directions refuses 32-bit input, while the form for one displacement
    // accepts the same image below.
    EXPECT_EQ(XeloWhat([&] { CCooccurrence(matrices, *u32, false); }), "input image type not supported");
    delete matrices;  // the caller owns it once created
    matrices = nullptr;
    EXPECT_EQ(XeloWhat([&] { CCooccurrence(*f32, &right, &f, false); }), "input image type does not match");
    CCooccurrence accepted(*u32, &right, &f, false);  // one displacement: 32-bit accepted
    // The 32-bit range is spread over 256 levels, so 2^30 falls into 2^30 / 2^24 = 64. Each of the
    // three rows has two pairs along x, six in all.
    EXPECT_EQ(accepted.Count(64, 64), 6u);
    CImage wrongType(TELV::IMAGE_GREY_16, CSize(1, 256, 256)), wrongSize(TELV::IMAGE_GREY_32, CSize(2, 256, 256));
    EXPECT_EQ(XeloWhat([&] { CCooccurrence(wrongType, *u8, &right, false); }), "output image type does not match");
    EXPECT_EQ(XeloWhat([&] { CCooccurrence(wrongSize, *u8, &right, &f, false); }), "output image size does not match");
    // A column of width 1 has no right-hand neighbour, so there are no pairs and the features
    // would be divided by a pair count of 0.
    EXPECT_EQ(XeloWhat([&] { CCooccurrence(*column, &right, &f, false); }),
              "Cooccurrence::PrepareArrays: division by null!");
    // A displacement beyond the extent leaves no pair either.
    const CTriple<std::int32_t> far(7, -9, 0);
    EXPECT_EQ(XeloWhat([&] { CCooccurrence(*u8, &far, &f, false); }), "Cooccurrence::PrepareArrays: division by null!");
    CImage empty(TELV::IMAGE_GREY_32, CSize(1, 256, 256));
    // Without a feature map nothing is divided by the pair count, so the same displacement is
    // accepted and leaves a matrix of zeros.
    CCooccurrence none(empty, *u8, &far, false);
    EXPECT_EQ(none.Count(1, 1), 0u);

    // Labels at or above the level count, and counts whose matrices cannot
    // be held, are refused; nothing is written outside the matrix.
    auto labels = telvtest::MakeImage<std::uint16_t>(TELV::IMAGE_GREY_16, CSize(4, 3), {1, 2, 700});
    TELV::CZarnHeaderTools::SetNumberOfLabels(*labels, 700);
    // 700 labels allow the values 0 to 699, so the 700 in the image is the smallest value that has
    // to be refused.
    EXPECT_EQ(XeloWhat([&] { CCooccurrence(*labels, &right, &f, true); }),
              "label value at or above the number of levels (700): labels must be below the number of labels of the "
              "image");
    for (std::int32_t count : {-5, 2000000000}) {
        // The entry is set directly, so that a negative count can reach the constructor too.
        labels->Attributes().SetEntry(CValue_Key(TELV::CZarnHeaderTools::c_sTagLabels), new TELV::CValueLong(count));
        // The message gives 2^32 levels for the count -5. The square of 2^32 is 2^64, which wraps
        // to 0 in 64 bits, so a size check must not rely on the plain product.
        const std::string levels = count < 0 ? "4294967296" : "2000000000";
        EXPECT_EQ(XeloWhat([&] { CCooccurrence(*labels, &right, &f, true); }),
                  "co-occurrence matrices of " + levels + " levels do not fit into memory");
    }
}

// Random 2-D and 3-D images of every accepted type against bincount and, in
// 2-D, graycomatrix; the features against graycoprops.
TEST(XeloCooccurrence, EqualsGraycomatrixBincountAndGraycoprops) {
    XELO_REQUIRE_PEER("numpy, skimage");
    // The exchange only gathers raw files and manifest lines. Nothing is compared until
    // ExpectSummary at the end runs the script once on all of them.
    CExchange ex("crosscheck_measurement.py");
    std::mt19937 rng(25202);
    // T is the pixel type and dt its name for the script. The values run from 0 to top, and shift
    // is the number of low bits dropped to get from a value to its level. T cannot be deduced from
    // the arguments given, hence the explicit operator() calls below.
    auto run = [&]<class T>(const TELV::IImage::CType& type, const char* dt, const CSize& s, T top, unsigned shift,
                            bool labels) {
        std::vector<T> v(static_cast<std::size_t>(s.x * s.y * s.z));
        // Drawn as 64-bit integers because uniform_int_distribution is not defined for 8-bit
        // types; top fits into T, so the cast back loses nothing.
        std::uniform_int_distribution<std::uint64_t> pick(0, top);
        for (auto& x : v) x = static_cast<T>(pick(rng));
        auto img = telvtest::MakeImage<T>(type, s, v);
        if (labels) TELV::CZarnHeaderTools::SetNumberOfLabels(*img, std::uint64_t{top} + 1);
        const std::string file = ex.Write(v);
        // Half of the 26 or 8 neighbours are enough, since the opposite displacement only
        // transposes the matrix. A plane uses the first four entries of the direction table.
        const int count = s.Dim() == 3 ? 13 : 4;
        for (int a = 0; a < count; ++a) {
            const CTriple<std::int32_t> d(CCooccurrence::c_Directions[a][0], CCooccurrence::c_Directions[a][1],
                                          CCooccurrence::c_Directions[a][2]);
            CValueMap f;
            CCooccurrence c(*img, &d, &f, labels);
            const std::size_t N = static_cast<std::size_t>(c.Levels());
            std::vector<std::uint32_t> counts(N * N);
            // The matrix is written row by row, with the level of the first pixel as the row.
            for (std::size_t i = 0; i < N; ++i)
                for (std::size_t j = 0; j < N; ++j)
                    counts[i * N + j] = c.Count(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
            const std::string matrix = ex.Write(counts);
            // A z extent of 0 tells the script that the image is a plane.
            ex.Line(std::string("glcm\t") + dt + "\t" + std::to_string(s.x) + "\t" + std::to_string(s.y) + "\t" +
                    std::to_string(s.Dim() == 3 ? s.z : 0) + "\t" + std::to_string(d.x) + "," + std::to_string(d.y) +
                    "," + std::to_string(d.z) + "\t" + std::to_string(N) + "\t" + std::to_string(shift) + "\t" + file +
                    "\t" + matrix);
            char features[200];
            // 17 significant digits carry a double through text without loss. Each number starts
            // with its own tab, so the text can be appended to the line as it is.
            std::snprintf(features, sizeof features, "\t%.17g\t%.17g\t%.17g\t%.17g", F(f, "Second Angular Moment"),
                          F(f, "Inverse Differnce Moment"), F(f, "Contrast"), F(f, "Entropy"));
            // The script gets the library's own matrix for the features, so an error in the
            // counting shows up in the glcm line and not as a wrong feature here.
            ex.Line("haralick\t" + std::to_string(N) + "\t" + matrix + features);
        }
    };
    // The shifts bring every type to 256 levels: 65535 >> 8 and 0xFFFFFFFE >> 24 are both 255. The
    // last run is in label mode with 300 labels, more than 256, and so needs no shift.
    run.operator()<std::uint8_t>(TELV::IMAGE_GREY_8, "u8", CSize(37, 29), 255, 0, false);
    run.operator()<std::uint8_t>(TELV::IMAGE_GREY_8, "u8", CSize(23, 19), 5, 0, false);
    run.operator()<std::uint16_t>(TELV::IMAGE_GREY_16, "u16", CSize(17, 14, 11), 65535, 8, false);
    run.operator()<std::uint8_t>(TELV::IMAGE_BINARY_FG, "u8", CSize(15, 12, 9), 200, 0, false);
    run.operator()<std::uint32_t>(TELV::IMAGE_GREY_32, "u32", CSize(11, 10, 9), 0xFFFFFFFEu, 24, false);
    run.operator()<std::uint16_t>(TELV::IMAGE_GREY_16, "u16", CSize(21, 18), 299, 0, true);
    // The leading line break matters: without it "10 mismatches" would match as well.
    ex.ExpectSummary("\n0 mismatches");
}

// ---- tortuosity --------------------------------------------------------------------------------

std::unique_ptr<CImage> Pores(const CSize& s, const std::vector<std::uint8_t>& v) {
    return telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_BINARY_FG, s, v);
}

TEST(XeloTortuosity, KnownPathsAndEntries) {
    // A straight channel along x: tortuosity exactly 1.
    std::vector<std::uint8_t> channel(8 * 4 * 3, 0);
    // The channel runs along x at y = 1 and z = 1; a slice has 8 * 4 = 32 pixels.
    for (int x = 0; x < 8; ++x) channel[static_cast<std::size_t>(x + 8 * 1 + 32 * 1)] = 1;
    CValueMap r;
    CGeometricTortuosity t;
    // The two largest 32-bit values are reserved as marks, so no path length may reach them.
    EXPECT_EQ(t.OutsideValue(), 0xFFFFFFFFu);
    EXPECT_EQ(t.UnreachedValue(), 0xFFFFFFFEu);
    // The weights are those of a face, an edge and a corner step. Seven face steps cost 21, and
    // (21 / 3 + 1) / 8 = 1.
    t.CGetTortuosityData(*Pores(CSize(8, 4, 3), channel), CTriple<int>(3, 4, 5), r);
    const CValueMap& x = *r.Entry(CValue_Key("x-Direction"), true)->Map();
    EXPECT_EQ(F(x, "average geometric tortuosity"), 1);
    EXPECT_EQ(F(x, "minimal geometric tortuosity"), 1);
    EXPECT_EQ(F(x, "maximal geometric tortuosity"), 1);
    EXPECT_FALSE(x.HasEntry(CValue_Key("standard deviation")));  // one pixel
    // One of the 4 * 3 = 12 pixels of the end face is reached.
    EXPECT_EQ(F(x, "relativ occurence of path pixels"), 1.0 / 12);
    EXPECT_EQ(x.Entry(CValue_Key("absolute occurence of path pixels"), true)->Long(), 1);
    // An axis without a connecting path gets a text instead of a map, so a reader has to tell the
    // two apart first.
    EXPECT_EQ(std::string(r.Entry(CValue_Key("y-Direction"), true)->String()), "no connection in y-Direction");
    EXPECT_EQ(std::string(r.Entry(CValue_Key("z-Direction"), true)->String()), "no connection in z-Direction");

    // 2 x 2 with pores (0, 0) and (1, 1): one edge step of 4.
    CValueMap q;
    t.CGetTortuosityData(*Pores(CSize(2, 2), {1, 0, 0, 1}), CTriple<int>(3, 4, 5), q);
    // A plane has no entry for z.
    EXPECT_EQ(q.Size(), 2u);
    for (const char* axis : {"x-Direction", "y-Direction"}) {
        const CValueMap& m = *q.Entry(CValue_Key(axis), true)->Map();
        // The path costs 4, which is 4 / 3 face steps; adding the starting pixel and dividing by
        // the extent 2 gives 7 / 6.
        EXPECT_EQ(F(m, "average geometric tortuosity"), (4.0 / 3 + 1) / 2) << axis;
        EXPECT_EQ(F(m, "relativ occurence of path pixels"), 0.5);
    }
    // Extent 1 along the axis: start face = end face, tortuosity 1.
    CValueMap one;
    t.CGetTortuosityData(*Pores(CSize(1, 3), {1, 1, 0}), CTriple<int>(3, 4, 5), one);
    const CValueMap& m = *one.Entry(CValue_Key("x-Direction"), true)->Map();
    EXPECT_EQ(F(m, "average geometric tortuosity"), 1);
    // Two pixels are reached and both have tortuosity 1, so the deviation exists, unlike for a
    // single pixel, and is 0.
    EXPECT_EQ(F(m, "standard deviation"), 0);
    EXPECT_EQ(m.Entry(CValue_Key("absolute occurence of path pixels"), true)->Long(), 2);
}

TEST(XeloTortuosity, Refusals) {
    CGeometricTortuosity t;
    CValueMap r;
    auto grey = telvtest::MakeImage<std::uint8_t>(TELV::IMAGE_GREY_8, CSize(3, 3), {1});
    EXPECT_EQ(XeloWhat([&] { t.CGetTortuosityData(*grey, CTriple<int>(3, 4, 5), r); }),
              "marker image type does not match");
    auto pores = Pores(CSize(3, 3), {1});
    for (const CTriple<int>& w : {CTriple<int>(0, 4, 5), CTriple<int>(3, -4, 5), CTriple<int>(3, 4, 0)})
        EXPECT_EQ(XeloWhat([&] { t.CGetTortuosityData(*pores, w, r); }),
                  "step weights must be positive (face " + std::to_string(w.x) + ", edge " + std::to_string(w.y) +
                      ", corner " + std::to_string(w.z) + ")");
    // A path through nine pixels can have eight steps, and 8 * 1000000000 is beyond the 4294967295
    // that 32 bits hold.
    EXPECT_EQ(XeloWhat([&] { t.CGetTortuosityData(*pores, CTriple<int>(3, 4, 1000000000), r); }),
              "step weights too large for the image: path lengths would exceed 32 bits");
    // All the refused calls were given the same map, and none of them may leave an entry in it.
    EXPECT_TRUE(r.IsEmpty());
}

// Random pore volumes against scipy's Dijkstra with weights 3, 4, 5 from
// every start-face pore.
TEST(XeloTortuosity, EqualsScipyDijkstra) {
    XELO_REQUIRE_PEER("numpy, scipy");
    CExchange ex("crosscheck_measurement.py");
    std::mt19937 rng(25201);
    for (const CSize& s : {CSize(14, 11, 9), CSize(9, 16, 12), CSize(30, 25)}) {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(s.x * s.y * s.z));
        std::uniform_int_distribution<int> d(0, 99);
        // About 62 percent of the pixels become 1; the rest are split evenly between 0 and 255 by
        // a second draw.
        for (auto& b : v) b = d(rng) < 62 ? 1 : (d(rng) < 50 ? 0 : 255);
        const std::string file = ex.Write(v);
        CValueMap r;
        CGeometricTortuosity().CGetTortuosityData(*Pores(s, v), CTriple<int>(3, 4, 5), r);
        const char* keys[3] = {"x-Direction", "y-Direction", "z-Direction"};
        for (int a = 0; a < (s.Dim() == 3 ? 3 : 2); ++a) {
            const TELV::CValue* e = r.Entry(CValue_Key(keys[a]), true);
            std::string line = "tortuosity\t" + std::to_string(s.x) + "\t" + std::to_string(s.y) + "\t" +
                               std::to_string(s.Dim() == 3 ? s.z : 0) + "\t" + std::to_string(a) + "\t" + file + "\t";
            // The type of the entry decides: a text means no connection and is reported as a count
            // of 0 without further fields.
            if (dynamic_cast<const CValueMap*>(e) == nullptr) {
                line += "0";
            } else {
                const CValueMap& m = *e->Map();
                const long n = m.Entry(CValue_Key("absolute occurence of path pixels"), true)->Long();
                char text[200];
                // The entry for the standard deviation is missing when only one pixel is reached,
                // so 0 is written in its place and the number of fields stays the same.
                std::snprintf(text, sizeof text, "%ld\t%.17g\t%.17g\t%.17g\t%.17g", n, F(m, "average geometric tortuosity"),
                              F(m, "minimal geometric tortuosity"), F(m, "maximal geometric tortuosity"),
                              n > 1 ? F(m, "standard deviation") : 0.0);
                line += text;
            }
            ex.Line(line);
        }
    }
    ex.ExpectSummary("\n0 mismatches");
}

}  // namespace

}  // namespace cooccurrencetortuositytest
