#include "ZarnNumeric/CFace.h"

#include "ZarnNumeric/helpers/NumericError.h"

namespace TELV {

CFace::CFace(const CMatrix<double>& A, const CMatrix<double>& b, const CMatrix<double>& vertices)
    : m_A(A),
      m_b(b),
      m_vertices(vertices),
      m_dimSpace(static_cast<std::uint8_t>(A.Cols())),
      m_dimSelf(static_cast<std::uint8_t>(A.Cols() - A.Rows())) {
    if (m_dimSpace < m_dimSelf)
        ZARN_NUMERIC_THROW("TELV::CFace::CFace", CString("Dimension of CFace must be lower/equal dimension of space"));
    if (b.Cols() != 1)
        ZARN_NUMERIC_THROW(
            "TELV::CFace::CFace",
            CString("The Argument b for the CFace constructor is exspected to be a vector but hat %1 Cols").Arg(b.Cols()));
    // The test compares the row counts; the message names the column counts.
    if (b.Rows() != A.Rows())
        ZARN_NUMERIC_THROW("TELV::CFace::CFace",
                           CString("The Arguement A and b for the CFace constructor do not have same size. A.Cols() = %1 "
                                   "but b.Cols() = %2")
                               .Arg(A.Cols())
                               .Arg(b.Cols()));
    if (vertices.Cols() != static_cast<std::size_t>(m_dimSelf) + 1)
        ZARN_NUMERIC_THROW("TELV::CFace::CFace", CString("Wrong number of vertices"));
}

namespace {

// The dimensions constructor refuses a face above its space before any
// matrix is allocated.
unsigned char CheckedSpace(unsigned char dimSpace, unsigned char dimSelf) {
    if (dimSpace < dimSelf)
        ZARN_NUMERIC_THROW("TELV::CFace::CFace", CString("Dimension of CFace must be lower/equal dimension of space"));
    return dimSpace;
}

}  // namespace

CFace::CFace(unsigned char dimSpace, unsigned char dimSelf)
    : m_A(static_cast<std::size_t>(CheckedSpace(dimSpace, dimSelf) - dimSelf), dimSpace),
      m_b(static_cast<std::size_t>(dimSpace - dimSelf), 1),
      m_vertices(dimSpace, static_cast<std::size_t>(dimSelf) + 1),
      m_dimSpace(dimSpace),
      m_dimSelf(dimSelf) {}

namespace {

// Is the column of q (rows elements, qStride apart) a column of v?
bool HasColumn(const CMatrix<double>& v, const double* q, std::size_t rows, std::size_t qStride) {
    const std::size_t cols = v.Cols();
    if (cols == 0 || v.Rows() != rows) return false;
    const double* data = v.Data();
    for (std::size_t c = 0; c < cols; ++c) {
        std::size_t i = 0;
        while (i < rows && data[i * cols + c] == q[i * qStride]) ++i;
        if (i == rows) return true;
    }
    return false;
}

}  // namespace

bool CFace::hasVertex(const CMatrix<double>& p) const {
    if (p.Cols() != 1) return false;
    return HasColumn(m_vertices, p.Data(), p.Rows(), 1);
}

bool CFace::hasVertexColumn(const CMatrix<double>& M, std::size_t col) const {
    if (col >= M.Cols()) return false;
    return HasColumn(m_vertices, M.Data() + col, M.Rows(), M.Cols());
}

}  // namespace TELV
