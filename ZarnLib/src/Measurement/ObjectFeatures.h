// Object features of label images: every label value that occurs is
// measured inside its bounding box (from the labeling data) as the set of
// pixels carrying that value — volume or area, surface area or boundary
// length, integral of mean curvature, Euler number, shape factors, convex
// hull (3-D), Feret diameters along the lattice directions, chord lengths
// (2-D), centre, edge-correction weight (3-D) — in relative spacing units and
// rescaled by the mean spacing; optionally with means and deviations over
// the objects.
//
//   TELV::CObjectFeatures::Calculate(labelImage, /*statistics*/ true, 15);   // into Features/Object Features
//
//   TELV::CObjectFeaturesCalculator calc(labelImage, false, 15);
//   TELV::StAllObjectFeaturesData3d result(data.nNoOfLabels, data.nMaxLabel);
//   calc.Calculate(data, result);
//
// The label image is an in-memory CImage of 8-, 16- or 32-bit labels (or a
// binary image), 2-D (neighbourhood 3, N6.1) or 3-D (15, N14.1), at least 2
// pixels along each axis. Every box of the labeling data is checked against
// the image before anything is measured; a box outside the image is refused.
#pragma once

#include <cstdint>

#include "ZarnMeasurement/LabelingData.h"
#include "ZarnMeasurement/ObjectFeaturesTables.h"

namespace TELV {

class CImage;
class CValueMap;

class CObjectFeaturesCalculator {
public:
    static int s_nStdNeighborhoodId;
    static bool s_bStandardRotationAverageWithRespectToOctaederGroup;

    CObjectFeaturesCalculator(const CImage& image, bool statistics, int neighborhoodId);

    void Calculate(const StLabelingData& labels, StAllObjectFeaturesData2d& result) const;
    void Calculate(const StLabelingData& labels, StAllObjectFeaturesData3d& result) const;

private:
    int m_nDim;
    double m_vPixelSpacing[3];
    std::int64_t m_vImageSize[3];
    std::int64_t m_vImageOffset[3];
    std::int64_t m_vByteStride[3];
    const unsigned char* m_pData;
    int m_nNeighborhoodId;
    bool m_bStatistics;
    const CImage* m_pImage;  // the label image measured (not owned)
    bool m_bBinary;

    void CheckBoxes(const StLabelingData& labels) const;
    template <class All, class One>
    void Calculate(const StLabelingData& labels, All& result, int dim) const;
};

struct CObjectFeatures {
    static const char* const s_szTagObjectFeatures;             // "Object Features"
    static const char* s_szTagObjectFeaturesInImageAttributes;  // "Features/Object Features"

    static void Calculate(const CImage& image, CValueMap& features, bool statistics, int neighborhoodId);
    static void Calculate(CImage& image, bool statistics, int neighborhoodId);
};

}  // namespace TELV
