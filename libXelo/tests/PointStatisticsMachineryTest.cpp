// What the point-field statistics share: unit-ball volumes, the kernel, the
// sorted-list search, the radius grid, the pair list and the result matrix.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Measurement/NumericMatrix.h"
#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Measurement/SetCovariance.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "XeloMessage.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"

namespace pointstatisticsmachinerytest {

using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CObservationWindow;
using xelotest::XeloWhat;
using Vec = std::vector<double>;

namespace {

const double c_dPi = 3.141592653589793;

// The using declarations make members the tests need callable from here; the functions not listed,
// such as VolBall and Intensity, are called through the same type.
struct Stats : Xelo::CPointFieldStatistics {
    using CPointFieldStatistics::Epanechnikov;
    using CPointFieldStatistics::EuclideanDistance;
    using CPointFieldStatistics::PairDistance;
    using CPointFieldStatistics::PairList;
    using CPointFieldStatistics::PairMemory;
    using CPointFieldStatistics::RowSums;
    using CPointFieldStatistics::RadiusMatrix;
    using CPointFieldStatistics::SearchPartition;
    using CPointFieldStatistics::TPair;
};

}  // namespace

TEST(XeloPointStatistics, UnitBallKernelAndSearch) {
    // Volumes of the unit ball for dimensions 1 to 5, so dimension d sits at index d - 1.
    const double expected[] = {2.0, c_dPi, 4.0 * c_dPi / 3.0, c_dPi * c_dPi / 2.0, 8.0 * c_dPi * c_dPi / 15.0};
    for (long d = 1; d <= 5; ++d) EXPECT_NEAR(Stats::VolBall(d), expected[d - 1], 1e-14) << d;
    EXPECT_EQ(XeloWhat([] { Stats::VolBall(0); }), "CPointFieldStatistics::VolBall No positive dimension!");

    // The values follow 0.75 / h * (1 - (x / h)^2) and reach zero at a distance of h on either
    // side. For x = 0.5 and h = 2 the factor is 0.75 / 2 = 0.375 and the square is 0.25^2 =
    // 0.0625.
    EXPECT_EQ(Stats::Epanechnikov(0, 1), 0.75);
    EXPECT_EQ(Stats::Epanechnikov(1, 1), 0.0);
    EXPECT_EQ(Stats::Epanechnikov(-1, 1), 0.0);
    EXPECT_NEAR(Stats::Epanechnikov(0.5, 2), 0.375 * (1 - 0.0625), 1e-15);
    EXPECT_EQ(XeloWhat([] { Stats::Epanechnikov(0, 0); }), "CPointFieldStatistics::Epanechnikov Kernel width not positive!");

    const Vec v = {1, 2, 3};
    // The result is the last index whose value is not above x, except that an x at or below the
    // first element gives -1. So 2.5 and 2 both give 1, while 1 gives -1 although it equals v[0].
    const std::pair<double, long> cases[] = {{0.5, -1}, {1, -1}, {1.5, 0}, {2, 1}, {2.5, 1}, {3, 2}, {7, 2}};
    for (const auto& [x, position] : cases) EXPECT_EQ(Stats::SearchPartition(v, x), position) << x;
    // Duplicates follow the same rule: a run that begins the list gives -1, and a later run gives
    // its last index, here 3.
    EXPECT_EQ(Stats::SearchPartition({1, 1, 1, 2}, 1.0), -1);
    EXPECT_EQ(Stats::SearchPartition({1, 2, 2, 2}, 2.0), 3);
    EXPECT_THROW(Stats::SearchPartition({}, 1.0), std::out_of_range);

    EXPECT_DOUBLE_EQ(Stats::EuclideanDistance({0, 0, 0}, {1, 2, 2}), 3.0);
    CMarkedPointField f(2, 1, true);
    f.SetWindow(CObservationWindow(2, Vec{2.0, 5.0}));
    for (int i = 0; i < 4; ++i) f.InsertPoint(new CMarkedPoint(0.5 * i, 1.0));
    // Four points in a window of area 2 * 5 = 10 give 0.4 points per unit of area.
    EXPECT_DOUBLE_EQ(Stats::Intensity(f), 0.4);
}

TEST(XeloPointStatistics, RadiusGrid) {
    struct Case {
        double rmax, step;
        Vec radii;
    };
    // The grid goes on until a radius reaches rmax. With 1.0 and 0.3 it therefore ends at 1.2,
    // past rmax, while 0.25 hits 1.0 exactly and adds no further row. An rmax of 0 still gives the
    // row for radius 0. The radii are compared exactly, so the rounded 0.8999999999999999 is part
    // of what is expected.
    const Case cases[] = {
        {1.0, 0.3, {0.0, 0.3, 0.6, 0.8999999999999999, 1.2}},
        {0.0, 0.5, {0.0}},
        {1.0, 0.25, {0.0, 0.25, 0.5, 0.75, 1.0}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TELV::CNumericMatrix<double>> m(Stats::RadiusMatrix(c.rmax, c.step));
        // This must stop the test on a mismatch, because the loop below indexes the matrix by the
        // expected number of rows.
        ASSERT_EQ(m->Rows(), c.radii.size());
        EXPECT_EQ(m->Columns(), 2u);
        for (std::size_t i = 0; i < c.radii.size(); ++i) {
            EXPECT_EQ((*m)[i][0], c.radii[i]) << i;
            EXPECT_EQ((*m)[i][1], 0.0);
        }
    }
}

TEST(XeloPointStatistics, MatrixResizeAndValueVectorRoundTrip) {
    TELV::CNumericMatrix<double> m;
    m.Resize(3, 2);
    ASSERT_EQ(m.size(), 3u);
    for (const auto& row : m) EXPECT_EQ(row, (std::vector<double>{0.0, 0.0}));
    m[1][1] = 6.0;
    m[2][0] = -1.5;
    // Row 1 grows from {0, 6} to {0, 6, 0}, and row 2 with its -1.5 is cut off.
    m.Resize(2, 3);  // elements inside the new bounds stay
    EXPECT_EQ(m[1], (std::vector<double>{0.0, 6.0, 0.0}));
    m.Resize(3, 2);
    m /= 2.0;
    EXPECT_EQ(m[1][1], 3.0);

    std::unique_ptr<TELV::CValueVector> v(m.Vectorize());
    ASSERT_EQ(v->Size(), 3u);
    // Each matrix row becomes a vector value of its own, stored under its row number.
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(v->Entry(TELV::CValue_Key(i), true)->Vector()->Size(), 2u);
    TELV::CNumericMatrix<double> back;
    back.Devectorize(v.get());
    EXPECT_EQ(back.Rows(), 3u);
    // Devectorize fills the rows but leaves Columns() at 0, although the rows compared next hold
    // two values each. The width of such a matrix has to be read from its rows.
    EXPECT_EQ(back.Columns(), 0u);
    // The casts to the base class choose the comparison of the stored rows, so the differing
    // column count plays no part.
    EXPECT_EQ(static_cast<const std::vector<TELV::CNumericVector<double>>&>(back),
              static_cast<const std::vector<TELV::CNumericVector<double>>&>(m));
    TELV::CValueVector empty;
    back.Devectorize(&empty);  // an empty vector changes nothing
    EXPECT_EQ(back.Rows(), 3u);

    back.Clear();
    EXPECT_EQ(back.Rows(), 0u);
    EXPECT_TRUE(back.empty());
}

TEST(XeloPointStatistics, PairListWeightsAndOrder) {
    CMarkedPointField f(2, 1, true);
    f.SetWindow(CObservationWindow(2, Vec{4.0, 2.0}));
    // The six distances are all different, from 0.5 to about 3.16, so sorting by distance leaves
    // just one possible order and the lists can be compared entry by entry.
    const std::vector<Vec> points = {{0.5, 0.5}, {3.5, 1.5}, {1.0, 0.5}, {2.0, 2.0}};
    for (const Vec& p : points) f.InsertPoint(new CMarkedPoint(p));
    for (const int edge : {0, 1}) {
        const std::vector<Stats::TPair> pairs = Stats::PairList(f, edge, "KFunction");
        ASSERT_EQ(pairs.size(), 6u);
        std::vector<Stats::TPair> expected;
        for (std::size_t i = 0; i < points.size(); ++i)
            for (std::size_t j = i + 1; j < points.size(); ++j) {
                const double dx = points[i][0] - points[j][0], dy = points[i][1] - points[j][1];
                const double d = std::hypot(dx, dy);
                // With edge 0 the weight is the area in which the window overlaps itself when
                // shifted by the pair's offset: points 0 and 2 differ by (0.5, 0), which gives 3.5
                // * 2 = 7. With edge 1 it depends on the distance alone.
                expected.push_back({d, edge == 1 ? Xelo::CSetCovariance::CovRectangle(4.0, 2.0, d)
                                                 : (4.0 - std::fabs(dx)) * (2.0 - std::fabs(dy))});
            }
        // PairList returns its pairs by ascending distance, so the expected ones, formed in index
        // order, must be sorted before the comparison.
        std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.m_dDistance < b.m_dDistance; });
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_DOUBLE_EQ(pairs[k].m_dDistance, expected[k].m_dDistance);
            EXPECT_DOUBLE_EQ(pairs[k].m_dWeight, expected[k].m_dWeight);
        }
    }
    CMarkedPointField box(3, 1, true);
    box.SetWindow(CObservationWindow(3, Vec{1.0, 2.0, 3.0}));
    box.InsertPoint(new CMarkedPoint(0.0, 0.0, 0.0));
    box.InsertPoint(new CMarkedPoint(0.0, 1.0, 1.0));
    // The two points differ by (0, 1, 1), so the only pair lies at distance sqrt(2).
    EXPECT_DOUBLE_EQ(Stats::PairList(box, 1, "KFunction")[0].m_dWeight,
                     Xelo::CSetCovariance::CovCuboid({1.0, 2.0, 3.0}, std::sqrt(2.0)));

    CMarkedPointField line(1, 1, true);
    line.SetWindow(CObservationWindow(1, 1.0));
    // The field has no points, so the refusal depends on the dimension and the edge mode and not
    // on any pair. The name passed in becomes part of the message.
    EXPECT_EQ(XeloWhat([&] { Stats::PairList(line, 1, "Paircorrelation"); }),
              "CPointFieldStatistics::Paircorrelation Rotation edge correction only implemented for dimensions 2 and 3!");
    EXPECT_EQ(Stats::PairList(line, 0, "Paircorrelation").size(), 0u);
}

