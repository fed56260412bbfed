// Units of length: the table, its neighbours, conversions and the move to
// the best metric unit.
#include <gtest/gtest.h>

#include "korlib2core/System/CLengthUnit.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Checks the table of length units, the links between neighbouring units, conversions, and the
// choice of the metric unit that suits a length. Units are handed out as pointers to shared
// entries, so the tests compare pointers for identity, and U throws for an unknown name instead of
// returning null. The move to the best unit builds on the other parts: it follows the metric links
// and converts the value at each step until the limit decides where to stop.
const CLengthUnit* U(const char* name) { return CLengthUnit::GetLengthByName(name); }

// Writes a missing neighbour as "-", so the tables below can name it like a unit.
std::string NameOf(const CLengthUnit* u) { return u ? u->Name() : std::string("-"); }

}  // namespace

TEST(LengthUnit, TableAndLookup) {
    const char* names[] = {"nm", "microm", "mm", "cm", "m", "km", "inch", "mile"};
    // A factor is the length of one unit in metres. The first six units are the metric ones, which
    // the test i < 6 relies on.
    const double factors[] = {1e-9, 1e-6, 0.001, 0.01, 1.0, 1000.0, 0.0254, 1609.344};
    for (int i = 0; i < 8; ++i) {
        const CLengthUnit* u = U(names[i]);
        EXPECT_EQ(u->Name(), names[i]);
        EXPECT_EQ(u->Factor(), factors[i]);
        EXPECT_EQ(u->IsMetric(), i < 6);
        EXPECT_EQ(U(names[i]), u);  // the same entry every time
    }
    // Names must match exactly: case, long forms and a trailing blank all count, and the empty
    // name is refused too.
    for (const char* bad : {"MM", "meter", "", "m "})
        EXPECT_TELV_THROW(U(bad), Generic, "LengthUnit could not be found!") << bad;
    const CLengthUnit plain;
    EXPECT_EQ(plain.Name(), "");
    EXPECT_FALSE(plain.IsMetric());
    EXPECT_EQ(plain.Factor(), 1.0);
    EXPECT_EQ(plain.Larger(), nullptr);
}

