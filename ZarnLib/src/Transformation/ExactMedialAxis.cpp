/*
 * Finds the medial axis of a 3D squared Euclidean distance image and builds the look-up table the
 * test relies on. MedialAxis3dTable grows balls of rising squared radius, adds a vector when the
 * existing ones fail to reject a ball voxel, and saves the vectors and thresholds as text. An
 * image run checks its input, takes the largest distance, loads that text through ReadTable and
 * scans slice by slice. A voxel is dropped once a neighbour along a table vector reaches the
 * threshold for the voxel's own distance. The table has to exist before an image run, and its file
 * name is shared process-wide.
 */
#include "ZarnTransformation/ExactMedialAxis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "ZarnTransformation/LutFiles.h"
#include "ZarnTransformation/TableText.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CSystemInfo.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV {

namespace {

const char* const c_szCaption = "Performing Exact Medial Axis Transformation...";

// The name lives in a function-local static, created on the first call. Lut() returns this same
// reference, so a change made through one object is seen by the others.
std::string& FilenameLut() {
    static std::string name = "malut.lut";
    return name;
}

// The 48 symmetric images of (X, Y, Z): eight sign patterns, six
// permutations each.
void Symmetries(std::int64_t X, std::int64_t Y, std::int64_t Z, std::int64_t out[48][3]) {
    static const int signs[8][3] = {{1, 1, 1},  {-1, 1, 1},  {1, -1, 1},  {1, 1, -1},
                                    {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    const std::int64_t perm[6][3] = {{X, Y, Z}, {X, Z, Y}, {Y, X, Z}, {Y, Z, X}, {Z, X, Y}, {Z, Y, X}};
    // Repeated images are kept: (1, 0, 0) fills 48 rows with 6 distinct vectors, (2, 1, 0) has 24
    // distinct ones and (3, 2, 1) has 48.
    int k = 0;
    for (const auto& s : signs)
        for (const auto& p : perm) {
            out[k][0] = s[0] * p[0];
            out[k][1] = s[1] * p[1];
            out[k][2] = s[2] * p[2];
            ++k;
        }
}

// One weighting prepared for a scan: its distinct symmetric images (equal
// or zero components repeat images, whose test is the same) as vectors and
// as byte offsets, and the reach that decides when no bound test is needed.
struct StPrepared {
    std::int64_t v[48][3];
    std::int64_t bytes[48];
    int n;
    // Largest component of the weighting. One number serves all three axes because the symmetric
    // images move that component to every axis.
    std::int64_t reach;
};

// Scans one acquired image with one table. It holds plain pointers to both, so the region and the
// table must outlive it, and Prepare must run before IsAxis: with nothing prepared, IsAxis accepts
// every voxel.
struct CAxisScan {
    const unsigned char* data;
    CSize stride, size;
    const CExactMedialAxis::StTable* table;
    std::vector<StPrepared> prepared;

    // Prepares the first n weightings; n must not exceed the mask's count. The byte offsets are
    // built from stride, so they fit just the region whose stride was set beforehand.
    void Prepare(std::int64_t n) {
        prepared.resize(static_cast<std::size_t>(n));
        for (std::int64_t j = 0; j < n; ++j) {
            const auto& w = table->mask.m_aWeighting[j];
            StPrepared& p = prepared[static_cast<std::size_t>(j)];
            std::int64_t all[48][3];
            Symmetries(w.m_nX, w.m_nY, w.m_nZ, all);
            p.n = 0;
            for (const auto& a : all) {
                bool seen = false;
                // A linear search is enough here, since at most 48 vectors are compared and this
                // runs once per weighting, not once per voxel.
                for (int k = 0; k < p.n && !seen; ++k) seen = p.v[k][0] == a[0] && p.v[k][1] == a[1] && p.v[k][2] == a[2];
                if (seen) continue;
                p.v[p.n][0] = a[0];
                p.v[p.n][1] = a[1];
                p.v[p.n][2] = a[2];
                ++p.n;
            }
            for (int k = 0; k < p.n; ++k) p.bytes[k] = p.v[k][0] * stride.x + p.v[k][1] * stride.y + p.v[k][2] * stride.z;
            p.reach = std::max({w.m_nX, w.m_nY, w.m_nZ});
        }
    }
    // The axis test of voxel (x, y, z) with squared distance f (< Rmax).
    bool IsAxis(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t f) const {
        const unsigned char* here = data + x * stride.x + y * stride.y + z * stride.z;
        const std::uint64_t rMax = table->rMax;
        for (std::size_t j = 0; j < prepared.size(); ++j) {
            const StPrepared& p = prepared[j];
            // Row j holds the thresholds of weighting j, one column per squared distance. The
            // column is not range-checked, so f must be below rMax; LoadForImage ensures that by
            // comparing the image maximum with the table. An entry of 0 rejects the voxel as soon
            // as one neighbour lies in the image.
            const std::uint64_t t = table->entries[j * rMax + f];
            const std::int64_t r = p.reach;
            // When the whole reach fits inside the image, no neighbour needs its own bound test.
            // With size 10 and reach 2, coordinates 2 to 7 take this path: 7 + 2 = 9 is still a
            // valid index, while 8 + 2 = 10 is not.
            if (x >= r && y >= r && z >= r && x + r < size.x && y + r < size.y && z + r < size.z) {
                for (int k = 0; k < p.n; ++k) {
                    std::uint32_t v;
                    std::memcpy(&v, here + p.bytes[k], 4);
                    // A value equal to the threshold already covers the voxel's ball, so the test
                    // is >= and not >. One such neighbour settles the result, and the remaining
                    // weightings need not be read.
                    if (v >= t) return false;
                }
            } else {
                for (int k = 0; k < p.n; ++k) {
                    const std::int64_t qx = x + p.v[k][0], qy = y + p.v[k][1], qz = z + p.v[k][2];
                    // Neighbours outside the image are skipped and can't reject a voxel. The test
                    // has to come before the read, because the byte offset alone would wrap into
                    // another row or leave the buffer.
                    if (qx < 0 || qy < 0 || qz < 0 || qx >= size.x || qy >= size.y || qz >= size.z) continue;
                    std::uint32_t v;
                    std::memcpy(&v, here + p.bytes[k], 4);
                    if (v >= t) return false;
                }
            }
        }
        return true;
    }
};

// Loads the class-wide table after the image checks: name, file, radius check.
void LoadForImage(const char* function, const std::string& lutFile, CExactMedialAxis::StTable& table,
                  std::uint32_t maxRadius) {
    const std::string name = Impl::TakeLutName(FilenameLut(), lutFile);
    CExactMedialAxis::ReadTable(Impl::LutPathForReading(name), name, table, function);
    // Column entries exist for the squared radii 0 .. Rmax - 1 only.
    if (maxRadius != 0 && maxRadius >= table.rMax)
        throw CException(TELV_EXLOC0(function),
                         CString("ExactMedialAxis(): Maximum radius in lookup table too small (minimum lookup table "
                                 "radius needed is %1, current max is %2)")
                             .Arg(static_cast<long long>(maxRadius) + 1)
                             .Arg(static_cast<long long>(table.rMax))
                             .c_str());
}

// The scan reads each voxel as a 32-bit unsigned value from a three-axis stride, so any other type
// or dimension has to be refused before a region is acquired.
void CheckSedt(const char* function, const IImage& sedt) {
    if (sedt.Size().Dim() != 3)
        throw CException(TELV_EXLOC0(function), "ExactMedialAxis(): Only 3D images are supported at present.");
    if (!(sedt.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC0(function), "ExactMedialAxis(): SEDT image is not of type IMAGE_GREY_32.");
}

// Regions are given by inclusive corners, so a 10 x 10 x 10 image ends at (9, 9, 9).
CPos LastCorner(const CSize& s) { return CPos(s.x - 1, s.y - 1, s.z - 1); }

}  // namespace

CExactMedialAxis::CExactMedialAxis() : CAlgorithm(nullptr, nullptr) {}
CExactMedialAxis::CExactMedialAxis(const CExactMedialAxis& other) = default;
CExactMedialAxis& CExactMedialAxis::operator=(const CExactMedialAxis& other) = default;
CExactMedialAxis::~CExactMedialAxis() = default;

std::string& CExactMedialAxis::Lut() { return FilenameLut(); }

// ------------------------------------------------------------------ reading

void CExactMedialAxis::ReadTable(const std::string& path, const std::string& shownName, StTable& table,
                                 const char* function) {
    // Builds the exception but leaves the throw to the caller. It reports the shown name, not the
    // path, and carries the function name passed in, so the error points to the public method that
    // asked for the table.
    auto bad = [&]() -> CException {
        return CException(TELV_EXLOC0(function),
                          CString("ExactMedialAxis(): Error loading lookup table from '%1'").Arg(shownName).c_str());
    };
    Impl::CTableText text;
    if (path.empty() || !text.Load(path)) throw bad();
    std::int64_t n = 0;
    if (!text.Signed(n)) throw bad();
    // This must precede the loop below, which writes n records into the mask's fixed array. It is
    // also kept apart from the general load error so that the message can name the count required.
    if (n > c_nMaxWeighting)
        throw CException(TELV_EXLOC0(function),
                         CString("ExactMedialAxis(): Lookup table is too big, increase the number of maximum "
                                 "weightings to %1")
                             .Arg(static_cast<long long>(n))
                             .c_str());
    if (n < 0) throw bad();
    // The table is filled in place from here on, so a later throw leaves it partly filled and its
    // contents must then not be used.
    table.mask.m_nCount = n;
    for (std::int64_t i = 0; i < n; ++i) {
        StWeighting& w = table.mask.m_aWeighting[i];
        if (!text.Signed(w.m_nX) || !text.Signed(w.m_nY) || !text.Signed(w.m_nZ) || !text.Signed(w.m_nRadius))
            throw bad();
        // The ordering 0 <= z <= y <= x picks one representative of the 48 images, and 0 < x
        // excludes the null vector, which would compare a voxel with itself. As x is the largest
        // component, its limit bounds all three, and the sum of squares below fits easily in 64
        // bits.
        if (!(0 <= w.m_nZ && w.m_nZ <= w.m_nY && w.m_nY <= w.m_nX && 0 < w.m_nX) || w.m_nX > 65535) throw bad();
        // The weight is not stored in the file; it is always the squared length, so (2, 1, 0)
        // gives 5.
        w.m_nWeight = w.m_nX * w.m_nX + w.m_nY * w.m_nY + w.m_nZ * w.m_nZ;
    }
    std::uint64_t rMax = 0;
    if (!text.Unsigned(rMax) || rMax > c_nMaxRadiusBound) throw bad();
    // Every entry takes at least two characters of the file.
    const std::uint64_t count = static_cast<std::uint64_t>(n) * rMax;
    // Checked before the allocation, so that a short file with a huge radius can't ask for a huge
    // table. The + 1 allows for a last entry with no separator after it: 9 remaining characters
    // can hold five one-digit entries, and 9 / 2 + 1 = 5.
    if (count > text.Remaining() / 2 + 1) throw bad();
    table.rMax = rMax;
    table.entries.assign(static_cast<std::size_t>(count), 0);
    for (std::uint64_t& e : table.entries)
        if (!text.Unsigned(e)) throw bad();
}

// ------------------------------------------------------------------ images

std::uint32_t CExactMedialAxis::ComputeMaxRadius(const IImage& sedt) {
    const char* const function = "TELV::CExactMedialAxis::ComputeMaxRadius";
    if (sedt.Size().Dim() != 3)
        throw CException(TELV_EXLOC0(function), "ComputeMaxRadius(): Only 3D images are supported at present.");
    if (!(sedt.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC0(function), "ComputeMaxRadius(): SEDT Image is not of type IMAGE_GREY_32.");
    const CSize& s = sedt.Size();
    CAcquiredRegion a(sedt, CPos(0, 0, 0), LastCorner(s), IImage::IAccess::MODE_READ);
    const CSize st = a->Stride();
    const unsigned char* base = a->Ptr();
    std::uint32_t best = 0;
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y) {
            const unsigned char* row = base + y * st.y + z * st.z;
            // With a 4-byte step the row is a plain array of 32-bit values and can be read
            // directly. Any other step goes through memcpy, which makes no demand on alignment.
            if (st.x == 4) {
                const auto* p = reinterpret_cast<const std::uint32_t*>(row);
                for (std::int64_t x = 0; x < s.x; ++x) best = std::max(best, p[x]);
            } else {
                for (std::int64_t x = 0; x < s.x; ++x) {
                    std::uint32_t v;
                    std::memcpy(&v, row + x * st.x, 4);
                    best = std::max(best, v);
                }
            }
        }
    return best;
}

// Returns a count, not the index of the last match. It stops at the first larger radius and so
// relies on weightings sorted by m_nRadius, an order the generator keeps by adding them as its
// ball grows. With radii 1, 2, 3 and radius 2 the result is 2.
std::int64_t CExactMedialAxis::ComputeMaxLutVectorIndex(std::uint32_t radius, const MaskG& mask) {
    std::int64_t n = 0;
    while (n < mask.m_nCount && n < c_nMaxWeighting && mask.m_aWeighting[n].m_nRadius <= static_cast<std::int64_t>(radius))
        ++n;
    return n;
}

// Returns how many entries of neighbors are valid; those after that count keep old contents.
// Repeats are not removed, so (1, 0, 0) well inside an image gives 48 offsets, each distinct one
// eight times. That costs time but does not change the axis test.
std::int64_t CExactMedialAxis::ComputeSymmetries3D(const StWeighting& w, std::int64_t x, std::int64_t y,
                                                   std::int64_t z, const CSize& size, Neighbors& neighbors) {
    std::int64_t all[48][3];
    Symmetries(w.m_nX, w.m_nY, w.m_nZ, all);
    std::int64_t n = 0;
    for (const auto& v : all) {
        const std::int64_t qx = x + v[0], qy = y + v[1], qz = z + v[2];
        if (qx < 0 || qy < 0 || qz < 0 || qx >= size.x || qy >= size.y || qz >= size.z) continue;
        neighbors.m_aOffset[n][0] = v[0];
        neighbors.m_aOffset[n][1] = v[1];
        neighbors.m_aOffset[n][2] = v[2];
        ++n;
    }
    return n;
}

// Tests a single voxel without a prepared scan, rebuilding the neighbours for each weighting. Its
// rule is that of CAxisScan::IsAxis, but it also accepts distances beyond the table: if f >= rMax
// every weighting is skipped and the result is true.
bool CExactMedialAxis::IsMedialAxisPoint3d(std::int64_t x, std::int64_t y, std::int64_t z, const unsigned char* data,
                                           const CSize& stride, const CSize& size, const MaskG& mask,
                                           const std::vector<std::uint64_t>& table, std::uint64_t rMax,
                                           std::uint64_t maxRadius) {
    std::uint32_t f;
    std::memcpy(&f, data + x * stride.x + y * stride.y + z * stride.z, 4);
    // The clamp comes before the narrowing cast. Without it a maxRadius of 2^32 would turn into 0
    // and the weightings of larger radius would be left out.
    const std::int64_t n =
        ComputeMaxLutVectorIndex(static_cast<std::uint32_t>(std::min<std::uint64_t>(maxRadius, 0xFFFFFFFFu)), mask);
    Neighbors nb;
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t count = ComputeSymmetries3D(mask.m_aWeighting[j], x, y, z, size, nb);
        const std::uint64_t index = static_cast<std::uint64_t>(j) * rMax + f;
        // The look-up stays inside the table: a radius beyond the columns
        // has no threshold, and no vector can cover it.
        if (f >= rMax || index >= table.size()) continue;
        const std::uint64_t t = table[static_cast<std::size_t>(index)];
        for (std::int64_t k = 0; k < count; ++k) {
            std::uint32_t v;
            std::memcpy(&v,
                        data + (x + nb.m_aOffset[k][0]) * stride.x + (y + nb.m_aOffset[k][1]) * stride.y +
                            (z + nb.m_aOffset[k][2]) * stride.z,
                        4);
            if (v >= t) return false;
        }
    }
    return true;
}

void CExactMedialAxis::ExactMedialAxis(IProgress& progress, const IImage& sedt, IImage& out,
                                       std::uint64_t minSquaredRadius, const std::string& lutFile) {
    const char* const function = "TELV::CExactMedialAxis::ExactMedialAxis";
    // All image checks run before the table file is touched, so a wrong argument is reported ahead
    // of any file error.
    if (sedt.Size().Dim() != 3 || out.Size().Dim() != 3)
        throw CException(TELV_EXLOC0(function), "ExactMedialAxis(): Only 3D images are supported at present.");
    if (!(sedt.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC0(function), "ExactMedialAxis(): SEDT image is not of type IMAGE_GREY_32.");
    if (!(out.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC0(function), "ExactMedialAxis(): Output image is not of type IMAGE_BINARY_FG.");
    if (!(sedt.Size() == out.Size()))
        throw CException(TELV_EXLOC0(function),
                         CString("ExactMedialAxis(): Images differ in size. SEDT image size is %1, but output image "
                                 "size is %2.")
                             .Arg(sedt.Size().ToString())
                             .Arg(out.Size().ToString())
                             .c_str());
    StTable table;
    // The largest distance is needed twice: LoadForImage refuses a table with too few columns for
    // it, and it later limits how many weightings the scan uses.
    const std::uint32_t maxRadius = ComputeMaxRadius(sedt);
    LoadForImage(function, lutFile, table, maxRadius);
    const CSize s = sedt.Size();
    // Released only when the run completes: a cancelled (or failed) run
    // leaves an output that copies back on release as it was.
    CCommittedRegion in(sedt, CPos(0, 0, 0), LastCorner(s), IImage::IAccess::MODE_READ);
    CCommittedRegion wr(out, CPos(0, 0, 0), LastCorner(s), IImage::IAccess::MODE_READWRITE);
    CAxisScan scan{in->Ptr(), in->Stride(), s, &table, {}};
    scan.Prepare(ComputeMaxLutVectorIndex(maxRadius, table.mask));
    const CSize ost = wr->Stride();
    unsigned char* o = wr->Ptr();
    progress.Start(static_cast<int>(s.z), c_szCaption);
    bool cancelled = false;
    for (std::int64_t z = 0; z < s.z; ++z) {
        // Cancelling is noticed between slices, so a slice once begun is finished.
        if (progress.IsCanceled()) {
            cancelled = true;
            break;
        }
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                std::uint32_t v;
                std::memcpy(&v, scan.data + x * scan.stride.x + y * scan.stride.y + z * scan.stride.z, 4);
                // Zero is background and never on the axis. The limit is compared with the stored
                // squared distance, so a minimum radius of 3 voxels is passed as 9. It filters
                // just the tested voxel: neighbours below the limit are still read by IsAxis. The
                // cheap comparisons come first to avoid needless table look-ups.
                const bool axis = v != 0 && v >= minSquaredRadius && scan.IsAxis(x, y, z, v);
                // Every voxel is written, including the zeros, so the previous content of the
                // output has no influence on the result.
                o[x * ost.x + y * ost.y + z * ost.z] = axis ? 1 : 0;
            }
        progress.Step(1, nullptr);
    }
    if (!cancelled) {
        in.Commit();
        wr.Commit();
        progress.Finish();
    }
}

// Runs the same scan as ExactMedialAxis but collects positions keyed by squared distance. The map
// is not cleared at the start, and a cancelled run leaves the entries of the finished slices in
// it.
void CExactMedialAxis::ExactMedialAxisMap(IProgress& progress, const IImage& sedt, AxisMap& axisMap,
                                          std::uint64_t minSquaredRadius, const std::string& lutFile) {
    const char* const function = "TELV::CExactMedialAxis::ExactMedialAxisMap";
    CheckSedt(function, sedt);
    StTable table;
    const std::uint32_t maxRadius = ComputeMaxRadius(sedt);
    LoadForImage(function, lutFile, table, maxRadius);
    const CSize s = sedt.Size();
    CCommittedRegion in(sedt, CPos(0, 0, 0), LastCorner(s), IImage::IAccess::MODE_READ);
    CAxisScan scan{in->Ptr(), in->Stride(), s, &table, {}};
    scan.Prepare(ComputeMaxLutVectorIndex(maxRadius, table.mask));
    progress.Start(static_cast<int>(s.z), c_szCaption);
    bool cancelled = false;
    for (std::int64_t z = 0; z < s.z; ++z) {
        if (progress.IsCanceled()) {
            cancelled = true;
            break;
        }
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                std::uint32_t v;
                std::memcpy(&v, scan.data + x * scan.stride.x + y * scan.stride.y + z * scan.stride.z, 4);
                if (v != 0 && v >= minSquaredRadius && scan.IsAxis(x, y, z, v))
                    axisMap.emplace_hint(axisMap.upper_bound(v), v,
                                         CTriple<std::uint64_t>(static_cast<std::uint64_t>(x),
                                                                static_cast<std::uint64_t>(y),
                                                                static_cast<std::uint64_t>(z)));
            }
        progress.Step(1, nullptr);
    }
    if (!cancelled) {
        in.Commit();
        progress.Finish();
    }
}

// ------------------------------------------------------------------ generation

std::int64_t CExactMedialAxis::AddWeighting(MaskG& mask, std::int64_t x, std::int64_t y, std::int64_t z,
                                            std::int64_t w, std::int64_t r) {
    const char* const function = "TELV::CExactMedialAxis::AddWeighting";
    // The mask is a fixed array, so a full one must be refused before the record is written.
    if (mask.m_nCount >= c_nMaxWeighting)
        throw CException(TELV_EXLOC0(function),
                         CString("Weighting number is limited to %1.").Arg(static_cast<long long>(c_nMaxWeighting)).c_str());
    if (!(0 <= z && z <= y && y <= x && 0 < x && 0 < w))
        throw CException(TELV_EXLOC0(function),
                         CString("Weighting (x = %1, y = %2, z = %3, w = %4) is INVALID (i.e. does not satisfy 0 <= "
                                 "z <= y <= x, 0 < x, 0 < w)")
                             .Arg(static_cast<long long>(x))
                             .Arg(static_cast<long long>(y))
                             .Arg(static_cast<long long>(z))
                             .Arg(static_cast<long long>(w))
                             .c_str());
    StWeighting& rec = mask.m_aWeighting[mask.m_nCount];
    rec.m_nX = x;
    rec.m_nY = y;
    rec.m_nZ = z;
    rec.m_nWeight = w;
    rec.m_nRadius = r;
    // Returns the index of the new record, which is also the number of its row in the threshold
    // table.
    return mask.m_nCount++;
}

// Fills the positions with 0 <= z <= y <= x with their squared distance from the origin, and
// leaves the others untouched. The full cube is kept so that a position has the simple index x + L
// * y + L * L * z.
void CExactMedialAxis::ComputeCTg(std::int64_t L, std::vector<std::uint64_t>& cone) {
    for (std::int64_t x = 0; x < L; ++x)
        for (std::int64_t y = 0; y <= x; ++y)
            for (std::int64_t z = 0; z <= y; ++z)
                cone[static_cast<std::size_t>(x + L * y + L * L * z)] = static_cast<std::uint64_t>(x * x + y * y + z * z);
}

void CExactMedialAxis::AdjustCTg(std::int64_t L, const std::vector<std::uint64_t>& cone,
                                 std::vector<std::uint64_t>& radii, std::uint64_t rMax) {
    // Which squared radii up to Rmax some cone position holds.
    std::vector<char> held(static_cast<std::size_t>(rMax) + 1, 0);
    for (std::int64_t x = 0; x < L; ++x)
        for (std::int64_t y = 0; y <= x; ++y)
            for (std::int64_t z = 0; z <= y; ++z) {
                const std::uint64_t v = cone[static_cast<std::size_t>(x + L * y + L * L * z)];
                if (v <= rMax) held[static_cast<std::size_t>(v)] = 1;
            }
    // Scanning the flags upwards gives a sorted list without repeats. For rMax 8 it is 0, 1, 2, 3,
    // 4, 5, 6, 8: no sum of three squares gives 7.
    radii.clear();
    for (std::uint64_t s = 0; s <= rMax; ++s)
        if (held[static_cast<std::size_t>(s)]) radii.push_back(s);
}

bool CExactMedialAxis::IsMAg(std::int64_t x, std::int64_t y, std::int64_t z, const MaskG& mask,
                             const std::vector<std::uint64_t>& table, const std::vector<std::uint64_t>& dt,
                             std::int64_t L, std::uint64_t rMax) {
    // L is the side of the distance cube here, which in ComputeLutMask is the small ball cube.
    // Tested positions have x >= 1 and background at floor(sqrt r) + 1 on the x axis, so s stays
    // at or below r and inside the row of rMax columns.
    const std::uint64_t s = dt[static_cast<std::size_t>(x + L * y + L * L * z)];
    for (std::int64_t i = 0; i < mask.m_nCount; ++i) {
        const StWeighting& w = mask.m_aWeighting[i];
        // Just the neighbour towards the origin is looked at, and only if it stays in the ordered
        // part 0 <= z <= y <= x. For (1, 1, 0) the vector (1, 0, 0) leads to (0, 1, 0), which is
        // outside and skipped.
        const std::int64_t qx = x - w.m_nX, qy = y - w.m_nY, qz = z - w.m_nZ;
        if (!(0 <= qz && qz <= qy && qy <= qx)) continue;
        if (dt[static_cast<std::size_t>(qx + L * qy + L * L * qz)] >=
            table[static_cast<std::size_t>(static_cast<std::uint64_t>(i) * rMax + s)])
            return false;
    }
    return true;
}

// Fills the row of one weighting. For each squared radius it finds the smallest ball about a
// centre shifted by the vector that contains the ball about the voxel, starting from pairs of cone
// positions.
void CExactMedialAxis::ComputeLutColumn(const std::vector<std::uint64_t>& cone, std::int64_t L, const MaskG& mask,
                                        std::int64_t index, std::uint64_t rMax, std::vector<std::uint64_t>& table,
                                        const std::vector<std::uint64_t>& radii) {
    const StWeighting& v = mask.m_aWeighting[index];
    std::vector<std::uint64_t> col(static_cast<std::size_t>(rMax), 0);
    // The limit keeps x + v.m_nX inside the cone cube. Adding two ordered vectors gives an ordered
    // one, so the shifted position always holds a computed distance.
    for (std::int64_t x = 0; x <= L - 1 - v.m_nX; ++x)
        for (std::int64_t y = 0; y <= x; ++y)
            for (std::int64_t z = 0; z <= y; ++z) {
                // The + 1 turns a distance into the smallest integer bound strictly above it. For
                // the vector (1, 0, 0), the origin gives r1 = 1 and r2 = 2, and the position (1,
                // 0, 0) gives r1 = 2 and r2 = 5. The largest r2 is kept for each r1.
                const std::uint64_t r1 = cone[static_cast<std::size_t>(x + L * y + L * L * z)] + 1;
                const std::uint64_t r2 =
                    cone[static_cast<std::size_t>((x + v.m_nX) + L * (y + v.m_nY) + L * L * (z + v.m_nZ))] + 1;
                if (r1 < rMax && r2 > col[static_cast<std::size_t>(r1)]) col[static_cast<std::size_t>(r1)] = r2;
            }
    // A larger ball contains the smaller ones, so thresholds may not fall as the radius rises. For
    // (1, 0, 0), column 12 holds 19, from (3, 1, 1), while column 13 gets just 18, from (2, 2, 2),
    // and is raised to 19. Empty columns stay 0.
    std::uint64_t m = 0;
    for (std::uint64_t& c : col) {
        if (c == 0) continue;
        if (c > m)
            m = c;
        else
            c = m;
    }
    const std::size_t base = static_cast<std::size_t>(static_cast<std::uint64_t>(index) * rMax);
    // Rows are appended as weightings are added, so the table usually grows by one row here. The
    // fill below also clears a row that existed before.
    if (table.size() < base + rMax) table.resize(base + static_cast<std::size_t>(rMax), 0);
    std::fill(table.begin() + static_cast<std::ptrdiff_t>(base), table.begin() + static_cast<std::ptrdiff_t>(base + rMax), 0);
    // Moves thresholds from distance + 1 to the next distance that can occur. k is raised before
    // use, as radii[0] is the background distance 0. For (1, 0, 0), column 7 comes from distance 6
    // and holds 12; it is the seventh filled column, radii[7] is 8, so 12 is stored under 8.
    std::size_t k = 0;
    for (std::uint64_t r = 0; r < rMax; ++r) {
        if (col[static_cast<std::size_t>(r)] == 0) continue;
        ++k;
        if (k >= radii.size()) continue;
        const std::uint64_t s = radii[k];
        if (s >= rMax) continue;
        table[base + static_cast<std::size_t>(s)] = col[static_cast<std::size_t>(r)];
    }
}

void CExactMedialAxis::Sedt3dLine(const std::vector<std::uint64_t>& src, std::vector<std::uint64_t>& dst,
                                  std::int64_t L) {
    // Stands for "no background in this row". It exceeds every squared distance within a row,
    // since (L - 1)^2 < L^3.
    const std::uint64_t inf = static_cast<std::uint64_t>(L) * static_cast<std::uint64_t>(L) * static_cast<std::uint64_t>(L);
    for (std::int64_t z = 0; z < L; ++z)
        for (std::int64_t y = 0; y < L; ++y) {
            const std::size_t row = static_cast<std::size_t>(L * y + L * L * z);
            const std::uint64_t* s = src.data() + row;
            std::uint64_t* d = dst.data() + row;
            // A foreground voxel at the edge starts at inf, so the edge itself does not count as
            // background. The ball cube is one octant, and the ball goes on past x = 0.
            d[0] = s[0] != 0 ? inf : 0;
            for (std::int64_t x = 1; x < L; ++x) d[x] = s[x] != 0 ? d[x - 1] + 1 : 0;
            // The backward pass takes over nearer background on the right. For the row 0 1 1 1 0
            // the forward pass gives 0 1 2 3 0, this pass gives 0 1 2 1 0, and squaring gives 0 1
            // 4 1 0.
            for (std::int64_t x = L - 2; x >= 0; --x)
                if (d[x + 1] < d[x]) d[x] = d[x + 1] + 1;
            for (std::int64_t x = 0; x < L; ++x)
                if (d[x] < inf) d[x] *= d[x];
        }
}

namespace {

// The lower envelope of the parabolas (u - i)^2 + g(i) along one line.
void EnvelopeLine(const std::uint64_t* g, std::int64_t step, std::uint64_t* out, std::int64_t L,
                  std::vector<std::int64_t>& s, std::vector<std::int64_t>& t) {
    // Values are made signed because the differences below can be negative. g is still read while
    // out is being written, so the two must not overlap.
    auto G = [&](std::int64_t i) { return static_cast<std::int64_t>(g[i * step]); };
    auto F = [&](std::int64_t u, std::int64_t i) { return (u - i) * (u - i) + G(i); };
    // s holds the positions of the parabolas in the envelope and t the first coordinate at which
    // each is lowest. t[0] is always 0, and q is the index of the last one.
    std::int64_t q = 0;
    s[0] = 0;
    t[0] = 0;
    for (std::int64_t u = 1; u < L; ++u) {
        // A parabola that is already beaten by the new one at the start of its own range can't be
        // lowest anywhere from there on, so it is dropped.
        while (q >= 0 && F(t[static_cast<std::size_t>(q)], s[static_cast<std::size_t>(q)]) > F(t[static_cast<std::size_t>(q)], u))
            --q;
        if (q < 0) {
            q = 0;
            s[0] = u;
        } else {
            const std::int64_t sq = s[static_cast<std::size_t>(q)];
            // First coordinate at which parabola u is strictly lower than sq. The loop above has
            // ensured that the numerator is not negative, so the division rounds down. With zeros
            // at 0 and 4 it gives 1 + 16 / 8 = 3: coordinates 0 to 2 belong to the first, 3 and 4
            // to the second.
            const std::int64_t w = 1 + (u * u - sq * sq + G(u) - G(sq)) / (2 * (u - sq));
            // A parabola that would take over past the end of the line never matters and is not
            // stored.
            if (w < L) {
                ++q;
                s[static_cast<std::size_t>(q)] = u;
                t[static_cast<std::size_t>(q)] = w;
            }
        }
    }
    for (std::int64_t u = L - 1; u >= 0; --u) {
        out[u * step] = static_cast<std::uint64_t>(F(u, s[static_cast<std::size_t>(q)]));
        // Steps back when the first coordinate of a range has been written. As t[0] is 0, q drops
        // below 0 just after the last output.
        if (u == t[static_cast<std::size_t>(q)]) --q;
    }
}

}  // namespace

void CExactMedialAxis::Sedt3dColumn(const std::vector<std::uint64_t>& src, std::vector<std::uint64_t>& dst,
                                    std::int64_t L) {
    // The two work arrays are shared by all lines; each call starts with q = 0 and overwrites what
    // it reads. One line adds at most one entry per coordinate, so L entries are enough.
    std::vector<std::int64_t> s(static_cast<std::size_t>(L)), t(static_cast<std::size_t>(L));
    for (std::int64_t z = 0; z < L; ++z)
        for (std::int64_t x = 0; x < L; ++x) {
            const std::size_t o = static_cast<std::size_t>(x + L * L * z);
            EnvelopeLine(src.data() + o, L, dst.data() + o, L, s, t);
        }
}

void CExactMedialAxis::Sedt3dPlanes(const std::vector<std::uint64_t>& src, std::vector<std::uint64_t>& dst,
                                    std::int64_t L) {
    std::vector<std::int64_t> s(static_cast<std::size_t>(L)), t(static_cast<std::size_t>(L));
    for (std::int64_t y = 0; y < L; ++y)
        for (std::int64_t x = 0; x < L; ++x) {
            const std::size_t o = static_cast<std::size_t>(x + L * y);
            // The step L * L walks along z, where Sedt3dColumn uses L to walk along y.
            EnvelopeLine(src.data() + o, L * L, dst.data() + o, L, s, t);
        }
}

void CExactMedialAxis::ComputeSedt3d(std::vector<std::uint64_t>& cube, std::int64_t L) {
    // Each pass needs a source separate from its target. The x pass must come first because it
    // turns the 0/1 marks into squared distances, which the y and z passes then extend by one axis
    // each.
    std::vector<std::uint64_t> copy(cube), second(cube.size());
    Sedt3dLine(copy, cube, L);
    Sedt3dColumn(cube, second, L);
    Sedt3dPlanes(second, cube, L);
}

void CExactMedialAxis::ComputeLutMask(std::int64_t L, MaskG& mask, std::vector<std::uint64_t>& table, std::uint64_t r0,
                                      std::uint64_t rMax) {
    std::vector<std::uint64_t> cone(static_cast<std::size_t>(L * L * L), 0);
    std::vector<std::uint64_t> radii;
    radii.reserve(static_cast<std::size_t>(rMax) + 1);
    // The cone and the list of occurring radii do not depend on the ball, so they are built once
    // and used for every new row.
    ComputeCTg(L, cone);
    AdjustCTg(L, cone, radii, rMax);
    std::vector<std::uint64_t> ball, work;
    for (std::uint64_t r = r0 + 1; r < rMax; ++r) {
        // The octant of the ball about the origin ends before k = floor(sqrt r)
        // + 2 on every axis; the part of the cube beyond is background that no
        // ball voxel is nearer to than to the voxels at k - 1, so the map on
        // the smaller cube equals the one on the whole cube.
        std::int64_t root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(r)));
        while (root * root > static_cast<std::int64_t>(r)) --root;
        while ((root + 1) * (root + 1) <= static_cast<std::int64_t>(r)) ++root;
        const std::int64_t k = std::min<std::int64_t>(L, root + 2);
        ball.assign(static_cast<std::size_t>(k * k * k), 0);
        for (std::int64_t z = 0; z < k; ++z)
            for (std::int64_t y = 0; y < k; ++y)
                for (std::int64_t x = 0; x < k; ++x)
                    if (static_cast<std::uint64_t>(x * x + y * y + z * z) <= r)
                        ball[static_cast<std::size_t>(x + k * y + k * k * z)] = 1;
        // Replaces the 0/1 marks by squared distances to the background, in place. Ball voxels
        // stay non-zero, so the test for 0 below still separates them from background.
        ComputeSedt3d(ball, k);
        // x starts at 1 because the origin is the ball's centre, which belongs to its axis and
        // would give the null vector that AddWeighting refuses.
        for (std::int64_t x = 1; x < k; ++x)
            for (std::int64_t y = 0; y <= x; ++y)
                for (std::int64_t z = 0; z <= y; ++z) {
                    if (ball[static_cast<std::size_t>(x + k * y + k * k * z)] == 0) continue;
                    // A voxel other than the centre should be rejected, as the ball itself covers
                    // it. If none of the vectors so far does so, this voxel's position becomes a
                    // new one. At r = 1 the mask is empty, so (1, 0, 0) is accepted here and
                    // added.
                    if (!IsMAg(x, y, z, mask, table, ball, k, rMax)) continue;
                    const std::int64_t i = AddWeighting(mask, x, y, z, x * x + y * y + z * z, static_cast<std::int64_t>(r));
                    // The row must be ready before the next voxel is tested, as the new weighting
                    // then takes part at once. The cone uses side L while the ball uses side k, so
                    // the two cubes must not be indexed alike.
                    ComputeLutColumn(cone, L, mask, i, rMax, table, radii);
                    // Confirms that the new row rejects the voxel it was made for. At r = 1 the
                    // voxel (1, 0, 0) has distance 1 and threshold 2, and the origin has distance
                    // 2, which reaches it.
                    if (IsMAg(x, y, z, mask, table, ball, k, rMax))
                        throw CException(TELV_EXLOC0("TELV::CExactMedialAxis::ComputeLutMask"),
                                         CString("Lookup Table is INVALID for radius r = %1 - vector (%2, %3, %4) "
                                                 "should NOT be a medial axis point but the Lookup Table says it IS.")
                                             .Arg(static_cast<long long>(r))
                                             .Arg(static_cast<long long>(x))
                                             .Arg(static_cast<long long>(y))
                                             .Arg(static_cast<long long>(z))
                                             .c_str());
                }
    }
}

