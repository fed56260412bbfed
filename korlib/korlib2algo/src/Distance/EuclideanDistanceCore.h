// The exact Euclidean distance transform of binary images in memory, shared
// by the Xelo and the Zarn distance transformation. The fronts keep their own
// checks, messages and progress; this core works on raw pixel data.
//
// Method: each x-y slice is transformed by signed sequential vector
// propagation (Danielsson's four-neighbour raster passes over displacement
// vectors, then a correction that carries vectors into the wedges that the
// raster passes cannot reach); volumes then get Saito's exact column pass
// along z. The integer variant keeps vectors as two signed 16-bit components
// in one 32-bit cell and writes squared pixel distances (unsigned 32-bit);
// the calibrated variant keeps float vectors and writes squared physical
// distances (float). Slices with unequal x and y spacing are transformed by
// two exact one-dimensional passes instead (vector propagation is exact only
// for square pixels).
//
//   TELV::Algo::Edt::StExtents in{{X, Y, Z}, {1, X, X * Y}}, out{{X, Y, Z}, {4, 4 * X, 4 * X * Y}};
//   std::vector<std::uint32_t> slice(W * H);          // WorkingExtents(edge, in.size, W, H, D)
//   TELV::Algo::Edt::CNoHooks hooks;
//   auto r = TELV::Algo::Edt::IntegerTransform(outData, out, inData, in, edge, onForeground, slice.data(), hooks);
//
// Edge ids: 2 (embedded) surrounds the image by a one-pixel frame of
// features, 3 (periodic) doubles every axis with the image centred and its
// wrapped copies around it; every other id ends the data at the border (the
// fronts refuse the ids they do not accept). A pixel that no feature reaches
// gets 2 * (W + H + D)^2 with the working extents W, H, D (integer: squared
// pixels; calibrated: the extents weighted by the spacing). Bytes not 0 of the
// input are the foreground; onForeground picks the phase that gets distances.
//
// Hooks: hooks.Cancelled() is asked before every slice and every row of the
// column pass, hooks.Step() called after each. The integer variant needs
// W + H + D <= 32767 (the fronts check it).
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TELV::Algo::Edt {

constexpr int c_nEmbedded = 2;
constexpr int c_nPeriodic = 3;

// Extents and byte strides along x, y, z (a 2-D image: z extent 1, stride 0).
struct StExtents {
    std::int64_t size[3];
    std::int64_t stride[3];
};

// Working slice and column extents per edge condition.
inline void WorkingExtents(int edge, const std::int64_t size[3], std::int64_t& W, std::int64_t& H, std::int64_t& D) {
    if (edge == c_nEmbedded) {
        W = size[0] + 2;
        H = size[1] + 2;
        D = size[2] + 2;
    } else if (edge == c_nPeriodic) {
        W = 2 * size[0];
        H = 2 * size[1];
        D = 2 * size[2];
    } else {
        W = size[0];
        H = size[1];
        D = size[2];
    }
}

// ------------------------------------------------------------ integer slices

inline std::int32_t CX(std::uint32_t c) { return static_cast<std::int16_t>(c & 0xFFFFu); }
inline std::int32_t CY(std::uint32_t c) { return static_cast<std::int16_t>(c >> 16); }
inline std::uint32_t Pack(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(x))) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
}

struct StIntSlice {
    std::uint32_t* cell;
    std::int64_t W, H;
    const std::uint64_t* sq;  // squares, indexable from -2L to 2L

    std::uint64_t Len(std::uint32_t c) const { return sq[CX(c)] + sq[CY(c)]; }
    // Offers the vector (x, y) to cell i; true when it is taken.
    bool Offer(std::int64_t i, std::int32_t x, std::int32_t y) {
        const std::uint64_t l = sq[x] + sq[y];
        if (l < Len(cell[i])) {
            cell[i] = Pack(x, y);
            return true;
        }
        return false;
    }
};

