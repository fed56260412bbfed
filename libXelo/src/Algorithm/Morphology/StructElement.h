// The structuring element of the line morphology: the Minkowski sum of up to
// thirteen straight pixel segments, one per direction.
//
//   index  step (x, y, z)     index  step (x, y, z)
//   0      ( 1,  0,  0)       7      ( 0,  1,  1)
//   1      ( 0,  1,  0)       8      ( 0, -1,  1)
//   2      ( 0,  0,  1)       9      ( 1,  1,  1)
//   3      ( 1,  1,  0)       10     (-1,  1,  1)
//   4      (-1,  1,  0)       11     ( 1, -1,  1)
//   5      ( 1,  0,  1)       12     (-1, -1,  1)
//   6      ( 1,  0, -1)
//
// With m_b2d set only the indexes 0..3 mean something: x, y, (1, 1), (-1, 1).
// A length of 0 or 1 means no segment along that direction.
#pragma once

#include <cstdint>
#include <string>

namespace Xelo {

class CStructElement {
public:
    static constexpr int c_nDirections = 13;
    // Step of each direction along x, y, z.
    static const std::int64_t s_nStep[c_nDirections][3];

    CStructElement();
    CStructElement(const CStructElement& other);
    CStructElement& operator=(const CStructElement& other);
    ~CStructElement();
    static void Copy(CStructElement& target, const CStructElement& source);

    void SetStructElementCube(std::uint64_t n);
    void SetStructElementCuboid(std::uint64_t x, std::uint64_t y, std::uint64_t z);
    void SetStructElementBall(std::uint64_t l);
    void SetStructElementLine3d(std::uint64_t d, std::uint64_t s);
    void SetStructElementCustom3d(const std::uint64_t* p);
    void SetStructElementSquare(std::uint64_t n);
    void SetStructElementRectangle(std::uint64_t x, std::uint64_t y);
    void SetStructElementLine2d(std::uint64_t d, std::uint64_t s);
    void SetStructElementCustom2d(const std::uint64_t* p);

    bool IsValidStructElement2d() const;
    bool IsValidStructElement3d() const;
    // Re-indexes a two-dimensional element to the three-dimensional numbering
    // and clears m_b2d; the description stays.
    void StructEl2dToStructEl3d();
    // Scales every length to about the same physical length, in units of the
    // mean spacing. spacing addresses x, y, z or is null for 1, 1, 1. A
    // spacing value of 0 or below counts as 1.
    void GetApproxBallByLateralResolution(const double* spacing);
    // Appends "%ld " per length (the value rendered as a 32-bit number).
    void GetStructElementString(std::string& text) const;

    std::int64_t m_nLength[c_nDirections];
    bool m_b2d;
    std::string m_sDescription;
};

}  // namespace Xelo
