/*
 * Counts how often each foreground pattern of a small lattice cell occurs in a binary image and
 * derives volume, surface, curvature and Euler number from these counts. GetNeighborhoodVector
 * chooses the window, lets CNeighborConfigurationFill count the cells of edge 1 and 2 and the far
 * border, and fills an StNeighborConfiguration. GetFeaturesFromNeighborhoodVector then works
 * without the image: it hands the histograms to the FieldFeatureKernels functions in a spacing
 * normalised to mean 1 and scales the results back. The counting loops build codes with exchanged
 * axes, which GetNeighborhoodVector converts before the kernels see them. The cylindrical window
 * needs DrawCircleMask to run before its cells are counted.
 */
#include "ZarnMeasurement/FieldFeaturesImpl.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "ZarnFilter/FilterOperations.h"
#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2algo/Measurement/EulerConfigurations.h"
#include "korlib2algo/Measurement/LatticeGeometry.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

namespace Lattice = Algo::Lattice;
using namespace FieldFeatureKernels;

namespace {

constexpr double c_dPi = 3.141592653589793;

std::string TripleText(const CTriple<long long>& t) {
    return "(" + std::to_string(t.x) + "," + std::to_string(t.y) + "," + std::to_string(t.z) + ")";
}

// Both positions are inclusive, so a window needs at least two pixels along each tested axis to
// hold one cell; a from 4 to 4 throws, 4 to 5 passes. With axes = 2 the z values are ignored,
// which lets 2-D callers leave them at 0.
void CheckExtent(const CTriple<long long>& a, const CTriple<long long>& b, int axes, const char* function) {
    for (int i = 0; i < axes; ++i)
        if (b[i] - a[i] <= 0)
            throw CException(TELV_EXLOC0(function), CString("start position '%1' greater/equal end position '%2'.")
                                                        .Arg(TripleText(a))
                                                        .Arg(TripleText(b))
                                                        .c_str());
}

// Drops z for a 2-D image, so the counting functions can pass the same triples for either
// dimension.
CPos Pos(const IImage& image, long long x, long long y, long long z) {
    return image.Size().Dim() == 3 ? CPos(x, y, z) : CPos(x, y);
}

// One read-only block of an image, released and freed on leaving.
struct CBlock {
    CAcquiredRegion access;
    const unsigned char* p;
    std::int64_t stride[3];
    std::int64_t n[3];
    CBlock(const IImage& image, const CPos& first, const CPos& last)
        : access(image, first, last, IImage::IAccess::MODE_READ) {
        p = access->Ptr();
        const int d = image.Size().Dim();
        // Axes the image does not have get stride 0 and size 1. Code that always indexes three
        // axes then stays on the same pixel along z in a 2-D image.
        for (int i = 0; i < 3; ++i) {
            stride[i] = i < d ? access->Stride()[i] : 0;
            n[i] = i < d ? access->Size()[i] : 1;
        }
    }
    // p points into the region that access holds, so a block must not be copied: the pointer is
    // only valid as long as this one object lives.
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;
};

// A bounds-checked foreground test over a block.
template <class T>
class CAccessLabel {
public:
    // Takes over the block's pointer without owning it, so the block must outlive this object.
    // Axes from dimension upward get stride 0 and are left out of the range check.
    CAccessLabel(T label, const CBlock& block, int dimension)
        : m_label(label), m_p(block.p), m_dim(dimension) {
        for (int i = 0; i < 3; ++i) {
            m_stride[i] = i < dimension ? block.stride[i] : 0;
            m_size[i] = i < dimension ? block.n[i] : 1;
        }
    }
    bool operator()(std::uint64_t x, std::uint64_t y, std::uint64_t z) const {
        const std::uint64_t c[3] = {x, y, z};
        // The coordinates are unsigned, so a negative position that was converted arrives as a
        // huge number and fails the same single comparison as one past the end.
        for (int i = 0; i < m_dim; ++i)
            if (c[i] >= static_cast<std::uint64_t>(m_size[i]))
                throw CException(TELV_EXLOC0("TELV::CAccessLabel<unsigned char>::operator ()"),
                                 CString("Bad access @%1, image size is %2")
                                     .Arg(CPos(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y),
                                               static_cast<std::int64_t>(z))
                                              .ToString())
                                     .Arg(CPos(m_size[0], m_size[1], m_size[2]).ToString())
                                     .c_str());
        // The strides are byte distances; the address is formed on unsigned char and only then
        // read as T.
        return *reinterpret_cast<const T*>(m_p + static_cast<std::int64_t>(x) * m_stride[0] +
                                           static_cast<std::int64_t>(y) * m_stride[1] +
                                           static_cast<std::int64_t>(z) * m_stride[2]) == m_label;
    }

private:
    T m_label;
    const unsigned char* m_p;
    std::int64_t m_stride[3];
    std::int64_t m_size[3];
    int m_dim;
};

// The 2-D view of a block flat in at most one coordinate: (y, z) when flat
// in x, (x, z) when flat in y, else (x, y).
struct CView2d {
    const unsigned char* p;
    std::int64_t su, sv, w, h;
    explicit CView2d(const CBlock& b) : p(b.p) {
        // Picks the two axes that vary, the lower one as u. A face at fixed x gives u = y and v =
        // z, a face at fixed y gives u = x and v = z, and everything else, including a 2-D image,
        // keeps (x, y).
        int u = 0, v = 1;
        if (b.n[2] > 1 || (b.n[0] == 1 && b.n[1] > 1) || (b.n[1] == 1 && b.n[0] > 1)) {
            if (b.n[0] == 1 && b.n[2] > 1) u = 1, v = 2;
            else if (b.n[1] == 1 && b.n[2] > 1) u = 0, v = 2;
        }
        su = b.stride[u];
        sv = b.stride[v];
        w = b.n[u];
        h = b.n[v];
    }
    int L(std::int64_t x, std::int64_t y, unsigned char label) const { return p[x * su + y * sv] == label ? 1 : 0; }
};

// 2-D cells of scale s in transposed code (bit 2 dx + dy).
void CountCells2d(const IImage& image, const CTriple<long long>& a, const CTriple<long long>& b, unsigned char label,
                  std::uint64_t hist[16], long long s) {
    // The block includes b, so its width and height are one more than the difference of the
    // positions, and the loops stop s short of the end to keep the far corner inside.
    const CBlock block(image, Pos(image, a.x, a.y, a.z), Pos(image, b.x, b.y, b.z));
    const CView2d v(block);
    for (std::int64_t y = 0; y < v.h - s; ++y)
        for (std::int64_t j = 0; j < s; ++j) {
            unsigned code = static_cast<unsigned>(v.L(j, y, label) + 2 * v.L(j, y + s, label));
            for (std::int64_t x = j + s; x < v.w; x += s) {
                code += static_cast<unsigned>(4 * v.L(x, y, label) + 8 * v.L(x, y + s, label));
                ++hist[code];
                // The right column of this cell is the left column of the next one, so its two
                // bits move down and only two new pixels are read per step. Upper row 1 0 1 over
                // lower row 0 0 1 gives code 1, then 0 after the shift, then 12.
                code >>= 2;
            }
        }
}

