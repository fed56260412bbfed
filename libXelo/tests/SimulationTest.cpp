// Gibbs point fields: the Metropolis-Hastings chain with its snapshots and
// progress lines, the hard-core sampler LikeR, coupling from the past (hard
// core checked by scipy, gamma 1 giving Poisson counts), the parameter
// checks and the refused Gibbs sampler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Modelling/Densities.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Algorithm/Modelling/Simulation.h"
#include "Xelo/Io/MarkedPointFieldIO.h"
#include "XeloMessage.h"

using Xelo::CMarkedPointField;
using Xelo::CObservationWindow;
using Xelo::CRandomGenerator;
using Xelo::CRandomPointFields;
using Xelo::CSimulation;
using Xelo::CStrauss;
using xelotest::XeloWhat;
using FieldPtr = std::unique_ptr<CMarkedPointField>;
using Size = TELV::CNumericVector<double>;

namespace {

// Runs the test body in a fresh current directory (the simulations write there).
class InTempDir {
public:
    InTempDir() {
        // If getcwd fails, m_previous stays empty and the destructor then makes no attempt to
        // return.
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer)) m_previous = buffer;
        if (chdir(m_dir.Path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << m_dir.Path();
    }
    ~InTempDir() {
        // The body of a destructor runs before the members are destroyed, so the process has left
        // the directory by the time m_dir goes away. ADD_FAILURE fits here because a destructor
        // must not throw and FAIL cannot be used in one.
        if (!m_previous.empty() && chdir(m_previous.c_str()) != 0) ADD_FAILURE() << "cannot return";
    }
    std::string File(const std::string& name) const { return m_dir.File(name); }

private:
    // The constructor body needs the path of this member, which is ready because members are built
    // before the body runs.
    telvtest::TempDir m_dir;
    std::string m_previous;
};

// A newline at the end of the text does not produce an extra empty line: "a\nb\n" gives two lines
// and an empty text gives none. The exact line counts in the tests depend on this.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The smallest distance between two points (torus distance when periodic).
double MinimalDistance(const CMarkedPointField& f, const std::vector<double>& period = {}) {
    // With fewer than two points this start value is returned and passes any lower bound. A test
    // of the distance therefore says little unless the number of points is checked too.
    double best = 1e300;
    for (std::uint32_t i = 0; i < f.Entries(); ++i)
        for (std::uint32_t j = i + 1; j < f.Entries(); ++j) {
            double s = 0;
            for (std::size_t k = 0; k < f.Dimension(); ++k) {
                double d = std::fabs((*f.PointAt(i))[k] - (*f.PointAt(j))[k]);
                // The shorter way round the torus: with a period of 10, a difference of 9.8
                // becomes 0.2. This holds as long as both coordinates lie within one period.
                if (!period.empty()) d = std::min(d, period[k] - d);
                s += d * d;
            }
            best = std::min(best, std::sqrt(s));
        }
    return best;
}

}  // namespace

