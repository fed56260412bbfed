// A flat piece of d-dimensional space, given both by a system of linear
// equations A x = b and by the matrix of its vertices (one per column).
// For a facet of a hull A is the single row of the unit normal and b the
// 1 x 1 offset. Both dimensions are kept in 8 bits: spaces of at most 255
// dimensions.
#pragma once

#include "ZarnNumeric/CMatrix.h"

#include <cstddef>
#include <cstdint>

namespace TELV {

class CFace {
public:
    // Copies the three matrices. The space dimension is A's column count,
    // the face dimension A's column count minus its row count (both 8 bit).
    CFace(const CMatrix<double>& A, const CMatrix<double>& b, const CMatrix<double>& vertices);
    // Zero matrices: A (dimSpace - dimSelf) x dimSpace, b (dimSpace - dimSelf)
    // x 1, vertices dimSpace x (dimSelf + 1).
    CFace(unsigned char dimSpace, unsigned char dimSelf);
    CFace(const CFace& other) = default;
    CFace& operator=(const CFace& other) = default;
    ~CFace() = default;

    const CMatrix<double>& getA() const { return m_A; }
    CMatrix<double>& getA() { return m_A; }
    const CMatrix<double>& getb() const { return m_b; }
    CMatrix<double>& getb() { return m_b; }
    const CMatrix<double>& getVertices() const { return m_vertices; }
    CMatrix<double>& getVertices() { return m_vertices; }
    std::size_t getDimSpace() const { return m_dimSpace; }
    std::size_t getDimSelf() const { return m_dimSelf; }

    // True when some vertex column equals p exactly (p must be d x 1).
    bool hasVertex(const CMatrix<double>& p) const;
    // hasVertex of column col of M, without copying the column out.
    bool hasVertexColumn(const CMatrix<double>& M, std::size_t col) const;

protected:
    CMatrix<double> m_A;
    CMatrix<double> m_b;
    CMatrix<double> m_vertices;
    std::uint8_t m_dimSpace;
    std::uint8_t m_dimSelf;
};

}  // namespace TELV
