// Local orientation of elongated structures (fibres) in 2-D and 3-D grey
// images, by a bank of oriented anisotropic Gaussian filters applied in the
// Fourier domain: every pixel gets the row number of the direction whose
// filter responds most, and that response.
//
//   TELV::CFilterOrientations fo(3.0f, 1.0f);          // sigma along and across the axis
//   fo.Compute(image, TELV::CFilterOrientations::COARSE, nullptr);   // Otsu x 1.05 marks the background
//   TELV::CValueMap histogram;
//   fo.OrientationHistogram(histogram);                 // per direction: components, pixel count
//   TELV::CMatrix<double> t(3, 3);
//   long long n = fo.OrientationTensor(t, TELV::CBox(0, 0, 0, nx, ny, nz));
//
// Compute pads the image with m_nPadding zeros on every side (trunc(2
// max(a, b) + 0.5)), transforms it once, and per direction u of the set
// (PointsOnSphere.h) multiplies the centred spectrum with
// H(k) = exp(-0.5 k' S k), S = a^2 u u' + b^2 (I - u u'), k the frequency
// index over half the axis extent, transforms back and keeps the larger
// response. The index image marks pixels without orientation with 255:
// where the mask (IMAGE_BINARY_FG) is 0, or without a mask where the grey
// value lies below the Otsu threshold times 1.05. Progress: n + 9 steps
// ("Computing local orientations..."); a cancelled or failed run keeps the
// previous results. The queries answer false (or 0) before the first
// successful Compute.
#pragma once

#include <string>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnNumeric/IMatrix.h"
#include "ZarnSpectral/FourierTransformation.h"

namespace TELV {

class IImage;
class CBox;
class CPos;
class CValueMap;

class CFilterOrientations : public CAlgorithm {
public:
    enum EOrientationResolution { COARSE = 0, MEDIUM = 1, FINE = 2 };

    CFilterOrientations(float sigmaMajor, float sigmaMinor, const char* name = nullptr, const IObject* parent = nullptr);
    ~CFilterOrientations() override;
    CFilterOrientations(const CFilterOrientations&) = delete;
    CFilterOrientations& operator=(const CFilterOrientations&) = delete;

    bool IsValidResolutionId(int id) const;
    static std::string ResolutionIdToString(int id);

    void Compute(const IImage& input, EOrientationResolution resolution, const IImage* mask = nullptr);

    // Colatitude acos(d_z) and longitude atan2(d_y, d_x) (2-D: acos(d_x) and
    // -1), -1 for no orientation; both IMAGE_GREY_F.
    bool GetOrientations(IImage& colatitude, IImage& longitude) const;
    // The mean of d d' over the oriented pixels of the half-open box clipped
    // to the image; returns their number.
    long long OrientationTensor(IMatrix<double>& tensor, const CBox& box) const;
    bool OrientationHistogram(CValueMap& histogram) const;
    bool GetBestResponse(IImage& target) const;
    bool BestOrientation(IMatrix<double>& vector, const CPos& position) const;

    // Otsu threshold of the grey values (8-, 16-bit, float) times the factor.
    static double ComputeThreshold(const IImage& image, double factor);
    // The response of the spectrum to the filter of one unit direction: the
    // filter (IMAGE_COMPLEX_F) ends up holding the filtered spectrum, the
    // result (IMAGE_GREY_F) its inverse transform.
    void FilterImageFourier(IImage& result, IImage& filter, const IImage& spectrum, const double* direction);

    int Padding() const { return m_nPadding; }

private:
    friend struct CFilterOrientationsTestAccess;

    void SetupDiag(int dimension);
    void FillFilterMask2(IImage& target, const double* direction);
    void FillFilterMask3(IImage& target, const double* direction);
    void AssignToMaximum(IImage& indices, IImage& best, const IImage& response, int row);
    void MaskOutOrientations(IImage& indices, const IImage& grey, double threshold, unsigned char marker);
    void MaskOutOrientations(IImage& indices, const IImage& mask, unsigned char marker);
    IImage* PadZeros(const IImage& input);

    IMatrix<double>* m_pDiag = nullptr;
    double m_dSigmaMajor;
    double m_dSigmaMinor;
    int m_nPadding;
    IImage* m_pIndices = nullptr;
    IMatrix<double>* m_pDirections = nullptr;
    IImage* m_pBestResponse = nullptr;
    CFourierTransformation m_FourierTransformation;
};

}  // namespace TELV