TEST(XeloSimulation, MetropolisHastingsSnapshotsAndLines) {
    // Comes first because the chain writes its snapshots under relative names. Being declared
    // first, it is also destroyed last.
    InTempDir dir;
    CStrauss strauss(CObservationWindow(2, 10.0), Xelo::Periodic, 1.0, 0.5, 0.5);
    CRandomGenerator g(3);
    testing::internal::CaptureStdout();
    // Births and deaths take 0.3 each, which leaves 0.4 for moves. The steps count from 0, so
    // 25001 is the smallest number of steps that includes step 25000 and its snapshot.
    FieldPtr f(CSimulation::MetropolisHastings(strauss, 0.3, 0.3, 0.5, 25001, "run", &g));
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 3u);
    unsigned n0 = 0, s0 = 0, n1 = 0;
    // Sscanf returns the number of values it read, so 1 means that the fixed text matched and a
    // count followed it.
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "poisson%u", &n0), 1) << lines[0];
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "Step 0 %u", &s0), 1) << lines[1];
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "Step 25000 %u", &n1), 1) << lines[2];
    // The snapshot of step 0 still shows the Poisson start, before a birth or death has changed
    // the count.
    EXPECT_EQ(n0, s0);
    FieldPtr first(Xelo::CMarkedPointFieldIO::Load("run_0.xml"));
    FieldPtr later(Xelo::CMarkedPointFieldIO::Load(dir.File("run_25000.xml").c_str()));
    EXPECT_EQ(first->NumberPoints(), n0);
    EXPECT_EQ(later->NumberPoints(), n1);
    EXPECT_EQ(f->PartsPerDirection(), 1);
    EXPECT_TRUE(f->SurelySimple());
    EXPECT_EQ(f->Window().Max(0), 10.0);
    // The chain reaches the Strauss intensity, below beta = 1 and well above 0.
    EXPECT_GT(f->NumberPoints(), 30u);
    // The window has area 100, so a Poisson field with beta = 1 would have 100 points on average.
    // With gamma at 0.5 close pairs are less likely, which pulls the count below that.
    EXPECT_LT(f->NumberPoints(), 100u);

    // A seed reproduces the run; no steps give the Poisson start.
    CRandomGenerator again(3);
    testing::internal::CaptureStdout();
    // Uses the same file prefix again and so replaces the two snapshots, which have been read by
    // now.
    FieldPtr same(CSimulation::MetropolisHastings(strauss, 0.3, 0.3, 0.5, 25001, "run", &again));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same->Equal(*f));
    CRandomGenerator start(3);
    testing::internal::CaptureStdout();
    // With 0 steps the loop body does not run: the start line is the whole output, and no snapshot
    // of step 0 appears.
    FieldPtr poisson(CSimulation::MetropolisHastings(strauss, 0.3, 0.3, 0.5, 0, "none", &start));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "poisson" + std::to_string(n0) + "\n");
    EXPECT_EQ(poisson->NumberPoints(), n0);
    EXPECT_NE(access("none_0.xml", F_OK), 0);
}

TEST(XeloSimulation, MetropolisHastingsPlusSamplingAndRefusals) {
    InTempDir dir;
    CStrauss moving(CObservationWindow(2, 10.0), Xelo::PlusSampling, 1.0, 0.0, 0.5);
    CRandomGenerator g(5);
    // The probabilities add up to 0.6, so moves would take place, and these are refused under plus
    // sampling.
    EXPECT_EQ(XeloWhat([&] { FieldPtr(CSimulation::MetropolisHastings(moving, 0.3, 0.3, 0.5, 10, "x", &g)); }),
              " CSimulation::MetropolisHastings Movement of points only supported for periodic boundary conditions!");
    EXPECT_EQ(moving.Window().Max(0), 10.0);
    // Births and deaths only: accepted; the density keeps its grown window.
    testing::internal::CaptureStdout();
    // Here 0.5 + 0.5 = 1 leaves no share for moves, so the same density object is accepted.
    FieldPtr f(CSimulation::MetropolisHastings(moving, 0.5, 0.5, 0.5, 20000, "plus", &g));
    testing::internal::GetCapturedStdout();
    // The upper corner moves out by twice the interaction radius, 10 + 2 * 0.5 = 11. The refused
    // call above had left it at 10, so the parameter check runs before the window grows.
    EXPECT_EQ(moving.Window().Max(0), 11.0);
    // The returned field is cut back to the window that was asked for, although the density keeps
    // the larger one.
    EXPECT_EQ(f->Window().Min(0), 0.0);
    EXPECT_EQ(f->Window().Max(1), 10.0);
    for (std::uint32_t i = 0; i < f->Entries(); ++i) ASSERT_TRUE(f->Window().Inside(*f->PointAt(i)));
    // gamma 0: no two points closer than R.
    EXPECT_GE(MinimalDistance(*f), 0.5);
    // Guards the distance check above, which an empty field would pass as well.
    EXPECT_GT(f->NumberPoints(), 20u);

    // Snapshot names have no fixed buffer to overrun: too long is an error.
    CStrauss periodic(CObservationWindow(2, 10.0), Xelo::Periodic, 1.0, 0.5, 0.5);
    // 94 characters plus the six of "_0.xml" make 100, one more than allowed. Five steps reach
    // just the snapshot of step 0, so the suffix has a single digit.
    const std::string prefix(94, 'p');
    testing::internal::CaptureStdout();
    EXPECT_EQ(XeloWhat([&] { FieldPtr(CSimulation::MetropolisHastings(periodic, 0.3, 0.3, 0.5, 5, prefix.c_str(), &g)); }),
              " CSimulation::MetropolisHastings Snapshot file name longer than 99 characters!");
    const std::string fits(93, 'q');  // 93 + "_0.xml" = 99
    FieldPtr ok(CSimulation::MetropolisHastings(periodic, 0.3, 0.3, 0.5, 5, fits.c_str(), &g));
    testing::internal::GetCapturedStdout();
    // The file must exist under its full name, which shows that the longest permitted name is not
    // cut short.
    EXPECT_EQ(access((fits + "_0.xml").c_str(), F_OK), 0);
}

