// One horizontal run of pixels in one row of a 2-D image.
#pragma once

#include <cstdint>

#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CValueVector;

// Row, first and last column (inclusive), each unsigned 16-bit; no check that
// first <= last.
class CPixelLineseg : public IVectorizable {
public:
    CPixelLineseg() : m_nRow(0), m_nFirst(0), m_nLast(0) {}
    CPixelLineseg(std::uint16_t row, std::uint16_t first, std::uint16_t last)
        : m_nRow(row), m_nFirst(first), m_nLast(last) {}
    CPixelLineseg(const CPixelLineseg& other) = default;
    CPixelLineseg& operator=(const CPixelLineseg& other) = default;
    ~CPixelLineseg() override;

    std::uint16_t Row() const { return m_nRow; }
    std::uint16_t First() const { return m_nFirst; }
    std::uint16_t Last() const { return m_nLast; }
    std::uint16_t& Row() { return m_nRow; }
    std::uint16_t& First() { return m_nFirst; }
    std::uint16_t& Last() { return m_nLast; }

    // 1 when all three fields are equal, else 0 (and the reverse).
    int operator==(const CPixelLineseg& other) const;
    int operator!=(const CPixelLineseg& other) const;

    // last - first + 1, wrapping at 16 bits.
    std::uint16_t Length() const;
    // Sum of the column indices first..last (unsigned 32-bit); 0 when last < first.
    std::uint32_t SumIndices() const;

    // Three longs: row, first, last.
    CValueVector* Vectorize() const override;
    // Entries 0, 1, 2 as longs, each cut to 16 bits.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

private:
    std::uint16_t m_nRow;
    std::uint16_t m_nFirst;
    std::uint16_t m_nLast;
};

}  // namespace TELV
