// Field features of binary images: the calculator that binds an image and a
// neighbourhood id, and the entry points that store the features as a value
// map ("Field Features") in a caller's map or in the image's attributes.
//
//   Xelo::CFieldFeatures::Calculate(image, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId);
//   // image.Attributes() now holds "Features/Field Features"
//
// The image must be of type IMAGE_BINARY_FG (foreground: any nonzero byte),
// 2-D or 3-D, every extent at least 2. Neighbourhood ids (for the Euler
// number) are 0, 3, 6 and 9: 4, 6.1, 6.2, 8 in 2-D, 6, 14.1, 14.2, 26 in 3-D.
// The computation itself is in FieldFeaturesImplementation.h, the records in
// FieldFeaturesData.h. The feature tags and the defaults of the calculator are
// library constants (defined in Utils/XeloConstants.cpp).
#pragma once

#include <cstdint>

#include "Xelo/Algorithm/Measurement/FieldFeaturesData.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

class CFieldFeaturesCalculator {
public:
    // 3: the 6.1-neighbourhood in 2-D, the 14.1-neighbourhood in 3-D.
    static const std::int32_t s_nStdNeighborhoodId;
    // Settings of the calculation, false at load.
    static bool s_bUseResolutionCorrection;
    static bool s_bStandardRotationAverageWithRespectToOctaederGroup;

    // Checks, in this order (Xelo::CException): the pixel type, the
    // dimension, the id (valid, then supported), every extent at least 2.
    // Spacings that are missing, not finite or not positive count as 1. The
    // image must outlive the calculator.
    CFieldFeaturesCalculator(const TELV::CImage& image, std::int32_t neighborhoodId);

    // The record must have the image's dimension.
    void Calculate(StFieldFeaturesData3d& record) const;
    void Calculate(StFieldFeaturesData2d& record) const;
    // The same for a box of the bound image's extents inside another image of
    // the same pixel type, given by its first pixel and that image's byte
    // strides: subfields are measured where they lie, without a copy.
    void CalculateAt(StFieldFeaturesData3d& record, const unsigned char* first, const std::int64_t stride[3]) const;
    void CalculateAt(StFieldFeaturesData2d& record, const unsigned char* first, const std::int64_t stride[2]) const;

private:
    std::int32_t m_nDimension = 0;
    double m_dSpacing[3] = {1, 1, 1};
    std::uint64_t m_nSize[3] = {0, 0, 0};
    std::int64_t m_nStride[3] = {0, 0, 0};
    const unsigned char* m_pData = nullptr;
    std::int32_t m_nNeighborhoodId = 0;
};

class CFieldFeatures {
public:
    // "Field Features": the key of the field-feature result map.
    static const char* const s_szTagFieldFeatures;
    // "Features/Field Features": the path of that map in an image's attributes.
    static const char* const s_szTagFieldFeaturesInImageAttributes;

    // Stores the features under "Field Features" in the map (replacing an
    // earlier entry); the map is unchanged when a check fails.
    static void Calculate(const TELV::CImage& image, TELV::CValueMap& map, std::int32_t neighborhoodId);
    // The same into the image's attribute map "Features" (made a map first
    // when it is missing or of another kind).
    static void Calculate(TELV::CImage& image, std::int32_t neighborhoodId);
    // 3-D features from the histograms already in the record (complete and
    // coarse) for a field of this size and spacing; the id must be 0, 3, 6
    // or 9.
    static void CalculateFromH(StFieldFeaturesData3d& record, const TELV::CSize& size, const double* spacing,
                               std::int32_t neighborhoodId);
};

}  // namespace Xelo
