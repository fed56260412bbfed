// The histogram's evaluations on the reference histogram of ten bins, the
// growth rules of the majority range and mean, the precision of the value
// thresholds, and the refusals with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "korlib2image/Geometry/CHistogram.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::ExKind;

namespace {

CHistogram Make(const std::vector<std::uint32_t>& bins, double valPct) {
    CHistogram h(static_cast<std::int32_t>(bins.size()));
    for (size_t i = 0; i < bins.size(); ++i) h.Value(static_cast<int>(i)) = bins[i];
    h.SetValPct(valPct);
    return h;
}

// 27 elements; one percent stands for 0.27 of them.
CHistogram Reference() {
    return Make({0, 2, 5, 10, 6, 3, 0, 1, 0, 0}, 0.27);
}

}  // namespace

TEST(Histogram, ConstructionClearAndCopies) {
    CHistogram h(4);
    EXPECT_EQ(h.Size(), 4u);
    EXPECT_EQ(h.ValPct(), 0.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.Value(i), 0u);
    h.Value(2) = 7;
    h.SetValPct(1.5);
    CHistogram copy(h);
    CHistogram assigned(1);
    assigned = h;
    h.Clear();
    EXPECT_EQ(h.Value(2), 0u);
    EXPECT_EQ(h.ValPct(), 1.5);
    for (const CHistogram* c : {&copy, &assigned}) {
        EXPECT_EQ(c->Size(), 4u);
        EXPECT_EQ(c->Value(2), 7u);
        EXPECT_EQ(c->ValPct(), 1.5);
    }
}

TEST(Histogram, IntervalsMeansExtremaAndPeaks) {
    const CHistogram h = Reference();
    EXPECT_EQ(h.ElementsInInterval(2, 4), 21u);
    EXPECT_EQ(h.ElementsInInterval(8, 20), 0u);
    EXPECT_EQ(h.ElementsInInterval(5, 2), 0u);
    EXPECT_EQ(h.ElementsInInterval(0, 9), 27u);
    EXPECT_DOUBLE_EQ(h.Mean(), 88.0 / 27.0);
    EXPECT_DOUBLE_EQ(h.Mean(1, 2), 12.0 / 7.0);
    EXPECT_TRUE(std::isnan(h.Mean(8, 9)));
    EXPECT_TRUE(std::isnan(h.Mean(5, 2)));
    EXPECT_EQ(h.MinVal(), 1);
    EXPECT_EQ(h.MaxVal(), 7);
    EXPECT_EQ(h.Peak(), 3);
    EXPECT_EQ(h.Peak(4, 9), 4);
    EXPECT_EQ(h.PeakOnInterval(4, 9), 4);
    EXPECT_EQ(h.Peak(6, 5), 6);  // hi < lo: lo

    // Bin 0 is left out of the mean without bounds, and equal counts give
    // the lowest index as peak.
    const CHistogram z = Make({100, 1, 5, 5, 1}, 1.0);
    EXPECT_DOUBLE_EQ(z.Mean(), (1.0 + 10 + 15 + 4) / 12.0);
    EXPECT_DOUBLE_EQ(z.Mean(0, 4), (1.0 + 10 + 15 + 4) / 112.0);
    EXPECT_EQ(z.Peak(1, 4), 2);
    EXPECT_EQ(CHistogram(0).Peak(), 0);
}

