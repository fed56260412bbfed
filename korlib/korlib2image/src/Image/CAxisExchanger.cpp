/*
 * Rearranges the elements of an image so that chosen axes trade places. Cubes are transposed in
 * place, one axis pair at a time, through RemapPixels and TransposePairs; other shapes get a new
 * image that a temporary exchanger fills through SetImage. SetImage and the slice methods end in
 * SmartCopy, which reads the source buffer front to back and scatters it by steps derived from the
 * target's strides. The constructor computes those steps once, so the target's layout has to stay
 * fixed while an exchanger is in use.
 */
#include "korlib2image/Image/CAxisExchanger.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "korlib2image/Image/ImageLayout.h"
#include "korlib2image/Image/StridedCopy.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

// Element size of the storage walk: the smaller of the x and z byte strides,
// a z stride of 0 (a 2-D image) not counting.
std::int64_t ElementSize(const CImage& img) {
    const std::int64_t sx = img.Stride().x;
    const std::int64_t sz = img.Size().Dim() == 3 ? img.Stride().z : 0;
    // Strides (12,4,1) and (1,4,12) both give 1, so either x or z may be the contiguous axis; y is
    // not considered.
    if (sz <= 0) return sx;
    return std::min(sx, sz);
}

// Interleaved pixels move whole: one unit of all channels. Planar images move
// channel block by channel block.
int UnitsOf(const CImage& img) {
    return Impl::IsInterleavedLayout(img.Type()) ? 1 : img.Type().ColorChannels();
}

std::int64_t Elements(const CImage& img) {
    const CSize& s = img.Size();
    return s.x * s.y * s.z;
}

template <int E>
inline void SwapFixed(unsigned char* a, unsigned char* b) {
    unsigned char t[E];
    std::memcpy(t, a, E);
    std::memcpy(a, b, E);
    std::memcpy(b, t, E);
}

inline void SwapBytes(unsigned char* a, unsigned char* b, std::int64_t e) {
    switch (e) {
        case 1: std::swap(*a, *b); break;
        case 2: SwapFixed<2>(a, b); break;
        case 4: SwapFixed<4>(a, b); break;
        case 8: SwapFixed<8>(a, b); break;
        default:
            for (std::int64_t i = 0; i < e; ++i) std::swap(a[i], b[i]);
            break;
    }
}

// In-place exchange of the coordinates a and b (steps sa, sb) in an N x N x N
// block; the third coordinate has step sc. Tiles keep both sides of a swap in
// cache.
void TransposePairs(unsigned char* base, std::int64_t n, std::int64_t e, std::int64_t sa, std::int64_t sb,
                    std::int64_t sc) {
    constexpr std::int64_t T = 32;
    if (sc == e) {
        // The third axis is the contiguous one: swap whole runs of n elements.
        for (std::int64_t a = 0; a < n; ++a)
            for (std::int64_t b = 0; b < a; ++b) {
                // b stays below a, so each pair is swapped once and the diagonal is left alone; a
                // second visit would undo the swap.
                unsigned char* p = base + a * sa + b * sb;
                unsigned char* q = base + b * sa + a * sb;
                for (std::int64_t c = 0; c < n; ++c) SwapBytes(p + c * sc, q + c * sc, e);
            }
        return;
    }
    for (std::int64_t c = 0; c < n; ++c) {
        unsigned char* plane = base + c * sc;
        for (std::int64_t ta = 0; ta < n; ta += T)
            for (std::int64_t tb = 0; tb <= ta; tb += T) {
                const std::int64_t aEnd = std::min(ta + T, n);
                const std::int64_t bEnd = std::min(tb + T, n);
                // In a diagonal tile a starts at b + 1, in the others at ta. With n 40, the tile
                // ta 32, tb 0 pairs a 32..39 with b 0..31.
                for (std::int64_t b = tb; b < bEnd; ++b)
                    for (std::int64_t a = std::max(ta, b + 1); a < aEnd; ++a)
                        SwapBytes(plane + a * sa + b * sb, plane + b * sa + a * sb, e);
            }
    }
}

}  // namespace

CAxisExchanger::CAxisExchanger(CImage* target, LocalitySwap swap) : m_eSwap(swap), m_pTarget(target) {
    if (target == nullptr)
        throw CException(TELV_EXLOC0("TELV::CAxisExchanger::CAxisExchanger"), "Parameter 'pResortImage' is missing!");
    // Follows the null test because it reads the target. The target is borrowed: ConvertToLocality
    // still owns the image it passes here.
    m_steps = LocalityToStride(target->Stride(), swap);
}

CAxisExchanger::~CAxisExchanger() = default;

// Turns target strides into the step each source axis takes in the target. The swaps run in the
// reverse of the order ConvertToLocality applies to the extents, which inverts the permutation.
// With XY and XZ set, source (2,3,4) becomes (4,2,3) with one-byte strides (6,3,1), and the steps
// come out as (3,1,6): source x advances along target y, y along z and z along x.
CSize CAxisExchanger::LocalityToStride(const CSize& size, LocalitySwap swap) {
    CSize s(size.x, size.y, size.z);
    if (swap & SWAP_YZ) std::swap(s.y, s.z);
    if (swap & SWAP_XZ) std::swap(s.x, s.z);
    if (swap & SWAP_XY) std::swap(s.x, s.y);
    return s;
}

