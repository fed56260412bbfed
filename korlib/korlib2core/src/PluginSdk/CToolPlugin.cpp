/*
 * Drives a tool through the run protocol: the setup map, a yes/no test, the intake of document and
 * parameters, and the guarded run. UpdateParameters stores the document pointer and the parameter
 * values in the object; GetData then checks those stored values and calls Run, so values have to
 * be taken before the run that uses them. The declared parameters register themselves in m_params,
 * and reading, checking, reporting and the history text walk that list in declaration order.
 * Exceptions from the two working calls go through OnFailure, those of the test through OnRefusal,
 * and both rethrow the active exception to find its class.
 */
#include "korlib2core/PluginSdk/CToolPlugin.h"

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"

namespace TELV {

namespace {
const char* const c_szUnknownFailure = "UNKNOWN EXCEPTION! Someone has done mischief!";

// Restores the previous sink when Run ends, also by an exception.
struct StProgressScope {
    // A reference to the plug-in's own pointer, so the destructor writes the old sink back into
    // the object. A GetData nested in another on the same object thus gives the outer run its sink
    // back.
    IProgress*& slot;
    IProgress* previous;
    StProgressScope(IProgress*& s, IProgress* now) : slot(s), previous(s) { slot = now; }
    ~StProgressScope() { slot = previous; }
    StProgressScope(const StProgressScope&) = delete;
    StProgressScope& operator=(const StProgressScope&) = delete;
};
}  // namespace

// Stores the address of the parameter, which is why parameters can't be copied. The CToolPlugin
// base is built before the members of a derived tool, so m_params already exists when the first
// declaration registers.
CToolParamBase::CToolParamBase(CToolPlugin& owner, const char* key) : m_key(key) {
    owner.m_params.push_back(this);
}

CToolPlugin::CToolPlugin(const char* function, StToolOptions options)
    : m_function(function ? function : ""), m_options(options) {}

CToolPlugin::~CToolPlugin() = default;

void CToolPlugin::GetPluginSetup(CValueMap& setup) {
    if (m_options.writeVersion) setup.SetEntry(CValue_Key("Version"), new CValueString(c_szVersion));
    if (m_options.pluginName) setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_options.pluginName));
}

bool CToolPlugin::TestParameters(const CValueMap& data) {
    try {
        if (m_options.needsDocument) {
            const CValueMap* document = FocusedDocumentIn(data);
            // The document is judged first; when it is refused, AcceptsParameters is not asked.
            if (!AcceptsDocument(*document)) return false;
        }
        return AcceptsParameters(data);
    } catch (...) {
        OnRefusal();
        return false;
    }
}

void CToolPlugin::UpdateParameters(const CValueMap& data) {
    try {
        // The intake comes before the ReadsParameters question, so a new document is remembered
        // even when the parameters are then left alone. An exception here skips the parameters,
        // which keep their values.
        TakeDocument(data);
        if (!ReadsParameters(data)) return;
        ReadParameters(data);
        OnParameters(data);
    } catch (...) {
        OnFailure("UpdateParameters");
    }
}

void CToolPlugin::TakeDocument(const CValueMap& data) {
    const CValue_Path path(c_szFocusedPath);
    switch (m_options.intake) {
        case EnDocumentIntake::WhenPresent:
            if (data.HasEntry(path)) m_pDocument = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(data.Entry(path)));
            return;
        case EnDocumentIntake::Focused: {
            if (!data.HasEntry(path)) return;
            const CValue* focused = data.Entry(path);
            // Kind and element type are tested before unwrapping, so another kind of value leaves
            // the remembered document in place instead of raising an error. A matching entry with
            // a null pointer does replace it with null.
            if (focused != nullptr && focused->GenericType() == CValue::VALTYPE_POINTER &&
                AreTypesEqual(focused->ElementType(), typeid(CValueMap)))
                m_pDocument = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(focused));
            return;
        }
        case EnDocumentIntake::Input:
            // The presence of "input" decides: without it the old document stays, with it the full
            // path is required and a missing step raises the value model's error.
            if (data.Entry(CValue_Key("input")) != nullptr)
                m_pDocument = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(data.Entry(path, true)));
            return;
        case EnDocumentIntake::None: return;
    }
}

