/*
 * Copies the 3x3x3 surroundings of a voxel out of a locked image into a padded cube and sums a
 * per-cell coefficient table over it to get an Euler number. The constructor holds the pixel
 * access for the object's lifetime, since createCube reads through the raw pointer it yields.
 * EulerNumber uses only the cube and m_aEcoeff, so both must be filled first; until then the
 * zeroed table makes every sum 0.
 */
#include "ZarnTransformation/SkeletonHelper.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "korlib2algo/Measurement/EulerConfigurations.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

namespace {

std::atomic<std::int32_t> g_nCubeCounter{0};

}  // namespace

// The box corners are inclusive, hence size minus one: an extent of 10 ends at index 9.
CSkeletonHelper::CSkeletonHelper(const IImage& image) : m_size(image.Size()), m_pImage(&image) {
    initCube(-1);
    const IImage::IAccess* a = image.CreateAccess(false);
    m_pAccess = a;
    const CSize& s = image.Size();
    a->Acquire(CPos(0, 0, 0), CPos(s.x - 1, s.y - 1, s.z - 1), IImage::IAccess::MODE_READWRITE);
    m_pData = a->Ptr();
    m_stride = a->Stride();
}

CSkeletonHelper::CSkeletonHelper(CSkeletonHelper& other)
    : m_stride(other.m_stride),
      m_size(other.m_size),
      m_pData(other.m_pData),
      m_pImage(other.m_pImage),
      m_pAccess(other.m_pAccess) {
    // Clearing the source's pointer keeps the two destructors from deleting the same access. The
    // source still has m_pData but no longer owns the access behind it.
    other.m_pAccess = nullptr;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k) m_aCube[i][j][k] = other.m_aCube[i][j][k];
    for (int i = 0; i < 256; ++i) m_aEcoeff[i] = other.m_aEcoeff[i];
}

CSkeletonHelper::~CSkeletonHelper() { delete m_pAccess; }

void CSkeletonHelper::initCube(int value) {
    for (auto& plane : m_aCube)
        for (auto& row : plane)
            for (auto& cell : row) cell = {value, true};
}

void CSkeletonHelper::createCube(const CTriple<long long>& position, int foreground, int border) {
    initCube(border);
    const std::int32_t x = static_cast<std::int32_t>(position.x), y = static_cast<std::int32_t>(position.y),
                       z = static_cast<std::int32_t>(position.z);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::int64_t px = x + dx, py = y + dy, pz = z + dz;
                // Cells outside the image keep the border value and bVisited = true from initCube.
                // At x = 0, for example, dx = -1 gives px = -1, so the plane m_aCube[1] stays
                // border.
                if (px < 0 || py < 0 || pz < 0 || px >= m_size.x || py >= m_size.y || pz >= m_size.z) continue;
                const unsigned char b = m_pData[px * m_stride.x + py * m_stride.y + pz * m_stride.z];
                m_aCube[dx + 2][dy + 2][dz + 2] = {b == foreground ? 1 : 0, false};
            }
}

int CSkeletonHelper::EulerNumber() const {
    std::int32_t sum = 0;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k) {
                int code = 0;
                // Only the value 1 sets a bit, so border cells count as foreground just when
                // border is 1. A lone centre at [2][2][2] gives code 128 in cell (1, 1, 1) and
                // code 1 in cell (2, 2, 2).
                for (int b = 0; b < 8; ++b)
                    if (m_aCube[i + (b & 1)][j + ((b >> 1) & 1)][k + ((b >> 2) & 1)].nValue == 1) code |= 1 << b;
                sum += static_cast<std::int32_t>(m_aEcoeff[code]);
            }
    return sum;
}

// The table needs room for 256 entries; an unknown id throws before any is written.
void CSkeletonHelper::_ecoeff(std::int64_t* table, int neighborhood, bool rotationSum) {
    using Algo::EulerConfigurations::EnComplex;
    const std::array<std::int64_t, 256>* w = nullptr;
    switch (neighborhood) {
        case 12: w = &Algo::EulerConfigurations::Table(EnComplex::Cubical, false, rotationSum); break;
        case 15: w = &Algo::EulerConfigurations::Table(EnComplex::Tetrahedral141, false, rotationSum); break;
        case 18: w = &Algo::EulerConfigurations::Table(EnComplex::Tetrahedral142, false, rotationSum); break;
        case 21: w = &Algo::EulerConfigurations::Table(EnComplex::Cubical, true, rotationSum); break;
        default:
            throw CException(TELV_EXLOC0("TELV::CSkeletonHelper::_ecoeff"),
                             CString("Invalid neighborhood id '%1'.").Arg(neighborhood, 0).c_str());
    }
    for (int i = 0; i < 256; ++i) table[i] = (*w)[static_cast<std::size_t>(i)];
}

void CSkeletonHelper::printCube() const {
    for (int k = 1; k <= 3; ++k) {
        std::cout << "z: " << k << "\n";
        for (int j = 1; j <= 3; ++j) {
            for (int i = 1; i <= 3; ++i) std::cout << m_aCube[i][j][k].nValue << " ";
            std::cout << "\n";
        }
    }
    std::cout.flush();
}

void CSkeletonHelper::saveCube(const std::string& name) const {
    // The number is taken atomically before the file opens, so concurrent calls get different
    // names and a failed open still uses one up.
    const std::int32_t n = g_nCubeCounter.fetch_add(1);
    std::ofstream out(name + "_" + std::to_string(n) + ".txt", std::ios::trunc);
    if (!out) return;
    for (int k = 1; k <= 3; ++k) {
        for (int j = 1; j <= 3; ++j) {
            // The centre is written as 1 whatever the cube holds, unlike in printCube.
            for (int i = 1; i <= 3; ++i) out << ((i == 2 && j == 2 && k == 2) ? 1 : m_aCube[i][j][k].nValue) << " ";
            out << "\n";
        }
        out << "\n";
    }
}

}  // namespace TELV
