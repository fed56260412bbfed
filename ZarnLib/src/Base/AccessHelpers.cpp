#include "ZarnBase/AccessHelpers.h"

#include "korlib2core/System/CException.h"

namespace TELV::Impl {

void ThrowNotImplemented(const char* function) {
    throw CException(TELV_EXLOC0(function), "not implemented (yet).");
}

void CheckAdaptorDims(int d, const CPos& start, const CPos& end, const char* function) {
    const auto ds = static_cast<int>(start.Dim());
    const auto de = static_cast<int>(end.Dim());
    if (d != ds || d != de)
        throw CException(TELV_EXLOC0(function),
                         CString("Dimension of image to be accessed (%1), 'from' (%2) and 'to' (%3) are not matching.")
                             .Arg(d)
                             .Arg(ds)
                             .Arg(de));
}

int CountEqualAxes(const CPos& start, const CPos& end, int n) {
    int e = 0;
    for (int i = 0; i < n && i < 3; ++i)
        if (start.operator[](i) == end.operator[](i)) ++e;
    return e;
}

}  // namespace TELV::Impl
