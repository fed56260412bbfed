// Checked element access of the point-field code: an index past the end is
// the standard out-of-range error with the library's one text for it.
#pragma once

#include <cstddef>
#include <stdexcept>

namespace Xelo::Impl {

[[noreturn]] inline void ThrowSubscript() { throw std::out_of_range("invalid vector<T> subscript"); }

template <class V>
decltype(auto) At(V& v, std::size_t i) {
    if (i >= v.size()) ThrowSubscript();
    return v[i];
}

}  // namespace Xelo::Impl
