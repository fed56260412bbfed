// The observation window of point fields and densities: a closed axis-parallel
// box, one closed interval of doubles per axis plus the cached edge lengths.
//
//   Xelo::CObservationWindow w(2, std::vector<double>{10.0, 5.0});  // [0,10] x [0,5]
//   w.Translate(-1.0);     // [-1,9] x [-1,4]
//   w.Inside(point);       // both faces belong to the box
#pragma once

#include <vector>

namespace Xelo {

template <class T>
class CMarkedPointTmpl;

// A closed interval [min, max] of doubles.
class CFloatInterval {
public:
    CFloatInterval() = default;
    // Refuses min > max ("CFloatInterval Min > max!"); equal bounds are fine.
    CFloatInterval(double min, double max);

    double Min() const { return m_dMin; }
    double Max() const { return m_dMax; }
    // Writable bounds, unchecked.
    double& Min() { return m_dMin; }
    double& Max() { return m_dMax; }
    // Stores both bounds, unchecked.
    void Set(double min, double max) {
        m_dMin = min;
        m_dMax = max;
    }
    double Length() const { return m_dMax - m_dMin; }

private:
    double m_dMin = 0.0;
    double m_dMax = 0.0;
};

class CObservationWindow {
public:
    // No axes.
    CObservationWindow() = default;
    // nDim axes [0, 0].
    explicit CObservationWindow(unsigned long nDim);
    // nDim axes [0, dMax]; dMax < 0 is refused.
    CObservationWindow(unsigned long nDim, double dMax);
    // Axis i is [0, max[i]]; entries beyond nDim are ignored.
    CObservationWindow(unsigned long nDim, const std::vector<double>& max);
    // Axis i is [min[i], max[i]].
    CObservationWindow(unsigned long nDim, const std::vector<double>& min, const std::vector<double>& max);
    CObservationWindow(const CObservationWindow& other);
    void operator=(const CObservationWindow& other);
    ~CObservationWindow();

    unsigned long Dimension() const { return static_cast<unsigned long>(m_cuboid.size()); }
    double Min(unsigned long i) const { return m_cuboid[i]->Min(); }
    double Max(unsigned long i) const { return m_cuboid[i]->Max(); }
    const std::vector<double>& Size() const { return m_size; }
    // Edge length of axis i; an index above the dimension is refused with the
    // library's message, the index equal to it with the out-of-range error.
    double Size(unsigned long i) const;
    const std::vector<CFloatInterval*>& SurroundingCuboid() const { return m_cuboid; }

    // Whether the point lies in the closed box, tested over the point's own
    // coordinates.
    bool Inside(const CMarkedPointTmpl<char>& point) const;
    // Product of the edge lengths (1.0 without axes).
    double Volume() const;
    double VolumeCuboid() const { return Volume(); }

    void Translate(double x);
    void Translate(const std::vector<double>& v);
    // Grows every axis on its upper side by x.
    void Extend(double x);
    // Scales about the origin; the factor must be positive.
    void Scale(double x);
    void Scale(const std::vector<double>& v);

private:
    void Clear();
    void CopyFrom(const CObservationWindow& other);

    std::vector<CFloatInterval*> m_cuboid;
    std::vector<double> m_size;
};

}  // namespace Xelo
