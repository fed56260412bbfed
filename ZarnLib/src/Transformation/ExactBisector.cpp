/*
 * Writes a text table of integer vectors sorted by squared length, and uses it to turn a squared
 * distance map into angles or pass flags for the voxels of a mask. Run does the work for both
 * public entry points: it validates the images, loads the part of the table the map needs, expands
 * the vectors into symmetric offsets, then walks the volume plane by plane. The table must exist
 * before Run is called. Its file name lives in one string shared by the whole class, so a name
 * given to one call also serves later calls that give none.
 */
#include "ZarnTransformation/ExactBisector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "ZarnTransformation/LutFiles.h"
#include "ZarnTransformation/TableText.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV {

namespace {

// The function-local static is created on first use and handed out by reference, so a caller that
// assigns to the result changes the name for the whole class.
std::string& FilenameLut() {
    static std::string name = "bslut.lut";
    return name;
}

const char* const c_szCaption = "Performing Exact Medial Axis Transformation...";

// Regions are acquired with inclusive corners, hence size minus 1 on each axis: a 10 x 10 x 10
// image ends at (9, 9, 9).
CPos LastCorner(const CSize& s) { return CPos(s.x - 1, s.y - 1, s.z - 1); }

// Copying the bytes avoids any demand on the alignment or the declared type of the pixel memory,
// which is addressed here by byte strides.
std::uint32_t Read32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

CExactBisector::CExactBisector() : CAlgorithm(nullptr, nullptr) {}
CExactBisector::CExactBisector(const CExactBisector& other) = default;
CExactBisector& CExactBisector::operator=(const CExactBisector& other) = default;
CExactBisector::~CExactBisector() = default;

// Hands out the shared string itself, not a copy: assigning to it sets the table name for later
// calls on any instance.
std::string& CExactBisector::Lut() { return FilenameLut(); }

// Builds the table as a counting sort in two identical sweeps over a >= b >= c: the first counts
// the vectors of each squared length, the second puts each vector in its slot. Both sweeps must
// visit and filter the same vectors, or the slots no longer match the counts. The argument checks
// come before the shared name is touched, so a rejected call leaves it as it was.
void CExactBisector::Bisector3dTable(const std::string& file, std::uint64_t entries) {
    const char* const function = "TELV::CExactBisector::Bisector3dTable";
    if (file.empty()) throw CException(TELV_EXLOC0(function), "Bisector3dTable(): The filename must not be empty.");
    if (entries == 0) throw CException(TELV_EXLOC0(function), "Bisector3dTable(): Number of entries must be positive.");
    if (entries > c_nMaxEntries)
        throw CException(TELV_EXLOC0(function), CString("Bisector3dTable(): Number of entries is limited to %1.")
                                                    .Arg(static_cast<long long>(c_nMaxEntries))
                                                    .c_str());
    const std::string name = Impl::TakeLutName(FilenameLut(), file);
    const std::int64_t N = static_cast<std::int64_t>(entries);
    // The floating-point root is only a first guess; the two loops move it to the exact integer
    // floor of the root before it bounds the sweeps.
    std::int64_t R = static_cast<std::int64_t>(std::sqrt(static_cast<double>(entries)));
    while (R * R > N) --R;
    while ((R + 1) * (R + 1) <= N) ++R;
    // The sweeps run up to and including R, and the v <= N tests drop what is too long. For N = 10
    // the root is 3 and R becomes 4, whose square 16 is already filtered out.
    R += 1;
    // Two more slots than N: squared lengths 0 to N need N + 1 starts, and the last slot ends up
    // holding the total.
    std::vector<std::uint64_t> index(static_cast<std::size_t>(N) + 2, 0);
    for (std::int64_t a = 0; a <= R; ++a)
        for (std::int64_t b = 0; b <= a; ++b)
            for (std::int64_t c = 0; c <= b; ++c) {
                const std::int64_t v = a * a + b * b + c * c;
                // Counting one slot higher makes the running sum below exclusive, so that index[v]
                // leaves out the vectors of length v itself.
                if (v <= N) ++index[static_cast<std::size_t>(v) + 1];
            }
    // For N = 3 the lengths 0, 1, 2 and 3 have one vector each, so the counts 0 1 1 1 1 become 0 1
    // 2 3 4, and M is 4.
    for (std::size_t v = 1; v < index.size(); ++v) index[v] += index[v - 1];
    const std::uint64_t M = index.back();
    std::vector<StVector> vectors(static_cast<std::size_t>(M));
    // The next free slot of each squared length. It is a copy because the sweep below advances it,
    // while index is still needed unchanged for the file.
    std::vector<std::uint64_t> placed(index.begin(), index.end() - 1);
    for (std::int64_t a = 0; a <= R; ++a)
        for (std::int64_t b = 0; b <= a; ++b)
            for (std::int64_t c = 0; c <= b; ++c) {
                const std::int64_t v = a * a + b * b + c * c;
                // The sweep goes up in a, then b, then c, so vectors of equal length land in that
                // order: for 9, (2, 2, 1) comes before (3, 0, 0).
                if (v <= N) vectors[static_cast<std::size_t>(placed[static_cast<std::size_t>(v)]++)] = {a, b, c};
            }
    std::string text;
    text.reserve(static_cast<std::size_t>(N) * 8 + static_cast<std::size_t>(M) * 12 + 32);
    text += std::to_string(N) + "\n\n";
    // Stops at N although index has one more entry; that last entry is M, which is written on its
    // own below.
    for (std::int64_t v = 0; v <= N; ++v) text += std::to_string(index[static_cast<std::size_t>(v)]) + "\n";
    text += "\n" + std::to_string(M) + "\n\n";
    for (const StVector& s : vectors)
        text += std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.z) + "\n";
    if (!Impl::WriteTableText(Impl::LutPathForWriting(name), text))
        throw CException(TELV_EXLOC0(function),
                         CString("ExactBisector(): Error saving lookup table to '%1'").Arg(name).c_str());
}

