// Spreading, equalisation and restacking: worked values, edge cases, and a
// numpy / scikit-image recomputation on random volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algpak_xelo/PointOps/EqualizeOperators.h"
#include "algpak_xelo/PointOps/RestackOperators.h"
#include "algpak_xelo/PointOps/SpreadOperators.h"
#include "telvtest/XeloRawExchange.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace levelpointopstest {

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::PixelTypeOf;
using telvtest::Pixels;
using telvtest::WhatOf;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using Xelo::EnSpreadCharacteristic;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();
// The largest finite float; its negation is the lowest finite value, where numeric_limits::min()
// would give the smallest positive normal one.
constexpr float FMAX = std::numeric_limits<float>::max();

// Lays the values out as a single image row, spreads them into an image of pixel type TT and hands
// the row back in input order. TT occurs only in the return type, so it cannot be deduced and each
// call has to spell it out.
template <class TT, class TS>
std::vector<TT> Spread(const std::vector<TS>& in, EnSpreadCharacteristic c, TS lo, TS hi) {
    auto source = MakeImage<TS>(PixelTypeOf<TS>(), CSize(static_cast<std::int64_t>(in.size()), 1), in);
    CImage target(PixelTypeOf<TT>(), source->Size(), CSize(0, 0, 0));
    Xelo::Spread<TT, TS>(target, *source, c, lo, hi);
    return Pixels<TT>(target);
}

TEST(XeloSpreading, WorkedValues) {
    const std::vector<u8> in = {0, 1, 64, 128, 200, 254, 255};
    EXPECT_EQ((Spread<u8, u8>(in, EnSpreadCharacteristic::Linear, 0, 255)), (std::vector<u8>{0, 1, 64, 128, 200, 254, 255}));
    EXPECT_EQ((Spread<u8, u8>(in, EnSpreadCharacteristic::Square, 0, 255)), (std::vector<u8>{0, 0, 16, 64, 156, 253, 255}));
    EXPECT_EQ((Spread<u8, u8>(in, EnSpreadCharacteristic::Root, 0, 255)), (std::vector<u8>{0, 15, 127, 180, 225, 254, 255}));
    EXPECT_EQ((Spread<u8, u8>(in, EnSpreadCharacteristic::Logarithm, 0, 255)),
              (std::vector<u8>{0, 1, 91, 158, 217, 254, 255}));
    const std::vector<u8> mid = {128};
    // A 16-bit target is scaled from the source value directly, not from an 8-bit result: 128 *
    // 65535 / 255 = 32896, and the square gives 16512.5, cut to 16512.
    EXPECT_EQ((Spread<u16, u8>(mid, EnSpreadCharacteristic::Linear, 0, 255)), std::vector<u16>{32896});
    EXPECT_EQ((Spread<u16, u8>(mid, EnSpreadCharacteristic::Square, 0, 255)), std::vector<u16>{16512});
    EXPECT_EQ((Spread<u16, u8>(mid, EnSpreadCharacteristic::Root, 0, 255)), std::vector<u16>{46431});
    EXPECT_EQ((Spread<u16, u8>(mid, EnSpreadCharacteristic::Logarithm, 0, 255)), std::vector<u16>{40757});

    // 4294967294 has to land just under 255 and be cut to 254. A float would round it to 2^32 and
    // yield 255, so the scaling needs more precision than that.
    EXPECT_EQ((Spread<u8, u32>({2147483648u, 4294967294u, 4294967295u}, EnSpreadCharacteristic::Linear, 0u,
                               4294967295u)),
              (std::vector<u8>{127, 254, 255}));
    EXPECT_EQ((Spread<u32, u32>({4294967294u}, EnSpreadCharacteristic::Linear, 0u, 4294967295u)),
              std::vector<u32>{4294967294u});
    // Values outside the window clip to its ends, infinities included, and NaN goes to the low
    // output. Inside, -0.5 lies a quarter of the way up: 63.75, cut to 63.
    EXPECT_EQ((Spread<u8, float>({-1, -0.5f, 0, 1, -INF, INF, NaN}, EnSpreadCharacteristic::Linear, -1.f, 1.f)),
              (std::vector<u8>{0, 63, 127, 255, 0, 255, 0}));
    // A constant image: both bounds equal, every pixel at the low output.
    EXPECT_EQ((Spread<u8, u16>({7, 7}, EnSpreadCharacteristic::Linear, 7, 7)), (std::vector<u8>{0, 0}));
    // Crossed bounds of the aggregate visitors: low or high output only.
    EXPECT_EQ((Spread<u8, u8>({3, 5, 6}, EnSpreadCharacteristic::Root, 5, 2)), (std::vector<u8>{0, 0, 255}));
}