TEST(XeloPointStatistics, PairListsAreRefusedOnlyWhenTheyDoNotFitInMemory) {
    // 46342 points on a line, more than a signed 32-bit count of all their
    // pairs holds: the pairs within reach are listed (each point's
    // neighbour on either side).
    CMarkedPointField line(2, 1, true);
    line.SetWindow(CObservationWindow(2, 1.0));
    // The product 46342 * 46341 is 2,147,534,622, just past the signed 32-bit limit of
    // 2,147,483,647; it is passed before the halving that gives the number of pairs.
    for (int i = 0; i < 46342; ++i) line.InsertPoint(new CMarkedPoint(i / 46342.0, 0.5));
    // A reach of 1.5 spacings takes in the next point but not the one after it, which leaves 46342
    // - 1 pairs.
    EXPECT_EQ(Stats::PairList(line, 0, "KFunction", 1.5 / 46342.0).size(), 46341u);
    std::unique_ptr<TELV::CNumericMatrix<double>> K(Stats::KFunction(line, 2.0 / 46342.0, 1.0 / 46342.0, 0));
    EXPECT_GT((*K)[2][1], 0.0);

    // The same lists with the memory they take, and one byte less.
    const auto cluster = [](int n, double side) {
        auto f = std::make_unique<CMarkedPointField>(2, 1, true);
        f->SetWindow(CObservationWindow(2, 1.0));
        // The fixed seed gives the same sequence everywhere, since the standard defines this
        // generator's output. Each draw keeps its upper 24 bits and scales them to [0, 1). Which
        // argument draws first is unspecified, but swapping x and y throughout leaves the
        // distances as they are.
        std::mt19937 g(7);
        for (int i = 0; i < n; ++i)
            f->InsertPoint(new CMarkedPoint(side * ((g() >> 8) * 0x1p-24), side * ((g() >> 8) * 0x1p-24)));
        return f;
    };
    // The dense points lie in a square of side 0.1, so no two are further apart than about 0.142
    // and a reach of 1.0 takes in all 100 * 99 / 2 = 4950 pairs.
    const std::unique_ptr<CMarkedPointField> dense = cluster(100, 0.1), spread = cluster(400, 1.0);
    // Counts by brute force, as a reference that owes nothing to the way PairList searches. A pair
    // exactly at the reach counts.
    const auto within = [](const CMarkedPointField& f, double reach) {
        std::uint64_t count = 0;
        for (std::uint32_t i = 0; i < f.NumberPoints(); ++i)
            for (std::uint32_t j = i + 1; j < f.NumberPoints(); ++j)
                count += Stats::EuclideanDistance(*f.PointAt(i), *f.PointAt(j)) <= reach;
        return count;
    };
    struct Case {
        const char* name;
        const CMarkedPointField* field;
        double reach;
    };
    const Case cases[] = {
        {"every pair, through cells", dense.get(), 1.0},
        {"every pair, infinite reach", dense.get(), std::numeric_limits<double>::infinity()},
        // Far fewer pairs within reach than in the neighbouring cells.
        {"the pairs within reach", spread.get(), 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t pairs = within(*c.field, c.reach), bytes = pairs * sizeof(Stats::TPair);
        ASSERT_GT(pairs, 100u);
        // The limit is inclusive: a list that needs exactly the bytes allowed is made, and one
        // byte less is refused with the true number of pairs.
        EXPECT_EQ(Stats::PairList(*c.field, 0, "Paircorrelation", c.reach, bytes).size(), pairs);
        EXPECT_EQ(XeloWhat([&] { Stats::PairList(*c.field, 0, "Paircorrelation", c.reach, bytes - 1); }),
                  "CPointFieldStatistics::Paircorrelation Too many points for the list of point pairs (" +
                      std::to_string(pairs) + " pairs, " + std::to_string(bytes - 1) + " bytes of memory)!");
    }

    // The sums by radius hold 8 bytes per pair and the pairs of the fullest
    // radius twice, 16 bytes each.
    std::unique_ptr<TELV::CNumericMatrix<double>> radii(Stats::RadiusMatrix(0.1, 0.025));
    std::vector<std::uint64_t> perRadius(radii->Rows(), 0);
    for (std::uint32_t i = 0; i < spread->NumberPoints(); ++i)
        for (std::uint32_t j = i + 1; j < spread->NumberPoints(); ++j) {
            const double d = Stats::EuclideanDistance(*spread->PointAt(i), *spread->PointAt(j));
            // A pair belongs to the first radius that is not below its distance: 0.06 passes 0,
            // 0.025 and 0.05 and is counted in row 3, at 0.075. A pair beyond the last radius is
            // counted nowhere.
            std::uint32_t row = 0;
            while (row < radii->Rows() && (*radii)[row][0] < d) ++row;
            if (row < radii->Rows()) ++perRadius[row];
        }
    std::uint64_t total = 0, fullest = 0;
    for (std::uint64_t count : perRadius) total += count, fullest = std::max(fullest, count);
    ASSERT_GT(fullest, 0u);
    // For example, 1000 pairs with 400 in the fullest radius would need 8 * 1000 + 32 * 400 =
    // 20,800 bytes. The sum must match the allocation scheme of RowSums exactly, as it is tested
    // to the byte.
    const std::uint64_t need = 8 * total + 32 * fullest;
    std::vector<double> sums;
    double smallest = 0.0;
    EXPECT_TRUE(Stats::RowSums(*spread, 0, "KFunction", *radii, sums, smallest, need));
    EXPECT_EQ(XeloWhat([&] { Stats::RowSums(*spread, 0, "KFunction", *radii, sums, smallest, need - 1); }),
              "CPointFieldStatistics::KFunction Too many points for the list of point pairs (" + std::to_string(total) +
                  " pairs, " + std::to_string(need - 1) + " bytes of memory)!");

    // All pairs of a field whose list would pass the machine's memory are
    // refused before a pair is formed.
    const std::uint64_t memory = Stats::PairMemory();
    // Rounding the root down and adding 2 makes n - 1 larger than the root, so n * (n - 1) / 2
    // surely exceeds the pairs that fit. With 16 GiB and 16 bytes per pair, n is 46342, and its
    // 1,073,767,311 pairs pass the 1,073,741,824 that fit.
    const auto n = static_cast<std::uint32_t>(std::sqrt(2.0 * double(memory) / sizeof(Stats::TPair))) + 2;
    ASSERT_GT(std::uint64_t(n) * (n - 1) / 2, memory / sizeof(Stats::TPair));
    CMarkedPointField huge(1, 1, true);
    huge.SetWindow(CObservationWindow(1, double(n)));
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* p = new CMarkedPoint(std::vector<double>{i + 0.5});
        // Equal marks of 1.0 make the mean mark exactly 1, which is the output checked at the end.
        p->SetMark(new TELV::CValueDouble(1.0));
        huge.InsertPoint(p);
    }
    const std::string all = " Too many points for the list of point pairs (" +
                            std::to_string(std::uint64_t(n) * (n - 1) / 2) + " pairs, " + std::to_string(memory) +
                            " bytes of memory)!";
    // With an infinite width no pair is too far away to count, so the message has to give the
    // number of all pairs.
    const double infinite = std::numeric_limits<double>::infinity();
    EXPECT_EQ(XeloWhat([&] { Stats::Paircorrelation(huge, 1.0, 0.5, infinite, 0); }),
              "CPointFieldStatistics::Paircorrelation" + all);
    testing::internal::CaptureStdout();  // the mean mark
    EXPECT_EQ(XeloWhat([&] { Stats::MarkProductCorrelation(huge, 1.0, 0.5, infinite); }),
              "CPointFieldStatistics::MarkProductCorrelation" + all);
    // The mean is printed before the refusal, so the output is there even though the call throws.
    // Reading it also ends the capture.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\n");
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool c_bSanitized = true;
#else
constexpr bool c_bSanitized = false;
#endif

// Gives the address space now mapped, from the VmSize line, which the kernel states in kB: 2048
// there becomes 2,097,152 bytes. Without such a line the result is 0.
std::uint64_t VmSizeBytes() {
    std::ifstream status("/proc/self/status");
    std::string key, rest;
    std::uint64_t kb = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kb;
            return kb * 1024;
        }
        // Drops the rest of the line, so that the next word read is again a key.
        std::getline(status, rest);
    }
    return 0;
}

