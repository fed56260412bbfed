// Poisson, simple sequential inhibition, Matérn hard-core and Matérn cluster
// fields: their checks, draw orders, hard cores and intensities.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "XeloMessage.h"

using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CRandomGenerator;
using Xelo::CRandomPointFields;
using xelotest::XeloWhat;
using Size = TELV::CNumericVector<double>;
using FieldPtr = std::unique_ptr<CMarkedPointField>;

namespace {

// Copies the coordinates in the order of the field and leaves the marks out, so two results can be
// compared with == and the copy stays valid after the field is gone.
std::vector<std::vector<double>> Coordinates(const CMarkedPointField& f) {
    std::vector<std::vector<double>> rows;
    for (unsigned long i = 0; i < f.Entries(); ++i) rows.emplace_back(f.PointAt(i)->begin(), f.PointAt(i)->end());
    return rows;
}

// A field whose hard core scipy checks: no pair closer than r (periodic
// with the box when one is given).
struct HardCore {
    // Not owned: the field has to stay alive until ScipyMinimalDistances has written its points,
    // so the tests keep the owning pointers in a second vector.
    const CMarkedPointField* field;
    // Side lengths of the torus. Empty means plain distances without wrapping, as for plus
    // sampling, where points at opposite faces are not neighbours.
    std::vector<double> box;
    double r;
};

// Runs one cKDTree check per field; the smallest pair distance of each.
std::vector<double> ScipyMinimalDistances(const std::vector<HardCore>& checks) {
    // Has to outlive the Python run, which reads the point files from this directory.
    telvtest::TempDir dir;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const std::string file = dir.File("p" + std::to_string(i) + ".txt");
        telvtest::WriteFile(file, xelotest::Rows(Coordinates(*checks[i].field)));
        std::string box;
        // A box of 10 x 6 becomes "10.000000,6.000000,", and the script skips the empty piece
        // after the last comma. An empty box leaves nothing between the two semicolons, which
        // selects the tree without wrapping.
        for (double b : checks[i].box) box += std::to_string(b) + ",";
        args.push_back(file + ";" + box + ";" + std::to_string(checks[i].r));
    }
    // The radius is shortened by a factor of 1 - 1e-12, so a pair at distance r up to rounding is
    // not counted as too close. The nearest neighbour query asks for two points because the first
    // hit is the point itself at distance 0; column 1 holds the real neighbour.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy.spatial import cKDTree
for arg in sys.argv[1:]:
    path, box, r = arg.split(";")
    p = np.loadtxt(path, ndmin=2)
    box = [float(b) for b in box.split(",") if b]
    r = float(r)
    if box:
        p = np.where(p >= box, p - box, p)  # the torus holds the upper face at 0
        t = cKDTree(p, boxsize=box)
    else:
        t = cKDTree(p)
    pairs = t.query_pairs(r * (1 - 1e-12), output_type="ndarray")
    d, _ = t.query(p, k=2)
    print(len(pairs), "%.17g" % d[:, 1].min())
)",
                                            args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<double> minima;
    const char* text = result.output.c_str();
    for (std::size_t i = 0; i < checks.size(); ++i) {
        long pairs = -1;
        double minimum = -1;
        int used = 0;
        // %n stores how many characters were read and is not counted in the return value, hence 2
        // and not 3. Moving text on by that amount brings the next call to the line of the next
        // field.
        EXPECT_EQ(std::sscanf(text, "%ld %lf%n", &pairs, &minimum, &used), 2) << result.output;
        text += used;
        EXPECT_EQ(pairs, 0) << result.output;
        // If the line could not be read, this adds the initial -1. The result keeps one entry per
        // check, and the caller's comparison with r fails as well.
        minima.push_back(minimum);
    }
    return minima;
}

}  // namespace