TEST(XeloSpreading, WholeFloatRangeAndLimits) {
    // The whole float range as window: no overflow of the width, values spread
    // across the target instead of all becoming 0.
    for (EnSpreadCharacteristic c : {EnSpreadCharacteristic::Linear, EnSpreadCharacteristic::Square,
                                     EnSpreadCharacteristic::Root, EnSpreadCharacteristic::Logarithm}) {
        // The width of this window, twice FMAX, is not representable as a float. Linearly, 1e38
        // lies about 0.647 of the way up and comes out as 164, well above the 127 of zero.
        const auto out = Spread<u8, float>({-FMAX, -1e38f, 0.0f, 1e38f, 3e38f, FMAX}, c, -FMAX, FMAX);
        EXPECT_EQ(out.front(), 0);
        EXPECT_EQ(out.back(), 255);
        EXPECT_GT(out[3], out[2]) << int(c);
        EXPECT_GE(out[4], out[3]) << int(c);
    }
    EXPECT_EQ((Spread<u8, float>({0.0f}, EnSpreadCharacteristic::Linear, -FMAX, FMAX)), std::vector<u8>{127});
    // A logarithm just below the high bound never wraps in a 32-bit target.
    const float hi = 16777216.0f;
    // The input is 16777215, one step under the bound. The curve puts it only about 160 below the
    // 32-bit maximum, so rounding up to 2^32 would leave the target's range; a wrapped result
    // would be small and fail the comparison.
    EXPECT_GT((Spread<u32, float>({std::nextafter(hi, 0.0f)}, EnSpreadCharacteristic::Logarithm, -1.0f, hi))[0],
              4294967000u);

    // The visitor's own constructor refuses crossed bounds, while the Spread function called above
    // accepts them. Equal bounds are legal in both.
    const std::string e = WhatOf<Xelo::CException>([] { Xelo::visitors::CTransformSpread<u8, u8> v(200, 100); });
    EXPECT_NE(e.find("Second parameter has to be greater than first 200 and 100"), std::string::npos) << e;
    // The message carries the full template name, so renaming the class or its namespace, or
    // changing how type names are spelt, breaks this check.
    EXPECT_NE(e.find("Xelo::visitors::CTransformSpread<unsigned char,unsigned char>::CTransformSpread"),
              std::string::npos)
        << e;
    EXPECT_NO_THROW((Xelo::visitors::CTransformSpread<u8, float>(1.0f, 1.0f)));
}

