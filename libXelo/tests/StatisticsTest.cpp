// Mean and sample standard deviation over feature maps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"
#include "Xelo/Utils/ValueHelper.h"
#include "XeloTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace statisticstest {

namespace {

using namespace xelotest;
using Record = Xelo::CStatisticsTemplate<TELV::CValueMap>;

// Runs the calculation over the whole of `maps`. `templateMap` decides which keys are looked at,
// and `copyOthers` whether its entries that are not numbers go into the result as well.
void Statistics(const TELV::CValueMap& maps, const TELV::CValueMap& templateMap, Record& result, bool copyOthers) {
    Xelo::GetStatisticsOfFeatureMap(maps.begin(), maps.end(), templateMap, result, copyOthers);
}

// A slash in `key` leads into a nested map, so "g/p" reads entry p of map g. The cast to a const
// reference selects the const form of `Double()`, which returns the value.
double Get(const TELV::CValueMap& map, const char* key) {
    return static_cast<const TELV::CValue&>(*map.Entry(TELV::CValue_Key(key), true)).Double();
}

// For x the sum is 7 and the sum of squares 21, so the squared deviations add up to 21 - 49/3 =
// 14/3. Divided by n - 1 = 2 this gives 7/3, whose square root is the expected deviation.
TEST(XeloStatistics, MeanAndSampleDeviation) {
    Tree maps(M({{"(0)", M({{"x", D(1.0)}, {"n", L(5)}, {"s", S("a")}})},
                 {"(1)", M({{"x", D(2.0)}, {"n", L(5)}, {"s", S("b")}})},
                 {"(2)", M({{"x", D(4.0)}, {"n", L(5)}, {"s", S("c")}})}}));
    Record r;
    Statistics(*maps, *maps->Entry("(2)")->Map(), r, false);
    EXPECT_DOUBLE_EQ(Get(r.mean, "x"), 7.0 / 3.0);
    EXPECT_NEAR(Get(r.deviation, "x"), std::sqrt(7.0 / 3.0), 1e-12);
    EXPECT_DOUBLE_EQ(Get(r.mean, "n"), 5.0);
    // Equal values: the radicand may round below zero; the deviation is 0.
    EXPECT_EQ(Get(r.deviation, "n"), 0.0);
    // The n entries are integers, yet their mean is stored as a double.
    EXPECT_TRUE(r.mean.Entry("n")->Type() == typeid(TELV::CValueDouble));
    EXPECT_FALSE(r.mean.HasEntry("s"));
    EXPECT_FALSE(r.deviation.HasEntry("s"));
    EXPECT_TRUE(r.extra1.IsEmpty());
    EXPECT_TRUE(r.extra2.IsEmpty());

    // With copying on, the text comes from the template map. The template here is "(0)", so "a"
    // lands in both result maps, although the other two maps hold "b" and "c".
    Record withTexts;
    Statistics(*maps, *maps->Entry("(0)")->Map(), withTexts, true);
    EXPECT_EQ(withTexts.mean.EntryString("s"), "a");
    EXPECT_EQ(withTexts.deviation.EntryString("s"), "a");
}

TEST(XeloStatistics, RoundingBelowZeroAndTinyResultsBecomeZero) {
    // 0.1 three times: sum of squares minus sum times mean is slightly
    // negative in double arithmetic, so the square root is NaN.
    Tree maps(M({{"a", M({{"x", D(0.1)}, {"t", D(1e-310)}})}, {"b", M({{"x", D(0.1)}, {"t", D(1e-310)}})},
                 {"c", M({{"x", D(0.1)}, {"t", D(1e-310)}})}}));
    Record r;
    // The value 1e-310 for t lies below the smallest normal double, about 2.2e-308, so its mean
    // would be subnormal and is expected as exactly 0. The exact comparison for x also catches a
    // NaN, which equals nothing.
    Statistics(*maps, *maps->Entry("a")->Map(), r, false);
    EXPECT_EQ(Get(r.deviation, "x"), 0.0);
    EXPECT_NEAR(Get(r.mean, "x"), 0.1, 1e-15);
    EXPECT_EQ(Get(r.mean, "t"), 0.0);  // a subnormal mean
}

TEST(XeloStatistics, OneMapZeroMapsAndSkippedEntries) {
    Tree one(M({{"(0)", M({{"x", L(3)}, {"b", B(true)}})}, {"scalar", L(1)}, {"other", M({{"y", L(1)}})}}));
    Record r;
    // Only "(0)" contributes: "scalar" is no map, and "other" has neither of the template's keys.
    // With one map counted, n - 1 is 0, and the deviation has to come out as 0 instead of a
    // division by zero. A bool counts as a number, true being 1.
    Statistics(*one, *one->Entry("(0)")->Map(), r, false);
    EXPECT_EQ(Get(r.mean, "x"), 3.0);
    EXPECT_EQ(Get(r.deviation, "x"), 0.0);
    EXPECT_EQ(Get(r.mean, "b"), 1.0);  // the map without "b" ("other") is not counted

    Tree none(M({{"scalar", L(1)}, {"v", V({L(1)})}}));
    Record untouched;
    untouched.mean.SetEntry("keep", L(1));
    Tree templateMap(M({{"x", L(1)}}));
    // Nothing in `none` is a map, so the record must stay as it was: "keep" survives and x is not
    // added, even with copying on.
    Statistics(*none, *templateMap, untouched, true);
    EXPECT_EQ(untouched.mean.Size(), 1u);
    EXPECT_TRUE(untouched.deviation.IsEmpty());

    // A template of texts only, with copying: no numeric key, nothing counted.
    Tree texts(M({{"s", S("t")}}));
    Tree maps(M({{"a", M({{"s", S("u")}})}}));
    Record r2;
    Statistics(*maps, *texts, r2, true);
    EXPECT_TRUE(r2.mean.IsEmpty());
    EXPECT_TRUE(r2.deviation.IsEmpty());
}

TEST(XeloStatistics, MissingOrMistypedLaterKeysEndTheCall) {
    Tree templateMap(M({{"a", L(1)}, {"b", L(1)}}));
    // "(0)" is complete and is read before "(1)" fails on b. The record still has to be empty
    // afterwards, so results may be written only once every map has been read.
    Tree lacking(M({{"(0)", M({{"a", L(1)}, {"b", L(2)}})}, {"(1)", M({{"a", L(1)}})}}));
    Record r;
    EXPECT_TELV_THROW(Statistics(*lacking, *templateMap, r, false), NoData, "No entry found for key 'b'.");
    EXPECT_TRUE(r.mean.IsEmpty());
    EXPECT_TRUE(r.deviation.IsEmpty());
    Tree mistyped(M({{"(0)", M({{"a", L(1)}, {"b", S("x")}})}}));
    EXPECT_TRUE(telvtest::Capture([&] { Statistics(*mistyped, *templateMap, r, false); }).kind == telvtest::ExKind::BadType);
    EXPECT_TRUE(r.mean.IsEmpty());
}

// Nested keys, and columns far from 0 with a small spread (10^6 + [0, 1),
// 2^32 - 1 - [0, 1000]) where sum of squares - mean * sum loses the digits
// of the spread; the same columns through the field features' statistics of
// a run and their running accumulator.
TEST(XeloStatistics, NestedKeysAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    // The seed is fixed, but the standard leaves the algorithms of the distributions open, so the
    // values can differ between standard libraries. That does no harm, since numpy gets the same
    // columns.
    std::mt19937 random(7);
    std::normal_distribution<double> value(3.0, 2.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Tree maps(M({}));
    std::ostringstream columns;
    std::vector<std::vector<double>> byColumn(5);
    for (int i = 0; i < 9; ++i) {
        const double p = value(random), q = value(random) * 1000.0;
        const int n = static_cast<int>(random() % 50);
        const double far = 1e6 + unit(random), top = 4294967295.0 - double(random() % 1001);
        maps->SetEntry(TELV::CValue_Key(("(" + std::to_string(i) + ")").c_str(), true, true),
                       M({{"g", M({{"p", D(p)}, {"q", D(q)}})}, {"n", L(n)}, {"far", D(far)}, {"top", D(top)}}));
        // Seventeen significant digits bring a double back unchanged from text, so numpy works on
        // the very values stored in the maps.
        columns.precision(17);
        columns << p << ' ' << q << ' ' << n << ' ' << far << ' ' << top << '\n';
        const double row[5] = {p, q, double(n), far, top};
        for (int c = 0; c < 5; ++c) byColumn[c].push_back(row[c]);
    }
    Record r;
    Statistics(*maps, *maps->Entry("(0)")->Map(), r, false);
    // The script prints the five means first and then the five deviations, in column order. The
    // two reading loops and `keys` depend on that order. With `ddof=1` numpy divides by n - 1.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
a = np.array([[float(v) for v in line.split()] for line in sys.argv[1].strip().splitlines()])
print(" ".join(repr(float(v)) for v in list(a.mean(axis=0)) + list(a.std(axis=0, ddof=1))))
)",
                                            {columns.str()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream numbers(result.output);
    double mean[5], sd[5];
    for (double& m : mean) numbers >> m;
    for (double& d : sd) numbers >> d;
    const char* keys[5] = {"g/p", "g/q", "n", "far", "top"};
    // In the column top the nine squares add up to about 1.66e20, where neighbouring doubles are
    // 32768 apart, while the squared deviations add up to 2.25e6 at most. The tight relative bound
    // on the deviation therefore fails for a plain sum of squares.
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(keys[c]);
        EXPECT_NEAR(Get(r.mean, keys[c]), mean[c], 1e-12 * std::fabs(mean[c]));
        EXPECT_NEAR(Get(r.deviation, keys[c]), sd[c], 1e-9 * sd[c]);
        double run[4];
        Xelo::CFieldFeaturesImplementation::statistics(byColumn[c].data(), byColumn[c].data() + byColumn[c].size(), run);
        EXPECT_NEAR(run[0], mean[c], 1e-12 * std::fabs(mean[c]));
        EXPECT_NEAR(run[1], sd[c], 1e-9 * sd[c]);
        // `Finish` comes after the last `Add` and before `mean` and `deviation` are read.
        Xelo::StStatisticsAccumulator running;
        for (double v : byColumn[c]) running.Add(v);
        running.Finish();
        EXPECT_NEAR(running.mean, mean[c], 1e-12 * std::fabs(mean[c]));
        EXPECT_NEAR(running.deviation, sd[c], 1e-9 * sd[c]);
    }
}

}  // namespace

}  // namespace statisticstest
