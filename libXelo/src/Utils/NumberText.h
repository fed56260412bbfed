// Number texts of the library, independent of the process's locale.
//
// Every number that the library writes into a message, a CSV file or a header
// line looks as a standard text stream in the classic "C" locale writes it:
// integers in decimal, floating-point numbers in general notation with the
// stream's precision (six significant digits by default), the decimal point
// always '.', never a thousands separator. The stream forms keep the caller's
// stream flags, precision and width; only the locale is fixed.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>

namespace Xelo::Impl {

// The texts of a default text stream in the classic locale.
std::string NumberText(long long value);
std::string NumberText(unsigned long long value);
std::string NumberText(double value);
inline std::string NumberText(float value) { return NumberText(static_cast<double>(value)); }
template <class T>
    requires std::is_integral_v<T> && std::is_signed_v<T>
std::string NumberText(T value) {
    return NumberText(static_cast<long long>(value));
}
template <class T>
    requires std::is_integral_v<T> && std::is_unsigned_v<T>
std::string NumberText(T value) {
    return NumberText(static_cast<unsigned long long>(value));
}

// True when the stream formats numbers as a freshly constructed one does
// (decimal, general notation, precision 6, no field width, no boolalpha ...).
bool HasDefaultNumberFormat(const std::ostream& stream);

// Write a number as the stream's own inserter would with its current flags,
// precision and width, but in the classic locale.
void PutInteger(std::ostream& stream, long long value);
void PutUnsigned(std::ostream& stream, unsigned long long value);
void PutDouble(std::ostream& stream, double value);
void PutBool(std::ostream& stream, bool value);

// The default-notation texts into a caller's buffer (for loops that write
// many numbers); return the end of the text. The buffer must hold 32 chars.
inline char* FormatInteger(char* first, long long value) {
    return std::to_chars(first, first + 32, value).ptr;
}
inline char* FormatUnsigned(char* first, unsigned long long value) {
    return std::to_chars(first, first + 32, value).ptr;
}
// The common case of FormatDouble by integer arithmetic; null (nothing
// written) where it would not be exact: NaN, infinities, magnitudes outside
// [1e-17, 1e27) and values within a rounding error of a tie.
char* FormatDoubleFast(char* first, double value);
inline char* FormatDouble(char* first, double value) {
    if (char* end = FormatDoubleFast(first, value)) return end;
    return std::to_chars(first, first + 32, value, std::chars_format::general, 6).ptr;
}

// The texts of count values, each after the delimiter (";1;2.5;..."), as
// FormatDouble writes them. The buffer must hold 32 chars per value.
char* FormatDoubles(char* first, const double* values, std::size_t count, char delimiter);
char* FormatFloats(char* first, const float* values, std::size_t count, char delimiter);

// The number at the start of a text as atof reads it (blanks skipped, an
// optional sign, the longest number that follows), always with '.' as the
// decimal point; 0 when the text does not start with a number.
double LeadingDouble(const char* text);

}  // namespace Xelo::Impl
