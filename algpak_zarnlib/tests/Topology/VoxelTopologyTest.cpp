// Simple points and local Euler numbers: every voxel of random volumes
// against scikit-image and scipy (all four neighbourhoods, 2-D and 3-D, the
// border), the simple points inside also against their definition (N26,
// N6), the local Euler numbers also against the library's neighbourhood
// cube, the pinned cases, attributes and refused neighbourhood texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ZarnTransformation/SkeletonHelper.h"
#include "algpak_zarnlib/Topology/TopologyRuns.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/SimplePointOracle.h"
#include "telvtest/TopologyCheck.h"

namespace voxeltopologytest {

using namespace TELV;
using telvtest::At;
using telvtest::Pixels;

namespace {

// The names do double duty: they are passed to the run functions and also end the names of the
// files the oracle writes, as in "a.raw.marks.N6".
const char* const c_neighborhoods[] = {"N6", "N26", "N14_1", "N14_2"};

// Makes a voxel foreground when a number drawn from [0, 1) is below the density, so 0 gives an
// empty volume and 1 a full one. The seed fixes the result for one standard library, but the
// standard leaves the distribution's method open and another library may give other voxels. The
// tests therefore compare with references computed from the same image.
std::unique_ptr<CImage> RandomVolume(const CSize& size, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) At<std::uint8_t>(*img, x, y, z) = u(rng) < density ? 1 : 0;
    return img;
}

// Reads a file as values of T in the byte order of the machine. Bytes that do not fill a last
// value are dropped: 10 bytes read as float give 2 values. A file of the wrong length then shows
// up as a vector of another size in the comparison.
template <class T>
std::vector<T> ReadRaw(const std::string& path) {
    const std::string bytes = telvtest::ReadFile(path);
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Without the attribute it returns -1e300 twice, a number far from any Euler number here, so the
// comparison in the test fails instead of passing by accident.
std::pair<double, double> MinMax(const CImage& image) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, "MINMAX", v)) return {-1e300, -1e300};
    return {v.Entry(CValue_Key(0), true)->Double(), v.Entry(CValue_Key(1), true)->Double()};
}

std::string History(const CImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

}  // namespace

TEST(VoxelTopology, SimplePointsAndLocalEulerNumbersEqualTheOracle) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    telvtest::StreamCapture quiet(std::cout);
    telvtest::TempDir dir;
    // The volumes differ in size along each axis, so swapped axes would show, and the last one is
    // a plane.
    struct {
        const char* file;
        CSize size;
        double density;
    } volumes[] = {{"a.raw", CSize(9, 8, 7), 0.55}, {"b.raw", CSize(7, 6, 6), 0.8}, {"c.raw", CSize(12, 11), 0.5}};
    std::vector<telvtest::VoxelOracleVolume> list;
    std::vector<std::unique_ptr<CImage>> images;
    unsigned seed = 11;
    for (auto& v : volumes) {
        // Images and list grow together, so the same index means the same volume in both. The
        // seeds are 11, 12 and 13.
        images.push_back(RandomVolume(v.size, v.density, seed++));
        const auto bytes = Pixels<std::uint8_t>(*images.back());
        telvtest::WriteFile(dir.File(v.file), std::string(bytes.begin(), bytes.end()));
        // The oracle always gets three sizes; a plane is passed as a volume of depth 1.
        list.push_back({v.file, v.size.x, v.size.y, v.size.Dim() == 3 ? v.size.z : 1});
    }
    // One run handles all volumes and neighbourhoods and leaves a marks file and an Euler file for
    // each pair. Without them there is nothing to compare, hence the ASSERT that follows.
    const auto r = telvtest::RunVoxelOracle(dir, list, "N6,N26,N14_1,N14_2");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (std::size_t i = 0; i < list.size(); ++i)
        for (const char* nb : c_neighborhoods) {
            const std::string what = std::string(list[i].file) + " " + nb;
            auto marks = zarn::RunMarkSimplePoints(*images[i], nb);
            EXPECT_EQ(Pixels<std::uint8_t>(*marks), ReadRaw<std::uint8_t>(dir.File(list[i].file + ".marks." + nb)))
                << what;
            auto euler = zarn::RunLocalEulerNumber(*images[i], nb);
            const auto want = ReadRaw<float>(dir.File(list[i].file + ".euler." + nb));
            // The floats are compared for equality, with no tolerance, so both sides have to reach
            // exactly the same values.
            EXPECT_EQ(Pixels<float>(*euler), want) << what;
            const auto [lo, hi] = MinMax(*euler);
            // The stored range is checked against the oracle's values and not against the image,
            // so a wrong range cannot hide behind a wrong image.
            EXPECT_EQ(lo, *std::min_element(want.begin(), want.end())) << what;
            EXPECT_EQ(hi, *std::max_element(want.begin(), want.end())) << what;
        }
}

