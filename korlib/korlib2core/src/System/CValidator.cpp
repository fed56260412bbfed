/*
 * Checks texts and typed values against rules. The static tests match a text with a fixed pattern,
 * while CreateValidator picks a validator by the value's type and lets Init read the rule from the
 * value's meta map. Init turns the rule into a validator type and the list m_values, whose meaning
 * depends on that type, and ValueMatch later applies both to a value. A missing or unknown rule
 * word leaves only the test of the value's type. The long and double validators share one template
 * and supply the reading, converting and step test themselves.
 */
#include "korlib2core/System/CValidator.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "korlib2core/System/CDoubleValidator.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CLongValidator.h"
#include "korlib2core/System/CRegExp.h"
#include "korlib2core/System/CStringValidator.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

// ---- static checks ----

const char* const CValidator::PATTERN_IP =
    "^(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
    "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$";
// Allows blanks after the sign and a missing whole part, so "- 3", ".5" and "1e-3" pass. The text
// must have a digit after the point, so "5." fails.
const char* const CValidator::PATTERN_FLOAT = "^([-+]\\s*)?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$";
const char* const CValidator::PATTERN_SIGNED_INT = "^([-+]\\s*)?\\d+$";
const char* const CValidator::PATTERN_UNSIGNED_INT = "^\\d+$";

namespace {

bool MatchesAtStart(const char* pattern, const char* text) {
    // The patterns passed here are anchored at both ends, so a match at position 0 covers the
    // whole text.
    CRegExp re(pattern, false);
    return re.Match(text, 0) == 0;
}

// The description's rule word in lower case ("" when missing).
CString RuleWord(const CValueMap& description) {
    // Lower case lets "Range" and "range" name the same rule; a missing word matches none of the
    // rules.
    CString word = description.GetString("val/type", CString(""));
    word.MakeLower();
    return word;
}

// The pieces of the allowed-value list, or false when there is no list.
bool ListPieces(const CValueMap& description, bool& locked, std::vector<CString>& pieces) {
    const CValue* list = description.Entry("val/enValues");
    if (!list) return false;
    // A list without val/enLock is binding.
    locked = description.GetBool("val/enLock", true);
    const CString separator = description.GetString("val/enSeparator", CString(","));
    // Text and vector lists take the same way: a vector is first joined with the separator and
    // then split again. An element that contains the separator therefore comes out as several
    // pieces.
    pieces = IValidatorInterface::EnumToString(list, separator).Split(separator.c_str());
    return true;
}

}  // namespace

bool CValidator::IsIpAddress(const char* szAddr) {
    if (!szAddr) throw CExBadParam(TELV_EXLOC0("TELV::CValidator::IsIpAddress"), "Parameter 'szAddr' is missing!");
    return MatchesAtStart(PATTERN_IP, szAddr);
}

bool CValidator::IsFloatNumber(const char* szNumber) {
    if (!szNumber)
        throw CExBadParam(TELV_EXLOC0("TELV::CValidator::IsFloatNumber"), "Parameter 'szNumber' is missing!");
    return MatchesAtStart(PATTERN_FLOAT, szNumber);
}

bool CValidator::IsIntNumber(const char* szNumber, bool bSigned) {
    if (!szNumber)
        throw CExBadParam(TELV_EXLOC0("TELV::CValidator::IsIntNumber"), "Parameter 'szNumber' is missing!");
    return MatchesAtStart(bSigned ? PATTERN_SIGNED_INT : PATTERN_UNSIGNED_INT, szNumber);
}

// Returns a new validator that the caller must delete. The smart pointer holds it until the end,
// so it is freed if Init throws on a bad rule.
IValidatorInterface* CValidator::CreateValidator(const CValue& description) {
    std::unique_ptr<IValidatorInterface> validator;
    switch (description.GenericType()) {
        case CValue::VALTYPE_LONG: validator = std::make_unique<CLongValidator>(); break;
        case CValue::VALTYPE_DOUBLE: validator = std::make_unique<CDoubleValidator>(); break;
        case CValue::VALTYPE_STRING: validator = std::make_unique<CStringValidator>(); break;
        case CValue::VALTYPE_POINTER: validator.reset(Impl::CreateImageValidator()); break;
        default:
            throw CException(TELV_EXLOC0("TELV::CValidator::CreateValidator"),
                             "Passed parameter contains an unknown datatype!");
    }
    // The image validator comes from a factory whose result may be null; null is then returned,
    // and PNodeCanConnect answers false for it.
    if (validator) validator->Init(description.Meta());
    return validator.release();
}

