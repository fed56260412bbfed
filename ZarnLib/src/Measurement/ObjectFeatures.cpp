#include "ZarnMeasurement/ObjectFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZarnMeasurement/FieldFeaturesImpl.h"
#include "ZarnMeasurement/ObjectFeaturesStatistics.h"
#include "korlib2algo/Measurement/LatticeGeometry.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace TELV {

int CObjectFeaturesCalculator::s_nStdNeighborhoodId = 15;
bool CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false;

namespace {

constexpr double c_dEps = 2.220446049250313e-16;
constexpr double c_dPi = 3.141592653589793;
using namespace FieldFeatureKernels;

double Clean(double v) { return std::isfinite(v) && std::fabs(v) > 2.2250738585072014e-308 ? v : 0.0; }

// One object: pixels equal to the label inside the half-open box.
template <class T>
struct CObject {
    const unsigned char* data;
    const std::int64_t* stride;
    std::int64_t b0[3], b1[3];
    T label;
    bool In(std::int64_t x, std::int64_t y, std::int64_t z) const {
        if (x < b0[0] || x >= b1[0] || y < b0[1] || y >= b1[1] || z < b0[2] || z >= b1[2]) return false;
        return *reinterpret_cast<const T*>(data + x * stride[0] + y * stride[1] + z * stride[2]) == label;
    }
};

// 2x2x2 configuration counts (bit dx + 2 dy + 4 dz) of the cells touching the box.
template <class F>
void Histogram3d(const F& in, const std::int64_t b0[3], const std::int64_t b1[3], std::uint64_t h[318]) {
    std::memset(h, 0, 318 * sizeof(std::uint64_t));
    const std::int64_t nx = b1[0] - b0[0] + 2;
    std::vector<unsigned> q(static_cast<std::size_t>(nx));
    for (std::int64_t z = b0[2] - 1; z <= b1[2] - 1; ++z)
        for (std::int64_t y = b0[1] - 1; y <= b1[1] - 1; ++y) {
            for (std::int64_t i = 0; i < nx; ++i) {
                const std::int64_t x = b0[0] - 1 + i;
                q[std::size_t(i)] = unsigned(in(x, y, z)) | unsigned(in(x, y + 1, z)) << 1 |
                                    unsigned(in(x, y, z + 1)) << 2 | unsigned(in(x, y + 1, z + 1)) << 3;
            }
            for (std::int64_t i = 0; i + 1 < nx; ++i) {
                const unsigned a = q[std::size_t(i)], b = q[std::size_t(i + 1)];
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) code |= ((a >> k) & 1u) << (2 * k) | ((b >> k) & 1u) << (2 * k + 1);
                ++h[code];
            }
        }
    h[0] = 0;
}

