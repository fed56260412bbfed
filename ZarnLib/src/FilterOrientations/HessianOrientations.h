// Local fibre axes of 8-bit grey images from the Hessian of the
// Gauss-smoothed image, and the orientation tensors summed from them.
//
//   TELV::CHessianOrientations h;                       // Otsu factor 1.25
//   h.compute(image, 2.4, nullptr, TELV::CHessianOrientations::eSmallestEV);
//   const TELV::IImage *theta, *phi;
//   h.get(theta, phi);                                  // 3-D: polar angle, azimuth
//   TELV::CMatrix<double> t(3, 3);
//   int64_t n = h.OrientationTensor(t, TELV::CBox(0, 0, 0, 10, 10, 10), true, nullptr);
//
// compute smooths the image with sigma pixels, forms the six (2-D: three)
// second derivatives, and per foreground voxel takes the eigenvector of the
// Hessian whose eigenvalue has the smallest magnitude (along the fibre) or
// the largest (across it). Foreground: the non-zero voxels of an
// IMAGE_BINARY_FG mask of the image's size, or without a mask the voxels
// whose smoothed value lies above the Otsu threshold of the smoothed image
// times the Otsu factor.
//
// Direction maps (IMAGE_GREY_F, radians): 2-D one map, the axis angle
// atan2(y, x) in [0, pi] (the axis turned to y >= 0); 3-D the polar angle
// acos(z) in [0, pi/2] (axis turned to z >= 0) and the azimuth atan2(y, x).
// Voxels without direction hold -1 (polar angle) and -(pi + 1) (azimuth and
// the 2-D angle); so does a voxel whose Hessian gives no usable axis. The
// maps handed out carry the meta entry "MINMAX".
//
// The object holds nine float images of the input's size during a 3-D run
// (36 bytes per voxel besides the input): smoothed image, six derivatives
// and two maps. get lends the maps, release gives them away.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnNumeric/IMatrix.h"

namespace TELV {

class IImage;
class CImage;
class CBox;

// A dense d1 x d2 x d3 x d4 array of doubles, all 0 at construction: the
// fourth-order orientation tensor (sums of v (x) v (x) v (x) v).
class CTensorRank4 {
public:
    CTensorRank4(std::int64_t d1, std::int64_t d2, std::int64_t d3, std::int64_t d4);
    ~CTensorRank4();
    CTensorRank4(const CTensorRank4&) = delete;
    CTensorRank4& operator=(const CTensorRank4&) = delete;

    double operator()(std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l) const {
        return m_data[static_cast<std::size_t>(((i * m_n[1] + j) * m_n[2] + k) * m_n[3] + l)];
    }
    double& operator()(std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l) {
        return m_data[static_cast<std::size_t>(((i * m_n[1] + j) * m_n[2] + k) * m_n[3] + l)];
    }
    // Element-wise over this tensor's extents; a tensor of other extents is
    // refused (CException).
    CTensorRank4& operator+=(const CTensorRank4& other);
    CTensorRank4& operator/=(double divisor);
    std::int64_t Extent(int axis) const { return m_n[axis]; }

private:
    std::vector<double> m_data;
    std::int64_t m_n[4];
};

class CHessianOrientations : public CAlgorithm {
public:
    enum eEVSelect { eSmallestEV = 0, eLargestEV = 1 };
    static const double m_fDefaultOtsuFactor;

    explicit CHessianOrientations(double otsuFactor = m_fDefaultOtsuFactor, const char* name = nullptr,
                                  const IObject* parent = nullptr);
    // The copy starts without images; it keeps extents, threshold and factor.
    CHessianOrientations(const CHessianOrientations& other);
    CHessianOrientations& operator=(const CHessianOrientations&) = delete;
    ~CHessianOrientations() override;

    // image: IMAGE_GREY_8, 2-D or 3-D; mask: null or IMAGE_BINARY_FG of the
    // image's size. Any selection other than 0 acts as eLargestEV.
    void compute(const IImage& image, double sigma, const IImage* mask, eEVSelect select);

    void get(const IImage*& angle) const;
    void get(const IImage*& theta, const IImage*& phi) const;
    void release(const IImage*& angle);
    void release(const IImage*& theta, const IImage*& phi);

    // Sum of v v' over the voxels with a direction in the half-open box
    // (clipped to the image, corners in any order); with normalize divided
    // by their count. The fourth-order tensor, when given, gets the sums of
    // the fourth powers added. Returns the count.
    std::int64_t OrientationTensor(IMatrix<double>& tensor, const CBox& box, bool normalize,
                                   CTensorRank4* fourth) const;

    double Threshold() const { return m_dThreshold; }
    double OtsuFactor() const { return m_dOtsuFactor; }

private:
    void compute_hessian(const IImage& image, double sigma);
    void compute_directions(const IImage* mask, eEVSelect select);
    void free_buffers();

    CImage* m_pSmoothed = nullptr;
    CImage* m_pDxx = nullptr;
    CImage* m_pDyy = nullptr;
    CImage* m_pDzz = nullptr;
    CImage* m_pDxy = nullptr;
    CImage* m_pDxz = nullptr;
    CImage* m_pDyz = nullptr;
    CImage* m_pPhi = nullptr;
    CImage* m_pTheta = nullptr;
    std::int32_t m_nWidth = 0, m_nHeight = 0, m_nDepth = 0;
    double m_dThreshold = 0.0;
    double m_dOtsuFactor;
};

}  // namespace TELV
