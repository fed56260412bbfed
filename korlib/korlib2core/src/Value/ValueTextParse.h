// Reading single values from short texts (the value grammar of the text
// format): used by the containers' text setters and text searches.
#pragma once

#include <cstddef>

#include "Value/CValue.h"

namespace TELV {
namespace Impl {

// The value the text suggests: numbers ("5" long, "5.0" double, "1e5" the long
// 100000, "0x1F" the long 31), "true"/"TRUE"/"false"/"FALSE" bools, quoted or
// other texts as strings, separated lists as vectors and "{...}" as nested
// vectors; "#" starts a comment. Null for a text without a value. The caller
// owns the result. A list brace without its partner throws CExIo
// "In string starting with '%1...': Missing closing bracket for '{' at position %2!".
CValue* ParseValueText(const char* text, char separator);

// A value of the given kind from the first length characters (NPOS: all):
// bool true exactly for "true" in any letter case; long with automatic base
// (0x hexadecimal, leading 0 octal), 32-bit; double from the leading number
// (0.0 without one); string the text; VALTYPE_NULL as ParseValueText(text,
// ','). Null for a null or empty text. Other kinds throw CExBadParam
// "An unsupported type was provided!".
CValue* ParseValueTextAs(const char* text, std::size_t length, CValue::EnValType type);

// The floating-point pattern of the validators:
// ^([-+]\s*)?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?$
bool IsFloatNumberText(const char* text, std::size_t length);

}  // namespace Impl
}  // namespace TELV
