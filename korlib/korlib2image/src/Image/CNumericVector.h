// Growable vectors of numbers of one element type, with a value-vector form.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CValueVector;

// A standard vector of T (signed 16-bit, signed 32-bit, float or double) that
// can travel in value trees as a pointer value and be written by the binary
// serializer ("pointer:CNumericVector:short", ":long", ":float", ":double").
//
//   auto* v = new CNumericVector<float>{1.5f, 2.5f};
//   map.SetEntry("profile", new CValueOwnedPointer<CNumericVector<float>>(v));
template <class T>
class CNumericVector : public std::vector<T>, public IVectorizable {
public:
    using std::vector<T>::vector;
    CNumericVector() = default;
    CNumericVector(const CNumericVector&) = default;
    CNumericVector& operator=(const CNumericVector&) = default;
    ~CNumericVector() override;

    // Entry i holds element i: a long for the integer types (sign-extended),
    // a double for float and double.
    CValueVector* Vectorize() const override;
    // Resizes to the vector's entry count, then reads every entry (narrowed to T).
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;
    // Becomes a copy of the other vector.
    virtual void CopyFrom(const CNumericVector<T>& other);
};

extern template class CNumericVector<std::int16_t>;
extern template class CNumericVector<std::int32_t>;
extern template class CNumericVector<float>;
extern template class CNumericVector<double>;

extern template class CValuePointer<CNumericVector<std::int16_t>>;
extern template class CValuePointer<CNumericVector<std::int32_t>>;
extern template class CValuePointer<CNumericVector<float>>;
extern template class CValuePointer<CNumericVector<double>>;

}  // namespace TELV
