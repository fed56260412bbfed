#include "DORV/GLWrap.h"

#include <climits>
#include <complex>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace {

// The lattice of one scan: sample planes 0, s, ..., L on each axis; cells
// have origins -s, 0, s, ..., L.
struct Lattice {
    long long s;
    long long Lx, Ly, Lz;
    long long sx, sy, sz;  // byte strides
    const unsigned char* base;  // voxel (0, 0, 0) of the region
};

long long lastPlane(int extent, unsigned step) {
    const std::uint32_t e = static_cast<std::uint32_t>(extent);
    const std::uint32_t d = e - step;
    return static_cast<long long>(d - d % step);
}

bool validArgs(const unsigned char* data, unsigned step, const GLtVec3<int>& extent) {
    if (step == 0) return false;
    // Extents are compared with the step as unsigned numbers; a region of
    // negative or zero extent is refused as well.
    if (extent.x <= 0 || extent.y <= 0 || extent.z <= 0) return false;
    if (step > static_cast<unsigned>(extent.x) || step > static_cast<unsigned>(extent.y) ||
        step > static_cast<unsigned>(extent.z))
        return false;
    return data != nullptr;
}

bool validList(const GLObjectList& list) {
    if (list.size() != 256) return false;
    for (const GLObject* o : list)
        if (!o) return false;
    return true;
}

Lattice makeLattice(const unsigned char* data, const GLtVec3<int>& stride, unsigned step,
                    const GLtVec3<int>& offset, const GLtVec3<int>& extent) {
    Lattice l;
    l.s = step;
    l.Lx = lastPlane(extent.x, step);
    l.Ly = lastPlane(extent.y, step);
    l.Lz = lastPlane(extent.z, step);
    l.sx = stride.x;
    l.sy = stride.y;
    l.sz = stride.z;
    l.base = data + static_cast<long long>(offset.x) * l.sx + static_cast<long long>(offset.y) * l.sy +
             static_cast<long long>(offset.z) * l.sz;
    return l;
}

// Walks the z-line of cells at column (x0, y0) and calls visit(c, z0) for
// z0 = -s, 0, s, ..., Lz. Corners outside the sample planes are background.
// Full: all four corner columns lie inside the lattice.
template <class T, bool Full, class Visit>
inline void zline(const Lattice& l, long long x0, long long y0, Visit&& visit) {
    const unsigned char* col[4];
    const long long xs[2] = {x0, x0 + l.s};
    const long long ys[2] = {y0, y0 + l.s};
    for (int k = 0; k < 4; ++k) {
        const long long x = xs[k & 1], y = ys[k >> 1];
        col[k] = (Full || (x >= 0 && x <= l.Lx && y >= 0 && y <= l.Ly)) ? l.base + x * l.sx + y * l.sy : nullptr;
    }
    const long long dz = l.s * l.sz;
    unsigned prev = 0;
    long long off = 0;
    for (long long z = 0; z <= l.Lz; z += l.s, off += dz) {
        unsigned q;
        if constexpr (Full) {
            q = (*reinterpret_cast<const T*>(col[0] + off) != T(0) ? 1u : 0u) |
                (*reinterpret_cast<const T*>(col[1] + off) != T(0) ? 2u : 0u) |
                (*reinterpret_cast<const T*>(col[2] + off) != T(0) ? 4u : 0u) |
                (*reinterpret_cast<const T*>(col[3] + off) != T(0) ? 8u : 0u);
        } else {
            q = 0;
            for (int k = 0; k < 4; ++k)
                if (col[k] && *reinterpret_cast<const T*>(col[k] + off) != T(0)) q |= 1u << k;
        }
        visit(prev | (q << 4), z - l.s);
        prev = q;
    }
    visit(prev, l.Lz);
}

