/*
 * Out-of-line throw that ZARN_NUMERIC_THROW calls.
 */
#include "ZarnNumeric/helpers/NumericError.h"

namespace TELV::Impl {

void NumericThrow(const StExLocation& location, const CString& message) {
    // Must never return: the declaration is [[noreturn]].
    throw CException(location, message.c_str());
}

}  // namespace TELV::Impl
