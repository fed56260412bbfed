// The exact Euclidean medial axis of 3-D binary objects, from their squared
// Euclidean distance map (IMAGE_GREY_32, 0 on the background): a voxel is on
// the medial axis when its largest inscribed ball is not contained in the
// largest ball of another voxel.
//
// The containment test reads a look-up table that depends only on the largest
// squared radius to be handled: a list of test vectors (weightings, one of
// their 48 symmetric images each) with a column of squared-radius thresholds
// per vector. MedialAxis3dTable(file, Rmax) generates it for the squared radii
// 0 .. Rmax - 1 and writes it as text; ExactMedialAxis and ExactMedialAxisMap
// read it anew on every call.
//
//   CExactMedialAxis::MedialAxis3dTable("", CExactMedialAxis().ComputeMaxRadius(sedt) + 1);
//   CExactMedialAxis ma;
//   ma.ExactMedialAxis(progress, sedt, axis, 0, "");   // axis: IMAGE_BINARY_FG, 1 on the axis
//
// A table with Rmax covers distance maps whose largest value is below Rmax
// (one column entry per squared radius 0 .. Rmax - 1); a larger value is
// refused with "ExactMedialAxis(): Maximum radius in lookup table too small
// (minimum lookup table radius needed is %1, current max is %2)", %1 the
// largest value plus 1.
//
// Table file (decimal integers, "\n" only): the weighting count N, an empty
// line; N lines "x y z r" (vector and target squared radius); an empty line;
// Rmax and an empty line; per weighting Rmax lines of thresholds (squared
// radius 0 first) and an empty line. The reader takes whitespace-separated
// integers and refuses ("ExactMedialAxis(): Error loading lookup table from
// '%1'") a file that ends early, holds other text, a negative N, a vector
// outside 0 <= z <= y <= x, 0 < x, an Rmax above 2642245 or more entries than
// the file could hold; N above 500 gives "ExactMedialAxis(): Lookup table is
// too big, increase the number of maximum weightings to %1".
//
// The class-wide file name (Lut(), default "malut.lut") is replaced by every
// non-empty file name given to an operation. Relative names are resolved as
// LutFiles.h says (beside the installed library, else the per-user data
// directory, where tables are written); a table is written to a temporary
// file and renamed over the old one, so a failed write keeps the old table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnBase/CTriple.h"
#include "korlib2image/Geometry/CSize.h"

namespace TELV {

class IImage;

class CExactMedialAxis : public CAlgorithm {
public:
    static constexpr std::int64_t c_nMaxWeighting = 500;
    // The largest Rmax of a table: floor((2^64 - 1)^(1/3)).
    static constexpr std::uint64_t c_nMaxRadiusBound = 2642245;

    struct StWeighting {
        std::int64_t m_nX = 0, m_nY = 0, m_nZ = 0;
        std::int64_t m_nWeight = 0;
        std::int64_t m_nRadius = 0;
    };
    struct MaskG {
        StWeighting m_aWeighting[c_nMaxWeighting];
        std::int64_t m_nCount = 0;
    };
    struct Neighbors {
        std::int64_t m_aOffset[48][3];
    };
    using AxisMap = std::multimap<std::uint32_t, CTriple<std::uint64_t>>;

    CExactMedialAxis();
    CExactMedialAxis(const CExactMedialAxis& other);
    CExactMedialAxis& operator=(const CExactMedialAxis& other);
    ~CExactMedialAxis() override;

    // The class-wide table file name. Writers from several threads must not
    // use the reference at the same time; the operations here take the
    // library's lock around their own reads and writes of it.
    static std::string& Lut();

    static void MedialAxis3dTable(const std::string& lutFile, std::uint64_t rMax);

    void ExactMedialAxis(IProgress& progress, const IImage& sedt, IImage& out, std::uint64_t minSquaredRadius,
                         const std::string& lutFile);
    // Adds each axis voxel as (squared distance, (x, y, z)); equal distances
    // keep the scan order; the map is not cleared.
    void ExactMedialAxisMap(IProgress& progress, const IImage& sedt, AxisMap& axisMap, std::uint64_t minSquaredRadius,
                            const std::string& lutFile);

    std::uint32_t ComputeMaxRadius(const IImage& sedt);
    static std::int64_t ComputeMaxLutVectorIndex(std::uint32_t radius, const MaskG& mask);
    static std::int64_t ComputeSymmetries3D(const StWeighting& w, std::int64_t x, std::int64_t y, std::int64_t z,
                                            const CSize& size, Neighbors& neighbors);
    static bool IsMedialAxisPoint3d(std::int64_t x, std::int64_t y, std::int64_t z, const unsigned char* data,
                                    const CSize& stride, const CSize& size, const MaskG& mask,
                                    const std::vector<std::uint64_t>& table, std::uint64_t rMax,
                                    std::uint64_t maxRadius);

    // The table in memory: the weightings and N x Rmax thresholds (column i
    // from i * Rmax).
    struct StTable {
        MaskG mask;
        std::uint64_t rMax = 0;
        std::vector<std::uint64_t> entries;
    };
    // Reads a table file (the path as given, no name resolution); function is
    // the function text of the failures.
    static void ReadTable(const std::string& path, const std::string& shownName, StTable& table, const char* function);

private:
    static std::int64_t min(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

    static std::int64_t AddWeighting(MaskG& mask, std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t w,
                                     std::int64_t r);
    static void ComputeCTg(std::int64_t L, std::vector<std::uint64_t>& cone);
    static void AdjustCTg(std::int64_t L, const std::vector<std::uint64_t>& cone, std::vector<std::uint64_t>& radii,
                          std::uint64_t rMax);
    static bool IsMAg(std::int64_t x, std::int64_t y, std::int64_t z, const MaskG& mask,
                      const std::vector<std::uint64_t>& table, const std::vector<std::uint64_t>& dt, std::int64_t L,
                      std::uint64_t rMax);
    static void ComputeLutColumn(const std::vector<std::uint64_t>& cone, std::int64_t L, const MaskG& mask,
                                 std::int64_t index, std::uint64_t rMax, std::vector<std::uint64_t>& table,
                                 const std::vector<std::uint64_t>& radii);
    static void ComputeLutMask(std::int64_t L, MaskG& mask, std::vector<std::uint64_t>& table, std::uint64_t r0,
                               std::uint64_t rMax);
    static void Sedt3dLine(const std::vector<std::uint64_t>& src, std::vector<std::uint64_t>& dst, std::int64_t L);
    static void Sedt3dColumn(const std::vector<std::uint64_t>& src, std::vector<std::uint64_t>& dst, std::int64_t L);
    static void Sedt3dPlanes(const std::vector<std::uint64_t>& src, std::vector<std::uint64_t>& dst, std::int64_t L);

public:
    // The squared distance map of a binary cube of side L (zero voxels are the
    // background, nothing outside the cube counts), in place.
    static void ComputeSedt3d(std::vector<std::uint64_t>& cube, std::int64_t L);
};

}  // namespace TELV
