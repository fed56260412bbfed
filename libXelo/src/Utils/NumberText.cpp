#include "Xelo/Utils/NumberText.h"

#include <locale.h>
#include <stdlib.h>

#include <locale>
#include <ostream>
#include <sstream>

namespace Xelo::Impl {

namespace {

// The flags that change how numbers look (everything but skipws and unitbuf).
constexpr std::ios_base::fmtflags c_numberFlags =
    std::ios_base::basefield | std::ios_base::adjustfield | std::ios_base::floatfield | std::ios_base::boolalpha |
    std::ios_base::showbase | std::ios_base::showpoint | std::ios_base::showpos | std::ios_base::uppercase;

// A string stream in the classic locale that takes over the target stream's
// number formatting, inserts the value and hands the text to the target.
template <class T>
void PutThroughClassicStream(std::ostream& stream, T value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.flags(stream.flags());
    text.precision(stream.precision());
    text.width(stream.width());
    text.fill(stream.fill());
    text << value;
    stream.width(0);
    const std::string s = text.str();
    stream.write(s.data(), static_cast<std::streamsize>(s.size()));
}

}  // namespace

std::string NumberText(long long value) {
    char buffer[32];
    return std::string(buffer, FormatInteger(buffer, value));
}

std::string NumberText(unsigned long long value) {
    char buffer[32];
    return std::string(buffer, FormatUnsigned(buffer, value));
}

std::string NumberText(double value) {
    char buffer[32];
    return std::string(buffer, FormatDouble(buffer, value));
}

bool HasDefaultNumberFormat(const std::ostream& stream) {
    return (stream.flags() & c_numberFlags) == std::ios_base::dec && stream.precision() == 6 && stream.width() == 0;
}

double LeadingDouble(const char* text) {
    if (text == nullptr) return 0.0;
    // The "C" locale of the process, made once.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, c_locale);
}

void PutInteger(std::ostream& stream, long long value) {
    if (HasDefaultNumberFormat(stream)) {
        char buffer[32];
        stream.write(buffer, FormatInteger(buffer, value) - buffer);
    } else {
        PutThroughClassicStream(stream, value);
    }
}

void PutUnsigned(std::ostream& stream, unsigned long long value) {
    if (HasDefaultNumberFormat(stream)) {
        char buffer[32];
        stream.write(buffer, FormatUnsigned(buffer, value) - buffer);
    } else {
        PutThroughClassicStream(stream, value);
    }
}

void PutDouble(std::ostream& stream, double value) {
    if (HasDefaultNumberFormat(stream)) {
        char buffer[32];
        stream.write(buffer, FormatDouble(buffer, value) - buffer);
    } else {
        PutThroughClassicStream(stream, value);
    }
}

void PutBool(std::ostream& stream, bool value) {
    if (HasDefaultNumberFormat(stream)) {
        stream.put(value ? '1' : '0');
    } else {
        PutThroughClassicStream(stream, value);
    }
}

}  // namespace Xelo::Impl