void CAxisExchanger::SetImage(const CImage* image) {
    const char* function = "TELV::CAxisExchanger::SetImage";
    if (image == nullptr) throw CExBadParam(TELV_EXLOC0(function), "Parameter 'pImage' is missing!");
    // Totals are compared, not shapes, since a swap changes the shape: (2,3,4) fits (4,2,3).
    if (Elements(*image) != Elements(*m_pTarget))
        throw CException(TELV_EXLOC0(function), "Image does not fit into final image!");
    if (image->Type().BytesPerPixel() != m_pTarget->Type().BytesPerPixel())
        throw CException(TELV_EXLOC0(function), "Given image and final image bytes per pixel do not match!");
    const CSize& s = image->Size();
    SmartCopy(image, 0, s.x, s.y, s.z, function, "Image does not fit into final image!");
}

void CAxisExchanger::AddSlice(const CImage* slice, std::uint32_t index) {
    const char* function = "TELV::CAxisExchanger::AddSlice";
    if (slice == nullptr) throw CExBadParam(TELV_EXLOC0(function), "Parameter 'pSliceImage' is missing!");
    if (slice->Size().x > 1 && slice->Size().z > 1)
        throw CException(TELV_EXLOC0(function), "Image is not 2-dimensional!");
    if (slice->Type().BytesPerPixel() != m_pTarget->Type().BytesPerPixel())
        throw CException(TELV_EXLOC0(function), "Slice and image bytes per pixel do not match!");
    InsertSlice(slice, index);
}

void CAxisExchanger::InsertSlice(const CImage* slice, std::uint32_t index) {
    const char* function = "TELV::CAxisExchanger::InsertSlice";
    if (slice == nullptr) throw CExBadParam(TELV_EXLOC0(function), "Parameter 'pSrcSlice' is missing!");
    const char* tooSmall = "Cannot insert slice at given index! Image not large enough!";
    // Slices stack along source x, so index counts steps of m_steps.x. The test below is coarse;
    // SmartCopy checks the whole reach of the write.
    const std::uint64_t offset = static_cast<std::uint64_t>(index) * static_cast<std::uint64_t>(m_steps.x);
    const std::uint64_t targetBytes =
        static_cast<std::uint64_t>(m_pTarget->Type().BytesPerPixel()) * static_cast<std::uint64_t>(Elements(*m_pTarget));
    if (offset > targetBytes) throw CException(TELV_EXLOC0(function), tooSmall);
    // A slice of one column (x extent 1) keeps its rows along z: y is then
    // the direction along a row, so that every element of it is copied.
    const CSize& s = slice->Size();
    // A slice of (4,3,1) is read as 3 rows of 4, one of (1,3,5) as 5 rows of 3.
    if (s.x == 1 && s.z > 1)
        SmartCopy(slice, offset, 1, s.z, s.y, function, tooSmall);
    else
        SmartCopy(slice, offset, 1, s.y, s.x, function, tooSmall);
}

void CAxisExchanger::SmartCopy(const CImage* source, std::uint64_t destOffset, std::int64_t nx, std::int64_t ny,
                               std::int64_t nz, const char* function, const char* fitMessage) {
    const std::int64_t px = m_steps.x, py = m_steps.y, pz = m_steps.z;
    if (pz == 0) throw CException(TELV_EXLOC0(function), "Illegal x offset!");
    const std::int64_t e = ElementSize(*source);
    // The run is the longest stretch that is contiguous in the target too. For extents (2,3,4) and
    // e 2, steps (24,8,2) give one run of 24 elements, while steps (8,16,2) break at py and give
    // six runs of 4.
    std::int64_t run;
    if (pz != e)
        run = 1;
    else if (py != nz * pz)
        run = nz;
    else if (px != ny * py)
        run = ny * nz;
    else
        run = nx * ny * nz;
    if (run * e == 0) throw CException(TELV_EXLOC0(function), "Number of adjacent bytes is invalid (=0)!");

    // Neither side may be left: the source is read sequentially, the last
    // unit's farthest element must end inside the target.
    const int units = UnitsOf(*source);
    const std::int64_t count = nx * ny * nz;
    // Channel blocks lie a whole target channel apart, even when the source is a single slice.
    const std::int64_t unitStride =
        static_cast<std::int64_t>(source->Type().BytesPerChannel()) * Elements(*m_pTarget);
    // Bytes from the first element written to the end of the last: one unit of (2,3,4) with steps
    // (12,4,1) and e 1 gives 12 + 8 + 3 + 1 = 24.
    const std::int64_t reach = (units - 1) * (units > 1 ? unitStride : 0) + (nx - 1) * px + (ny - 1) * py +
                               (nz - 1) * pz + e;
    // Empty extents that passed the run test, such as nx 0 with run 1, copy nothing and raise no
    // exception.
    if (count <= 0) return;
    if (px < 0 || py < 0 || static_cast<std::uint64_t>(units) * count * e > source->Buffer().Size() ||
        destOffset + static_cast<std::uint64_t>(reach) > m_pTarget->Buffer().Size())
        throw CException(TELV_EXLOC0(function), fitMessage);

    // Not reset between units, because the channel blocks follow one another in the source.
    const unsigned char* cursor = source->Buffer().Ptr();
    for (int u = 0; u < units; ++u) {
        unsigned char* base = m_pTarget->Buffer().Ptr() + destOffset + (units > 1 ? u * unitStride : 0);
        // Run lengths can coincide when an extent is 1; the widest matching branch then copies the
        // same bytes in fewer calls.
        if (run == count) {
            std::memcpy(base, cursor, static_cast<size_t>(count * e));
            cursor += count * e;
        } else if (run == ny * nz) {
            for (std::int64_t i = 0; i < nx; ++i, cursor += run * e)
                std::memcpy(base + i * px, cursor, static_cast<size_t>(run * e));
        } else if (run == nz) {
            for (std::int64_t i = 0; i < nx; ++i)
                for (std::int64_t j = 0; j < ny; ++j, cursor += run * e)
                    std::memcpy(base + i * px + j * py, cursor, static_cast<size_t>(run * e));
        } else {
            for (std::int64_t i = 0; i < nx; ++i)
                for (std::int64_t j = 0; j < ny; ++j, cursor += nz * e)
                    Impl::CopyRun(base + i * px + j * py, pz, cursor, e, nz, e);
        }
    }
}

