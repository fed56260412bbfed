// The Combine instances of the binary operations, and the attribute helpers
// of CombineHeaderAttributes.
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo::Impl {

// CombineHeaderAttributes reaches the header tools only through these four helpers, so its header
// needs just a forward declaration of TELV::CImage.
bool GetLabels(const TELV::CImage& image, std::uint64_t& count) {
    return TELV::CZarnHeaderTools::GetNumberOfLabels(image, count);
}

bool GetDistance(const TELV::CImage& image, double& distance) {
    return TELV::CZarnHeaderTools::GetMaxDistance(image, distance);
}

void SetLabels(TELV::CImage& image, std::uint64_t count) { TELV::CZarnHeaderTools::SetNumberOfLabels(image, count); }

void SetDistance(TELV::CImage& image, double distance) { TELV::CZarnHeaderTools::SetMaxDistance(image, distance); }

}  // namespace Xelo::Impl

// The operator header passes this same list to XELO_EXTERN_COMBINE, so an entry added there
// reaches both expansions.
XELO_COMBINE_OPERATOR_INSTANCES(XELO_INSTANTIATE_COMBINE)
