/*
 * Accumulates weighted point sums and turns them into a centre, central second moments, a tensor
 * and its ordered principal axes. The sums are kept relative to the first point added, and the
 * Compute methods work from them: Prologue checks the mass and sets the centre, the m_N values and
 * the tensor follow, then SolveAndOrder fills eigenvalues, axes and vectors. The getters and the
 * map export read those stored results, so they reflect the last computation and not points added
 * since. What the m_N values are divided by depends on which computation ran last.
 */
#include "ZarnNumeric/CMoment.h"

#include "ZarnNumeric/helpers/NumericError.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

namespace TELV {

namespace {

// 2^-52: the mass test and the tolerance of the eigen-solver.
constexpr double kEps = 2.220446049250313e-16;

// Guards m_vectors, which stays empty until the first computation: asking for an axis or the map
// export before then raises std::out_of_range.
template <class V>
auto& CheckedAt(V& values, std::size_t i) {
    if (i >= values.size()) throw std::out_of_range("invalid vector<T> subscript");
    return values[i];
}

// Halves move away from zero: 2.5 gives floor(3.0) = 3 and -2.5 gives ceil(-3.0) = -3. NaN yields
// the smallest 64-bit value.
std::int64_t RoundHalfAway(double t) {
    const double r = t >= 0.0 ? std::floor(t + 0.5) : std::ceil(t - 0.5);
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(r) || r < -limit) return std::numeric_limits<std::int64_t>::min();
    // 2^63 itself is a double but one more than the largest 64-bit integer, hence >= here; -2^63
    // does fit, so the lower test is a strict one.
    if (r >= limit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(r);
}

}  // namespace

CMoment::CMoment(std::int64_t dimension)
    : m_dimension(dimension), m_tensor(3), m_eigenvalues(3, 0.0), m_axes(3) {
    if (dimension != 2 && dimension != 3)
        ZARN_NUMERIC_THROW("TELV::CMoment::CMoment", CString("dimension not valid, only 2 and 3 supported"));
    Reset();
}

// The point sums include z in either dimension, so the dimension may be changed between adding
// points and computing. Results already computed keep the form of the old dimension until the next
// computation.
void CMoment::SetDimension(std::int64_t dimension) {
    if (dimension != 2 && dimension != 3)
        ZARN_NUMERIC_THROW("TELV::CMoment::SetDimension", CString("dimension not valid, only 2 and 3 supported"));
    m_dimension = dimension;
}

void CMoment::Reset() {
    m_M000 = 0.0;
    // Makes the next point added the new reference point for the sums.
    m_anchored = false;
    m_ax = m_ay = m_az = 0.0;
    m_S100 = m_S010 = m_S001 = 0.0;
    m_S200 = m_S020 = m_S002 = m_S110 = m_S101 = m_S011 = 0.0;
    m_tensor = CSymmMatrix<double>(3);
    m_axes = CSymmMatrix<double>(3);
    m_eigenvalues.assign(3, 0.0);
}

void CMoment::Prologue(const char* function) {
    // Written as a negated comparison so that a NaN mass is rejected along with zero, negative and
    // tiny ones. The throw comes before the centre is touched.
    if (!(m_M000 > kEps)) ZARN_NUMERIC_THROW(function, CString("empty space"));
    const double m = m_M000;
    // The getters move the sums back to the origin: weights 1 at x = 10 and x = 14 give m_S100 = 4
    // about the first point, getM100() = 4 + 2 * 10 = 24 and a centre of 12.
    m_cx = getM100() / m;
    m_cy = getM010() / m;
    m_cz = getM001() / m;
}

// The root s is the difference of the two eigenvalues of the plane moment matrix and m_N200 +
// m_N020 is their sum, so the quotient is the larger eigenvalue over the smaller. With 4, 1 and no
// mixed moment, s = 3 and the result is (5 + 3) / (5 - 3) = 4. A common factor in the m_N values
// cancels, so their normalisation does not matter.
void CMoment::SetExcentricity() {
    const double s = std::sqrt(4.0 * m_N110 * m_N110 + (m_N200 - m_N020) * (m_N200 - m_N020));
    m_excentricity = (m_N200 + m_N020 + s) / (m_N200 + m_N020 - s);
}

// The tensor must be set before this call. Ordering has to follow the solver directly, because the
// getters rely on descending eigenvalues and on m_vectors matching them.
void CMoment::SolveAndOrder() {
    m_tensor.SolveEigenProblem(m_axes, m_eigenvalues, kEps);
    OrderInertia();
}

void CMoment::ComputeInertia() {
    m_inertia = true;
    Prologue("TELV::CMoment::ComputeInertia");
    const double m = m_M000;
    // Two points of weight 1 at x = 10 and x = 14 have m_S100 = 4 and m_S200 = 16, so m_N200 = 16
    // - 16 / 2 = 8, the sum of the squared distances 2 and 2 from the centre.
    const double s100 = m_S100, s010 = m_S010, s001 = m_S001;
    // The central moments are the same about any point; about the first one
    // the two terms are of the object's size, not of its distance.
    m_N200 = m_S200 - s100 * s100 / m;
    m_N020 = m_S020 - s010 * s010 / m;
    m_N002 = m_S002 - s001 * s001 / m;
    m_N110 = m_S110 - s010 * s100 / m;
    m_N101 = m_S101 - s001 * s100 / m;
    m_N011 = m_S011 - s001 * s010 / m;
    // A diagonal entry sums the moments of the two other coordinates, and the mixed moments enter
    // negated. In the plane the third row and column are cut off from the rest by zeros. There
    // m_N002 adds the same amount to both diagonal entries, which shifts the eigenvalues but not
    // the axes; it is 0 when all points share one z.
    if (m_dimension == 3)
        m_tensor = CSymmMatrix<double>({m_N002 + m_N020, -m_N110, -m_N101,   //
                                        -m_N110, m_N002 + m_N200, -m_N011,   //
                                        -m_N101, -m_N011, m_N020 + m_N200},
                                       3);
    else
        m_tensor = CSymmMatrix<double>({m_N002 + m_N020, -m_N110, 0.0,  //
                                        -m_N110, m_N002 + m_N200, 0.0,  //
                                        0.0, 0.0, 1.0},
                                       3);
    SolveAndOrder();
    if (m_dimension == 2) SetExcentricity();
}

void CMoment::ComputeCovariance() {
    m_inertia = false;
    Prologue("TELV::CMoment::ComputeCovariance");
    const double m = m_M000;
    // For weights 1 at x = 10 and x = 14 this gives m_N200 = (16 - 16 / 2) / 2 = 4, the variance
    // about the centre 12.
    const double s100 = m_S100, s010 = m_S010, s001 = m_S001;
    // The central moments (about the first point, as in ComputeInertia) over
    // the mass: exact on whole coordinates wherever the covariance is a double.
    m_N200 = (m_S200 - s100 * s100 / m) / m;
    m_N020 = (m_S020 - s010 * s010 / m) / m;
    m_N002 = (m_S002 - s001 * s001 / m) / m;
    m_N110 = (m_S110 - s010 * s100 / m) / m;
    m_N101 = (m_S101 - s001 * s100 / m) / m;
    m_N011 = (m_S011 - s001 * s010 / m) / m;
    // Here the moments go in directly, so a large eigenvalue means a wide spread along its axis,
    // the opposite of the inertia tensor. The 1 in the plane case only fills the third diagonal
    // place.
    if (m_dimension == 3)
        m_tensor = CSymmMatrix<double>({m_N200, m_N110, m_N101,  //
                                        m_N110, m_N020, m_N011,  //
                                        m_N101, m_N011, m_N002},
                                       3);
    else
        m_tensor = CSymmMatrix<double>({m_N200, m_N110, 0.0,  //
                                        m_N110, m_N020, 0.0,  //
                                        0.0, 0.0, 1.0},
                                       3);
    SolveAndOrder();
    if (m_dimension == 2) SetExcentricity();
}

// The m_N values are central moments over the squared mass: weights 1 at x = 10 and x = 14 give
// (16 * 2 - 4 * 4) / 8 = 2. In space the tensor is an inertia tensor built from them, in the plane
// a covariance matrix divided by the mass once, so there its entries differ in scale from the m_N
// values.
void CMoment::Compute() {
    std::cerr << "Warning: CMoment::Compute() is deprecated, use CMoment::ComputeCovariance() or "
                 "CMoment::ComputeInertia() instead!\n";
    Prologue("TELV::CMoment::Compute");
    const double m = m_M000;
    const double s100 = m_S100, s010 = m_S010, s001 = m_S001;
    const double mm = m * m;
    // m times the central moments (from the sums about the first point) over
    // the cube of the mass: on whole coordinates the numerator is exact and
    // the one division rounds.
    const double mmm = mm * m;
    m_N200 = (m_S200 * m - s100 * s100) / mmm;
    m_N020 = (m_S020 * m - s010 * s010) / mmm;
    m_N002 = (m_S002 * m - s001 * s001) / mmm;
    m_N110 = (m_S110 * m - s010 * s100) / mmm;
    m_N101 = (m_S101 * m - s001 * s100) / mmm;
    m_N011 = (m_S011 * m - s001 * s010) / mmm;
    if (m_dimension == 3) {
        m_tensor = CSymmMatrix<double>({m_N002 + m_N020, -m_N110, -m_N101,  //
                                        -m_N110, m_N002 + m_N200, -m_N011,  //
                                        -m_N101, -m_N011, m_N020 + m_N200},
                                       3);
    } else {
        // The covariance matrix, formed as ComputeCovariance forms it.
        const double xy = (m_S110 - s010 * s100 / m) / m;
        m_tensor = CSymmMatrix<double>({(m_S200 - s100 * s100 / m) / m, xy, 0.0,  //
                                        xy, (m_S020 - s010 * s010 / m) / m, 0.0,  //
                                        0.0, 0.0, 1.0},
                                       3);
    }
    SolveAndOrder();
    if (m_dimension == 2) SetExcentricity();
}

void CMoment::OrderInertia() {
    std::vector<double>& l = m_eigenvalues;
    // Eigenvalue i belongs to column i of m_axes, so the two are exchanged together.
    auto exchange = [&](std::size_t i, std::size_t j) {
        std::swap(l[i], l[j]);
        for (std::size_t r = 0; r < 3; ++r) std::swap(m_axes.Element(r, i), m_axes.Element(r, j));
    };
    // Three exchanges of neighbours sort three values: 1, 2, 3 becomes 2, 1, 3, then 2, 3, 1, then
    // 3, 2, 1. In the plane only the first two are compared; the third place is taken to hold the
    // filler eigenvalue and stays last even when it is the largest.
    if (l[1] > l[0]) exchange(0, 1);
    if (m_dimension == 3) {
        if (l[2] > l[1]) exchange(1, 2);
        if (l[1] > l[0]) exchange(0, 1);
    }
    m_vectors.resize(l.size());
    for (std::size_t i = 0; i < m_vectors.size(); ++i)
        m_vectors[i] = CTriple<double>(m_axes(0, i), m_axes(1, i), m_dimension == 2 ? 0.0 : m_axes(2, i));
}

CTriple<std::int64_t> CMoment::CenterOfMass() const {
    return CTriple<std::int64_t>(RoundHalfAway(m_cx), RoundHalfAway(m_cy), RoundHalfAway(m_cz));
}

// Turning about the long axis meets the least inertia, so after ComputeInertia the wanted axis is
// the last one in descending order: index 2 in space, index 1 in the plane, where index 2 is the
// filler. For a covariance it is the first.
CTriple<double> CMoment::getMainInertiaAxis() const {
    if (!m_inertia) return CheckedAt(m_vectors, 0);
    return CheckedAt(m_vectors, m_dimension == 3 ? 2 : 1);
}

std::vector<double> CMoment::getInertiaMoments() const {
    if (!m_scaleInvariance) return m_eigenvalues;
    // Index 0 holds the largest value thanks to OrderInertia: 8, 4, 2 becomes 1, 0.5, 0.25. A
    // nonzero largest eigenvalue is required.
    const double largest = m_eigenvalues[0];
    return {1.0, m_eigenvalues[1] / largest, m_eigenvalues[2] / largest};
}

std::vector<CTriple<double>> CMoment::getScaledInertiaVectors() const {
    std::vector<CTriple<double>> scaled;
    // Before the first computation there are three eigenvalues but no vectors, and the smaller
    // count makes the result empty.
    const std::size_t count = std::min(m_vectors.size(), m_eigenvalues.size());
    for (std::size_t i = 0; i < count; ++i) {
        const CTriple<double>& v = m_vectors[i];
        const double l = m_eigenvalues[i];
        scaled.push_back(CTriple<double>(v[0] * l, v[1] * l, v[2] * l));
    }
    return scaled;
}

// Works on a copy, so m_axes keeps its columns. Unlike getScaledInertiaVectors, the lengths follow
// the scale invariance setting.
CSymmMatrix<double> CMoment::getScaledInertiaAxes() const {
    CSymmMatrix<double> axes(m_axes);
    axes.SetColumnLength(getInertiaMoments());
    return axes;
}

// Entries that involve z are left out in the plane. The entries under moments are about the
// origin, and of the symmetric tensor only the upper triangle is written. At least one computation
// must have run, since the vector entries need m_vectors filled.
CMoment::operator CValueMap() const {
    CValueMap map;
    const bool space = m_dimension == 3;
    auto put = [&](const char* key, double value) { map.SetEntry(key, new CValueDouble(value)); };
    put("excentricity", m_excentricity);
    put("total_mass", m_M000);
    map.SetEntry("inertia_or_covariance", new CValueString(m_inertia ? "inertia" : "covariance"));
    put("moments/m000", m_M000);
    put("moments/m100", getM100());
    put("moments/m010", getM010());
    if (space) put("moments/m001", getM001());
    put("moments/m200", getM200());
    put("moments/m020", getM020());
    if (space) put("moments/m002", getM002());
    put("moments/m110", getM110());
    if (space) {
        put("moments/m101", getM101());
        put("moments/m011", getM011());
    }
    put("2nd_moments_normed/m200", m_N200);
    put("2nd_moments_normed/m020", m_N020);
    if (space) put("2nd_moments_normed/m002", m_N002);
    put("2nd_moments_normed/m110", m_N110);
    if (space) {
        put("2nd_moments_normed/m101", m_N101);
        put("2nd_moments_normed/m011", m_N011);
    }
    put("center_of_mass/x", m_cx);
    put("center_of_mass/y", m_cy);
    if (space) put("center_of_mass/z", m_cz);
    put("tensor/xx", m_tensor(0, 0));
    put("tensor/xy", m_tensor(0, 1));
    if (space) put("tensor/xz", m_tensor(0, 2));
    put("tensor/yy", m_tensor(1, 1));
    if (space) {
        put("tensor/yz", m_tensor(1, 2));
        put("tensor/zz", m_tensor(2, 2));
    }
    put("eigenvalues/0", m_eigenvalues[0]);
    put("eigenvalues/1", m_eigenvalues[1]);
    if (space) put("eigenvalues/2", m_eigenvalues[2]);
    auto vector = [&](const char* key, std::size_t i) {
        const CTriple<double>& v = CheckedAt(m_vectors, i);
        map.SetEntry(key, new CValueVector(new CValueDouble(v[0]), new CValueDouble(v[1]), new CValueDouble(v[2])));
    };
    vector("vector/x", 0);
    vector("vector/y", 1);
    if (space) vector("vector/z", 2);
    return map;
}

}  // namespace TELV
