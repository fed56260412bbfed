// Positions (and offsets) of one-, two- and three-dimensional images.
#pragma once

#include <cstdint>
#include <string>

#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CValueVector;

// A dimension count (1 to 3; 0 in a default-constructed object) and three
// signed 64-bit coordinates. Coordinates beyond the dimension count stay
// stored; comparison, arithmetic, ToString and the value-vector form look only
// at the first Dim() coordinates.
//
//   CPos p(3, 4);            // (3,4), dim 2
//   p += CPos(1, 1);         // (4,5)
//   p.ToString();            // "(4,5)"
class CPos : public IVectorizable {
public:
    CPos();
    explicit CPos(std::int64_t x);
    CPos(std::int64_t x, std::int64_t y);
    CPos(std::int64_t x, std::int64_t y, std::int64_t z);
    CPos(const CPos& other);
    // An empty position filled by Devectorize (a reference, so that CPos(0)
    // stays the 1-D origin).
    explicit CPos(const CValueVector& vector);
    ~CPos() override;

    CPos& operator=(const CPos& other);

    // The dimension count.
    std::uint64_t Dim() const { return static_cast<std::uint64_t>(m_nDim); }

    // 0 gives x, 1 gives y, 2 gives z; any other index throws.
    std::int64_t operator[](int i) const;
    // 1 gives y, 2 gives z, every other index gives x; no check.
    std::int64_t& operator[](int i) {
        return i == 1 ? y : (i == 2 ? z : x);
    }

    bool operator==(const CPos& other) const;
    bool operator!=(const CPos& other) const { return !(*this == other); }

    // Both need equal dimension counts ("Can't add object of dimension ...").
    CPos& operator+=(const CPos& other);
    CPos& operator-=(const CPos& other);
    // Act on the first Dim() coordinates; the division truncates toward zero.
    CPos& operator+=(std::int64_t n);
    CPos& operator-=(std::int64_t n);
    CPos& operator/=(std::int64_t n);

    CPos operator+(const CPos& other) const;
    CPos operator-(const CPos& other) const;
    CPos operator/(std::int64_t n) const;

    // Vectorize: entry 0 x, entry 1 y when Dim() > 1, entry 2 z when Dim() > 2,
    // each a long holding the low 32 bits. Devectorize reads the entries the
    // vector has (sign-extended) and then calls SetDim with their number.
    CValueVector* Vectorize() const override;
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

    // Sets the dimension count first, then throws for a count outside 1..3;
    // clears the coordinates beyond it to 0.
    virtual void SetDim(int d);

    // "(x)", "(x,y)" or "(x,y,z)"; a dimension count outside 1..3 throws.
    std::string ToString() const;

    std::int64_t x;
    std::int64_t y;
    std::int64_t z;

protected:
    std::int32_t m_nDim;
};

}  // namespace TELV
