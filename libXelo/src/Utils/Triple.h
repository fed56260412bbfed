// Three values of one type in the order x, y, z, copied by value: the step
// weights of the tortuosity (CTriple<int>: face, edge, corner step) and the
// displacements of the co-occurrence (CTriple<std::int32_t>; the library's
// long is 32 bits wide).
#pragma once

namespace Xelo {

template <class T>
struct CTriple {
    T x{}, y{}, z{};
    CTriple() = default;
    CTriple(T a, T b, T c) : x(a), y(b), z(c) {}
    bool operator==(const CTriple& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CTriple& o) const { return !(*this == o); }
};

}  // namespace Xelo
