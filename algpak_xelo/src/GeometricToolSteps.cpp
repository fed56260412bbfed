/*
 * Finishes the header of a new image from the image it was made from, or from its own pixels.
 * Labels, distance and axis attributes are taken from the input, while the min/max range is either
 * passed in or measured on the image itself.
 */
#include "algpak_xelo/GeometricToolSteps.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo::Geometric {

using TELV::CZarnHeaderTools;

// Each getter's result decides whether its value is written, so an attribute the input lacks
// leaves the output's as it was.
void CarryLabelsAndDistance(const TELV::CImage& input, TELV::CImage& output) {
    std::uint64_t labels = 0;
    if (CZarnHeaderTools::GetNumberOfLabels(input, labels)) CZarnHeaderTools::SetNumberOfLabels(output, labels);
    double distance = 0.0;
    if (CZarnHeaderTools::GetMaxDistance(input, distance)) CZarnHeaderTools::SetMaxDistance(output, distance);
}

void PermuteAxisAttributes(const TELV::CImage& input, TELV::CImage& output, const int (&from)[3]) {
    static const char* const c_axes[3] = {"x", "y", "z"};
    const int dim = static_cast<int>(output.Size().Dim());
    for (const TELV::CString* tag : {&CZarnHeaderTools::c_sTagSpacing, &CZarnHeaderTools::c_sTagOffset}) {
        const TELV::CValue* e = input.Attributes().Entry(TELV::CValue_Key(*tag), false);
        // A missing entry, or one that is not a map, leaves the output's entry for this tag
        // untouched.
        if (e == nullptr || e->Type() != typeid(TELV::CValueMap)) continue;
        const TELV::CValueMap& axes = *e->Map();
        auto* permuted = new TELV::CValueMap();
        // z first, as the attribute setters write them.
        for (int i = std::min(dim, 3) - 1; i >= 0; --i) {
            // The values of from index c_axes and must be 0 to 2. With from = {2, 0, 1}, output x
            // takes input z, y takes x and z takes y; a 2-D output handles only y and x.
            const TELV::CValue* v = axes.Entry(TELV::CValue_Key(c_axes[from[i]]), false);
            if (v != nullptr) permuted->SetEntry(TELV::CValue_Key(c_axes[i]), v->Clone(TELV::CValue::TF_NONE));
        }
        output.Attributes().SetEntry(TELV::CValue_Key(*tag), permuted);
    }
}

void StoreMinMax(TELV::CImage& image, double minimum, double maximum) {
    TELV::CValueVector range(new TELV::CValueDouble(minimum), new TELV::CValueDouble(maximum));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
}

// Reads the pixels as float and keeps no link to them, so call it once they are final.
void StoreOwnMinMax(TELV::CImage& image) {
    visitors::CAnalyzerMinMax<float> minmax;
    CPointOperations::Analyse<float>(image, minmax);
    StoreMinMax(image, minmax.m_min, minmax.m_max);
}

}  // namespace Xelo::Geometric
