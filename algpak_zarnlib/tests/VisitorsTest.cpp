// The general, counting, histogram and pixel-sort visitors and the
// watershed's labelled-neighbour test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ZarnBase/NeighborhoodTables.h"
#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/WatershedNeighbour.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"

#include "SortSteps.h"

namespace visitorstest {

using namespace TELV;
using zarnsort::Aim;
using zarnsort::HistogramSort;
using zarnsort::I16;
using zarnsort::U64;
using zarnsort::ValueCountSort;

namespace {

constexpr float c_inf = std::numeric_limits<float>::infinity();
constexpr float c_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float c_fmax = std::numeric_limits<float>::max();

// T decides the access as well as the pixel type: const float opens the image for reading only,
// plain float for reading and writing. A new CPointOperations is built for each walk, so neither
// progress nor a cancel carries over from one call to the next.
template <class T, class V>
bool Walk1(CImage& img, V& v) {
    CPointOperations ops;
    return Impl::VisitorHelper<0>::VisitImageData<T>(img, v, ops.Progress());
}
// The first image is the target in the two-image visitors tested here, so T1 is left non-const
// where the visitor writes and T2 is const for the source. Walks that only read pass both as
// const.
template <class T1, class T2, class V>
bool Walk2(CImage& a, CImage& b, V& v) {
    CPointOperations ops;
    return Impl::VisitorHelper<0>::VisitImageData<T1, T2>(a, b, v, ops.Progress());
}

class VisitorsTest : public ::testing::Test {
protected:
    // Each walk prints DEBUG trace lines to std::cout. Holding the capture as a fixture member
    // keeps it active from before the test body until after it, including the walks that are
    // called without Walk1 or Walk2.
    telvtest::StreamCapture m_quiet{std::cout};
};

}  // namespace

// The float range is that of the finite values: NaN and both infinities are
// left out.
TEST_F(VisitorsTest, MinMaxIgnoresNaNAndInfinitiesAndKeepsStartValues) {
    auto f = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5), {-c_inf, 5.f, c_nan, -2.f, c_inf});
    visitors::CAnalyzerMinMax<float> mm;
    Walk1<const float>(*f, mm);
    EXPECT_EQ(mm.m_min, -2.f);
    EXPECT_EQ(mm.m_max, 5.f);
    EXPECT_FALSE(mm.m_bUseStartValues);
    auto allNan = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {c_nan});
    // The second walk reuses mm, so this also shows that the results of the first are dropped: -2
    // and 5 do not survive. With no finite pixel the two start extremes remain, leaving m_min
    // greater than m_max, which a caller can use to recognise an image without finite values.
    Walk1<const float>(*allNan, mm);
    EXPECT_EQ(mm.m_min, c_fmax);
    EXPECT_EQ(mm.m_max, -c_fmax);
    auto b = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2), {12, 15});
    visitors::CAnalyzerMinMax<unsigned char> m8;
    // Start values widen the result: the pixels 12 and 15 lie inside 10..20, so the range stays
    // 10..20. The walk clears the flag, so start values hold for one walk only and must be
    // switched on again for another. The walk over the single pixel 7 therefore gives 7 and 7 and
    // not 7 and 20.
    m8.m_bUseStartValues = true;
    m8.m_startMin = 10;
    m8.m_startMax = 20;
    Walk1<const unsigned char>(*b, m8);
    EXPECT_EQ(m8.m_min, 10);
    EXPECT_EQ(m8.m_max, 20);
    EXPECT_FALSE(m8.m_bUseStartValues);
    auto one = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(1), {7});
    Walk1<const unsigned char>(*one, m8);
    EXPECT_EQ(m8.m_min, 7);
    EXPECT_EQ(m8.m_max, 7);
}