// 2-D cells of scale 1 whose origin is 1 in the mask (image coordinates of
// the block's first pixel at maskOrigin).
void CountCellsMasked2d(const IImage& image, const CBlock& mask, const CTriple<long long>& a,
                        const CTriple<long long>& b, unsigned char label, std::uint64_t hist[16], long long s) {
    const CBlock block(image, Pos(image, a.x, a.y, a.z), Pos(image, b.x, b.y, b.z));
    const CView2d v(block);
    for (std::int64_t y = 0; y < v.h - s; ++y)
        for (std::int64_t x = 0; x + s < v.w; ++x) {
            // The mask covers the whole image while x and y count from the block's first pixel, so
            // a.x and a.y must be added to reach the right mask pixel.
            if (mask.p[(a.x + x) * mask.stride[0] + (a.y + y) * mask.stride[1]] != 1) continue;
            ++hist[v.L(x, y, label) + 2 * v.L(x, y + s, label) + 4 * v.L(x + s, y, label) +
                   8 * v.L(x + s, y + s, label)];
        }
}

// 3-D cells of scale s with origin in slice z, transposed code (bit 4 dx +
// 2 dy + dz); with a mask only the cells whose origin (x, y) is 1 in it.
void CountCellsInSlab3d(const IImage& image, const CTriple<long long>& a, const CTriple<long long>& b, long long z,
                        unsigned char label, std::uint64_t hist[256], long long s, const CBlock* mask = nullptr) {
    // Reads the slices z to z + s, so the caller must keep z + s within b.z. For s = 2 the middle
    // slice lies in the block but is skipped, since sz spans s slices.
    const CBlock block(image, CPos(a.x, a.y, z), CPos(b.x, b.y, z + s));
    const unsigned char* p = block.p;
    const std::int64_t sx = block.stride[0], sy = block.stride[1], sz = block.stride[2] * s;
    const std::int64_t W = block.n[0], H = block.n[1];
    const std::int64_t dy = sy * s;
    if (mask == nullptr) {
        for (std::int64_t y = 0; y < H - s; ++y) {
            const unsigned char* r = p + y * sy;
            // The four voxels of a cell at one x as a number of 0 to 15: bit 0 the origin, bit 1
            // one step in z, bit 2 one step in y, bit 3 both.
            auto col = [&](std::int64_t x) -> unsigned {
                const unsigned char* q = r + x * sx;
                return unsigned(q[0] == label) | unsigned(q[sz] == label) << 1 | unsigned(q[dy] == label) << 2 |
                       unsigned(q[dy + sz] == label) << 3;
            };
            // As in 2-D, the cells are walked in s interleaved runs, and the upper four bits
            // become the lower four of the next cell. Columns 1, 0 and 15 give the codes 1 and
            // 240.
            for (std::int64_t j = 0; j < s; ++j) {
                unsigned code = col(j);
                for (std::int64_t x = j + s; x < W; x += s) {
                    code |= col(x) << 4;
                    ++hist[code];
                    code >>= 4;
                }
            }
        }
        return;
    }
    for (std::int64_t y = 0; y < H - s; ++y)
        for (std::int64_t x = 0; x + s < W; ++x) {
            // The mask can leave gaps between cells, so nothing is carried over from the previous
            // x here and both columns are read anew.
            if (mask->p[(a.x + x) * mask->stride[0] + (a.y + y) * mask->stride[1]] != 1) continue;
            const unsigned char* q = p + y * sy + x * sx;
            const std::int64_t dx = sx * s;
            unsigned code = 0;
            code |= unsigned(q[0] == label) | unsigned(q[sz] == label) << 1 | unsigned(q[dy] == label) << 2 |
                    unsigned(q[dy + sz] == label) << 3;
            q += dx;
            code |= (unsigned(q[0] == label) | unsigned(q[sz] == label) << 1 | unsigned(q[dy] == label) << 2 |
                     unsigned(q[dy + sz] == label) << 3)
                    << 4;
            ++hist[code];
        }
}

// Pairs (t, t + 1) along a line block, code bit 0 for t, bit 1 for t + 1.
void CountCellsOnLine(const IImage& image, const CTriple<long long>& a, const CTriple<long long>& b,
                      unsigned char label, std::uint64_t hist[4]) {
    const CBlock block(image, Pos(image, a.x, a.y, a.z), Pos(image, b.x, b.y, b.z));
    // Finds the one axis along which the block is longer than a pixel. A block of a single pixel
    // stays on axis 0 and yields no pair.
    int axis = 0;
    for (int i = 0; i < 3; ++i)
        if (block.n[i] > 1) axis = i;
    const CAccessLabel<unsigned char> L(label, block, image.Size().Dim());
    auto at = [&](std::int64_t t) {
        std::uint64_t c[3] = {0, 0, 0};
        c[axis] = static_cast<std::uint64_t>(t);
        return L(c[0], c[1], c[2]) ? 1u : 0u;
    };
    unsigned code = at(0);
    for (std::int64_t x = 1; x < block.n[axis]; ++x) {
        code += 2 * at(x);
        ++hist[code];
        code >>= 1;
    }
}

// The pixel at p: hist[0] background, hist[1] foreground.
void CountCorner(const IImage& image, const CTriple<long long>& p, unsigned char label, std::uint64_t hist[2]) {
    const int d = image.Size().Dim();
    // Acquires the block from p - 1 to p and tests its last pixel, so p must be at least 1 along
    // every axis of the image. The callers pass a far corner that lies beyond the window's start.
    const CBlock block(image, Pos(image, p.x - 1, p.y - 1, p.z - 1), Pos(image, p.x, p.y, p.z));
    const CAccessLabel<unsigned char> L(label, block, d);
    ++hist[L(1, 1, d == 3 ? 1 : 0) ? 1 : 0];
}

// Transposed 2-D code to the standard one (bits 1 and 2 exchanged).
int Standard2d(int c) { return (c & 9) | ((c & 2) << 1) | ((c & 4) >> 1); }

bool CountSlabs3d(const IImage& image, const CTriple<long long>& a, const CTriple<long long>& b, unsigned char label,
                  long long s, std::uint64_t out[256], IProgress& progress) {
    // Counts into a local table and adds it to out only at the end, so a cancelled scan adds
    // nothing there.
    std::uint64_t local[256] = {};
    progress.Start(static_cast<int>((b.z - a.z - s) / s), "Scanning image ...");
    // Advances by one slice for either scale, so cells of edge 2 overlap and their counts are of
    // the same order as those of edge 1. The fractal dimensions rely on this. A window with b.z -
    // a.z = 1 has no cell of edge 2 and adds zeros.
    for (long long z = a.z; z <= b.z - s; ++z) {
        if (progress.IsCanceled()) return false;
        CountCellsInSlab3d(image, a, b, z, label, local, s);
        progress.Step(1, nullptr);
    }
    if (progress.IsCanceled()) return false;
    for (int c = 0; c < 256; ++c) out[c] += local[c];
    return true;
}

}  // namespace

// ---- counting ----------------------------------------------------------------------------------

void CNeighborConfigurationFill::AddConfigurationsInside2d(const IImage& image, CTriple<long long> a,
                                                           CTriple<long long> b, unsigned char label,
                                                           StNeighborConfiguration& c, IProgress& progress) {
    CheckExtent(a, b, 2, "TELV::CNeighborConfigurationFill::AddConfigurationsInside2d");
    // Both scales are collected here first and reach c only after the last cancellation test, so c
    // never holds the fine counts of a field without its coarse ones.
    std::uint64_t h1[16] = {}, h2[16] = {};
    progress.Start(2, "Scanning image ...");
    CountCells2d(image, a, b, label, h1, 1);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    CountCells2d(image, a, b, label, h2, 2);
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    for (int i = 0; i < 16; ++i) {
        c.m_aConfigurations[i] += h1[i];
        c.m_aCoarseConfigurations[i] += h2[i];
    }
    progress.Finish();
}

