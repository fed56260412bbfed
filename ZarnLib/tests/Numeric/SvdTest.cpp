// Singular value decomposition and rank: the pinned signs and orders of the
// published algorithm, the output sizes, float saturation, and a cross-check
// of singular values and ranks against numpy.
#include "ZarnNumeric/CMatrix.h"
#include "ZarnNumeric/CNumeric.h"
#include "ZarnNumeric/helpers/CNrSvd.h"
#include "MatrixTestUtil.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>
#include <telvtest/TestUtil.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

using TELV::CMatrix;
using TELV::CNumeric;
using zarntest::Make;

namespace {

// Column k of M equals sign * e_axis exactly (zeros of either sign).
void ExpectColumnIsUnit(const CMatrix<double>& M, std::size_t k, std::size_t axis, double sign) {
    for (std::size_t i = 0; i < M.Rows(); ++i) EXPECT_EQ(M(i, k), i == axis ? sign : 0.0) << "row " << i << " col " << k;
}

// A = U diag(W) V^T within tol, and the columns of V orthonormal.
void ExpectDecomposition(const CMatrix<double>& A, const CMatrix<double>& U, const CMatrix<double>& W,
                         const CMatrix<double>& V, double tol) {
    // U is m x n, W is n x 1 and V is n x n even when m < n, so the sum runs over all n columns
    // and needs no case for wide matrices.
    const std::size_t m = A.Rows(), n = A.Cols();
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            // V comes back untransposed, hence V(j, k) and not V(k, j). A routine that returned
            // V^T would fail here for most inputs.
            double sum = 0.0;
            for (std::size_t k = 0; k < n; ++k) sum += U(i, k) * W(k, 0) * V(j, k);
            EXPECT_NEAR(sum, A(i, j), tol) << "element (" << i << "," << j << ")";
        }
    // Orthonormality is asked of V alone. U cannot promise it: for a 2 x 3 input its third column
    // is all zeros, so U^T U is not the identity.
    for (std::size_t a = 0; a < n; ++a) {
        EXPECT_GE(W(a, 0), 0.0);
        for (std::size_t b = 0; b < n; ++b) {
            double dot = 0.0;
            for (std::size_t k = 0; k < n; ++k) dot += V(k, a) * V(k, b);
            // The limit is fixed and does not use tol, because the entries of V stay at unit size
            // however large A is, while the error of the product above grows with A.
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-12);
        }
    }
}

TEST(Svd, DiagonalMatrixSignsAndOrders) {
    // The diagonal 1, 3, 2 is neither ascending nor descending, so the sorted and unsorted results
    // differ in every position and a sort flag that is ignored shows up.
    const CMatrix<double> A = Make(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2});
    CMatrix<double> U(3, 3), W(3, 1), V(3, 3);
    ASSERT_TRUE(CNumeric::Svd(A, U, W, V, false));
    EXPECT_EQ(W(0, 0), 1.0);
    EXPECT_EQ(W(1, 0), 3.0);
    EXPECT_EQ(W(2, 0), 2.0);
    for (std::size_t k = 0; k < 3; ++k) {
        // Both U and V carry the minus sign, and the two cancel in the product: (-1) * 3 * (-1) =
        // 3 for the middle element. Flipping the sign in one factor alone would break the
        // decomposition.
        ExpectColumnIsUnit(U, k, k, -1.0);
        ExpectColumnIsUnit(V, k, k, -1.0);
    }
    ASSERT_TRUE(CNumeric::Svd(A, U, W, V, true));
    EXPECT_EQ(W(0, 0), 3.0);
    EXPECT_EQ(W(1, 0), 2.0);
    EXPECT_EQ(W(2, 0), 1.0);
    // axes[k] is the original column that lands at place k after sorting: 3 comes from column 1, 2
    // from column 2, 1 from column 0. The columns of U and V must move together with their value.
    const std::size_t axes[3] = {1, 2, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        ExpectColumnIsUnit(U, k, axes[k], -1.0);
        ExpectColumnIsUnit(V, k, axes[k], -1.0);
    }
}