// The lower four corner bits of every cell column of one sample plane zi:
// q[cy * ncx + cx] for the column with origin ((cx - 1) s, (cy - 1) s).
// Samples outside the lattice are background.
template <class T>
void planeBits(const Lattice& l, long long zi, std::vector<unsigned char>& row0, std::vector<unsigned char>& row1,
               std::vector<unsigned char>& q) {
    const long long nxs = l.Lx / l.s + 1, nys = l.Ly / l.s + 1;
    const long long ncx = nxs + 1, ncy = nys + 1;
    // row0/row1: padded sample rows (index 0 and nxs + 1 are padding) folded
    // into the x pair bits: pair[cx] = sample(cx - 1) | sample(cx) << 1.
    auto pairs = [&](long long yi, std::vector<unsigned char>& out) {
        if (yi < 0 || yi >= nys) {
            std::fill(out.begin(), out.end(), 0);
            return;
        }
        unsigned prev = 0;
        const unsigned char* p = l.base + yi * l.s * l.sy + zi * l.s * l.sz;
        const long long dx = l.s * l.sx;
        for (long long xi = 0; xi < nxs; ++xi, p += dx) {
            const unsigned b = *reinterpret_cast<const T*>(p) != T(0) ? 1u : 0u;
            out[static_cast<std::size_t>(xi)] = static_cast<unsigned char>(prev | (b << 1));
            prev = b;
        }
        out[static_cast<std::size_t>(nxs)] = static_cast<unsigned char>(prev);
    };
    pairs(-1, row0);
    for (long long cy = 0; cy < ncy; ++cy) {
        pairs(cy, row1);
        unsigned char* qr = q.data() + cy * ncx;
        for (long long cx = 0; cx < ncx; ++cx)
            qr[cx] = static_cast<unsigned char>(row0[static_cast<std::size_t>(cx)] |
                                                (row1[static_cast<std::size_t>(cx)] << 2));
        std::swap(row0, row1);
    }
}

// Histogram of the configurations of all cells, plane by plane in memory
// order (the order of the cells does not matter for counting).
template <class T>
void countCells(const Lattice& l, std::uint64_t counts[256]) {
    const long long nxs = l.Lx / l.s + 1, nys = l.Ly / l.s + 1, nzs = l.Lz / l.s + 1;
    const std::size_t ncells = static_cast<std::size_t>((nxs + 1) * (nys + 1));
    std::vector<unsigned char> row0(static_cast<std::size_t>(nxs + 1)), row1(row0.size());
    std::vector<unsigned char> prev(ncells, 0), cur(ncells);
    // Four histograms take turns so that runs of one configuration do not
    // wait on their own increments.
    std::vector<std::uint64_t> h(4 * 256, 0);
    for (long long zi = 0; zi <= nzs; ++zi) {
        if (zi < nzs) planeBits<T>(l, zi, row0, row1, cur);
        else std::fill(cur.begin(), cur.end(), 0);
        std::size_t i = 0;
        for (; i + 4 <= ncells; i += 4) {
            ++h[0 * 256 + (prev[i] | (cur[i] << 4))];
            ++h[1 * 256 + (prev[i + 1] | (cur[i + 1] << 4))];
            ++h[2 * 256 + (prev[i + 2] | (cur[i + 2] << 4))];
            ++h[3 * 256 + (prev[i + 3] | (cur[i + 3] << 4))];
        }
        for (; i < ncells; ++i) ++h[prev[i] | (cur[i] << 4)];
        std::swap(prev, cur);
    }
    for (unsigned c = 0; c < 256; ++c) counts[c] = h[c] + h[256 + c] + h[512 + c] + h[768 + c];
}

// The inner columns of the scan (phase one), row of cells by row of cells:
// the configurations of one row are gathered plane by plane, then visited
// column by column in the scan order.
template <class T, class Visit>
void innerCells(const Lattice& l, Visit&& visit) {
    const long long s = l.s;
    const long long nxs = l.Lx / s + 1, nzs = l.Lz / s + 1;
    const long long ncol = nxs - 1;  // x0 = 0, s, ..., Lx - s
    const long long nzc = nzs + 1;   // z0 = -s, 0, ..., Lz
    if (ncol <= 0) return;
    std::vector<unsigned char> cfg(static_cast<std::size_t>(ncol * nzc));
    std::vector<unsigned char> pairA(static_cast<std::size_t>(nxs)), pairB(pairA.size());
    const long long dx = s * l.sx;
    for (long long y0 = 0; y0 < l.Ly; y0 += s) {
        for (long long cx = 0; cx < ncol; ++cx) cfg[static_cast<std::size_t>(cx * nzc)] = 0;
        for (long long zi = 0; zi < nzs; ++zi) {
            const unsigned char* r0 = l.base + y0 * l.sy + zi * s * l.sz;
            const unsigned char* r1 = r0 + s * l.sy;
            unsigned char* a = pairA.data();
            for (long long xi = 0; xi < nxs; ++xi) {
                a[xi] = static_cast<unsigned char>((*reinterpret_cast<const T*>(r0 + xi * dx) != T(0) ? 1u : 0u) |
                                                   (*reinterpret_cast<const T*>(r1 + xi * dx) != T(0) ? 4u : 0u));
            }
            unsigned char* c = cfg.data() + zi;
            for (long long cx = 0; cx < ncol; ++cx, c += nzc) {
                const unsigned q = static_cast<unsigned>(a[cx] | (a[cx + 1] << 1));
                c[0] = static_cast<unsigned char>(c[0] | (q << 4));
                c[1] = static_cast<unsigned char>(q);
            }
        }
        const unsigned char* c = cfg.data();
        for (long long cx = 0; cx < ncol; ++cx, c += nzc) {
            const long long x0 = cx * s;
            for (long long k = 0; k < nzc; ++k) {
                const unsigned v = c[k];
                if (v != 0 && v != 255) visit(v, x0, y0, (k - 1) * s);
            }
        }
    }
}

