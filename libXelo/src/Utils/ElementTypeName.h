// Readable names of the pixel element types of the geometric templates, as
// they appear in function texts ("Xelo::CPadding<unsigned short>::Pad") and
// messages ("input image type 'float' does not match").
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Xelo::Impl {

template <class T>
constexpr const char* ElementSpelling() {
    if constexpr (std::is_same_v<T, bool>) return "bool";
    if constexpr (std::is_same_v<T, std::uint8_t>) return "unsigned char";
    if constexpr (std::is_same_v<T, std::uint16_t>) return "unsigned short";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "unsigned int";
    if constexpr (std::is_same_v<T, float>) return "float";
}

// The name of an element type known to the image model; others by their
// mangled name (no such image reaches the templates through the tools).
inline std::string ElementName(const std::type_info& type) {
    if (type == typeid(bool)) return "bool";
    if (type == typeid(std::uint8_t)) return "unsigned char";
    if (type == typeid(std::uint16_t)) return "unsigned short";
    if (type == typeid(std::uint32_t)) return "unsigned int";
    if (type == typeid(float)) return "float";
    if (type == typeid(double)) return "double";
    if (type == typeid(std::int8_t)) return "signed char";
    if (type == typeid(std::int16_t)) return "short";
    if (type == typeid(std::int32_t)) return "int";
    return type.name();
}

// "<class><T>::<member>"
template <class T>
std::string MemberFunction(const char* cls, const char* member) {
    return std::string(cls) + "<" + ElementSpelling<T>() + ">::" + member;
}

}  // namespace Xelo::Impl
