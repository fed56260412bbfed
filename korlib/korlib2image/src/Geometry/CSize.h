// Extents of one-, two- and three-dimensional images.
#pragma once

#include <cstdint>

#include "korlib2image/Geometry/CPos.h"

namespace TELV {

// An extent: x columns, y rows, z slices. Extents beyond the dimension count
// are 1 (not 0). Images also keep their byte strides in a CSize.
//
//   CSize s(512, 512, 100);  // dim 3
//   s.Elements();            // 26214400
class CSize : public CPos {
public:
    enum EnLines { LINE_X = 0, LINE_Y = 1, LINE_Z = 2 };
    enum EnPlanes { PLANE_XY = 0, PLANE_XZ = 1, PLANE_YZ = 2 };

    // (1, 1, 1), dim 0.
    CSize();
    explicit CSize(std::int64_t x);
    CSize(std::int64_t x, std::int64_t y);
    CSize(std::int64_t x, std::int64_t y, std::int64_t z);
    // Copies all four fields.
    CSize(const CPos& other);
    CSize(const CSize& other);
    // Filled by Devectorize, which ends with the CSize rule of SetDim.
    explicit CSize(const CValueVector& vector);
    ~CSize() override;

    CSize& operator=(const CSize& other);
    CSize& operator=(const CPos& other);

    // Products of the signed extents, taken modulo 2^64.
    // x * y, whatever the dimension count.
    std::uint64_t Plane() const {
        return static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y);
    }
    // x * y * z, whatever the dimension count.
    std::uint64_t Volume() const {
        return static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(z);
    }
    // x * y for a 2-D size, else x * y * z.
    std::uint64_t Elements() const {
        return m_nDim == 2 ? Plane() : Volume();
    }
    // x, y or z; 0 for any other value.
    std::uint64_t Line(EnLines line) const;
    // x*y, x*z or y*z; 0 for any other value.
    std::uint64_t Plane(EnPlanes plane) const;

    // Throws for a count outside 1..3 (the object stays unchanged); sets the
    // extents beyond the count to 1.
    void SetDim(int d) override;
};

}  // namespace TELV