// Visits every cell once in the scan order: inner columns, the faces
// y = L, x = L, y = -s and x = -s, then the four corner columns together.
// Cells of configuration 0 or 255 may be left out of the inner columns.
template <class T, class Visit>
void scanCells(const Lattice& l, Visit&& visit) {
    const long long s = l.s;
    innerCells<T>(l, visit);
    for (long long x0 = 0; x0 < l.Lx; x0 += s)
        zline<T, false>(l, x0, l.Ly, [&](unsigned c, long long z0) { visit(c, x0, l.Ly, z0); });
    for (long long y0 = 0; y0 < l.Ly; y0 += s)
        zline<T, false>(l, l.Lx, y0, [&](unsigned c, long long z0) { visit(c, l.Lx, y0, z0); });
    for (long long x0 = 0; x0 < l.Lx; x0 += s)
        zline<T, false>(l, x0, -s, [&](unsigned c, long long z0) { visit(c, x0, -s, z0); });
    for (long long y0 = 0; y0 < l.Ly; y0 += s)
        zline<T, false>(l, -s, y0, [&](unsigned c, long long z0) { visit(c, -s, y0, z0); });

    const long long cx[4] = {-s, -s, l.Lx, l.Lx};
    const long long cy[4] = {-s, l.Ly, -s, l.Ly};
    std::vector<unsigned char> cfg[4];
    for (int k = 0; k < 4; ++k)
        zline<T, false>(l, cx[k], cy[k], [&](unsigned c, long long) { cfg[k].push_back(static_cast<unsigned char>(c)); });
    long long z0 = -s;
    for (std::size_t i = 0; i < cfg[0].size(); ++i) {
        for (int k = 0; k < 4; ++k) visit(cfg[k][i], cx[k], cy[k], z0);
        z0 = (z0 + s <= l.Lz) ? z0 + s : l.Lz;
    }
}


}  // namespace

namespace DORV {

template <class T>
bool wrapGlobalT(const unsigned char* data, const GLtVec3<int>& stride, unsigned step, const GLtVec3<int>& offset,
                 const GLtVec3<int>& extent, const GLObjectList& list, IPolygonAggregator& aggregator) {
    aggregator.start();
    if (!validList(list) || !validArgs(data, step, extent)) {
        aggregator.finish();
        return false;
    }
    std::unique_ptr<GLObjectList> scaled;
    const GLObjectList* work = &list;
    if (step != 1) {
        scaled.reset(new (std::nothrow) GLObjectList(list, static_cast<float>(step)));
        if (!scaled) {
            std::cerr << "wrapGlobal alloc error" << std::endl;
            aggregator.finish();
            return false;
        }
        if (scaled->size() != 256 || !validList(*scaled)) {
            std::cerr << "cList size mismatch: size=" << scaled->size() << std::endl;
            aggregator.finish();
            return false;
        }
        work = scaled.get();
    }
    const Lattice l = makeLattice(data, stride, step, offset, extent);
    GLObject* const* objects = work->data();
    const float ox = static_cast<float>(offset.x), oy = static_cast<float>(offset.y),
                oz = static_cast<float>(offset.z);
    scanCells<T>(l, [&](unsigned c, long long x0, long long y0, long long z0) {
        if (c == 0 || c == 255) return;
        aggregator.fetch(*objects[c], GLCoord3f(ox + static_cast<float>(x0), oy + static_cast<float>(y0),
                                                oz + static_cast<float>(z0)));
    });
    aggregator.finish();
    return true;
}

template <class T>
bool getGLDataInfoT(const unsigned char* data, const GLtVec3<int>& stride, unsigned step,
                    const GLtVec3<int>& offset, const GLtVec3<int>& extent, const GLObjectList& list,
                    GLDataInfo& info) {
    if (!validList(list) || !validArgs(data, step, extent)) return false;
    const Lattice l = makeLattice(data, stride, step, offset, extent);
    std::uint64_t counts[256] = {};
    countCells<T>(l, counts);
    info.offset() = offset;
    info.size() = extent;
    info.step() = step;
    std::uint64_t triangles = 0, primitives = 0;
    for (unsigned c = 0; c < 256; ++c) {
        if (!counts[c]) continue;
        const GLObject& o = *list[c];
        std::uint64_t t = 0;
        for (const GLPolygon* p : o) t += static_cast<std::uint32_t>(p->size() - 2u);
        primitives += counts[c] * o.size();
        triangles += counts[c] * t;
    }
    info.triangles() = triangles;
    info.primitives() = primitives;
    info.vertices() = triangles + 2 * primitives;
    return true;
}

#define DORV_INSTANTIATE(T)                                                                                    \
    template bool wrapGlobalT<T>(const unsigned char*, const GLtVec3<int>&, unsigned, const GLtVec3<int>&,   \
                                 const GLtVec3<int>&, const GLObjectList&, IPolygonAggregator&);             \
    template bool getGLDataInfoT<T>(const unsigned char*, const GLtVec3<int>&, unsigned, const GLtVec3<int>&, \
                                    const GLtVec3<int>&, const GLObjectList&, GLDataInfo&);
DORV_INSTANTIATE(bool)
DORV_INSTANTIATE(std::uint8_t)
DORV_INSTANTIATE(std::uint16_t)
DORV_INSTANTIATE(std::uint32_t)
DORV_INSTANTIATE(float)
DORV_INSTANTIATE(double)
#undef DORV_INSTANTIATE

}  // namespace DORV