TEST_F(VisitorsTest, CastCopyFillAndMaximum) {
    auto src = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(3), {65536, 65535, 3});
    auto d16 = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3), {0});
    // The cast saturates instead of wrapping: 65536 becomes 65535, where a plain conversion to 16
    // bits would give 0. The neighbouring 65535 is the largest value that passes unchanged.
    visitors::CCast<unsigned short, unsigned int> c16;
    Walk2<unsigned short, const unsigned int>(*d16, *src, c16);
    EXPECT_EQ(telvtest::Pixels<std::uint16_t>(*d16), (std::vector<std::uint16_t>{65535, 65535, 3}));

    auto fs = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4), {c_inf, -c_inf, c_nan, -0.0f});
    auto fd = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4), {1.f});
    // Even a float to float cast changes pixels, since infinities are pulled to the largest finite
    // values. NaN passes through, and the sign of -0.0 is kept, which needs signbit to see because
    // -0.0 == 0.0 holds.
    visitors::CCast<float, float> cf;
    Walk2<float, const float>(*fd, *fs, cf);
    const auto out = telvtest::Pixels<float>(*fd);
    EXPECT_EQ(out[0], c_fmax);
    EXPECT_EQ(out[1], -c_fmax);
    EXPECT_TRUE(std::isnan(out[2]));
    EXPECT_TRUE(std::signbit(out[3]));

    visitors::CCopy<unsigned int> copy;
    auto c32 = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(3), {0});
    Walk2<unsigned int, const unsigned int>(*c32, *src, copy);
    EXPECT_EQ(telvtest::Pixels<std::uint32_t>(*c32), telvtest::Pixels<std::uint32_t>(*src));

    auto vol = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(2, 2, 2), {1});
    visitors::CInitializer<unsigned int> init{0xFFFFFFFFu};
    Walk1<unsigned int>(*vol, init);
    EXPECT_EQ(telvtest::Pixels<std::uint32_t>(*vol), std::vector<std::uint32_t>(8, 4294967295u));

    auto a = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(2), {3, 9});
    auto b = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(2), {9, 3});
    // COr takes the larger value of each pair and is not a bitwise or: 3 and 9 give 9, where 3 | 9
    // would be 11.
    visitors::COr<unsigned short, unsigned short> orv;
    Walk2<unsigned short, const unsigned short>(*a, *b, orv);
    EXPECT_EQ(telvtest::Pixels<std::uint16_t>(*a), (std::vector<std::uint16_t>{9, 9}));
    auto fa = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2), {1.f, c_nan});
    auto fb = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2), {c_nan, 4.f});
    // When either side is NaN the target pixel stays as it was. The result thus depends on the
    // order of the images: 1 against NaN stays 1, while NaN against 4 stays NaN.
    visitors::COr<float, float> orf;
    Walk2<float, const float>(*fa, *fb, orf);
    EXPECT_EQ(telvtest::At<float>(std::as_const(*fa), 0), 1.f);
    EXPECT_TRUE(std::isnan(telvtest::At<float>(std::as_const(*fa), 1)));
}

TEST_F(VisitorsTest, RootPlainSpreadAndRefusals) {
    // One parameter set with its pixels; out[i] is the expected root of in[i], and NaN there means
    // that the result must be NaN.
    struct Case {
        bool spread;
        double x0, x1, y0, y1;
        std::vector<float> in, out;
    };
    const double big = static_cast<double>(c_fmax);
    // Without spreading the plain root is taken and a negative pixel gives NaN. Spreading maps
    // x0..x1 onto y0..y1 through the root of the relative position: 25 in 0..100 is 0.25, whose
    // root is 0.5. In the last row x0 equals x1, so there is no width to divide by; 4 gives 2 and
    // 13 gives 2 + sqrt(13 - 4) = 5.
    const std::vector<Case> cases = {
        {false, -big, big, -big, big, {16.f, 0.f, -1.f}, {4.f, 0.f, c_nan}},
        {true, 0, 100, 0, 1, {25.f, 100.f, 0.f}, {0.5f, 1.f, 0.f}},
        {true, 4, 4, 1, 2, {4.f, 13.f}, {2.f, 5.f}},
    };
    for (const auto& c : cases) {
        auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(c.in.size()), c.in);
        visitors::CRoot<float, float> root;
        root.m_bSpread = c.spread;
        root.m_fX0 = c.x0;
        root.m_fX1 = c.x1;
        root.m_fY0 = c.y0;
        root.m_fY1 = c.y1;
        Walk1<float>(*img, root);
        const auto got = telvtest::Pixels<float>(*img);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // NaN compares unequal to everything, itself included, so the float comparison would
            // fail even on the right result.
            if (std::isnan(c.out[i]))
                EXPECT_TRUE(std::isnan(got[i]));
            else
                EXPECT_FLOAT_EQ(got[i], c.out[i]) << i;
        }
    }
    auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2), {4.f});
    visitors::CRoot<float, float> root;
    // One infinite bound is enough for a refusal. The message lists all four parameters, and the
    // pixel still reads 4 afterwards, so the check comes before any root is written.
    root.m_fY1 = std::numeric_limits<double>::infinity();
    root.m_fX0 = 0;
    root.m_fX1 = 1;
    root.m_fY0 = 0.5;
    EXPECT_TELV_THROW(Walk1<float>(*img, root), Generic,
                      "Parameters for square root function must be finite (m_fX0=0, m_fX1=1, m_fY0=0.5, m_fY1=inf).");
    EXPECT_EQ(telvtest::At<float>(std::as_const(*img), 0), 4.f);
    // These two type combinations are refused by the constructor, so the error appears when the
    // visitor is created and no image is needed to provoke it.
    EXPECT_TRUE(telvtest::Raises([] { visitors::CRoot<std::complex<float>, float> r; },
                                 {telvtest::ExKind::Generic, "Square root complex numbers not implemented.",
                                  "TELV::visitors::CRoot<float,float>::CRoot"}));
    EXPECT_TRUE(telvtest::Raises([] { visitors::CMultValue<float, std::complex<float>> m; },
                                 {telvtest::ExKind::Generic,
                                  "Arithmetics for mixed complex and real tuples not implemented.",
                                  "TELV::visitors::CMultValue<float,float>::CMultValue"}));
}