IProgress& CToolPlugin::Progress() const {
    // One fallback sink per thread, so tools running in different threads do not share it.
    static thread_local CCancelOnlyProgress silent;  // reports nowhere, never cancelled
    return m_pProgress ? *m_pProgress : silent;
}

bool CToolPlugin::Cancelled() const { return m_pProgress && m_pProgress->IsCanceled(); }

void CToolPlugin::ThrowIfCancelled() const {
    if (Cancelled()) throw CException(m_function.c_str(), "The run was cancelled.", nullptr);
}

IProgress* CToolPlugin::ProgressIn(const CValueMap& data) {
    const CValue* entry = data.Entry(CValue_Key("progress"), false);
    if (entry == nullptr || entry->GenericType() != CValue::VALTYPE_POINTER) return nullptr;
    // An entry can be a pointer value and still point to another type; the failed unwrapping then
    // counts as no sink, so the run goes on without progress reports.
    try {
        return const_cast<IProgress*>(UnwrapPointer<IProgress>(entry));
    } catch (...) {
        return nullptr;  // a pointer of another kind: no sink
    }
}

void CToolPlugin::GetData(CValueMap& result) {
    try {
        for (const CToolParamBase* p : m_params) p->Check(m_function.c_str());
        // Installed after the checks, so a refused value never touches the sink. When Run throws,
        // unwinding restores the previous sink before OnFailure is entered.
        const StProgressScope scope(m_pProgress, ProgressIn(result));
        Run(result);
    } catch (...) {
        OnFailure("GetData");
    }
}

namespace {
// The entry of a declared key in the "parameters" map: a key without '/' as
// the value model parses it, one with '/' step by step through sub-maps
// (each step one key; a step of another kind raises the value model's error).
// Null for a missing entry or step, or the value model's error when the entry
// is required.
const CValue* DeclaredEntry(const CValueMap& params, const std::string& key, bool required) {
    // For the key "StructElement/Description" the loop first looks up "StructElement" in params,
    // moves into that map, then looks up "Description" and returns it, as no further slash
    // follows.
    if (key.find('/') == std::string::npos) return params.Entry(CValue_Key(key.c_str()), required);
    const CValueMap* map = &params;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = key.find('/', start);
        const std::string step = key.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const CValue* v = map->Entry(CValue_Key(step.c_str(), true, true), required);
        if (slash == std::string::npos || v == nullptr) return v;
        // Reached only when more steps follow. A present step that is no map raises here even if
        // the entry is not required.
        map = v->Map();
        start = slash + 1;
    }
}
}  // namespace

// Answers the raw entry without checking its kind, so a caller should ask Fits before taking a
// value from it.
const CValue* CToolPlugin::GivenIn(const CValueMap& data, const CToolParamBase& param) {
    const CValue* entry = data.Entry(CValue_Key(c_szParametersKey), false);
    if (entry == nullptr || entry->GenericType() != CValue::VALTYPE_MAP) return nullptr;
    return DeclaredEntry(*entry->Map(), param.Key(), false);
}

void CToolPlugin::ReadParameters(const CValueMap& data) {
    // Runs before "parameters" is looked up, so that a host object or sub-map from an earlier
    // update is dropped even when the new data has no parameters at all.
    for (CToolParamBase* p : m_params) {
        p->m_bTaken = false;
        p->m_bGiven = false;
        if (p->Afresh()) p->Reset();
    }
    m_bParametersGiven = false;
    const CValue* entry = data.Entry(CValue_Key(c_szParametersKey));
    if (entry == nullptr) return;
    if (m_options.skipsOtherParameters && entry->GenericType() != CValue::VALTYPE_MAP) return;
    const CValueMap* params = entry->Map();  // the value model refuses another kind
    m_bParametersGiven = true;
    // A first pass without changes: one missing or unfitting entry ends the update before any
    // Take. It asks neither the read conditions nor RequiredNow, so a conditional parameter needs
    // its entry too. ParametersGiven() is already true at that point, while Taken() and Given()
    // stay false.
    if (m_options.update == EnParamUpdate::AllOrNothing) {
        for (const CToolParamBase* p : m_params) {
            const CValue* v = DeclaredEntry(*params, p->Key(), false);
            if (v == nullptr || !p->Fits(*v)) return;
        }
    }
    // Declaration order matters: a condition that looks at another parameter sees this update's
    // value only if that parameter was declared earlier.
    for (CToolParamBase* p : m_params) {
        if (!p->IsRead()) continue;
        const CValue* v = DeclaredEntry(*params, p->Key(), p->RequiredNow());
        p->m_bGiven = v != nullptr;
        // Take an int with default 3 and current value 5 whose entry is a bool. Given() turns
        // true, Taken() stays false, and the value stays 5, or goes back to 3 under EachOrDefault
        // or orDefault. If the declaration converts, Take asks the value model for a long instead.
        if (v != nullptr && (p->Converts() || p->Fits(*v))) {
            p->Take(*v);
            p->m_bTaken = true;
        } else if (m_options.update == EnParamUpdate::EachOrDefault || p->OrDefault()) {
            p->Reset();
        }
    }
}