inline bool Propagate(StIntSlice& s, std::int64_t k, std::int64_t j, std::int64_t sx, std::int64_t sy) {
    const std::uint32_t P = s.cell[j * s.W + k];
    const std::int32_t x0 = CX(P), y0 = CY(P);
    const std::uint32_t V = s.cell[(j + sy) * s.W + k];
    const std::uint32_t N = s.cell[j * s.W + k + sx];
    const std::int32_t x1 = CX(V), y1 = CY(V) - static_cast<std::int32_t>(sy);
    const std::int32_t x2 = CX(N) - static_cast<std::int32_t>(sx), y2 = CY(N);
    if (y0 == y1)
        return false;
    if (y0 == y2) return true;
    const float l = static_cast<float>(x1 - x0) / static_cast<float>(y0 - y1);
    const float h = static_cast<float>(x2 - x0) / static_cast<float>(y0 - y2);
    const float m = static_cast<float>(x1 + x0) * 0.5f * l - static_cast<float>(y1 + y0) * 0.5f;
    const float o = static_cast<float>(x0 + x2) * 0.5f * h - static_cast<float>(y0 + y2) * 0.5f;
    if (std::fabs(h - l) < 1e-6f) {
        if (std::fabs(h - static_cast<float>(sx * sy)) < 1e-6f) {
            for (std::int64_t i = 1;; ++i) {
                const std::int64_t cx = k + i * sx, cy = j + i * sy;
                if (cx < 0 || cx >= s.W || cy < 0 || cy >= s.H) break;
                if (!s.Offer(cy * s.W + cx, x0 + static_cast<std::int32_t>(i * sx),
                             y0 + static_cast<std::int32_t>(i * sy)))
                    break;
            }
        }
        return true;
    }
    const std::int64_t c = static_cast<std::int64_t>((m - o) / (h - l));
    const std::int64_t ac = c < 0 ? -c : c;
    for (std::int64_t i = 1; i <= ac; ++i) {
        const std::int64_t cx = k + i * sx;
        if (cx < 0 || cx >= s.W) break;  // every further column lies outside as well
        const float mi = m + static_cast<float>(i * sx) * l;
        const float oi = o + static_cast<float>(i * sx) * h;
        const float top = std::fabs(mi);
        for (std::int64_t t = static_cast<std::int64_t>(std::fabs(oi)); static_cast<float>(t) <= top; ++t) {
            const std::int64_t cy = j + t * sy;
            if (cy < 0 || cy >= s.H) break;
            s.Offer(cy * s.W + cx, x0 + static_cast<std::int32_t>(i * sx), y0 + static_cast<std::int32_t>(t * sy));
        }
    }
    return true;
}

inline bool SSEDp(StIntSlice& s, std::uint64_t count, bool onForeground) {
    const std::int64_t W = s.W, H = s.H;
    std::uint32_t* c = s.cell;
    const bool needed = onForeground ? count != static_cast<std::uint64_t>(W * H) : count != 0;
    if (needed) {
        auto offerFrom = [&](std::int64_t to, std::uint32_t from, std::int32_t dx, std::int32_t dy) {
            const std::int32_t x = CX(from) + dx, y = CY(from) + dy;
            if (s.sq[x] + s.sq[y] < s.Len(c[to])) c[to] = Pack(x, y);
        };
        for (std::int64_t y = 0; y < H; ++y) {
            std::uint32_t* row = c + y * W;
            for (std::int64_t x = 0; x < W; ++x) {
                if (y > 0) offerFrom(y * W + x, row[x - W], 0, 1);
                if (x > 0) offerFrom(y * W + x, row[x - 1], 1, 0);
            }
            for (std::int64_t x = W - 2; x >= 0; --x) offerFrom(y * W + x, row[x + 1], -1, 0);
        }
        for (std::int64_t y = H - 1; y >= 0; --y) {
            std::uint32_t* row = c + y * W;
            for (std::int64_t x = W - 1; x >= 0; --x) {
                if (y < H - 1) offerFrom(y * W + x, row[x + W], 0, -1);
                if (x < W - 1) offerFrom(y * W + x, row[x + 1], -1, 0);
            }
            for (std::int64_t x = 1; x < W; ++x) offerFrom(y * W + x, row[x - 1], 1, 0);
        }
        for (std::int64_t y = 1; y < H - 1; ++y) {
            for (std::int64_t x = 0; x < W - 1; ++x) {
                const std::uint32_t P = c[y * W + x];
                const std::uint32_t Q = c[y * W + x + 1];
                if (Q - P == 1u) continue;
                if (CX(P) > 0) {
                    if (CY(P) > 0 && c[(y + 1) * W + x] - P != 0x10000u) if (!Propagate(s, x, y, 1, 1)) return false;
                    if (CY(P) < 0 && P - c[(y - 1) * W + x] != 0x10000u) if (!Propagate(s, x, y, 1, -1)) return false;
                }
                if (CX(Q) < 0) {
                    const std::uint32_t Qn = c[y * W + x + 1];
                    if (CY(Qn) > 0 && c[(y + 1) * W + x + 1] - Qn != 0x10000u) if (!Propagate(s, x + 1, y, -1, 1)) return false;
                    if (CY(Qn) < 0 && Qn - c[(y - 1) * W + x + 1] != 0x10000u) if (!Propagate(s, x + 1, y, -1, -1)) return false;
                }
            }
        }
    }
    for (std::int64_t i = 0; i < W * H; ++i) c[i] = static_cast<std::uint32_t>(s.Len(c[i]));
    return true;
}

