// The dense matrix: rows x cols elements in one row-major array.
//
// A matrix with one column is the library's column vector (the points of
// the convex hull are such vectors). Element access is bounds-checked; the
// generic operations of IMatrix run on it through that access.
//
// Instantiated for double and float in CMatrix.cpp.
#pragma once

#include "ZarnNumeric/IMatrix.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace TELV {

template <class T>
class CMatrix : public IMatrix<T> {
public:
    CMatrix();
    // rows x cols elements, all 0.
    CMatrix(std::size_t rows, std::size_t cols);
    CMatrix(const CMatrix& src);
    CMatrix(CMatrix&& src) noexcept;
    ~CMatrix() override;

    CMatrix& operator=(const CMatrix& src);
    CMatrix& operator=(CMatrix&& src) noexcept;
    using IMatrix<T>::operator=;

    std::size_t Rows() const override;
    std::size_t Cols() const override;

    T& operator()(std::size_t row, std::size_t col) override;
    T operator()(std::size_t row, std::size_t col) const override;

    // Keeps the leading elements in storage order and fills added ones
    // with 0; elements do not keep their (row, column) places.
    void Reshape(std::size_t rows, std::size_t cols) override;

    // Column col as a new Rows() x 1 matrix.
    CMatrix GetCol(std::size_t col) const;
    // The product this * other as a new matrix.
    CMatrix operator*(const IMatrix<T>& other) const;
    // Every column but column k, in their order.
    CMatrix GetWithoutCol(std::size_t k) const;

    // The row-major element array (Rows() * Cols() elements), for loops that
    // must not pay for a checked virtual access per element.
    const T* Data() const { return m_data; }
    T* Data() { return m_data; }

private:
    // Small matrices (points of space, normals) keep their elements inside
    // the object: no allocation, and a point's elements lie next to it.
    static constexpr std::size_t kInline = 4;

    // Room for count elements; keeps the leading min(old, count) elements.
    void Resize(std::size_t count);
    void Release();

    std::uint64_t m_rows;
    std::uint64_t m_cols;
    T* m_data;
    std::size_t m_capacity;
    T m_inline[kInline];
};

// Writes every row of the matrix, each element with 12 significant digits
// followed by one blank, and an end of line after each row; leaves the
// stream's precision at 12. A matrix without rows writes nothing.
std::ostream& operator<<(std::ostream& os, const IMatrix<double>& m);

extern template class CMatrix<double>;
extern template class CMatrix<float>;

}  // namespace TELV
