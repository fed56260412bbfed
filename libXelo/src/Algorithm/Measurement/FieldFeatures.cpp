// Field features: the calculator's checks and the entry points.
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"

#include <cmath>
#include <memory>
#include <string>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/Neighborhood.h"

namespace Xelo {

namespace {
// A spacing must exceed this to be used; the constructor replaces smaller, zero and negative ones
// by 1.
constexpr double c_dEps = 2.220446049250313e-16;
}  // namespace

// Keeps a pointer to the pixels, not a copy, so Calculate reads whatever the image memory holds at
// that time. A failed check throws out of the constructor, so no half-checked calculator can
// exist.
CFieldFeaturesCalculator::CFieldFeaturesCalculator(const TELV::CImage& image, std::int32_t id)
    : m_pData(image.Access().Ptr()), m_nNeighborhoodId(id) {
    static const char* const function = "Xelo::CFieldFeaturesCalculator::CFieldFeaturesCalculator";
    if (image.Type() != TELV::IMAGE_BINARY_FG)
        throw XELO_EXCEPTION(function)("Wrong image type '%s' (has to be MONO)", image.Type().ToString());
    const auto dim = static_cast<std::int32_t>(image.Size().Dim());
    if (dim == 2 || dim == 3) {
        const char* d = dim == 2 ? "2d" : "3d";
        // Validity is tested first, so that the second message, for a valid id that has no support
        // here, can look up the id's name.
        if (!IsValidNeighborhoodId(id)) throw XELO_EXCEPTION(function)("Invalid %s neighborhood id '", d)(id)("'.");
        if (id != 0 && id != 3 && id != 6 && id != 9)
            throw XELO_EXCEPTION(function)("Unsupported %s neighborhood id='", d)(id)(
                "', name='%s'.", dim == 2 ? Neighborhood2dIdToString(id) : Neighborhood3dIdToString(id));
    } else {
        throw XELO_EXCEPTION(function)("Wrong image dimension '")(dim)("' (only 2d and 3d supported)");
    }
    m_nDimension = dim;
    double s[3] = {1, 1, 1};
    // Each axis is judged by itself: spacings (0.5, 0, NaN) of a 3-D image become (0.5, 1, 1).
    // When GetSpacing returns false, and for the third axis of a 2-D image, the member's initial 1
    // stays.
    if (TELV::CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2])) {
        for (int i = 0; i < dim; ++i)
            m_dSpacing[i] = std::isfinite(s[i]) && s[i] > c_dEps ? s[i] : 1.0;
    }
    const TELV::CSize& size = image.Size();
    for (int i = 0; i < dim; ++i)
        if (size[i] < 2) {
            // The size's text "(x,y,z)" without its own parentheses.
            const std::string text = size.ToString();
            // For the text "(5,1,3)", 7 characters, substr(1, 5) gives "5,1,3"; the format adds
            // the parentheses again.
            throw XELO_EXCEPTION(function)("image is degenerated - size is (%s).",
                                           text.substr(1, text.size() - 2).c_str());
        }
    // Extents below 2 are ruled out by now, so the unsigned conversion cannot wrap. In 2-D the
    // third extent and stride stay 0.
    for (int i = 0; i < dim; ++i) {
        m_nSize[i] = static_cast<std::uint64_t>(size[i]);
        m_nStride[i] = image.Stride()[i];
    }
}

void CFieldFeaturesCalculator::Calculate(StFieldFeaturesData3d& record) const {
    CalculateAt(record, m_pData, m_nStride);
}

void CFieldFeaturesCalculator::Calculate(StFieldFeaturesData2d& record) const {
    CalculateAt(record, m_pData, m_nStride);
}

