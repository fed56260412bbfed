// A marked point: its coordinates (the numeric vector's elements), an optional
// mark that the point owns, and the multiplicity, the number of coincident
// copies a point field holds of it.
//
//   auto* p = new Xelo::CMarkedPointTmpl<char>(0.5, 1.5);   // 2-D, no mark, multiplicity 1
//   p->SetMark(new TELV::CValueDouble(0.25));               // the point owns the mark
//   field.InsertPoint(p);                                    // the field owns the point
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korlib2image/Image/CNumericVector.h"

namespace TELV {
class CValue;
}

namespace Xelo {

template <class T>
class CMarkedPointTmpl : public TELV::CNumericVector<double> {
public:
    // That many coordinates, all 0.0.
    explicit CMarkedPointTmpl(unsigned int dimension);
    CMarkedPointTmpl(double x, double y);
    CMarkedPointTmpl(double x, double y, double z);
    explicit CMarkedPointTmpl(const std::vector<double>& coordinates);
    // Same coordinates and multiplicity; the mark is cloned.
    CMarkedPointTmpl(const CMarkedPointTmpl& other);
    CMarkedPointTmpl& operator=(const CMarkedPointTmpl& other);
    // Deletes the mark, then releases the coordinates.
    ~CMarkedPointTmpl() override;

    unsigned int Dimension() const { return static_cast<unsigned int>(size()); }

    std::uint32_t Multiplicity() const { return m_nMultiplicity; }
    void SetMultiplicity(std::uint32_t multiplicity) { m_nMultiplicity = multiplicity; }
    void IncMultiplicity() { ++m_nMultiplicity; }
    // Refuses a multiplicity below 2 with the core exception.
    void DecMultiplicity();

    const TELV::CValue* Mark() const { return m_pMark; }
    TELV::CValue* Mark() { return m_pMark; }
    // The point takes the mark over and deletes the one it had (null: no mark).
    void SetMark(TELV::CValue* mark);

    // Same coordinate count, every coordinate equal as a double, equal marks.
    bool Equal(const CMarkedPointTmpl& other) const;
    // The coordinates alone.
    bool EqualCoordinates(const std::vector<double>& coordinates) const;
    // Both marks absent, or this point's mark Equal to the other's.
    bool EqualMark(const CMarkedPointTmpl& other) const;

private:
    TELV::CValue* m_pMark = nullptr;
    std::uint32_t m_nMultiplicity = 1;
};

extern template class CMarkedPointTmpl<char>;

using CMarkedPoint = CMarkedPointTmpl<char>;

// A copy of the text of the value's string form.
std::string ValueToStdString(const TELV::CValue* value);

}  // namespace Xelo