// The local Euler number is the Euler number of the neighbourhood cube the
// transformation library builds for the voxel.
TEST(VoxelTopology, LocalEulerNumbersEqualTheLibraryCube) {
    telvtest::StreamCapture quiet(std::cout);
    const CSize size(13, 10, 9);
    auto img = RandomVolume(size, 0.5, 3);
    At<std::uint8_t>(*img, 4, 4, 4) = 7;  // a byte other than 0 and 1 is no foreground
    // Pairs each text with the number the helper's coefficient function takes for it; a wrong pair
    // would make nearly the whole comparison fail for that neighbourhood.
    const std::pair<const char*, int> ids[] = {{"N6", 12}, {"N26", 21}, {"N14_1", 15}, {"N14_2", 18}};
    for (const auto& [nb, id] : ids) {
        auto euler = zarn::RunLocalEulerNumber(*img, nb);
        CSkeletonHelper helper(*img);
        // The coefficients are set once per neighbourhood and before the loop, because the helper
        // is new for each and its Euler numbers depend on them.
        CSkeletonHelper::_ecoeff(helper.m_aEcoeff, id, false);
        // Counting the differences gives one message per neighbourhood instead of up to 13 * 10 *
        // 9 = 1170.
        int bad = 0;
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x) {
                    // The cube has to be built for the voxel before its Euler number is asked for.
                    // The loop includes the border, where part of the cube lies outside the image.
                    helper.createCube(CTriple<long long>(x, y, z), 1, 0);
                    bad += At<float>(*euler, x, y, z) != float(helper.EulerNumber());
                }
        EXPECT_EQ(bad, 0) << nb;
    }
}

