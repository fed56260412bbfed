// The 3x3x3 neighbourhood of one voxel of a 3-D binary image, copied into a
// padded cube of 6x6x6 cells, and the Euler number of its foreground for one
// of the 3-D neighbourhoods (ids 12 N6, 15 N14.1, 18 N14.2, 21 N26).
//
// Cell [dx + 2][dy + 2][dz + 2] holds the voxel at offset (dx, dy, dz) from
// the centre; indices 0, 4 and 5 are border cells that createCube fills with
// its border value. The Euler number sums the coefficient of every 2x2x2 cell
// of the cube (5 x 5 x 5 cells); a cell's code has bit dx + 2*dy + 4*dz set
// for a corner of value 1 (the code of the field features, whose coefficient
// table this is: korlib2algo/Measurement/EulerConfigurations.h).
//
//   CSkeletonHelper h(image);
//   CSkeletonHelper::_ecoeff(h.m_aEcoeff, 21, false);
//   h.createCube(CTriple<long long>(x, y, z), 1, 0);
//   int before = h.EulerNumber();
//   h.m_aCube[2][2][2].nValue = 0;
//   bool sameEuler = before == h.EulerNumber();
//
// _ecoeff refuses other ids with "Invalid neighborhood id '%1'.". saveCube
// writes the neighbourhood to "<name>_<n>.txt", n a process-wide counter.
#pragma once

#include <cstdint>
#include <string>

#include "ZarnBase/CTriple.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

class CSkeletonHelper {
public:
    struct StCubeCell {
        std::int32_t nValue;
        bool bVisited;
    };

    explicit CSkeletonHelper(const IImage& image);
    // Takes over the other object's pixel access.
    CSkeletonHelper(CSkeletonHelper& other);
    CSkeletonHelper& operator=(const CSkeletonHelper&) = delete;
    ~CSkeletonHelper();

    void initCube(int value);
    void createCube(const CTriple<long long>& position, int foreground, int border);
    int EulerNumber() const;
    static void _ecoeff(std::int64_t* table, int neighborhood, bool rotationSum);
    void printCube() const;
    void saveCube(const std::string& name) const;

    CSize m_stride;
    CSize m_size;
    const unsigned char* m_pData = nullptr;
    const IImage* m_pImage = nullptr;
    const IImage::IAccess* m_pAccess = nullptr;  // owned
    StCubeCell m_aCube[6][6][6];
    std::int64_t m_aEcoeff[256] = {};
};

}  // namespace TELV