// ------------------------------------------------------------ column pass

// Saito's pass over one column of squared distances (n cells, contiguous).
// sizes are the extents the column belongs to; a 1 x 1 x n image gets the
// exact one-dimensional transform. b is scratch of n cells.
template <class V>
inline void SaitoColumn(V* col, std::int64_t n, const std::int64_t sizes[3], V* b, double sz2, double sentinel, bool calib) {
    if (sizes[0] == 1 && sizes[1] == 1) {
        const double step = calib ? std::sqrt(sz2) : 1.0;
        bool any = false;
        double d = static_cast<double>(n) * step;
        for (std::int64_t j = 0; j < n; ++j) {
            const bool feature = calib ? static_cast<double>(col[j]) <= 1e-6 : col[j] == 0;
            if (feature) {
                d = 0;
                any = true;
            } else {
                d += step;
            }
            col[j] = static_cast<V>(d * d);
        }
        if (!any) {
            for (std::int64_t j = 0; j < n; ++j) col[j] = static_cast<V>(sentinel);
            return;
        }
        d = static_cast<double>(n) * step;
        for (std::int64_t j = n - 1; j >= 0; --j) {
            if (col[j] == 0) d = 0;
            else d += step;
            const V v = static_cast<V>(d * d);
            if (v < col[j]) col[j] = v;
        }
        return;
    }
    std::memcpy(b, col, static_cast<std::size_t>(n) * sizeof(V));
    if (!calib) {
        std::int64_t reach = 0;
        for (std::int64_t j = 1; j < n; ++j) {
            const std::uint64_t c = static_cast<std::uint64_t>(b[j - 1]);
            if (static_cast<std::uint64_t>(b[j]) > c + 1) {
                std::int64_t e = static_cast<std::int64_t>((static_cast<std::uint64_t>(b[j]) - c - 1) / 2);
                e = std::min(e, n - 1 - j);
                for (std::int64_t k = std::max<std::int64_t>(reach - 1, 0); k <= e; ++k) {
                    const std::uint64_t d = c + static_cast<std::uint64_t>((k + 1) * (k + 1));
                    if (static_cast<std::uint64_t>(b[j + k]) <= d) break;
                    if (d < static_cast<std::uint64_t>(col[j + k])) col[j + k] = static_cast<V>(d);
                }
                reach = e;
            } else {
                reach = 0;
            }
        }
        reach = 0;
        for (std::int64_t j = n - 2; j >= 0; --j) {
            const std::uint64_t c = static_cast<std::uint64_t>(b[j + 1]);
            if (static_cast<std::uint64_t>(b[j]) > c + 1) {
                std::int64_t e = static_cast<std::int64_t>((static_cast<std::uint64_t>(b[j]) - c - 1) / 2);
                e = std::min(e, j);
                for (std::int64_t k = std::max<std::int64_t>(reach - 1, 0); k <= e; ++k) {
                    const std::uint64_t d = c + static_cast<std::uint64_t>((k + 1) * (k + 1));
                    if (static_cast<std::uint64_t>(b[j - k]) <= d) break;
                    if (d < static_cast<std::uint64_t>(col[j - k])) col[j - k] = static_cast<V>(d);
                }
                reach = e;
            } else {
                reach = 0;
            }
        }
    } else {
        std::int64_t reach = 0;
        for (std::int64_t j = 1; j < n; ++j) {
            const double c = b[j - 1];
            if (static_cast<double>(b[j]) > c + sz2) {
                std::int64_t e = static_cast<std::int64_t>((static_cast<double>(b[j]) - c - sz2) / (2.0 * sz2));
                e = std::min(e, n - 1 - j);
                for (std::int64_t k = std::max<std::int64_t>(reach - 1, 0); k <= e; ++k) {
                    const V d = static_cast<V>(c + static_cast<double>((k + 1) * (k + 1)) * sz2);
                    if (b[j + k] <= d) break;
                    if (d < col[j + k]) col[j + k] = d;
                }
                reach = e;
            } else {
                reach = 0;
            }
        }
        reach = 0;
        for (std::int64_t j = n - 2; j >= 0; --j) {
            const double c = b[j + 1];
            if (static_cast<double>(b[j]) > c + sz2) {
                std::int64_t e = static_cast<std::int64_t>((static_cast<double>(b[j]) - c - sz2) / (2.0 * sz2));
                e = std::min(e, j);
                for (std::int64_t k = std::max<std::int64_t>(reach - 1, 0); k <= e; ++k) {
                    const V d = static_cast<V>(c + static_cast<double>((k + 1) * (k + 1)) * sz2);
                    if (b[j - k] <= d) break;
                    if (d < col[j - k]) col[j - k] = d;
                }
                reach = e;
            } else {
                reach = 0;
            }
        }
    }
}

