/*
 * Turns a vector of rows, and the matrix built on it, into value vectors and back, one entry per
 * row under the keys 0 to n - 1. Inside the matrix the loops run to the stored row count, not to
 * the container's size, so Resize and Clear change both together. Reading back goes through Resize
 * with no columns and then lets each row take the length of its own entry.
 */
#include "Xelo/Algorithm/Measurement/NumericMatrix.h"

#include <memory>

#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

template <>
CNumericVector<CNumericVector<double>>::~CNumericVector() = default;

template <>
CValueVector* CNumericVector<CNumericVector<double>>::Vectorize() const {
    // Owned here until the last row is in, so an exception on the way frees it; release then hands
    // it to the caller.
    auto v = std::make_unique<CValueVector>();
    for (std::size_t i = 0; i < size(); ++i)
        v->SetEntry(CValue_Key(static_cast<unsigned long long>(i)), (*this)[i].Vectorize());
    return v.release();
}

template <>
void CNumericVector<CNumericVector<double>>::Devectorize(const CValueVector* vector) {
    const unsigned int n = vector->Size();
    resize(n);
    for (unsigned int i = 0; i < n; ++i) (*this)[i].Devectorize(vector->Entry(CValue_Key(i), true)->Vector());
}

template <>
void CNumericVector<CNumericVector<double>>::CopyFrom(const CNumericVector<CNumericVector<double>>& other) {
    resize(other.size());
    for (std::size_t i = 0; i < other.size(); ++i) (*this)[i].CopyFrom(other[i]);
}

CNumericMatrix<double>::~CNumericMatrix() { Clear(); }

void CNumericMatrix<double>::Resize(std::uint32_t rows, std::uint32_t columns) {
    m_nRows = rows;
    m_nColumns = columns;
    resize(rows);
    for (auto& row : *this) row.resize(columns, 0.0);
}

void CNumericMatrix<double>::Clear() {
    for (std::uint32_t i = 0; i < m_nRows; ++i) Xelo::Impl::At(*this, i).clear();
    clear();
    m_nRows = 0;
    m_nColumns = 0;
}

CValueVector* CNumericMatrix<double>::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    for (std::uint32_t i = 0; i < m_nRows; ++i)
        v->SetEntry(CValue_Key(static_cast<unsigned long long>(i)), Xelo::Impl::At(*this, i).Vectorize());
    return v.release();
}

void CNumericMatrix<double>::Devectorize(const CValueVector* vector) {
    const unsigned int n = vector->Size();
    if (n == 0) return;
    // A matrix that already has n rows and column count 0, as after an earlier read of n entries,
    // is filled again without being cleared.
    if (!(m_nRows == n && m_nColumns == 0)) {
        Clear();
        Resize(n, 0);
    }
    for (unsigned int i = 0; i < n; ++i) (*this)[i].Devectorize(vector->Entry(CValue_Key(i), true)->Vector());
}

CNumericMatrix<double>& CNumericMatrix<double>::operator/=(double x) {
    for (std::uint32_t i = 0; i < m_nRows; ++i)
        for (double& e : Xelo::Impl::At(*this, i)) e /= x;
    return *this;
}

}  // namespace TELV