TEST_F(VisitorsTest, SeedingAndCounting) {
    auto seeds = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(2, 2), {0, 65535, 0, 3});
    auto labels = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(2, 2), {5});
    // Seed value 0 means unseeded and turns into the mark 0xFFFFFFFF; other seed values are
    // widened and become the label itself. The old label 5 is overwritten in both cases.
    CWatershedInitWithSeeding<unsigned short> seeding;
    Walk2<unsigned int, const unsigned short>(*labels, *seeds, seeding);
    EXPECT_EQ(telvtest::Pixels<std::uint32_t>(*labels),
              (std::vector<std::uint32_t>{0xFFFFFFFFu, 65535, 0xFFFFFFFFu, 3}));

    auto grey = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {-0.0f, 0.0f, 2.f, 2.f});
    visitors::CAnalyzerCountValues<float, std::uint64_t> count;
    Walk1<const float>(*grey, count);
    Walk1<const float>(*grey, count);  // a second walk does not double the counts
    // -0.0 and 0.0 compare equal and share one key, so four pixels give two entries of two pixels
    // each.
    ASSERT_EQ(count.m_mapCounts.size(), 2u);
    EXPECT_EQ(count.m_mapCounts.begin()->second, 2u);
    EXPECT_EQ(count.m_mapCounts.rbegin()->second, 2u);

    // Only pixels whose label is 0 are counted, here the first and the third. The largest label is
    // gathered in the same walk from the labelled pixels, so one pass yields both the counts and
    // the highest label in use.
    CAnalyzerCountValuesOnlyInUnlabeledRegions<float, unsigned short> unl;
    Walk2<const float, const unsigned short>(*grey, *seeds, unl);
    EXPECT_EQ(unl.m_nCount, 2u);
    EXPECT_EQ(unl.m_nMaxLabel, 65535);
    ASSERT_EQ(unl.m_mapCounts.size(), 2u);  // -0.0 at (0,0) and 2 at (0,1)
    EXPECT_EQ(unl.m_mapCounts.at(0.f), 1u);
    EXPECT_EQ(unl.m_mapCounts.at(2.f), 1u);
}

