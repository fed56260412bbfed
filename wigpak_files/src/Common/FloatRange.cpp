#include "wigpak_files/Common/FloatRange.h"

#include <memory>

#include "Xelo/Algorithm/PointOperations/MinMaxAnalyse.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace TELV::Files {

void AddFloatRangeIfMissing(CImage& image) {
    if (image.Type() != IMAGE_GREY_F) return;
    CValueVector present;
    if (CZarnHeaderTools::GetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), present)) return;
    float lo = 0.f, hi = 0.f;
    Xelo::AnalyseMinMax(image, lo, hi);
    CValueVector range;
    range.SetEntry(CValue_Key(0), new CValueDouble(lo));
    range.SetEntry(CValue_Key(1), new CValueDouble(hi));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
}

}  // namespace TELV::Files