// The column pass over the columns (x, y) of one row y of the output (data
// with extents ex): columns are copied out in groups of neighbouring x so that
// the strided reads share cache lines; ids 2 and 3 embed each column into its
// working column first. cols holds 16 working columns, work one.
template <class V>
void ColumnRow(unsigned char* base, const StExtents& ex, std::int64_t y, int edge, double sz2, double sentinel,
               bool calib, std::vector<V>& cols, std::vector<V>& work) {
    const std::int64_t X = ex.size[0], Z = ex.size[2];
    std::int64_t W, H, D;
    WorkingExtents(edge, ex.size, W, H, D);
    const std::int64_t sizes[3] = {W, H, D};
    constexpr std::int64_t G = 16;
    cols.resize(static_cast<std::size_t>(G * D));
    work.resize(static_cast<std::size_t>(D));
    const std::int64_t off = edge == c_nPeriodic ? Z / 2 : (edge == c_nEmbedded ? 1 : 0);
    for (std::int64_t x0 = 0; x0 < X; x0 += G) {
        const std::int64_t g = std::min(G, X - x0);
        for (std::int64_t z = 0; z < Z; ++z) {
            const unsigned char* p = base + z * ex.stride[2] + y * ex.stride[1] + x0 * ex.stride[0];
            for (std::int64_t i = 0; i < g; ++i) {
                V v;
                std::memcpy(&v, p + i * ex.stride[0], sizeof v);
                V* col = cols.data() + i * D;
                if (edge == c_nPeriodic) {
                    col[Z / 2 + z] = v;
                    col[(Z + Z / 2 + z) % (2 * Z)] = v;
                } else {
                    col[off + z] = v;
                }
            }
        }
        for (std::int64_t i = 0; i < g; ++i) {
            V* col = cols.data() + i * D;
            if (edge == c_nEmbedded) col[0] = col[D - 1] = V(0);
            SaitoColumn<V>(col, D, sizes, work.data(), sz2, sentinel, calib);
        }
        for (std::int64_t z = 0; z < Z; ++z) {
            unsigned char* p = base + z * ex.stride[2] + y * ex.stride[1] + x0 * ex.stride[0];
            for (std::int64_t i = 0; i < g; ++i) std::memcpy(p + i * ex.stride[0], &cols[i * D + off + z], sizeof(V));
        }
    }
}