TEST(Histogram, ElementAndValueThresholds) {
    const CHistogram h = Reference();
    // fPct 10: target 2.7 elements.
    EXPECT_EQ(h.ThresElementsAbove(10.0f), 5);
    EXPECT_EQ(h.ThresElementsBelow(10.0f), 2);
    EXPECT_EQ(h.ThresElementsAbove(0.0f), 9);
    EXPECT_EQ(h.ThresElementsBelow(0.0f), 0);
    EXPECT_EQ(h.ThresElementsAbove(100.0f), 1);
    EXPECT_EQ(h.ThresElementsBelow(100.0f), 7);
    EXPECT_EQ(h.ThresValuesAbove(0.0f), 6);
    EXPECT_EQ(h.ThresValuesAbove(10.0f), 5);
    EXPECT_EQ(h.ThresValuesAbove(100.0f), 0);  // lo - 1.5, truncated toward zero
    EXPECT_EQ(h.ThresValuesBelow(0.0f), 1);
    EXPECT_EQ(h.ThresValuesBelow(10.0f), 2);
    EXPECT_EQ(h.ThresValuesBelow(100.0f), 8);
    EXPECT_EQ(h.ThresElementsWithValue(10.0f, true), 2);
    EXPECT_EQ(h.ThresElementsWithValue(10.0f, false), 5);
    EXPECT_EQ(h.ThresElementsWithValue(50.0f, true), -1);
    EXPECT_EQ(h.ThresElementsWithValue(50.0f, false), -1);
}

TEST(Histogram, ValueThresholdsRoundInSinglePrecision) {
    // Occupied range 0..9 (w = 10): 10 / 100 * 35 + 0.5 is 4.0 in single
    // precision (9 - 4 = 5) but 4.00000005 once widened (giving 4).
    const CHistogram ten = Make(std::vector<std::uint32_t>(10, 1), 0.1);
    EXPECT_EQ(ten.ThresValuesAbove(35.0f), 5);
    // Occupied range 0..2 (w = 3): 3 / 100 * 50 is 1.5 in single precision,
    // so x + 0.5 + lo gives 2 (1.49999997 + 0.5 would give 1).
    const CHistogram three = Make({1, 1, 1}, 0.03);
    EXPECT_EQ(three.ThresValuesBelow(50.0f), 2);
    // fPct 100 gives hi + 1 below and lo - 2 above (lo >= 2).
    const CHistogram high = Make({0, 0, 0, 4, 0, 1, 0}, 0.05);
    EXPECT_EQ(high.ThresValuesBelow(100.0f), 6);
    EXPECT_EQ(high.ThresValuesAbove(100.0f), 1);
}