// Extents, spacing and id come from the bound image; only the start address and the strides are
// the caller's, who must ensure that the box lies inside the other image. A record of the wrong
// dimension throws before it is written.
void CFieldFeaturesCalculator::CalculateAt(StFieldFeaturesData3d& record, const unsigned char* first,
                                           const std::int64_t stride[3]) const {
    if (m_nDimension != 3)
        throw XELO_EXCEPTION("Xelo::CFieldFeaturesCalculator::Calculate")(
            "field features structure and image dimension do not match\n. image dim is %dd, structure is 3d",
            m_nDimension);
    // Both settings are static and read at each call, so changing one also affects calculators
    // that already exist.
    CFieldFeaturesImplementation3d::calculateFieldFeatures(
        record, m_nSize, stride, first, m_dSpacing, m_nNeighborhoodId,
        s_bStandardRotationAverageWithRespectToOctaederGroup, s_bUseResolutionCorrection);
}

void CFieldFeaturesCalculator::CalculateAt(StFieldFeaturesData2d& record, const unsigned char* first,
                                           const std::int64_t stride[2]) const {
    if (m_nDimension != 2)
        throw XELO_EXCEPTION("Xelo::CFieldFeaturesCalculator::Calculate")(
            "field features structure and image dimension do not match\n. image dim is %dd, structure is 2d",
            m_nDimension);
    // Of the two static settings, the 2-D calculation is given only the rotation average.
    CFieldFeaturesImplementation2d::calculateFieldFeatures(record, m_nSize, stride, first, m_dSpacing,
                                                           m_nNeighborhoodId,
                                                           s_bStandardRotationAverageWithRespectToOctaederGroup);
}

void CFieldFeatures::Calculate(const TELV::CImage& image, TELV::CValueMap& map, std::int32_t id) {
    const auto dim = static_cast<std::int32_t>(image.Size().Dim());
    if (dim != 2 && dim != 3)
        throw XELO_EXCEPTION("Xelo::CFieldFeatures::Calculate")("Wrong image dimension '")(dim)(
            "' (only 2d and 3d supported)");
    const CFieldFeaturesCalculator calculator(image, id);
    // The features gather in a separate map that is handed over in the last step, so an exception
    // from a check or the calculation leaves the caller's map as it was.
    auto result = std::make_unique<TELV::CValueMap>();
    if (dim == 3) {
        StFieldFeaturesData3d record;  // 7 KiB, on the stack: boxes of subfields come here often
        calculator.Calculate(record);
        record.Fill(*result);
    } else {
        StFieldFeaturesData2d record;
        calculator.Calculate(record);
        record.Fill(*result);
    }
    map.SetEntry(TELV::CValue_Key(s_szTagFieldFeatures, true, true), result.release());
}

void CFieldFeatures::Calculate(TELV::CImage& image, std::int32_t id) {
    TELV::CValueMap& attributes = image.Attributes();
    const TELV::CValue_Key features(TELV::CZarnHeaderTools::c_sTagFeatures.c_str(), true, true);
    // The entry must be a map before Map() is dereferenced below. An existing "Features" map is
    // kept, with its other entries.
    if (!attributes.HasEntry(features, typeid(TELV::CValueMap))) attributes.SetEntry(features, new TELV::CValueMap());
    Calculate(image, *attributes.Entry(features, true)->Map(), id);
}

// No calculator is involved, so spacing and id reach the implementation as given, without the
// constructor's replacement of unusable spacings.
void CFieldFeatures::CalculateFromH(StFieldFeaturesData3d& record, const TELV::CSize& size, const double* spacing,
                                    std::int32_t id) {
    if (size.Dim() != 3)
        throw XELO_EXCEPTION("Xelo::CFieldFeatures::CalculateFromH")("CalculateFromH supports only 3d field features.");
    const std::uint64_t extents[3] = {static_cast<std::uint64_t>(size.x), static_cast<std::uint64_t>(size.y),
                                      static_cast<std::uint64_t>(size.z)};
    // The record is both input and output, so the 256 complete bins are copied out first; the
    // implementation can then write the record without changing the counts it reads.
    std::uint64_t cells[256];
    std::copy(record.nHistogram, record.nHistogram + 256, cells);
    CFieldFeaturesImplementation3d::calculateFieldFeaturesFromH(
        record, cells, extents, spacing, id, CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup,
        CFieldFeaturesCalculator::s_bUseResolutionCorrection);
}

}  // namespace Xelo