TEST(VoxelTopology, SimplePointCases) {
    telvtest::StreamCapture quiet(std::cout);
    // In the marks, 0 is background, 1 a foreground voxel that is not simple and 255 a simple one.
    // Removing the end of a line keeps it in one piece, so it gets 255; removing an inner voxel
    // splits it, and removing an isolated voxel loses an object, so both get 1. In the full volume
    // even the corner gets 1: what lies outside the image does not count as background there.
    struct StCase {
        const char* name;
        CSize size;
        std::vector<std::array<int, 3>> foreground;  // empty: every voxel
        const char* neighborhood;
        std::vector<std::pair<std::array<int, 3>, int>> expected;
    } cases[] = {
        {"isolated voxel", CSize(5, 5, 5), {{2, 2, 2}}, "N26", {{{2, 2, 2}, 1}, {{0, 0, 0}, 0}}},
        {"isolated voxel N6", CSize(5, 5, 5), {{2, 2, 2}}, "N6", {{{2, 2, 2}, 1}}},
        {"line end and inside", CSize(7, 3, 3), {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}}, "N26",
         {{{1, 1, 1}, 255}, {{5, 1, 1}, 255}, {{3, 1, 1}, 1}, {{2, 1, 1}, 1}, {{0, 1, 1}, 0}}},
        {"all foreground", CSize(4, 4, 4), {}, "N26", {{{0, 0, 0}, 1}, {{1, 1, 1}, 1}, {{3, 3, 3}, 1}}},
        {"all foreground N14_2", CSize(4, 4, 4), {}, "N14_2", {{{0, 0, 0}, 1}, {{2, 1, 1}, 1}}},
        {"slice of a 2-D image", CSize(5, 3), {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}}, "N26",
         {{{1, 1, 0}, 255}, {{2, 1, 0}, 1}, {{3, 1, 0}, 255}}},
    };
    for (const StCase& c : cases) {
        // An empty list turns into the fill value 1, a full volume; otherwise the image starts as
        // background and the listed voxels are set.
        auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, c.size, {std::uint8_t(c.foreground.empty())});
        for (const auto& p : c.foreground) At<std::uint8_t>(*img, p[0], p[1], p[2]) = 1;
        auto marks = zarn::RunMarkSimplePoints(*img, c.neighborhood);
        for (const auto& [p, want] : c.expected)
            EXPECT_EQ(At<std::uint8_t>(*marks, p[0], p[1], p[2]), want) << c.name << " at " << p[0] << "," << p[1];
    }
    // A voxel whose 26 neighbours are all foreground, inside a larger image.
    auto block = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(5, 5, 5), {0});
    for (int z = 1; z <= 3; ++z)
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 3; ++x) At<std::uint8_t>(*block, x, y, z) = 1;
    for (const char* nb : c_neighborhoods)
        EXPECT_EQ(At<std::uint8_t>(*zarn::RunMarkSimplePoints(*block, nb), 2, 2, 2), 1) << nb;
    // The same block with its face above the centre and a corner below it
    // background: the corner touches no face of the centre, so the centre is
    // simple for N26 (one background component at its faces); for N6 the
    // background is two 26-components.
    At<std::uint8_t>(*block, 2, 2, 3) = 0;
    At<std::uint8_t>(*block, 1, 1, 1) = 0;
    EXPECT_EQ(At<std::uint8_t>(*zarn::RunMarkSimplePoints(*block, "N26"), 2, 2, 2), 255);
    EXPECT_EQ(At<std::uint8_t>(*zarn::RunMarkSimplePoints(*block, "N6"), 2, 2, 2), 1);
}

// Every voxel inside random volumes against the definition of a simple point
// (its cube meets the rest of the object, for N6 of the background, in a
// contractible set), for N26 and N6.
TEST(VoxelTopology, SimplePointsEqualTheDefinition) {
    telvtest::StreamCapture quiet(std::cout);
    const CSize size(34, 33, 32);
    unsigned seed = 41;
    // The densities run from sparse to nearly full, so that both crowded and almost empty cubes
    // are met, and each volume has its own seed.
    for (const double density : {0.25, 0.5, 0.75, 0.9}) {
        auto img = RandomVolume(size, density, seed++);
        for (const auto& [nb, adjacency] : {std::pair<const char*, int>{"N26", 26}, {"N6", 6}}) {
            auto marks = zarn::RunMarkSimplePoints(*img, nb);
            std::int64_t simple = 0, wrong = 0;
            // Starts at 1 and stops one before the last voxel, so the whole cube lies inside the
            // image and the definition needs no rule for the border.
            for (std::int64_t z = 1; z + 1 < size.z; ++z)
                for (std::int64_t y = 1; y + 1 < size.y; ++y)
                    for (std::int64_t x = 1; x + 1 < size.x; ++x) {
                        if (At<std::uint8_t>(*img, x, y, z) != 1) continue;
                        // Packs the cube into 27 bits, x fastest: bit 0 is the neighbour at
                        // (-1,-1,-1) and bit 26 the one at (1,1,1). Bit 13 is the voxel itself,
                        // since 13 % 3, 13 / 3 % 3 and 13 / 9 are all 1; it is set in each
                        // configuration tested, as background was skipped above.
                        std::uint32_t config = 0;
                        for (int b = 0; b < 27; ++b)
                            if (At<std::uint8_t>(*img, x + b % 3 - 1, y + b / 3 % 3 - 1, z + b / 9 - 1) == 1) config |= 1u << b;
                        const bool want = telvtest::SimpleByDefinition(config, adjacency);
                        simple += want;
                        wrong += (At<std::uint8_t>(*marks, x, y, z) == 255) != want;
                    }
            EXPECT_EQ(wrong, 0) << nb << " density " << density << " of " << simple << " simple voxels";
            // Makes sure the comparison had something to find: with hardly any simple voxels,
            // marks that never say 255 would pass almost unnoticed.
            EXPECT_GT(simple, 100) << nb << " density " << density;
        }
    }
}

