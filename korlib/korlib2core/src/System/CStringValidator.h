// Validator of string values.
#pragma once

#include <vector>

#include "korlib2core/System/CString.h"
#include "korlib2core/System/IValidatorInterface.h"

namespace TELV {

// "val/type" "enum" (keys as for CLongValidator, the pieces kept as texts and
// compared with CString::Equal, encoding tag included) or "regexp" with
// "val/regexp" (default empty): a text passes when the pattern matches
// anywhere in it. "range" is no rule here. Only string values are accepted.
class CStringValidator : public IValidatorInterface {
public:
    CStringValidator();
    ~CStringValidator() override;

    using IValidatorInterface::Init;

    bool TestInterface(const CString& name) override;
    bool ValueMatch(const CValue& value) override;
    void Init(const CValueMap& description) override;

    const std::vector<CString>& Values() const { return m_values; }
    bool IsLocked() const { return m_bLocked; }

private:
    std::vector<CString> m_values;
    bool m_bLocked = true;
};

}  // namespace TELV