TEST_F(VisitorsTest, HistogramsResetAndCountOnlyUnlabelled) {
    auto grey = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 2), {65535, 0, 7, 7, 65535, 1});
    auto lab = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(3, 2), {0, 2147483648u, 0, 0, 5, 0});
    // The vector starts with the wrong size and with stale numbers. The analyzer has to bring it
    // to m_nBins entries and zero it at the start of each walk; otherwise the 99s or the counts of
    // the first walk would show up in the checks below.
    U64 hist(12, 99);
    visitors::CAnalyzerHistogram<unsigned short> h{65536, &hist};
    Walk1<const unsigned short>(*grey, h);
    Walk1<const unsigned short>(*grey, h);
    ASSERT_EQ(hist.size(), 65536u);
    EXPECT_EQ(hist[65535], 2u);
    EXPECT_EQ(hist[7], 2u);
    EXPECT_EQ(hist[0], 1u);
    // The labelled pixels are the second (value 0) and the fifth (value 65535), so bin 0 falls
    // from 1 to 0 and bin 65535 from 2 to 1. The label 2147483648 does not fit a signed 32-bit
    // integer, so the maximum must be kept unsigned.
    CAnalyzerHistogramOnlyInUnlabeledRegions<unsigned short, unsigned int> hu;
    hu.m_nBins = 65536;
    hu.m_pHistogram = &hist;
    Walk2<const unsigned short, const unsigned int>(*grey, *lab, hu);
    EXPECT_EQ(hu.m_nCount, 4u);
    EXPECT_EQ(hu.m_nMaxLabel, 2147483648u);
    EXPECT_EQ(hist[65535], 1u);
    EXPECT_EQ(hist[0], 0u);
    EXPECT_EQ(hist[7], 2u);
    EXPECT_EQ(hist[1], 1u);
}

TEST_F(VisitorsTest, HistogramSortWorkedExamples) {
    // 3 x 2 x 1, lines (5, 3, 5) and (3, 5, 0).
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(3, 2, 1), {5, 3, 5, 3, 5, 0});
    // The output arrays come in with wrong sizes and old contents, which must not leak into the
    // result: afterwards x, y and z have one entry per placed pixel.
    I16 x{1, 2, 3}, y, z(40, 7);
    U64 off{5};
    HistogramSort<unsigned char>(*img, nullptr, x, y, z, off);
    // Positions are ordered by value, and within one value by scan order: 0 at (2,1), then the 3s
    // at (1,0) and (0,1), then the 5s at (0,0), (2,0) and (1,1).
    EXPECT_EQ(x, (I16{2, 1, 0, 0, 2, 1}));
    EXPECT_EQ(y, (I16{1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(z, I16(6, 0));
    // There is one offset more than there are values. off[v] is the number of placed pixels below
    // v, so the pixels of value v fill the slots off[v] up to but excluding off[v + 1]. The 5s lie
    // in slots 3 to 5, and the last entry is the total.
    ASSERT_EQ(off.size(), 257u);
    EXPECT_EQ((U64(off.begin(), off.begin() + 7)), (U64{0, 1, 1, 1, 3, 3, 6}));
    EXPECT_EQ(off[256], 6u);

    // 3 x 2, lines (5, 2, 5) and (2, 2, 0); then seeds at (0,0) and (1,1).
    auto img2 = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(3, 2), {5, 2, 5, 2, 2, 0});
    HistogramSort<unsigned char>(*img2, nullptr, x, y, z, off);
    EXPECT_EQ((U64(off.begin(), off.begin() + 7)), (U64{0, 1, 1, 4, 4, 4, 6}));
    EXPECT_EQ(x, (I16{2, 1, 0, 1, 0, 2}));
    EXPECT_EQ(y, (I16{1, 0, 1, 1, 0, 0}));
    auto seeds = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(3, 2), {1, 0, 0, 0, 1, 0});
    // Seeded pixels are left out of both the counts and the positions. That removes a 5 at (0,0)
    // and a 2 at (1,1), so six positions shrink to four. Histogram and sort must leave out the
    // same pixels, or slots would stay unfilled or run over.
    HistogramSort<unsigned char, unsigned char>(*img2, seeds.get(), x, y, z, off);
    EXPECT_EQ((U64(off.begin(), off.begin() + 7)), (U64{0, 1, 1, 3, 3, 3, 4}));
    EXPECT_EQ(off[256], 4u);
    EXPECT_EQ(x, (I16{2, 1, 0, 2}));
    EXPECT_EQ(y, (I16{1, 0, 1, 0}));

    // Everything seeded: nothing placed, all offsets 0.
    auto all = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 2), {9});
    // MakeImage repeats a short list over the image, so the rows are (65535, 1, 65535) and (1,
    // 65535, 1). That gives three 1s in slots 0 to 2 and three 65535s in slots 3 to 5.
    auto img16 = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 2), {65535, 1});
    HistogramSort<unsigned short, unsigned short>(*img16, all.get(), x, y, z, off);
    EXPECT_TRUE(x.empty());
    EXPECT_EQ(off, U64(65537, 0));
    HistogramSort<unsigned short>(*img16, nullptr, x, y, z, off);
    EXPECT_EQ(off[65535], 3u);
    EXPECT_EQ(off[65536], 6u);
    EXPECT_EQ(x, (I16{1, 0, 2, 0, 2, 1}));
}