TEST(Svd, FewerRowsThanColumns) {
    const CMatrix<double> A = Make(2, 3, {1, 2, 3, 4, 5, 6});
    CMatrix<double> U(2, 3), W(3, 1), V(3, 3);
    ASSERT_TRUE(CNumeric::Svd(A, U, W, V, false));
    EXPECT_NEAR(W(0, 0), 9.508032000695723, 1e-12);
    EXPECT_NEAR(W(1, 0), 0.7728696356734838, 1e-12);
    // A 2 x 3 matrix has at most two nonzero singular values. The surplus value and its column in
    // U are expected to be exactly zero, not just small.
    EXPECT_EQ(W(2, 0), 0.0);
    EXPECT_EQ(U(0, 2), 0.0);
    EXPECT_EQ(U(1, 2), 0.0);
    ExpectDecomposition(A, U, W, V, 1e-12);
}

TEST(Svd, OutputsAreWrittenThroughTheirAccess) {
    const CMatrix<double> A = Make(4, 2, {1, 2, 3, 4, 5, 6, 7, 9});
    CMatrix<double> U(4, 2), W(2, 1), V(2, 2);
    ASSERT_TRUE(CNumeric::Svd(A, U, W, V, true));
    ExpectDecomposition(A, U, W, V, 1e-12);

    // W too small: U is written in full, W(0, 0) too, then W(1, 0) fails.
    CMatrix<double> U2(4, 2), Wsmall(1, 1), V2(2, 2);
    // The sizes are not checked up front. The failure comes from the element access while results
    // are being copied out, so the caller is left with partly written outputs.
    EXPECT_TELV_THROW(CNumeric::Svd(A, U2, Wsmall, V2, true), Generic,
                      "Index exceeds matrix bounds.Tried to access index (1,0) but Matrix size is 1-by-1");
    EXPECT_TRUE(U2 == U);
    // Sorting is finished before anything is copied out, so even the one value that fits is
    // already the largest.
    EXPECT_EQ(Wsmall(0, 0), W(0, 0));
    // V is written after W, so it still equals a freshly built 2 x 2 matrix when the exception
    // leaves Svd.
    EXPECT_TRUE(V2 == CMatrix<double>(2, 2));
}

TEST(Svd, FloatInstanceSaturatesAtTheLargestFloat) {
    CMatrix<float> A(2, 2);
    // A 2 x 2 matrix with all entries c has the singular values 2c and 0. Here 2c is about 6e38,
    // above the largest float of about 3.4e38, so a plain conversion could not hold it; the result
    // must be the largest float and not infinity.
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 2; ++j) A(i, j) = 3e38f;
    CMatrix<float> U(2, 2), W(2, 1), V(2, 2);
    ASSERT_TRUE(CNumeric::Svd(A, U, W, V, true));
    EXPECT_EQ(W(0, 0), std::numeric_limits<float>::max());
    EXPECT_EQ(static_cast<double>(W(0, 0)), 3.4028234663852886e38);

    CMatrix<float> B(2, 2);
    // The two elements not set here stay zero. The singular values are the magnitudes 2 and 0.5;
    // the minus sign of -0.5 has to go into U or V.
    B(0, 0) = 2.0f;
    B(1, 1) = -0.5f;
    ASSERT_TRUE(CNumeric::Svd(B, U, W, V, true));
    EXPECT_FLOAT_EQ(W(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(W(1, 0), 0.5f);
    // The tolerance 0.6 lies between the values 0.5 and 2, so one value is counted.
    EXPECT_EQ(CNumeric::Rank(B, 0.6f), 1);
}

TEST(Svd, NonConvergenceIsReportedAndLeavesOutputsAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN keeps the iteration from converging. Svd reports this with its return value and does
    // not throw, so callers have to test the result.
    const CMatrix<double> A = Make(2, 2, {1, nan, 2, 3});
    // The outputs are filled with 7 beforehand, so that a write on the failing path, even of
    // zeros, would be noticed.
    CMatrix<double> U = Make(2, 2, {7, 7, 7, 7}), W = Make(2, 1, {7, 7}), V = Make(2, 2, {7, 7, 7, 7});
    EXPECT_FALSE(CNumeric::Svd(A, U, W, V, false));
    EXPECT_TRUE(U == Make(2, 2, {7, 7, 7, 7}));
    EXPECT_TRUE(W == Make(2, 1, {7, 7}));
    EXPECT_TRUE(V == Make(2, 2, {7, 7, 7, 7}));
    // Rank passes the failure on as -1, which keeps it apart from 0, the valid rank of a zero
    // matrix.
    EXPECT_EQ(CNumeric::Rank(A, 0.0), -1);
}

TEST(Svd, RankCountsValuesAboveTheTolerance) {
    // The second row is twice the first, which leaves two independent rows. Rounding may leave the
    // third singular value slightly above zero, so the tolerance 1e-10 is needed to get 2.
    const CMatrix<double> A = Make(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1});
    EXPECT_EQ(CNumeric::Rank(A, 1e-10), 2);
    // The comparison is strict: singular values of 0 are not above a tolerance of 0, so none is
    // counted.
    EXPECT_EQ(CNumeric::Rank(CMatrix<double>(3, 3), 0.0), 0);
    // A negative tolerance counts every value, zeros included, so the result is the number of
    // columns: 3 here, and 2 for the 4 x 2 zero matrix below.
    EXPECT_EQ(CNumeric::Rank(A, -1.0), 3);
    EXPECT_EQ(CNumeric::Rank(CMatrix<double>(4, 2), -1.0), 2);
}

