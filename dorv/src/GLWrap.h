// The volume scan: a binary volume is walked on a lattice of sample points,
// every cell's corner configuration selects its patch set, and the patches
// are handed with the cell's origin to a polygon aggregator. getGLDataInfo
// counts what a scan with a given step would emit.
//
// A sample is foreground when it is non-zero. The volume is padded with
// background on all six sides, so the surface is closed where the
// foreground touches the region's faces.
#pragma once

#include <cstdint>

#include "DORV/GLObject.h"
#include "DORV/IPolygonAggregator.h"

namespace TELV {
class CImage;
}

template <class T>
struct GLtVec3 {
    T x{}, y{}, z{};
    GLtVec3() = default;
    GLtVec3(T ax, T ay, T az) : x(ax), y(ay), z(az) {}
    bool operator==(const GLtVec3& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Statistics of one scan.
class GLDataInfo {
public:
    GLDataInfo() = default;
    GLDataInfo(const GLtVec3<int>& offset, const GLtVec3<int>& size, unsigned step, unsigned triangles,
               unsigned vertices, unsigned primitives)
        : _offset(offset), _size(size), _step(step), _triangles(triangles), _vertices(vertices),
          _primitives(primitives) {}
    GLDataInfo(const GLDataInfo&) = default;
    GLDataInfo& operator=(const GLDataInfo&) = default;

    GLtVec3<int>& offset() { return _offset; }
    const GLtVec3<int>& offset() const { return _offset; }
    GLtVec3<int>& size() { return _size; }
    const GLtVec3<int>& size() const { return _size; }
    unsigned& step() { return _step; }
    unsigned step() const { return _step; }
    std::uint64_t& triangles() { return _triangles; }
    std::uint64_t triangles() const { return _triangles; }
    std::uint64_t& vertices() { return _vertices; }
    std::uint64_t vertices() const { return _vertices; }
    std::uint64_t& primitives() { return _primitives; }
    std::uint64_t primitives() const { return _primitives; }
    void reset() { *this = GLDataInfo(); }

private:
    GLtVec3<int> _offset;
    GLtVec3<int> _size;
    unsigned _step = 0;
    std::uint64_t _triangles = 0;
    std::uint64_t _vertices = 0;
    std::uint64_t _primitives = 0;
};

// Raw form over bytes: voxel (x, y, z) of the region is the byte at
// data + (offset + (x, y, z)) . stride.
bool wrapGlobal(const unsigned char* data, const GLtVec3<int>& stride, unsigned step, const GLtVec3<int>& offset,
                const GLtVec3<int>& extent, const GLObjectList& list, IPolygonAggregator& aggregator);
bool getGLDataInfo(const unsigned char* data, const GLtVec3<int>& stride, unsigned step,
                   const GLtVec3<int>& offset, const GLtVec3<int>& extent, const GLObjectList& list,
                   GLDataInfo& info);

// Image forms: the whole image, its own byte strides, each pixel read in its
// own scalar type (binary, 8/16/32-bit, float, double); other pixel types
// are refused.
bool wrapGlobal(const TELV::CImage& image, unsigned step, const GLObjectList& list,
                IPolygonAggregator& aggregator);
bool getGLDataInfo(const TELV::CImage& image, unsigned step, const GLObjectList& list, GLDataInfo& info);

namespace DORV {
// The same scans over samples of type T (the image forms dispatch to these).
template <class T>
bool wrapGlobalT(const unsigned char* data, const GLtVec3<int>& stride, unsigned step, const GLtVec3<int>& offset,
                 const GLtVec3<int>& extent, const GLObjectList& list, IPolygonAggregator& aggregator);
template <class T>
bool getGLDataInfoT(const unsigned char* data, const GLtVec3<int>& stride, unsigned step,
                    const GLtVec3<int>& offset, const GLtVec3<int>& extent, const GLObjectList& list,
                    GLDataInfo& info);
}  // namespace DORV
