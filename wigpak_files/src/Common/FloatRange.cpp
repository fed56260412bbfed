#include "wigpak_files/Common/FloatRange.h"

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
    if (CZarnHeaderTools::GetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), present)) return;
    // NaN voxels are skipped; an image of NaN only keeps the start values
    // (largest float as minimum, lowest float as maximum).
    Xelo::visitors::CAnalyzerMinMax<float> range;
    Xelo::CPointOperations::Analyse<float>(image, range);
    CValueVector bounds;
    bounds.SetEntry(CValue_Key(0), new CValueDouble(range.m_min));
    bounds.SetEntry(CValue_Key(1), new CValueDouble(range.m_max));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), bounds);
}

}  // namespace TELV::Files
