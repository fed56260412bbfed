// The empty flooding constraint of the watershed and the pre-flooding wrapper
// through which the region growth of the watershed talks to a constraint.
//
// A constraint offers four hooks: init (a new region attempt starts),
// addPoint (a voxel joins it), precheck (before growing, with the grey level)
// and postcheck (after growing: may the region stay a basin). The wrapper
// keeps the voxels of the current attempt, so that a rejected region can be
// put back to the label mask (reset).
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

// The wrapper over a constraint of type K; the watershed builds one per run
// over its 32-bit label image.
template <class K>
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
          m_pConstraint(constraint) {}

    // A new attempt at the given level: the point list is emptied.
    void init(std::uint32_t level) {
        m_nLevel = level;
        m_Points.clear();
        m_pConstraint->init();
    }
    // Lists the voxel and tells the constraint the value the label image
    // holds there.
    void addPoint(const StPoint& p) {
        m_Points.push_back(p);
        m_pConstraint->addPoint(*reinterpret_cast<const std::uint32_t*>(Address(p)));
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
    K* m_pConstraint;                   // not owned
};

}  // namespace Xelo