template <class T>
void Measure3d(const CObject<T>& o, const double r[3], const std::int64_t offset[3], const std::int64_t image[3],
               bool onBorder, StObjectFeaturesData3d& f) {
    const std::int64_t* b0 = o.b0;
    const std::int64_t* b1 = o.b1;
    static const char* const names[6] = {"ix0", "iy0", "iz0", "ix1", "iy1", "iz1"};
    const std::int64_t coords[6] = {b0[0], b0[1], b0[2], b1[0], b1[1], b1[2]};
    for (int i = 0; i < 6; ++i)
        if (coords[i] < 0)
            throw CException(TELV_EXLOC0("TELV::CObjectFeaturesImplementation3d::getObjectBounds"),
                             CString("image too big -- coordinate overflow (%1=%2)").Arg(names[i]).Arg(static_cast<long long>(coords[i])).c_str());
    const CTriple<double> rel(r[0], r[1], r[2]);
    Histogram3d([&](std::int64_t x, std::int64_t y, std::int64_t z) { return o.In(x, y, z); }, b0, b1, f.vConfigurations);
    f.dVolume = VolumeFromPartition(f.vConfigurations, rel);
    double P[26], E[13];
    AreaOfProjections(f.vConfigurations, rel, P);
    SurfaceWeights(rel, f.vWeightsSurfaceArea);
    f.dSurfaceArea = SurfaceFromProjections(P, f.vWeightsSurfaceArea);
    LengthsOfProjections(f.vConfigurations, rel, E);
    MeanCurvatureWeights(rel, f.vWeightsMeanCurvature);
    f.dIntegralOfMeanCurvature = MeanCurvatureFromProjections(E, f.vWeightsMeanCurvature);
    f.dEulerNumber = EulerNumberFromConfigurations(
        f.vConfigurations, 15, CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup);
    f.dIntegralOfTotalCurvature = 12.566370614359172 * f.dEulerNumber;
    const double V = f.dVolume, S = f.dSurfaceArea, M = f.dIntegralOfMeanCurvature;
    f.dShapeFactor1 = S > c_dEps ? std::clamp(6 * std::sqrt(c_dPi) * V / std::pow(S, 1.5), 0.0, 1.0) : 0.0;
    if (std::fabs(M) > c_dEps) {
        f.dShapeFactor2 = 473.7410112522892 * V / std::pow(std::fabs(M), 3);
        f.dShapeFactor3 = std::max(0.0, 4 * c_dPi * S / (M * M));
    } else {
        f.dShapeFactor2 = f.dShapeFactor3 = 0;
    }
    f.dDiameterOfCorrespondingBall = std::cbrt(V) * std::cbrt(1.909859317102744);
    // Edge-correction weight.
    f.dWeightMilesLantuejoul = 1;
    for (int a = 0; a < 3; ++a) {
        const double N = double(image[a]), n = double(b1[a] - b0[a]);
        f.dWeightMilesLantuejoul *= N / (N - n);
    }
    if (onBorder) f.dWeightMilesLantuejoul = 0;
    // Bounds of the 10 diagonal directions.
    double e = std::min({r[0], r[1], r[2]});
    double s[3] = {1, 1, 1};
    if (e > 0)
        for (int a = 0; a < 3; ++a) s[a] = r[a] / e;
    else
        e = 1;
    const double qx = s[0] * s[0], qy = s[1] * s[1], qz = s[2] * s[2];
    auto proj = [&](int d, double x, double y, double z) {
        switch (d) {
            case 0: return qy * y + qz * z;
            case 1: return qz * z - qy * y;
            case 2: return qx * x + qz * z;
            case 3: return qx * x - qz * z;
            case 4: return qx * x + qy * y;
            case 5: return qx * x - qy * y;
            case 6: return qx * x + qy * y + qz * z;
            case 7: return qx * x + qy * y - qz * z;
            case 8: return qx * x - qy * y + qz * z;
            default: return qx * x - qy * y - qz * z;
        }
    };
    double lo[10], hi[10];
    for (int d = 0; d < 10; ++d) lo[d] = 1.7976931348623157e308, hi[d] = -1.7976931348623157e308;
    for (std::int64_t z = b0[2]; z < b1[2]; ++z)
        for (std::int64_t y = b0[1]; y < b1[1]; ++y) {
            bool inside = false;
            for (std::int64_t x = b0[0]; x <= b1[0]; ++x) {
                const bool v = x < b1[0] && o.In(x, y, z);
                if (v && !inside)
                    for (int d = 0; d < 10; ++d) lo[d] = std::min(lo[d], proj(d, double(x), double(y), double(z)));
                if (!v && inside)
                    for (int d = 0; d < 10; ++d)
                        hi[d] = std::max(hi[d], proj(d, double(x), double(y), double(z)) + (d < 2 ? qx : 0.0));
                inside = v;
            }
        }
    for (int d = 0; d < 10; ++d) {
        if (std::fabs(lo[d]) <= c_dEps) lo[d] = 0;
        if (std::fabs(hi[d]) <= c_dEps) hi[d] = 0;
    }
    // The 26-sided hull in the box, its counts, volume and surface.
    auto hull = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        if (x < b0[0] || x >= b1[0] || y < b0[1] || y >= b1[1] || z < b0[2] || z >= b1[2]) return false;
        for (int d = 0; d < 10; ++d) {
            const double p = proj(d, double(x), double(y), double(z));
            if (!(lo[d] <= p && p < hi[d])) return false;
        }
        return true;
    };
    Histogram3d(hull, b0, b1, f.vConfigurationsConvexHull);
    const CTriple<double> scaled(s[0], s[1], s[2]);
    double Ph[26], wh[7];
    AreaOfProjections(f.vConfigurationsConvexHull, scaled, Ph);
    SurfaceWeights(scaled, wh);
    f.dVolumeConvexHull = VolumeFromPartition(f.vConfigurationsConvexHull, scaled) * e * e * e;
    f.dSurfaceAreaConvexHull = SurfaceFromProjections(Ph, wh) * e * e;
    // Diameters.
    const double dxy = std::hypot(s[0], s[1]), dxz = std::hypot(s[0], s[2]), dyz = std::hypot(s[1], s[2]);
    const double dxyz = std::sqrt(qx + qy + qz);
    f.vDiameters[0] = double(b1[0] - b0[0]) * s[0];
    f.vDiameters[1] = double(b1[1] - b0[1]) * s[1];
    f.vDiameters[2] = double(b1[2] - b0[2]) * s[2];
    const int order[10] = {4, 5, 2, 3, 0, 1, 6, 9, 8, 7};  // x+y, x-y, x+z, x-z, y+z, z-y, x+y+z, x-y-z, x-y+z, x+y-z
    const double norms[10] = {dxy, dxy, dxz, dxz, dyz, dyz, dxyz, dxyz, dxyz, dxyz};
    for (int k = 0; k < 10; ++k) f.vDiameters[3 + k] = (hi[order[k]] - lo[order[k]]) / norms[k];
    for (double& d : f.vDiameters) d *= e;
    MeanAndDeviation(f.vDiameters, f.vDiameters + 13, &f.sDiameters);
    for (int k = 0; k < 13; ++k) Algo::Lattice::LineDirection(k, r, f.vDirections[k]);
    for (int a = 0; a < 3; ++a) f.vCenter[a] = double((b0[a] + b1[a]) / 2 + offset[a]) * r[a];
}

