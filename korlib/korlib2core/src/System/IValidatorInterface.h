// Base class of every validator: decides whether a value fits a parameter description.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/System/CString.h"

namespace TELV {

class CValue;
class CValueMap;

// A validator is described by data: the meta map of a parameter description
// carries a sub-map "val" with the rule ("val/type" is "range", "enum" or
// "regexp"; see CLongValidator, CDoubleValidator, CStringValidator).
// Validators are plug-in objects, are not copied, and are used by one thread
// at a time.
class IValidatorInterface : public IPluginObject {
public:
    enum EnValidatorType : std::int32_t {
        VALIDATOR_NONE = 0,    // every value of the right kind is accepted
        VALIDATOR_RANGE = 1,   // minimum, maximum and step
        VALIDATOR_ENUM = 2,    // a list of allowed values
        VALIDATOR_REGEXP = 3   // a regular expression
    };

    ~IValidatorInterface() override;

    IValidatorInterface(const IValidatorInterface&) = delete;
    IValidatorInterface& operator=(const IValidatorInterface&) = delete;

    using IPluginObject::Init;

    // True when both validators are of the same class.
    virtual bool Matches(const IValidatorInterface& other) const;
    // Whether the value is acceptable.
    virtual bool ValueMatch(const CValue& value) = 0;
    // Takes the rule from a description's meta map.
    virtual void Init(const CValueMap& description) = 0;
    virtual EnValidatorType GetValidatorType() const { return m_eValidatorType; }

    const std::type_info* Type() const { return m_pType; }

    // The text form of a list: a vector's elements joined by the separator
    // (a double as "%g", a long in decimal, a text unchanged, anything else
    // as the empty text; the separator goes before an element only when the
    // result is not empty at that moment); a text value gives itself; any
    // other value (or null) the empty text.
    static CString EnumToString(const CValue* values, const CString& separator);

protected:
    // A null type raises CException "Validator typeinfo initialized with NULL pointer!".
    explicit IValidatorInterface(const std::type_info* type);
    virtual void SetValidatorType(EnValidatorType type) { m_eValidatorType = type; }

private:
    const std::type_info* m_pType;
    EnValidatorType m_eValidatorType = VALIDATOR_NONE;
};

}  // namespace TELV
