// Static text checks and the factory of validators.
#pragma once

namespace TELV {

class CValue;
class CValueVector;
class IValidatorInterface;

class CValidator {
public:
    // True when the whole text is a dotted IPv4 address. Null: CExBadParam
    // "Parameter 'szAddr' is missing!".
    static bool IsIpAddress(const char* szAddr);
    // True when the text is a floating-point number ("1.5", "-.5", "+ 2e10").
    // Null: CExBadParam "Parameter 'szNumber' is missing!".
    static bool IsFloatNumber(const char* szNumber);
    // True when the text is an integer, with an optional sign (and blanks
    // after it) when bSigned is set, digits only otherwise.
    static bool IsIntNumber(const char* szNumber, bool bSigned);

    // A new validator for the description, owned by the caller: long, double
    // and string descriptions give the core's validators; a pointer
    // description gives the image library's plug-in "korlib2image::ImageValidator"
    // (null when that object is no validator). The validator is initialised
    // from the description's meta map. Other kinds raise CException "Passed
    // parameter contains an unknown datatype!".
    static IValidatorInterface* CreateValidator(const CValue& description);
    // Whether the validators of both descriptions are of the same class;
    // false when either description yields no validator.
    static bool PNodeCanConnect(const CValue& a, const CValue& b);
    // CExUnimp "Not yet implemented!".
    static bool PNodeAccepts(const CValueVector& inputs, int position, const CValue& value);

    // The patterns of the checks above, character for character.
    static const char* const PATTERN_IP;
    static const char* const PATTERN_FLOAT;
    static const char* const PATTERN_SIGNED_INT;
    static const char* const PATTERN_UNSIGNED_INT;
};

namespace Impl {

// Creates the image library's validator through the plug-in factory
// (GetPluginObject(nullptr, "korlib2image::ImageValidator", nullptr)); null
// when the created object is no validator. Factory errors pass through.
IValidatorInterface* CreateImageValidator();

}  // namespace Impl

}  // namespace TELV
