// The small decompositions made once per pixel (orientation tensors,
// Hessians) allocate no memory; large ones still work. The program's
// operator new counts what it is asked for (not under the address
// sanitizer, which brings its own).
#include "ZarnNumeric/CMatrix.h"
#include "ZarnNumeric/CNumeric.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using TELV::CMatrix;
using TELV::CNumeric;

template <class T>
void Fill(CMatrix<T>& A, int seed) {
    for (std::size_t i = 0; i < A.Rows(); ++i)
        for (std::size_t j = 0; j < A.Cols(); ++j)
            A(i, j) = static_cast<T>(std::sin(1.7 * static_cast<double>(seed + 3 * i + 7 * j)) + (i == j ? 2.0 : 0.0));
}

TEST(SvdAllocation, SmallMatricesAllocateNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "operator new belongs to the sanitizer here";
#else
    for (std::size_t n : {2u, 3u, 8u}) {
        CMatrix<double> A(n, n), U(n, n), W(n, 1), V(n, n);
        CMatrix<float> Af(n, n), Uf(n, n), Wf(n, 1), Vf(n, n);
        Fill(A, static_cast<int>(n));
        Fill(Af, static_cast<int>(n));
        const long before = g_allocations.load();
        for (int repeat = 0; repeat < 100; ++repeat) {
            ASSERT_TRUE(CNumeric::Svd(A, U, W, V, true));
            ASSERT_TRUE(CNumeric::Svd(Af, Uf, Wf, Vf, false));
        }
        EXPECT_EQ(g_allocations.load() - before, 0) << n << " x " << n;
    }
#endif
}

// Sizes on both sides of the in-object buffers decompose alike: U W V^T
// gives A back, the values come sorted.
TEST(SvdAllocation, SizesAroundTheSmallBuffersReconstruct) {
    for (auto [m, n] : {std::pair<std::size_t, std::size_t>{8, 8}, {9, 9}, {12, 3}, {3, 2}, {20, 17}, {17, 16}}) {
        CMatrix<double> A(m, n), U(m, n), W(n, 1), V(n, n);
        Fill(A, static_cast<int>(m + n));
        ASSERT_TRUE(CNumeric::Svd(A, U, W, V, true));
        double worst = 0;
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                double s = 0;
                for (std::size_t k = 0; k < n; ++k) s += U(i, k) * W(k, 0) * V(j, k);
                worst = std::max(worst, std::fabs(s - A(i, j)));
            }
        EXPECT_LT(worst, 1e-10) << m << " x " << n;
        for (std::size_t k = 0; k + 1 < n; ++k) EXPECT_GE(W(k, 0), W(k + 1, 0)) << m << " x " << n;
    }
}

}  // namespace