// Fills the working slice from one input slice: cells of the transformed
// phase get far, the others the feature value; returns the count of input
// bytes that are not 0 (each copy counted under "periodic").
template <class Cell>
std::uint64_t InitialiseSlice(Cell* cell, const unsigned char* in, const StExtents& ex, std::int64_t W, std::int64_t H,
                              int edge, bool onForeground, Cell far, Cell feature) {
    const std::int64_t X = ex.size[0], Y = ex.size[1];
    std::uint64_t count = 0;
    auto value = [&](unsigned char b) { return (b != 0) == onForeground ? far : feature; };
    if (edge == c_nEmbedded) {
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* p = in + y * ex.stride[1];
            Cell* row = cell + (y + 1) * W + 1;
            for (std::int64_t x = 0; x < X; ++x) {
                const unsigned char b = p[x * ex.stride[0]];
                count += b != 0;
                row[x] = value(b);
            }
        }
        for (std::int64_t x = 0; x < W; ++x) cell[x] = cell[(H - 1) * W + x] = feature;
        for (std::int64_t y = 0; y < H; ++y) cell[y * W] = cell[y * W + W - 1] = feature;
        count += static_cast<std::uint64_t>(W);
    } else if (edge == c_nPeriodic) {
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* p = in + y * ex.stride[1];
            const std::int64_t y1 = y + Y / 2, y2 = (y + Y / 2 + Y) % (2 * Y);
            for (std::int64_t x = 0; x < X; ++x) {
                const unsigned char b = p[x * ex.stride[0]];
                count += b != 0 ? 4 : 0;
                const Cell v = value(b);
                const std::int64_t x1 = x + X / 2, x2 = (x + X / 2 + X) % (2 * X);
                cell[y1 * W + x1] = v;
                cell[y1 * W + x2] = v;
                cell[y2 * W + x1] = v;
                cell[y2 * W + x2] = v;
            }
        }
    } else {
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* p = in + y * ex.stride[1];
            Cell* row = cell + y * W;
            for (std::int64_t x = 0; x < X; ++x) {
                const unsigned char b = p[x * ex.stride[0]];
                count += b != 0;
                row[x] = value(b);
            }
        }
    }
    return count;
}

// Offset of the image inside the working slice.
inline void ImageOrigin(int edge, const StExtents& ex, std::int64_t& ox, std::int64_t& oy) {
    if (edge == c_nEmbedded) {
        ox = oy = 1;
    } else if (edge == c_nPeriodic) {
        ox = ex.size[0] / 2;
        oy = ex.size[1] / 2;
    } else {
        ox = oy = 0;
    }
}

// ------------------------------------------------------------ calibrated slices

// The slice cell of the calibrated variant: the vector from the nearest
// feature found so far to the cell.
struct StDistVal {
    float x = 0.f;
    float y = 0.f;
};

struct StCalSlice {
    StDistVal* cell;
    std::int64_t W, H;
    double s0, s1;

    static double Len(const StDistVal& v) {
        return static_cast<double>(v.x) * static_cast<double>(v.x) + static_cast<double>(v.y) * static_cast<double>(v.y);
    }
    bool Offer(std::int64_t i, double x, double y) {
        if (x * x + y * y < Len(cell[i])) {
            cell[i].x = static_cast<float>(x);
            cell[i].y = static_cast<float>(y);
            return true;
        }
        return false;
    }
};