void CNeighborConfigurationFill::AddConfigurationsInside3d(const IImage& image, CTriple<long long> a,
                                                           CTriple<long long> b, unsigned char label,
                                                           StNeighborConfiguration& c, IProgress& progress) {
    CheckExtent(a, b, 3, "TELV::CNeighborConfigurationFill::AddConfigurationsInside3d");
    // The codes added to c are still transposed (bit 4 dx + 2 dy + dz); the caller has to convert
    // them once all counting is done. As the counts are added, c has to be cleared beforehand
    // unless fields are to be accumulated.
    std::uint64_t h1[256] = {}, h2[256] = {};
    if (!CountSlabs3d(image, a, b, label, 1, h1, progress) || progress.IsCanceled()) return;
    if (!CountSlabs3d(image, a, b, label, 2, h2, progress) || progress.IsCanceled()) return;
    for (int i = 0; i < 256; ++i) {
        c.m_aConfigurations[i] += h1[i];
        c.m_aCoarseConfigurations[i] += h2[i];
    }
}

void CNeighborConfigurationFill::AddConfigurationsInsideCylinder3d(const IImage& image, const IImage& mask,
                                                                   CTriple<long long> a, CTriple<long long> b,
                                                                   unsigned char label, StNeighborConfiguration& c,
                                                                   IProgress& progress) {
    CheckExtent(a, b, 3, "TELV::CNeighborConfigurationFill::AddConfigurationsInsideCylinder3d");
    // The mask is read over its full extent because CountCellsInSlab3d looks it up with image
    // coordinates. It has to cover the window's x and y range.
    const CBlock m(mask, CPos(0, 0), CPos(mask.Size()[0] - 1, mask.Size()[1] - 1));
    std::uint64_t h1[256] = {}, h2[256] = {};
    for (long long z = a.z; z + 1 <= b.z; ++z) {
        if (progress.IsCanceled()) return;
        CountCellsInSlab3d(image, a, b, z, label, h1, 1, &m);
        progress.Step(1, nullptr);
    }
    if (progress.IsCanceled()) return;
    // The coarse cells reach two slices up, so their last origin lies one slice below that of the
    // fine cells. In slices 10 to 14 the fine origins run to 13 and the coarse ones to 12.
    for (long long z = a.z; z + 2 <= b.z; ++z) {
        if (progress.IsCanceled()) return;
        CountCellsInSlab3d(image, a, b, z, label, h2, 2, &m);
    }
    if (progress.IsCanceled()) return;
    for (int i = 0; i < 256; ++i) {
        c.m_aConfigurations[i] += h1[i];
        c.m_aCoarseConfigurations[i] += h2[i];
    }
}

void CNeighborConfigurationFill::AddConfigurationsOnBorder3d(const IImage& image, CTriple<long long> a,
                                                             CTriple<long long> b, unsigned char label,
                                                             StNeighborConfiguration& c, IProgress& progress) {
    progress.Start(7, "scanning edges ... ");
    // The interior cells have no origin on the far planes x = b.x, y = b.y and z = b.z. Faces,
    // edges and corner supply these, so each voxel is the origin of exactly one entry. For 3 x 3 x
    // 3 voxels this is 8 cells + 3 * 4 squares + 3 * 2 pairs + 1 corner = 27.
    const CTriple<long long> faceFrom[3] = {{b.x, a.y, a.z}, {a.x, b.y, a.z}, {a.x, a.y, b.z}};
    for (int f = 0; f < 3; ++f) {
        std::uint64_t h[16] = {};
        CountCells2d(image, faceFrom[f], b, label, h, 1);
        // The border entries are assigned, so they replace what c held there, unlike the interior
        // counts, which are added. In the y face (f = 1) a single foreground pixel one step along
        // z has the counted code 2, hence the standard code 4 and entry 256 + 16 + 4 = 276.
        for (int i = 0; i < 16; ++i) c.m_aPartition[256 + 16 * f + Standard2d(i)] = h[i];
        progress.Step(1, nullptr);
    }
    const CTriple<long long> edgeFrom[3] = {{a.x, b.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, a.z}};
    for (int e = 0; e < 3; ++e) {
        std::uint64_t h[4] = {};
        CountCellsOnLine(image, edgeFrom[e], b, label, h);
        // Entry 304 + 4 e + code: a background to foreground pair along y (e = 1, code 2) goes to
        // 310, where AreaOfProjections reads it as the reverse y direction.
        for (int i = 0; i < 4; ++i) c.m_aPartition[304 + 4 * e + i] = h[i];
        progress.Step(1, nullptr);
    }
    std::uint64_t corner[2] = {};
    CountCorner(image, b, label, corner);
    c.m_aPartition[316] = corner[0];
    c.m_aPartition[317] = corner[1];
    progress.Finish();
}

