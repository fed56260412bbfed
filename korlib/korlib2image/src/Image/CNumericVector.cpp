#include "korlib2image/Image/CNumericVector.h"

#include <memory>
#include <type_traits>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

template <class T>
CNumericVector<T>::~CNumericVector() = default;

template <class T>
CValueVector* CNumericVector<T>::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    for (std::size_t i = 0; i < this->size(); ++i) {
        const CValue_Key key(static_cast<unsigned long long>(i));
        if constexpr (std::is_integral_v<T>)
            v->SetEntry(key, new CValueLong(static_cast<std::int32_t>((*this)[i])));
        else
            v->SetEntry(key, new CValueDouble(static_cast<double>((*this)[i])));
    }
    return v.release();
}

template <class T>
void CNumericVector<T>::Devectorize(const CValueVector* vector) {
    const unsigned int n = vector->Size();
    this->assign(n, T(0));
    for (unsigned int i = 0; i < n; ++i) {
        const CValue* e = vector->Entry(CValue_Key(i), true);
        if constexpr (std::is_integral_v<T>)
            (*this)[i] = static_cast<T>(e->Long());
        else
            (*this)[i] = static_cast<T>(e->Double());
    }
}

template <class T>
void CNumericVector<T>::CopyFrom(const CNumericVector<T>& other) {
    this->resize(other.size());
    for (std::size_t i = 0; i < other.size(); ++i) (*this)[i] = other[i];
}

template class CNumericVector<std::int16_t>;
template class CNumericVector<std::int32_t>;
template class CNumericVector<float>;
template class CNumericVector<double>;

template class CValuePointer<CNumericVector<std::int16_t>>;
template class CValuePointer<CNumericVector<std::int32_t>>;
template class CValuePointer<CNumericVector<float>>;
template class CValuePointer<CNumericVector<double>>;

}  // namespace TELV
