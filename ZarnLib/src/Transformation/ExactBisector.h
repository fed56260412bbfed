// The exact bisector angle map of a 3-D object from its squared Euclidean
// distance map: for every voxel of a mask, the largest angle under which two
// of the nearest background points of the voxel and of its six face
// neighbours are seen from it (radians, 0 to pi).
//
// The nearest background points are found with a table of canonical integer
// vectors (a >= b >= c >= 0) grouped by squared length, written by
// Bisector3dTable(file, N) for the squared lengths 0 .. N and read anew by
// every ExactBisector call (only the part up to the map's largest value).
//
//   CExactBisector::Bisector3dTable("", 3000);
//   CExactBisector().ExactBisector(progress, sedt, mask, angles, 0.0f, "");
//
// Table file (decimal integers, "\n" only): N, an empty line, index[0] ..
// index[N] (index[v] = number of vectors shorter than v), an empty line, the
// vector count M, an empty line, then one vector "a b c" per line ordered by
// squared length, then a, b, c. The reader checks every number, that the
// index starts at 0, never decreases and ends at M, and that every vector
// read is canonical and of the squared length its place in the index says; a
// file that fails gets "ExactBisector(): Error loading lookup table from
// '%1'". Counts that the rest of the file cannot hold are refused before
// anything is allocated.
//
// The class-wide name (Lut(), default "bslut.lut") is replaced by every
// non-empty name given; relative names resolve as LutFiles.h says, and a
// table is written to a temporary file renamed over the old one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "korlib2image/Geometry/CSize.h"

namespace TELV {

class IImage;

class CExactBisector : public CAlgorithm {
public:
    static constexpr std::uint64_t c_nMaxEntries = 524288;

    struct StVector {
        std::int64_t x = 0, y = 0, z = 0;
    };

    CExactBisector();
    CExactBisector(const CExactBisector& other);
    CExactBisector& operator=(const CExactBisector& other);
    ~CExactBisector() override;

    static std::string& Lut();

    static void Bisector3dTable(const std::string& file, std::uint64_t entries);

    void ExactBisector(IProgress& progress, const IImage& sedt, const IImage& mask, IImage& out, float minAngle,
                       const std::string& lutFile);

    // Whether each voxel's bisector value reaches a minimum, for the
    // skeleton's constrained set: passes (IMAGE_BINARY_FG) gets 1 at every
    // mask voxel whose value as ExactBisector writes it with a minimal angle
    // of 0 is not below minAngle, 0 elsewhere. The same checks, table,
    // errors and progress as ExactBisector; angles are worked out only when
    // minAngle is above 0, and only until one reaches it.
    void BisectorPasses(IProgress& progress, const IImage& sedt, const IImage& mask, IImage& passes, float minAngle,
                        const std::string& lutFile);

protected:
    void Run(IProgress& progress, const IImage& sedt, const IImage& mask, IImage& out, float minAngle,
             const std::string& lutFile, bool passes);
    std::uint32_t ComputeMaxRadius(const IImage& sedt);
    static std::int64_t ComputeSymmetries3D(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t px,
                                            std::int64_t py, std::int64_t pz, const CSize& size,
                                            std::vector<StVector>& result);
    static double ComputeMaxCosAngle3d(std::int64_t px, std::int64_t py, std::int64_t pz,
                                       const std::vector<StVector>& points, std::int64_t count);
    static double ComputeMaxBisectorAngle3d(std::int64_t px, std::int64_t py, std::int64_t pz,
                                            const unsigned char* distance, const CSize& strides, const CSize& extents,
                                            const std::vector<std::uint64_t>& index,
                                            const std::vector<StVector>& vectors, std::vector<StVector>& points);
};

}  // namespace TELV