// The messages are compared whole, so the leading blank and the differing capitals in
// "SSIPointField" are part of what is fixed here.
TEST(XeloRandomPointFields, Refusals) {
    CRandomGenerator g(1);
    // Two entries only, so the calls with dimension 3 run into the check of the size.
    const Size L{10.0, 10.0};
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const auto plus = Xelo::PlusSampling;
    const auto none = Xelo::NoEdgeTreatment;
    // Some rows break several rules at once and so fix the order of the checks: for the hard-core
    // field the distance comes before the density, and the density before the edge treatment. 256
    // parts in two dimensions give 65536 cells, one more than allowed. The density 1/pi with r = 1
    // makes density times disc area equal to 1, where the parent intensity would be infinite, so
    // the limit itself is refused.
    const Case cases[] = {
        {[&] { CRandomPointFields::PoissonPointField(0, L, 1.0, &g); }, " CRandomPointFields::PoissonPointField Dimension=0!"},
        {[&] { CRandomPointFields::PoissonPointField(3, L, 1.0, &g); },
         " CRandomPointFields::PoissonPointField Dimension of size smaller than nDim!"},
        {[&] { CRandomPointFields::PoissonPointField(2, L, 0.0, &g); }, " CRandomPointFields::PoissonPointField No positive density!"},
        {[&] { CRandomPointFields::PoissonPointField(2, L, 1.0, &g, 0); },
         " CRandomPointFields::PoissonPointField Number of parts not positive !"},
        {[&] { CRandomPointFields::PoissonPointField(2, L, 1.0, &g, 256); },
         "CMarkedPointField::CMarkedPointField Number of cells not between 1 and 65535!"},
        {[&] { CRandomPointFields::SsiPointField(0, L, 1.0, 10, plus, &g); }, " CRandomPointFields::SsiPointField Dimension=0!"},
        {[&] { CRandomPointFields::SsiPointField(3, L, 1.0, 10, plus, &g); },
         " CRandomPointFields::SsiPointField Dimension of size smaller than nDim!"},
        {[&] { CRandomPointFields::SsiPointField(2, L, 0.0, 10, plus, &g); },
         " CRandomPointFields::SsiPointField No positive hard core distance!"},
        {[&] { CRandomPointFields::SsiPointField(2, L, 1.0, 0, plus, &g); }, " CRandomPointFields::SsiPointField Maxtrials = 0!"},
        {[&] { CRandomPointFields::SsiPointField(2, L, 1.0, 10, none, &g); },
         " CRandomPointFields::SSIPointField No valid edge treatment!"},
        {[&] { CRandomPointFields::MaternHardCorePointField(0, L, 0.1, 1.0, plus, &g); },
         " CRandomPointFields::MaternHardCorePointField Dimension=0!"},
        {[&] { CRandomPointFields::MaternHardCorePointField(3, L, 0.1, 1.0, plus, &g); },
         " CRandomPointFields::MaternHardCorePointField Dimension of size smaller than nDim!"},
        {[&] { CRandomPointFields::MaternHardCorePointField(2, L, -1.0, 0.0, none, &g); },
         " CRandomPointFields::MaternHardCorePointField No positive hard core distance!"},
        {[&] { CRandomPointFields::MaternHardCorePointField(2, L, 0.0, 1.0, none, &g); },
         " CRandomPointFields::MaternHardCorePointField No positive point density!"},
        {[&] { CRandomPointFields::MaternHardCorePointField(2, L, 1.0 / 3.141592653589793, 1.0, plus, &g); },
         " CRandomPointFields::MaternHardCorePointField Intensity not reachable!"},
        {[&] { CRandomPointFields::MaternHardCorePointField(2, L, 0.1, 1.0, none, &g); },
         " CRandomPointFields::MaternHardCorePointField No valid edge treatment!"},
        {[&] { CRandomPointFields::MaternClusterPointField(0, L, 1, 1, 1, plus, &g); },
         " CRandomPointFields::MaternClusterPointField Dimension=0!"},
        {[&] { CRandomPointFields::MaternClusterPointField(3, L, 1, 1, 1, plus, &g); },
         " CRandomPointFields::MaternClusterPointField Dimension of size smaller than nDim!"},
        {[&] { CRandomPointFields::MaternClusterPointField(2, L, 0, 1, 1, plus, &g); },
         " CRandomPointFields::MaternClusterPointField No positive point density!"},
        {[&] { CRandomPointFields::MaternClusterPointField(2, L, 1, 0, 1, plus, &g); },
         " CRandomPointFields::MaternClusterPointField No positive point density of cluster!"},
        {[&] { CRandomPointFields::MaternClusterPointField(2, L, 1, 1, 0, plus, &g); },
         " CRandomPointFields::MaternClusterPointField No positive radius of cluster!"},
        {[&] { CRandomPointFields::MaternClusterPointField(2, L, 1, 1, 1, none, &g); },
         " CRandomPointFields::MaternClusterPointField No valid edge treatment!"},
        // The periodic distance refuses a 4-D field at the first pair.
        {[&] { CRandomPointFields::MaternHardCorePointField(4, Size{3, 3, 3, 3}, 0.5, 0.5, Xelo::Periodic, &g); },
         "EuclideanDistance Periodic boundary only implemented for dimension 2 and 3!"},
        {[&] { CRandomPointFields::SsiPointField(2, Size{10, 10, 10}, 1.0, 10, Xelo::Periodic, &g); },
         "EuclideanDistance Window size of wrong dimension!"},
    };
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), c.message);
}