inline void PropagateCalib(StCalSlice& s, std::int64_t k, std::int64_t j, std::int64_t sx, std::int64_t sy) {
    const StDistVal P = s.cell[j * s.W + k];
    const float x0 = P.x, y0 = P.y;
    const StDistVal V = s.cell[(j + sy) * s.W + k];
    const StDistVal N = s.cell[j * s.W + k + sx];
    const float s0 = static_cast<float>(s.s0), s1 = static_cast<float>(s.s1);
    const float x1 = V.x, y1 = V.y - static_cast<float>(sy) * s1;
    const float x2 = N.x - static_cast<float>(sx) * s0, y2 = N.y;
    if (std::fabs(static_cast<double>(y0) - static_cast<double>(y2)) <= 1e-12) return;
    const float l = std::fabs(static_cast<double>(y0) - static_cast<double>(y1)) < 1e-18
                        ? FLT_MAX
                        : (x1 - x0) / (y0 - y1);
    const float h = (x2 - x0) / (y0 - y2);
    const float m = (x1 + x0) * 0.5f * l - (y1 + y0) * 0.5f;
    const float o = (x0 + x2) * 0.5f * h - (y0 + y2) * 0.5f;
    if (std::fabs(h - l) < 1e-6f) {
        if (std::fabs(h - static_cast<float>(sx * sy) * s1 / s0) < 1e-6f) {
            for (std::int64_t i = 1;; ++i) {
                const std::int64_t cx = k + i * sx, cy = j + i * sy;
                if (cx < 0 || cx >= s.W || cy < 0 || cy >= s.H) break;
                if (!s.Offer(cy * s.W + cx, static_cast<double>(x0) + static_cast<double>(i * sx) * s.s0,
                             static_cast<double>(y0) + static_cast<double>(i * sy) * s.s1))
                    break;
            }
        }
        return;
    }
    // Intercepts are in physical units; columns and rows count s0 and s1.
    const double c = (static_cast<double>(m) - o) / (static_cast<double>(h) - l) / s.s0;
    const double ac = std::fabs(c);
    for (std::int64_t i = 1; static_cast<double>(i) <= ac; ++i) {
        const std::int64_t cx = k + i * sx;
        if (cx < 0 || cx >= s.W) break;
        const double mi = static_cast<double>(m) + static_cast<double>(i * sx) * s.s0 * l;
        const double oi = static_cast<double>(o) + static_cast<double>(i * sx) * s.s0 * h;
        const double top = std::fabs(mi) / s.s1;
        for (std::int64_t t = static_cast<std::int64_t>(std::fabs(oi) / s.s1); static_cast<double>(t) <= top; ++t) {
            const std::int64_t cy = j + t * sy;
            if (cy < 0 || cy >= s.H) break;
            s.Offer(cy * s.W + cx, static_cast<double>(x0) + static_cast<double>(i * sx) * s.s0,
                    static_cast<double>(y0) + static_cast<double>(t * sy) * s.s1);
        }
    }
}

inline void SSEDpCalib(StCalSlice& s, std::uint64_t count, bool onForeground) {
    const std::int64_t W = s.W, H = s.H;
    StDistVal* c = s.cell;
    const bool needed = onForeground ? count != static_cast<std::uint64_t>(W * H) : count != 0;
    if (!needed) return;
    const double s0 = s.s0, s1 = s.s1;
    auto offerFrom = [&](std::int64_t to, const StDistVal& from, double dx, double dy) {
        const double x = static_cast<double>(from.x) + dx, y = static_cast<double>(from.y) + dy;
        if (dx != 0) {
            if (x * x + static_cast<double>(from.y) * from.y < StCalSlice::Len(c[to])) {
                c[to].x = static_cast<float>(x);
                c[to].y = from.y;
            }
        } else if (static_cast<double>(from.x) * from.x + y * y < StCalSlice::Len(c[to])) {
            c[to].x = from.x;
            c[to].y = static_cast<float>(y);
        }
    };
    for (std::int64_t y = 0; y < H; ++y) {
        StDistVal* row = c + y * W;
        for (std::int64_t x = 0; x < W; ++x) {
            if (y > 0) offerFrom(y * W + x, row[x - W], 0, s1);
            if (x > 0) offerFrom(y * W + x, row[x - 1], s0, 0);
        }
        for (std::int64_t x = W - 2; x >= 0; --x) offerFrom(y * W + x, row[x + 1], -s0, 0);
    }
    for (std::int64_t y = H - 1; y >= 0; --y) {
        StDistVal* row = c + y * W;
        for (std::int64_t x = W - 1; x >= 0; --x) {
            if (y < H - 1) offerFrom(y * W + x, row[x + W], 0, -s1);
            if (x < W - 1) offerFrom(y * W + x, row[x + 1], -s0, 0);
        }
        for (std::int64_t x = 1; x < W; ++x) offerFrom(y * W + x, row[x - 1], s0, 0);
    }
    auto consistentX = [&](const StDistVal& P, const StDistVal& Q) {
        const double dx = static_cast<double>(Q.x) - P.x, dy = static_cast<double>(Q.y) - P.y;
        return std::fabs(dy) <= s1 / 2 && dx >= s0 / 2 && dx <= 3 * s0 / 2;
    };
    auto consistentY = [&](const StDistVal& upper, const StDistVal& lower) {
        const double dx = static_cast<double>(lower.x) - upper.x, dy = static_cast<double>(lower.y) - upper.y;
        return std::fabs(dx) <= s0 / 2 && dy >= s1 / 2 && dy <= 3 * s1 / 2;
    };
    for (std::int64_t y = 1; y < H - 1; ++y) {
        for (std::int64_t x = 0; x < W - 1; ++x) {
            const StDistVal P = c[y * W + x];
            if (consistentX(P, c[y * W + x + 1])) continue;
            if (P.x > 0) {
                if (P.y > 0 && !consistentY(P, c[(y + 1) * W + x])) PropagateCalib(s, x, y, 1, 1);
                if (P.y < 0 && !consistentY(c[(y - 1) * W + x], P)) PropagateCalib(s, x, y, 1, -1);
            }
            const StDistVal Q = c[y * W + x + 1];
            if (Q.x < 0) {
                if (Q.y > 0 && !consistentY(Q, c[(y + 1) * W + x + 1])) PropagateCalib(s, x + 1, y, -1, 1);
                if (Q.y < 0 && !consistentY(c[(y - 1) * W + x + 1], Q)) PropagateCalib(s, x + 1, y, -1, -1);
            }
        }
    }
}