TEST(XeloSimulation, LikeR) {
    // A gamma of 0 forbids pairs closer than R = 0.5.
    CStrauss hard(CObservationWindow(2, 10.0), Xelo::Periodic, 1.0, 0.0, 0.5);
    CRandomGenerator g(8);
    testing::internal::CaptureStdout();
    FieldPtr f(CSimulation::LikeR(100, hard, &g));
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    // Two header lines are followed by one progress line per 100 replacements. The 49 lines from 0
    // to 4800 fit 40 replacements for each of the 122 points, 4880 in total.
    ASSERT_EQ(lines.size(), 2u + 49u);
    EXPECT_EQ(lines[0], "R 0.5");
    // The 100 requested points are scaled from the 10 x 10 window to one enlarged by R on each
    // side: floor(100 / 100 * 11^2) + 1 = 122.
    EXPECT_EQ(lines[1], "122 points created.");
    EXPECT_EQ(lines[2], " i= 0");
    EXPECT_EQ(lines.back(), " i= 4800");
    EXPECT_GE(MinimalDistance(*f), 0.5);
    EXPECT_EQ(f->Window().Max(0), 10.0);
    EXPECT_GT(f->NumberPoints(), 60u);

    // The window's lower corner stays.
    CStrauss shifted(CObservationWindow(2, std::vector<double>{5, 5}, std::vector<double>{15, 12}), Xelo::Periodic, 1.0,
                     0.0, 0.5);
    testing::internal::CaptureStdout();
    FieldPtr s(CSimulation::LikeR(30, shifted, &g));
    testing::internal::GetCapturedStdout();
    // The window runs from (5, 5) to (15, 12). Code that assumed a corner at the origin or equal
    // sides would return another window or place points outside it.
    EXPECT_EQ(s->Window().Min(0), 5.0);
    EXPECT_EQ(s->Window().Max(1), 12.0);
    for (std::uint32_t i = 0; i < s->Entries(); ++i) ASSERT_TRUE(s->Window().Inside(*s->PointAt(i)));
    EXPECT_GE(MinimalDistance(*s), 0.5);

    // 3-D: floor(20 / 64 * 5^3) + 1 = 40 points in the band, 1600 replacements.
    CStrauss cube(CObservationWindow(3, 4.0), Xelo::Periodic, 1.0, 0.0, 0.5);
    testing::internal::CaptureStdout();
    FieldPtr c(CSimulation::LikeR(20, cube, &g));
    const std::vector<std::string> cubeLines = Lines(testing::internal::GetCapturedStdout());
    // With 1600 replacements the progress lines run from 0 to 1500, which makes 16.
    ASSERT_EQ(cubeLines.size(), 2u + 16u);
    EXPECT_EQ(cubeLines[1], "40 points created.");
    EXPECT_GE(MinimalDistance(*c), 0.5);
    EXPECT_GT(c->NumberPoints(), 5u);
}

