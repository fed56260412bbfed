/*
 * Writes dialog rows from a tool's declared parameters and checks existing rows against them.
 * NewToolDialogRow makes one row, and NewToolDialogDescription puts the title and the wanted rows
 * into a vector. DialogRowDisagreement writes a fresh row for the same declaration and compares
 * the two, so a change to how rows are written also changes what counts as agreement. Unfinished
 * maps and vectors sit in unique_ptrs until they are handed over, so an exception on the way frees
 * them.
 */
#include "korlib2core/PluginSdk/ToolDialog.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

void Set(CValueMap& map, const char* key, CValue* value) { map.SetEntry(CValue_Key(key), value); }

// The shown text of a choice, or null when the text is none of the list.
const std::string* ShownOf(const CToolParamBase& param, const std::string& text) {
    // Choices and ShownChoices run in parallel: the index of the text in the first picks the shown
    // text in the second. The pointer returned refers to the parameter's own list.
    const std::vector<std::string>& texts = param.Choices();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return &param.ShownChoices()[i];
    return nullptr;
}

bool IsInt(const CToolParamBase& param) { return param.Kind() == EnToolParamKind::Int; }
bool IsReal(const CToolParamBase& param) {
    return param.Kind() == EnToolParamKind::Float || param.Kind() == EnToolParamKind::Double;
}

// Strings are quoted so that the text '3' and the number 3 read differently. Doubles print with
// the stream's default six significant digits, 0.1234567 as 0.123457, which is why
// DialogRowDisagreement compares them with SameNumber and not by this text.
std::string Text(const CValue& value) {
    switch (value.GenericType()) {
    case CValue::VALTYPE_LONG: return std::to_string(value.Long());
    case CValue::VALTYPE_DOUBLE: {
        std::ostringstream out;
        out << value.Double();
        return out.str();
    }
    case CValue::VALTYPE_BOOL: return value.Bool() ? "true" : "false";
    case CValue::VALTYPE_STRING: return "'" + std::string(value.String().Str()) + "'";
    default: return "(another kind)";
    }
}

// The tolerance is relative to the larger magnitude, so a float widened to double still matches
// its decimal: 0.1f differs from 0.1 by about 1.5e-9, below the allowed 1e-7. Against 0 the
// tolerance shrinks with the other number, so 0 and 1e-9 differ.
bool SameNumber(double a, double b) { return a == b || std::fabs(a - b) <= 1e-6 * std::fmax(std::fabs(a), std::fabs(b)); }

}  // namespace

std::string ToolDialogType(const CToolParamBase& param) {
    // The declaration's own input type wins over the one derived from the kind.
    if (!param.DialogType().empty()) return param.DialogType();
    switch (param.Kind()) {
    case EnToolParamKind::Bool: return "bool";
    case EnToolParamKind::Int: return "long";
    case EnToolParamKind::Float:
    case EnToolParamKind::Double: return "double";
    case EnToolParamKind::Text: break;
    case EnToolParamKind::Pointer: return "pointer";
    case EnToolParamKind::Map: return "map";
    }
    return "string";
}

CValueMap* NewToolDialogRow(const CToolParamBase& param) {
    auto row = std::make_unique<CValueMap>();
    Set(*row, "caption", new CValueString(param.Caption().c_str()));
    Set(*row, "entry", new CValueString(param.Key().c_str()));
    Set(*row, "type", new CValueString(ToolDialogType(param).c_str()));
    if (!param.Tooltip().empty()) Set(*row, "tooltip", new CValueString(param.Tooltip().c_str()));
    // A range on any kind other than int, float or double is left out of the row.
    if (param.HasRange() && IsInt(param)) {
        Set(*row, "min", new CValueLong(static_cast<std::int32_t>(param.Range().min)));
        Set(*row, "max", new CValueLong(static_cast<std::int32_t>(param.Range().max)));
        // A step of 0 or less counts as not given and becomes 1.
        Set(*row, "step", new CValueLong(param.Step() > 0 ? static_cast<std::int32_t>(param.Step()) : 1));
    } else if (param.HasRange() && IsReal(param)) {
        Set(*row, "min", new CValueDouble(param.Range().min));
        Set(*row, "max", new CValueDouble(param.Range().max));
    }
    if (!param.Choices().empty()) {
        auto selection = std::make_unique<CValueMap>();
        for (std::size_t i = 0; i < param.Choices().size(); ++i)
            selection->SetEntry(CValue_Key(param.Choices()[i].c_str(), true, true),
                                new CValueString(param.ShownChoices()[i].c_str()));
        Set(*row, "selection", selection.release());
        // With a choice "lin" shown as "Linear" and the tool's value "lin", the selection holds
        // lin -> Linear and the default is "Linear", not "lin".
        if (const std::string* shown = ShownOf(param, param.Text().Str()))
            Set(*row, "default", new CValueString(shown->c_str()));
    } else {
        Set(*row, "default", param.NewValue());
    }
    // Built from the inside out: the texts go into the condition, the condition into the map keyed
    // by the other parameter, and that map into the row. Each release hands a finished part to its
    // new owner.
    if (!param.ActiveIfKey().empty()) {
        auto texts = std::make_unique<CValueVector>();
        for (const std::string& text : param.ActiveIfTexts()) texts->PushBack(new CValueString(text.c_str()));
        auto condition = std::make_unique<CValueMap>();
        condition->SetEntry(CValue_Key("hasvalue"), texts.release());
        auto conditions = std::make_unique<CValueMap>();
        conditions->SetEntry(CValue_Key(param.ActiveIfKey().c_str(), true, true), condition.release());
        Set(*row, "activeIf", conditions.release());
    }
    return row.release();
}