TEST(LengthUnit, Neighbours) {
    struct Case {
        const char* unit;
        const char* largerMetric;
        const char* larger;
        const char* smallerMetric;
        const char* smaller;
    };
    // Larger and Smaller walk through all units by size, so inch lies between cm and m, and mile
    // follows km. The metric links skip both: from cm, Larger gives inch but LargerMetric gives m.
    const Case cases[] = {
        {"nm", "microm", "microm", "-", "-"},   {"microm", "mm", "mm", "nm", "nm"},
        {"mm", "cm", "cm", "microm", "microm"}, {"cm", "m", "inch", "mm", "mm"},
        {"inch", "m", "m", "cm", "cm"},         {"m", "km", "km", "cm", "inch"},
        {"km", "-", "mile", "m", "m"},          {"mile", "-", "-", "km", "km"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const CLengthUnit* u = U(c.unit);
        EXPECT_EQ(NameOf(u->LargerMetric()), c.largerMetric);
        EXPECT_EQ(NameOf(u->Larger()), c.larger);
        EXPECT_EQ(NameOf(u->SmallerMetric()), c.smallerMetric);
        EXPECT_EQ(NameOf(u->Smaller()), c.smaller);
    }
    // Copies keep the neighbours.
    const CLengthUnit copy = *U("cm");
    EXPECT_EQ(copy.Larger(), U("inch"));
}

TEST(LengthUnit, Conversions) {
    // The target unit comes first here, then the value and its unit: 2 m are 2000 mm. The overload
    // taking a pair has the target last.
    EXPECT_DOUBLE_EQ(CLengthUnit::ConvertLength(U("mm"), 2.0, U("m")), 2000.0);
    EXPECT_DOUBLE_EQ(CLengthUnit::ConvertLength(U("inch"), 1.0, U("cm")), 1.0 / 2.54);
    const CLengthUnit::Length l = CLengthUnit::ConvertLength({3.0, U("inch")}, U("cm"));
    EXPECT_DOUBLE_EQ(l.first, 7.62);
    EXPECT_EQ(l.second, U("cm"));
}

TEST(LengthUnit, BestMetricLengthOfOneValue) {
    struct Case {
        double x;
        const char* unit;
        int limit;
        double expected;
        const char* expectedUnit;
    };
    // Values step down while too small and up while the larger unit still reaches the limit. 2500
    // mm become 250 cm, then 2.5 m, and stop because 0.0025 km is below 1. With limit 10, 1500 mm
    // stop at 150 cm, as 1.5 m would be too small. Signs are ignored for the choice, and inch or
    // mile first change to a metric unit.
    const Case cases[] = {
        {0.5, "m", 1, 50.0, "cm"},        {2500.0, "mm", 1, 2.5, "m"},     {3.0, "inch", 1, 7.62, "cm"},
        {2.0, "mile", 1, 3.218688, "km"}, {1.0, "mm", 1, 1.0, "mm"},       {-0.5, "m", 1, -50.0, "cm"},
        {5e6, "m", 1, 5000.0, "km"},      {0.0005, "m", 1, 500.0, "microm"},     {1500.0, "mm", 10, 150.0, "cm"},
        {0.02, "m", 1, 2.0, "cm"},        {10.0, "microm", 1, 10.0, "microm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + c.unit);
        const CLengthUnit::Length r = CLengthUnit::TrimToBestMetricalLength({c.x, U(c.unit)}, c.limit);
        EXPECT_NEAR(r.first, c.expected, 1e-9 * std::abs(c.expected));
        EXPECT_EQ(NameOf(r.second), c.expectedUnit);
    }
    // Below nm there is no smaller unit to move to, and zero stays too small in every unit.
    EXPECT_TELV_THROW(CLengthUnit::TrimToBestMetricalLength({0.5, U("nm")}, 1), Generic,
                      "Source-Size(first) is too small!");
    EXPECT_TELV_THROW(CLengthUnit::TrimToBestMetricalLength({0.0, U("m")}, 1), Generic,
                      "Source-Size(first) is too small!");
    // Built outside the table, so it has no neighbours, and being non-metric it offers no metric
    // unit to begin with.
    const CLengthUnit lonely("furlong", false, 201.168);
    EXPECT_TELV_THROW(CLengthUnit::TrimToBestMetricalLength({1.0, &lonely}, 1), Generic,
                      "Source-CLengthUnit has no metrical neighbours!");
}

TEST(LengthUnit, BestMetricLengthOfTwoValues) {
    double a = 0.5, b = 0.002;
    // Both values are converted in place to the returned unit. Moving down ends once one of them
    // is large enough: a reaches 50 cm while b is still 0.2 cm.
    EXPECT_EQ(CLengthUnit::TrimToBestMetricalLength(U("m"), a, b, 1), U("cm"));
    EXPECT_DOUBLE_EQ(a, 50.0);
    EXPECT_DOUBLE_EQ(b, 0.2);

    // Moves up only while both are above the limit.
    a = 2500.0, b = 4000.0;
    EXPECT_EQ(CLengthUnit::TrimToBestMetricalLength(U("mm"), a, b, 1), U("m"));
    EXPECT_DOUBLE_EQ(a, 2.5);
    EXPECT_DOUBLE_EQ(b, 4.0);
    a = 2500.0, b = 40.0;
    // 250 cm and 4 cm both pass, but in metres the second would be 0.04, so the move ends at cm.
    EXPECT_EQ(CLengthUnit::TrimToBestMetricalLength(U("mm"), a, b, 1), U("cm"));
    // Stops at once when either equals the limit.
    a = 1.0, b = 0.001;
    EXPECT_EQ(CLengthUnit::TrimToBestMetricalLength(U("m"), a, b, 1), U("m"));
    // Non-metric start.
    a = 1.0, b = 2.0;
    // The values become 2.54 cm and 5.08 cm. In metres both would be below 1.
    EXPECT_EQ(CLengthUnit::TrimToBestMetricalLength(U("inch"), a, b, 1), U("cm"));
    EXPECT_DOUBLE_EQ(a, 2.54);

    // A failure leaves the values of the last unit reached.
    a = 0.5, b = 0.1;
    EXPECT_TELV_THROW(CLengthUnit::TrimToBestMetricalLength(U("nm"), a, b, 1), Generic,
                      "Source-Size(first) is too small!");
    // There was no unit below nm to convert to, so a is unchanged.
    EXPECT_DOUBLE_EQ(a, 0.5);
    const CLengthUnit lonely("furlong", false, 201.168);
    EXPECT_TELV_THROW(CLengthUnit::TrimToBestMetricalLength(&lonely, a, b, 1), Generic,
                      "Source-LengthUnit has no metrical neighbours!");
}
