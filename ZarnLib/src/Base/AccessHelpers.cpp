/*
 * Raises the errors of the access adaptors, with the failing function's name put together from the
 * class name where needed, and compares start and end positions. The dimension check returns
 * normally when all three dimensions agree; the Throw functions do not return.
 */
#include "ZarnBase/AccessHelpers.h"

#include <string>

#include "ZarnBase/TZarnAccessAdaptor.h"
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

void ThrowNullAdaptee(const char* className, const char* nullFormat, const char* variable) {
    // The constructor's name: the class name after its last "::".
    std::string cls(className);
    // "A::B" becomes "A::B::B", and a name without "::" is simply doubled, "B::B".
    const std::size_t cut = cls.rfind("::");
    const std::string function = cls + "::" + (cut == std::string::npos ? cls : cls.substr(cut + 2));
    // The first Arg inserts text with its own '%1' for the second to fill, so their order matters.
    throw CExBadParam(TELV_EXLOC0(function.c_str()), CString(nullFormat).Arg(" on variable '%1'").Arg(variable));
}

void ThrowAdaptorNotImplemented(const char* className, const char* operation) {
    const std::string function = std::string(className) + "::" + operation;
    ThrowNotImplemented(function.c_str());
}

// Looks at three axes at most, even for a larger n: (1, 2, 3) and (1, 5, 3) give 2.
int CountEqualAxes(const CPos& start, const CPos& end, int n) {
    int e = 0;
    for (int i = 0; i < n && i < 3; ++i)
        if (start.operator[](i) == end.operator[](i)) ++e;
    return e;
}

}  // namespace TELV::Impl