TEST(XeloSimulation, CouplingFromThePast) {
    InTempDir dir;
    // An empty start ends at once.
    CStrauss sparse(CObservationWindow(2, 1.0), Xelo::Periodic, 1e-9, 0.5, 0.1);
    CRandomGenerator g(2);
    testing::internal::CaptureStdout();
    FieldPtr empty(CSimulation::CFTP(sparse, &g));
    // The whole output is compared, so this also shows that no further pass was started after the
    // first.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "poisson0\nSimulated D first time\ncheck if ready 0\nready\n");
    EXPECT_EQ(empty->NumberPoints(), 0u);

    CStrauss none(CObservationWindow(2, 10.0), Xelo::NoEdgeTreatment, 1.0, 0.5, 0.5);
    EXPECT_EQ(XeloWhat([&] { FieldPtr(CSimulation::CFTP(none, &g)); }), " CSimulation::CFTP No valid edgetreatment!");

    // gamma 1: both processes accept the same births and meet at once.
    CStrauss poisson(CObservationWindow(2, 10.0), Xelo::Periodic, 1.0, 1.0, 0.5);
    testing::internal::CaptureStdout();
    FieldPtr p(CSimulation::CFTP(poisson, &g));
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    // Four lines leave no room for a "start simulation D" line, so the two processes met without a
    // second pass.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Simulated D first time");
    // Rfind with position 0 can match at the very start alone, which makes it a test for the
    // prefix. The number behind it depends on the random draws.
    EXPECT_EQ(lines[2].rfind("check if ready ", 0), 0u);
    EXPECT_EQ(lines[3], "ready");
    EXPECT_STREQ(p->Description(), "Strauss point field");
    // The file holds the result (its numbers with the file format's digits).
    FieldPtr saved(Xelo::CMarkedPointFieldIO::Load("Strauss.xml"));
    // Has to stop the test on a difference, since the loop below indexes both fields with the same
    // i.
    ASSERT_EQ(saved->Entries(), p->Entries());
    EXPECT_STREQ(saved->Description(), "Strauss point field");
    for (std::uint32_t i = 0; i < p->Entries(); ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR((*saved->PointAt(i))[k], (*p->PointAt(i))[k], 1e-5);

    // With a hard core the passes double the events until they meet.
    CStrauss hard(CObservationWindow(2, 10.0), Xelo::PlusSampling, 0.8, 0.0, 0.6);
    CRandomGenerator h(4);
    testing::internal::CaptureStdout();
    FieldPtr f(CSimulation::CFTP(hard, &h));
    const std::string out = testing::internal::GetCapturedStdout();
    // This line appears when the first pass did not end with the two processes equal, so the test
    // does cover the repeated passes.
    EXPECT_NE(out.find("start simulation D "), std::string::npos);
    // The window of the density has grown by twice R, 10 + 2 * 0.6 = 11.2, while the returned
    // field has the original one.
    EXPECT_DOUBLE_EQ(hard.Window().Max(0), 11.2);
    EXPECT_EQ(f->Window().Max(0), 10.0);
    EXPECT_GE(MinimalDistance(*f), 0.6);
    CRandomGenerator again(4);
    // A fresh density is needed for the repetition, because the first one keeps its grown window
    // and would lead to a different simulation.
    CStrauss hard2(CObservationWindow(2, 10.0), Xelo::PlusSampling, 0.8, 0.0, 0.6);
    testing::internal::CaptureStdout();
    FieldPtr same(CSimulation::CFTP(hard2, &again));
    // Equal output means the same counts and the same number of passes, not just the same final
    // field.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), out);
    EXPECT_TRUE(same->Equal(*f));
}

// CFTP with gamma 0 and LikeR keep every pair at least R apart (scipy,
// periodic and plus sampling); with gamma 1 the counts are Poisson.
TEST(XeloSimulation, GibbsFieldsAgainstScipyAndPoisson) {
    XELO_REQUIRE_PEER("numpy, scipy.spatial");
    InTempDir dir;
    std::vector<std::string> args;
    CRandomGenerator g(12);
    int id = 0;
    // Two edge treatments and two dimensions give four fields, each written to its own numbered
    // file.
    for (const auto edge : {Xelo::Periodic, Xelo::PlusSampling}) {
        for (unsigned long d : {2ul, 3ul}) {
            // The side lengths differ within each size, so exchanged axes would give the script a
            // wrong period.
            const Size L = d == 2 ? Size{12.0, 9.0} : Size{5.0, 4.0, 4.0};
            testing::internal::CaptureStdout();
            FieldPtr f(CRandomPointFields::StraussPointField(d, L, 1.2, 0.0, 0.7, edge, Xelo::CouplingFromThePast, &g, 0,
                                                             0, 0, 0, nullptr));
            testing::internal::GetCapturedStdout();
            // Makes sure that there are pairs to check, as a nearly empty field would show no
            // close pairs either.
            ASSERT_GT(f->Entries(), 10u);
            const std::string file = dir.File("f" + std::to_string(id++) + ".txt");
            Xelo::CMarkedPointFieldIO::SaveCoordinates(file.c_str(), *f);
            std::string box;
            // Periodic fields pass their side lengths, such as "12.000000,9.000000,", and the
            // script then measures on the torus. The trailing comma yields an empty last entry,
            // which the script skips. Under plus sampling the box stays empty and plain distances
            // apply, because opposite edges are not neighbours there.
            if (edge == Xelo::Periodic)
                for (std::size_t k = 0; k < d; ++k) box += std::to_string(L[k]) + ",";
            args.push_back(file + ";" + box);
        }
    }
    // LikeR's hard core, in a window whose lower corner is not the origin.
    CStrauss hard(CObservationWindow(2, std::vector<double>{2, 1}, std::vector<double>{14, 10}), Xelo::Periodic, 1.0,
                  0.0, 0.7);
    testing::internal::CaptureStdout();
    FieldPtr likeR(CSimulation::LikeR(150, hard, &g));
    testing::internal::GetCapturedStdout();
    ASSERT_GT(likeR->Entries(), 50u);
    const std::string likeRFile = dir.File("liker.txt");
    Xelo::CMarkedPointFieldIO::SaveCoordinates(likeRFile.c_str(), *likeR);
    // No box is passed although the density is periodic: the window starts at (2, 1), while the
    // periodic tree of scipy expects coordinates from 0 up to the box size. Plain distances are
    // therefore what is checked here.
    args.push_back(likeRFile + ";");
    // Writing with six decimals can round a coordinate up to the box size itself, which the
    // periodic tree does not accept, so such values are moved to the other side first. Query_pairs
    // reports a close pair once, not once per direction.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy.spatial import cKDTree
close = 0
for arg in sys.argv[1:]:
    path, box = arg.split(";")
    p = np.loadtxt(path, ndmin=2)
    box = [float(b) for b in box.split(",") if b]
    # The file keeps six decimals: a pair at 0.7 may read 1e-6 closer.
    r = 0.7 - 2e-6
    if box:
        p = np.where(p >= box, p - box, p)
        t = cKDTree(p, boxsize=box)
    else:
        t = cKDTree(p)
    close += len(t.query_pairs(r))
print("close pairs", close)
)",
                                            args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("close pairs 0"), std::string::npos) << result.output;

    // gamma 1: mean and variance of the counts those of a Poisson law of mean 50.
    double sum = 0, sum2 = 0;
    // The intensity 2.0 on a 5 x 5 window gives the mean of 50. With 60 runs the standard error of
    // the mean is sqrt(50 / 60), about 0.91, so the check allows a deviation of about 3.2.
    const int runs = 60;
    for (int i = 0; i < runs; ++i) {
        testing::internal::CaptureStdout();
        // The generator is shared by the runs and not reseeded, otherwise the 60 counts would be
        // identical and the variance 0.
        FieldPtr f(CRandomPointFields::StraussPointField(2, Size{5.0, 5.0}, 2.0, 1.0, 0.4, Xelo::Periodic,
                                                         Xelo::CouplingFromThePast, &g, 0, 0, 0, 0, nullptr));
        testing::internal::GetCapturedStdout();
        sum += f->NumberPoints();
        sum2 += static_cast<double>(f->NumberPoints()) * f->NumberPoints();
    }
    const double mean = sum / runs, variance = sum2 / runs - mean * mean;
    EXPECT_NEAR(mean, 50.0, 3.5 * std::sqrt(50.0 / runs));
    // For a Poisson law variance and mean are equal. The ratio scatters by about sqrt(2 / 60) =
    // 0.18 over 60 runs, hence the wide tolerance.
    EXPECT_NEAR(variance / mean, 1.0, 0.45);
}