// Exact slice distances for unequal x and y spacing. Vector propagation is
// exact only for square pixels: on rectangular pixels the raster passes can
// settle on a feature straight along x while a nearer one lies diagonally,
// and the correction step does not see it (a pixel two columns and one row
// from its nearest background pixel at spacing 0.5 x 1 got 1.5^2 instead of
// 2). Such slices are transformed by two exact one-dimensional passes instead,
// along x with sx^2 and along y with sy^2, on the same working slice and with
// the same far value.
inline void SeparableSliceCalib(std::vector<float>& cells, const std::vector<StDistVal>& init, std::int64_t W, std::int64_t H,
                         double sx, double sy, float farSquared) {
    const std::int64_t dummy[3] = {2, 2, 2};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = (init[i].x == 0.f && init[i].y == 0.f) ? 0.f : farSquared;
    std::vector<float> scratch(static_cast<std::size_t>(std::max(W, H))), column(static_cast<std::size_t>(H));
    for (std::int64_t y = 0; y < H; ++y) SaitoColumn<float>(cells.data() + y * W, W, dummy, scratch.data(), sx * sx, 0, true);
    for (std::int64_t x = 0; x < W; ++x) {
        for (std::int64_t y = 0; y < H; ++y) column[static_cast<std::size_t>(y)] = cells[static_cast<std::size_t>(y * W + x)];
        SaitoColumn<float>(column.data(), H, dummy, scratch.data(), sy * sy, 0, true);
        for (std::int64_t y = 0; y < H; ++y) cells[static_cast<std::size_t>(y * W + x)] = column[static_cast<std::size_t>(y)];
    }
}


enum class EResult { Done, Cancelled, ImpossibleConfiguration };

struct CNoHooks {
    bool Cancelled() const { return false; }
    void Step() {}
};

// Squared pixel distances into unsigned 32-bit output cells. slice holds the
// W * H cells of the working slice.
template <class Hooks>
EResult IntegerTransform(unsigned char* out, const StExtents& oex, const unsigned char* in, const StExtents& iex,
                         int edge, bool onForeground, std::uint32_t* slice, Hooks& hooks) {
    std::int64_t W, H, D;
    WorkingExtents(edge, iex.size, W, H, D);
    const std::int64_t L = W + H + D;
    std::vector<std::uint64_t> table(static_cast<std::size_t>(4 * L + 1));
    for (std::int64_t i = -2 * L; i <= 2 * L; ++i)
        table[static_cast<std::size_t>(i + 2 * L)] = static_cast<std::uint64_t>(i * i);
    StIntSlice s{slice, W, H, table.data() + 2 * L};
    std::int64_t ox, oy;
    ImageOrigin(edge, iex, ox, oy);
    const std::uint32_t far = Pack(static_cast<std::int32_t>(L), static_cast<std::int32_t>(L));
    for (std::int64_t z = 0; z < iex.size[2]; ++z) {
        if (hooks.Cancelled()) return EResult::Cancelled;
        const std::uint64_t count =
            InitialiseSlice<std::uint32_t>(slice, in + z * iex.stride[2], iex, W, H, edge, onForeground, far, 0u);
        if (!SSEDp(s, count, onForeground)) return EResult::ImpossibleConfiguration;
        unsigned char* o = out + z * oex.stride[2];
        for (std::int64_t y = 0; y < iex.size[1]; ++y)
            for (std::int64_t x = 0; x < iex.size[0]; ++x) {
                const std::uint32_t v = slice[(y + oy) * W + x + ox];
                std::memcpy(o + y * oex.stride[1] + x * oex.stride[0], &v, sizeof v);
            }
        hooks.Step();
    }
    if (iex.size[2] >= 2) {
        std::vector<std::uint32_t> cols, work;
        for (std::int64_t y = 0; y < oex.size[1]; ++y) {
            if (hooks.Cancelled()) return EResult::Cancelled;
            ColumnRow<std::uint32_t>(out, oex, y, edge, 1.0, 2.0 * static_cast<double>(L) * static_cast<double>(L),
                                     false, cols, work);
            hooks.Step();
        }
    }
    return EResult::Done;
}

