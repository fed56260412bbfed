// Symmetric matrices: storage, the square-only reshape, column scaling and
// the Jacobi eigenproblem with its fixed root choice, cross-checked against
// numpy's eigh.
#include "ZarnNumeric/CMatrix.h"
#include "ZarnNumeric/CSymmMatrix.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>
#include <telvtest/TestUtil.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

using TELV::CMatrix;
using TELV::CSymmMatrix;
using telvtest::ExKind;

namespace {

using Symm = CSymmMatrix<double>;

TEST(SymmMatrix, ConstructionAndFlatIndexing) {
    // The constructor that takes just an order builds the identity, not a zero matrix; the reshape
    // test below depends on this too.
    Symm I(3);
    EXPECT_EQ(I.Rows(), 3u);
    EXPECT_EQ(I.Cols(), 3u);
    EXPECT_EQ(I.GetValues(), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

    // Values are given row by row, so 3 is element (1, 0). Despite the class name, an asymmetric
    // matrix is accepted here.
    Symm m({1, 2, 3, 4}, 2);
    EXPECT_EQ(m(1, 0), 3.0);
    // Only the flat index is checked: (0, 2) is element (1, 0).
    EXPECT_EQ(m(0, 2), 3.0);
    // The flat index is row * 2 + column. Both (2, 0) and (0, 4) give 4, one past the last of the
    // four values.
    EXPECT_THROW((void)m(2, 0), std::out_of_range);
    EXPECT_THROW(m.Element(0, 4) = 1.0, std::out_of_range);
    EXPECT_EQ(m.GetColumnVector(1), (std::vector<double>{2, 4}));

    // Order 2 needs four values, so three are refused at construction.
    EXPECT_TRUE(telvtest::Raises([] { Symm bad({1, 2, 3}, 2); },
                                 {ExKind::Generic, "invalid parameter vector", "TELV::CSymmMatrix<double>::CSymmMatrix"}));
}

TEST(SymmMatrix, ReshapeStaysSquare) {
    Symm I(3);
    EXPECT_TRUE(telvtest::Raises([&] { I.Reshape(2, 3); },
                                 {ExKind::Generic, "Symmetric matrix must have an equal number of rows and columns.",
                                  "TELV::CSymmMatrix<double>::Reshape"}));
    // The refused reshape leaves the old size in place.
    EXPECT_EQ(I.Rows(), 3u);
    // Reshape keeps the flat value list and appends zeros; it does not keep elements at their row
    // and column. The 1 at flat index 4 was element (1, 1) in the 3 x 3 matrix and is (1, 0) in
    // the 4 x 4 one, so the result is no longer an identity.
    I.Reshape(4, 4);
    EXPECT_EQ(I.GetValues(), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // Generic operations that would make it non-square fail in Reshape.
    Symm J(2);
    // Appending a row would give 3 x 2, which the square-only rule forbids.
    EXPECT_TELV_THROW(J.AddRows(CMatrix<double>(1, 2)),
                      Generic, "Symmetric matrix must have an equal number of rows and columns.");
    // Generic operations that keep it square work.
    Symm K({1, 2, 3, 4}, 2);
    K.Transpose();
    EXPECT_EQ(K.GetValues(), (std::vector<double>{1, 3, 2, 4}));
    // Multiplying from the right by this matrix swaps the columns: the rows (1, 3) and (2, 4)
    // become (3, 1) and (4, 2). Multiplying from the left would swap the rows instead.
    K *= Symm({0, 1, 1, 0}, 2);
    EXPECT_EQ(K.GetValues(), (std::vector<double>{3, 1, 4, 2}));
}

TEST(SymmMatrix, AssignmentTakesTheSize) {
    // The target starts at order 2, grows to 4 and shrinks back to 2, so assignment has to replace
    // the size and not just the values.
    Symm a(2), b({1, 2, 2, 1}, 2);
    Symm big(4);
    a = big;
    EXPECT_EQ(a.Rows(), 4u);
    a = b;
    EXPECT_EQ(a.GetValues(), b.GetValues());
}

TEST(SymmMatrix, SymmetryAndPrinting) {
    EXPECT_TRUE(Symm({1, 2, 2, 1}, 2).IsSymmetric());
    // Doubles at 2 are about 4.4e-16 apart, so 2 + 2e-16 rounds to exactly 2 and the two elements
    // are equal. Near 1 the spacing is finer, so 1 + 1e-15 in the next check remains a different
    // number.
    EXPECT_TRUE(Symm({1, 2, 2 + 2e-16, 1}, 2).IsSymmetric());
    EXPECT_FALSE(Symm({1, 1, 1 + 1e-15, 1}, 2).IsSymmetric());
    std::ostringstream os;
    Symm({1.5, 2, 2, 1}, 2).Print(os);
    EXPECT_EQ(os.str(), "1.5 2 \n2 1 \n");
}

TEST(SymmMatrix, LargestOffDiagonal) {
    // 99 marks the indices as untouched. When there is no nonzero off-diagonal element the method
    // returns 0 and leaves both alone, so callers must look at the return value before using them.
    std::size_t r = 99, c = 99;
    EXPECT_EQ(Symm(1).GetMaxOffDiagonal(r, c), 0.0);
    EXPECT_EQ(Symm({1, 0, 0, 5}, 2).GetMaxOffDiagonal(r, c), 0.0);
    EXPECT_EQ(r, 99u);
    EXPECT_EQ(c, 99u);
    // Equal magnitudes: the first in row-major order wins.
    EXPECT_EQ(Symm({0, -3, 1, -3, 0, 3, 1, 3, 0}, 3).GetMaxOffDiagonal(r, c), 3.0);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(c, 1u);
}

TEST(SymmMatrix, ColumnLengths) {
    Symm I(2);
    I.SetColumnLength({2, 3});
    EXPECT_EQ(I.GetValues(), (std::vector<double>{2, 0, 0, 3}));
    // Column 0 is (3, 4), of length 5; column 1 is (1, 1).
    Symm m({3, 1, 4, 1}, 2);
    EXPECT_DOUBLE_EQ(m.GetColumnLength(0), 5.0);
    // A negative length turns the column round: (1, 1) becomes about (-0.707, -0.707), whose
    // length is still 1.
    m.SetColumnLength({10, -1});
    EXPECT_DOUBLE_EQ(m.GetColumnLength(0), 10.0);
    EXPECT_DOUBLE_EQ(m.GetColumnLength(1), 1.0);
    EXPECT_LT(m(0, 1), 0.0);
    EXPECT_TRUE(telvtest::Raises([&] { I.SetColumnLength({1, 2, 3}); },
                                 {ExKind::Generic, "invalid vector length in SetColumnLength",
                                  "TELV::CSymmMatrix<double>::SetColumnLength"}));
    // ScaleColumns has no length check of its own message, unlike SetColumnLength: a missing
    // factor surfaces as std::out_of_range.
    EXPECT_THROW(I.ScaleColumns({1.0}), std::out_of_range);
}

TEST(SymmMatrix, EigenproblemFixedRoot) {
    const double tol = 2.220446049250313e-16;
    // The vector matrix is resized by the solver, so order 1 is enough here. The value vector is
    // not, and must already have one entry per column.
    Symm vectors(1);
    std::vector<double> values(2);
    // With equal diagonal entries a rotation by 45 degrees either way removes the off-diagonal
    // element. The checks pin one of them: value 1 with the vector (h, -h) comes first, then 3
    // with (h, h).
    Symm({2, 1, 1, 2}, 2).SolveEigenProblem(vectors, values, tol);
    EXPECT_DOUBLE_EQ(values[0], 1.0);
    EXPECT_DOUBLE_EQ(values[1], 3.0);
    const double h = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(vectors(0, 0), h, 1e-15);
    EXPECT_NEAR(vectors(1, 0), -h, 1e-15);
    EXPECT_NEAR(vectors(0, 1), h, 1e-15);
    EXPECT_NEAR(vectors(1, 1), h, 1e-15);

    // Diagonal input: no rotation.
    Symm diag({5, 0, 0, 0, -1, 0, 0, 0, 2}, 3);
    std::vector<double> dv(3);
    diag.SolveEigenProblem(vectors, dv, tol);
    // The values keep the order of the diagonal. The solver does not sort them.
    EXPECT_EQ(dv, (std::vector<double>{5, -1, 2}));
    EXPECT_EQ(vectors.GetValues(), Symm(3).GetValues());

    // Too few eigenvalue entries: the vectors are written, then out of range.
    std::vector<double> shortValues(1);
    Symm out(1);
    EXPECT_THROW(Symm({2, 1, 1, 2}, 2).SolveEigenProblem(out, shortValues, tol), std::out_of_range);
    EXPECT_EQ(out.Rows(), 2u);
}

TEST(SymmMatrix, EigenproblemRefusesAsymmetricInput) {
    // The off-diagonal elements differ by about 1e-15, well below the 1e-12 passed as tolerance,
    // and the matrix is still refused: that argument does not loosen the symmetry test.
    Symm m({0, 1, 1 + 1e-15, 0}, 2);
    Symm vectors(1);
    std::vector<double> values{7.0, 7.0};
    // The solver prints the refused matrix to std::cout, so the stream is redirected. The old
    // buffer has to be put back before captured is destroyed, or std::cout would keep a dangling
    // pointer.
    std::streambuf* old = std::cout.rdbuf();
    std::ostringstream captured;
    std::cout.rdbuf(captured.rdbuf());
    const bool raised = telvtest::Raises([&] { m.SolveEigenProblem(vectors, values, 1e-12); },
                                         {ExKind::Generic, "Matrix is not symmetric",
                                          "TELV::CSymmMatrix<double>::SolveEigenProblem"});
    std::cout.rdbuf(old);
    EXPECT_TRUE(raised);
    // rfind with position 0 tests for a prefix, so any text after the matrix is ignored. The
    // element 1 + 1e-15 shows as 1 because the stream prints six significant digits by default.
    EXPECT_EQ(captured.str().rfind("Print Matrix:\n0 1 \n1 0 \n", 0), 0u) << captured.str();
    EXPECT_EQ(vectors.Rows(), 1u);
    EXPECT_EQ(values, (std::vector<double>{7.0, 7.0}));
}

// Eigenvalues (as a set) and eigenvectors (up to sign) of random symmetric
// matrices against numpy's eigh.
TEST(SymmMatrix, EigenproblemAgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> uni(-5.0, 5.0);
    const std::vector<std::size_t> orders = {2, 3, 3, 4, 6, 9};
    std::vector<Symm> matrices;
    telvtest::TempDir dir;
    std::ofstream input(dir.File("symm.txt"));
    input.precision(17);
    for (std::size_t n : orders) {
        std::vector<double> v(n * n);
        // Only the upper triangle is drawn, and each number is stored in both places. The two are
        // thus bit for bit equal, which the solver's symmetry test needs.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i; j < n; ++j) v[i * n + j] = v[j * n + i] = uni(gen);
        matrices.emplace_back(v, n);
        input << n;
        for (double x : v) input << ' ' << x;
        input << '\n';
    }
    input.close();
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
for line in open(sys.argv[1]):
    f = line.split()
    n = int(f[0])
    w = np.linalg.eigvalsh(np.array([float(x) for x in f[1:]]).reshape(n, n))
    print(' '.join(repr(float(x)) for x in w))
)",
                                            {dir.File("symm.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    for (const Symm& A : matrices) {
        const std::size_t n = A.Rows();
        std::vector<double> expected(n);
        for (double& x : expected) ASSERT_TRUE(lines >> x);
        Symm vectors(1);
        std::vector<double> values(n);
        A.SolveEigenProblem(vectors, values, 2.220446049250313e-16);
        // numpy returns ascending eigenvalues. A copy is sorted, because values must stay matched
        // with the columns of vectors for the check below.
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(sorted[i], expected[i], 1e-12);
        // A v = lambda v for every column, unit length.
        for (std::size_t k = 0; k < n; ++k) {
            double length = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                double av = 0.0;
                for (std::size_t j = 0; j < n; ++j) av += A(i, j) * vectors(j, k);
                // This equation holds for v and -v alike, so the eigenvectors can be checked
                // without settling on a sign or comparing them with numpy's.
                EXPECT_NEAR(av, values[k] * vectors(i, k), 1e-11);
                length += vectors(i, k) * vectors(i, k);
            }
            EXPECT_NEAR(length, 1.0, 1e-13);
        }
    }
}

}  // namespace