TEST_F(VisitorsTest, HistogramSortTwoCoordinatesNeverWritesZ) {
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 2), {4, 1, 1, 4});
    U64 hist;
    visitors::CAnalyzerHistogram<unsigned char> h{256, &hist};
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<const unsigned char>(*img, h, ops.Progress());
    I16 x, y, z;
    U64 off;
    // The second template argument is the number of coordinates stored. The visitor works on the
    // histogram and arrays that Aim hands it, so the histogram has to be complete before the sort
    // begins.
    CDistributivePixelSortByHistogram<unsigned char, 2> s;
    Aim(s, 4, hist, x, y, z, off);
    // No walk runs here, so the hook that a walk would call before its first pixel is called by
    // hand.
    s.preprocess();
    // The arguments are the value and then x, y and z. Value 1 owns slots 0 and 1, so the position
    // goes to slot 0 and slot 1 stays 0. The z of 5 is dropped, and the z array keeps its zeros.
    s(1, 32766, 0, 5);
    EXPECT_EQ(x[1], 0);
    EXPECT_EQ(x[0], 32766);
    EXPECT_EQ(z, I16(4, 0));
}

TEST_F(VisitorsTest, ValueCountSortWorkedExamples) {
    I16 x, y, z;
    U64 off;
    auto img = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(2, 2), {5, 3, 5, 3});
    // Here the offsets have one entry per distinct value plus the total, not one per possible
    // value: 3 fills slots 0 and 1, 5 fills slots 2 and 3. That keeps the table small for 32-bit
    // and float pixels, where a full histogram would be too large.
    ValueCountSort<unsigned int>(*img, nullptr, x, y, z, off);
    EXPECT_EQ(x, (I16{1, 1, 0, 0}));
    EXPECT_EQ(y, (I16{0, 1, 0, 1}));
    EXPECT_EQ(off, (U64{0, 2, 4}));
    auto seeds = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(2, 2), {0, 0, 7, 0});
    ValueCountSort<unsigned int, 3, unsigned int>(*img, seeds.get(), x, y, z, off);
    EXPECT_EQ(x, (I16{1, 1, 0}));
    EXPECT_EQ(y, (I16{0, 1, 0}));
    EXPECT_EQ(off, (U64{0, 2, 3}));
    auto allSeeded = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(2, 2), {1});
    ValueCountSort<unsigned int, 2>(*img, allSeeded.get(), x, y, z, off);
    EXPECT_TRUE(x.empty());
    // With no value counted just the closing total is left, so off has one entry and is not empty.
    EXPECT_EQ(off, U64{0});

    auto u = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(3), {4294967295u, 0, 7});
    // The order is that of unsigned numbers: 4294967295 comes last, though read as a signed number
    // it would be -1 and come first.
    ValueCountSort<unsigned int>(*u, nullptr, x, y, z, off);
    EXPECT_EQ(x, (I16{1, 2, 0}));

    auto f = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(3, 2),
                                        {c_inf, 0.0f, -2.f, -0.0f, -c_inf, 1.f});
    // Both infinities take part in sorting, unlike in the min/max analyzer. The order is -inf, -2,
    // the two zeros in scan order, 1, inf; the zeros share slots 2 and 3, hence the step from 2 to
    // 4 in the offsets.
    ValueCountSort<float, 2>(*f, nullptr, x, y, z, off);
    EXPECT_EQ(x, (I16{1, 2, 1, 0, 2, 0}));
    EXPECT_EQ(y, (I16{1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(z, I16(6, 0));
    EXPECT_EQ(off, (U64{0, 1, 2, 4, 5, 6}));
}

TEST_F(VisitorsTest, NaNIsOneBucketAfterInfinityInCountingAndSorting) {
    auto f = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5), {c_nan, 1.f, -c_nan, c_inf, c_nan});
    I16 x, y, z;
    U64 off;
    // NaN needs its own place in the key order. Under a plain less-than it would count as
    // equivalent to whichever key it met and break the ordering of the map. All NaNs, whatever
    // their sign, fall into one last bucket, here slots 2 to 4 after 1 and inf.
    ValueCountSort<float>(*f, nullptr, x, y, z, off);
    EXPECT_EQ(x, (I16{1, 3, 0, 2, 4}));
    EXPECT_EQ(off, (U64{0, 1, 2, 5}));
    visitors::CAnalyzerCountValues<float> count;
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<const float>(*f, count, ops.Progress());
    ASSERT_EQ(count.m_mapCounts.size(), 3u);
    EXPECT_TRUE(std::isnan(count.m_mapCounts.rbegin()->first));
    EXPECT_EQ(count.m_mapCounts.rbegin()->second, 3u);
}

