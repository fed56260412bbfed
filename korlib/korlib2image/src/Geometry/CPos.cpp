/*
 * Implements a coordinate triple whose dimension count decides how many coordinates take part in
 * an operation. The binary operators copy the left operand and apply the compound form, so the
 * dimension and zero checks exist once, in the compound operators. Reading from a value vector
 * runs through Devectorize and ends in the virtual SetDim, where a derived class can substitute
 * its own rule for unused coordinates.
 */
#include "korlib2image/Geometry/CPos.h"

#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

[[noreturn]] void ThrowDimMismatch(const char* function, std::int32_t operand, std::int32_t own) {
    throw CException(TELV_EXLOC0(function),
                     CString("Can't add object of dimension %1 to object of dimension %2").Arg(operand).Arg(own));
}

}  // namespace

CPos::CPos() : x(0), y(0), z(0), m_nDim(0) {}
CPos::CPos(std::int64_t x_) : x(x_), y(0), z(0), m_nDim(1) {}
CPos::CPos(std::int64_t x_, std::int64_t y_) : x(x_), y(y_), z(0), m_nDim(2) {}
CPos::CPos(std::int64_t x_, std::int64_t y_, std::int64_t z_) : x(x_), y(y_), z(z_), m_nDim(3) {}
CPos::CPos(const CPos& other) = default;

// Delegating to the default constructor zeroes the coordinates first, because Devectorize writes y
// and z only when the vector has entries for them. During this constructor the virtual calls still
// resolve to the versions of CPos.
CPos::CPos(const CValueVector& vector) : CPos() {
    Devectorize(&vector);
}

CPos::~CPos() = default;

CPos& CPos::operator=(const CPos& other) = default;

// Overload resolution picks this checked version for const objects; on a non-const one p[7] goes
// to the unchecked overload and yields x.
std::int64_t CPos::operator[](int i) const {
    switch (i) {
        case 0:
            return x;
        case 1:
            return y;
        case 2:
            return z;
        default:
            throw CException(TELV_EXLOC0("TELV::CPos::operator[]"),
                             CString("Invalid access at %1: CPos has components x, y, and z, only.").Arg(i));
    }
}

bool CPos::operator==(const CPos& other) const {
    // x is compared even at count 0, so two default-constructed positions differ once one has its
    // x changed.
    if (m_nDim != other.m_nDim || x != other.x) return false;
    if (m_nDim > 1 && y != other.y) return false;
    if (m_nDim > 2 && z != other.z) return false;
    return true;
}

CPos& CPos::operator+=(const CPos& other) {
    // Tested before any coordinate changes, so a mismatch leaves this position as it was.
    if (m_nDim != other.m_nDim) ThrowDimMismatch("TELV::CPos::operator+=", other.m_nDim, m_nDim);
    if (m_nDim > 0) x += other.x;
    if (m_nDim > 1) y += other.y;
    if (m_nDim > 2) z += other.z;
    return *this;
}

CPos& CPos::operator-=(const CPos& other) {
    if (m_nDim != other.m_nDim) ThrowDimMismatch("TELV::CPos::operator-=", other.m_nDim, m_nDim);
    if (m_nDim > 0) x -= other.x;
    if (m_nDim > 1) y -= other.y;
    if (m_nDim > 2) z -= other.z;
    return *this;
}

CPos& CPos::operator+=(std::int64_t n) {
    if (m_nDim > 0) x += n;
    if (m_nDim > 1) y += n;
    if (m_nDim > 2) z += n;
    return *this;
}

CPos& CPos::operator-=(std::int64_t n) {
    if (m_nDim > 0) x -= n;
    if (m_nDim > 1) y -= n;
    if (m_nDim > 2) z -= n;
    return *this;
}

CPos& CPos::operator/=(std::int64_t n) {
    // Callers never divide by zero; refuse it rather than fault.
    if (n == 0) throw CExBadParam(TELV_EXLOC0("TELV::CPos::operator/="), "Division by zero!");
    if (m_nDim > 0) x /= n;
    if (m_nDim > 1) y /= n;
    if (m_nDim > 2) z /= n;
    return *this;
}

CPos CPos::operator+(const CPos& other) const {
    CPos r(*this);
    r += other;
    return r;
}

CPos CPos::operator-(const CPos& other) const {
    CPos r(*this);
    r -= other;
    return r;
}

CPos CPos::operator/(std::int64_t n) const {
    CPos r(*this);
    r /= n;
    return r;
}

CValueVector* CPos::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    // Entry 0 is written even at count 0. The cast narrows: 2^32 + 5 is stored as 5.
    v->SetEntry(CValue_Key(0), new CValueLong(static_cast<std::int32_t>(x)));
    if (m_nDim > 1) v->SetEntry(CValue_Key(1), new CValueLong(static_cast<std::int32_t>(y)));
    if (m_nDim > 2) v->SetEntry(CValue_Key(2), new CValueLong(static_cast<std::int32_t>(z)));
    return v.release();
}

void CPos::Devectorize(const CValueVector* vector) {
    const unsigned int n = vector->Size();
    x = vector->EntryLong(CValue_Key(0));
    if (n > 1) y = vector->EntryLong(CValue_Key(1));
    if (n > 2) z = vector->EntryLong(CValue_Key(2));
    // Runs last because it also resets coordinates the vector did not supply: two entries read
    // into a position with z 9 leave z 0, or 1 in a CSize.
    SetDim(static_cast<int>(n));
}

void CPos::SetDim(int d) {
    m_nDim = d;
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::CPos::SetDim"),
                         "CPos should be used to store 1d, 2d and 3d coordinates, only.");
    if (d < 3) z = 0;
    if (d < 2) y = 0;
}

std::string CPos::ToString() const {
    if (m_nDim < 1 || m_nDim > 3)
        throw CException(TELV_EXLOC0("TELV::CPos::ToString"),
                         CString("Illegal dimension (%1): CPos objects may only be 1d, 2d, or 3d!").Arg(m_nDim));
    // Plain decimal digits whatever the global locale.
    std::string s = "(" + std::to_string(x);
    if (m_nDim > 1) s += "," + std::to_string(y);
    if (m_nDim > 2) s += "," + std::to_string(z);
    return s + ")";
}

}  // namespace TELV
