// Texts of numbers for messages and history texts of the Xelo plug-ins: what
// a default text stream writes for the value (decimal integers, 8-bit values
// as numbers and never as characters, floating-point values in general
// notation with six significant digits), always with '.' as the decimal
// point. The text form keeps only the first blank-delimited word, as the
// stream-and-read-back path of the other forms does.
//
//   NumberToString(std::uint8_t(65))  -> "65"
//   NumberToString(1234567.0)         -> "1.23457e+06"
//   NumberToString(std::string("(12,34,5) px")) -> "(12,34,5)"
//
// Xelo::CException's value operators append these same texts.
#pragma once

#include <cstdint>
#include <string>

namespace Xelo {

std::string NumberToString(std::uint64_t value);
std::string NumberToString(std::int32_t value);
std::string NumberToString(std::uint32_t value);
std::string NumberToString(std::uint16_t value);
std::string NumberToString(std::uint8_t value);
std::string NumberToString(double value);
std::string NumberToString(float value);
std::string NumberToString(std::string value);

}  // namespace Xelo