TEST_F(VisitorsTest, SortWithCountsOfAnotherImageStaysInsideItsArrays) {
    auto f = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4), {1.f, 1.f, 1.f, 2.f});
    CValueCountMap<float> wrong{{1.f, 1}, {3.f, 1}};
    I16 x, y, z;
    U64 off;
    // The map promises one pixel of value 1 and one of value 3, so there are two slots. The first
    // 1 takes slot 0; the other two find their bucket full, and value 2 has no bucket, so those
    // pixels are skipped. Slot 1 belongs to the absent 3 and stays 0.
    CDistributivePixelSortByValueCount<float, 3> sort(2, &wrong, &x, &y, &z, &off);
    CPointOperations ops;
    Impl::VisitorHelper<2>::VisitImageData<const float>(*f, sort, ops.Progress());
    EXPECT_EQ(x, (I16{0, 0}));
    EXPECT_EQ(off, (U64{0, 1, 2}));
}

TEST(LabelledNeighbourTest, ReadsOnlyInsideAndSkipsMarks) {
    // 3 x 3 x 3 labels, all marks but one.
    std::vector<std::uint32_t> lab(27, 0xFFFFFFFEu);
    StLabelledNeighbourState s;
    // Strides are in bytes, as labels is a byte pointer: 4 per label, 3 * 4 per row, 9 * 4 per
    // plane. The last values are the highest valid indices, not the extents. The state only
    // borrows the label memory, so the vector must outlive it and must not reallocate.
    s.strideX = 4;
    s.strideY = 12;
    s.strideZ = 36;
    s.lastX = s.lastY = s.lastZ = 2;
    s.labels = reinterpret_cast<const unsigned char*>(lab.data());
    EXPECT_FALSE(s.HasLabelledNeighbour<CNeighborhood3dDiffN26>());
    // Index 13 is (1,1,1). The value 0xFFFFFFFD there and 0xFFFFFFFF at index 2 show that the
    // highest numbers serve as marks and do not count as labels, not just the one used to fill the
    // array.
    lab[1 + 3 + 9] = 0xFFFFFFFDu;
    lab[2] = 0xFFFFFFFFu;
    EXPECT_FALSE(s.HasLabelledNeighbour<CNeighborhood3dDiffN26>());
    lab[1 + 3 + 9] = 0;  // label 0 is a label
    EXPECT_TRUE(s.HasLabelledNeighbour<CNeighborhood3dDiffN26>());
    // The label at (1,1,1) is reached only by a step along all three axes, so the six face
    // neighbours do not include it.
    EXPECT_FALSE(s.HasLabelledNeighbour<CNeighborhood3dDiffN6>());
    // Labelled pixel across the border (x wraps into the previous row) is not read.
    lab.assign(27, 0xFFFFFFFEu);
    lab[2 + 3 * 0] = 4;  // (2,0,0)
    s.x = 0;
    s.y = 1;
    s.z = 0;
    EXPECT_FALSE(s.HasLabelledNeighbour<CNeighborhood2dDiffN8>());  // (-1,-1) would address (2,0,0)
    // From (1,1,0) the label at (2,0,0) is one step right and one step up. It is inside the image
    // now, but diagonal, so the 8-neighbourhood finds it and the 4-neighbourhood does not.
    s.x = 1;
    EXPECT_TRUE(s.HasLabelledNeighbour<CNeighborhood2dDiffN8>());
    EXPECT_FALSE(s.HasLabelledNeighbour<CNeighborhood2dDiffN4>());
    // Extent 1 along x: no neighbour along x.
    StLabelledNeighbourState t = s;
    std::vector<std::uint32_t> col{0xFFFFFFFEu, 0xFFFFFFFEu};
    t.labels = reinterpret_cast<const unsigned char*>(col.data());
    // A row holds a single label, so stepping one row moves 4 bytes. With lastX at 0, each offset
    // with an x part falls outside, and only the step to y = 1 can find a label.
    t.strideY = 4;
    t.lastX = 0;
    t.lastY = 1;
    t.lastZ = 0;
    t.x = 0;
    t.y = 0;
    EXPECT_FALSE(t.HasLabelledNeighbour<CNeighborhood2dDiffN8>());
    col[1] = 3;
    EXPECT_TRUE(t.HasLabelledNeighbour<CNeighborhood2dDiffN4>());
}