// Leaves the process room bytes of address space beyond what it maps now.
void LimitAddressSpace(std::uint64_t room) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // Only the soft limit changes. Mappings beyond it then fail, which operator new reports as
    // std::bad_alloc. The limit holds for the rest of the process, so this belongs in a child that
    // ends afterwards.
    limit.rlim_cur = VmSizeBytes() + room;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(90);
}

// In a child process: exits with code when the call does not throw the
// library's exception with the expected message (which it then names).
void ExpectRefusalOrExit(const std::function<void()>& call, const std::string& expected, int code) {
    // Failures are reported by exit code because the parent test sees only how the child ended.
    // When the message matches, the function returns and the child goes on to its next check.
    std::string got;
    try {
        call();
        got = "<nothing thrown>";
    } catch (const Xelo::CException& e) {
        got = xelotest::Message(e);
    } catch (const std::exception& e) {
        // The prefix keeps a foreign exception, such as a bad_alloc that was not translated, from
        // matching an expected message.
        got = std::string("other: ") + e.what();
    }
    if (got == expected) return;
    std::fprintf(stderr, "%d: %s\n", code, got.c_str());
    std::_Exit(code);
}

// Points at 0.5, 1.5 and so on lie one unit apart, so the distance between points i and j is
// exactly |i - j| and can be compared without tolerance.
std::unique_ptr<CMarkedPointField> LineOfPoints(std::uint32_t n) {
    auto f = std::make_unique<CMarkedPointField>(1, 1, true);
    f->SetWindow(CObservationWindow(1, double(n)));
    for (std::uint32_t i = 0; i < n; ++i) f->InsertPoint(new CMarkedPoint(std::vector<double>{i + 0.5}));
    return f;
}

