// The pixel sorts against numpy's stable argsort of the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

#include "SortSteps.h"

using namespace TELV;
using zarnsort::DType;

namespace {

// 1105 pixels with three different side lengths, so that exchanged axes would give other raster
// indices.
const CSize c_size(17, 13, 5);

template <class T>
void WriteRaw(const std::string& path, const std::vector<T>& v) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

// Runs the script on the raw files and reads back the raster indices it wrote as 64-bit integers.
// The result goes beside the values file, so a second run on the same values replaces the first.
std::vector<std::int64_t> Oracle(const std::string& dtype, const std::string& values, const std::string& seeds,
                                 const std::string& seedType) {
    const std::string out = values + ".order";
    std::vector<std::string> argv{TELV_PYTHON, std::string(TELV_TEST_SOURCE_DIR) + "/scripts/sort_oracle.py", dtype, values,
                                  out};
    // The seed file and its type are passed together or not at all; the script then sorts the
    // plain values.
    if (!seeds.empty()) argv.insert(argv.end(), {seeds, seedType});
    const telvtest::CommandResult r = telvtest::RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << telvtest::ShellLine(argv) << "\n" << r.output;
    std::ifstream f(out, std::ios::binary | std::ios::ate);
    std::vector<std::int64_t> idx(static_cast<std::size_t>(f.tellg()) / sizeof(std::int64_t));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(idx.data()), static_cast<std::streamsize>(idx.size() * sizeof(std::int64_t)));
    return idx;
}

std::vector<std::int64_t> Raster(const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& y,
                                 const std::vector<std::int16_t>& z) {
    std::vector<std::int64_t> idx;
    // x runs fastest, then y, then z: (2,3,1) becomes (1 * 13 + 3) * 17 + 2 = 274, the position of
    // that pixel in the raw file.
    for (std::size_t i = 0; i < x.size(); ++i) idx.push_back((z[i] * c_size.y + y[i]) * c_size.x + x[i]);
    return idx;
}

template <class T>
std::vector<T> RandomValues(std::mt19937& rng) {
    const std::size_t n = c_size.Volume();
    std::vector<T> v(n);
    if constexpr (std::is_floating_point_v<T>) {
        // Few distinct values, so that ties are common, plus the awkward ones.
        const T special[] = {std::numeric_limits<T>::quiet_NaN(), -0.0f, 0.0f, std::numeric_limits<T>::infinity(),
                             -std::numeric_limits<T>::infinity()};
        std::uniform_int_distribution<int> pick(0, 40);
        for (auto& e : v) {
            const int k = pick(rng);
            // Draws 5 to 40 give -3.75 to 5 in steps of 0.25. With 41 possible draws for 1105
            // pixels, a draw comes up about 27 times, so the order of ties really matters.
            e = k < 5 ? special[k] : static_cast<T>(k - 20) * 0.25f;
        }
    } else {
        std::uniform_int_distribution<std::uint64_t> pick(0, 30);
        for (auto& e : v) {
            const std::uint64_t k = pick(rng);
            // The steps spread over the whole range of T, so the high bytes take part in the sort:
            // for 8 bits the step is 255 / 29 = 8, giving 0, 8 and so on to 232, and draw 30 adds
            // 255 itself.
            e = k == 30 ? std::numeric_limits<T>::max() : static_cast<T>(k * (std::numeric_limits<T>::max() / 29));
        }
    }
    return v;
}

// Sorts with the engine (histogram sort for 8/16 bit, value-count sort
// otherwise), with or without seeds, and returns the raster indices.
template <class T>
std::vector<std::int64_t> EngineSort(const CImage& grey, const CImage* seeds) {
    std::vector<std::int16_t> x, y, z;
    std::vector<std::uint64_t> off;
    using S = unsigned short;
    if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>)
        zarnsort::HistogramSort<T, S>(grey, seeds, x, y, z, off);
    else
        zarnsort::ValueCountSort<T, 3, S>(grey, seeds, x, y, z, off);
    // The last offset closes the last group of equal values, so it must equal the number of pixels
    // listed.
    EXPECT_EQ(off.back(), x.size());
    return Raster(x, y, z);
}

