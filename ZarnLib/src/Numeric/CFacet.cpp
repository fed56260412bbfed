#include "ZarnNumeric/CFacet.h"

#include "ZarnNumeric/CNumeric.h"
#include "ZarnNumeric/helpers/NumericError.h"

#include <cmath>
#include <iostream>

namespace TELV {

CFacet::CFacet(std::size_t d)
    : CFace(static_cast<unsigned char>(d), static_cast<unsigned char>(d - 1)) {}

CFacet::CFacet(const CMatrix<double>& points)
    : CFace(static_cast<unsigned char>(points.Rows()), static_cast<unsigned char>(points.Rows() - 1)),
      m_neighbours(points.Rows(), nullptr) {
    m_vertices = points;
    const std::size_t d = points.Rows();
    const std::size_t n = points.Cols();
    if (n != d)
        ZARN_NUMERIC_THROW(
            "TELV::CFacet::CFacet",
            CString("Constructor of a CFacet in %1-space, exspectes %2 affinely independent points but got %3.")
                .Arg(d)
                .Arg(d)
                .Arg(n));

    // Edge matrix: row i - 1 is p_i - p_0.
    const double* pts = points.Data();
    CMatrix<double> M(d - 1, d);
    double* m = M.Data();
    for (std::size_t i = 1; i < d; ++i)
        for (std::size_t k = 0; k < d; ++k) m[(i - 1) * d + k] = pts[k * n + i] - pts[k * n];

    CMatrix<double> U(d - 1, d), W(d, 1), V(d, d);
    // Without convergence there is no normal: the facet cannot be made (a
    // zero normal would make every point count as inside).
    if (!CNumeric::Svd(M, U, W, V, false))
        ZARN_NUMERIC_THROW("TELV::CFacet::CFacet", CString("Unable to construct a facet."));

    const double* w = W.Data();
    std::size_t l = 0;
    for (std::size_t i = 1; i < d; ++i)
        if (w[l] > w[i]) l = i;
    if (std::fabs(w[l]) >= eps) ZARN_NUMERIC_THROW("TELV::CFacet::CFacet", CString("Unable to construct a facet."));

    CMatrix<double> normal = V.GetCol(l);
    normal.Transpose();
    m_A = normal;
    m_b = normal * points.GetCol(0);
}

CFacet::CFacet(const CFace* ridge, const CMatrix<double>& p)
    : CFace(static_cast<unsigned char>(p.Rows()), static_cast<unsigned char>(p.Rows() - 1)) {
    const std::size_t d = p.Rows();
    if (p.Cols() != 1)
        ZARN_NUMERIC_THROW("TELV::CFacet::CFacet",
                           CString("p is expected to be a vector, but its size is '%1x%2'").Arg(p.Rows()).Arg(p.Cols()));
    if (ridge->getDimSelf() + 2 != d)
        ZARN_NUMERIC_THROW("TELV::CFacet::CFacet",
                           CString("f is expected to be a n-2 dim face, but it is %1-dim.").Arg(ridge->getDimSelf()));
    if (ridge->hasVertex(p)) ZARN_NUMERIC_THROW("TELV::CFacet::CFacet", CString("f has vertex p"));

    CMatrix<double> vertices(ridge->getVertices());
    vertices.AddCols(p);
    CFacet facet(vertices);
    *this = facet;
}

void CFacet::addNeighbour(CFacet* other) {
    const std::size_t d = m_vertices.Cols();
    std::size_t shared = 0;
    std::size_t missing = 0;
    for (std::size_t i = 0; i < d; ++i) {
        if (other->hasVertexColumn(m_vertices, i))
            ++shared;
        else
            missing = i;
    }
    if (shared == d) return;
    if (shared + 1 == d) {
        if (m_neighbours.size() < d) m_neighbours.resize(d, nullptr);
        m_neighbours[missing] = other;
        return;
    }
    other->print();
    print();
    ZARN_NUMERIC_THROW("TELV::CFacet::addNeighbour",
                       CString("Cannot add a neighbor to facet with only %1 common vertices.").Arg(shared));
}

void CFacet::addToOutsideSet(const CMatrix<double>& p) { m_outsideSet.push_front(p); }

double CFacet::Height(const double* p) const {
    const double* a = m_A.Data();
    const std::size_t d = m_A.Cols();
    double sum = 0.0;
    for (std::size_t k = 0; k < d; ++k) sum += p[k] * a[k];
    return sum;
}

bool CFacet::getFurthest(CMatrix<double>& out) const {
    double threshold = m_b(0, 0) + eps;
    const CMatrix<double>* furthest = nullptr;
    const std::size_t d = m_A.Cols();
    for (const CMatrix<double>& p : m_outsideSet) {
        const double v = (p.Rows() == d && p.Cols() == 1) ? Height(p.Data()) : (m_A * p)(0, 0);
        if (v > threshold) {
            threshold = v;
            furthest = &p;
        }
    }
    if (!furthest) return false;
    out = *furthest;
    return true;
}

void CFacet::flipDirection() {
    m_A *= -1.0;
    m_b *= -1.0;
}

void CFacet::print() const {
    std::cout << "\n"
              << static_cast<unsigned>(m_dimSelf) << "dim Face in " << static_cast<unsigned>(m_dimSpace)
              << "dim space: ------------------\n"
              << "Equation:\n"
              << m_A << m_b << "\n"
              << "Vertices:\n"
              << m_vertices << std::flush;
}

CFacetConnector::CFacetConnector(CFacet* visible, CFacet* hidden, const CMatrix<double>& vertices,
                                 const CMatrix<double>& referencePoint)
    : CFace(static_cast<unsigned char>(vertices.Rows()), static_cast<unsigned char>(vertices.Rows() - 2)),
      m_pVisibleFacet(visible),
      m_pHiddenFacet(hidden),
      m_pConstructedFacet(nullptr),
      m_referencePoint(referencePoint) {
    m_vertices = vertices;
}

bool CFacetConnector::hasVertices(const CMatrix<double>& M) const {
    for (std::size_t c = 0; c < M.Cols(); ++c)
        if (!hasVertexColumn(M, c)) return false;
    return true;
}

}  // namespace TELV
