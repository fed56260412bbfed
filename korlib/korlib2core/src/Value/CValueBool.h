// Boolean values.
#pragma once

#include "korlib2core/Value/CValue.h"

namespace TELV {

class CValueBool : public CValue {
public:
    explicit CValueBool(bool value = false);
    // Takes source.Bool() const (CExBadType for other kinds) and the source's
    // meta entries.
    explicit CValueBool(const CValue& source);
    CValueBool(const CValueBool& source);
    ~CValueBool() override;

    CValueBool& operator=(const CValueBool& source);

    bool& Bool() override { return m_bValue; }
    bool Bool() const override { return m_bValue; }

    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;
    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override;
    bool Equal(const CValue& other) const override;
    EnValType GenericType() const override { return VALTYPE_BOOL; }

private:
    bool m_bValue;
};

}  // namespace TELV
