// Type names for messages, trace lines and exception location records.
//
// DemangledName gives the readable run-time type name ("unsigned short",
// "TELV::CImage"). ExactName<T>::Get gives the spelling that the engine's
// exception function texts use ("class TELV::CImage", "const float"); it is
// fixed by a trait and never taken from the compiler.
#pragma once

#include <complex>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace TELV {
class CImage;
class IImage;

namespace Impl {

std::string DemangledName(const std::type_info& type);

template <class T, class = void>
struct ExactName;

#define ZARN_EXACT_NAME(type, text)                  \
    template <>                                      \
    struct ExactName<type> {                         \
        static std::string Get() { return text; }    \
    }

ZARN_EXACT_NAME(CImage, "class TELV::CImage");
ZARN_EXACT_NAME(IImage, "class TELV::IImage");
ZARN_EXACT_NAME(bool, "bool");
ZARN_EXACT_NAME(unsigned char, "unsigned char");
ZARN_EXACT_NAME(unsigned short, "unsigned short");
ZARN_EXACT_NAME(unsigned int, "unsigned int");
ZARN_EXACT_NAME(float, "float");
ZARN_EXACT_NAME(double, "double");
ZARN_EXACT_NAME(std::complex<float>, "class std::complex<float>");
#undef ZARN_EXACT_NAME

template <class T>
struct ExactName<const T> {
    static std::string Get() { return "const " + ExactName<T>::Get(); }
};

}  // namespace Impl
}  // namespace TELV