bool CToolPlugin::AcceptsDocument(const CValueMap&) { return true; }
bool CToolPlugin::AcceptsParameters(const CValueMap&) { return true; }
bool CToolPlugin::ReadsParameters(const CValueMap&) { return true; }
void CToolPlugin::OnParameters(const CValueMap&) {}

const char* CToolPlugin::PluginNameOrUnnamed() const {
    return m_options.pluginName ? m_options.pluginName : "<unnamed>";
}

// Adds no blanks between the parts, so the text in what has to bring its own at both ends.
void CToolPlugin::LogFailure(const char* what, const char* message) const {
    std::cerr << m_function << what << '"' << (message ? message : "") << '"' << std::endl;
}

// The bare throw needs an exception being handled; called outside a catch block it would end the
// program through std::terminate.
void CToolPlugin::OnRefusal() {
    if (!m_options.logFailures) return;
    try {
        throw;
    } catch (const CException& e) {
        LogFailure(" caught an TELV::CException ", e.formattedWhat());
    } catch (const std::exception& e) {
        LogFailure(" caught an std::exception ", e.what());
    } catch (...) {
        LogFailure(" caught an unknown exception ", c_szUnknownFailure);
    }
}

void CToolPlugin::OnFailure(const char* operation) {
    const std::string where = m_function + "::" + operation;
    try {
        throw;
    } catch (const CException& e) {
        if (m_options.logFailures) LogFailure(" catches an TELV::CException ", e.formattedWhat());
        if (m_options.failure == EnToolFailure::PassOn) throw;
        // With function "ScalePlugin", operation "GetData" and a caught function "Load", the new
        // text is "ScalePlugin::GetData -> Load". Each further wrapping frame puts its own name in
        // front, so the text reads from the outermost call inwards.
        const CString function = CString("%1 -> %2").Arg(where).Arg(e.Entry(CValue_Key("Function"))->String());
        CString instance(PluginNameOrUnnamed());
        if (e.HasEntry(CValue_Key("Instance")) && !e.Entry(CValue_Key("Instance"))->String().empty())
            instance = CString("%1 -> %2").Arg(instance).Arg(e.Entry(CValue_Key("Instance"))->String());
        throw CException(function.c_str(), e.what(), instance.c_str());
    } catch (const std::exception& e) {
        if (m_options.logFailures) LogFailure(" catches an std::exception ", e.what());
        if (m_options.failure == EnToolFailure::PassOn) throw;
        throw CException(where.c_str(), CString("STL-EXCEPTION %1").Arg(e.what()).c_str(), PluginNameOrUnnamed());
    } catch (...) {
        if (m_options.failure == EnToolFailure::PassOn) throw;
        throw CException(where.c_str(), c_szUnknownFailure, PluginNameOrUnnamed());
    }
}

CString CToolPlugin::HistoryText(const char* operation) const {
    CString text(operation);
    text += "(";
    bool first = true;
    for (const CToolParamBase* p : m_params) {
        // Skipped before the comma is handled, so a hidden parameter leaves no empty place; with
        // none to name the result is "scale()".
        if (!p->InHistory()) continue;
        if (!first) text += ",";
        first = false;
        text += p->Key().c_str();
        text += "=";
        text += p->Text().c_str();
    }
    text += ")";
    return text;
}