TEST(XeloEqualize, TablesAndCounts) {
    auto image = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {0, 0, 1, 255});
    // Starts with the wrong length and stale contents, so the counter has to bring the vector to
    // 256 entries and clear them itself.
    std::vector<std::uint64_t> bins(7, 99);
    Xelo::visitors::CHistogramCounter counter(256, bins);
    Xelo::CPointOperations::Analyse<u8>(*image, counter);
    ASSERT_EQ(bins.size(), 256u);
    EXPECT_EQ(bins[0], 2u);
    EXPECT_EQ(bins[1], 1u);
    EXPECT_EQ(bins[255], 1u);
    Xelo::visitors::CTransformEqualize<u8, u8> eq8(bins, image->Size());
    CImage t8(IMAGE_GREY_8, image->Size(), CSize(0, 0, 0));
    Xelo::CPointOperations::Transform<u8, u8>(t8, *image, eq8);
    // Each value maps to the share of pixels at or below it, times the target's maximum,
    // truncated: 2 of 4 gives 127.5, so 127; 3 of 4 gives 191.25, so 191; all four give 255.
    EXPECT_EQ(Pixels<u8>(t8), (std::vector<u8>{127, 127, 191, 255}));
    Xelo::visitors::CTransformEqualize<u16, u8> eq16(bins, image->Size());
    CImage t16(IMAGE_GREY_16, image->Size(), CSize(0, 0, 0));
    Xelo::CPointOperations::Transform<u16, u8>(t16, *image, eq16);
    EXPECT_EQ(Pixels<u16>(t16), (std::vector<u16>{32767, 32767, 49151, 65535}));
    // Counts never accumulate across analyses.
    Xelo::CPointOperations::Analyse<u8>(*image, counter);
    // Still 2 after the second pass over the same image; a sum over both passes would be 4.
    EXPECT_EQ(bins[0], 2u);

    auto flat = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 5), std::vector<u8>(25, 9));
    Xelo::CPointOperations::Analyse<u8>(*flat, counter);
    Xelo::visitors::CTransformEqualize<u8, u8> eqFlat(bins, flat->Size());
    // All 25 pixels hold 9, so the entries below it stay at 0. The entry at 9 is pinned at 254,
    // one less than the 255 which the four-pixel image reaches.
    EXPECT_EQ(eqFlat.m_table[8], 0);
    EXPECT_EQ(eqFlat.m_table[9], 254);
    // A 16-bit source needs 65536 bins, but the vector still holds the 256 of the 8-bit analysis,
    // so the constructor must throw.
    EXPECT_NE(WhatOf<Xelo::CException>([&] { Xelo::visitors::CTransformEqualize<u8, u16> bad(bins, flat->Size()); })
                  .find("Histogram vector has wrong size"),
              std::string::npos);
}

// Returns the level image's pixels together with the number of distinct values, which is one more
// than the highest level.
template <class TS>
std::pair<std::vector<u32>, std::uint64_t> Restack(const std::vector<TS>& v, CSize size) {
    auto source = MakeImage<TS>(PixelTypeOf<TS>(), size, v);
    CImage levels(IMAGE_GREY_32, size, CSize(0, 0, 0));
    const std::uint64_t n = Xelo::RestackLevels(*source, levels);
    return {Pixels<u32>(levels), n};
}

TEST(XeloRestack, LevelsAndOrder) {
    auto r16 = Restack<u16>({300, 7, 65535, 7}, CSize(4, 1));
    // The distinct values in ascending order are 7, 300 and 65535, numbered from 0, so both pixels
    // of 7 share level 0.
    EXPECT_EQ(r16.first, (std::vector<u32>{1, 0, 2, 0}));
    EXPECT_EQ(r16.second, 3u);
    auto one = Restack<u8>({5, 5, 5}, CSize(3));
    EXPECT_EQ(one.first, (std::vector<u32>{0, 0, 0}));
    // Signed zeros are one value; NaN is one value after +infinity.
    auto f = Restack<float>({0.0f, -0.0f, NaN, 2.0f, INF, -INF, NaN, -1.0f}, CSize(2, 2, 2));
    // Ascending order is -infinity, -1, zero, 2, +infinity, NaN, giving levels 0 to 5; eight
    // pixels hold six distinct values.
    EXPECT_EQ(f.first, (std::vector<u32>{2, 2, 5, 3, 4, 0, 5, 1}));
    EXPECT_EQ(f.second, 6u);
    // 4000000000 exceeds the signed 32-bit range: sorted as a signed number it would come first
    // instead of getting the top level.
    auto w = Restack<u32>({4000000000u, 1u, 70000u, 1u}, CSize(2, 2));
    EXPECT_EQ(w.first, (std::vector<u32>{2, 0, 1, 0}));

    // The engine's census and lookup give the same levels, low bits kept.
    std::vector<u16> many(300);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<u16>(1000 + 2 * i);
    auto image = MakeImage<u16>(IMAGE_GREY_16, CSize(300, 1), many);
    Xelo::visitors::CLevelCensus<u16> census;
    Xelo::CPointOperations::Analyse<u16>(*image, census);
    ASSERT_EQ(census.Keys().size(), 300u);
    Xelo::visitors::CLevelLookup<u8, u16> lookup(census.Keys());
    CImage t8(IMAGE_GREY_8, image->Size(), CSize(0, 0, 0));
    Xelo::CPointOperations::Transform<u8, u16>(t8, *image, lookup);
    // 300 levels do not fit into 8 bits. The lookup neither clips nor throws: level 299 wraps to
    // 43.
    EXPECT_EQ(Pixels<u8>(t8)[299], 299 - 256);
    Xelo::visitors::CLevelCensus<float> fc;
    auto fi = MakeImage<float>(IMAGE_GREY_F, CSize(4, 1), {NaN, 1.0f, NaN, -0.0f});
    Xelo::CPointOperations::Analyse<float>(*fi, fc);
    EXPECT_EQ(fc.Keys().size(), 3u);
    // Counts run parallel to the ascending keys: -0 once, 1 once, and the two NaN pixels together
    // in the last entry.
    EXPECT_EQ(fc.Counts(), (std::vector<std::uint64_t>{1, 1, 2}));
}

