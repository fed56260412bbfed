#include "algpak_xelo/GeometricToolSteps.h"

#include <cstdint>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo::Geometric {

using TELV::CZarnHeaderTools;

void CarryLabelsAndDistance(const TELV::CImage& input, TELV::CImage& output) {
    std::uint64_t labels = 0;
    if (CZarnHeaderTools::GetNumberOfLabels(input, labels)) CZarnHeaderTools::SetNumberOfLabels(output, labels);
    double distance = 0.0;
    if (CZarnHeaderTools::GetMaxDistance(input, distance)) CZarnHeaderTools::SetMaxDistance(output, distance);
}

void StoreMinMax(TELV::CImage& image, double minimum, double maximum) {
    TELV::CValueVector range(new TELV::CValueDouble(minimum), new TELV::CValueDouble(maximum));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
}

void StoreOwnMinMax(TELV::CImage& image) {
    visitors::CAnalyzerMinMax<float> minmax;
    CPointOperations::Analyse<float>(image, minmax);
    StoreMinMax(image, minmax.m_min, minmax.m_max);
}

}  // namespace Xelo::Geometric