bool CValidator::PNodeCanConnect(const CValue& a, const CValue& b) {
    // A value of an unsupported type makes CreateValidator throw, so that case ends in an
    // exception and not in false.
    std::unique_ptr<IValidatorInterface> va(CreateValidator(a));
    std::unique_ptr<IValidatorInterface> vb(CreateValidator(b));
    if (!va || !vb) return false;
    return va->Matches(*vb);
}

bool CValidator::PNodeAccepts(const CValueVector&, int, const CValue&) {
    throw CExUnimp(TELV_EXLOC0("TELV::CValidator::PNodeAccepts"), "Not yet implemented!");
}

// ---- IValidatorInterface ----

IValidatorInterface::IValidatorInterface(const std::type_info* type) : IPluginObject(nullptr), m_pType(type) {
    if (!type)
        throw CException(TELV_EXLOC0("TELV::IValidatorInterface::IValidatorInterface"),
                         "Validator typeinfo initialized with NULL pointer!");
}

IValidatorInterface::~IValidatorInterface() = default;

bool IValidatorInterface::Matches(const IValidatorInterface& other) const {
    // Compares only the type each subclass passed to the constructor, not the rules: two long
    // validators match even if their ranges do not overlap.
    return AreTypesEqual(m_pType, other.m_pType);
}

CString IValidatorInterface::EnumToString(const CValue* values, const CString& separator) {
    CString result;
    if (!values) return result;
    // A text is taken as an already joined list and returned unchanged; the separator is not
    // applied to it.
    if (values->GenericType() == CValue::VALTYPE_STRING) return CString(values->String());
    if (values->GenericType() != CValue::VALTYPE_VECTOR) return result;
    for (const CValue* element : *values->Vector()) {
        CString text;
        if (element) {
            switch (element->GenericType()) {
                case CValue::VALTYPE_DOUBLE: text = CString("%1").Arg(element->Double(), 0); break;
                case CValue::VALTYPE_LONG: text = CString("%1").Arg(static_cast<int>(element->Long()), 0); break;
                case CValue::VALTYPE_STRING: text = element->String(); break;
                default: break;
            }
        }
        // A null element or one of another type adds an empty text but still gets its separator:
        // 5, null, 7 gives "5,,7". While the result is empty no separator is written, so null, 5
        // gives "5".
        if (!result.empty()) result.Add(separator);
        result.Add(text);
    }
    return result;
}

// ---- the number validators ----

template <class T, class Kind>
void TNumberValidator<T, Kind>::Init(const CValueMap& description) {
    const CString word = RuleWord(description);
    if (word == "range") {
        m_values.clear();
        SetValidatorType(VALIDATOR_RANGE);
        // The order minimum, maximum, step is fixed, as ValueMatch reads them by position. A
        // missing key takes the default of the number kind.
        m_values.push_back(Kind::ReadNumber(description, "val/min", Kind::c_min));
        m_values.push_back(Kind::ReadNumber(description, "val/max", Kind::c_max));
        m_values.push_back(Kind::ReadNumber(description, "val/step", Kind::c_step));
        if (m_values[0] > m_values[1]) throw CException(TELV_EXLOC(Kind::c_szInit, this), Kind::c_szMinAboveMax);
    } else if (word == "enum") {
        std::vector<CString> pieces;
        bool locked = true;
        if (!ListPieces(description, locked, pieces)) {
            // An enum rule without a list restricts nothing.
            SetValidatorType(VALIDATOR_NONE);
            return;
        }
        SetValidatorType(VALIDATOR_ENUM);
        m_values.clear();
        m_bLocked = locked;
        for (const CString& piece : pieces) m_values.push_back(Kind::FromText(piece));
    } else {
        SetValidatorType(VALIDATOR_NONE);
    }
}