template <class T>
void Measure2d(const CObject<T>& o, const double r[2], StObjectFeaturesData2d& f) {
    const std::int64_t* b0 = o.b0;
    const std::int64_t* b1 = o.b1;
    // Cells in transposed code: bit 0 (x, y), 1 (x, y+1), 2 (x+1, y), 3 (x+1, y+1).
    std::uint64_t h[26] = {};
    for (std::int64_t y = b0[1] - 1; y <= b1[1] - 1; ++y)
        for (std::int64_t x = b0[0] - 1; x <= b1[0] - 1; ++x)
            ++h[unsigned(o.In(x, y, 0)) | unsigned(o.In(x, y + 1, 0)) << 1 | unsigned(o.In(x + 1, y, 0)) << 2 |
                unsigned(o.In(x + 1, y + 1, 0)) << 3];
    h[0] = 0;
    std::uint64_t odd = 0;
    for (int c = 1; c < 16; c += 2) odd += h[c];
    f.dArea = double(odd) * r[0] * r[1];
    // Boundary fractal dimension from the 3x3 windows of the box padded by
    // one pixel of background on every side, so that the windows see the
    // object's edge where it fills its box.
    static const int pairs[8][4] = {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 0},
                                    {0, 0, 0, 2}, {0, 0, 2, 2}, {0, 2, 2, 2}, {0, 2, 2, 0}};
    double n[8] = {};
    for (std::int64_t y = b0[1] - 1; y + 2 <= b1[1]; ++y)
        for (std::int64_t x = b0[0] - 1; x + 2 <= b1[0]; ++x)
            for (int p = 0; p < 8; ++p)
                if (o.In(x + pairs[p][0], y + pairs[p][1], 0) != o.In(x + pairs[p][2], y + pairs[p][3], 0)) n[p] += 1;
    double sum = 0;
    for (int d = 0; d < 4; ++d)
        if (n[d] > c_dEps && n[d + 4] > c_dEps) sum += std::log(n[d + 4]) - std::log(n[d]);
    const double D = 2 - sum / (4 * std::log(2.0));
    double c[8];
    LengthsOfProjections2d(h, r[0], r[1], c);
    const double diag = std::hypot(r[0], r[1]);
    const double lambda[4] = {r[0], diag, r[1], diag};
    const double rbar = (r[0] + r[1]) / 2;
    for (int k = 0; k < 8; ++k) c[k] = c[k] > c_dEps ? c[k] * std::pow(lambda[k % 4] / rbar, D - 1) : 0.0;
    const double L = BoundaryFromProjections2d(c, r[0], r[1]);
    f.dBoundaryLength = std::isfinite(L) && std::fabs(L) > 1.1920928955078125e-7 ? L : 0.0;
    f.dEulerNumber = EulerNumber2d(h, 3, CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup);
    f.dIntegralOfCurvature = 6.283185307179586 * f.dEulerNumber;
    double chords = 0;
    for (int k = 0; k < 8; ++k) {
        f.vDiameters[k] = c[k] > c_dEps ? f.dArea / c[k] : 0.0;
        chords += f.vDiameters[k];
    }
    f.dMeanChordLength = chords / 8;
    MeanAndDeviation(f.vDiameters, f.vDiameters + 8, &f.sDiameters);
    const double beta = std::atan2(r[1], r[0]);
    const double angles[8] = {0, beta, c_dPi / 2, c_dPi - beta, c_dPi, beta + c_dPi, 4.71238898038469, (c_dPi - beta) + c_dPi};
    std::memcpy(f.vAngles, angles, sizeof angles);
    f.dDiameterOfCorrespondingCircle = std::sqrt(4 * f.dArea / c_dPi);
    f.vCenter[0] = double((b1[0] - b0[0]) / 2 + b0[0]) * r[0];
    f.vCenter[1] = double((b1[1] - b0[1]) / 2 + b0[1]) * r[1];
}

