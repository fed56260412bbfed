#include "ZarnTransformation/StructElement.h"

#include <cmath>

#include "korlib2core/System/CStringTools.h"
#include "ZarnBase/EDiscreteDirection.h"

namespace TELV {

CStructElement::CStructElement() : m_nLengths{}, m_b2d(false), m_nDim(3) {}

CStructElement::CStructElement(const std::uint64_t* lengths, bool is2d) : m_nLengths{}, m_b2d(is2d), m_nDim(is2d ? 2 : 3) {
    if (lengths != nullptr)
        for (int i = 0; i < c_nDirections; ++i) m_nLengths[i] = lengths[i];
    std::string text = "Custom3d ( ";
    for (int i = 0; i < c_nDirections; ++i) text += std::to_string(m_nLengths[i]) + " ";
    m_sDescription = text + ") ";
}

CStructElement::CStructElement(const CStructElement& other) : m_nLengths{}, m_b2d(false), m_nDim(3) {
    Copy(*this, other);
}

CStructElement& CStructElement::operator=(const CStructElement& other) {
    Copy(*this, other);
    return *this;
}

CStructElement::~CStructElement() = default;

void CStructElement::Copy(CStructElement& target, const CStructElement& source) {
    if (&target == &source) return;
    target.m_b2d = source.m_b2d;
    target.m_nDim = source.m_nDim;
    for (int i = 0; i < c_nDirections; ++i) target.m_nLengths[i] = source.m_nLengths[i];
}

void CStructElement::ConvertTo2d(CStructElement& target, const CStructElement& source) {
    if (&target == &source) return;
    for (std::uint64_t& l : target.m_nLengths) l = 0;
    target.m_nLengths[0] = source.m_nLengths[0];
    target.m_nLengths[1] = source.m_nLengths[1];
    target.m_nLengths[2] = source.m_nLengths[3];
    target.m_nLengths[3] = source.m_nLengths[4];
    target.Set2d(true);
}

void CStructElement::ConvertTo3d(CStructElement& target, const CStructElement& source) {
    if (&target == &source) return;
    for (std::uint64_t& l : target.m_nLengths) l = 0;
    target.m_nLengths[0] = source.m_nLengths[0];
    target.m_nLengths[1] = source.m_nLengths[1];
    target.m_nLengths[3] = source.m_nLengths[2];
    target.m_nLengths[4] = source.m_nLengths[3];
    target.Set2d(false);
}

std::uint64_t CStructElement::operator[](std::uint64_t direction) const {
    if (direction >= static_cast<std::uint64_t>(c_nDirections)) return 0;
    return EDiscreteDirection::IsValidId(static_cast<int>(direction), m_nDim) ? m_nLengths[direction] : 0;
}

void CStructElement::Set2d(bool is2d) {
    m_b2d = is2d;
    m_nDim = is2d ? 2 : 3;
}

void CStructElement::CorrectByLateralResolution(const double* spacing) {
    const double x = spacing ? spacing[0] : 1.0, y = spacing ? spacing[1] : 1.0, z = spacing ? spacing[2] : 1.0;
    const double m = (x + y + z) / 3.0;
    const double xy = std::sqrt(x * x + y * y), xz = std::sqrt(x * x + z * z), yz = std::sqrt(y * y + z * z),
                 xyz = std::sqrt(x * x + y * y + z * z);
    const double step[c_nDirections] = {x, y, z, xy, xy, xz, xz, yz, yz, xyz, xyz, xyz, xyz};
    for (int i = 0; i < c_nDirections; ++i)
        m_nLengths[i] = static_cast<std::uint64_t>(static_cast<double>(m_nLengths[i]) * m / step[i] + 0.5);
}

CStructElementCube::CStructElementCube(std::uint64_t n) {
    for (int i : {0, 1, 2}) SetLength(i, n);
    SetDescription("Cube (" + std::to_string(n) + ") ");
}

CStructElementSquare::CStructElementSquare(std::uint64_t n) {
    for (int i : {0, 1}) SetLength(i, n);
    Set2d(true);
    SetDescription("Square (" + std::to_string(n) + ") ");
}

CStructElementCuboid::CStructElementCuboid(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    SetLength(0, a);
    SetLength(1, b);
    SetLength(2, c);
    SetDescription(CStringTools::Printf("Cuboid (%llu, %llu, %llu) ", static_cast<unsigned long long>(a),
                                        static_cast<unsigned long long>(b), static_cast<unsigned long long>(c)));
}

CStructElementRect::CStructElementRect(std::uint64_t a, std::uint64_t b) {
    SetLength(0, a);
    SetLength(1, b);
    Set2d(true);
    SetDescription(CStringTools::Printf("Rectangle (%llu, %llu) ", static_cast<unsigned long long>(a),
                                        static_cast<unsigned long long>(b)));
}

CStructElementOctagon::CStructElementOctagon(std::uint64_t n) {
    for (int i : {0, 1, 2, 3}) SetLength(i, n);
    Set2d(true);
    SetDescription("Octagon (" + std::to_string(n) + ") ");
}

CStructElementBall::CStructElementBall(std::uint64_t n) {
    for (int i = 0; i < c_nDirections; ++i) SetLength(i, n);
    SetDescription("Ball (" + std::to_string(n) + ") ");
}

CStructElementApproxBall::CStructElementApproxBall(std::uint64_t n, double* spacing) : CStructElementBall(n) {
    CorrectByLateralResolution(spacing);
    std::string text = "Ball (l: " + std::to_string(n) + ", ( ";
    for (int i = 0; i < c_nDirections; ++i) text += std::to_string(GetMask()[i]) + " ";
    SetDescription(text + ")) ");
}

CStructElement2dLine::CStructElement2dLine(std::uint64_t direction, std::uint64_t length) {
    if (direction <= 4) SetLength(static_cast<int>(direction), length);
    Set2d(true);
    SetDescription(CStringTools::Printf("Line2d (d: %llu, s: %llu) ", static_cast<unsigned long long>(direction + 1),
                                        static_cast<unsigned long long>(length)));
}

CStructElement3dLine::CStructElement3dLine(std::uint64_t direction, std::uint64_t length) {
    if (direction < static_cast<std::uint64_t>(c_nDirections)) SetLength(static_cast<int>(direction), length);
    SetDescription(CStringTools::Printf("Line3d (d: %llu, s: %llu) ", static_cast<unsigned long long>(direction + 1),
                                        static_cast<unsigned long long>(length)));
}

}  // namespace TELV