void CExactMedialAxis::MedialAxis3dTable(const std::string& lutFile, std::uint64_t rMax) {
    const char* const function = "TELV::CExactMedialAxis::MedialAxis3dTable";
    // The cube root of the 64-bit range, 2642245 after rounding down, so the cube of an accepted
    // rMax fits in 64 bits.
    const std::uint64_t bound =
        static_cast<std::uint64_t>(std::floor(std::pow(std::pow(2.0, 64) - 1.0, 1.0 / 3.0)));
    if (rMax > bound)
        throw CException(TELV_EXLOC0(function),
                         CString("Maximum allowed ball radius (structure thickness) for the lookup table is %1.")
                             .Arg(static_cast<long long>(bound))
                             .c_str());
    const std::string name = Impl::TakeLutName(FilenameLut(), lutFile);
    // The side holds the sum of a ball position and a vector, each at most floor(sqrt(rMax)) along
    // an axis. For rMax = 100 that is 10 + 10, and L is 22.
    const std::int64_t L = 2 * static_cast<std::int64_t>(std::sqrt(static_cast<double>(rMax))) + 2;
    // Refused before anything is allocated when the working set cannot fit:
    // the cone cube, the ball cube with its two work cubes, the radii and a
    // full table.
    const long double need = 4.0L * 8.0L * static_cast<long double>(L) * L * L +
                             8.0L * static_cast<long double>(rMax) * (c_nMaxWeighting + 3);
    // The factor 1024 takes the reported free memory as KiB and turns it into bytes, the unit of
    // need.
    const long double avail = 1024.0L * static_cast<long double>(CSystemInfo::Obj().QueryFreeMem());
    if (need > avail)
        throw CException(TELV_EXLOC0(function),
                         CString("Not enough memory for the lookup table of radius %1 (%2 MiB needed).")
                             .Arg(static_cast<long long>(rMax))
                             .Arg(static_cast<long long>(need / (1024.0L * 1024.0L)) + 1)
                             .c_str());
    auto mask = std::make_unique<MaskG>();
    std::vector<std::uint64_t> table;
    ComputeLutMask(L, *mask, table, 0, rMax);
    // Rows exist for the weightings already added, so this mainly covers the empty mask, as with
    // rMax of 0 or 1, where the table has no entries.
    table.resize(static_cast<std::size_t>(static_cast<std::uint64_t>(mask->m_nCount) * rMax), 0);

    // The order has to match ReadTable: weighting count, one line of X, Y, Z and radius per
    // weighting, rMax, then rMax thresholds per weighting in the same order. Blank lines are just
    // separators.
    std::string text;
    text.reserve(table.size() * 6 + 64);
    text += std::to_string(mask->m_nCount) + "\n\n";
    for (std::int64_t i = 0; i < mask->m_nCount; ++i) {
        const StWeighting& w = mask->m_aWeighting[i];
        text += std::to_string(w.m_nX) + " " + std::to_string(w.m_nY) + " " + std::to_string(w.m_nZ) + " " +
                std::to_string(w.m_nRadius) + "\n";
    }
    text += "\n" + std::to_string(rMax) + "\n\n";
    for (std::int64_t i = 0; i < mask->m_nCount; ++i) {
        for (std::uint64_t r = 0; r < rMax; ++r)
            text += std::to_string(table[static_cast<std::size_t>(static_cast<std::uint64_t>(i) * rMax + r)]) + "\n";
        text += "\n";
    }
    if (!Impl::WriteTableText(Impl::LutPathForWriting(name), text))
        throw CException(TELV_EXLOC0(function),
                         CString("ExactMedialAxis(): Error saving lookup table to '%1'").Arg(name).c_str());
}

}  // namespace TELV