// Fills c for one image and one window, replacing its contents. In 3-D, nMaskId 0 takes the box
// vFrom to vTo with both ends included, 1 the cylinder and 2 the whole image. Only neighbourhood
// 15 in 3-D and 3 in 2-D are accepted here, although the kernels can evaluate other ids from the
// same counts.
void CFieldFeaturesImpl::GetNeighborhoodVector(const IImage& image, const StFieldFeaturesParameter& p,
                                               unsigned char label, StNeighborConfiguration& c, IProgress& progress) {
    const char* const function = "TELV::CFieldFeaturesImpl::GetNeighborhoodVector";
    if (p.bIs3d && p.nNeighborhoodId != 15)
        throw CException(TELV_EXLOC0(function), "Parametrization error: 3d neighborhood N14.I only supported (yet).");
    if (!p.bIs3d && p.nNeighborhoodId != 3)
        throw CException(TELV_EXLOC0(function), "Parametrization error: 2d neighborhood N6.I only supported (yet).");
    if (p.nMaskId < 0 || p.nMaskId > 2)
        throw CException(TELV_EXLOC0(function),
                         "Parametrization error: only no masking, cubical or cylindrical masking supported (yet).");
    const CSize& size = image.Size();
    const long long W = size[0], H = size[1], D = size.Dim() == 3 ? size[2] : 1;
    if (size.Dim() == 2) {
        if (p.nMaskId == 2) {
            c.Clear();
            CNeighborConfigurationFill::AddConfigurationsInside2d(image, {0, 0, 0}, {W - 1, H - 1, 0}, label, c,
                                                                  progress);
            // The first 16 partition entries take the standard code with the x pixel in bit 1 and
            // the y pixel in bit 2.
            for (int i = 0; i < 16; ++i) c.m_aPartition[Standard2d(i)] = c.m_aConfigurations[i];
            if (p.bEdgeTreatment) {
                // Last row, last column and corner complete the partition: 4 x 3 pixels give 6
                // squares + 3 + 2 pairs + 1 corner = 12 entries. Without edge treatment these
                // entries stay 0 and the area covers only the cell origins.
                std::uint64_t row[4] = {}, column[4] = {}, corner[2] = {};
                CountCellsOnLine(image, {0, H - 1, 0}, {W - 1, H - 1, 0}, label, row);
                CountCellsOnLine(image, {W - 1, 0, 0}, {W - 1, H - 1, 0}, label, column);
                CountCorner(image, {W - 1, H - 1, 0}, label, corner);
                for (int i = 0; i < 4; ++i) {
                    c.m_aPartition[16 + i] = row[i];
                    c.m_aPartition[20 + i] = column[i];
                }
                c.m_aPartition[24] = corner[0];
                c.m_aPartition[25] = corner[1];
            }
        }
    } else if (p.nMaskId == 2 || p.nMaskId == 0) {
        const CTriple<long long> a = p.nMaskId == 2 ? CTriple<long long>{0, 0, 0} : p.vFrom;
        const CTriple<long long> b = p.nMaskId == 2 ? CTriple<long long>{W - 1, H - 1, D - 1} : p.vTo;
        c.Clear();
        CNeighborConfigurationFill::AddConfigurationsInside3d(image, a, b, label, c, progress);
        // Writes the first 256 partition entries in standard code. It has to come after the
        // counting and before the arrays are converted at the end, since it expects the source
        // still transposed; the target is empty because of the Clear above.
        StNeighborConfiguration::AddTransposed(c.m_aConfigurations, c.m_aPartition);
        if (p.bEdgeTreatment) CNeighborConfigurationFill::AddConfigurationsOnBorder3d(image, a, b, label, c, progress);
    } else {
        // The cylinder: cells whose origin lies in the disc's mask (image
        // coordinates) over the window's x and y and the slices vFrom.z to
        // vFrom.z + height - 1, and the top face of that height.
        c.Clear();
        // The mask has the x and y extent of the whole image, not of the window, so that it can be
        // addressed with image coordinates.
        std::unique_ptr<IImage> mask(CKorImageFactory::Obj().Create(IMAGE_BINARY_FG, CSize(W, H)));
        DrawCircleMask(p.vMaskCenter, p.dMaskRadius, *mask);
        progress.Start(static_cast<int>(static_cast<double>(D) * 1.5), "Scanning image ...");
        // With vFrom.z = 10 and a height of 5 the slices run from 10 to 14: the cells have their
        // origins in 10 to 13 and slice 14 is counted as squares. A height of 1 gives top =
        // vFrom.z, holds no cell and makes the extent check throw.
        const long long top = p.vFrom.z + p.nMaskHeight - 1;
        const CTriple<long long> a = p.vFrom;
        const CTriple<long long> b{p.vTo.x, p.vTo.y, top};
        CNeighborConfigurationFill::AddConfigurationsInsideCylinder3d(image, *mask, a, b, label, c, progress);
        std::uint64_t face[16] = {};
        {
            const CBlock m(*mask, CPos(0, 0), CPos(W - 1, H - 1));
            CountCellsMasked2d(image, m, {a.x, a.y, top}, b, label, face, 1);
        }
        StNeighborConfiguration::AddTransposed(c.m_aConfigurations, c.m_aPartition);
        // 288 = 256 + 2 * 16 is the start of the z face, the same place where the box window puts
        // its top face.
        for (int i = 0; i < 16; ++i) c.m_aPartition[288 + Standard2d(i)] = face[i];
        progress.Finish();
    }
    // The other arrays to the standard code.
    const StNeighborConfiguration copy(c);
    // AddTransposed adds to its target, so the arrays are emptied first and the counts are read
    // from the copy; converting in place would mix converted and unconverted codes.
    std::memset(c.m_aConfigurations, 0, sizeof c.m_aConfigurations);
    std::memset(c.m_aCoarseConfigurations, 0, sizeof c.m_aCoarseConfigurations);
    StNeighborConfiguration::AddTransposed(copy.m_aConfigurations, c.m_aConfigurations);
    StNeighborConfiguration::AddTransposed(copy.m_aCoarseConfigurations, c.m_aCoarseConfigurations);
}

// ---- kernels -----------------------------------------------------------------------------------

