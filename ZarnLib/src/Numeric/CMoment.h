// Weighted moments up to order two of a point set in the plane or in space:
// mass, centre of mass, centred second moments, a 3 x 3 second-moment tensor
// (inertia tensor or covariance matrix), its eigenvalues from the largest
// down with their principal axes, the excentricity of plane point sets, and a
// value-map export of all of it.
//
//   CMoment m(3);
//   for (...) m(1.0, x, y, z);      // weight first
//   m.ComputeInertia();             // or ComputeCovariance
//   CTriple<double> axis = m.getMainInertiaAxis();
//   CValueMap exported = m;
//
// Before the first computation the centre is 0, the normalised moments and
// the excentricity are 0 and the inertia mark is false; Compute leaves the
// mark as it is, three-dimensional computations leave the excentricity.
#pragma once

#include "ZarnBase/CTriple.h"
#include "ZarnNumeric/CSymmMatrix.h"

#include <cstdint>
#include <vector>

namespace TELV {

class CValueMap;

class CMoment {
public:
    // Dimension 2 or 3.
    explicit CMoment(std::int64_t dimension = 3);
    CMoment(const CMoment& other) = default;
    CMoment& operator=(const CMoment& other) = default;
    ~CMoment() = default;

    // Stores 2 or 3; nothing else changes.
    void SetDimension(std::int64_t dimension);
    void SetScaleInvariance(bool on) { m_scaleInvariance = on; }

    // Adds one point with its weight (zero and negative weights included).
    // The sums are taken about the first point since the last reset; the
    // moments about the origin follow from them where they are asked for.
    // About the origin the centred moments would be the difference of two
    // nearly equal numbers for an object far from it (a small blob at x ~ 1e5,
    // or coordinates scaled by a large spacing) and lose every digit.
    void operator()(double weight, double x, double y, double z) {
        if (!m_anchored) {
            m_anchored = true;
            m_ax = x;
            m_ay = y;
            m_az = z;
        }
        m_M000 += weight;
        const double dx = x - m_ax, dy = y - m_ay, dz = z - m_az;
        const double wdx = weight * dx, wdy = weight * dy, wdz = weight * dz;
        m_S100 += wdx;
        m_S010 += wdy;
        m_S001 += wdz;
        m_S200 += wdx * dx;
        m_S020 += wdy * dy;
        m_S002 += wdz * dz;
        m_S110 += wdx * dy;
        m_S101 += wdx * dz;
        m_S011 += wdy * dz;
    }

    // Zeroes the sums; tensor and axes become the identity, the eigenvalues 0.
    // The centre, normalised moments, excentricity, marks, dimension and
    // vectors keep the values of the last computation.
    void Reset();

    // Central moments, inertia tensor, eigen-decomposition; sets the inertia mark.
    void ComputeInertia();
    // Covariances, covariance matrix, eigen-decomposition; clears the inertia mark.
    void ComputeCovariance();
    // The older combined computation (central moments over the squared mass);
    // deprecated, says so on the standard error stream.
    void Compute();

    double Mass() const { return m_M000; }
    double getM000() const { return m_M000; }
    // The sums about the origin, from those about the first point: exact on
    // whole coordinates wherever the sum is a double.
    double MomentX() const { return First(m_S100, m_ax); }
    double getM100() const { return First(m_S100, m_ax); }
    double MomentY() const { return First(m_S010, m_ay); }
    double getM010() const { return First(m_S010, m_ay); }
    double MomentZ() const { return First(m_S001, m_az); }
    double getM001() const { return First(m_S001, m_az); }
    double getM200() const { return Second(m_S200, m_S100, m_S100, m_ax, m_ax); }
    double getM020() const { return Second(m_S020, m_S010, m_S010, m_ay, m_ay); }
    double getM002() const { return Second(m_S002, m_S001, m_S001, m_az, m_az); }
    double getM110() const { return Second(m_S110, m_S100, m_S010, m_ax, m_ay); }
    double getM101() const { return Second(m_S101, m_S100, m_S001, m_ax, m_az); }
    double getM011() const { return Second(m_S011, m_S010, m_S001, m_ay, m_az); }
    double CenterOfMassX() const { return m_cx; }
    double CenterOfMassY() const { return m_cy; }
    double CenterOfMassZ() const { return m_cz; }
    double getNormM200() const { return m_N200; }
    double getNormM020() const { return m_N020; }
    double getNormM002() const { return m_N002; }
    double getNormM110() const { return m_N110; }
    double getNormM101() const { return m_N101; }
    double getNormM011() const { return m_N011; }
    double getExcentricity() const { return m_excentricity; }

    // The centre rounded half away from zero; saturated at the 64-bit range.
    CTriple<std::int64_t> CenterOfMass() const;
    // After ComputeInertia the axis of the smallest principal moment (the long
    // axis); after ComputeCovariance the axis of largest spread.
    CTriple<double> getMainInertiaAxis() const;
    // The eigenvalues, or with scale invariance (1, l1 / l0, l2 / l0).
    std::vector<double> getInertiaMoments() const;
    std::vector<CTriple<double>> getInertiaVectors() const { return m_vectors; }
    // Vector i times eigenvalue i (never scale-invariant).
    std::vector<CTriple<double>> getScaledInertiaVectors() const;
    CSymmMatrix<double> getInertiaAxes() const { return m_axes; }
    // The axes with column i scaled to the length of getInertiaMoments()[i].
    CSymmMatrix<double> getScaledInertiaAxes() const;
    CSymmMatrix<double> getTensorMatrix() const { return m_tensor; }

    // 21 entries in two dimensions, 34 in three.
    operator CValueMap() const;

protected:
    // Sorts the eigenvalues from the largest down, moving the axes along, and
    // fills the vectors.
    void OrderInertia();

private:
    // The mass test and the centre shared by the computations.
    void Prologue(const char* function);
    void SolveAndOrder();
    void SetExcentricity();
    // The first-order sum about the origin from sum w (u - a).
    double First(double s, double a) const { return s + m_M000 * a; }
    // The second-order sum about the origin from suv = sum w (u - a)(v - b),
    // su = sum w (u - a) and sv = sum w (v - b).
    double Second(double suv, double su, double sv, double a, double b) const {
        return suv + b * su + a * sv + m_M000 * a * b;
    }

    // The mass, the first point since the last reset and the sums about it,
    // side by side for the per-point update.
    double m_M000 = 0.0;
    bool m_anchored = false;
    double m_ax = 0.0, m_ay = 0.0, m_az = 0.0;
    double m_S100 = 0.0, m_S010 = 0.0, m_S001 = 0.0;
    double m_S200 = 0.0, m_S020 = 0.0, m_S002 = 0.0, m_S110 = 0.0, m_S101 = 0.0, m_S011 = 0.0;
    double m_cx = 0.0, m_cy = 0.0, m_cz = 0.0;
    double m_excentricity = 0.0;
    bool m_scaleInvariance = false;
    bool m_inertia = false;
    std::int64_t m_dimension;
    double m_N200 = 0.0, m_N020 = 0.0, m_N002 = 0.0, m_N110 = 0.0, m_N101 = 0.0, m_N011 = 0.0;
    CSymmMatrix<double> m_tensor;
    std::vector<double> m_eigenvalues;
    CSymmMatrix<double> m_axes;
    std::vector<CTriple<double>> m_vectors;
};

}  // namespace TELV