// Entries counts the full square table, both orders and the diagonal: 40 points make 1600.
std::string TableRefusal(std::uint64_t entries, std::uint64_t memory) {
    return "CPointFieldStatistics::PairDistance Too many points for the table of pair distances (" +
           std::to_string(entries) + " entries, " + std::to_string(memory) + " bytes of memory)!";
}

// With 256 MiB of address space left: a table past the machine's memory is
// refused before it is made, one that fits the machine but not the address
// space when its rows cannot be had; a small one is still made.
void PairDistanceUnderAddressLimit() {
    const std::uint64_t memory = Stats::PairMemory();
    // Rounding down and adding 1 takes n * n past the entries that fit. With 8 GiB the root is
    // 32768, so n is 32769.
    const auto n = static_cast<std::uint32_t>(std::sqrt(double(memory) / sizeof(double))) + 1;
    if (!(std::uint64_t(n) * n > memory / sizeof(double))) std::_Exit(91);
    // The fields are built before the limit is set, so that filling them does not use up the room
    // left. The table for 8000 points takes 512,000,000 bytes, more than 256 MiB, while that for
    // 10 points takes 800.
    const std::unique_ptr<CMarkedPointField> huge = LineOfPoints(n), wide = LineOfPoints(8000), small = LineOfPoints(10);
    LimitAddressSpace(std::uint64_t(256) << 20);
    ExpectRefusalOrExit([&] { delete Stats::PairDistance(*huge); }, TableRefusal(std::uint64_t(n) * n, memory), 11);
    // The message names the machine's memory here too, even when it is the address space that runs
    // out. On a machine too small for this table the early refusal gives the same text.
    ExpectRefusalOrExit([&] { delete Stats::PairDistance(*wide); }, TableRefusal(64000000, memory), 12);
    std::unique_ptr<TELV::CNumericMatrix<double>> table(Stats::PairDistance(*small));
    if (table->Rows() != 10 || (*table)[9][0] != 9.0) std::_Exit(13);
    // Leaving at once with 0 is the success the parent waits for; returning from here would not
    // count as an exit.
    std::_Exit(0);
}

