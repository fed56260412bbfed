// Helpers of the readers that build value trees from stored or received data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TELV {

class CValue;
class CValueContainerBase;
class CValue_Key;

namespace Impl {

// Stores a value read from outside data under a key. The container owns the
// value afterwards; on any failure the value is destroyed and the failure
// passes on. An invalid key raises CExBadParam "Invalid key provided!". An
// integer key of a vector, and every integer step of a path key, may not
// exceed limit (vectors grow up to the index they are given), else CExIo
// "The index %1 is too large for the data read!". A path key that starts at
// the root ("/a") or climbs up ("a/../b") is stored as one text key, so that
// data never reaches beyond the container being filled.
void StoreReadValue(CValueContainerBase* container, const CValue_Key& key, CValue* value, std::size_t limit);

// Reads the leading decimal number of a text ([sign] digits [. digits]
// [exponent]) without looking at the locale; false when there is none.
bool ReadLeadingNumber(const char* text, std::size_t length, double& value);

// Reads an integer with automatic base like strtol with base 0 (leading
// white space, sign, 0x hexadecimal, leading 0 octal, else decimal; reading
// stops at the first other character) and keeps its low 32 bits.
std::int32_t ReadAutoBaseLong(const char* text, std::size_t length);

}  // namespace Impl
}  // namespace TELV