// The levels of the engine form: census of the distinct values, then a lookup.
template <class T>
std::vector<u32> EngineLevels(const CImage& source) {
    Xelo::visitors::CLevelCensus<T> census;
    Xelo::CPointOperations::Analyse<T>(source, census);
    // The lookup is built from the census's keys, so the analysis has to be complete before this
    // line.
    Xelo::visitors::CLevelLookup<u32, T> lookup(census.Keys());
    CImage t(IMAGE_GREY_32, source.Size(), CSize(0, 0, 0));
    Xelo::CPointOperations::Transform<u32, T>(t, source, lookup);
    return Pixels<u32>(t);
}

// Wide sources are numbered in batches of key groups (values sharing the top
// 16 bits of their key), the levels running on from batch to batch. Every
// batch size gives the engine's levels, for compact and padded layouts.
template <class T>
void CheckBatches(const std::vector<T>& v, CSize size, const std::string& what) {
    SCOPED_TRACE(what);
    auto source = MakeImage<T>(PixelTypeOf<T>(), size, v);
    // The engine's result is the reference against which each batch size and layout below is
    // compared.
    const std::vector<u32> want = EngineLevels<T>(*source);
    // Levels run from 0 without gaps, so the highest plus one is the number of distinct values. An
    // empty image is handled apart, as there is no maximum to dereference.
    const std::uint64_t distinct = want.empty() ? 0 : *std::max_element(want.begin(), want.end()) + 1;
    // The same pixels in rows of 3 spare values, and levels with a spare value per pixel.
    const std::int64_t X = size.x, Y = size.Dim() >= 2 ? size.y : 1, Z = size.Dim() >= 3 ? size.z : 1;
    std::vector<T> padded(static_cast<std::size_t>((X + 3) * Y * Z), T(7));
    // Row r starts at r * (X + 3) in the padded buffer but at r * X in the compact one. With X =
    // 37, row 1 moves from index 37 to 40, and code that ignores the stride reads the filler 7s.
    for (std::int64_t r = 0; r < Y * Z; ++r)
        for (std::int64_t x = 0; x < X; ++x) padded[r * (X + 3) + x] = v[r * X + x];
    const std::int64_t rowBytes = (X + 3) * static_cast<std::int64_t>(sizeof(T));
    // The image is laid over the vector's memory, so the vector must outlive it and must not be
    // resized. The last argument gives the byte distances between pixels, rows and planes; for 37
    // four-byte values and 11 rows these are 4, 160 and 1760.
    CImage paddedSource(PixelTypeOf<T>(), size, padded.data(), nullptr, nullptr,
                        CSize(sizeof(T), rowBytes, rowBytes * Y));
    std::vector<u32> spread(static_cast<std::size_t>(2 * X * Y * Z), 0xDEADBEEFu);
    // With one group per batch the running level is carried over at each group border; larger
    // batches move those borders. Zero must be accepted too and give the same levels.
    for (std::uint64_t groups : {0ull, 1ull, 2ull, 3ull, 7ull, 100ull}) {
        SCOPED_TRACE("groups per batch " + std::to_string(groups));
        CImage levels(IMAGE_GREY_32, size, CSize(0, 0, 0));
        EXPECT_EQ(Xelo::Impl::RestackLevelsInBatches(*source, levels, groups), distinct);
        EXPECT_EQ(Pixels<u32>(levels), want);
        CImage fromPadded(IMAGE_GREY_32, size, CSize(0, 0, 0));
        EXPECT_EQ(Xelo::Impl::RestackLevelsInBatches(paddedSource, fromPadded, groups), distinct);
        EXPECT_EQ(Pixels<u32>(fromPadded), want);
        // A pixel step of 8 bytes leaves one unused 32-bit value after each level, so output
        // written as if it were compact would land in the wrong places.
        CImage intoPadded(IMAGE_GREY_32, size, spread.data(), nullptr, nullptr, CSize(8, 8 * X, 8 * X * Y));
        EXPECT_EQ(Xelo::Impl::RestackLevelsInBatches(paddedSource, intoPadded, groups), distinct);
        EXPECT_EQ(Pixels<u32>(intoPadded), want);
    }
}

