// The empty flooding constraint of the watershed and the pre-flooding wrapper
// through which the region growth of the watershed talks to a constraint.
//
// A constraint offers four hooks: init (a new region attempt starts),
// addPoint (a voxel joins it, with its grey value), precheck (before
// growing, with the grey level) and postcheck (after growing: may the region
// stay a basin). The wrapper keeps the voxels of the current attempt, so that
// a rejected region can be put back to the label mask (reset).
//
// The constraints the watershed tool selects:
//   CAreaConstraint    accepts a region with at least n voxel additions
//                      (the growth hands every voxel but the seed over twice,
//                      so a region of N voxels counts 2N - 1);
//   CHeightConstraint  refuses every region whose grey level is n or below;
//   CDepthConstraint   accepts a region that holds a voxel more than n + 1
//                      grey levels below the level it is grown at.
#pragma once

#include <cstdint>
#include <deque>

namespace Xelo {

// The constraint that never rejects: plain watershed flooding.
struct CNoConstraint {
    void init() {}
    void addPoint(std::uint32_t /*value*/) {}
    bool precheck(std::uint32_t /*level*/) const { return true; }
    bool postcheck() const { return true; }
};

struct CAreaConstraint {
    std::uint32_t n = 0;      // the least number of additions
    std::uint32_t count = 0;  // additions of the current attempt
    void init() { count = 0; }
    void addPoint(std::uint32_t /*value*/) { ++count; }
    bool precheck(std::uint32_t /*level*/) const { return true; }
    bool postcheck() const { return count >= n; }
};

struct CHeightConstraint {
    std::uint32_t n = 0;  // the highest grey level at which no basin may start
    void init() {}
    void addPoint(std::uint32_t /*value*/) {}
    bool precheck(std::uint32_t level) const { return level > n; }
    bool postcheck() const { return true; }
};

struct CDepthConstraint {
    std::uint32_t n = 0;          // the least depth in grey levels
    std::uint32_t reference = 0;  // the grey level of the current attempt
    bool deep = false;
    void init() { deep = false; }
    // value: the grey value of the added voxel. n + 1 wraps in 32 bits.
    void addPoint(std::uint32_t value) {
        if (reference > value && reference - value > std::uint32_t(n + 1u)) deep = true;
    }
    bool precheck(std::uint32_t level) {
        reference = level;
        return true;
    }
    bool postcheck() const { return deep; }
};

// The wrapper over a constraint of type K; the watershed builds one per run
// over its 32-bit label image and its grey-value image of element type V.
// The constraint is told the grey value of every added voxel, read from the
// value image; without a value image of its own (the first constructor) the
// wrapper reads the label image, which suits constraints that ignore the
// value.
template <class K, class V = std::uint32_t>
struct CPreFloodingConstraint {
    // The label of a voxel that waits for a basin.
    static constexpr std::uint32_t c_nLabelMask = 0xFFFFFFFEu;

    // A voxel position.
    struct StPoint {
        std::int16_t x;
        std::int16_t y;
        std::int16_t z;
    };

    CPreFloodingConstraint(unsigned char* image, std::int64_t strideX, std::int64_t strideY, std::int64_t strideZ,
                           K* constraint)
        : m_pImage(image), m_nStrideX(strideX), m_nStrideY(strideY), m_nStrideZ(strideZ),
          m_pValues(image), m_nValueStrideX(strideX), m_nValueStrideY(strideY), m_nValueStrideZ(strideZ),
          m_pConstraint(constraint) {}
    CPreFloodingConstraint(unsigned char* image, std::int64_t strideX, std::int64_t strideY, std::int64_t strideZ,
                           const unsigned char* values, std::int64_t valueStrideX, std::int64_t valueStrideY,
                           std::int64_t valueStrideZ, K* constraint)
        : m_pImage(image), m_nStrideX(strideX), m_nStrideY(strideY), m_nStrideZ(strideZ),
          m_pValues(values), m_nValueStrideX(valueStrideX), m_nValueStrideY(valueStrideY),
          m_nValueStrideZ(valueStrideZ), m_pConstraint(constraint) {}

    // A new attempt at the given level: the point list is emptied.
    void init(std::uint32_t level) {
        m_nLevel = level;
        m_Points.clear();
        m_pConstraint->init();
    }
    // Lists the voxel and tells the constraint its grey value.
    void addPoint(const StPoint& p) {
        m_Points.push_back(p);
        m_pConstraint->addPoint(static_cast<std::uint32_t>(*reinterpret_cast<const V*>(
            m_pValues + p.x * m_nValueStrideX + p.y * m_nValueStrideY + p.z * m_nValueStrideZ)));
    }
    bool precheck(std::uint32_t level) { return m_pConstraint->precheck(level); }
    bool postcheck() { return m_pConstraint->postcheck(); }
    // Writes the label mask back at every listed voxel, emptying the list.
    void reset() {
        while (!m_Points.empty()) {
            *reinterpret_cast<std::uint32_t*>(Address(m_Points.front())) = c_nLabelMask;
            m_Points.pop_front();
        }
    }

    unsigned char* Address(const StPoint& p) const {
        return m_pImage + p.x * m_nStrideX + p.y * m_nStrideY + p.z * m_nStrideZ;
    }

    std::deque<StPoint> m_Points;       // the voxels of the current attempt
    std::uint32_t m_nLevel = 0;         // the grey level of the current attempt
    unsigned char* m_pImage;            // the label image's first pixel
    std::int64_t m_nStrideX;            // byte steps; 0 beyond the image's dimension
    std::int64_t m_nStrideY;
    std::int64_t m_nStrideZ;
    const unsigned char* m_pValues;     // the grey-value image's first pixel
    std::int64_t m_nValueStrideX;
    std::int64_t m_nValueStrideY;
    std::int64_t m_nValueStrideZ;
    K* m_pConstraint;                   // not owned
};

}  // namespace Xelo
