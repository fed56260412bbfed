#include "korlib2image/Image/CPixelLineseg.h"

#include <memory>

#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

CPixelLineseg::~CPixelLineseg() = default;

int CPixelLineseg::operator==(const CPixelLineseg& other) const {
    return m_nRow == other.m_nRow && m_nFirst == other.m_nFirst && m_nLast == other.m_nLast ? 1 : 0;
}

int CPixelLineseg::operator!=(const CPixelLineseg& other) const {
    return (*this == other) ? 0 : 1;
}

std::uint16_t CPixelLineseg::Length() const {
    return static_cast<std::uint16_t>(m_nLast - m_nFirst + 1);
}

std::uint32_t CPixelLineseg::SumIndices() const {
    if (m_nLast < m_nFirst) return 0;
    const std::uint64_t n = static_cast<std::uint64_t>(m_nLast) - m_nFirst + 1;
    const std::uint64_t s = (static_cast<std::uint64_t>(m_nFirst) + m_nLast) * n / 2;
    return static_cast<std::uint32_t>(s);
}

CValueVector* CPixelLineseg::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    v->SetEntry(CValue_Key(0), new CValueLong(m_nRow));
    v->SetEntry(CValue_Key(1), new CValueLong(m_nFirst));
    v->SetEntry(CValue_Key(2), new CValueLong(m_nLast));
    return v.release();
}

void CPixelLineseg::Devectorize(const CValueVector* vector) {
    m_nRow = static_cast<std::uint16_t>(vector->EntryLong(CValue_Key(0)));
    m_nFirst = static_cast<std::uint16_t>(vector->EntryLong(CValue_Key(1)));
    m_nLast = static_cast<std::uint16_t>(vector->EntryLong(CValue_Key(2)));
}

}  // namespace TELV