TEST(Histogram, MajorityRangeAndMean) {
    const CHistogram h = Reference();
    struct Case {
        float pct;
        int lo, hi;
    };
    for (const Case c : {Case{50.0f, 3, 4}, Case{10.0f, 3, 3}, Case{100.0f, 1, 7}}) {
        SCOPED_TRACE(c.pct);
        int lo = 0, hi = 0;
        h.MajorityRange(c.pct, lo, hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
    EXPECT_DOUBLE_EQ(h.MajorityMean(50.0f, 0, 0), (3.0 * 10 + 4.0 * 3) / 13.0);
    EXPECT_DOUBLE_EQ(h.MajorityMean(10.0f, 0, 0), 3.0);
    EXPECT_TRUE(std::isnan(h.MajorityMean(0.0f, 0, 0)));

    // The peak is sought inside a given interval.
    int lo = 5, hi = 9;
    h.MajorityRange(10.0f, lo, hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 5);
    EXPECT_DOUBLE_EQ(h.MajorityMean(10.0f, 5, 9), 5.0);

    // Equal neighbours grow upward first; at the last bin the range grows down.
    const CHistogram g = Make({1, 5, 5, 1}, 0.12);
    lo = hi = 0;
    g.MajorityRange(50.0f, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 2);
    lo = hi = 0;
    g.MajorityRange(100.0f, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 3);
    // T = 12: bins 1 (5), 2 (5), 3 (1), 0 (1).
    EXPECT_DOUBLE_EQ(g.MajorityMean(100.0f, 0, 0), (1.0 * 5 + 2.0 * 5 + 3.0 + 0.0) / 12.0);
    // A target between two counts takes only part of the last bin.
    EXPECT_DOUBLE_EQ(g.MajorityMean(75.0f, 0, 0), (1.0 * 5 + 2.0 * 4) / 9.0);
}

TEST(Histogram, RefusalsAndTheirOrder) {
    const CHistogram h = Reference();
    const CHistogram fresh = Make({0, 2, 5}, 0.0);
    const CHistogram empty = Make({0, 0, 0}, 1.0);
    const char* notInit = "Class attribute m_fValPct was not initialized before!";
    int lo = 0, hi = 0;
    telvtest::ExpectExceptionTable({
        {"negative low boundary", [&] { h.ElementsInInterval(-1, 3); },
         {ExKind::BadParam, "Low-boundary must be >= 0!"}},
        {"min of empty", [&] { empty.MinVal(); }, {ExKind::Generic, "No values found in the histogram!"}},
        {"max of empty", [&] { empty.MaxVal(); }, {ExKind::Generic, "No values found in the histogram!"}},
        {"max without bins", [&] { CHistogram(0).MaxVal(); }, {ExKind::Generic, "No values found in the histogram!"}},
        {"value threshold of empty", [&] { empty.ThresValuesBelow(5.0f); },
         {ExKind::Generic, "No values found in the histogram!"}},
        {"peak below 0", [&] { h.Peak(-1, 3); },
         {ExKind::BadParam, "Lo/Hi boundaries of the interval are invalid. (Must be between 0 and 9)"}},
        {"peak beyond", [&] { h.Peak(0, 10); },
         {ExKind::BadParam, "Lo/Hi boundaries of the interval are invalid. (Must be between 0 and 9)"}},
        {"majority range beyond", [&] { lo = 2; hi = 12; h.MajorityRange(50.0f, lo, hi); },
         {ExKind::BadParam, "Lo/Hi boundaries of the interval are invalid. (Must be between 0 and 9)"}},
        {"majority mean below", [&] { h.MajorityMean(50.0f, -2, 3); },
         {ExKind::BadParam, "Lo/Hi boundaries of the interval are invalid. (Must be between 0 and 9)"}},
        {"percentage above", [&] { h.ThresValuesAbove(150.0f); },
         {ExKind::BadParam, "Parameter 'fPct' must be between 0 and 100 (was: 150)!"}},
        {"percentage below", [&] { h.ThresElementsBelow(-0.5f); },
         {ExKind::BadParam, "Parameter 'fPct' must be between 0 and 100 (was: -0.5)!"}},
        {"percentage of value count", [&] { h.ThresElementsWithValue(100.5f, true); },
         {ExKind::BadParam, "Parameter 'fPct' must be between 0 and 100 (was: 100.5)!"}},
        {"above uninitialised", [&] { fresh.ThresElementsAbove(5.0f); }, {ExKind::BadParam, notInit}},
        {"below uninitialised", [&] { fresh.ThresElementsBelow(5.0f); }, {ExKind::BadParam, notInit}},
        {"with value uninitialised", [&] { fresh.ThresElementsWithValue(5.0f, false); }, {ExKind::BadParam, notInit}},
        {"range uninitialised", [&] { lo = hi = 0; fresh.MajorityRange(5.0f, lo, hi); }, {ExKind::BadParam, notInit}},
        {"mean uninitialised", [&] { fresh.MajorityMean(5.0f, 0, 0); }, {ExKind::BadParam, notInit}},
        // The check of the percentage unit comes before the check of fPct.
        {"unit before percentage", [&] { fresh.ThresElementsAbove(500.0f); }, {ExKind::BadParam, notInit}},
    });
    // A NaN unit counts as set; the majority evaluations do not check fPct.
    const CHistogram nanUnit = Make({0, 2, 5}, std::nan(""));
    EXPECT_NO_THROW(nanUnit.ThresElementsAbove(5.0f));
    lo = hi = 0;
    EXPECT_NO_THROW(h.MajorityRange(150.0f, lo, hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 9);
}
