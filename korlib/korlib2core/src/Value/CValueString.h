// Text values (length-counted, any bytes).
#pragma once

#include <cstddef>

#include "korlib2core/Value/CValue.h"

namespace TELV {

class CValueString : public CValue {
public:
    CValueString();
    // Empty text with that much capacity reserved.
    explicit CValueString(std::size_t capacity);
    CValueString(const CString& text);
    // CString::Set(text, length): CString::NPOS takes the text up to its zero
    // byte; a null text gives the empty text.
    CValueString(const char* text, std::size_t length = CString::NPOS);
    // Copies source.String() const (CExBadType for other kinds) and the
    // source's meta entries.
    explicit CValueString(const CValue& source);
    CValueString(const CValueString& source);
    ~CValueString() override;

    CValueString& operator=(const CValueString& source);

    const CString& String() const override { return m_strValue; }
    CString& String() override { return m_strValue; }
    void SetString(const char* text, std::size_t length) override;

    std::size_t Length() const;
    void Reserve(std::size_t n);
    // CString::Equal(text, length) on the text.
    bool Equal(const char* text, std::size_t length) const;

    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;
    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override;
    bool Equal(const CValue& other) const override;
    EnValType GenericType() const override { return VALTYPE_STRING; }

protected:
    // False for a null text, else sets the text.
    bool Create(const char* text, std::size_t length);
    void Delete();

private:
    CString m_strValue;
};

}  // namespace TELV