// The per-label loop over the table type.
template <class T, class Table, class Record>
void Loop(const StLabelingData& labels, Table& result, int dim, const double spacing[3], const std::int64_t offset[3],
          const std::int64_t size[3], const std::int64_t stride[3], const unsigned char* data, bool statistics) {
    const double m = dim == 3 ? (spacing[0] + spacing[1] + spacing[2]) / 3 : (spacing[0] + spacing[1]) / 2;
    const double r[3] = {spacing[0] / m, spacing[1] / m, dim == 3 ? spacing[2] / m : 1.0};
    result.Resize(labels.nNoOfLabels, labels.nMaxLabel);
    result.sLabelingData = labels;
    result.nNoOfLabels = labels.nNoOfLabels;
    result.nMaxLabel = labels.nMaxLabel;
    result.nNoOfObjects = 0;
    std::uint64_t pixels = 1;
    for (int a = 0; a < dim; ++a) pixels *= static_cast<std::uint64_t>(size[a]);
    const double unit = dim == 3 ? r[0] * r[1] * r[2] : r[0] * r[1];
    CObjectFeatureStatistics<Record> stats;
    const Record* first = nullptr;
    for (std::uint64_t L = 0; L <= labels.nMaxLabel; ++L) {
        const std::size_t i = static_cast<std::size_t>(L);
        if (labels.vNoOfVoxels[i] == 0) continue;
        auto record = std::make_unique<Record>();
        record->nLabel = L;
        CObject<T> o{data, stride, {0, 0, 0}, {1, 1, 1}, static_cast<T>(L)};
        const std::int64_t* boxOffset[3] = {&labels.vBoxOffsetX[i], &labels.vBoxOffsetY[i], &labels.vBoxOffsetZ[i]};
        const std::int64_t* boxSize[3] = {&labels.vBoxSizeX[i], &labels.vBoxSizeY[i], &labels.vBoxSizeZ[i]};
        for (int a = 0; a < dim; ++a) {
            o.b0[a] = *boxOffset[a] - offset[a];
            o.b1[a] = o.b0[a] + *boxSize[a];
        }
        if constexpr (std::is_same_v<Record, StObjectFeaturesData3d>)
            Measure3d(o, r, offset, size, labels.vOnBorder[i], *record);
        else
            Measure2d(o, r, *record);
        record->Rescale(m);
        if (statistics && L != 0) {
            stats.Add(*record);
            if (first == nullptr) first = record.get();
        }
        result.vObjects[i] = std::move(record);
        ++result.nNoOfObjects;
    }
    if constexpr (std::is_same_v<Record, StObjectFeaturesData3d>) {
        result.nTotalVoxel = pixels;
        result.dUnitVolume = unit * m * m * m;
        result.dTotalVolume = double(pixels) * unit * m * m * m;
    } else {
        result.nTotalPixel = pixels;
        result.dUnitArea = unit * m * m;
        result.dTotalArea = double(pixels) * unit * m * m;
    }
    if (statistics) {
        const Record& directions = first != nullptr ? *first : *result.vObjects[0];
        stats.Finish(result.sMeanWithoutBackground, result.sStdDevWithoutBackground, directions);
        if (result.vObjects[0]) stats.Add(*result.vObjects[0]);
        stats.Finish(result.sMeanAll, result.sStdDevAll, directions);
    }
    result.bHasStatistics = statistics;
}

}  // namespace

