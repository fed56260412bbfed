/*
 * Holds a structuring element as thirteen segment lengths, a flag for the planar numbering and a
 * text. Every SetStructElement method overwrites all three, so nothing of an earlier shape
 * survives, and none of them rejects a length; the IsValid methods are the separate check. The
 * text is composed inside the setter, so a later StructEl2dToStructEl3d or rescaling by spacing
 * changes the lengths but not the text.
 */
#include "Xelo/Algorithm/Morphology/StructElement.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Xelo {

// Rows follow the three-dimensional numbering, and the weights in GetApproxBallByLateralResolution
// rely on the same order. A planar element keeps its diagonals at 2 and 3, so it matches these
// rows only after StructEl2dToStructEl3d.
const std::int64_t CStructElement::s_nStep[c_nDirections][3] = {
    {1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {1, 1, 0},  {-1, 1, 0}, {1, 0, 1},  {1, 0, -1},
    {0, 1, 1},  {0, -1, 1}, {1, 1, 1},  {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};

namespace {

// Numbers in descriptions: "%d" placeholders show the low 32 bits as a signed
// number, which is what the texts have always shown for large values.
std::string Int32Text(std::uint64_t v) { return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v))); }

}  // namespace

// Length 1 everywhere means no segment at all, so both validity checks return false until some
// length is above 1.
CStructElement::CStructElement() : m_b2d(false) {
    for (auto& l : m_nLength) l = 1;
}

CStructElement::CStructElement(const CStructElement& other) = default;

CStructElement& CStructElement::operator=(const CStructElement& other) {
    if (this != &other) Copy(*this, other);
    return *this;
}

CStructElement::~CStructElement() = default;

void CStructElement::Copy(CStructElement& target, const CStructElement& source) {
    if (&target == &source) return;
    for (int i = 0; i < c_nDirections; ++i) target.m_nLength[i] = source.m_nLength[i];
    target.m_sDescription = source.m_sDescription;
    target.m_b2d = source.m_b2d;
}

void CStructElement::SetStructElementCube(std::uint64_t n) {
    for (auto& l : m_nLength) l = 0;
    m_nLength[0] = m_nLength[1] = m_nLength[2] = static_cast<std::int64_t>(n);
    m_b2d = false;
    m_sDescription = "Cube (" + std::to_string(n) + ") ";
}

void CStructElement::SetStructElementCuboid(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    for (auto& l : m_nLength) l = 0;
    m_nLength[0] = static_cast<std::int64_t>(x);
    m_nLength[1] = static_cast<std::int64_t>(y);
    m_nLength[2] = static_cast<std::int64_t>(z);
    m_b2d = false;
    m_sDescription = "Cuboid (" + Int32Text(x) + ", " + Int32Text(y) + ", " + Int32Text(z) + ") ";
}

void CStructElement::SetStructElementBall(std::uint64_t l) {
    for (auto& v : m_nLength) v = static_cast<std::int64_t>(l);
    m_b2d = false;
    // A diagonal step covers more distance than an axis step, so the diagonals are shortened
    // before the text is made: l = 10 stays 10 on the axes, becomes 7 on the face diagonals (10 /
    // 1.414 + 0.5 = 7.57, truncated) and 6 on the space diagonals.
    GetApproxBallByLateralResolution(nullptr);
    m_sDescription = "Ball (l: " + std::to_string(l) + ", ( ";
    for (auto v : m_nLength) m_sDescription += std::to_string(v) + " ";
    m_sDescription += ")) ";
}

void CStructElement::SetStructElementLine3d(std::uint64_t d, std::uint64_t s) {
    for (auto& l : m_nLength) l = 0;
    // A direction index beyond the table sets nothing.
    if (d < static_cast<std::uint64_t>(c_nDirections)) m_nLength[d] = static_cast<std::int64_t>(s);
    m_b2d = false;
    m_sDescription = "Line3d (d: " + Int32Text(d + 1) + ", s: " + Int32Text(s) + ") ";
}

void CStructElement::SetStructElementCustom3d(const std::uint64_t* p) {
    m_sDescription = "Custom3d ( ";
    for (int i = 0; i < c_nDirections; ++i) {
        m_nLength[i] = static_cast<std::int64_t>(p[i]);
        m_sDescription += std::to_string(m_nLength[i]) + " ";
    }
    m_sDescription += ") ";
    m_b2d = false;
}

void CStructElement::SetStructElementSquare(std::uint64_t n) {
    for (auto& l : m_nLength) l = 0;
    m_nLength[0] = m_nLength[1] = static_cast<std::int64_t>(n);
    m_b2d = true;
    m_sDescription = "Square (" + std::to_string(n) + ") ";
}

