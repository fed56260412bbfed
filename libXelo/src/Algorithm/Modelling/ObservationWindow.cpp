/*
 * Builds, copies and transforms an axis-parallel box held in two parallel vectors: heap-allocated
 * intervals that the window owns, and the edge length of each. The constructors and CopyFrom fill
 * both vectors entry by entry and Clear empties both, so index i means the same axis in each. The
 * transforms write bounds through the interval's unchecked setters. Scale and Extend therefore
 * have to update the cached lengths themselves, while Translate leaves them alone. Inside reads
 * only the bounds, Volume only the cached lengths.
 */
#include "Xelo/Algorithm/Modelling/ObservationWindow.h"

#include <memory>

#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Algorithm/Modelling/MarkedPoint.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {
constexpr char c_szCtor[] = "Xelo::CObservationWindow::CObservationWindow";
}

CFloatInterval::CFloatInterval(double min, double max) : m_dMin(min), m_dMax(max) {
    if (min > max) throw XELO_EXCEPTION("Xelo::CFloatInterval::CFloatInterval")("CFloatInterval Min > max!");
}

CObservationWindow::CObservationWindow(unsigned long nDim) {
    for (unsigned long i = 0; i < nDim; ++i) {
        m_cuboid.push_back(new CFloatInterval(0.0, 0.0));
        m_size.push_back(0.0);
    }
}

CObservationWindow::CObservationWindow(unsigned long nDim, double dMax) {
    // Refused before the first allocation: the destructor does not run for a constructor that
    // throws, so intervals made earlier would have no owner.
    if (dMax < 0.0)
        throw XELO_EXCEPTION(c_szCtor)("CObservationWindow::CObservationWindow(long nDim, double dMax Negative range of window!");
    for (unsigned long i = 0; i < nDim; ++i) {
        m_cuboid.push_back(new CFloatInterval(0.0, dMax));
        m_size.push_back(dMax);
    }
}

CObservationWindow::CObservationWindow(unsigned long nDim, const std::vector<double>& max) {
    // Only a short vector is refused. With nDim 2 and max {10, 5, 7} the box is [0,10] x [0,5].
    if (max.size() < nDim)
        throw XELO_EXCEPTION(c_szCtor)(
            "CObservationWindow::CObservationWindow(long nDim, std::vector<double> max) Vector of right coordinates for "
            "window too small!");
    for (unsigned long i = 0; i < nDim; ++i)
        if (max[i] < 0.0)
            throw XELO_EXCEPTION(c_szCtor)(
                "CObservationWindow::CObservationWindow(long nDim, std::vector<double> max) Negative range of window!");
    for (unsigned long i = 0; i < nDim; ++i) {
        m_cuboid.push_back(new CFloatInterval(0.0, max[i]));
        m_size.push_back(max[i]);
    }
}

CObservationWindow::CObservationWindow(unsigned long nDim, const std::vector<double>& min,
                                       const std::vector<double>& max) {
    if (max.size() < nDim)
        throw XELO_EXCEPTION(c_szCtor)(
            "CObservationWindow::CObservationWindow(long nDim, std::vector<double> min, std::vector<double> max) Vector "
            "of right coordinates for window too small!");
    if (min.size() < nDim)
        throw XELO_EXCEPTION(c_szCtor)(
            "CObservationWindow::CObservationWindow(long nDim, std::vector<double> min, std::vector<double> max) Vector "
            "of left coordinates for window too small!");
    // Equal bounds pass and give an axis of length 0. All axes are checked before any interval is
    // made.
    for (unsigned long i = 0; i < nDim; ++i)
        if (min[i] > max[i])
            throw XELO_EXCEPTION(c_szCtor)(
                "CObservationWindow::CObservationWindow(long nDim, std::vector<double> min, std::vector<double> max) "
                "Left coordinate of window smaller than right one!");
    for (unsigned long i = 0; i < nDim; ++i) {
        m_cuboid.push_back(new CFloatInterval(min[i], max[i]));
        m_size.push_back(max[i] - min[i]);
    }
}

CObservationWindow::CObservationWindow(const CObservationWindow& other) { CopyFrom(other); }

void CObservationWindow::operator=(const CObservationWindow& other) {
    // Without this test Clear would delete the very intervals that CopyFrom is about to read.
    if (this == &other) return;
    Clear();
    CopyFrom(other);
}

CObservationWindow::~CObservationWindow() { Clear(); }