// The count of all pairs of 65,536 points still fits in 32 bits, that of
// 65,537 no longer: both lists pass 64 MiB (with 512 MiB of address space
// left, so that a list not refused ends there).
void AllPairsPast32BitsUnderAddressLimit() {
    // The counts are 2,147,450,880 and 2,147,516,416, on either side of the signed 32-bit limit.
    // Their products before halving, 4,294,901,760 and 4,295,032,832, lie on either side of 2^32.
    const std::unique_ptr<CMarkedPointField> fields[] = {LineOfPoints(65536), LineOfPoints(65537)};
    LimitAddressSpace(std::uint64_t(512) << 20);
    const double infinite = std::numeric_limits<double>::infinity();
    const std::uint64_t memory = std::uint64_t(64) << 20;
    int code = 20;
    for (const auto& f : fields) {
        // The 64-bit type keeps n * (n - 1) in the expected message from wrapping for the second
        // field.
        const std::uint64_t n = f->NumberPoints();
        // The exit code tells which field failed: 21 for the first and 22 for the second.
        ExpectRefusalOrExit([&] { Stats::PairList(*f, 0, "KFunction", infinite, memory); },
                            "CPointFieldStatistics::KFunction Too many points for the list of point pairs (" +
                                std::to_string(n * (n - 1) / 2) + " pairs, " + std::to_string(memory) +
                                " bytes of memory)!",
                            ++code);
    }
    std::_Exit(0);
}

}  // namespace