namespace FieldFeatureKernels {

namespace {

double V(const CTriple<double>& s) { return s.x * s.y * s.z; }
void Arr(const CTriple<double>& s, double out[3]) {
    out[0] = s.x;
    out[1] = s.y;
    out[2] = s.z;
}
bool Has(int c, int corner) { return ((c >> corner) & 1) != 0; }

// The transition counts of the 256 interior cells, unscaled.
void Transitions(const std::uint64_t h[256], double out[26]) {
    for (int k = 0; k < 26; ++k) out[k] = 0;
    for (int c = 0; c < 256; ++c) {
        if (h[c] == 0) continue;
        for (int k = 0; k < 13; ++k) {
            const bool u = Has(c, Lattice::c_CornerPairs[k][0]), v = Has(c, Lattice::c_CornerPairs[k][1]);
            // Direction k counts the pairs that leave the foreground from the first to the second
            // corner, k + 13 those that enter it. Pairs of equal value count for neither, so
            // uniform cells (codes 0 and 255) add nothing.
            if (u && !v) out[k] += static_cast<double>(h[c]);
            if (v && !u) out[k + 13] += static_cast<double>(h[c]);
        }
    }
}

}  // namespace

// Copies the 256 Euler weights for one neighbourhood id into out. Any id other than 12, 15, 18 and
// 21 throws, whereas EulerNumber2d returns 0 for an id it does not know.
void ecoeff(std::int64_t out[256], int id, bool rotations) {
    using Algo::EulerConfigurations::EnComplex;
    const std::array<std::int64_t, 256>* t = nullptr;
    switch (id) {
        case 12: t = &Algo::EulerConfigurations::Table(EnComplex::Cubical, false, rotations); break;
        case 15: t = &Algo::EulerConfigurations::Table(EnComplex::Tetrahedral141, false, rotations); break;
        case 18: t = &Algo::EulerConfigurations::Table(EnComplex::Tetrahedral142, false, rotations); break;
        case 21: t = &Algo::EulerConfigurations::Table(EnComplex::Cubical, true, rotations); break;
        default:
            throw CException(TELV_EXLOC0("TELV::Impl::StFieldFeaturesData3dPublic::ecoeff"),
                             CString("Invalid neighborhood id '%1'.").Arg(id).c_str());
    }
    for (int c = 0; c < 256; ++c) out[c] = (*t)[static_cast<std::size_t>(c)];
}

double EulerNumberFromConfigurations(const std::uint64_t h[256], int id, bool rotations) {
    std::int64_t w[256];
    ecoeff(w, id, rotations);
    // The sum is formed in integers and therefore exact; only the result becomes a double. The
    // weights of the rotation tables carry a factor 24, which the division takes out again.
    std::int64_t chi = 0;
    for (int c = 0; c < 256; ++c) chi += w[c] * static_cast<std::int64_t>(h[c]);
    return rotations ? static_cast<double>(chi) / 24.0 : static_cast<double>(chi);
}

// Turns transition counts into projected areas for 13 directions and their opposites. The interior
// cells alone miss the steps that run inside the far faces and edges, so the partition's border
// entries are added before scaling.
void AreaOfProjections(const std::uint64_t B[318], const CTriple<double>& s, double P[26]) {
    Transitions(B, P);
    const double b305 = double(B[305]), b306 = double(B[306]);
    P[0] += b305;
    P[13] += b306;
    P[1] += double(B[309]);
    P[14] += double(B[310]);
    P[2] += double(B[313]);
    P[15] += double(B[314]);
    // Faces: pairs of face-code corners (1,2), (1,4), (1,8), (2,4) into directions.
    static const int pairs[4][2] = {{1, 2}, {1, 4}, {1, 8}, {2, 4}};
    // For each face the directions of its first axis, second axis, diagonal and anti-diagonal. The
    // x face spans y and z and feeds 1, 2, 7 and 8; the z face spans x and y and feeds 0, 1, 3 and
    // 4. Directions 9 to 12 appear in no face and get their counts from the cells alone.
    static const int targets[3][4] = {{1, 2, 7, 8}, {0, 2, 5, 6}, {0, 1, 3, 4}};
    for (int f = 0; f < 3; ++f)
        for (int code = 0; code < 16; ++code) {
            const double n = double(B[256 + 16 * f + code]);
            if (n == 0) continue;
            for (int q = 0; q < 4; ++q) {
                const bool first = (code & pairs[q][0]) != 0, second = (code & pairs[q][1]) != 0;
                if (first && !second) P[targets[f][q]] += n;
                if (second && !first) P[targets[f][q] + 13] += n;
            }
        }
    double sp[3];
    Arr(s, sp);
    for (int k = 0; k < 13; ++k) {
        // Cell volume over step length is the area that one transition stands for, seen along that
        // direction. The longer the step, the denser its lines and the smaller the area per line.
        const double f = V(s) / Lattice::DirectionLength(k, sp);
        P[k] *= f;
        P[k + 13] *= f;
    }
}

// Sums the Euler numbers of the plane sections for 13 plane normals, still multiplied by the
// number of corners at which a voxel is met: 4 for the nine square sections, 3 for the four
// triangular ones. LengthsOfProjections divides by these.
void PlaneSectionEulerNumbers(const std::uint64_t h[256], double out[13]) {
    for (int k = 0; k < 13; ++k) out[k] = 0;
    for (int c = 0; c < 256; ++c) {
        if (h[c] == 0) continue;
        const double n = static_cast<double>(h[c]);
        for (int k = 0; k < 9; ++k) {
            int in = 0;
            for (int i = 0; i < 4; ++i) in += Has(c, Lattice::c_SquareCorners[k][i]);
            // One foreground corner counts +1 and three count -1. Squares with two corners add
            // nothing, whether the two are neighbours or lie diagonally. A single voxel appears in
            // four squares of a plane, giving 4 and, after the division, 1.
            if (in == 1) out[k] += n;
            if (in == 3) out[k] -= n;
        }
        for (int t = 0; t < 4; ++t) {
            int d = 0, e = 0;
            for (int i = 0; i < 3; ++i) {
                d += Has(c, Lattice::c_TriangleCorners[t][0][i]);
                e += Has(c, Lattice::c_TriangleCorners[t][1][i]);
            }
            // Each oblique normal has two triangles per cell. One counts when a single corner is
            // set, the other, negatively, when two are set, so the two must not be exchanged in
            // the table.
            if (d == 1) out[9 + t] += n;
            if (e == 2) out[9 + t] -= n;
        }
    }
}

void LengthsOfProjections(const std::uint64_t h[256], const CTriple<double>& s, double out[13]) {
    PlaneSectionEulerNumbers(h, out);
    double sp[3];
    Arr(s, sp);
    for (int k = 0; k < 13; ++k) {
        const double area = Lattice::PlaneCellArea(k, sp);
        // V(s) / area is the distance between neighbouring parallel planes, so this is the sum of
        // the section Euler numbers times the plane distance. The results can be negative.
        out[k] = k < 9 ? out[k] * V(s) / (4 * area) : out[k] * V(s) / (3 * area);
    }
}

// Multiplies each value by (cell area / meanFaceArea) to the power d - 1. With d = 1 nothing
// changes; with d = 1.5 and four times the mean area the factor is 2.
void ScaleByCellArea(double values[13], double d, const CTriple<double>& s, double meanFaceArea) {
    double sp[3];
    Arr(s, sp);
    for (int k = 0; k < 13; ++k) {
        const double x = values[k];
        // The power is formed through logarithms, which do not exist for 0 or negative values:
        // tiny values are set to 0, and the sign is split off and put back afterwards.
        if (std::fabs(x) < 1e-16) {
            values[k] = 0;
            continue;
        }
        const double v = std::exp((d - 1) * std::log(Lattice::PlaneCellArea(k, sp) / meanFaceArea) + std::log(std::fabs(x)));
        values[k] = x < 0 ? -v : v;
    }
}

// Compares the transitions at edge 2 with those at edge 1, averaged over the 26 directions on a
// log scale. Twice as many at edge 2 in every direction gives 3 - 1 = 2, a smooth surface; equal
// numbers give 3. The result stays within 2 to 3.
double SurfaceFractalDimension(const std::uint64_t B[318], const std::uint64_t C[256]) {
    double b[26], g[26];
    Transitions(B, b);
    Transitions(C, g);
    double sum = 0;
    for (int i = 0; i < 26; ++i)
        if (g[i] > c_dEpsilon) sum += std::log(g[i]) - std::log(b[i]);
    const double d = 3 - sum / (26 * std::log(2.0));
    if (d <= 2) return 2;
    if (d >= 3) return 3;
    return d;
}

double TotalCurvatureFractalDimension(const std::uint64_t B[318], const std::uint64_t C[256], int id,
                                      bool rotations) {
    const double chi1 = EulerNumberFromConfigurations(B, id, rotations);
    const double chi2 = EulerNumberFromConfigurations(C, id, rotations);
    // Four minus the binary logarithm of |chi2| / |chi1|. A ratio of 10 gives about 0.678, a ratio
    // of 16 or more gives 0, and 8 or less ends at the upper limit.
    double m = 4 - (std::log(std::fabs(chi2)) - std::log(std::fabs(chi1))) / std::log(2.0);
    if (m < c_dEpsilon) m = 0;
    // The comparison is written so that NaN also ends at the limit: if both Euler numbers are 0,
    // the difference of the two infinite logarithms is NaN and the limit is returned.
    return m < 0.9999999999999999 ? m : 0.9999999999999999;
}

// Unpacks the spacing and lets the lattice code fill one weight per direction class;
// SurfaceFromProjections looks these up through c_DirectionClass. MeanCurvatureWeights does the
// same for the classes of plane normals.
double SurfaceWeights(const CTriple<double>& s, double out[7]) {
    double sp[3];
    Arr(s, sp);
    return Lattice::DirectionWeights(sp, out);
}

double MeanCurvatureWeights(const CTriple<double>& s, double out[7]) {
    double sp[3];
    Arr(s, sp);
    return Lattice::NormalWeights(sp, out);
}

void LineDirections(const CTriple<double>& s, double out[13][3]) {
    double sp[3];
    Arr(s, sp);
    Lattice::LineDirections(sp, out);
}

void PlaneNormals(const CTriple<double>& s, double out[13][3]) {
    double sp[3];
    Arr(s, sp);
    Lattice::PlaneNormals(sp, out);
}

void MeanAndDeviation(const double* first, const double* last, CStatistics* out) {
    const std::ptrdiff_t n = last - first;
    double sum = 0;
    for (const double* p = first; p != last; ++p) sum += *p;
    double mean = n > 0 ? sum / double(n) : 0.0;
    // The squares of the differences from the mean: sum of squares - mean *
    // sum would lose the digits of a small spread of values far from 0.
    double centred = 0;
    for (const double* p = first; p != last; ++p) centred += (*p - mean) * (*p - mean);
    // Sample deviation with n - 1 in the denominator: the values 1 and 3 have mean 2, centred sum
    // 2 and deviation 1.414. A single value gives deviation 0, and an empty range gives 0 for
    // both.
    double deviation = n >= 2 ? std::sqrt(centred / double(n - 1)) : 0.0;
    // Infinite, NaN and denormal results are stored as 0, so the record's statistics are always
    // finite.
    auto clean = [](double v) { return std::isfinite(v) && std::fabs(v) > 2.2250738585072014e-308 ? v : 0.0; };
    out->mean = clean(mean);
    out->stddev = clean(deviation);
}

double VolumeFromPartition(const std::uint64_t partition[318], const CTriple<double>& s) {
    // Bit 0 of every code is the origin, and the sections of the partition all start at an even
    // index. An odd index therefore means a foreground origin in cells, squares, pairs and corner
    // alike, and each foreground voxel is counted once.
    std::uint64_t odd = 0;
    for (int i = 1; i < 318; i += 2) odd += partition[i];
    return static_cast<double>(odd) * s.x * s.y * s.z;
}

double SurfaceFromProjections(const double p[26], const double w[7]) {
    double sum = 0;
    // p[k] and p[k + 13] look along the same line from both sides and share the weight of their
    // direction class.
    for (int k = 0; k < 13; ++k) sum += w[Lattice::c_DirectionClass[k]] * (p[k] + p[k + 13]);
    return 4 * sum;
}

double MeanCurvatureFromProjections(const double e[13], const double w[7]) {
    double sum = 0;
    for (int k = 0; k < 13; ++k) sum += w[Lattice::c_PlaneClass[k]] * e[k];
    return 4 * c_dPi * sum;
}

double AreaFromPartition2d(const std::uint64_t partition[26], double sx, double sy) {
    std::uint64_t odd = 0;
    // The 2-D sections start at 0, 16, 20 and 24, all even, so the odd indices again are the
    // foreground origins.
    for (int i = 1; i < 26; i += 2) odd += partition[i];
    return static_cast<double>(odd) * sx * sy;
}

void LengthsOfProjections2d(const std::uint64_t partition[26], double sx, double sy, double out[8]) {
    static const int pairs[4][2] = {{1, 4}, {1, 8}, {1, 2}, {4, 2}};
    for (int i = 0; i < 8; ++i) out[i] = 0;
    for (int c = 0; c < 16; ++c)
        for (int i = 0; i < 4; ++i) {
            const bool a = (c & pairs[i][0]) != 0, b = (c & pairs[i][1]) != 0;
            if (a && !b) out[i] += double(partition[c]);
            if (b && !a) out[i + 4] += double(partition[c]);
        }
    out[0] += double(partition[17]);
    out[4] += double(partition[18]);
    out[2] += double(partition[21]);
    out[6] += double(partition[22]);
    // Cell area over the length of the cell's diagonal: a spacing of 3 by 4 gives 12 / 5 = 2.4 for
    // one diagonal transition.
    const double diagonal = sx * sy / std::sqrt(sx * sx + sy * sy);
    const double f[4] = {sy, diagonal, sx, diagonal};
    for (int i = 0; i < 4; ++i) {
        out[i] *= f[i];
        out[i + 4] *= f[i];
    }
}

double BoundaryFromProjections2d(const double p[8], double x, double y) {
    const double t = std::atan2(y, x);
    // The weights follow the angles between the lattice directions. For square pixels t is a
    // quarter of pi, and all eight values get the same weight of pi / 8.
    return 0.25 * (2 * t * (p[0] + p[4]) + (c_dPi - 2 * t) * (p[2] + p[6]) + (c_dPi / 2) * (p[1] + p[3] + p[5] + p[7]));
}

// Euler number from the cell codes alone, for objects that do not touch the window's near border.
// Two pixels touching along the main diagonal give one code 9 and one code 1: id 0 returns 2
// (separate), ids 3, 6 and 9 return 1. On the anti-diagonal (one code 6, two codes 1) only id 9
// returns 1.
double EulerNumber2d(const std::uint64_t h[16], int id, bool rotations) {
    auto H = [&](int i) { return static_cast<double>(h[i]); };
    if (id != 0 && id != 3 && id != 6 && id != 9) return 0;
    if (!rotations) {
        if (id == 0) return H(1) + H(9) - H(7);
        if (id == 9) return H(1) - H(6) - H(7);  // the anti-diagonal pair (code 6) joins, see above
        return H(1) - H(7);
    }
    const double k = id == 0 ? 2 : id == 9 ? -2 : 0;
    // Averages over the four rotations of the cell, so a single pixel, seen in four cells, gives 4
    // / 4 = 1. The same diagonal pair gives six single corners and one diagonal: 2 for id 0, 1 for
    // id 9 and 1.5 for ids 3 and 6, whichever diagonal it lies on.
    return 0.25 * (H(1) + H(2) + H(4) + H(8) - H(7) - H(11) - H(13) - H(14) + k * (H(6) + H(9)));
}

}  // namespace FieldFeatureKernels