void CObservationWindow::CopyFrom(const CObservationWindow& other) {
    // Every interval goes through the checking constructor; a failure leaves
    // the intervals made so far owned by this window.
    m_cuboid.reserve(other.m_cuboid.size());
    for (const CFloatInterval* interval : other.m_cuboid) {
        auto copy = std::make_unique<CFloatInterval>(interval->Min(), interval->Max());
        // The length is derived again from the copied bounds, not taken from the other window's
        // cache.
        m_size.push_back(copy->Max() - copy->Min());
        // The reserve above leaves room for this pointer, so push_back cannot fail between the
        // release and the storing.
        m_cuboid.push_back(copy.release());
    }
}

void CObservationWindow::Clear() {
    for (CFloatInterval* interval : m_cuboid) delete interval;
    // Emptying the vector matters in assignment, where CopyFrom appends to it; deleted pointers
    // left here would be deleted again later.
    m_cuboid.clear();
    m_size.clear();
}

double CObservationWindow::Size(unsigned long i) const {
    if (i > Dimension())
        throw XELO_EXCEPTION("Xelo::CObservationWindow::Size")(
            "CObservationWindow::Size Dimension of window smaler than desired one !");
    return Impl::At(m_size, i);
}

// The point decides how many axes are tested: one with fewer coordinates is judged on those alone,
// and one without coordinates counts as inside. A surplus coordinate is refused by the checked
// access, unless an earlier one has already given false.
bool CObservationWindow::Inside(const CMarkedPointTmpl<char>& point) const {
    for (std::size_t i = 0; i < point.size(); ++i) {
        const CFloatInterval* interval = Impl::At(m_cuboid, i);
        if (interval->Min() > point[i]) return false;
        if (point[i] > interval->Max()) return false;
    }
    return true;
}

// An axis of length 0 makes the whole volume 0; edges 10 and 5 give 50.
double CObservationWindow::Volume() const {
    double volume = 1.0;
    for (unsigned long i = 0; i < Dimension(); ++i) volume *= Size(i);
    return volume;
}

// Both ends move by the same amount, so their order and the edge length stay as they were.
void CObservationWindow::Translate(double x) {
    for (CFloatInterval* interval : m_cuboid) interval->Set(interval->Min() + x, interval->Max() + x);
}

void CObservationWindow::Translate(const std::vector<double>& v) {
    // The sizes must match exactly, and a refusal comes before any axis has moved.
    if (v.size() != Dimension())
        throw XELO_EXCEPTION("Xelo::CObservationWindow::Translate")(
            "CObservationWindow::Translate Vector of wrong dimension!");
    for (std::size_t i = 0; i < m_cuboid.size(); ++i) m_cuboid[i]->Set(m_cuboid[i]->Min() + v[i], m_cuboid[i]->Max() + v[i]);
}

void CObservationWindow::Extend(double x) {
    for (std::size_t i = 0; i < m_cuboid.size(); ++i) {
        // The upper bound and the cached length grow together: [0,10] extended by 2 becomes [0,12]
        // with length 12.
        m_cuboid[i]->Max() += x;
        m_size[i] += x;
    }
}

void CObservationWindow::Scale(double x) {
    // Written as a negation so that NaN is refused too. A negative factor would swap the ends of
    // each interval. For a factor of 2, [-1,9] becomes [-2,18] and the length goes from 10 to 20.
    if (!(x > 0.0))
        throw XELO_EXCEPTION("Xelo::CObservationWindow::Scale")("CObservationWindow::Scale Factor not positive!");
    for (std::size_t i = 0; i < m_cuboid.size(); ++i) {
        m_cuboid[i]->Set(m_cuboid[i]->Min() * x, m_cuboid[i]->Max() * x);
        m_size[i] *= x;
    }
}

void CObservationWindow::Scale(const std::vector<double>& v) {
    // This pass checks every factor, and through the checked access also the length of v, before
    // anything changes. The second loop can then index v directly, and a refusal leaves the window
    // untouched.
    for (std::size_t i = 0; i < m_cuboid.size(); ++i)
        if (Impl::At(v, i) <= 0.0)
            throw XELO_EXCEPTION("Xelo::CObservationWindow::Scale")("CObservationWindow::Scale Factor not positive!");
    for (std::size_t i = 0; i < m_cuboid.size(); ++i) {
        m_cuboid[i]->Set(m_cuboid[i]->Min() * v[i], m_cuboid[i]->Max() * v[i]);
        m_size[i] *= v[i];
    }
}

}  // namespace Xelo