TEST(XeloRandomPointFields, PoissonDrawOrderAndCounts) {
    // The count first, then one uniform per axis and point, in axis order.
    CRandomGenerator g(42);
    // The size may have more entries than the dimension, and the extra 99 must not count: the mean
    // is 3 * 4 * 2 = 24. The field is complete before h is built, because building h restarts the
    // shared source.
    FieldPtr f(CRandomPointFields::PoissonPointField(2, Size{4.0, 2.0, 99.0}, 3.0, &g));
    CRandomGenerator h(42);
    const unsigned n = h.RandomPoisson(24.0);
    ASSERT_EQ(f->NumberPoints(), n);
    EXPECT_STREQ(f->Description(), "Poisson point field");
    EXPECT_EQ(f->Window().Max(1), 2.0);
    for (unsigned i = 0; i < n; ++i) {
        // The two initialisers in one declaration run from left to right, so x gets the earlier
        // draw. As operands of one expression or as function arguments their order would not be
        // fixed.
        const double x = h.RandomUniform() * 4.0, y = h.RandomUniform() * 2.0;
        ASSERT_EQ(*f->PointAt(i), (std::vector<double>{x, y}));
    }
    CRandomGenerator again(42);
    // Three parts per direction change how the field is divided, not its points, so the result
    // must equal the field built with the default.
    FieldPtr same(CRandomPointFields::PoissonPointField(2, Size{4.0, 2.0}, 3.0, &again, 3));
    EXPECT_EQ(same->PartsPerDirection(), 3);
    EXPECT_TRUE(same->Equal(*f));

    // An empty draw still has its window and description.
    CRandomGenerator e(1);
    FieldPtr empty(CRandomPointFields::PoissonPointField(2, Size{1.0, 1.0}, 1e-9, &e));
    EXPECT_EQ(empty->Entries(), 0u);
    EXPECT_EQ(empty->Window().Max(0), 1.0);
    EXPECT_STREQ(empty->Description(), "Poisson point field");

    // Counts over seeded runs: mean and variance of a Poisson law of mean 50.
    CRandomGenerator r(7);
    // Sums of the counts and of their squares, from which the variance follows as the mean square
    // minus the squared mean. The expected count is 5 * (5 * 2 * 1) = 50.
    double sum = 0, sum2 = 0;
    const int runs = 400;
    for (int i = 0; i < runs; ++i) {
        FieldPtr p(CRandomPointFields::PoissonPointField(3, Size{5.0, 2.0, 1.0}, 5.0, &r));
        sum += p->NumberPoints();
        sum2 += static_cast<double>(p->NumberPoints()) * p->NumberPoints();
    }
    const double mean = sum / runs, variance = sum2 / runs - mean * mean;
    EXPECT_NEAR(mean, 50.0, 3.0 * std::sqrt(50.0 / runs));
    // A Poisson law has a variance equal to its mean. From 400 runs the ratio scatters by about
    // sqrt(2/400) = 0.07, so 0.25 is about 3.5 standard deviations.
    EXPECT_NEAR(variance / mean, 1.0, 0.25);
}