TEST(XeloPointStatistics, PairDistanceTablesAreRefusedWhenTheyDoNotFitInMemory) {
    // 40 points: 1,600 distances of 8 bytes, made in 12,800 bytes, refused in one less.
    CMarkedPointField f(2, 1, true);
    f.SetWindow(CObservationWindow(2, 1.0));
    std::mt19937 g(3);
    for (int i = 0; i < 40; ++i) f.InsertPoint(new CMarkedPoint((g() >> 8) * 0x1p-24, (g() >> 8) * 0x1p-24));
    std::unique_ptr<TELV::CNumericMatrix<double>> table(Stats::PairDistance(f, 12800));
    ASSERT_EQ(table->Rows(), 40u);
    for (std::uint32_t i = 0; i < 40; ++i) {
        ASSERT_EQ((*table)[i].size(), 40u);
        for (std::uint32_t k = 0; k < 40; ++k)
            ASSERT_EQ((*table)[i][k], Stats::EuclideanDistance(*f.PointAt(i), *f.PointAt(k))) << i << " " << k;
    }
    EXPECT_EQ(XeloWhat([&] { delete Stats::PairDistance(f, 12799); }), TableRefusal(1600, 12799));
    // An ordinary large table (50 MB) against the machine's memory is made.
    const std::unique_ptr<CMarkedPointField> line = LineOfPoints(2500);
    // Takes 2500 * 2500 * 8 = 50,000,000 bytes; reset frees the earlier table once the new one is
    // made.
    table.reset(Stats::PairDistance(*line));
    ASSERT_EQ(table->Rows(), 2500u);
    EXPECT_EQ((*table)[2499][0], 2499.0);
    // No points: an empty table, in no memory.
    CMarkedPointField none(2, 1, true);
    none.SetWindow(CObservationWindow(2, 1.0));
    table.reset(Stats::PairDistance(none, 0));
    EXPECT_EQ(table->Rows(), 0u);

    // The skip comes after the checks that need no address limit, so those still run in sanitizer
    // builds.
    if (c_bSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
    // In this style the child starts the test program afresh and runs this test again up to the
    // death check, instead of going on from a fork. The address limit is set in that child and
    // leaves the parent alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PairDistanceUnderAddressLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(XeloPointStatistics, TheCountOfAllPairsPast32BitsIsRefused) {
    if (c_bSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AllPairsPast32BitsUnderAddressLimit(), ::testing::ExitedWithCode(0), "");
}

// The pairs counted by radius on both sides of 2^32 (most of them counted
// in advance): refused with their whole count, however many there are.
TEST(XeloPointStatistics, PairCountsByRadiusPast32BitsAreRefusedWithTheirCount) {
    CMarkedPointField spread(2, 1, true);
    spread.SetWindow(CObservationWindow(2, 1.0));
    std::mt19937 g(7);
    for (int i = 0; i < 400; ++i) spread.InsertPoint(new CMarkedPoint((g() >> 8) * 0x1p-24, (g() >> 8) * 0x1p-24));
    std::unique_ptr<TELV::CNumericMatrix<double>> radii(Stats::RadiusMatrix(0.1, 0.025));
    // The last row holds the largest radius, and pairs beyond it enter no sum.
    const double largest = (*radii)[radii->Rows() - 1][0];
    std::uint64_t within = 0;
    for (std::uint32_t i = 0; i < 400; ++i)
        for (std::uint32_t j = i + 1; j < 400; ++j)
            within += Stats::EuclideanDistance(*spread.PointAt(i), *spread.PointAt(j)) <= largest;
    ASSERT_GT(within, 100u);
    std::vector<double> sums;
    double smallest = 0.0;
    const std::uint64_t memory = std::uint64_t(1) << 20;
    // The real pairs fit into 1 MiB, so the refusals below come from the count added in advance
    // and nothing else.
    ASSERT_TRUE(Stats::RowSums(spread, 0, "KFunction", *radii, sums, smallest, memory));
    // Cut to 32 bits, the last three totals would become 0, 1 and within + 3, small enough to seem
    // to fit. The first is the largest count 32 bits can hold.
    for (const std::uint64_t total : {(std::uint64_t(1) << 32) - 1, std::uint64_t(1) << 32, (std::uint64_t(1) << 32) + 1,
                                      (std::uint64_t(1) << 33) + within + 3}) {
        SCOPED_TRACE(total);
        // The last argument is the number counted in advance. RowSums adds the pairs it finds
        // itself, so passing total - within must bring the reported count to exactly total.
        EXPECT_EQ(XeloWhat([&] { Stats::RowSums(spread, 0, "KFunction", *radii, sums, smallest, memory, total - within); }),
                  "CPointFieldStatistics::KFunction Too many points for the list of point pairs (" +
                      std::to_string(total) + " pairs, " + std::to_string(memory) + " bytes of memory)!");
    }
}

}  // namespace pointstatisticsmachinerytest