TEST(XeloSimulation, GibbsFieldRefusals) {
    CRandomGenerator g(1);
    const Size L{10.0, 10.0};
    const auto plus = Xelo::PlusSampling, periodic = Xelo::Periodic;
    const auto mh = Xelo::MetropolisHastingsSimulation, cftp = Xelo::CouplingFromThePast;
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    auto strauss = [&](unsigned long d, const Size& size, double beta, double gamma, double R, Xelo::enEdgeTreatment e,
                       Xelo::enSimulation s, double pb, double pd, double eps) {
        // The inner lambda copies its arguments because it runs later, in the loop over the cases,
        // when temporaries such as Size{10.0} are gone. The generator is taken by reference and
        // must outlive the table. FieldPtr takes over the field in case a call returns one instead
        // of throwing.
        return [=, &g] { FieldPtr(CRandomPointFields::StraussPointField(d, size, beta, gamma, R, e, s, &g, pb, pd, eps, 10, "s")); };
    };
    auto pairwise = [&](unsigned long d, const Size& size, double beta, std::vector<double> gammas,
                        std::vector<double> radii, Xelo::enEdgeTreatment e, Xelo::enSimulation s, double pb, double pd,
                        double eps) {
        return [=, &g] {
            FieldPtr(CRandomPointFields::PairwiseInteractionPointField(d, size, beta, gammas, radii, e, s, &g, pb, pd, eps, 10, "p"));
        };
    };
    const char* head = " CRandomPointFields::StraussPointField ";
    // Rows that break several rules fix the order of the checks: a wrong dimension is reported
    // ahead of a beta of 0 and a negative gamma, the edge treatment ahead of the simulation type,
    // and the probability sum 0.6 + 0.5 ahead of the negative epsilon. The pairwise rows expect
    // the same prefix as the Strauss rows.
    const Case cases[] = {
        {strauss(4, L, 1, 0.5, 1, plus, mh, 0.5, 0.5, 1), "Function only implemented for dimension 2 and 3!"},
        {strauss(1, L, 0, -1, 0, static_cast<Xelo::enEdgeTreatment>(0), mh, 0.5, 0.5, 1),
         "Function only implemented for dimension 2 and 3!"},
        {strauss(3, L, 1, 0.5, 1, plus, mh, 0.5, 0.5, 1), "Dimension of size smaller than nDim!"},
        {strauss(2, L, 0, 0.5, 1, plus, mh, 0.5, 0.5, 1), "No positive point density of cluster!"},
        {strauss(2, L, 1, 0.5, 0, plus, mh, 0.5, 0.5, 1), "No positive interaction radius!"},
        {strauss(2, L, 1, 1.5, 1, plus, mh, 0.5, 0.5, 1), "Range for gamma is between 0 and 1!"},
        {strauss(2, L, 1, 0.5, 1, Xelo::NoEdgeTreatment, static_cast<Xelo::enSimulation>(2), 0.5, 0.5, 1),
         "No valid edge treatment!"},
        {strauss(2, L, 1, 0.5, 1, plus, Xelo::GibbsSampler, 0.5, 0.5, 1), "GibbsSampler not yet implemented!"},
        {strauss(2, L, 1, 0.5, 1, periodic, mh, 0.6, 0.5, -1), "Sum of Birth and death probability higher than 1!"},
        {strauss(2, L, 1, 0.5, 1, periodic, mh, 0.4, 0.5, 0), "Epsilon not positive!"},
        {strauss(2, L, 1, 0.5, 1, periodic, mh, -0.1, 0.5, 1), "Birth probability not positive!"},
        {strauss(2, L, 1, 0.5, 1, periodic, mh, 0.1, -0.5, 1), "Death probability not positive!"},
        {strauss(2, L, 1, 0.5, 1, periodic, static_cast<Xelo::enSimulation>(7), 0.5, 0.5, 1), "No valid simulation type!"},
        {pairwise(2, Size{10.0}, 1, {0.5}, {1}, plus, mh, 0.5, 0.5, 1), "Dimension of size smaller than nDim!"},
        {pairwise(2, L, -1, {0.5}, {1}, plus, mh, 0.5, 0.5, 1), "No positive point density of cluster!"},
        {pairwise(2, L, 1, {0.5}, {1}, Xelo::NoEdgeTreatment, mh, 0.5, 0.5, 1), "No valid edge treatment!"},
        {pairwise(2, L, 1, {0.5}, {1}, periodic, Xelo::GibbsSampler, 0.5, 0.5, 1), "GibbsSampler not yet implemented!"},
    };
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), std::string(head) + c.message);
    // The density's own checks come after the field's.
    EXPECT_EQ(XeloWhat(pairwise(2, L, 1, {0.5, 0.5}, {2, 1}, periodic, cftp, 0, 0, 0)),
              "CPairwiseInteraction R values not in increasing order!");
    // Two gammas against one radius. The three zeros for the chain do not matter because coupling
    // from the past is chosen.
    EXPECT_EQ(XeloWhat(pairwise(3, Size{4, 4, 4}, 1, {0.5, 0.5}, {1}, plus, cftp, 0, 0, 0)),
              "CPairwiseInteraction Number of R and gamma values not equal!");
    // Movement under plus sampling is refused by the chain.
    EXPECT_EQ(XeloWhat(strauss(2, L, 1, 0.5, 1, plus, mh, 0.3, 0.3, 1)),
              " CSimulation::MetropolisHastings Movement of points only supported for periodic boundary conditions!");
}