TEST_F(VisitorsTest, SharedInstancesServeInterfaceImages) {
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(3, 2), {5, 3, 5, 3, 5, 0});
    const IImage& grey = *img;
    U64 hist;
    visitors::CAnalyzerHistogram<unsigned char> h{256, &hist};
    CPointOperations ops;
    EXPECT_TRUE(Impl::VisitorHelper<0>::VisitImageData<const unsigned char>(grey, h, ops.Progress()));
    I16 x, y, z;
    U64 off;
    CDistributivePixelSortByHistogram<unsigned char, 2> s;
    Aim(s, 6, hist, x, y, z, off);
    // The sort depends on the walk above: it needs the finished histogram of the same image.
    // VisitorHelper<2> is used because the sort must receive the coordinates, while the histogram
    // needs just the value. Going through the interface gives the same order as for a CImage.
    EXPECT_TRUE(Impl::VisitorHelper<2>::VisitImageData<const unsigned char>(grey, s, ops.Progress()));
    EXPECT_EQ(x, (I16{2, 1, 0, 0, 2, 1}));
}

TEST_F(VisitorsTest, ArithmeticsOfTheZarnLibraries) {
    // Three-image product and difference; the target may be a source.
    auto a = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4), {2.f, -3e38f, 3e38f, c_nan});
    auto b = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4), {4.f, 10.f, 10.f, 1.f});
    auto out = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4), {0.f});
    CPointOperations ops;
    // Products that overflow are clamped to the finite range with their sign kept. A NaN product
    // comes out as the largest float, whereas CCast lets NaN through.
    visitors::CMult<float, float> mult;
    Impl::VisitorHelper<0>::VisitImageData<float, const float, const float>(*out, *a, *b, mult, ops.Progress());
    EXPECT_EQ(telvtest::Pixels<float>(*out), (std::vector<float>{8.f, -c_fmax, c_fmax, c_fmax}));
    visitors::CSub<float> sub;
    Impl::VisitorHelper<0>::VisitImageData<float, const float, const float>(*a, *a, *b, sub, ops.Progress());
    EXPECT_EQ(telvtest::At<float>(std::as_const(*a), 0), -2.f);
    auto u = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(2), {3, 9});
    auto v = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(2), {5, 4});
    // The unsigned difference stops at zero: 3 - 5 gives 0 and does not wrap to 65534.
    visitors::CSub<unsigned short> subu;
    Impl::VisitorHelper<0>::VisitImageData<unsigned short, const unsigned short, const unsigned short>(*u, *u, *v, subu,
                                                                                                   ops.Progress());
    EXPECT_EQ(telvtest::Pixels<std::uint16_t>(*u), (std::vector<std::uint16_t>{0, 5}));

    // Complex product in place.
    using C = std::complex<float>;
    auto ca = telvtest::MakeImage<C>(IMAGE_COMPLEX_F, CSize(2), {C(1, 2), C(3e38f, 0)});
    auto cb = telvtest::MakeImage<C>(IMAGE_COMPLEX_F, CSize(2), {C(3, -1), C(-10, 0)});
    // (1 + 2i)(3 - i) = 5 + 5i. As the product is written over its first factor, the old real part
    // is still needed for the imaginary part: using the new 5 would give 5 * -1 + 2 * 3 = 1.
    // Clamping applies to the parts separately.
    visitors::CMult<C, C> cm;
    Impl::VisitorHelper<0>::VisitImageData<C, const C>(*ca, *cb, cm, ops.Progress());
    EXPECT_EQ(telvtest::At<C>(std::as_const(*ca), 0), C(5, 5));
    EXPECT_EQ(telvtest::At<C>(std::as_const(*ca), 1).real(), -c_fmax);

    // Band threshold into a bool image, complement in place.
    auto grey = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4), {9, 10, 19, 20});
    auto mask = telvtest::MakeImage<bool>(IMAGE_BOOL, CSize(4), {false});
    // With these flags the band includes its lower bound and excludes its upper one: 10 and 19 are
    // in, 9 and 20 are out.
    visitors::CThreshold<bool, unsigned char> th{true, false, 10.0, 20.0};
    Impl::VisitorHelper<0>::VisitImageData<bool, const unsigned char>(*mask, *grey, th, ops.Progress());
    EXPECT_EQ(telvtest::Pixels<bool>(*mask), (std::vector<bool>{false, true, true, false}));
    visitors::CComplement<bool, bool> comp;
    Impl::VisitorHelper<0>::VisitImageData<bool>(*mask, comp, ops.Progress());
    EXPECT_EQ(telvtest::Pixels<bool>(*mask), (std::vector<bool>{true, false, false, true}));

    // Safe division.
    auto d = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2), {3e38f, -3e38f});
    visitors::CDivValue<float, float> div;
    // 3e38 / 1e-10 overflows and is clamped with its sign. The image then holds plus and minus
    // c_fmax, and the division by 0 below gives plus c_fmax for both.
    div.m_fDivisor = 1e-10f;
    Impl::VisitorHelper<0>::VisitImageData<float>(*d, div, ops.Progress());
    EXPECT_EQ(telvtest::Pixels<float>(*d), (std::vector<float>{c_fmax, -c_fmax}));
    div.m_fDivisor = 0.f;
    Impl::VisitorHelper<0>::VisitImageData<float>(*d, div, ops.Progress());
    EXPECT_EQ(telvtest::Pixels<float>(*d), (std::vector<float>{c_fmax, c_fmax}));
    auto n = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(1), {c_inf});
    div.m_fDivisor = c_inf;
    // Infinity divided by infinity has no meaningful limit to clamp to, so it is refused with an
    // exception that names both operands.
    EXPECT_TELV_THROW((Impl::VisitorHelper<0>::VisitImageData<float>(*n, div, ops.Progress())), Generic,
                      "Invalid arguments for division (inf,inf)");
}

