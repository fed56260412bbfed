// Object features of label images: every label number that occurs (label 0,
// the background, only on request) is one object, measured from its bounding
// box alone: intrinsic volumes and shape factors from the box's configuration
// histogram, 13 (3-D) or 8 (2-D) diameters, the box centre and, in 3-D, a
// discrete convex hull and the Miles-Lantuejoul edge-correction weight;
// optionally mean and standard deviation of every feature over the objects.
//
//   Xelo::CObjectFeatures::Calculate(labels, true, false, Xelo::CObjectFeaturesCalculator::s_nStdNeighborhoodId);
//   // labels.Attributes() now holds "Features/Object Features"
//
// The labeling data come from "Features/Objects" when the image carries them,
// else from an extraction (content type "Labeled" and a number of labels).
// Labeling data read back from attributes are checked against the image: a
// box outside it, a label beyond the pixel type or another dimension is
// refused before anything is measured. Errors are Xelo::CException. The
// per-object computations are in ObjectFeaturesImplementation.h, the records
// in ObjectFeaturesData.h; the tags and defaults are library constants
// (Utils/XeloConstants.cpp).
//
// progress (may be null) gets one step per measured object and is asked
// before each whether to stop; a cancelled measurement ends with a
// TELV::CException and stores nothing.
#pragma once

#include <cstdint>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Labeling/LabelingData.h"
#include "Xelo/Algorithm/Measurement/ObjectFeaturesData.h"

namespace Xelo {

class CObjectFeatures {
public:
    // "Object Features": the key of the object-feature result map.
    static const char* const s_szTagObjectFeatures;
    // "Features/Object Features": the path of that map in an image's attributes.
    static const char* const s_szTagObjectFeaturesInImageAttributes;

    // The all-objects map into the given map under "Object Features".
    static void Calculate(const TELV::CImage& image, TELV::CValueMap& map, bool statistics, bool background,
                          std::int32_t neighborhoodId, TELV::IProgress* progress = nullptr);
    // The same into the image's "Features" attribute map.
    static void Calculate(TELV::CImage& image, bool statistics, bool background, std::int32_t neighborhoodId,
                          TELV::IProgress* progress = nullptr);
};

class CObjectFeaturesCalculator {
public:
    // 3, the neighbourhood id that callers pass by default.
    static const std::int32_t s_nStdNeighborhoodId;
    // The rotation-average flag of every Euler number, false.
    static bool s_bStandardRotationAverageWithRespectToOctaederGroup;

    // Checks, in this order: the pixel type (mono, 8-, 16-, 32-bit), the
    // dimension (2 or 3), the neighbourhood id (3), every extent at least 2.
    // The image must outlive the calculator and stay unchanged.
    CObjectFeaturesCalculator(const TELV::CImage& image, bool statistics, bool background, std::int32_t neighborhoodId);

    // Measures every object of the labeling data (those of the bound image)
    // into a freshly constructed record.
    void Calculate(const StLabelingData& labels, StAllObjectFeaturesData3d& result,
                   TELV::IProgress* progress = nullptr) const;
    void Calculate(const StLabelingData& labels, StAllObjectFeaturesData2d& result,
                   TELV::IProgress* progress = nullptr) const;

private:
    template <class T>
    void calculate3d(const StLabelingData& labels, StAllObjectFeaturesData3d& result, bool statistics,
                     TELV::IProgress* progress) const;
    template <class T>
    void calculate2d(const StLabelingData& labels, StAllObjectFeaturesData2d& result, bool statistics,
                     TELV::IProgress* progress) const;
    void CheckLabels(const StLabelingData& labels, std::uint64_t largestValue) const;
    bool UseStatistics(const StLabelingData& labels) const;

    std::int32_t m_nDimension = 0;
    double m_dSpacing[3] = {1, 1, 1};
    std::uint64_t m_nSize[3] = {0, 0, 0};
    std::uint64_t m_nOffset[3] = {0, 0, 0};
    std::int64_t m_nStride[3] = {0, 0, 0};
    const unsigned char* m_pData = nullptr;
    std::int32_t m_nNeighborhoodId = 3;
    bool m_bStatistics = false;
    bool m_bBackground = false;
    const TELV::IImage::CType* m_pType = nullptr;
};

}  // namespace Xelo
