// A dense matrix of doubles kept as a numeric vector of rows, each row a
// numeric vector of doubles; the result type of the point-field statistics.
//
//   TELV::CNumericMatrix<double> m;
//   m.Resize(3, 2);        // three rows of two zeros
//   m[1][0] = 0.5;
//   m /= 2.0;              // every element of the first Rows() rows
#pragma once

#include <cstdint>

#include "korlib2image/Image/CNumericVector.h"

namespace TELV {

// The vector of rows: its value-vector form holds one value vector per row.
template <>
CNumericVector<CNumericVector<double>>::~CNumericVector();
template <>
CValueVector* CNumericVector<CNumericVector<double>>::Vectorize() const;
template <>
void CNumericVector<CNumericVector<double>>::Devectorize(const CValueVector* vector);
template <>
void CNumericVector<CNumericVector<double>>::CopyFrom(const CNumericVector<CNumericVector<double>>& other);

template <class T>
class CNumericMatrix;

template <>
class CNumericMatrix<double> : public CNumericVector<CNumericVector<double>> {
public:
    CNumericMatrix() = default;
    CNumericMatrix(const CNumericMatrix&) = default;
    CNumericMatrix& operator=(const CNumericMatrix&) = default;
    ~CNumericMatrix() override;

    std::uint32_t Rows() const { return m_nRows; }
    std::uint32_t Columns() const { return m_nColumns; }

    // rows rows of columns elements; elements inside the new bounds keep
    // their values, new ones are 0.0.
    void Resize(std::uint32_t rows, std::uint32_t columns);
    // No rows, both counts 0.
    void Clear();

    CValueVector* Vectorize() const override;
    // An empty vector changes nothing; otherwise one row per entry, each as
    // long as its entry, and the column count 0.
    void Devectorize(const CValueVector* vector) override;
    using CNumericVector<CNumericVector<double>>::Devectorize;
    // Divides every element of the first Rows() rows.
    virtual CNumericMatrix& operator/=(double x);

private:
    std::uint32_t m_nRows = 0;
    std::uint32_t m_nColumns = 0;
};

}  // namespace TELV