TEST(VoxelTopology, AttributesHistoryAndValueRange) {
    telvtest::StreamCapture quiet(std::cout);
    auto img = RandomVolume(CSize(6, 5, 4), 0.5, 5);
    // Spacing and an earlier history entry are set on the input to see both carried over to the
    // answer, with the new entry added after the old one.
    CZarnHeaderTools::SetSpacing(*img, 2e-6, 2e-6, 2e-6);
    CZarnHeaderTools::AddToHistory(*img, "loaded");
    auto marks = zarn::RunMarkSimplePoints(*img, "N14_2");
    EXPECT_EQ(History(*marks), "loaded simplepoints(N14_2)");
    // The number of labels is the highest mark value, 255, and not the count of different values
    // in the image.
    std::uint64_t labels = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetNumberOfLabels(*marks, labels));
    EXPECT_EQ(labels, 255u);
    EXPECT_EQ(marks->Type(), IMAGE_GREY_8);
    double sx = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetSpacing(*marks, sx));
    EXPECT_EQ(sx, 2e-6);

    auto euler = zarn::RunLocalEulerNumber(*img, "N26");
    EXPECT_EQ(History(*euler), "loaded localeulernumber(N26)");
    EXPECT_EQ(euler->Type(), IMAGE_GREY_F);

    // Without foreground every voxel has the same number, twice in "MINMAX".
    auto empty = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 3, 3), {0});
    for (const char* nb : c_neighborhoods) {
        auto e = zarn::RunLocalEulerNumber(*empty, nb);
        const auto values = Pixels<float>(*e);
        EXPECT_EQ(std::count(values.begin(), values.end(), values[0]), std::ptrdiff_t(values.size())) << nb;
        EXPECT_EQ(MinMax(*e), std::make_pair(double(values[0]), double(values[0]))) << nb;
    }
}

TEST(VoxelTopology, RefusedNeighborhoodTexts) {
    telvtest::StreamCapture quiet(std::cout);
    auto img = RandomVolume(CSize(4, 4, 4), 0.5, 1);
    std::vector<telvtest::ExCase> cases;
    // Most of these are near misses of valid texts: a dot for the underscore, a small letter, a
    // trailing blank. They show that the text must match exactly and is neither trimmed nor
    // changed in case.
    for (const char* text : {"N14.1", "6-neighborhood", "n6", "", "N8", "N26 "}) {
        const std::string t = text;
        const std::string what = "Invalid neighborhood id '" + t + "'.";
        // The calls run only after the loop, when the table is checked, so each keeps its own copy
        // of the text. The image is taken by reference and outlives the table's use.
        cases.push_back({"simple points '" + t + "'", [&img, t] { zarn::RunMarkSimplePoints(*img, t); },
                         {telvtest::ExKind::Generic, what, "CMarkSimplePointsPlugin"}});
        // Both tools refuse with the same words, so the function name is what tells the two
        // refusals apart.
        cases.push_back({"local Euler '" + t + "'", [&img, t] { zarn::RunLocalEulerNumber(*img, t); },
                         {telvtest::ExKind::Generic, what, "CLocalEulerNumberPlugin"}});
    }
    telvtest::ExpectExceptionTable(cases);
}

}  // namespace voxeltopologytest