CString CToolPlugin::HistoryText(const char* pattern, std::initializer_list<StHistoryField> fields) const {
    std::string text;
    for (const char* p = pattern; *p; ++p) {
        // An opening brace without a closing one is copied as plain text. The key ends at the
        // first closing brace, so braces do not nest.
        const char* close = *p == '{' ? std::strchr(p + 1, '}') : nullptr;
        if (close == nullptr) {
            text += *p;
            continue;
        }
        const std::string key(p + 1, close);
        // Moves to the closing brace; the loop's own step then passes it.
        p = close;
        const StHistoryField* field = nullptr;
        // No break, so the last of several fields with the same key wins.
        for (const StHistoryField& f : fields)
            if (key == f.key) field = &f;
        if (field != nullptr) {
            text += field->text.c_str();
        } else if (const CToolParamBase* param = Parameter(key.c_str())) {
            text += param->Text().c_str();
        } else {
            throw std::logic_error(m_function + ": the history pattern names no field or parameter '" + key + "'");
        }
    }
    return CString(text.c_str());
}

void CToolPlugin::ResetState() {
    // Leaves ParametersGiven() and the Taken() and Given() marks as the last update set them.
    m_pDocument = nullptr;
    for (CToolParamBase* p : m_params) p->Reset();
}

const CToolParamBase* CToolPlugin::Parameter(const char* key) const {
    for (const CToolParamBase* p : m_params)
        if (p->Key() == key) return p;
    return nullptr;
}

const char* ToolParamKindName(EnToolParamKind kind) {
    switch (kind) {
        case EnToolParamKind::Bool: return "bool";
        case EnToolParamKind::Int: return "int";
        case EnToolParamKind::Float: return "float";
        case EnToolParamKind::Double: return "double";
        case EnToolParamKind::Text: return "text";
        case EnToolParamKind::Pointer: return "pointer";
        case EnToolParamKind::Map: return "map";
    }
    return "";
}

// Keys with a slash are written as paths, so the values land in the sub-maps where ReadParameters
// looks for them.
void CToolPlugin::ReportParameters(CValueMap& map) const {
    for (const CToolParamBase* p : m_params) {
        if (p->Key().find('/') == std::string::npos)
            map.SetEntry(CValue_Key(p->Key().c_str()), p->NewValue());
        else
            map.SetEntry(CValue_Path(p->Key().c_str()), p->NewValue());
    }
}

CValueMap* CToolPlugin::FocusedDocumentIn(const CValueMap& data) {
    const CValue* focused = data.Entry(CValue_Path(c_szFocusedPath), true);
    CValueMap* document = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(focused));
    if (document == nullptr)
        throw CExNoData(TELV_EXLOC0("TELV::CToolPlugin::FocusedDocumentIn"), "The focused document is null.");
    return document;
}

CValueMap* CToolPlugin::HandBack(CValueMap& result, std::unique_ptr<CValueMap> document, int index) {
    const CString path = CString("%1/%2").Arg(c_szAddPath).Arg(index);
    // The map gets the bare pointer while the unique_ptr still owns the document: if SetEntry
    // throws, the document is freed here. Ownership is given up only after that succeeded. Index 0
    // gives the path "output/documents/add/0".
    result.SetEntry(CValue_Path(path.c_str()), new CValuePointer<CValueMap>(document.get()));
    return document.release();
}

namespace Impl {

void RefuseToolParam(const char* function, const char* message, const std::string& key, const CString& value,
                     const CString& limit1, const CString& limit2) {
    // One pass over the text, so that a value holding "%2" stays as it is.
    const std::string args[4] = {value.Str(), limit1.Str(), limit2.Str(), key};
    std::string text;
    for (const char* p = message; *p; ++p) {
        // The digit selects the argument: %1 the value, %2 and %3 the limits, %4 the key. A
        // percent sign followed by anything else is copied as it stands.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '4') {
            text += args[p[1] - '1'];
            ++p;
        } else {
            text += *p;
        }
    }
    throw CException(function, text.c_str(), nullptr);
}

// The overload picks the value kind. Text must arrive as std::string: a plain char pointer would
// convert to bool and choose this one.
CValue* NewToolValue(bool v) { return new CValueBool(v); }
CValue* NewToolValue(std::int32_t v) { return new CValueLong(v); }
CValue* NewToolValue(double v) { return new CValueDouble(v); }
CValue* NewToolValue(const std::string& v) { return new CValueString(v.c_str()); }

}  // namespace Impl

}  // namespace TELV