void CStructElement::SetStructElementRectangle(std::uint64_t x, std::uint64_t y) {
    for (auto& l : m_nLength) l = 0;
    m_nLength[0] = static_cast<std::int64_t>(x);
    m_nLength[1] = static_cast<std::int64_t>(y);
    m_b2d = true;
    m_sDescription = "Rectangle (" + Int32Text(x) + ", " + Int32Text(y) + ") ";
}

void CStructElement::SetStructElementLine2d(std::uint64_t d, std::uint64_t s) {
    for (auto& l : m_nLength) l = 0;
    // Indexes 4 to 12 are stored as well, but a length above 1 there makes IsValidStructElement2d
    // return false.
    if (d < static_cast<std::uint64_t>(c_nDirections)) m_nLength[d] = static_cast<std::int64_t>(s);
    m_b2d = true;
    m_sDescription = "Line2d (d: " + Int32Text(d + 1) + ", s: " + Int32Text(s) + ") ";
}

void CStructElement::SetStructElementCustom2d(const std::uint64_t* p) {
    for (auto& l : m_nLength) l = 0;
    m_sDescription = "Custom2d ( ";
    for (int i = 0; i < 4; ++i) {
        m_nLength[i] = static_cast<std::int64_t>(p[i]);
        m_sDescription += std::to_string(m_nLength[i]) + " ";
    }
    m_sDescription += ") ";
    m_b2d = true;
}

bool CStructElement::IsValidStructElement2d() const {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        if (m_nLength[i] < 0) return false;
        if (m_nLength[i] > 1) any = true;
    }
    if (!any) return false;
    for (int i = 4; i < c_nDirections; ++i)
        if (m_nLength[i] > 1) return false;
    return true;
}

bool CStructElement::IsValidStructElement3d() const {
    bool any = false;
    for (auto l : m_nLength) {
        if (l < 0) return false;
        if (l > 1) any = true;
    }
    return any;
}

// Moves the planar diagonals from 2 and 3 to 3 and 4 and leaves z empty: lengths 5, 5, 3, 3 become
// 5, 5, 0, 3, 3. The flag is not tested, so convert an element once only; a second call would move
// the (1, 1) length into the (-1, 1) slot.
void CStructElement::StructEl2dToStructEl3d() {
    std::int64_t old[c_nDirections];
    for (int i = 0; i < c_nDirections; ++i) {
        old[i] = m_nLength[i];
        m_nLength[i] = 0;
    }
    m_nLength[0] = old[0];
    m_nLength[1] = old[1];
    m_nLength[3] = old[2];
    m_nLength[4] = old[3];
    m_b2d = false;
}

// Works on the current lengths, so a repeated call scales them again. With spacing 1, 1, 4 the
// mean is 2, and length 10 becomes 20 along x, 5 along z and 14 on the xy diagonals, each spanning
// about 20 units.
void CStructElement::GetApproxBallByLateralResolution(const double* spacing) {
    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (spacing) {
        // The test is written as > 0.0 so that a NaN spacing also falls back to 1 instead of
        // spreading through the mean into every length.
        sx = spacing[0] > 0.0 ? spacing[0] : 1.0;
        sy = spacing[1] > 0.0 ? spacing[1] : 1.0;
        sz = spacing[2] > 0.0 ? spacing[2] : 1.0;
    }
    const double dxy = std::sqrt(sx * sx + sy * sy);
    const double dxz = std::sqrt(sz * sz + sx * sx);
    const double dyz = std::sqrt(sz * sz + sy * sy);
    const double dxyz = std::sqrt(sz * sz + (sx * sx + sy * sy));
    const double m = ((sy + sx) + sz) / 3.0;
    const double w[c_nDirections] = {sx, sy, sz, dxy, dxy, dxz, dxz, dyz, dyz, dxyz, dxyz, dxyz, dxyz};
    for (int i = 0; i < c_nDirections; ++i) {
        // The cast below truncates, so adding 0.5 rounds lengths of 0 and up to the nearest
        // integer; 0 stays 0.
        double v = static_cast<double>(m_nLength[i]) * m / w[i] + 0.5;
        // Lengths beyond the 32-bit range saturate instead of wrapping.
        if (v >= 2147483647.0) v = 2147483647.0;
        if (v <= -2147483648.0) v = -2147483648.0;
        m_nLength[i] = static_cast<std::int64_t>(static_cast<std::int32_t>(v));
    }
}

void CStructElement::GetStructElementString(std::string& text) const {
    char buf[32];
    for (auto l : m_nLength) {
        std::snprintf(buf, sizeof buf, "%d ", static_cast<std::int32_t>(static_cast<std::uint32_t>(l)));
        text += buf;
    }
}

}  // namespace Xelo