TEST(XeloRestack, EveryBatchSizeGivesTheSameLevels) {
    std::mt19937 rng(77);
    const CSize small(37, 11, 5);
    const std::size_t n = 37 * 11 * 5;
    // Floats with repeats, signed zeros, NaN and infinities over many key groups.
    std::normal_distribution<float> normal(0.0f, 1000.0f);
    std::vector<float> f(n);
    // Every fifth value is a whole number, mostly within 30 of zero, so many of them repeat; the
    // others are rarely equal.
    for (std::size_t i = 0; i < n; ++i) f[i] = i % 5 == 0 ? std::round(normal(rng) / 100.0f) : normal(rng);
    // Set after the loop so that the random values do not overwrite them. The pair 3 and 4 must
    // share a level, and -NaN has a different sign bit from NaN, so keys taken from the raw bits
    // would separate them.
    f[3] = -0.0f, f[4] = 0.0f, f[9] = NaN, f[10] = -NaN, f[11] = INF, f[12] = -INF, f[13] = FMAX;
    CheckBatches<float>(f, small, "float spread");
    // 32-bit values all over the range: groups of about one pixel.
    std::vector<u32> w(n);
    for (auto& x : w) x = static_cast<u32>(rng());
    // Both ends of the key range, with the top value twice, so the last group holds a duplicate.
    w[0] = 0, w[1] = 0xFFFFFFFFu, w[2] = 0xFFFFFFFFu;
    CheckBatches<u32>(w, small, "u32 spread");
    // 20000 pixels in one key group beside a few pixels in the groups before and after it.
    const CSize big(100, 100, 2);
    std::vector<float> g(20000);
    std::uniform_int_distribution<int> ulp(0, 30000);
    // 1.1920929e-7 is 2^-23, the spacing of floats between 1 and 2. Each value is thus 1 plus 1 to
    // 30001 such steps, which changes only the low 16 bits and keeps them all in one key group.
    for (auto& x : g) x = std::nextafter(1.0f, 2.0f) + static_cast<float>(ulp(rng)) * 1.1920929e-7f;
    // 0.5 and -1 fall in groups before the large one; the two 3s share a group after it, so their
    // level depends on the count carried past the large group.
    g[5] = 0.5f, g[6] = 3.0f, g[7] = -1.0f, g[19999] = 3.0f;
    CheckBatches<float>(g, big, "float one large group");
    std::vector<u32> h(20000);
    // 7919 is odd, so the products modulo 65536 do not repeat within 20000 steps, and i % 3 picks
    // one of three adjacent groups. For i = 10: 79190 % 65536 = 13654, plus 65536 for group 1,
    // gives 79190.
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<u32>((i * 7919) % 65536 + (i % 3) * 65536);
    CheckBatches<u32>(h, big, "u32 three large groups");
}