TEST_F(VisitorsTest, CancelledSortKeepsOffsetsAndZeroesTheRest) {
    // 16-bit values: the placed positions still reach their slots after a cancel.
    auto img = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 3), {700, 5, 700, 5, 5, 5, 1, 1, 1});
    U64 hist;
    visitors::CAnalyzerHistogram<unsigned short> h{65536, &hist};
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<const unsigned short>(*img, h, ops.Progress());
    I16 x, y, z;
    U64 off;
    CDistributivePixelSortByHistogram<unsigned short, 3> s;
    Aim(s, 9, hist, x, y, z, off);
    telvtest::RecordingProgress rec;
    // The cancel is requested in the middle of a row but is noticed only when the next row begins,
    // so three of the nine pixels are placed.
    rec.CancelAfter(2);  // the first row is completed, the second never starts
    EXPECT_FALSE(Impl::VisitorHelper<2>::VisitImageData<const unsigned short>(*img, s, rec));
    // The offsets come from the histogram and not from the placed pixels, so they describe the
    // full image even after a cancel: three 1s, four 5s, two 700s. Slots of unreached pixels hold
    // 0, which looks like a real coordinate, so the false result has to be checked before the
    // positions are used.
    EXPECT_EQ(off[5], 3u);
    EXPECT_EQ(off[6], 7u);
    EXPECT_EQ(off[701], 9u);
    // Slots: 1,1,1 | 5 (1,0) then unreached | 700 (0,0), (2,0).
    EXPECT_EQ(x, (I16{0, 0, 0, 1, 0, 0, 0, 0, 2}));
    // The working array is released after a cancelled walk too, so the visitor does not hold on to
    // it.
    EXPECT_TRUE(s.m_vFilled.empty());
}

}  // namespace visitorstest
