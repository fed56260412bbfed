// Matrices written out row by row in the numeric tests.
#pragma once

#include <cstddef>
#include <vector>

#include "ZarnNumeric/CMatrix.h"

namespace zarntest {

// A rows x cols matrix of the values, row after row.
template <class T = double>
TELV::CMatrix<T> Make(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
    TELV::CMatrix<T> m(rows, cols);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) m(i, j) = static_cast<T>(values[i * cols + j]);
    return m;
}

}  // namespace zarntest