TEST(XeloRandomPointFields, SsiKeepsItsHardCore) {
    TELV_REQUIRE_PYTHON("numpy, scipy.spatial");
    std::vector<FieldPtr> fields;
    std::vector<HardCore> checks;
    for (const auto edge : {Xelo::PlusSampling, Xelo::Periodic}) {
        CRandomGenerator g(3);
        FieldPtr f(CRandomPointFields::SsiPointField(2, Size{10.0, 6.0}, 0.7, 200, edge, &g));
        // Makes sure that the distance check has something to work on; a nearly empty field would
        // pass it without proving anything.
        ASSERT_GT(f->Entries(), 30u);
        EXPECT_EQ(f->Window().Min(0), 0.0);
        EXPECT_EQ(f->Window().Max(1), 6.0);
        for (unsigned long i = 0; i < f->Entries(); ++i) ASSERT_TRUE(f->Window().Inside(*f->PointAt(i)));
        EXPECT_STREQ(f->Description(), edge == Xelo::PlusSampling ? "Ssi point field" : " ");
        // The plain pointer is taken before f is moved into the vector. The move hands over
        // ownership without moving the field itself, so the pointer stays valid, even when the
        // vector grows.
        checks.push_back({f.get(), edge == Xelo::Periodic ? std::vector<double>{10.0, 6.0} : std::vector<double>{}, 0.7});
        fields.push_back(std::move(f));
    }
    CRandomGenerator g(3);
    fields.emplace_back(CRandomPointFields::SsiPointField(3, Size{3.0, 3.0, 3.0}, 0.5, 300, Xelo::Periodic, &g));
    checks.push_back({fields.back().get(), {3.0, 3.0, 3.0}, 0.5});
    const std::vector<double> minima = ScipyMinimalDistances(checks);
    ASSERT_EQ(minima.size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) EXPECT_GE(minima[i], checks[i].r) << i;

    // Seed 30091 draws 32767 first: the candidate U (2r + L) - r = 4.1000000000000005
    // lies one step past the simulation window's face 4.1 and is held on it.
    CRandomGenerator face(30091);
    FieldPtr held(CRandomPointFields::SsiPointField(1, Size{4.0}, 0.1, 5, Xelo::PlusSampling, &face));
    EXPECT_GT(held->Entries(), 0u);

    // A window smaller than one ball holds no point; the point limit stops early.
    CRandomGenerator s(4);
    // One disc of radius 1 covers 3.14 and the window only 0.25, so the quotient of the areas
    // rounds down to 0 points.
    FieldPtr none(CRandomPointFields::SsiPointField(2, Size{0.5, 0.5}, 1.0, 50, Xelo::Periodic, &s));
    EXPECT_EQ(none->Entries(), 0u);
    FieldPtr two(CRandomPointFields::SsiPointField(2, Size{2.0, 2.0}, 0.8, 100000, Xelo::Periodic, &s));
    // The limit is 4 / (3.14 * 0.64) = 1.99, which the cast cuts to 1. At most one point may be
    // placed, however many of the 100000 trials are left.
    EXPECT_LE(two->Entries(), static_cast<std::uint32_t>(4.0 / (3.141592653589793 * 0.64)));
}