// Squared physical distances into float output cells. spacing: x, y, z, each
// above 0. slice holds the W * H records of the working slice.
template <class Hooks>
EResult CalibratedTransform(unsigned char* out, const StExtents& oex, const unsigned char* in, const StExtents& iex,
                            const double spacing[3], int edge, bool onForeground, std::vector<StDistVal>& slice,
                            Hooks& hooks) {
    const double* sp = spacing;
    // Square pixels: the vector passes run in pixel units and the squared
    // lengths are scaled by sx^2. Rectangular pixels: exact separable passes
    // (see SeparableSliceCalib).
    const double s0 = 1.0, s1 = 1.0, factor = sp[0] * sp[0];
    std::int64_t W, H, D;
    WorkingExtents(edge, iex.size, W, H, D);
    slice.resize(static_cast<std::size_t>(W * H));
    const float F = static_cast<float>(static_cast<double>(W) * s0 + static_cast<double>(H) * s1 +
                                       static_cast<double>(D) * sp[2]);
    StCalSlice s{slice.data(), W, H, s0, s1};
    std::int64_t ox, oy;
    ImageOrigin(edge, iex, ox, oy);
    const bool separable = sp[0] != sp[1];
    std::vector<float> exact(separable ? slice.size() : 0);
    const double farSum =
        static_cast<double>(W) * sp[0] + static_cast<double>(H) * sp[1] + static_cast<double>(D) * sp[2];
    const float farSquared = static_cast<float>(2.0 * farSum * farSum);
    for (std::int64_t z = 0; z < iex.size[2]; ++z) {
        if (hooks.Cancelled()) return EResult::Cancelled;
        const std::uint64_t count = InitialiseSlice<StDistVal>(slice.data(), in + z * iex.stride[2], iex, W, H, edge,
                                                               onForeground, StDistVal{F, F}, StDistVal{0.f, 0.f});
        unsigned char* o = out + z * oex.stride[2];
        if (separable) {
            SeparableSliceCalib(exact, slice, W, H, sp[0], sp[1], farSquared);
            for (std::int64_t y = 0; y < iex.size[1]; ++y)
                for (std::int64_t x = 0; x < iex.size[0]; ++x)
                    std::memcpy(o + y * oex.stride[1] + x * oex.stride[0],
                                &exact[static_cast<std::size_t>((y + oy) * W + x + ox)], sizeof(float));
        } else {
            SSEDpCalib(s, count, onForeground);
            for (std::int64_t y = 0; y < iex.size[1]; ++y)
                for (std::int64_t x = 0; x < iex.size[0]; ++x) {
                    const StDistVal& c = slice[static_cast<std::size_t>((y + oy) * W + x + ox)];
                    const float v = static_cast<float>(
                        (static_cast<double>(c.x) * c.x + static_cast<double>(c.y) * c.y) * factor);
                    std::memcpy(o + y * oex.stride[1] + x * oex.stride[0], &v, sizeof v);
                }
        }
        hooks.Step();
    }
    if (iex.size[2] >= 2) {
        // A column of a 1 x 1 x n image without any feature gets
        // 2 (X sx + Y sy + Z sz)^2.
        std::vector<float> cols, work;
        for (std::int64_t y = 0; y < oex.size[1]; ++y) {
            if (hooks.Cancelled()) return EResult::Cancelled;
            ColumnRow<float>(out, oex, y, edge, sp[2] * sp[2], 2.0 * farSum * farSum, true, cols, work);
            hooks.Step();
        }
    }
    return EResult::Done;
}

}  // namespace TELV::Algo::Edt
