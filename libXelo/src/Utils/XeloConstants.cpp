// The constants built when the library is loaded. This is the only source
// file whose static objects use the image library's constants, and the order
// of the definitions below is the order in which they are built. They get a
// high initialisation priority, so that they exist before any other static
// object of the library is built.
#include "Xelo/Utils/XeloConstants.h"

#include <bit>
#include <cstdint>

#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"
#include "Xelo/Algorithm/Measurement/OpenFoamFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

#define XELO_CONSTANT_INIT __attribute__((init_priority(200)))

namespace Xelo {

namespace {

CPreFloodingConstraint<CNoConstraint> MakeConstraintNoPreFlooding(TELV::CImage& image, CNoConstraint& base) {
    const TELV::CSize& stride = image.Stride();
    const std::uint64_t dim = image.Size().Dim();
    return CPreFloodingConstraint<CNoConstraint>(image.Access().Ptr(), stride.x, dim >= 2 ? stride.y : 0,
                                                 dim >= 3 ? stride.z : 0, &base);
}

std::string FeaturesPath(const char* tag) {
    return std::string(TELV::CZarnHeaderTools::c_sTagFeatures) + "/" + tag;
}

}  // namespace

// Fixed values (no load-time code).
const char* const CFieldFeatures::s_szTagFieldFeatures = "Field Features";
const char* const CObjectFeatures::s_szTagObjectFeatures = "Object Features";
const std::int32_t CFieldFeaturesCalculator::s_nStdNeighborhoodId = 3;
bool CFieldFeaturesCalculator::s_bUseResolutionCorrection = false;
bool CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false;
const std::int32_t CObjectFeaturesCalculator::s_nStdNeighborhoodId = 3;
const std::int32_t COpenFoamFeaturesCalculator::s_nStdNeighborhoodId = 3;
const std::int32_t COpenFoamFeaturesCalculator::s_nStdOpenFoamId = 3;
const std::int32_t COpenFoamFeaturesCalculator::s_nStdFeatureTypeId = 0;

// Built at load, in this order.
XELO_CONSTANT_INIT TELV::CImage NullImage(TELV::IMAGE_UNKNOWN, TELV::CSize(0, 0, 0), TELV::CSize(0, 0, 0));
XELO_CONSTANT_INIT CNoConstraint NullConstraint;
XELO_CONSTANT_INIT CPreFloodingConstraint<CNoConstraint> ConstraintNoPreFlooding =
    MakeConstraintNoPreFlooding(NullImage, NullConstraint);

namespace {
XELO_CONSTANT_INIT const std::string g_sTagFieldFeaturesInImageAttributes =
    FeaturesPath(CFieldFeatures::s_szTagFieldFeatures);
}  // namespace
const char* const CFieldFeatures::s_szTagFieldFeaturesInImageAttributes =
    g_sTagFieldFeaturesInImageAttributes.c_str();

XELO_CONSTANT_INIT const std::string COpenFoamFeatures::c_sTagFeatures("Open Foam Features");
XELO_CONSTANT_INIT const std::string COpenFoamFeatures::c_sTagFeaturesInImageAttributes =
    FeaturesPath(COpenFoamFeatures::c_sTagFeatures.c_str());

namespace {
XELO_CONSTANT_INIT const std::string g_sTagObjectFeaturesInImageAttributes =
    FeaturesPath(CObjectFeatures::s_szTagObjectFeatures);
}  // namespace
const char* const CObjectFeatures::s_szTagObjectFeaturesInImageAttributes =
    g_sTagObjectFeaturesInImageAttributes.c_str();

XELO_CONSTANT_INIT const std::string CSubfieldFeatures::c_sSubfieldFeaturesId("Subfield Features");
XELO_CONSTANT_INIT const std::string CSubfieldFeatures::c_sSubfieldSizeId("Subfield size");
XELO_CONSTANT_INIT const std::string CSubfieldFeatures::c_sSubfieldStepId("Subfield step");
XELO_CONSTANT_INIT const std::string CSubfieldFeatures::c_sSubfieldExtentId("Subfield extent [px]");

namespace {
XELO_CONSTANT_INIT const std::string g_sTripleFormat("(%6.3f,%6.3f,%6.3f)");
XELO_CONSTANT_INIT const std::string g_sDirectionFormat("direction %02d  %s ");
constexpr double g_dQuietNaN = std::bit_cast<double>(std::uint64_t{0x7FFFFFFFFFFFFFFFull});
}  // namespace

std::string Version() { return "1.4"; }

namespace Impl {
const char* FieldFeatureTripleFormat() { return g_sTripleFormat.c_str(); }
const char* FieldFeatureDirectionFormat() { return g_sDirectionFormat.c_str(); }
double QuietNaN() { return g_dQuietNaN; }
}  // namespace Impl

}  // namespace Xelo
