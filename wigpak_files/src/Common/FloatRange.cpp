#include "wigpak_files/Common/FloatRange.h"

#include <cmath>
#include <memory>

#include "Xelo/Utils/PointOperations.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace TELV::Files {

void AddFloatRangeIfMissing(CImage& image) {
    if (image.Type() != IMAGE_GREY_F) return;
    CValueVector present;
    // A stored range is kept when it is two finite numbers; one with NaN or an
    // infinity at an end is replaced by the range of the finite voxels.
    if (CZarnHeaderTools::GetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), present)) {
        const CValue* low = present.Size() == 2 ? present.Entry(CValue_Key(0)) : nullptr;
        const CValue* high = present.Size() == 2 ? present.Entry(CValue_Key(1)) : nullptr;
        if (low == nullptr || high == nullptr || (std::isfinite(low->Double()) && std::isfinite(high->Double())))
            return;
    }
    // NaN and infinite voxels are skipped; an image without a finite voxel
    // keeps the start values (largest float as minimum, lowest as maximum).
    Xelo::visitors::CAnalyzerMinMax<float> range;
    Xelo::CPointOperations::Analyse<float>(image, range);
    CValueVector bounds;
    bounds.SetEntry(CValue_Key(0), new CValueDouble(range.m_min));
    bounds.SetEntry(CValue_Key(1), new CValueDouble(range.m_max));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), bounds);
}

}  // namespace TELV::Files