int Impl::StFieldFeaturesData3dPublic::dir_distrib(const double n[13][3], const double b[13], double x[13]) {
    return Lattice::DirectionDistribution(n, b, x);
}

// ---- the functionals ---------------------------------------------------------------------------

void CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(const StNeighborConfiguration& counts,
                                                           const StFieldFeaturesParameter& parameter,
                                                           StFieldFeaturesData3d& data, IProgress* progress) {
    const char* const function = "TELV::CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector";
    if (!parameter.bIs3d) throw CException(TELV_EXLOC0(function), "Unsupported image dimension '2'.");
    // All results are built in this working copy and reach data only at the very end. An exception
    // or a cancelled progress leaves the caller's record as it was.
    StFieldFeaturesData3d r(data);
    r.m_parameter = parameter;
    StNeighborConfiguration::Copy(counts, r.m_configurations);
    r.m_statAreaOfProjections = r.m_statSurfaceOrientation = r.m_statLengthsOfProjections = r.m_statFiberOrientation =
        r.m_statMeanChordLengths = CStatistics(0, 0);
    const std::uint64_t* A = counts.m_aConfigurations;
    const std::uint64_t* B = counts.m_aPartition;
    const std::uint64_t* C = counts.m_aCoarseConfigurations;
    if (progress != nullptr) progress->Start(7, "Scanning neighborhood configurations ...");
    auto step = [&] {
        if (progress != nullptr) progress->Step(1, nullptr);
    };
    const CTriple<double>& sp = parameter.vPixelSpacing;
    // The spacing is divided by its mean so that the thresholds against c_dEpsilon do not depend
    // on the unit of length. With a spacing of 2, 2, 2 the factor a is 2 and ten foreground voxels
    // give volume 10, scaled back below to 10 * 8 = 80.
    const double a = (sp.x + sp.y + sp.z) / 3;
    const CTriple<double> s{sp.x / a, sp.y / a, sp.z / a};
    const double v = s.x * s.y * s.z;
    // Each field counted with its border contributes exactly one corner entry, background or
    // foreground, so their sum is the number of fields.
    r.m_nNumberOfFields = static_cast<std::int32_t>(B[316] + B[317]);
    std::uint64_t all = 0, odd = 0;
    for (int i = 0; i < 318; ++i) {
        all += B[i];
        if (i % 2 == 1) odd += B[i];
    }
    r.m_dTotalVolume = static_cast<double>(all) * v;
    step();
    r.m_dVolume = static_cast<double>(odd) * v;
    r.m_dVolumeDensity = std::fabs(r.m_dTotalVolume) > c_dEpsilon ? r.m_dVolume / r.m_dTotalVolume : -1;
    step();
    SurfaceWeights(s, r.m_adSurfaceWeights);
    LineDirections(s, r.m_aLineDirections);
    AreaOfProjections(B, s, r.m_adAreaOfProjections);
    const double DS = SurfaceFractalDimension(B, C);
    r.m_dSurfaceFractalDimension = DS;
    r.m_dSurface = SurfaceFromProjections(r.m_adAreaOfProjections, r.m_adSurfaceWeights);
    r.m_dSurfaceDensity = std::fabs(r.m_dTotalVolume) > c_dEpsilon ? r.m_dSurface / r.m_dTotalVolume : -1;
    {
        double sa[3] = {s.x, s.y, s.z};
        const double mean = (s.x + s.y + s.z) / 3;
        double x[26];
        for (int j = 0; j < 26; ++j) {
            const double P = r.m_adAreaOfProjections[j];
            // Weights each projection by (step length / mean spacing) to the power DS - 2, which
            // changes nothing for a smooth surface with DS = 2. Values at or near 0 skip the
            // logarithm and stay 0.
            x[j] = P <= 1e-32 ? 0.0
                              : std::exp((DS - 2) * std::log(Lattice::DirectionLength(j % 13, sa) / mean) + std::log(P));
        }
        if (Impl::StFieldFeaturesData3dPublic::dir_distrib(r.m_aLineDirections, x, r.m_adSurfaceOrientation) != 0)
            throw CException(TELV_EXLOC0(function), "error while calculating surface projection");
    }
    step();
    MeanCurvatureWeights(s, r.m_adMeanCurvatureWeights);
    PlaneNormals(s, r.m_aPlaneNormals);
    LengthsOfProjections(B, s, r.m_adLengthsOfProjections);
    double t2[13];
    LengthsOfProjections(C, s, t2);
    double sum = 0;
    for (int k = 0; k < 13; ++k)
        sum += std::log(std::fabs(t2[k])) - std::log(std::fabs(r.m_adLengthsOfProjections[k]));
    double DM = 3 - sum / (13 * std::log(2.0));
    // Written as negated comparisons so that NaN is caught too. If a projection is 0 at both
    // scales, its logarithms give NaN and DM becomes 1; otherwise DM is limited to 1 to 2.
    if (!(DM > 1)) DM = 1;
    if (!(DM < 2)) DM = 2;
    r.m_dMeanCurvatureFractalDimension = DM;
    r.m_dIntegralOfMeanCurvature = MeanCurvatureFromProjections(r.m_adLengthsOfProjections, r.m_adMeanCurvatureWeights);
    r.m_dMeanCurvatureDensity =
        std::fabs(r.m_dTotalVolume) > c_dEpsilon ? r.m_dIntegralOfMeanCurvature / r.m_dTotalVolume : 0;
    {
        double y[13];
        std::memcpy(y, r.m_adLengthsOfProjections, sizeof y);
        ScaleByCellArea(y, DM, s, (s.x * s.y + s.x * s.z + s.y * s.z) / 3);
        double total = 0;
        for (double value : y) total += value;
        // The values may be negative as a whole, for instance for mostly concave structures. They
        // are flipped so that their sum is positive before the distribution is solved; a sum of
        // exactly 0 sets them all to 0.
        const double sign = total > 0 ? 1.0 : total < 0 ? -1.0 : 0.0;
        for (double& value : y) value *= sign;
        if (Impl::StFieldFeaturesData3dPublic::dir_distrib(r.m_aPlaneNormals, y, r.m_adFiberOrientation) != 0)
            throw CException(TELV_EXLOC0(function), "error while calculating surface projection");
    }
    step();
    // The Euler number comes from the whole cells alone, so its density is taken over the volume
    // of these cells and not over the total volume, which also includes the border entries.
    std::uint64_t cells = 0;
    for (int i = 0; i < 256; ++i) cells += A[i];
    const double VA = static_cast<double>(cells) * v;
    const int id = parameter.nNeighborhoodId;
    const double chi = EulerNumberFromConfigurations(A, id, false);
    r.m_dEulerNumber = chi;
    r.m_dEulerDensity = std::fabs(VA) > c_dEpsilon ? chi / VA : 0;
    r.m_dIntegralOfTotalCurvature = 4 * c_dPi * chi;
    r.m_dTotalCurvatureDensity = 4 * c_dPi * r.m_dEulerDensity;
    r.m_dTotalCurvatureFractalDimension = TotalCurvatureFractalDimension(B, C, id, false);
    step();
    for (int m = 0; m < 4; ++m)
        r.m_adEulerNumbers[m] =
            EulerNumberFromConfigurations(A, StFieldFeaturesData3d::NeighborhoodIndexToId(m), false);
    step();
    r.m_dMeanChordLength = std::fabs(r.m_dSurface) > c_dEpsilon ? 4 * r.m_dVolume / r.m_dSurface : -1;
    for (int k = 0; k < 13; ++k) {
        const double P = r.m_adAreaOfProjections[k];
        r.m_adMeanChordLengths[k] = std::fabs(P) > c_dEpsilon ? r.m_dVolume / P : 0;
    }
    // Back to the units of the spacing.
    r.m_dTotalVolume *= a * a * a;
    // Volumes scale with the cube of a, areas with its square and lengths with a; densities are
    // divided accordingly. The Euler number, the integral of total curvature, the fractal
    // dimensions and the two orientation distributions have no unit and are left as they are.
    r.m_dVolume *= a * a * a;
    r.m_dSurface *= a * a;
    for (double& P : r.m_adAreaOfProjections) P *= a * a;
    r.m_dSurfaceDensity /= a;
    r.m_dMeanChordLength *= a;
    r.m_dIntegralOfMeanCurvature *= a;
    for (double& e : r.m_adLengthsOfProjections) e *= a;
    for (double& l : r.m_adMeanChordLengths) l *= a;
    r.m_dMeanCurvatureDensity /= a * a;
    r.m_dEulerDensity /= a * a * a;
    // Formed again from the Euler density, so it has to follow the scaling of that value.
    r.m_dTotalCurvatureDensity = 4 * c_dPi * r.m_dEulerDensity;
    // The statistics come after the scaling so that they have the units of the values they
    // summarise.
    MeanAndDeviation(r.m_adAreaOfProjections, r.m_adAreaOfProjections + 26, &r.m_statAreaOfProjections);
    MeanAndDeviation(r.m_adSurfaceOrientation, r.m_adSurfaceOrientation + 13, &r.m_statSurfaceOrientation);
    MeanAndDeviation(r.m_adLengthsOfProjections, r.m_adLengthsOfProjections + 13, &r.m_statLengthsOfProjections);
    MeanAndDeviation(r.m_adFiberOrientation, r.m_adFiberOrientation + 13, &r.m_statFiberOrientation);
    MeanAndDeviation(r.m_adMeanChordLengths, r.m_adMeanChordLengths + 13, &r.m_statMeanChordLengths);
    if (progress == nullptr || !progress->IsCanceled()) {
        data = r;
        if (progress != nullptr) progress->Finish();
    }
}

void CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(const StNeighborConfiguration& counts,
                                                           const StFieldFeaturesParameter& parameter,
                                                           StFieldFeaturesData2d& data, IProgress* progress) {
    const char* const function = "TELV::CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector";
    if (parameter.bIs3d) throw CException(TELV_EXLOC0(function), "Unsupported image dimension '3'.");
    StFieldFeaturesData2d r(data);
    r.m_parameter = parameter;
    StNeighborConfiguration::Copy(counts, r.m_configurations);
    r.m_statLengthsOfProjections = r.m_statMeanChordLengths = CStatistics(0, 0);
    const std::uint64_t* B = counts.m_aPartition;
    if (progress != nullptr) progress->Start(3, "Scanning neighborhood configurations ...");
    // Only x and y enter the mean spacing; the z spacing has no influence on the 2-D results.
    const double c = (parameter.vPixelSpacing.x + parameter.vPixelSpacing.y) / 2;
    const double sx = parameter.vPixelSpacing.x / c, sy = parameter.vPixelSpacing.y / c;
    std::uint64_t all = 0, odd = 0;
    // Only the first 26 partition entries belong to a 2-D field. Their sum is the number of
    // counted pixels, and the odd ones are those in the foreground.
    for (int i = 0; i < 26; ++i) {
        all += B[i];
        if (i % 2 == 1) odd += B[i];
    }
    r.m_dTotalArea = static_cast<double>(all) * sx * sy;
    r.m_dArea = static_cast<double>(odd) * sx * sy;
    r.m_dAreaDensity = std::fabs(r.m_dTotalArea) > c_dEpsilon ? r.m_dArea / r.m_dTotalArea : -1;
    if (progress != nullptr) {
        progress->Step(1, nullptr);
        progress->Step(1, nullptr);
    }
    // 8-neighbourhood: the anti-diagonal pair of a cell whose origin is
    // background (code 6) joins two pixels, so it counts -1; the diagonal
    // pair with the origin (code 9) is one connected piece and counts 0.
    const double b1 = double(B[1]), b6 = double(B[6]), b7 = double(B[7]), b9 = double(B[9]);
    const int id = parameter.nNeighborhoodId;
    // Codes 1, 6, 7 and 9 do not change when x and y trade places, so the result is independent of
    // the axis order of the code. An unknown id gives 0.
    const double chi = id == 0 ? b1 - b7 + b9 : (id == 3 || id == 6) ? b1 - b7 : id == 9 ? b1 - b7 - b6 : 0.0;
    r.m_dEulerNumber = chi;
    r.m_dIntegralOfTotalCurvature = 2 * c_dPi * chi;
    if (std::fabs(r.m_dTotalArea) > c_dEpsilon) {
        r.m_dEulerDensity = chi / r.m_dTotalArea;
        r.m_dTotalCurvatureDensity = 2 * c_dPi * chi / r.m_dTotalArea;
    } else {
        r.m_dEulerDensity = r.m_dTotalCurvatureDensity = -1;
    }
    double chords = 0;
    for (int i = 0; i < 8; ++i) {
        r.m_adMeanChordLengths[i] = r.m_adLengthsOfProjections[i] > c_dEpsilon ? r.m_dArea / r.m_adLengthsOfProjections[i] : 0;
        chords += r.m_adMeanChordLengths[i];
    }
    r.m_dMeanInterceptLength = chords / 8;
    const double t = std::atan2(sx, sy);
    const double angles[8] = {0, t, c_dPi / 2, c_dPi - t, c_dPi, c_dPi + t, 3 * c_dPi / 2, 2 * c_dPi - t};
    std::memcpy(r.m_adDirectionAngles, angles, sizeof angles);
    r.m_dTotalArea *= c * c;
    r.m_dArea *= c * c;
    r.m_dMeanInterceptLength *= c;
    r.m_dBoundaryLength *= c;
    for (double& l : r.m_adLengthsOfProjections) l *= c;
    for (double& l : r.m_adMeanChordLengths) l *= c;
    r.m_dBoundaryDensity /= c;
    r.m_dEulerDensity /= c * c;
    r.m_dTotalCurvatureDensity /= c * c;
    MeanAndDeviation(r.m_adLengthsOfProjections, r.m_adLengthsOfProjections + 8, &r.m_statLengthsOfProjections);
    MeanAndDeviation(r.m_adMeanChordLengths, r.m_adMeanChordLengths + 8, &r.m_statMeanChordLengths);
    if (progress == nullptr || !progress->IsCanceled()) {
        data = r;
        if (progress != nullptr) progress->Finish();
    }
}