TEST(XeloRandomPointFields, MaternHardCoreThinsByBirthMarks) {
    // The parents and their birth marks come first from the generator; of
    // every pair closer than r the point with the larger mark goes (on equal
    // marks the later one). Rebuilt here pair by pair for both edge treatments.
    for (const auto edge : {Xelo::PlusSampling, Xelo::Periodic}) {
        const double r = 0.6, lambda = 0.5;
        const Size L{12.0, 7.0};
        CRandomGenerator g(11);
        FieldPtr f(CRandomPointFields::MaternHardCorePointField(2, L, lambda, r, edge, &g));

        const double v = 3.141592653589793 * r * r;
        // Thinning leaves the intensity (1 - exp(-p * v)) / v of a parent intensity p, and this is
        // that formula solved for p. Here v = 1.131 and lambda * v = 0.565, so p is about 0.737
        // for a wanted 0.5. At lambda * v >= 1 the logarithm has no finite value.
        const double parentIntensity = -std::log(1.0 - lambda * v) / v;
        const bool plus = edge == Xelo::PlusSampling;
        CRandomGenerator h(11);
        // Plus sampling draws the parents in a window wider by r on each side, 13.2 x 8.2 here, so
        // that points near the border of the final window lose against neighbours outside it too.
        // The periodic case finds those neighbours across the opposite face.
        FieldPtr parents(CRandomPointFields::PoissonPointField(
            2, plus ? Size{L[0] + 2 * r, L[1] + 2 * r} : L, parentIntensity, &h));
        const std::size_t n = parents->Entries();
        std::vector<double> marks(n);
        // The marks are drawn after the coordinates of all parents. Drawing each mark along with
        // its point would give other values from the same seed.
        for (double& m : marks) m = h.RandomUniform();
        std::vector<bool> gone(n, false);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j) {
                const double d = Xelo::CEdgeTreatment::EuclideanDistance(
                    *parents->PointAt(i), *parents->PointAt(j), plus ? std::vector<double>{} : std::vector<double>(L),
                    plus ? Xelo::NoEdgeTreatment : Xelo::Periodic);
                // A point that is already gone still removes others. In a chain with marks 0.1,
                // 0.5 and 0.9, where only direct neighbours are closer than r, the first removes
                // the second and the second still removes the third. Skipping removed points would
                // keep the third and raise the intensity. On equal marks the test is false and i
                // goes, which is the later one since j < i.
                if (d < r) gone[marks[j] > marks[i] ? j : i] = true;
            }
        std::vector<std::vector<double>> expected;
        for (std::size_t k = 0; k < n; ++k) {
            if (gone[k]) continue;
            std::vector<double> p(parents->PointAt(k)->begin(), parents->PointAt(k)->end());
            if (plus) {
                // Moves the wide window back, so that the final one starts at 0. Points in the
                // margin have done their part in the thinning and are dropped; points exactly on a
                // face stay.
                for (double& x : p) x -= r;
                if (p[0] < 0 || p[1] < 0 || p[0] > L[0] || p[1] > L[1]) continue;
            }
            expected.push_back(p);
        }
        ASSERT_GT(expected.size(), 10u);
        // Exact and in order: the survivors must keep the sequence of their parents.
        EXPECT_EQ(Coordinates(*f), expected);
        EXPECT_STREQ(f->Description(), "MaternHardCorePointField");
        EXPECT_EQ(f->Window().Max(0), 12.0);
        // The birth marks serve the thinning only and must not remain on the points of the result.
        for (unsigned long i = 0; i < f->Entries(); ++i) EXPECT_EQ(f->PointAt(i)->Mark(), nullptr);
    }
}

TEST(XeloRandomPointFields, MaternHardCoreReachesItsIntensityAndHardCore) {
    TELV_REQUIRE_PYTHON("numpy, scipy.spatial");
    const double lambda = 0.4, r = 0.8;
    const Size L{15.0, 10.0};
    std::vector<FieldPtr> fields;
    std::vector<HardCore> checks;
    for (const auto edge : {Xelo::PlusSampling, Xelo::Periodic}) {
        // Built once per edge treatment and not once per run. Inside the inner loop it would
        // restart the source and give the same field 60 times.
        CRandomGenerator g(5);
        double total = 0;
        const int runs = 60;
        for (int i = 0; i < runs; ++i) {
            FieldPtr f(CRandomPointFields::MaternHardCorePointField(2, L, lambda, r, edge, &g));
            total += f->NumberPoints();
            // Only the first field of each edge treatment is kept for the distance check; the
            // others are freed at the end of their round.
            if (i == 0) {
                checks.push_back(
                    {f.get(), edge == Xelo::Periodic ? std::vector<double>{15.0, 10.0} : std::vector<double>{}, r});
                fields.push_back(std::move(f));
            }
        }
        // About 60 points a run; the count of a hard-core field varies less than a Poisson count.
        EXPECT_NEAR(total / runs / 150.0, lambda, 3.0 * std::sqrt(lambda / 150.0 / runs)) << edge;
    }
    CRandomGenerator g(6);
    // In three dimensions the ball volume counts: 4/3 * pi * 0.7^3 = 1.44, times 0.3 gives 0.43,
    // below the limit of 1.
    fields.emplace_back(
        CRandomPointFields::MaternHardCorePointField(3, Size{4.0, 4.0, 4.0}, 0.3, 0.7, Xelo::Periodic, &g));
    checks.push_back({fields.back().get(), {4.0, 4.0, 4.0}, 0.7});
    const std::vector<double> minima = ScipyMinimalDistances(checks);
    ASSERT_EQ(minima.size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) EXPECT_GE(minima[i], checks[i].r) << i;
}