template <class T>
void CheckAgainstNumpy(unsigned seed) {
    std::mt19937 rng(seed);
    const auto values = RandomValues<T>(rng);
    std::vector<unsigned short> seeds(values.size());
    std::bernoulli_distribution seeded(0.3);
    // About three pixels in ten get a seed from 1 to 65535. The 1 is added because 0 marks a pixel
    // without a seed.
    for (auto& s : seeds) s = seeded(rng) ? static_cast<unsigned short>(1 + rng() % 65535) : 0;
    const telvtest::TempDir dir;
    const std::string stem = dir.File("zarn_sort_") + DType<T>();
    const std::string vpath = stem + "_values.raw", spath = stem + "_seeds.raw";
    WriteRaw(vpath, values);
    WriteRaw(spath, seeds);
    auto grey = telvtest::MakeImage<T>(telvtest::PixelTypeOf<T>(), c_size, values);
    auto seedImg = telvtest::MakeImage<unsigned short>(IMAGE_GREY_16, c_size, seeds);
    telvtest::StreamCapture quiet(std::cout);
    EXPECT_EQ(EngineSort<T>(*grey, nullptr), Oracle(DType<T>(), vpath, "", ""));
    const auto withSeeds = EngineSort<T>(*grey, seedImg.get());
    EXPECT_EQ(withSeeds, Oracle(DType<T>(), vpath, spath, "uint16"));
    // Seeded pixels are left out of the list, so about 770 of 1105 remain. The two bounds catch
    // seeds that are ignored, which would list all pixels, and a reversed choice, which would list
    // only about 330.
    EXPECT_GT(withSeeds.size(), values.size() / 2);
    EXPECT_LT(withSeeds.size(), values.size());
}

}  // namespace

TEST(SortOracleTest, EightBitEqualsStableArgsort) { CheckAgainstNumpy<unsigned char>(1); }
TEST(SortOracleTest, SixteenBitEqualsStableArgsort) { CheckAgainstNumpy<unsigned short>(2); }
TEST(SortOracleTest, ThirtyTwoBitEqualsStableArgsort) { CheckAgainstNumpy<unsigned int>(3); }
TEST(SortOracleTest, FloatWithNaNAndZerosEqualsStableArgsort) { CheckAgainstNumpy<float>(4); }

TEST(SortOracleTest, SixteenBitBurstsKeepTheOrderOfEqualValues) {
    // Few high bytes, many pixels: the per-high-byte buffers fill many times.
    std::mt19937 rng(7);
    std::vector<unsigned short> values(20000);
    // Values up to 699 have just the high bytes 0, 1 and 2, so three buffers share 20000 pixels,
    // and a value occurs about 28 times.
    for (auto& v : values) v = static_cast<unsigned short>(rng() % 700);
    auto img = telvtest::MakeImage<unsigned short>(IMAGE_GREY_16, CSize(20000), values);
    std::vector<std::int64_t> expected(values.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::int64_t>(i);
    // The indices start in raster order and the sort is stable, so equal values stay in that
    // order, which is what the engine has to reproduce.
    std::stable_sort(expected.begin(), expected.end(), [&](auto a, auto b) { return values[a] < values[b]; });
    std::vector<std::uint64_t> hist;
    std::vector<std::int16_t> x, y, z;
    std::vector<std::uint64_t> off;
    telvtest::StreamCapture quiet(std::cout);
    CPointOperations ops;
    visitors::CAnalyzerHistogram<unsigned short> h{65536, &hist};
    // The counting walk has to come first: Aim takes the finished histogram, with one bin for each
    // 16-bit value, before the second walk places the pixels.
    Impl::VisitorHelper<0>::VisitImageData<const unsigned short>(*img, h, ops.Progress());
    CDistributivePixelSortByHistogram<unsigned short, 3> s;
    zarnsort::Aim(s, values.size(), hist, x, y, z, off);
    // x alone carries the index here (1-D); 20000 fits a signed 16-bit coordinate.
    Impl::VisitorHelper<2>::VisitImageData<const unsigned short>(*img, s, ops.Progress());
    std::vector<std::int64_t> got(x.begin(), x.end());
    EXPECT_EQ(got, expected);
    // No separate call empties the buffers here, so the walk itself must have written the partly
    // filled ones by its end. The complete order above and the empty m_vFilled show both sides of
    // that.
    EXPECT_TRUE(s.m_vFilled.empty());
}
