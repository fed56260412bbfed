// Double-precision values.
#pragma once

#include "korlib2core/Value/CValue.h"

namespace TELV {

class CValueDouble : public CValue {
public:
    explicit CValueDouble(double value = 0.0);
    // Takes source.Double() const, so a long value is accepted; other kinds
    // throw CExBadType. The source's meta entries are copied.
    explicit CValueDouble(const CValue& source);
    CValueDouble(const CValueDouble& source);
    ~CValueDouble() override;

    CValueDouble& operator=(const CValueDouble& source);

    double Double() const override { return m_dValue; }
    double& Double() override { return m_dValue; }

    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;
    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override;
    // Same type identity and either both NaN or equal by == (0.0 == -0.0).
    bool Equal(const CValue& other) const override;
    EnValType GenericType() const override { return VALTYPE_DOUBLE; }

private:
    double m_dValue;
};

}  // namespace TELV