CObjectFeaturesCalculator::CObjectFeaturesCalculator(const CImage& image, bool statistics, int id)
    : m_nNeighborhoodId(id), m_bStatistics(statistics) {
    const char* const function = "TELV::CObjectFeaturesCalculator::CObjectFeaturesCalculator";
    const CSize& size = image.Size();
    m_nDim = size.Dim();
    const IImage::CType& type = image.Type();
    m_bBinary = type == IMAGE_BINARY_FG;
    if (m_bBinary || type == IMAGE_GREY_8) m_nBytes = 1;
    else if (type == IMAGE_GREY_16) m_nBytes = 2;
    else if (type == IMAGE_GREY_32) m_nBytes = 4;
    else
        throw CException(TELV_EXLOC0(function), CString("Wrong image type '%1' (whether mono nor gray 8/16/32 bit integer).")
                                                    .Arg(type.ToString())
                                                    .c_str());
    if (m_nDim != 2 && m_nDim != 3)
        throw CException(TELV_EXLOC0(function),
                         CString("Wrong image dimension '%1' (only 2d and 3d supported)").Arg(m_nDim).c_str());
    if (m_nDim == 3 && id != 15) throw CException(TELV_EXLOC0(function), "Only neighborhood N14_1 is supported (for now).");
    if (m_nDim == 2 && id != 3) throw CException(TELV_EXLOC0(function), "Only neighborhood N6_1 is supported (for now).");
    double s[3] = {1, 1, 1};
    if (CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2]))
        for (int a = 0; a < m_nDim; ++a)
            if (!std::isfinite(s[a]) || !(s[a] > c_dEps)) s[a] = 1.0;
    std::uint32_t o[3] = {0, 0, 0};
    if (!CZarnHeaderTools::GetOffset(image, o[0], o[1], o[2])) o[0] = o[1] = o[2] = 0;
    for (int a = 0; a < 3; ++a) {
        m_vPixelSpacing[a] = s[a];
        m_vImageOffset[a] = o[a];
        m_vImageSize[a] = a < m_nDim ? size[a] : 0;
        m_vByteStride[a] = a < m_nDim ? image.Stride()[a] : 0;
    }
    for (int a = 0; a < m_nDim; ++a)
        if (m_vImageSize[a] < 2)
            throw CException(TELV_EXLOC0(function),
                             CString("image is degenerated - size is %1").Arg(CPos(size).ToString()).c_str());
    m_pData = image.Buffer().Ptr();
}

void CObjectFeaturesCalculator::CheckBoxes(const StLabelingData& labels) const {
    const std::vector<std::int64_t>* off[3] = {&labels.vBoxOffsetX, &labels.vBoxOffsetY, &labels.vBoxOffsetZ};
    const std::vector<std::int64_t>* len[3] = {&labels.vBoxSizeX, &labels.vBoxSizeY, &labels.vBoxSizeZ};
    for (std::size_t l = 0; l < labels.vNoOfVoxels.size() && l <= labels.nMaxLabel; ++l) {
        if (labels.vNoOfVoxels[l] == 0) continue;
        for (int a = 0; a < m_nDim; ++a) {
            const std::int64_t start = (*off[a])[l] - m_vImageOffset[a], n = (*len[a])[l];
            if (start < 0 || n < 1 || start + n > m_vImageSize[a])
                throw CException(TELV_EXLOC0("TELV::CObjectFeaturesCalculator::Calculate"),
                                 CString("labeling data of label %1 has a box outside the image (axis %2: offset %3, size %4, image size %5).")
                                     .Arg(static_cast<unsigned long long>(l))
                                     .Arg(a)
                                     .Arg(static_cast<long long>((*off[a])[l]))
                                     .Arg(static_cast<long long>(n))
                                     .Arg(static_cast<long long>(m_vImageSize[a]))
                                     .c_str());
        }
    }
    if (labels.vNoOfVoxels.size() < std::size_t(labels.nMaxLabel) + 1)
        throw CException(TELV_EXLOC0("TELV::CObjectFeaturesCalculator::Calculate"), "labeling data has fewer slots than labels.");
}