TEST(XeloLevelOps, AgreeWithNumpyAndSkimage) {
    std::mt19937 rng(2029);
    const CSize size(41, 29, 13);
    const std::size_t n = 41 * 29 * 13;
    std::vector<u16> g16(n);
    std::vector<float> gf(n);
    std::uniform_int_distribution<int> di(0, 4000);
    std::normal_distribution<float> df(10.0f, 30.0f);
    // At most 4000 * 16 = 64000, which still fits 16 bits. Every third value is stretched so that
    // the data reaches beyond the upper bound of 60000 used below.
    for (std::size_t i = 0; i < n; ++i) g16[i] = static_cast<u16>(di(rng) * (i % 3 == 0 ? 16 : 1));
    // Every 17th value is rounded to a whole number, which gives the restacking repeated floats to
    // merge.
    for (std::size_t i = 0; i < n; ++i) gf[i] = i % 17 == 0 ? std::round(df(rng)) : df(rng);
    auto s16 = MakeImage<u16>(IMAGE_GREY_16, size, g16);
    auto sf = MakeImage<float>(IMAGE_GREY_F, size, gf);
    xelotest::CRawExchange ex;
    const std::string in16 = ex.Write("g16", *s16), inf = ex.Write("gf", *sf);
    // Paired by index with the array below; the loop over c relies on both having the same order
    // and four entries.
    const char* names[] = {"linear", "square", "root", "log"};
    const EnSpreadCharacteristic cs[] = {EnSpreadCharacteristic::Linear, EnSpreadCharacteristic::Square,
                                         EnSpreadCharacteristic::Root, EnSpreadCharacteristic::Logarithm};
    for (int c = 0; c < 4; ++c) {
        CImage t8(IMAGE_GREY_8, size, CSize(0, 0, 0));
        Xelo::Spread<u8, u16>(t8, *s16, cs[c], 100, 60000);
        // One tab-separated record per case: operation, curve, source and target type, bounds,
        // input, output. Types and bounds are typed in as text, so they must be changed together
        // with the call above.
        ex.Line(std::string("spread\t") + names[c] + "\tu16\tu8\t100\t60000\t" + in16 + "\t" +
                ex.Write(std::string("s16_") + names[c], t8));
        CImage t16(IMAGE_GREY_16, size, CSize(0, 0, 0));
        // The window runs from one deviation below the mean to about one and a half above it, so a
        // good part of the pixels is clipped at either end.
        Xelo::Spread<u16, float>(t16, *sf, cs[c], -20.0f, 55.5f);
        ex.Line(std::string("spread\t") + names[c] + "\tf32\tu16\t-20\t55.5\t" + inf + "\t" +
                ex.Write(std::string("sf_") + names[c], t16));
    }
    std::vector<std::uint64_t> bins;
    Xelo::visitors::CHistogramCounter counter(65536, bins);
    Xelo::CPointOperations::Analyse<u16>(*s16, counter);
    Xelo::visitors::CTransformEqualize<u8, u16> eq(bins, size);
    CImage e8(IMAGE_GREY_8, size, CSize(0, 0, 0));
    Xelo::CPointOperations::Transform<u8, u16>(e8, *s16, eq);
    ex.Line("equalize\tu16\tu8\t" + in16 + "\t" + ex.Write("eq", e8));
    CImage lf(IMAGE_GREY_32, size, CSize(0, 0, 0));
    const std::uint64_t levels = Xelo::RestackLevels(*sf, lf);
    // The level count goes into the record beside the images, so the script has it as well as the
    // pixels.
    ex.Line("restack\tf32\t" + std::to_string(levels) + "\t" + inf + "\t" + ex.Write("rf", lf));
    CImage l16(IMAGE_GREY_32, size, CSize(0, 0, 0));
    const std::uint64_t levels16 = Xelo::RestackLevels(*s16, l16);
    // 32-bit values that share their top 16 bits: one large group.
    std::vector<u32> g32(n);
    // At most 4000 * 13 = 52000 before the remainder and below 50000 after it, so the top 16 bits
    // are zero throughout.
    for (std::size_t i = 0; i < n; ++i) g32[i] = static_cast<u32>(di(rng) * 13 % 50000);
    auto s32 = MakeImage<u32>(IMAGE_GREY_32, size, g32);
    CImage l32(IMAGE_GREY_32, size, CSize(0, 0, 0));
    const std::uint64_t levels32 = Xelo::RestackLevels(*s32, l32);
    ex.Line("restack\tu32\t" + std::to_string(levels32) + "\t" + ex.Write("g32", *s32) + "\t" + ex.Write("r32", l32));
    ex.Line("restack\tu16\t" + std::to_string(levels16) + "\t" + in16 + "\t" + ex.Write("r16", l16));
    // Has to come after the last record and image are written, as the script works on what the
    // exchange has collected. Its output becomes the failure message.
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_unary.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace

}  // namespace levelpointopstest