// Returns the largest squared distance in the map, not its root, or 0 if the map holds only zeros.
// Run uses it to decide how much of the table to read.
std::uint32_t CExactBisector::ComputeMaxRadius(const IImage& sedt) {
    const char* const function = "TELV::CExactBisector::ComputeMaxRadius";
    if (sedt.Size().Dim() != 3)
        throw CException(TELV_EXLOC0(function), "ComputeMaxRadius(): Only 3D images are supported at present.");
    if (!(sedt.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC0(function), "ComputeMaxRadius(): SEDT Image is not of type IMAGE_GREY_32.");
    const CSize& s = sedt.Size();
    CAcquiredRegion a(sedt, CPos(0, 0, 0), LastCorner(s), IImage::IAccess::MODE_READ);
    const CSize st = a->Stride();
    const unsigned char* const p = a->Ptr();
    const std::int64_t sx = st.x, sy = st.y, sz = st.z;
    std::uint32_t best = 0;
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y) {
            // Strides are in bytes on each axis, so neither pixels nor rows need to be adjacent in
            // memory.
            const unsigned char* row = p + y * sy + z * sz;
            for (std::int64_t x = 0; x < s.x; ++x) best = std::max(best, Read32(row + x * sx));
        }
    return best;
}

// Fills result with the signed permutations of (a, b, c) that stay inside the image when added to
// (px, py, pz), and returns their number. The entries are offsets, not positions. Repeats are
// kept: (1, 0, 0) gives 48 entries of which 6 are distinct, and at px = 0, away from the other
// borders, the 8 entries pointing to -x are dropped and 40 remain.
std::int64_t CExactBisector::ComputeSymmetries3D(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t px,
                                                 std::int64_t py, std::int64_t pz, const CSize& size,
                                                 std::vector<StVector>& result) {
    static const int signs[8][3] = {{1, 1, 1},  {-1, 1, 1},  {1, -1, 1},  {1, 1, -1},
                                    {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    const std::int64_t perm[6][3] = {{a, b, c}, {a, c, b}, {b, a, c}, {b, c, a}, {c, a, b}, {c, b, a}};
    // The buffer only grows, so it can be reused from call to call; entries from the returned
    // count onwards are left over and must not be read.
    if (result.size() < 48) result.resize(48);
    std::int64_t n = 0;
    for (const auto& s : signs)
        for (const auto& p : perm) {
            const std::int64_t o1 = s[0] * p[0], o2 = s[1] * p[1], o3 = s[2] * p[2];
            if (px + o1 < 0 || px + o1 >= size.x || py + o2 < 0 || py + o2 >= size.y || pz + o3 < 0 ||
                pz + o3 >= size.z)
                continue;
            result[static_cast<std::size_t>(n++)] = {o1, o2, o3};
        }
    return n;
}

// Returns the smallest cosine over all pairs of points seen from p, which belongs to the largest
// angle. From (5, 5, 5), the points (3, 5, 5) and (7, 5, 5) give a dot product of -4 over the root
// of 4 * 4, so -1, an angle of pi.
double CExactBisector::ComputeMaxCosAngle3d(std::int64_t px, std::int64_t py, std::int64_t pz,
                                            const std::vector<StVector>& points, std::int64_t count) {
    if (count == 1) return 1.0;
    // Starts above any real cosine so that the first valid pair replaces it. With no valid pair
    // 100 is returned, which callers clamp to 1, an angle of 0.
    double best = 100.0;
    for (std::int64_t i = 0; i < count; ++i) {
        const StVector& a = points[static_cast<std::size_t>(i)];
        const std::int64_t ux = px - a.x, uy = py - a.y, uz = pz - a.z;
        const std::int64_t uu = ux * ux + uy * uy + uz * uz;
        for (std::int64_t j = i + 1; j < count; ++j) {
            const StVector& b = points[static_cast<std::size_t>(j)];
            const std::int64_t vx = px - b.x, vy = py - b.y, vz = pz - b.z;
            const std::int64_t dot = ux * vx + uy * vy + uz * vz;
            const std::int64_t vv = vx * vx + vy * vy + vz * vz;
            // A point that coincides with p makes this 0 / 0; the resulting NaN fails the
            // comparison below and the pair is ignored. The product is formed in double, so it
            // cannot overflow the integer type.
            const double c = static_cast<double>(dot) / std::sqrt(static_cast<double>(uu) * static_cast<double>(vv));
            if (c < best) best = c;
        }
    }
    return best;
}

// Finds the angle for a single voxel straight from the table: it collects the nearest background
// points of the voxel and its face neighbours into points, without repeats, and takes the arc
// cosine of their smallest cosine. The caller's points vector is cleared first and holds the
// collected positions afterwards. Throws if none is found.
double CExactBisector::ComputeMaxBisectorAngle3d(std::int64_t px, std::int64_t py, std::int64_t pz,
                                                 const unsigned char* distance, const CSize& strides,
                                                 const CSize& extents, const std::vector<std::uint64_t>& index,
                                                 const std::vector<StVector>& vectors, std::vector<StVector>& points) {
    static const std::int64_t steps[7][3] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                             {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return Read32(distance + x * strides.x + y * strides.y + z * strides.z);
    };
    points.clear();
    std::vector<StVector> sym(48);
    for (const auto& s : steps) {
        const std::int64_t qx = px + s[0], qy = py + s[1], qz = pz + s[2];
        if (qx < 0 || qy < 0 || qz < 0 || qx >= extents.x || qy >= extents.y || qz >= extents.z) continue;
        const std::uint64_t v = at(qx, qy, qz);
        // A background voxel has no nearest point to look up, and a squared length without a
        // following index entry has no known end of its group.
        if (v == 0 || v + 1 >= index.size()) continue;
        const std::uint64_t end = std::min<std::uint64_t>(index[static_cast<std::size_t>(v) + 1], vectors.size());
        for (std::uint64_t k = index[static_cast<std::size_t>(v)]; k < end; ++k) {
            const StVector& t = vectors[static_cast<std::size_t>(k)];
            const std::int64_t n = ComputeSymmetries3D(t.x, t.y, t.z, qx, qy, qz, extents, sym);
            for (std::int64_t i = 0; i < n; ++i) {
                const StVector P{qx + sym[static_cast<std::size_t>(i)].x, qy + sym[static_cast<std::size_t>(i)].y,
                                 qz + sym[static_cast<std::size_t>(i)].z};
                // The offset has exactly the squared length stored at q, so a zero at its end is a
                // background point at the nearest distance; other ends are just voxels of the
                // object.
                if (at(P.x, P.y, P.z) != 0) continue;
                bool seen = false;
                for (const StVector& e : points)
                    if (e.x == P.x && e.y == P.y && e.z == P.z) {
                        seen = true;
                        break;
                    }
                if (!seen) points.push_back(P);
            }
        }
    }
    if (points.empty())
        throw CException(TELV_EXLOC0("TELV::CExactBisector::ComputeMaxBisectorAngle3d"),
                         CString("Zero Counter for(%1, %2, %3) is 0 where it should be > 0")
                             .Arg(static_cast<long long>(px))
                             .Arg(static_cast<long long>(py))
                             .Arg(static_cast<long long>(pz))
                             .c_str());
    // Two points seen in the same direction can give a cosine a hair above 1.
    const double c = ComputeMaxCosAngle3d(px, py, pz, points, static_cast<std::int64_t>(points.size()));
    return std::acos(std::min(1.0, std::max(-1.0, c)));
}

// Angles below minAngle are written as 0, and so are voxels outside the mask.
void CExactBisector::ExactBisector(IProgress& progress, const IImage& sedt, const IImage& mask, IImage& out,
                                   float minAngle, const std::string& lutFile) {
    Run(progress, sedt, mask, out, minAngle, lutFile, false);
}

void CExactBisector::BisectorPasses(IProgress& progress, const IImage& sedt, const IImage& mask, IImage& passes,
                                    float minAngle, const std::string& lutFile) {
    Run(progress, sedt, mask, passes, minAngle, lutFile, true);
}

// Shared body of both entry points; passes selects the type of output and how much angle work is
// done. Image and table checks come before the regions of the main pass are opened, so a bad table
// throws without the output having been accessed.
void CExactBisector::Run(IProgress& progress, const IImage& sedt, const IImage& mask, IImage& out, float minAngle,
                         const std::string& lutFile, bool passes) {
    const char* const function = "TELV::CExactBisector::ExactBisector";
    if (sedt.Size().Dim() != 3 || mask.Size().Dim() != 3 || out.Size().Dim() != 3)
        throw CException(TELV_EXLOC0(function), "ExactMedialAxis(): Only 3D images are supported at present.");
    if (!(sedt.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC0(function), "ExactMedialAxis(): SEDT image is not of type IMAGE_GREY_32.");
    if (!(mask.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC0(function), "ExactBisector(): Mask image is not of type IMAGE_BINARY_FG.");
    if (!passes && !(out.Type() == IMAGE_GREY_F))
        throw CException(TELV_EXLOC0(function), "ExactBisector(): Output image is not of type IMAGE_GREY_F.");
    if (passes && !(out.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC0(function), "ExactBisector(): Output image is not of type IMAGE_BINARY_FG.");
    if (!(mask.Size() == sedt.Size()) || !(out.Size() == sedt.Size()))
        throw CException(TELV_EXLOC0(function),
                         CString("ExactBisector(): Images differ in size. SEDT image size is %1, mask image size is "
                                 "%2 but output image size is %3.")
                             .Arg(sedt.Size().ToString())
                             .Arg(mask.Size().ToString())
                             .Arg(out.Size().ToString())
                             .c_str());
    // Done only after the image checks, so a call with unsuitable images does not change the
    // shared name. A table that then fails to load does leave the new name in place.
    const std::string name = Impl::TakeLutName(FilenameLut(), lutFile);
    auto bad = [&]() -> CException {
        return CException(TELV_EXLOC0(function),
                          CString("ExactBisector(): Error loading lookup table from '%1'").Arg(name).c_str());
    };
    Impl::CTableText text;
    if (!text.Load(Impl::LutPathForReading(name))) throw bad();
    // One more than the largest map value, because index[m] counts the vectors shorter than m and
    // must include those of the largest value itself.
    const std::uint64_t m = static_cast<std::uint64_t>(ComputeMaxRadius(sedt)) + 1;
    std::uint64_t N = 0, M = 0;
    // Each index number needs at least a digit and a separator, so a count above half the
    // remaining characters is refused before it sizes the vector.
    if (!text.Unsigned(N) || N > text.Remaining() / 2) throw bad();
    std::vector<std::uint64_t> index(static_cast<std::size_t>(N) + 1);
    for (std::uint64_t v = 0; v <= N; ++v) {
        std::uint64_t& e = index[static_cast<std::size_t>(v)];
        if (!text.Unsigned(e)) throw bad();
        if (v == 0 ? e != 0 : e < index[static_cast<std::size_t>(v) - 1]) throw bad();
    }
    // The last index entry counts vectors shorter than N, while M also includes those of length N,
    // so it may be smaller than M but not larger.
    if (!text.Unsigned(M) || index.back() > M) throw bad();
    // Keeps index[m] and the entry after it inside the index. A table made for 3000 therefore
    // serves maps with values up to 2998.
    if (!(m < N))
        throw CException(TELV_EXLOC0(function),
                         CString("ExactBisector(): Maximum radius in lookup table too small (minimum lookup table "
                                 "radius needed is %1)")
                             .Arg(static_cast<long long>(m + 1))
                             .c_str());
    // Only this many vectors are read; the lines after them stay unparsed. Index entries past m
    // may therefore point beyond the vectors in memory, which is why later lookups clamp to
    // vectors.size().
    const std::uint64_t wanted = index[static_cast<std::size_t>(m)];
    if (!(wanted < M))
        throw CException(TELV_EXLOC0(function),
                         CString("ExactBisector(): Lookup table overflow (number of points (%1) exceeds limit of %2)")
                             .Arg(static_cast<long long>(wanted))
                             .Arg(static_cast<long long>(M))
                             .c_str());
    // Every vector line takes at least six characters.
    if (wanted > text.Remaining() / 6 + 1) throw bad();
    std::vector<StVector> vectors(static_cast<std::size_t>(wanted));
    std::uint64_t length = 0;
    for (std::uint64_t k = 0; k < wanted; ++k) {
        std::int64_t a, b, c;
        if (!text.Signed(a) || !text.Signed(b) || !text.Signed(c)) throw bad();
        // The order a >= b >= c lets later code take the first component as the largest. The upper
        // bound keeps the sum of squares far within 64 bits.
        if (!(a >= b && b >= c && c >= 0) || a > 0xFFFF) throw bad();
        while (length + 1 < index.size() && index[static_cast<std::size_t>(length) + 1] <= k) ++length;
        // The loop above moves length to the group that k falls in, passing over empty ones. No
        // vector has squared length 7, so index[7] and index[8] are both 7, and k = 7 goes from
        // length 6 on to 8, where (2, 2, 0) belongs.
        if (static_cast<std::uint64_t>(a * a + b * b + c * c) != length) throw bad();
        vectors[static_cast<std::size_t>(k)] = {a, b, c};
    }

    const CSize s = sedt.Size();
    // Released only when the run completes: a cancelled (or failed) run
    // leaves an output that copies back on release as it was.
    CCommittedRegion da(sedt, CPos(0, 0, 0), LastCorner(s), IImage::IAccess::MODE_READ);
    CCommittedRegion ma(mask, CPos(0, 0, 0), LastCorner(s), IImage::IAccess::MODE_READ);
    CCommittedRegion oa(out, CPos(0, 0, 0), LastCorner(s), IImage::IAccess::MODE_READWRITE);
    const CSize dst = da->Stride(), mst = ma->Stride(), ost = oa->Stride();
    const unsigned char* dp = da->Ptr();
    const unsigned char* mp = ma->Ptr();
    unsigned char* op = oa->Ptr();
    // Positions as packed coordinates (z, y, x from the high bits down): they
    // sort like the linear index, and an offset is one addition.
    const int wx = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(s.x))),
              wy = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(s.y)));
    // With sizes 100 and 50 the fields are 7 and 6 bits wide, so (3, 2, 1) packs to 8192 + 256 + 3
    // = 8451. Adding the packed offset -1 gives 8450, which is (2, 2, 1). Such a sum is valid only
    // if the target lies in the image; otherwise the fields run into each other.
    auto pack = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(z) << (wx + wy)) |
                                         (static_cast<std::uint64_t>(y) << wx) | static_cast<std::uint64_t>(x));
    };
    // The distinct symmetric images of every table vector, once (equal or
    // zero components repeat images, which give the same points anyway), as
    // offsets, byte offsets in the map and packed offsets; the reach of the
    // vectors of each squared length.
    struct StImage {
        std::int64_t dx, dy, dz, bytes, packed;
    };
    // The images of vector k are images[symStart[k]] up to, not including, images[symStart[k +
    // 1]]. The extra entry closes the range of the last vector.
    std::vector<std::size_t> symStart(vectors.size() + 1, 0);
    std::vector<StImage> images;
    std::vector<std::int64_t> reach(index.size(), 0);
    {
        // A huge box with the vector placed at its centre keeps ComputeSymmetries3D from clipping
        // anything: components are at most 65535. Real image borders are tested later, for each
        // voxel.
        const CSize huge(1 << 30, 1 << 30, 1 << 30);
        std::vector<StVector> sym(48);
        std::uint64_t length = 0;
        for (std::size_t k = 0; k < vectors.size(); ++k) {
            const std::int64_t n = ComputeSymmetries3D(vectors[k].x, vectors[k].y, vectors[k].z, 1 << 29, 1 << 29,
                                                       1 << 29, huge, sym);
            std::vector<std::array<std::int64_t, 3>> own;
            for (std::int64_t i = 0; i < n; ++i) own.push_back({sym[i].x, sym[i].y, sym[i].z});
            // Sorting brings equal images together so that unique can remove them; the 48 entries
            // for (1, 0, 0) shrink to 6.
            std::sort(own.begin(), own.end());
            own.erase(std::unique(own.begin(), own.end()), own.end());
            for (const auto& o : own)
                images.push_back({o[0], o[1], o[2], o[0] * dst.x + o[1] * dst.y + o[2] * dst.z,
                                  o[2] * (std::int64_t{1} << (wx + wy)) + o[1] * (std::int64_t{1} << wx) + o[0]});
            symStart[k + 1] = images.size();
            while (length + 1 < index.size() && index[static_cast<std::size_t>(length) + 1] <= k) ++length;
            // x is the largest component, so this is the furthest any vector of the length extends
            // along an axis. For 9 it is 3, from (3, 0, 0), although (2, 2, 1) reaches only 2.
            reach[static_cast<std::size_t>(length)] = std::max(reach[static_cast<std::size_t>(length)], vectors[k].x);
        }
    }
    // Strides in locals (the byte writes below could alias the fields).
    const std::int64_t msx = mst.x, msy = mst.y, msz = mst.z, osx = ost.x, osy = ost.y, osz = ost.z;
    auto axisAt = [mp, msx, msy, msz](std::int64_t x, std::int64_t y, std::int64_t z) {
        return mp[x * msx + y * msy + z * msz] != 0;
    };
    // The nearest background points of the voxels of one plane that the
    // mask needs (mask voxels and their face neighbours), as packed
    // positions: the points of voxel x + X y are pts[start[i]] ..
    // pts[start[i + 1]].
    struct StPlane {
        std::vector<std::uint32_t> start;
        std::vector<std::int64_t> pts;
    };
    // A ring of three planes indexed by z % 3, enough for a voxel's own plane and the two beside
    // it.
    StPlane planes[3];
    for (StPlane& pl : planes) pl.start.assign(static_cast<std::size_t>(s.x * s.y) + 1, 0);
    // Fills the ring slot of plane z, replacing the plane computed three earlier. x runs fastest,
    // so i equals x + s.x * y, the same formula the main loop uses for its lookup.
    auto computePlane = [&](std::int64_t z) {
        StPlane& pl = planes[z % 3];
        pl.pts.clear();
        std::size_t i = 0;
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x, ++i) {
                // Recorded before any of the skips below, so a voxel that is skipped still gets a
                // valid, empty range.
                pl.start[i] = static_cast<std::uint32_t>(pl.pts.size());
                const bool needed = axisAt(x, y, z) || (x > 0 && axisAt(x - 1, y, z)) ||
                                    (x + 1 < s.x && axisAt(x + 1, y, z)) || (y > 0 && axisAt(x, y - 1, z)) ||
                                    (y + 1 < s.y && axisAt(x, y + 1, z)) || (z > 0 && axisAt(x, y, z - 1)) ||
                                    (z + 1 < s.z && axisAt(x, y, z + 1));
                if (!needed) continue;
                const unsigned char* q = dp + x * dst.x + y * dst.y + z * dst.z;
                const std::uint64_t v = Read32(q);
                // Background voxels contribute no points of their own; the second test protects
                // the index[v + 1] read that follows.
                if (v == 0 || v + 1 >= index.size()) continue;
                const std::uint64_t end = std::min<std::uint64_t>(index[static_cast<std::size_t>(v) + 1], vectors.size());
                const std::int64_t r = reach[static_cast<std::size_t>(v)];
                // When the reach fits on all six sides no image of this length can leave the
                // volume, so the border test is needed only near the edges.
                const bool inner = x >= r && y >= r && z >= r && x + r < s.x && y + r < s.y && z + r < s.z;
                const std::int64_t here = pack(x, y, z);
                for (std::size_t j = symStart[static_cast<std::size_t>(index[static_cast<std::size_t>(v)])];
                     j < symStart[static_cast<std::size_t>(end)]; ++j) {
                    const StImage& o = images[j];
                    if (!inner) {
                        const std::int64_t px = x + o.dx, py = y + o.dy, pz = z + o.dz;
                        // Must come before the map is read at the offset, since both the byte
                        // offset and the packed sum are meaningful only inside the image.
                        if (px < 0 || py < 0 || pz < 0 || px >= s.x || py >= s.y || pz >= s.z) continue;
                    }
                    if (Read32(q + o.bytes) != 0) continue;
                    pl.pts.push_back(here + o.packed);
                }
            }
        // i now equals the number of voxels in the plane; this entry closes the range of the last
        // one.
        pl.start[i] = static_cast<std::uint32_t>(pl.pts.size());
    };
    static const std::int64_t steps[7][3] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                             {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    // Used to take x and y out of a packed position. z sits above them and needs only a shift.
    const std::uint64_t maskX = (std::uint64_t{1} << wx) - 1, maskY = (std::uint64_t{1} << wy) - 1;
    // Whether voxel (x, y, z) has a nearest background point in the image.
    // For that test, the images of each squared length nearest in memory
    // first (same plane, same row): any one found will do.
    std::vector<StImage> nearFirst;
    std::vector<std::size_t> nearStart;
    // Exactly the case in which angles below is false, a NaN minimum included. The two conditions
    // have to stay in step, because hasPoint relies on this list.
    if (passes && !(minAngle > 0.0f)) {
        nearStart.assign(index.size(), 0);
        for (std::size_t v = 0; v + 1 < index.size(); ++v) {
            nearStart[v] = nearFirst.size();
            // Clamped because only the wanted vectors were loaded; lengths beyond them get an
            // empty range.
            const std::size_t from = symStart[std::min<std::size_t>(static_cast<std::size_t>(index[v]), vectors.size())],
                              to = symStart[std::min<std::size_t>(static_cast<std::size_t>(index[v + 1]), vectors.size())];
            nearFirst.insert(nearFirst.end(), images.begin() + static_cast<std::ptrdiff_t>(from),
                             images.begin() + static_cast<std::ptrdiff_t>(to));
            // Sorts just the group appended in this round. Earlier groups keep their place, so
            // nearStart stays valid.
            std::stable_sort(nearFirst.begin() + static_cast<std::ptrdiff_t>(nearStart[v]), nearFirst.end(),
                             [](const StImage& a, const StImage& b) {
                                 return std::make_pair(std::abs(a.dz), std::abs(a.dy)) <
                                        std::make_pair(std::abs(b.dz), std::abs(b.dy));
                             });
        }
        nearStart.back() = nearFirst.size();
    }
    // The same search as in computePlane, but it stops at the first background point. A background
    // voxel itself answers false, so its neighbours have to supply the point.
    auto hasPoint = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        const unsigned char* q = dp + x * dst.x + y * dst.y + z * dst.z;
        const std::uint64_t v = Read32(q);
        if (v == 0 || v + 1 >= index.size()) return false;
        const std::int64_t r = reach[static_cast<std::size_t>(v)];
        const bool inner = x >= r && y >= r && z >= r && x + r < s.x && y + r < s.y && z + r < s.z;
        for (std::size_t j = nearStart[static_cast<std::size_t>(v)]; j < nearStart[static_cast<std::size_t>(v) + 1]; ++j) {
            const StImage& o = nearFirst[j];
            if (!inner) {
                const std::int64_t px = x + o.dx, py = y + o.dy, pz = z + o.dz;
                if (px < 0 || py < 0 || pz < 0 || px >= s.x || py >= s.y || pz >= s.z) continue;
            }
            if (Read32(q + o.bytes) == 0) return true;
        }
        return false;
    };
    // The pass test needs the angles only for a minimum above 0; any angle
    // reaches a minimum of 0 or below, none reaches NaN.
    const bool angles = !passes || minAngle > 0.0f;
    const bool allPass = minAngle <= 0.0f;
    // Builds the exception and leaves the throw to the caller; location and text match those of
    // ComputeMaxBisectorAngle3d.
    auto zeroCounter = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return CException(TELV_EXLOC0("TELV::CExactBisector::ComputeMaxBisectorAngle3d"),
                          CString("Zero Counter for(%1, %2, %3) is 0 where it should be > 0")
                              .Arg(static_cast<long long>(x))
                              .Arg(static_cast<long long>(y))
                              .Arg(static_cast<long long>(z))
                              .c_str());
    };
    // The bisector value reaches minAngle when the arc cosine of a cosine
    // does (the value falls as the cosine grows).
    auto reaches = [&](double c) { return static_cast<float>(std::acos(std::min(1.0, std::max(-1.0, c)))) >= minAngle; };
    // Both buffers are declared outside the loops so that their capacity is reused from voxel to
    // voxel.
    std::vector<std::int64_t> found;
    std::vector<StVector> points;
    progress.Start(static_cast<int>(s.z), c_szCaption);
    bool cancelled = false;
    for (std::int64_t z = 0; z < s.z; ++z) {
        if (progress.IsCanceled()) {
            cancelled = true;
            break;
        }
        if (angles) {
            // Only the first round computes its own plane; later rounds find it ready from the
            // round before. Computing z + 1 overwrites z - 2, which is no longer read, so z - 1, z
            // and z + 1 are available below.
            if (z == 0) computePlane(0);
            if (z + 1 < s.z) computePlane(z + 1);
        }
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                float value = 0.0f;
                bool pass = false;
                if (axisAt(x, y, z) && !angles) {
                    bool any = false;
                    for (const auto& st : steps) {
                        const std::int64_t qx = x + st[0], qy = y + st[1], qz = z + st[2];
                        if (qx < 0 || qy < 0 || qz < 0 || qx >= s.x || qy >= s.y || qz >= s.z) continue;
                        if (hasPoint(qx, qy, qz)) {
                            any = true;
                            break;
                        }
                    }
                    // The angle is not needed here, but a voxel without any point is still an
                    // error, as it is when angles are computed.
                    if (!any) throw zeroCounter(x, y, z);
                    // False for a NaN minimum, so such a run still checks the voxels but marks
                    // none.
                    pass = allPass;
                } else if (axisAt(x, y, z)) {
                    // The nearest background points of the voxel and its face
                    // neighbours, as distinct positions.
                    found.clear();
                    for (const auto& st : steps) {
                        const std::int64_t qx = x + st[0], qy = y + st[1], qz = z + st[2];
                        if (qx < 0 || qy < 0 || qz < 0 || qx >= s.x || qy >= s.y || qz >= s.z) continue;
                        const StPlane& pl = planes[qz % 3];
                        const std::size_t i = static_cast<std::size_t>(qx + s.x * qy);
                        found.insert(found.end(), pl.pts.begin() + pl.start[i], pl.pts.begin() + pl.start[i + 1]);
                    }
                    if (found.empty()) throw zeroCounter(x, y, z);
                    // Neighbouring voxels often share nearest points. Sorting makes the repeats
                    // adjacent for unique, which keeps the quadratic pair loop short.
                    std::sort(found.begin(), found.end());
                    found.erase(std::unique(found.begin(), found.end()), found.end());
                    points.clear();
                    for (std::int64_t f : found) {
                        const std::uint64_t u = static_cast<std::uint64_t>(f);
                        points.push_back({static_cast<std::int64_t>(u & maskX),
                                          static_cast<std::int64_t>((u >> wx) & maskY),
                                          static_cast<std::int64_t>(u >> (wx + wy))});
                    }
                    if (passes) {
                        // The smallest cosine, until one gives an angle that
                        // reaches the minimum (a single point: angle 0).
                        double best = 100.0;
                        // With a single point the inner loop has no pair and pass stays false,
                        // which is right because this branch runs only for a minimum above 0.
                        for (std::size_t i = 0; i < points.size() && !pass; ++i) {
                            const StVector& a = points[i];
                            const std::int64_t ux = x - a.x, uy = y - a.y, uz = z - a.z;
                            const std::int64_t uu = ux * ux + uy * uy + uz * uz;
                            for (std::size_t j = i + 1; j < points.size(); ++j) {
                                const StVector& b = points[j];
                                const std::int64_t vx = x - b.x, vy = y - b.y, vz = z - b.z;
                                const std::int64_t dot = ux * vx + uy * vy + uz * vz;
                                const std::int64_t vv = vx * vx + vy * vy + vz * vz;
                                const double c =
                                    static_cast<double>(dot) / std::sqrt(static_cast<double>(uu) * static_cast<double>(vv));
                                // Only a new smallest cosine can reach the minimum when the
                                // earlier ones did not, so the arc cosine is worked out just for
                                // those.
                                if (c < best) {
                                    best = c;
                                    if (reaches(best)) {
                                        pass = true;
                                        break;
                                    }
                                }
                            }
                        }
                    } else {
                        const double c = ComputeMaxCosAngle3d(x, y, z, points, static_cast<std::int64_t>(points.size()));
                        // Rounding can push the cosine slightly outside -1 to 1, where acos gives
                        // NaN; the clamp also turns the start value 100 into an angle of 0.
                        const double angle = std::acos(std::min(1.0, std::max(-1.0, c)));
                        // The comparison is made in double, before the angle is narrowed for
                        // storage. A NaN minimum compares false and keeps the angle.
                        value = angle < static_cast<double>(minAngle) ? 0.0f : static_cast<float>(angle);
                    }
                }
                // Written for voxels outside the mask too, with 0, so a completed run leaves no
                // earlier output values behind.
                if (passes)
                    op[x * osx + y * osy + z * osz] = pass ? 1 : 0;
                else
                    std::memcpy(op + x * osx + y * osy + z * osz, &value, 4);
            }
        progress.Step(1, nullptr);
    }
    // On cancellation neither the commits nor Finish are reached; an exception thrown in the loops
    // skips them in the same way.
    if (!cancelled) {
        da.Commit();
        ma.Commit();
        oa.Commit();
        progress.Finish();
    }
}

}  // namespace TELV