TEST(XeloRandomPointFields, MaternClusterDrawsAndIntensity) {
    // Parents, then every child count, then the children parent by parent.
    const Size L{8.0, 5.0};
    const double lambda = 2.0, mu = 4.0, R = 0.5;
    CRandomGenerator g(13);
    FieldPtr f(CRandomPointFields::MaternClusterPointField(2, L, lambda, mu, R, Xelo::Periodic, &g));
    CRandomGenerator h(13);
    // The parents have the intensity lambda / mu = 0.5, about 20 in the 8 x 5 window. With 4
    // children each on average this gives the wanted 2 points per unit area.
    FieldPtr parents(CRandomPointFields::PoissonPointField(2, L, lambda / mu, &h));
    std::vector<unsigned> counts(parents->NumberPoints());
    for (unsigned& c : counts) c = h.RandomPoisson(mu);
    std::vector<std::vector<double>> expected;
    for (std::size_t k = 0; k < counts.size(); ++k)
        for (unsigned c = 0; c < counts[k]; ++c) {
            double o[2];
            // Offsets are drawn in the square around the parent until one falls into the disc. A
            // rejected pair has used up its two draws, so the replay must reject exactly the same
            // pairs to stay in step; an offset at distance R is accepted.
            do {
                o[0] = (h.RandomUniform() - 0.5) * 2 * R;
                o[1] = (h.RandomUniform() - 0.5) * 2 * R;
            } while (std::sqrt(o[0] * o[0] + o[1] * o[1]) > R);
            std::vector<double> x(2);
            for (int i = 0; i < 2; ++i) {
                x[i] = (*parents->PointAt(k))[i] + o[i];
                // One correction is enough, because an offset is at most 0.5 and the sides are 8
                // and 5: 7.8 + 0.4 = 8.2 becomes 0.2. A coordinate equal to the side length is
                // left as it is.
                if (x[i] < 0) x[i] += L[i];
                if (x[i] > L[i]) x[i] -= L[i];
            }
            expected.push_back(x);
        }
    ASSERT_GT(expected.size(), 20u);
    // The expected list holds children only, so a field that also contained its parents would fail
    // here.
    EXPECT_EQ(Coordinates(*f), expected);
    EXPECT_STREQ(f->Description(), "Matern cluster point field");

    for (const auto edge : {Xelo::PlusSampling, Xelo::Periodic}) {
        CRandomGenerator r(17);
        double total = 0;
        const int runs = 200;
        for (int i = 0; i < runs; ++i) {
            FieldPtr c(CRandomPointFields::MaternClusterPointField(2, L, lambda, mu, R, edge, &r));
            for (unsigned long k = 0; k < c->Entries(); ++k) ASSERT_TRUE(c->Window().Inside(*c->PointAt(k)));
            EXPECT_EQ(c->Window().Min(0), 0.0);
            total += c->NumberPoints();
        }
        // Variance of the count: parents' count variance times E[c^2] = mu + mu^2.
        const double variance = 40.0 / mu * (mu + mu * mu);
        EXPECT_NEAR(total / runs, lambda * 40.0, 3.0 * std::sqrt(variance / runs)) << edge;
    }
}
