/*
 * Implements a point that owns its mark through a raw pointer, so copying clones the mark, and
 * replacing or destroying deletes it. Coordinates live in the base vector, and comparisons cover
 * coordinates and mark but leave out the multiplicity.
 */
#include "Xelo/Algorithm/Modelling/MarkedPoint.h"

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"

namespace Xelo {

template <class T>
CMarkedPointTmpl<T>::CMarkedPointTmpl(unsigned int dimension) : TELV::CNumericVector<double>(dimension, 0.0) {}

template <class T>
CMarkedPointTmpl<T>::CMarkedPointTmpl(double x, double y) : TELV::CNumericVector<double>{x, y} {}

template <class T>
CMarkedPointTmpl<T>::CMarkedPointTmpl(double x, double y, double z) : TELV::CNumericVector<double>{x, y, z} {}

template <class T>
CMarkedPointTmpl<T>::CMarkedPointTmpl(const std::vector<double>& coordinates)
    : TELV::CNumericVector<double>(coordinates.begin(), coordinates.end()) {}

// Cloning gives each point its own mark; a shared pointer would be deleted twice.
template <class T>
CMarkedPointTmpl<T>::CMarkedPointTmpl(const CMarkedPointTmpl& other)
    : TELV::CNumericVector<double>(other),
      m_pMark(other.m_pMark ? other.m_pMark->Clone(TELV::CValue::TF_NONE) : nullptr),
      m_nMultiplicity(other.m_nMultiplicity) {}

template <class T>
CMarkedPointTmpl<T>& CMarkedPointTmpl<T>::operator=(const CMarkedPointTmpl& other) {
    if (this == &other) return *this;
    // Cloned before anything changes, so a throwing Clone leaves this point as it was.
    TELV::CValue* mark = other.m_pMark ? other.m_pMark->Clone(TELV::CValue::TF_NONE) : nullptr;
    TELV::CNumericVector<double>::operator=(other);
    SetMark(mark);
    m_nMultiplicity = other.m_nMultiplicity;
    return *this;
}

template <class T>
CMarkedPointTmpl<T>::~CMarkedPointTmpl() {
    delete m_pMark;
}

template <class T>
void CMarkedPointTmpl<T>::DecMultiplicity() {
    // The last copy is the object itself, so a count of 1 cannot be lowered: 3 goes to 2, then 1,
    // then throws.
    if (m_nMultiplicity < 2)
        throw TELV::CException("CMarkedPoint::DecMultiplicity", "Multiplicity less than 1, use delete instead ", nullptr);
    --m_nMultiplicity;
}

template <class T>
void CMarkedPointTmpl<T>::SetMark(TELV::CValue* mark) {
    // Setting the current mark again must do nothing, or the point would keep a deleted pointer.
    if (mark == m_pMark) return;
    delete m_pMark;
    m_pMark = mark;
}

template <class T>
bool CMarkedPointTmpl<T>::EqualCoordinates(const std::vector<double>& coordinates) const {
    // Guards the indexing below. A NaN coordinate equals nothing, so such a point is not even
    // equal to itself.
    if (size() != coordinates.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (!((*this)[i] == coordinates[i])) return false;
    return true;
}

template <class T>
bool CMarkedPointTmpl<T>::EqualMark(const CMarkedPointTmpl& other) const {
    if (!m_pMark && !other.m_pMark) return true;
    if (!m_pMark || !other.m_pMark) return false;
    return m_pMark->Equal(*other.m_pMark);
}

template <class T>
bool CMarkedPointTmpl<T>::Equal(const CMarkedPointTmpl& other) const {
    return EqualCoordinates(other) && EqualMark(other);
}

// The member definitions are visible only here, so another T needs its own instantiation line.
template class CMarkedPointTmpl<char>;

// The value must not be null.
std::string ValueToStdString(const TELV::CValue* value) {
    const TELV::CString& text = value->String();
    return std::string(text.c_str(), text.size());
}

}  // namespace Xelo