CValueVector* NewToolDialogDescription(const CToolPlugin& tool, const std::string& title,
                                       const std::vector<std::string>& keys) {
    auto description = std::make_unique<CValueVector>();
    description->PushBack(new CValueString(title.c_str()));
    if (keys.empty()) {
        // Objects given by pointer (images) come from the host and sub-maps
        // from dialogs of their own, not from a row.
        for (const CToolParamBase* param : tool.Parameters())
            if (param->Kind() != EnToolParamKind::Pointer && param->Kind() != EnToolParamKind::Map)
                description->PushBack(NewToolDialogRow(*param));
    } else {
        // Keys given by name are not filtered by kind, so a pointer or sub-map parameter gets a
        // row here when asked for. A key given twice gives two rows.
        for (const std::string& key : keys) {
            const CToolParamBase* param = tool.Parameter(key.c_str());
            if (param == nullptr)
                throw CException("ToolDialogDescription", ("The tool declares no parameter '" + key + "'.").c_str(),
                                 nullptr);
            description->PushBack(NewToolDialogRow(*param));
        }
    }
    return description.release();
}

std::string DialogRowDisagreement(const CValueMap& row, const CToolParamBase& param) {
    // The row is compared with the tool's present state: "default" here is the current value,
    // which settings may have changed. "activeIf" is not compared.
    std::unique_ptr<CValueMap> want(NewToolDialogRow(param));
    std::string out;
    auto line = [&out](const std::string& text) { out += text + "\n"; };
    auto text = [](const CValueMap& map, const char* key) -> std::string {
        const CValue* v = map.Entry(CValue_Key(key));
        return v ? Text(*v) : std::string("none");
    };
    // Text puts quotes around strings, so the key is quoted as well before comparing. A missing
    // entry reads as none without quotes and so cannot match.
    if (text(row, "entry") != "'" + param.Key() + "'") line("entry " + text(row, "entry") + ", declared '" + param.Key() + "'");
    // A grey-value field answers a real number too.
    const bool greyForReal = text(row, "type") == "'pixel value'" && text(*want, "type") == "'double'";
    if (text(row, "type") != text(*want, "type") && !greyForReal) line("type " + text(row, "type") + ", declared " + text(*want, "type"));
    for (const char* key : {"default", "min", "max"}) {
        const CValue* got = row.Entry(CValue_Key(key));
        const CValue* declared = want->Entry(CValue_Key(key));
        // Two missing values agree, while one missing value is a difference. The value types must
        // match too: a long 3 against a double 3 is reported as "default 3, declared 3".
        const bool same = (got == nullptr && declared == nullptr) ||
                          (got && declared && got->GenericType() == declared->GenericType() &&
                           (got->GenericType() == CValue::VALTYPE_DOUBLE ? SameNumber(got->Double(), declared->Double())
                                                                        : Text(*got) == Text(*declared)));
        if (!same) line(std::string(key) + " " + text(row, key) + ", declared " + text(*want, key));
    }
    // A spin box's step: a file may ask for coarser steps only where the
    // declaration gives them.
    if (row.HasEntry(CValue_Key("step")) && want->HasEntry(CValue_Key("step")) && text(row, "step") != text(*want, "step"))
        line("step " + text(row, "step") + ", declared " + text(*want, "step"));
    const CValue* got = row.Entry(CValue_Key("selection"));
    const CValue* declared = want->Entry(CValue_Key("selection"));
    // Flattens a selection into one text such as "lin='Linear';" so that keys, shown texts and
    // their order are compared at once. A missing selection, or one that is not a map, gives
    // "none", whereas an empty map gives an empty text, so those two differ.
    auto list = [](const CValue* selection) {
        std::string s;
        if (selection == nullptr || selection->GenericType() != CValue::VALTYPE_MAP) return std::string("none");
        for (const CValue_Key& key : selection->Map()->Keys())
            s += std::string(key.ToString()) + "=" + Text(*selection->Map()->Entry(key)) + ";";
        return s;
    };
    if (list(got) != list(declared)) line("selection " + list(got) + " declared " + list(declared));
    return out;
}

}  // namespace TELV
