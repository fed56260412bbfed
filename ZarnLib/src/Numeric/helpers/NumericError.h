// How the numerics library raises its errors: a TELV::CException whose
// location record names the throwing member with a literal function text
// (such as "TELV::CMatrix<float>::operator ()") and whose message is already
// filled with CString::Arg.
#pragma once

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV::Impl {

// Throws CException(location, message).
[[noreturn]] void NumericThrow(const StExLocation& location, const CString& message);

}  // namespace TELV::Impl

// The location record names no instance: the numerics classes are no IObjects.
#define ZARN_NUMERIC_THROW(function, message) ::TELV::Impl::NumericThrow(TELV_EXLOC0(function), (message))
