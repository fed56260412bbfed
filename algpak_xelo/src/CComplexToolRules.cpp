/*
 * Holds the steps that tools for complex images share. Accepts answers the early question about
 * the focused image without throwing on a wrong type or dimension, while CheckedResult tests the
 * source again, more strictly, and prepares the output. ReadRange and WriteRange use the same
 * form, two doubles with the minimum first, so a range written by one can be read by the other.
 */
#include "algpak_xelo/CComplexToolRules.h"

#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/CException.h"

namespace Xelo::ComplexRules {

using TELV::CImage;
using TELV::CZarnHeaderTools;

// Strides are not looked at, so an image accepted here can still be refused by CheckedResult.
bool Accepts(const TELV::CValueMap& data) {
    const CImage* image = CXeloToolFrame::FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    return (dim == 2 || dim == 3) && image->Type() == TELV::IMAGE_COMPLEX_F;
}

std::unique_ptr<CImage> CheckedResult(const CXeloToolFrame& tool, const CImage& source) {
    const auto dim = source.Size().Dim();
    // Rows must be contiguous in x for 2-D data. With 8-byte pixels, 100 x 50 has strides 8 and
    // 800 and passes; stored along y first it has 400 and 8 and is refused. 3-D data is not tested
    // for this.
    if (dim == 2 && source.Stride()[0] > source.Stride()[1]) tool.Throw("Can handle x-local 2D data, only.");
    if (dim > 3) tool.Throw("Don't know how to handle data in higher dimensions!");
    if (!(source.Type() == TELV::IMAGE_COMPLEX_F)) tool.Throw("Need complex input.");
    // Using the source's strides gives both images the same layout.
    auto result = CXeloToolFrame::NewImage(source.Type(), source.Size(), source.Stride());
    CZarnHeaderTools::SetAttributes(*result, source.Attributes());
    return result;
}

// Both outputs are assigned only after every check has passed, so a failure leaves the caller's
// variables as they were.
void ReadRange(const CImage& source, const char* name, const char* which, const char* function, double& minimum,
               double& maximum) {
    TELV::CValueVector range;
    if (!CZarnHeaderTools::GetMetaInfo(source, name, range))
        throw XELO_EXCEPTION(function)("Missing METAINFO: %s", which);
    if (range.Size() != 2) throw XELO_EXCEPTION(function)("Unexpected value vector size in METAINFO: %s", which);
    for (int i = 0; i < 2; ++i) {
        const TELV::CValue* entry = range.Entry(TELV::CValue_Key(i), true);
        // The type must be exactly the double value; an integer entry is refused, not converted.
        if (entry->Type() != typeid(TELV::CValueDouble))
            throw XELO_EXCEPTION(function)("Unexpected value type in METAINFO: %s", which);
    }
    minimum = range.Entry(TELV::CValue_Key(0))->Double();
    maximum = range.Entry(TELV::CValue_Key(1))->Double();
}

// Stores the bounds as given, without checking their order.
void WriteRange(CImage& image, const char* name, double minimum, double maximum) {
    TELV::CValueVector v(new TELV::CValueDouble(minimum), new TELV::CValueDouble(maximum));
    CZarnHeaderTools::SetMetaInfo(image, name, v);
}

}  // namespace Xelo::ComplexRules