template <class T, class Kind>
bool TNumberValidator<T, Kind>::ValueMatch(const CValue& value) {
    // There is no conversion between kinds: a long value is refused by the double validator even
    // if its number is allowed.
    if (value.GenericType() != Kind::c_eKind) return false;
    const T v = Kind::c_eKind == CValue::VALTYPE_LONG ? static_cast<T>(value.Long()) : static_cast<T>(value.Double());
    switch (GetValidatorType()) {
        case VALIDATOR_RANGE: {
            if (m_values.size() < 3) return true;
            const T min = m_values[0], max = m_values[1], step = m_values[2];
            // A negative step switches the whole rule off, bounds included, as it is tested before
            // them. Step 0 keeps the bounds and allows everything between. With 10, 20 and step 5,
            // 15 passes, while 12 and 25 fail.
            if (step < 0) return true;
            if (v < min || v > max) return false;
            if (step == 0) return true;
            return Kind::OnGrid(v, min, step);
        }
        case VALIDATOR_ENUM:
            // An unlocked list is a mere suggestion, so values outside it pass too.
            if (!m_bLocked) return true;
            for (T allowed : m_values)
                if (allowed == v) return true;
            return false;
        default: return true;
    }
}

// The template's bodies are in this source file, so both number kinds are instantiated here for
// code elsewhere to link against.
template class TNumberValidator<std::int32_t, CLongValidator>;
template class TNumberValidator<double, CDoubleValidator>;

CLongValidator::CLongValidator() : TNumberValidator(&typeid(CLongValidator)) {}
CLongValidator::~CLongValidator() = default;

std::int32_t CLongValidator::ReadNumber(const CValueMap& description, const char* key, std::int32_t fallback) {
    return description.GetLong(key, fallback);
}
std::int32_t CLongValidator::FromText(const CString& piece) { return piece.ToLong(0); }
bool CLongValidator::OnGrid(std::int32_t v, std::int32_t min, std::int32_t step) {
    // The difference is taken in 64 bits because it can exceed 32: 2147483647 minus -1 is
    // 2147483648. The step is above 0 here, as ValueMatch has dealt with 0 and negative steps.
    return (static_cast<std::int64_t>(v) - min) % step == 0;
}

CDoubleValidator::CDoubleValidator() : TNumberValidator(&typeid(CDoubleValidator)) {}
CDoubleValidator::~CDoubleValidator() = default;

double CDoubleValidator::ReadNumber(const CValueMap& description, const char* key, double fallback) {
    return description.GetDouble(key, fallback);
}
double CDoubleValidator::FromText(const CString& piece) { return piece.ToDouble(0); }
bool CDoubleValidator::OnGrid(double v, double min, double step) {
    // Finds the nearest step and compares with a tolerance, since decimal steps are not exact in
    // binary. For 0.3 with minimum 0 and step 0.1 the quotient is slightly below 3; adding 0.5 and
    // rounding down gives k = 3, and 3 * 0.1 differs from 0.3 only by rounding error.
    const double k = std::floor((v - min) / step + 0.5);
    return std::fabs(v - (min + k * step)) < STEP_TOLERANCE;
}

// ---- CStringValidator ----

CStringValidator::CStringValidator() : IValidatorInterface(&typeid(CStringValidator)) {}
CStringValidator::~CStringValidator() = default;

bool CStringValidator::TestInterface(const CString&) { return true; }

void CStringValidator::Init(const CValueMap& description) {
    // Strings know the rules enum and regexp; any other word, "range" included, sets no
    // restriction.
    const CString word = RuleWord(description);
    if (word == "enum") {
        std::vector<CString> pieces;
        bool locked = true;
        if (!ListPieces(description, locked, pieces)) {
            SetValidatorType(VALIDATOR_NONE);
            return;
        }
        SetValidatorType(VALIDATOR_ENUM);
        m_values = pieces;
        m_bLocked = locked;
    } else if (word == "regexp") {
        SetValidatorType(VALIDATOR_REGEXP);
        m_values.clear();
        // The pattern is kept as the single entry of m_values, where ValueMatch expects it.
        m_values.push_back(description.GetString("val/regexp", CString("")));
    } else {
        SetValidatorType(VALIDATOR_NONE);
    }
}

bool CStringValidator::ValueMatch(const CValue& value) {
    if (value.GenericType() != CValue::VALTYPE_STRING) return false;
    const CString& text = value.String();
    switch (GetValidatorType()) {
        case VALIDATOR_ENUM:
            if (!m_bLocked) return true;
            for (const CString& allowed : m_values)
                if (allowed.Equal(text)) return true;
            return false;
        case VALIDATOR_REGEXP: {
            if (m_values.empty()) return true;
            CRegExp re(m_values[0].c_str(), false);
            // A match anywhere in the text is enough, unlike in MatchesAtStart: the pattern "b"
            // accepts "abc". A rule for the whole text needs its own ^ and $.
            return re.Match(text.c_str(), 0) >= 0;
        }
        default: return true;
    }
}

}  // namespace TELV
