/*
 * Makes run-time type names readable through the C++ ABI's demangler.
 */
#include "algpak_zarnlib/Utils/TypeNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace TELV::Impl {

std::string DemangledName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so std::free must release it.
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    if (status != 0 || !text) return type.name();
    return text.get();
}

}  // namespace TELV::Impl