TEST(XeloSimulation, GibbsFieldsRun) {
    InTempDir dir;
    CRandomGenerator g(6);
    // Coupling from the past ignores the chain's parameters, even invalid ones.
    testing::internal::CaptureStdout();
    FieldPtr c(CRandomPointFields::PairwiseInteractionPointField(2, Size{8.0, 8.0}, 1.0, {0.2, 0.6}, {0.5, 1.0},
                                                                 Xelo::Periodic, Xelo::CouplingFromThePast, &g, -1, 7,
                                                                 -3, 0, nullptr));
    testing::internal::GetCapturedStdout();
    // Pairwise interaction fields from this simulation carry the Strauss description as well, and
    // the result file has the fixed name Strauss.xml, so a second run in the same directory uses
    // the same file.
    EXPECT_STREQ(c->Description(), "Strauss point field");
    EXPECT_EQ(access("Strauss.xml", F_OK), 0);
    // A death probability of 0 is accepted; pb + pd = 1 with plus sampling runs without moves.
    testing::internal::CaptureStdout();
    FieldPtr m(CRandomPointFields::StraussPointField(2, Size{8.0, 8.0}, 1.0, 0.0, 0.5, Xelo::PlusSampling,
                                                     Xelo::MetropolisHastingsSimulation, &g, 0.5, 0.5, 1.0, 3000, "gibbs"));
    // A birth probability of 1 with no deaths is the other extreme of the permitted sum of 1.
    FieldPtr births(CRandomPointFields::StraussPointField(2, Size{8.0, 8.0}, 1.0, 1.0, 0.5, Xelo::Periodic,
                                                          Xelo::MetropolisHastingsSimulation, &g, 1.0, 0.0, 1.0, 10, "b"));
    testing::internal::GetCapturedStdout();
    EXPECT_GE(MinimalDistance(*m), 0.5);
    EXPECT_EQ(access("gibbs_0.xml", F_OK), 0);
    // The field has the requested size of 8, although plus sampling simulates on a larger window.
    EXPECT_EQ(m->Window().Max(0), 8.0);
}

