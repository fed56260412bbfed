#include "korlib2image/Image/CPixel.h"

#include <cstring>
#include <memory>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

void ClearSlots(StPixelValue* v) {
    std::memset(static_cast<void*>(v), 0, 3 * sizeof(StPixelValue));
}

}  // namespace

CPixel::CPixel(bool isInt) : m_bInt(isInt) {
    ClearSlots(m_val);
}

CPixel::CPixel(std::int32_t v) : CPixel(static_cast<std::uint32_t>(v)) {}

CPixel::CPixel(std::uint32_t v) : m_bInt(true) {
    ClearSlots(m_val);
    m_val[0].dw = m_val[1].dw = m_val[2].dw = v;
}

CPixel::CPixel(std::int32_t v0, std::int32_t v1, std::int32_t v2)
    : CPixel(static_cast<std::uint32_t>(v0), static_cast<std::uint32_t>(v1), static_cast<std::uint32_t>(v2)) {}

CPixel::CPixel(std::uint32_t v0, std::uint32_t v1, std::uint32_t v2) : m_bInt(true) {
    ClearSlots(m_val);
    m_val[0].dw = v0;
    m_val[1].dw = v1;
    m_val[2].dw = v2;
}

CPixel::CPixel(float v) : CPixel(static_cast<double>(v)) {}

CPixel::CPixel(double v) : m_bInt(false) {
    m_val[0].dbl = m_val[1].dbl = m_val[2].dbl = v;
}

CPixel::CPixel(float v0, float v1, float v2)
    : CPixel(static_cast<double>(v0), static_cast<double>(v1), static_cast<double>(v2)) {}

CPixel::CPixel(double v0, double v1, double v2) : m_bInt(false) {
    m_val[0].dbl = v0;
    m_val[1].dbl = v1;
    m_val[2].dbl = v2;
}

CPixel::CPixel(const CPixel& other) : m_bInt(other.m_bInt) {
    std::memcpy(static_cast<void*>(m_val), other.m_val, sizeof m_val);
}

CPixel::~CPixel() = default;

void CPixel::GetDWords(std::uint32_t& v0, std::uint32_t& v1, std::uint32_t& v2) const {
    v0 = m_val[0].dw;
    v1 = m_val[1].dw;
    v2 = m_val[2].dw;
}

void CPixel::SetDWords(std::uint32_t v0, std::uint32_t v1, std::uint32_t v2) {
    m_val[0].dw = v0;
    m_val[1].dw = v1;
    m_val[2].dw = v2;
}

void CPixel::GetDbls(double& v0, double& v1, double& v2) const {
    v0 = m_val[0].dbl;
    v1 = m_val[1].dbl;
    v2 = m_val[2].dbl;
}

void CPixel::SetDbls(double v0, double v1, double v2) {
    m_val[0].dbl = v0;
    m_val[1].dbl = v1;
    m_val[2].dbl = v2;
}

CPixel& CPixel::And(const CPixel& p) {
    for (int i = 0; i < 3; ++i) m_val[i].dw &= p.m_val[i].dw;
    return *this;
}

CPixel& CPixel::Or(const CPixel& p) {
    for (int i = 0; i < 3; ++i) m_val[i].dw |= p.m_val[i].dw;
    return *this;
}

CPixel& CPixel::operator=(const CPixel& p) {
    if (this == &p) return *this;
    if (p.m_bInt && !m_bInt) {
        for (int i = 0; i < 3; ++i) m_val[i].dbl = static_cast<double>(p.m_val[i].dw);
    } else {
        std::memcpy(static_cast<void*>(m_val), p.m_val, sizeof m_val);
    }
    return *this;
}

bool CPixel::operator==(const CPixel& p) const {
    for (int i = 0; i < 3; ++i) {
        if (m_val[i].dw != p.m_val[i].dw) return false;
        if (!(m_val[i].dbl == p.m_val[i].dbl)) return false;
    }
    return true;
}

CValueVector* CPixel::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    for (int i = 0; i < 3; ++i) {
        if (m_bInt)
            v->SetEntry(CValue_Key(i), new CValueLong(static_cast<std::int32_t>(m_val[i].dw)));
        else
            v->SetEntry(CValue_Key(i), new CValueDouble(m_val[i].dbl));
    }
    return v.release();
}

void CPixel::Devectorize(const CValueVector* vector) {
    const CValue* first = vector->Entry(CValue_Key(0), true);
    if (first->GenericType() == CValue::VALTYPE_LONG) {
        m_bInt = true;
        for (int i = 0; i < 3; ++i)
            m_val[i].dw = static_cast<std::uint32_t>(vector->EntryLong(CValue_Key(i)));
    } else {
        m_bInt = false;
        for (int i = 0; i < 3; ++i) {
            const CValue* e = vector->Entry(CValue_Key(i), true);
            m_val[i].dbl = static_cast<const CValue*>(e)->Double();
        }
    }
}

std::ostream& operator<<(std::ostream& out, const CPixel::COstreamOperator& op) {
    const CPixel& p = op.m_pixel;
    out << '(';
    for (int i = 0; i < 3; ++i) {
        if (i) out << ',';
        if (p.IsInt())
            out << p.ChannelDWord(i);
        else
            out << p.ChannelDbl(i);
    }
    return out << ')';
}

}  // namespace TELV
