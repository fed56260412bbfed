// The spelling of a pixel type inside the function texts of the point
// rules' exceptions ("Xelo::visitors::CTransformSpread<unsigned char,float>::CTransformSpread").
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace Xelo::Impl {

template <class T>
constexpr const char* TypeSpelling() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "unsigned char";
    if constexpr (std::is_same_v<T, std::uint16_t>) return "unsigned short";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "unsigned int";
    if constexpr (std::is_same_v<T, float>) return "float";
    if constexpr (std::is_same_v<T, void>) return "void";
}

// "<prefix><A,B>::<member>"
template <class A, class B>
std::string TemplateFunction(const char* prefix, const char* member) {
    return std::string(prefix) + "<" + TypeSpelling<A>() + "," + TypeSpelling<B>() + ">::" + member;
}

}  // namespace Xelo::Impl