TEST(Svd, WorkingCopiesAreOneBased) {
    // The routine on its own: 1-based arrays, row 0 and column 0 unused.
    double rows[3][3] = {{0, 0, 0}, {0, 3, 0}, {0, 0, -4}};
    // The null pointer stands for the unused row 0, so code that slipped back to 0-based rows
    // would dereference it. The values sit at a[1][1] = 3 and a[2][2] = -4.
    double* a[3] = {nullptr, rows[1], rows[2]};
    double w[3] = {0, 0, 0};
    double vrows[3][3] = {};
    double* v[3] = {nullptr, vrows[1], vrows[2]};
    ASSERT_TRUE(TELV::CNrSvd::svdcmp(a, 2, 2, w, v));
    // Only the set of values is checked, so both are sorted ascending first. The input -4 must
    // come out as 4.
    std::vector<double> values{w[1], w[2]};
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<double>{3.0, 4.0}));
}

// Singular values and ranks of random matrices of many shapes (also fewer
// rows than columns, rank-deficient ones and zero columns) against numpy.
TEST(Svd, AgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    // The seed is fixed, but the standard does not fix the numbers a distribution draws from it.
    // The test does not depend on them, as numpy works on the very matrices written below.
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<double> uni(-10.0, 10.0);
    struct StCase {
        std::size_t m, n, rank;  // rank 0: full random
    };
    const std::vector<StCase> shapes = {{1, 1, 0}, {3, 3, 0}, {5, 3, 0}, {3, 5, 0}, {2, 7, 0}, {7, 2, 0}, {6, 6, 3},
                                        {8, 5, 2}, {4, 9, 1}, {10, 10, 0}, {12, 4, 0}, {4, 12, 3}, {9, 9, 8}};
    telvtest::TempDir dir;
    std::ofstream input(dir.File("matrices.txt"));
    // 17 significant digits bring a double back unchanged when it is read again, so both sides
    // decompose the same matrix.
    input.precision(17);
    std::vector<CMatrix<double>> matrices;
    for (const StCase& s : shapes) {
        CMatrix<double> A(s.m, s.n);
        if (s.rank == 0) {
            for (std::size_t i = 0; i < s.m; ++i)
                for (std::size_t j = 0; j < s.n; ++j) A(i, j) = uni(gen);
        } else {
            // Sum of rank-one products.
            for (std::size_t r = 0; r < s.rank; ++r) {
                std::vector<double> u(s.m), v(s.n);
                for (double& x : u) x = uni(gen);
                for (double& x : v) x = uni(gen);
                // A starts as zeros and gains one product u v^T per round, so its rank is at most
                // s.rank, and with random vectors it reaches that number in practice.
                for (std::size_t i = 0; i < s.m; ++i)
                    for (std::size_t j = 0; j < s.n; ++j) A(i, j) += u[i] * v[j];
            }
        }
        // One line per matrix: the two sizes, then the elements row by row, which is the order
        // numpy's reshape expects.
        input << s.m << ' ' << s.n;
        for (std::size_t i = 0; i < s.m; ++i)
            for (std::size_t j = 0; j < s.n; ++j) input << ' ' << A(i, j);
        input << '\n';
        matrices.push_back(A);
    }
    // Closing flushes the stream. Without it the script could read a file whose last lines are
    // still in the buffer.
    input.close();

    // numpy returns min(m, n) singular values while Svd gives n, so the script pads with zeros.
    // Each output line holds the rank first and then n values, and the reading loop below relies
    // on that order.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
for line in open(sys.argv[1]):
    f = line.split()
    m, n = int(f[0]), int(f[1])
    a = np.array([float(x) for x in f[2:]]).reshape(m, n)
    s = np.linalg.svd(a, compute_uv=False)
    s = np.concatenate([s, np.zeros(n - len(s))])
    print(np.linalg.matrix_rank(a, tol=1e-8), ' '.join(repr(float(x)) for x in s))
)",
                                            {dir.File("matrices.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    for (std::size_t c = 0; c < matrices.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const CMatrix<double>& A = matrices[c];
        const std::size_t n = A.Cols();
        int rank = 0;
        ASSERT_TRUE(lines >> rank);
        std::vector<double> expected(n);
        for (double& x : expected) ASSERT_TRUE(lines >> x);

        CMatrix<double> U(A.Rows(), n), W(n, 1), V(n, n);
        ASSERT_TRUE(CNumeric::Svd(A, U, W, V, true));
        // numpy sorts in descending order, so this is the largest value, and the tolerances below
        // are relative to it.
        const double scale = expected[0];
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(W(i, 0), expected[i], 1e-12 * scale) << "value " << i;
        for (std::size_t i = 1; i < n; ++i) EXPECT_GE(W(i - 1, 0), W(i, 0));
        ExpectDecomposition(A, U, W, V, 1e-11 * scale);
        EXPECT_EQ(CNumeric::Rank(A, 1e-8), rank);

        // The float instance on the same matrix.
        CMatrix<float> Af(A.Rows(), n), Uf(A.Rows(), n), Wf(n, 1), Vf(n, n);
        // Narrowing to float already changes each element by a relative error of up to about 6e-8,
        // so the float results get the much wider limit of 1e-5 * scale.
        for (std::size_t i = 0; i < A.Rows(); ++i)
            for (std::size_t j = 0; j < n; ++j) Af(i, j) = static_cast<float>(A(i, j));
        ASSERT_TRUE(CNumeric::Svd(Af, Uf, Wf, Vf, true));
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(Wf(i, 0), expected[i], 1e-5 * scale);
    }
}

