/*
 * Turns numbers into locale-independent text by widening each integer to 64 bits and each float to
 * double before calling Impl::NumberText.
 */
#include "Xelo/Utils/NumberToString.h"

#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/NumberText.h"

namespace Xelo {

std::string NumberToString(std::uint64_t value) { return Impl::NumberText(static_cast<unsigned long long>(value)); }
std::string NumberToString(std::int32_t value) { return Impl::NumberText(static_cast<long long>(value)); }
std::string NumberToString(std::uint32_t value) { return Impl::NumberText(static_cast<unsigned long long>(value)); }
std::string NumberToString(std::uint16_t value) { return Impl::NumberText(static_cast<unsigned long long>(value)); }
// Formatted as a number, not a character: 65 gives "65", not "A".
std::string NumberToString(std::uint8_t value) { return Impl::NumberText(static_cast<unsigned long long>(value)); }
// Keeps six significant digits, so the text may not read back as the same value: 1234567.0 gives
// "1.23457e+06".
std::string NumberToString(double value) { return Impl::NumberText(value); }
std::string NumberToString(float value) { return Impl::NumberText(static_cast<double>(value)); }
std::string NumberToString(std::string value) { return Impl::FirstWord(value); }

}  // namespace Xelo
