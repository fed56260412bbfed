/*
 * Carries the coordinates, their count and two further fields through copying and assignment,
 * while construction from a type and a size ends in an exception.
 */
#include "korlib2image/Geometry/CStride.h"

#include "korlib2core/System/CException.h"

namespace TELV {

CStride::CStride(const CType&, const CSize&) : CPos() {
    throw CException(TELV_EXLOC0("TELV::CStride::CStride"),
                     "Class not yet implemented and interface is subject to changes.");
}

CStride::CStride(const CStride& other)
    : CPos(other), m_nReserved(other.m_nReserved), m_nChannels(other.m_nChannels) {}

CStride& CStride::operator=(const CStride& other) {
    // Brings over x, y, z and the dimension count.
    CPos::operator=(other);
    m_nReserved = other.m_nReserved;
    m_nChannels = other.m_nChannels;
    return *this;
}

CStride::~CStride() = default;

}  // namespace TELV