void CObjectFeaturesCalculator::Calculate(const StLabelingData& labels, StAllObjectFeaturesData3d& result) const {
    CheckBoxes(labels);
    const bool stats = !m_bBinary && m_bStatistics && labels.nNoOfLabels > 2 && labels.nMaxLabel > 1;
    if (m_nBytes == 1)
        Loop<std::uint8_t, StAllObjectFeaturesData3d, StObjectFeaturesData3d>(labels, result, 3, m_vPixelSpacing, m_vImageOffset, m_vImageSize, m_vByteStride, m_pData, stats);
    else if (m_nBytes == 2)
        Loop<std::uint16_t, StAllObjectFeaturesData3d, StObjectFeaturesData3d>(labels, result, 3, m_vPixelSpacing, m_vImageOffset, m_vImageSize, m_vByteStride, m_pData, stats);
    else
        Loop<std::uint32_t, StAllObjectFeaturesData3d, StObjectFeaturesData3d>(labels, result, 3, m_vPixelSpacing, m_vImageOffset, m_vImageSize, m_vByteStride, m_pData, stats);
}

void CObjectFeaturesCalculator::Calculate(const StLabelingData& labels, StAllObjectFeaturesData2d& result) const {
    CheckBoxes(labels);
    const bool stats = !m_bBinary && m_bStatistics && labels.nNoOfLabels > 2 && labels.nMaxLabel > 1;
    if (m_nBytes == 1)
        Loop<std::uint8_t, StAllObjectFeaturesData2d, StObjectFeaturesData2d>(labels, result, 2, m_vPixelSpacing, m_vImageOffset, m_vImageSize, m_vByteStride, m_pData, stats);
    else if (m_nBytes == 2)
        Loop<std::uint16_t, StAllObjectFeaturesData2d, StObjectFeaturesData2d>(labels, result, 2, m_vPixelSpacing, m_vImageOffset, m_vImageSize, m_vByteStride, m_pData, stats);
    else
        Loop<std::uint32_t, StAllObjectFeaturesData2d, StObjectFeaturesData2d>(labels, result, 2, m_vPixelSpacing, m_vImageOffset, m_vImageSize, m_vByteStride, m_pData, stats);
}

// ---- entry points ------------------------------------------------------------------------------

namespace {
const std::string s_sObjectFeaturesInAttributes =
    std::string(CZarnHeaderTools::c_sTagFeatures.c_str()) + "/Object Features";
}  // namespace

const char* const CObjectFeatures::s_szTagObjectFeatures = "Object Features";
const char* CObjectFeatures::s_szTagObjectFeaturesInImageAttributes = s_sObjectFeaturesInAttributes.c_str();

void CObjectFeatures::Calculate(const CImage& image, CValueMap& features, bool statistics, int id) {
    const int d = image.Size().Dim();
    if (d != 2 && d != 3)
        throw CException(TELV_EXLOC0("TELV::CObjectFeatures::Calculate"),
                         CString("Wrong image dimension '%1' (only 2d and 3d supported)").Arg(d).c_str());
    static const std::string key =
        std::string(CZarnHeaderTools::c_sTagFeatures.c_str()) + "/" + CExtractorLabelData::KeyToLabelData();
    StLabelingData labels;
    const CValue* stored = image.Attributes().Entry(CValue_Key(key.c_str()), false);
    if (stored != nullptr && stored->Map() != nullptr)
        labels.Set(*stored->Map());
    else
        CExtractorLabelData::Extract(image, labels);
    const CObjectFeaturesCalculator calculator(image, statistics, id);
    std::unique_ptr<CValueMap> result;
    if (d == 3) {
        StAllObjectFeaturesData3d table(labels.nNoOfLabels, labels.nMaxLabel);
        calculator.Calculate(labels, table);
        result = std::make_unique<CValueMap>(static_cast<CValueMap>(table));
    } else {
        StAllObjectFeaturesData2d table(labels.nNoOfLabels, labels.nMaxLabel);
        calculator.Calculate(labels, table);
        result = std::make_unique<CValueMap>(static_cast<CValueMap>(table));
    }
    features.SetEntry(CValue_Key(s_szTagObjectFeatures), result.release());
}

void CObjectFeatures::Calculate(CImage& image, bool statistics, int id) {
    CValueMap& attributes = image.Attributes();
    const CValue_Key key(CZarnHeaderTools::c_sTagFeatures.c_str());
    const CValue* current = attributes.Entry(key, false);
    if (current == nullptr || current->Map() == nullptr) attributes.SetEntry(key, new CValueMap);
    Calculate(static_cast<const CImage&>(image), *attributes.Entry(key, true)->Map(), statistics, id);
}

}  // namespace TELV