// Well-conditioned matrices scaled to entries near 1e+-200 and 1e+-300:
// the decomposition must not give up (the shift of the QR sweeps squares
// the entries), and its results are those of the unscaled matrix times the
// magnitude; the singular values agree with numpy's.
TEST(Svd, ResultDependsOnConditionNotOnMagnitude) {
    TELV_REQUIRE_PYTHON("numpy");
    std::mt19937 gen(77);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const std::vector<std::pair<std::size_t, std::size_t>> shapes = {{3, 3}, {5, 3}, {3, 5}, {6, 6}, {2, 2}};
    // Squaring 1e200 gives 1e400, which overflows a double, and squaring 1e-200 underflows to
    // zero. 3e150 is the border case: its square, 9e300, still fits.
    const std::vector<double> magnitudes = {1e200, 1e-200, 1e300, 1e-300, 3e150};
    struct StCase {
        CMatrix<double> unit, scaled;
        double magnitude;
    };
    // The cases are stored in the order in which their lines are written, and the loop that reads
    // the results back depends on it.
    std::vector<StCase> cases;
    telvtest::TempDir dir;
    {
        // The stream lives in its own block, so its destructor flushes and closes the file before
        // the script opens it.
        std::ofstream input(dir.File("matrices.txt"));
        input.precision(17);
        for (const auto& [m, n] : shapes) {
            // Diagonally dominant: condition number of a few units.
            CMatrix<double> A(m, n);
            for (std::size_t i = 0; i < m; ++i)
                for (std::size_t j = 0; j < n; ++j) A(i, j) = uni(gen) + (i == j ? 4.0 : 0.0);
            for (double mag : magnitudes) {
                CMatrix<double> B(m, n);
                // The largest entries are about 5, so scaling by 1e300 gives about 5e300 and the
                // input itself never overflows.
                for (std::size_t i = 0; i < m; ++i)
                    for (std::size_t j = 0; j < n; ++j) B(i, j) = A(i, j) * mag;
                input << m << ' ' << n;
                for (std::size_t i = 0; i < m; ++i)
                    for (std::size_t j = 0; j < n; ++j) input << ' ' << B(i, j);
                input << '\n';
                cases.push_back({A, B, mag});
            }
        }
    }
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
for line in open(sys.argv[1]):
    f = line.split()
    m, n = int(f[0]), int(f[1])
    s = np.linalg.svd(np.array([float(x) for x in f[2:]]).reshape(m, n), compute_uv=False)
    print(' '.join(repr(float(x)) for x in np.concatenate([s, np.zeros(n - len(s))])))
)",
                                            {dir.File("matrices.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    for (const StCase& c : cases) {
        const std::size_t m = c.unit.Rows(), n = c.unit.Cols();
        std::ostringstream name;
        name << m << "x" << n << " times " << c.magnitude;
        SCOPED_TRACE(name.str());
        std::vector<double> expected(n);
        for (double& x : expected) ASSERT_TRUE(lines >> x);

        CMatrix<double> U0(m, n), W0(n, 1), V0(n, n);
        ASSERT_TRUE(CNumeric::Svd(c.unit, U0, W0, V0, true));
        CMatrix<double> U(m, n), W(n, 1), V(n, n);
        ASSERT_TRUE(CNumeric::Svd(c.scaled, U, W, V, true));
        // Columns from min(m, n) on belong to zero singular values. Their vectors are not
        // determined by the matrix, so they are left out of the comparison.
        const std::size_t k = std::min(m, n);
        for (std::size_t i = 0; i < n; ++i) {
            // Dividing by the largest value first brings both sides to about 1. An absolute limit
            // of 1e-12 on the raw values would accept anything at 1e-300 and demand the impossible
            // at 1e300.
            EXPECT_NEAR(W(i, 0) / expected[0], expected[i] / expected[0], 1e-12) << "value " << i;
            EXPECT_NEAR(W(i, 0) / c.magnitude, W0(i, 0), 1e-12 * W0(0, 0)) << "value " << i;
        }
        // The singular vectors of the nonzero values are those of the
        // unscaled matrix.
        for (std::size_t j = 0; j < k; ++j) {
            // There is no allowance for a flipped sign: scaling the matrix must leave the signs of
            // the vectors alone as well.
            for (std::size_t i = 0; i < m; ++i) EXPECT_NEAR(U(i, j), U0(i, j), 1e-12) << "U " << i << "," << j;
            for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(V(i, j), V0(i, j), 1e-12) << "V " << i << "," << j;
        }
        // The float instance on the unit-sized matrix scaled to near the
        // float range's ends.
        for (const float fmag : {1e30f, 1e-30f}) {
            CMatrix<float> Af(m, n), Uf(m, n), Wf(n, 1), Vf(n, n);
            // The cast comes before the multiplication, so the scaling is done in float. Entries
            // of up to about 5e30 fit, but their squares do not, as in the double cases.
            for (std::size_t i = 0; i < m; ++i)
                for (std::size_t j = 0; j < n; ++j) Af(i, j) = static_cast<float>(c.unit(i, j)) * fmag;
            ASSERT_TRUE(CNumeric::Svd(Af, Uf, Wf, Vf, true));
            for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(Wf(i, 0) / fmag, W0(i, 0), 1e-5 * W0(0, 0));
        }
    }
}

}  // namespace