// ---- the circular window -----------------------------------------------------------------------

void CFilterClassifyCircleBorderAndReset::Preprocess(int dimension) {
    if (dimension != 2)
        throw CException(TELV_EXLOC0("TELV::CFilterClassifyCircleBorderAndReset::Preprocess"),
                         CString("The filter does not support dimension '%1', but only 2d.").Arg(dimension).c_str());
    m_Mask.Resize(m_nMaskSize, m_nMaskCenter, 2);
    m_vWeights.resize(static_cast<std::size_t>(m_Mask.m_Size[0] * m_Mask.m_Size[1] * m_Mask.m_Size[2]), 1.0);
}

// Sets a pixel to 1 only if it and its neighbours at x + 1, in the next row and diagonally are all
// 1. Rows 1 1 1 over 1 1 0 give 1 at the first position and 0 at the second.
unsigned char CFilterClassifyCircleBorderAndReset::operator()(const unsigned char* const* rows, std::int64_t x) const {
    const unsigned char v[4] = {rows[0][x], rows[0][x + 1], rows[1][x], rows[1][x + 1]};
    // The bitwise test below only means "all set" for values of 0 and 1, so any other value is an
    // error.
    for (unsigned char p : v)
        if (p > 1)
            throw CException(TELV_EXLOC0("TELV::CFilterClassifyCircleBorderAndReset::operator ()"),
                             CString("invalid grey value '%1', must be '%2' or '%3'.").Arg(int(p)).Arg(1).Arg(0).c_str());
    return (v[0] & v[1] & v[2] & v[3]) == 1 ? 1 : 0;
}

// Leaves in mask the origins of those cells whose four x, y corners lie in the disc. This is why
// the masked counting functions need to test only the origin of a cell.
void DrawCircleMask(const CTriple<long long>& centre, double radius, IImage& mask) {
    {
        CDrawCircle circle;
        circle.m_nX = centre.x;
        circle.m_nY = centre.y;
        circle.m_nZ = centre.z;
        circle.m_fRadius = radius;
        CPointOperations ops;
        Impl::VisitorHelper<2>::VisitImageData<unsigned char, IImage, CDrawCircle>(mask, circle, ops.Progress());
    }
    // The filter works in place and has to follow the drawing; run the other way round, the cells
    // at the rim would reach beyond the disc.
    CFilterClassifyCircleBorderAndReset filter;
    CFilterOperations operations;
    operations.FilterImage(mask, filter);
}

}  // namespace TELV
