// The abstract matrix of the algorithm libraries.
//
// An implementation supplies four things: the row count, the column count,
// element access and Reshape. Everything else (assignment, comparison,
// arithmetic, transposition, concatenation) is written once here on top of
// those four, so it runs unchanged on the dense matrix, the symmetric matrix
// and any other implementation. Indices are zero-based, always (row, column).
//
// Instantiated for double and float in IMatrix.cpp.
#pragma once

#include <cstddef>

namespace TELV {

template <class T>
class IMatrix {
public:
    virtual ~IMatrix() {}

    virtual std::size_t Rows() const = 0;
    virtual std::size_t Cols() const = 0;

    // Takes the source's size (through Reshape, only when it differs) and
    // copies every element.
    virtual void operator=(const IMatrix& src);
    // Exact comparison: same object, or same size and every pair of
    // elements equal (a pair involving NaN is not equal).
    virtual bool operator==(const IMatrix& other) const;

    virtual T& operator()(std::size_t row, std::size_t col) = 0;
    virtual T operator()(std::size_t row, std::size_t col) const = 0;

    // this := this * other; the column count of this must equal the row
    // count of other.
    virtual IMatrix& operator*=(const IMatrix& other);
    virtual IMatrix& operator*=(const T& factor);
    virtual IMatrix& operator+=(const IMatrix& other);
    virtual IMatrix& operator+=(const T& value);
    virtual void Transpose();
    virtual IMatrix& operator-=(const IMatrix& other);
    // Appends the rows of other below the rows of this matrix.
    virtual void AddRows(const IMatrix& other);
    // Appends the columns of other right of the columns of this matrix.
    virtual void AddCols(const IMatrix& other);

    // New size; the storage keeps its leading elements in storage order.
    virtual void Reshape(std::size_t rows, std::size_t cols) = 0;

protected:
    IMatrix() = default;
    IMatrix(const IMatrix&) = default;
};

extern template class IMatrix<double>;
extern template class IMatrix<float>;

}  // namespace TELV