void CAxisExchanger::RemapPixels(CImage* image, int bit) {
    const std::int64_t n = image->Size().x;
    const std::int64_t e = ElementSize(*image);
    const int units = UnitsOf(*image);
    const std::int64_t block = n * n * n * e;
    if (static_cast<std::uint64_t>(units) * static_cast<std::uint64_t>(block) > image->Buffer().Size())
        throw CExBadParam(TELV_EXLOC0("TELV::CAxisExchanger::RemapPixels"), "Image is not a cube!");
    // Steps come from n and e, not from the image's strides, so the cube must be packed; n 4 and e
    // 2 give 2, 8 and 32.
    const std::int64_t fast = e, mid = n * e, slow = n * n * e;
    for (int u = 0; u < units; ++u) {
        unsigned char* base = image->Buffer().Ptr() + (units > 1 ? u * image->Type().BytesPerChannel() * n * n * n : 0);
        switch (bit) {
            case SWAP_XY: TransposePairs(base, n, e, fast, mid, slow); break;
            case SWAP_XZ: TransposePairs(base, n, e, fast, slow, mid); break;
            case SWAP_YZ: TransposePairs(base, n, e, mid, slow, fast); break;
            default: break;
        }
    }
}

void CAxisExchanger::ChangeLocality(CImage* image, LocalitySwap swap) {
    ChangeLocalityDirectly(image, swap);
}

void CAxisExchanger::ChangeLocalityDirectly(CImage* image, LocalitySwap swap) {
    const char* function = "TELV::CAxisExchanger::ChangeLocalityDirectly";
    if (image == nullptr) throw CException(TELV_EXLOC0(function), "Parameter 'pImage' is missing!");
    const CSize& s = image->Size();
    if (s.x != s.y || s.x != s.z) throw CExBadParam(TELV_EXLOC0(function), "Image is not a cube!");
    // Swaps do not commute, so this fixed order is part of the result when several bits are set.
    for (int bit : {SWAP_XY, SWAP_XZ, SWAP_YZ})
        if (swap & bit) RemapPixels(image, bit);
}

// Takes over the image and returns the one to use from then on: the same pointer for a cube,
// otherwise a new image with the old one deleted. If an exception leaves this method, the caller
// still owns the original.
CImage* CAxisExchanger::ConvertToLocality(CImage* image, LocalitySwap swap) {
    if (image == nullptr)
        throw CException(TELV_EXLOC0("TELV::CAxisExchanger::ConvertToLocality"), "Parameter 'pImage' is missing!");
    const CSize& s = image->Size();
    if (s.x == s.y && s.x == s.z) {
        ChangeLocalityDirectly(image, swap);
        return image;
    }
    CSize n(s.x, s.y, s.z);
    if (swap & SWAP_XY) std::swap(n.x, n.y);
    if (swap & SWAP_XZ) std::swap(n.x, n.z);
    if (swap & SWAP_YZ) std::swap(n.y, n.z);
    // Whole pixels are the elements of interleaved types.
    const std::int64_t e = Impl::IsInterleavedLayout(image->Type()) ? image->Type().BytesPerPixel()
                                                                    : image->Type().BytesPerChannel();
    // Makes z the contiguous axis: n (3,2,4) with e 2 gets strides (16,8,2).
    auto result = std::make_unique<CImage>(image->Type(), n, CSize(e * n.z * n.y, e * n.z, e));
    CAxisExchanger exchanger(result.get(), swap);
    exchanger.SetImage(image);
    // Deleted only once the copy has succeeded; until then result frees the new image on an
    // exception.
    delete image;
    return result.release();
}

}  // namespace TELV