bool wrapGlobal(const unsigned char* data, const GLtVec3<int>& stride, unsigned step, const GLtVec3<int>& offset,
                const GLtVec3<int>& extent, const GLObjectList& list, IPolygonAggregator& aggregator) {
    return DORV::wrapGlobalT<std::uint8_t>(data, stride, step, offset, extent, list, aggregator);
}

bool getGLDataInfo(const unsigned char* data, const GLtVec3<int>& stride, unsigned step,
                   const GLtVec3<int>& offset, const GLtVec3<int>& extent, const GLObjectList& list,
                   GLDataInfo& info) {
    return DORV::getGLDataInfoT<std::uint8_t>(data, stride, step, offset, extent, list, info);
}

namespace {

template <class T>
struct ScanType {
    using type = T;
};
// Binary images are read byte by byte.
template <>
struct ScanType<bool> {
    using type = std::uint8_t;
};

// Calls f with std::type_identity<T> for the scalar pixel types (binary,
// 8/16/32-bit, float, double); false for any other type.
template <class F>
bool dispatchScalar(const TELV::IImage::CType& t, F&& f) {
    if (!TELV::IsPixelTypeIn<TELV::PixelTypes::Scalar>(t)) return false;
    return TELV::DispatchPixelType<TELV::PixelTypes::Scalar>(t, std::forward<F>(f), "DORV::wrapGlobal");
}

struct ImageRegion {
    const unsigned char* data;
    GLtVec3<int> stride, extent;
};

bool fitsInt(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The image's buffer, strides and size; a null buffer (so the scan refuses
// it) when a stride or an extent does not fit the scan's int vectors.
ImageRegion regionOf(const TELV::CImage& image) {
    const TELV::CSize& size = image.Size();
    const TELV::CSize& stride = image.Stride();
    ImageRegion r;
    r.data = image.Buffer().Ptr();
    for (std::int64_t v : {size.x, size.y, size.z, stride.x, stride.y, stride.z})
        if (!fitsInt(v)) r.data = nullptr;
    r.stride = GLtVec3<int>(static_cast<int>(stride.x), static_cast<int>(stride.y), static_cast<int>(stride.z));
    r.extent = GLtVec3<int>(static_cast<int>(size.x), static_cast<int>(size.y), static_cast<int>(size.z));
    return r;
}

}  // namespace

bool wrapGlobal(const TELV::CImage& image, unsigned step, const GLObjectList& list,
                IPolygonAggregator& aggregator) {
    const ImageRegion r = regionOf(image);
    bool result = false;
    const bool known = dispatchScalar(image.Type(), [&](auto tag) {
        using T = typename ScanType<typename decltype(tag)::type>::type;
        result = DORV::wrapGlobalT<T>(r.data, r.stride, step, GLtVec3<int>(0, 0, 0), r.extent, list, aggregator);
        return true;
    });
    if (!known) {
        // A pixel type without a scalar sample: nothing to scan.
        aggregator.start();
        aggregator.finish();
    }
    return result;
}

bool getGLDataInfo(const TELV::CImage& image, unsigned step, const GLObjectList& list, GLDataInfo& info) {
    const ImageRegion r = regionOf(image);
    bool result = false;
    dispatchScalar(image.Type(), [&](auto tag) {
        using T = typename ScanType<typename decltype(tag)::type>::type;
        result = DORV::getGLDataInfoT<T>(r.data, r.stride, step, GLtVec3<int>(0, 0, 0), r.extent, list, info);
        return true;
    });
    return result;
}
