/*
 * Ends a pixel type dispatch that matched no member of its set by throwing, so control never
 * returns to the caller.
 */
#include "korlib2image/Image/PixelDispatch.h"

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

void RefusePixelType(const IImage::CType& type, const char* function) {
    throw CException(TELV_EXLOC0(function),
                     CString("Image type %1 not supported.").Arg(type.ToString(), type.ColorModel().c_str()).c_str());
}

}  // namespace TELV