// A uniform draw can be exactly 1: an index drawn from it would name the
// entry past the last, and a backward event of an empty dominating process
// would be a death. Such draws are drawn again.
TEST(XeloSimulation, DrawsOfExactlyOneAreDrawnAgain) {
    // A seed whose first draw is 1.
    std::uint32_t seed = 1;
    // Searches for a seed instead of fixing one, so the test does not depend on which seed gives a
    // first draw of exactly 1. The bound inside the loop ends the search with a failure if there
    // is none.
    for (;; ++seed) {
        CRandomGenerator probe(seed);
        if (probe.RandomUniform() == 1.0) break;
        ASSERT_LT(seed, 2000000u);
    }
    // (Every generator shares one source: each is used before the next is made.)
    CRandomGenerator h(seed);
    h.RandomUniform();
    // Both values have to be taken before g is made, because making g resets the common source.
    // The declarators are evaluated from left to right, so second is the draw that follows the 1.
    const double second = h.RandomUniform(), third = h.RandomUniform();
    CRandomGenerator g(seed);
    // Without the repeated draw the index would be floor(1.0 * 7) = 7, one past the last valid
    // index 6. The expected value comes from the second draw instead.
    EXPECT_EQ(Xelo::Impl::DrawIndex(&g, 7), static_cast<unsigned long>(std::floor(second * 7)));
    // If DrawIndex had used one draw or three, the next value would not be third.
    EXPECT_EQ(g.RandomUniform(), third);  // two draws used
    CRandomGenerator b(seed);
    // The dominating process has no points here, so a death is impossible. The first draw of 1
    // must not be read as one.
    EXPECT_TRUE(Xelo::Impl::DrawBackwardBirth(&b, 0.0, 3.0));
    CRandomGenerator c(seed);
    EXPECT_FALSE(Xelo::Impl::DrawBackwardBirth(&c, 2.0, 3.0));  // with points a death is right

    // In a chain of deaths only: the step after the Poisson start draws its
    // index from a 1 and still deletes an existing point.
    InTempDir dir;
    CStrauss strauss(CObservationWindow(2, 3.0), Xelo::Periodic, 0.8, 0.5, 0.5);
    std::uint32_t s = 1;
    for (;; ++s) {
        // Stands at the top of the loop because the continue below would skip a check placed at
        // the end.
        ASSERT_LT(s, 3000000u);
        CRandomGenerator probe(s);
        TELV::CNumericVector<double> L(strauss.Size().begin(), strauss.Size().end());
        // Repeats the start of the chain with the same intensity, size and parts, so that it uses
        // up the same random draws. If MetropolisHastings changes how it makes its start, this
        // line has to follow, or the seed found no longer hits the index draw.
        FieldPtr start(CRandomPointFields::PoissonPointField(2, L, 0.8, &probe, strauss.Parts()));
        // Leaves out starts with no point or a single one, so the death step has several points to
        // choose from.
        if (start->NumberPoints() < 2) continue;
        probe.RandomUniform();  // birth, death or move
        // This is the draw from which the chain's first step takes the index of the point to
        // delete.
        if (probe.RandomUniform() == 1.0) break;
    }
    CRandomGenerator run(s);
    testing::internal::CaptureStdout();
    FieldPtr f;
    // With birth probability 0 and death probability 1 the one step is certain to be a death. An
    // index of exactly n for n points would name a missing entry, so the call has to draw again to
    // get through without an exception.
    EXPECT_NO_THROW(f.reset(CSimulation::MetropolisHastings(strauss, 0.0, 1.0, 0.5, 1, "one", &run)));
    testing::internal::GetCapturedStdout();
}
