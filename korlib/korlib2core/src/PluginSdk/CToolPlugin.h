// The frame of a tool plug-in: the run protocol that hosts drive
// (TestParameters, UpdateParameters, GetData), the focused document, the
// parameters declared once, the result document and the failure handling.
//
// A tool declares its parameters as members; each declaration names the key
// below "parameters/", the value kind (bool, std::int32_t, float, double,
// std::string), the default and optionally a range or a list of texts:
//
//   class CScalePlugin : public CToolPlugin {
//   public:
//       CScalePlugin() : CToolPlugin("ScalePlugin") {}
//   private:
//       TToolParam<double> m_factor{*this, "factor", 1.0, ToolRange(0.0, 100.0)};
//       TToolParam<std::string> m_mode{*this, "mode", "linear", ToolChoices({"linear", "log"})};
//       bool AcceptsDocument(const CValueMap& document) override;   // TestParameters' check
//       void Run(CValueMap& result) override;                       // GetData's work
//   };
//
// The protocol as the frame fills it:
//   GetPluginSetup    "Version" = "version 1.0.0" (unless turned off), and
//                     "PluginName" when the options give one.
//   TestParameters    with a focused document required (the default): follows
//                     "input/documents/focused" (a pointer value to a map that
//                     is not null) and asks AcceptsDocument; then
//                     AcceptsParameters. Never throws: a failure answers false
//                     (and is logged when the options say so).
//   UpdateParameters  takes the document "input/documents/focused" points to
//                     as the intake says (EnDocumentIntake; by default when
//                     that entry exists, else the previous one stays); then,
//                     unless ReadsParameters says no, reads the declared
//                     parameters from the sub-map "parameters" (see
//                     EnParamUpdate and StToolParamExtras) and calls
//                     OnParameters.
//   GetData           checks every declared range and list (CException with
//                     the function text, see TToolParam), then Run.
// UpdateParameters and GetData run inside the frame's guard (see Failure).
//
// Reading the declarations from outside (a generated parameter dialog, a
// report): Parameters() lists them in declaration order, Parameter(key) finds
// one; each answers Key(), Kind() (ToolParamKindName gives "bool", "int",
// "float", "double" or "text"), DefaultText() / NewDefaultValue(), HasRange()
// and Range(), Choices() (empty for a free text), MaxLength() (0: no limit)
// and Text() / NewValue() for the current value; Caption(), Tooltip(),
// Step(), ShownChoices() and DialogType() say how a dialog asks for it
// (ToolDialog.h writes a tool's dialog description from them). The value kinds map to the
// value model as CValueBool, CValueLong, CValueDouble (float and double) and
// CValueString; a dialog writes its answers under "parameters/<key>".
//
// A key with '/' names an entry inside sub-maps of "parameters":
// "StructElement/Description" is the entry "Description" of the map
// "StructElement" (each step one key). A declaration may give a condition
// (StToolParamExtras::when), asked just before its entry would be read, after
// the entries declared before it were: when it answers false the entry is not
// read and the value stays as it is. A pointer parameter (TToolPointer, for an
// image TToolImage of korlib2image/Image/CImageToolPlugin.h) holds an object
// the host owns: it is null again at the start of every UpdateParameters and
// takes the object of a pointer value in "parameters"; the tool never frees it.
//
// Histories: HistoryText("scale") writes "scale(factor=2,mode=log)" from the
// declarations; a tool whose history has a form of its own gives a pattern in
// which "{key}" stands for a declared parameter's text or for a field given
// with the call, fields first:
//   HistoryText("edt({mode},{neighborhood})", {{"neighborhood", "N26"}})
//
// Progress and cancel: a host that runs the tool in a thread of its own puts
// its progress sink under "progress" of GetData's data map (a pointer value
// of IProgress). For the time of Run, Progress() answers that sink, or a
// sink that reports nowhere and is never cancelled; the tool hands it to its
// algorithm, which reports its steps and stops soon after Cancelled() turns
// true. A cancelled run may leave with an exception (ThrowIfCancelled) or a
// partial answer: the host discards either.
//
// The focused document is not owned; FocusedContent<T> unwraps its "content".
// AddDocument hands a new document {"label", "content"} back under
// "output/documents/add/<n>" as a non-owning pointer value: the receiver (the
// tool runner or the document repository) adopts the map and with it the
// content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <typeinfo>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {

class CToolPlugin;
class CException;
class IProgress;

// A closed range of numbers a parameter must lie in.
struct StToolRange {
    double min;
    double max;
};
inline StToolRange ToolRange(double min, double max) { return {min, max}; }
// The texts a text parameter may take (compared exactly), and what a
// parameter dialog shows for each (empty: the texts themselves).
struct StToolChoices {
    std::vector<std::string> texts;
    std::vector<std::string> shown = {};
};
inline StToolChoices ToolChoices(std::initializer_list<const char*> texts) {
    return {std::vector<std::string>(texts.begin(), texts.end())};
}
// A text and what a dialog shows for it: ToolChoices({{"periodic", "Periodic"}, ...}).
struct StToolChoice {
    const char* text;
    const char* shown;
};
inline StToolChoices ToolChoices(std::initializer_list<StToolChoice> choices) {
    StToolChoices out;
    for (const StToolChoice& c : choices) {
        out.texts.emplace_back(c.text);
        out.shown.emplace_back(c.shown);
    }
    return out;
}

// Further details of a declaration: the refusal text (see TToolParam),
// whether HistoryText names the parameter, for a text the number of
// characters it keeps of a value it takes (0: all), whether a "parameters"
// map must hold the entry (UpdateParameters raises the value model's error
// for a missing key, CValueMap::Entry(key, true)), and whether an entry of
// another kind is converted by the value model (Long(), Double(), Bool(),
// String(), raising its error where it cannot) instead of being passed over.
//   TToolParam<std::int32_t> m_dim{*this, "dim", 3, ToolRange(2, 3), {.message = "Dimension %1 ..."}};
//   TToolParam<std::string> m_note{*this, "note", "", {.inHistory = false}};
//   TToolParam<std::string> m_name{*this, "Function", "", {.maxLength = 10}};
//   TToolParam<std::int32_t> m_size{*this, "size", 3, {.required = true, .converts = true}};
// orDefault: a "parameters" map without the entry (or, unless it converts,
// with one of another kind) sets the value back to its default, as
// EnParamUpdate::EachOrDefault does for every declaration. when: the
// condition under which the entry is read (see above; null: always).
// requiredWhen: the condition under which a map must hold the entry (as
// required does, asked at the same point; Required() stays false).
//   TToolParam<std::int32_t> m_size{*this, "FilterSize", 3,
//                                   {.converts = true, .orDefault = true, .when = [this] { return m_method() == "binomial"; }}};
// What a parameter dialog shows of the declaration (see ToolDialog.h): the
// row's caption (the key when none is given), its tool tip, the step of a
// number's spin box (0: 1 for an int with a range, no step for a real), and
// the dialog's input type where the value kind's own does not fit ("pixel
// value": a grey value checked against the focused image's pixel type).
// A range or list that is not "checked" only bounds what dialogs offer: the
// tool's own checks refuse other values, with texts of their own.
// activeIf: the dialog's row takes input only while the parameter of that
// key (a text with choices, asked in the same dialog) holds one of the
// texts, for a value the tool reads only then:
//   TToolParam<std::string> m_type{*this, "OutputType", "float", ToolChoices({"float", "uint32"}),
//                                  {.activeIf = {"exact_or_squared", {"squared values"}}}};
//   TToolParam<std::int32_t> m_size{*this, "size", 3, ToolRange(3, 99),
//                                   {.caption = "Filter size", .tooltip = "Edge length (odd)", .step = 2}};
struct StToolActiveIf {
    const char* key = nullptr;
    std::vector<std::string> texts = {};
};
struct StToolParamExtras {
    const char* message = nullptr;
    bool inHistory = true;
    std::size_t maxLength = 0;
    bool required = false;
    bool converts = false;
    const char* caption = nullptr;
    const char* tooltip = nullptr;
    double step = 0.0;
    const char* dialogType = nullptr;
    bool checked = true;
    bool orDefault = false;
    std::function<bool()> when = {};
    std::function<bool()> requiredWhen = {};
    StToolActiveIf activeIf = {};
};

// The value kind of a declared parameter.
enum class EnToolParamKind { Bool, Int, Float, Double, Text, Pointer, Map };
// "bool", "int", "float", "double", "text", "pointer", "map".
const char* ToolParamKindName(EnToolParamKind kind);

// One field of a history pattern (see CToolPlugin::HistoryText).
struct StHistoryField {
    const char* key;
    CString text;
};

// What the frame knows of one declared parameter.
class CToolParamBase {
public:
    CToolParamBase(const CToolParamBase&) = delete;
    CToolParamBase& operator=(const CToolParamBase&) = delete;
    virtual ~CToolParamBase() = default;

    const std::string& Key() const { return m_key; }
    virtual EnToolParamKind Kind() const = 0;
    // The default as Text() writes a value, and as a new value of its kind.
    virtual CString DefaultText() const = 0;
    virtual CValue* NewDefaultValue() const = 0;
    // The declared range of a number, and the texts a text may take (empty
    // for a free text).
    bool HasRange() const { return m_bHasRange; }
    const StToolRange& Range() const { return m_range; }
    const std::vector<std::string>& Choices() const { return m_choices; }
    // What a dialog shows for each choice (the choices themselves unless the
    // declaration gives other texts).
    const std::vector<std::string>& ShownChoices() const { return m_shown.empty() ? m_choices : m_shown; }
    // The dialog's side of the declaration (see StToolParamExtras): caption
    // (the key when none was given), tool tip (empty: none), spin-box step
    // (0: none given), input type (empty: the kind's own), and whether GetData
    // refuses values outside the range or list.
    const std::string& Caption() const { return m_caption.empty() ? m_key : m_caption; }
    const std::string& Tooltip() const { return m_tooltip; }
    double Step() const { return m_step; }
    const std::string& DialogType() const { return m_dialogType; }
    bool Checked() const { return m_bChecked; }
    // The parameter whose texts make the dialog's row active (empty key: always active).
    const std::string& ActiveIfKey() const { return m_activeIfKey; }
    const std::vector<std::string>& ActiveIfTexts() const { return m_activeIfTexts; }
    // For a tool whose accepted values follow its settings (a filter kind
    // given with Init): the range, step or list a dialog then offers.
    void SetRange(StToolRange range, double step = 0.0) {
        m_bHasRange = true;
        m_range = range;
        m_step = step;
    }
    void SetChoices(StToolChoices choices) {
        m_choices = std::move(choices.texts);
        m_shown = std::move(choices.shown);
    }
    // The characters a text keeps of a value it takes (0: all).
    std::size_t MaxLength() const { return m_nMaxLength; }
    // Whether a "parameters" map must hold the entry (whenever it is read),
    // and whether an entry of another kind is converted (see
    // StToolParamExtras).
    bool Required() const { return m_bRequired; }
    // Whether the entry is required now: always when Required(), else while
    // the declaration's requiredWhen holds.
    bool RequiredNow() const { return m_bRequired || (m_requiredWhen && m_requiredWhen()); }
    bool Converts() const { return m_bConverts; }
    // Whether a "parameters" map without the entry sets it back to its
    // default, and whether the entry is to be read now (its condition).
    bool OrDefault() const { return m_bOrDefault; }
    bool IsRead() const { return !m_when || m_when(); }
    // Whether the value is taken afresh on every UpdateParameters (back to
    // the default before "parameters" is looked at).
    virtual bool Afresh() const { return false; }
    // Whether the last UpdateParameters took the value from its entry, and
    // whether it found the entry at all (of any kind; a null entry counts as
    // none).
    bool Taken() const { return m_bTaken; }
    bool Given() const { return m_bGiven; }
    // Whether the entry has this parameter's value kind.
    virtual bool Fits(const CValue& entry) const = 0;
    // Takes the value of an entry that fits (or, for a declaration that
    // converts, the value model's conversion of any entry).
    virtual void Take(const CValue& entry) = 0;
    // Back to the default.
    virtual void Reset() = 0;
    // The value as text: "true"/"false", decimal, %g, or the text itself.
    virtual CString Text() const = 0;
    // The current value as a new value of its kind.
    virtual CValue* NewValue() const = 0;
    // Throws CException(function, message) when the value is outside the
    // declared range or list.
    virtual void Check(const char* function) const = 0;
    // Whether HistoryText names the parameter (true unless turned off).
    bool InHistory() const { return m_bInHistory; }

protected:
    friend class CToolPlugin;
    CToolParamBase(CToolPlugin& owner, const char* key);
    std::string m_key;
    bool m_bInHistory = true;
    bool m_bHasRange = false;
    StToolRange m_range{0.0, 0.0};
    std::vector<std::string> m_choices;
    std::vector<std::string> m_shown;
    std::size_t m_nMaxLength = 0;
    bool m_bRequired = false;
    bool m_bConverts = false;
    std::string m_caption;
    std::string m_tooltip;
    double m_step = 0.0;
    std::string m_dialogType;
    bool m_bChecked = true;
    bool m_bOrDefault = false;
    bool m_bTaken = false;
    bool m_bGiven = false;
    std::function<bool()> m_when;
    std::function<bool()> m_requiredWhen;
    std::string m_activeIfKey;
    std::vector<std::string> m_activeIfTexts;
    void TakeExtras(const StToolParamExtras& extras) {
        m_bInHistory = extras.inHistory;
        m_nMaxLength = extras.maxLength;
        m_bRequired = extras.required;
        m_bConverts = extras.converts;
        m_caption = extras.caption ? extras.caption : "";
        m_tooltip = extras.tooltip ? extras.tooltip : "";
        m_step = extras.step;
        m_dialogType = extras.dialogType ? extras.dialogType : "";
        m_bChecked = extras.checked;
        m_bOrDefault = extras.orDefault;
        m_when = extras.when;
        m_requiredWhen = extras.requiredWhen;
        m_activeIfKey = extras.activeIf.key ? extras.activeIf.key : "";
        m_activeIfTexts = extras.activeIf.texts;
    }
};

// One declared parameter of kind T. UpdateParameters takes values as given
// (so that the tool reports what the host asked for); GetData refuses a value
// outside the declared range or list with a CException from the tool's
// function text:
//   range:   "Parameter 'factor' is 120, outside the range [0, 100]."
//   choices: "Parameter 'mode' is 'cubic', which is none of linear, log."
// A declaration may give its own message (StToolParamExtras), in which %1 is the value,
// %2 and %3 the range limits (for choices %2 the list), %4 the key.
template <class T>
class TToolParam : public CToolParamBase {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, float> ||
                      std::is_same_v<T, double> || std::is_same_v<T, std::string>,
                  "tool parameters are bool, std::int32_t, float, double or std::string");

public:
    TToolParam(CToolPlugin& owner, const char* key, T defaultValue, StToolParamExtras extras = {})
        : CToolParamBase(owner, key), m_default(defaultValue), m_value(defaultValue), m_message(extras.message) {
        TakeExtras(extras);
    }
    TToolParam(CToolPlugin& owner, const char* key, T defaultValue, StToolRange range, StToolParamExtras extras = {})
        : TToolParam(owner, key, defaultValue, extras) {
        static_assert(!std::is_same_v<T, std::string> && !std::is_same_v<T, bool>, "a range needs a number");
        m_bHasRange = true;
        m_range = range;
    }
    TToolParam(CToolPlugin& owner, const char* key, T defaultValue, StToolChoices choices,
               StToolParamExtras extras = {})
        : TToolParam(owner, key, defaultValue, extras) {
        static_assert(std::is_same_v<T, std::string>, "choices need a text parameter");
        SetChoices(std::move(choices));
    }

    const T& Value() const { return m_value; }
    const T& operator()() const { return m_value; }
    void Set(const T& value) { m_value = value; }
    const T& Default() const { return m_default; }

    EnToolParamKind Kind() const override {
        if constexpr (std::is_same_v<T, bool>) return EnToolParamKind::Bool;
        if constexpr (std::is_same_v<T, std::int32_t>) return EnToolParamKind::Int;
        if constexpr (std::is_same_v<T, float>) return EnToolParamKind::Float;
        if constexpr (std::is_same_v<T, double>) return EnToolParamKind::Double;
        if constexpr (std::is_same_v<T, std::string>) return EnToolParamKind::Text;
    }
    CString DefaultText() const override { return TextOf(m_default); }
    CValue* NewDefaultValue() const override { return NewValueOf(m_default); }

    bool Fits(const CValue& entry) const override {
        const CValue::EnValType kind = entry.GenericType();
        if constexpr (std::is_same_v<T, bool>) return kind == CValue::VALTYPE_BOOL;
        if constexpr (std::is_same_v<T, std::int32_t>) return kind == CValue::VALTYPE_LONG;
        if constexpr (std::is_floating_point_v<T>) return kind == CValue::VALTYPE_DOUBLE;
        if constexpr (std::is_same_v<T, std::string>) return kind == CValue::VALTYPE_STRING;
        return false;
    }
    void Take(const CValue& entry) override {
        if constexpr (std::is_same_v<T, bool>) m_value = entry.Bool();
        if constexpr (std::is_same_v<T, std::int32_t>) m_value = entry.Long();
        if constexpr (std::is_floating_point_v<T>) m_value = static_cast<T>(entry.Double());
        if constexpr (std::is_same_v<T, std::string>) {
            m_value = entry.String().Str();
            if (m_nMaxLength != 0 && m_value.size() > m_nMaxLength) m_value.resize(m_nMaxLength);
        }
    }
    void Reset() override { m_value = m_default; }
    CString Text() const override { return TextOf(m_value); }
    CValue* NewValue() const override { return NewValueOf(m_value); }
    void Check(const char* function) const override {
        if (!m_bChecked) return;
        if constexpr (std::is_same_v<T, std::string>) {
            if (m_choices.empty()) return;
            for (const std::string& c : m_choices)
                if (c == m_value) return;
            RefuseChoice(function);
        } else if constexpr (!std::is_same_v<T, bool>) {
            if (!m_bHasRange) return;
            const double v = static_cast<double>(m_value);
            if (!(v >= m_range.min && v <= m_range.max)) RefuseRange(function);
        }
    }

private:
    static CString TextOf(const T& v) {
        if constexpr (std::is_same_v<T, bool>) return CString(v ? "true" : "false");
        if constexpr (std::is_same_v<T, std::int32_t>) return CString("%1").Arg(v);
        if constexpr (std::is_floating_point_v<T>) return CString("%1").Arg(static_cast<double>(v));
        if constexpr (std::is_same_v<T, std::string>) return CString(v);
    }
    static CValue* NewValueOf(const T& v);
    [[noreturn]] void RefuseRange(const char* function) const;
    [[noreturn]] void RefuseChoice(const char* function) const;

    T m_default;
    T m_value;
    const char* m_message;
};

// A parameter that names an object the host owns through a pointer value
// (an image: TToolImage of korlib2image/Image/CImageToolPlugin.h). Null again
// at the start of every UpdateParameters; an entry that is a pointer value to
// a T gives its object (null for a null pointer); an entry of another kind is
// passed over, or, for a declaration that converts, raises the value model's
// error. Left out of HistoryText; no range, no check; never freed.
//   TToolPointer<CImage> m_second{*this, "secondimage"};
template <class T>
class TToolPointer : public CToolParamBase {
public:
    TToolPointer(CToolPlugin& owner, const char* key, StToolParamExtras extras = {}) : CToolParamBase(owner, key) {
        extras.inHistory = false;
        TakeExtras(extras);
    }

    T* Value() const { return m_pValue; }
    T* operator()() const { return m_pValue; }
    void Set(T* value) { m_pValue = value; }

    EnToolParamKind Kind() const override { return EnToolParamKind::Pointer; }
    CString DefaultText() const override { return CString(); }
    CValue* NewDefaultValue() const override { return new CValuePointer<T>(nullptr); }
    bool Fits(const CValue& entry) const override {
        return entry.GenericType() == CValue::VALTYPE_POINTER && AreTypesEqual(entry.ElementType(), typeid(T));
    }
    void Take(const CValue& entry) override { m_pValue = const_cast<T*>(UnwrapPointer<T>(&entry)); }
    void Reset() override { m_pValue = nullptr; }
    bool Afresh() const override { return true; }
    // Empty: an object has no text of its own.
    CString Text() const override { return CString(); }
    CValue* NewValue() const override { return new CValuePointer<T>(m_pValue); }
    void Check(const char*) const override {}

private:
    T* m_pValue = nullptr;
};

// A sub-map of "parameters" taken whole, for a tool that reads a structure of
// its own from it (a structuring element): the map of the run (not owned, so
// valid until the run map changes), null again at the start of every
// UpdateParameters. An entry that is no map is passed over, or, for a
// declaration that converts, raises the value model's error. Left out of
// HistoryText and of generated dialogs.
//   CToolSubMap m_element{*this, "StructElement", {.converts = true}};
class CToolSubMap : public CToolParamBase {
public:
    CToolSubMap(CToolPlugin& owner, const char* key, StToolParamExtras extras = {}) : CToolParamBase(owner, key) {
        extras.inHistory = false;
        TakeExtras(extras);
    }

    const CValueMap* Value() const { return m_pValue; }
    const CValueMap* operator()() const { return m_pValue; }

    EnToolParamKind Kind() const override { return EnToolParamKind::Map; }
    CString DefaultText() const override { return CString(); }
    CValue* NewDefaultValue() const override { return new CValueMap(); }
    bool Fits(const CValue& entry) const override { return entry.GenericType() == CValue::VALTYPE_MAP; }
    void Take(const CValue& entry) override { m_pValue = entry.Map(); }
    void Reset() override { m_pValue = nullptr; }
    bool Afresh() const override { return true; }
    CString Text() const override { return CString(); }
    CValue* NewValue() const override { return m_pValue ? new CValueMap(*m_pValue) : new CValueMap(); }
    void Check(const char*) const override {}

private:
    const CValueMap* m_pValue = nullptr;
};

// How UpdateParameters takes the document of "input/documents/focused".
enum class EnDocumentIntake {
    // When the entry exists it is unwrapped as a value map (the value model's
    // error for another kind; null for a null pointer); when it is missing
    // the remembered document stays.
    WhenPresent,
    // The focused document: only a pointer value to a value map is taken;
    // anything else (a missing step included) leaves the remembered one.
    Focused,
    // A named input: when the run map has "input", the entry must exist and
    // be a pointer value to a value map (the value model's errors otherwise,
    // before any parameter is read); without "input" the remembered one stays.
    Input,
    // None: the tool takes no document (FocusedDocument() stays null).
    None,
};

// How UpdateParameters reads the declared parameters from "parameters".
enum class EnParamUpdate {
    // Each parameter whose entry exists with its kind takes it; any other
    // keeps its value. A "parameters" entry that is no map raises the value
    // model's error.
    EachPresent,
    // Only when every declared parameter has an entry of its kind do they all
    // take their entries; otherwise none changes.
    AllOrNothing,
    // As EachPresent, but a parameter without an entry of its kind goes back
    // to its default.
    EachOrDefault,
};

// What leaves UpdateParameters and GetData when the work fails.
enum class EnToolFailure {
    // Every exception passes on unchanged (its class kept).
    PassOn,
    // A CException is rethrown as a CException whose function text is
    // "<function>::<operation> -> <caught function>", with the caught message
    // and the instance "<plug-in name> -> <caught instance>" (or the plug-in
    // name alone when the caught one has none); a standard exception becomes
    // "STL-EXCEPTION <what>" and anything else "UNKNOWN EXCEPTION! Someone has
    // done mischief!", both with the function text "<function>::<operation>"
    // and the plug-in name as instance.
    Wrap,
};

struct StToolOptions {
    // The "PluginName" of the setup map (none when null) and the instance
    // text of wrapped failures ("<unnamed>" when null).
    const char* pluginName = nullptr;
    // Whether GetPluginSetup writes "Version" = "version 1.0.0".
    bool writeVersion = true;
    // Whether TestParameters needs a focused document.
    bool needsDocument = true;
    EnDocumentIntake intake = EnDocumentIntake::WhenPresent;
    EnParamUpdate update = EnParamUpdate::EachPresent;
    // Whether a "parameters" entry that is no value map is passed over (the
    // parameters keep their values) instead of raising the value model's error.
    bool skipsOtherParameters = false;
    EnToolFailure failure = EnToolFailure::PassOn;
    // Whether failures are also written to the standard error stream as one
    // line: the function text, " catches an TELV::CException " (" caught an "
    // in TestParameters) and the formatted message in double quotes.
    bool logFailures = false;
};

class CToolPlugin : public CPluginBase {
public:
    static constexpr const char* c_szVersion = "version 1.0.0";
    static constexpr const char* c_szFocusedPath = "input/documents/focused";
    static constexpr const char* c_szAddPath = "output/documents/add";
    // The entry of a run map that holds the parameters (for hosts that build
    // run maps; tools declare their parameters instead).
    static constexpr const char* c_szParametersKey = "parameters";

    // function: the text that names the plug-in in its exceptions and log
    // lines ("GaussFilterPlugin").
    explicit CToolPlugin(const char* function, StToolOptions options = {});
    ~CToolPlugin() override;
    CToolPlugin(const CToolPlugin&) = delete;
    CToolPlugin& operator=(const CToolPlugin&) = delete;

    void GetPluginSetup(CValueMap& setup) override;
    bool TestParameters(const CValueMap& data) override;
    void UpdateParameters(const CValueMap& data) override;
    void GetData(CValueMap& result) override;

    const char* Function() const { return m_function.c_str(); }
    const StToolOptions& Options() const { return m_options; }
    // The declared parameters in declaration order, and the one with a key
    // (null when none has it).
    const std::vector<CToolParamBase*>& Parameters() const { return m_params; }
    const CToolParamBase* Parameter(const char* key) const;
    // The remembered focused document (not owned), or null.
    CValueMap* FocusedDocument() const { return m_pDocument; }
    // Whether the last UpdateParameters read a "parameters" map (each
    // declaration says with Taken() whether it took its entry).
    bool ParametersGiven() const { return m_bParametersGiven; }

    // The progress sink of the run in progress (see above): the host's, or a
    // silent one that is never cancelled.
    IProgress& Progress() const;
    // Whether the host asked the run to stop.
    bool Cancelled() const;
    // Raises CException(Function(), "The run was cancelled.") when it did.
    void ThrowIfCancelled() const;
    // The host's sink in a GetData data map ("progress"), or null.
    static IProgress* ProgressIn(const CValueMap& data);
    // The value a data map gives for a declared parameter (for a check of
    // TestParameters that depends on it, before the parameters are read),
    // or null.
    static const CValue* GivenIn(const CValueMap& data, const CToolParamBase& param);

    // The object the "content" of the focused document points to: null
    // without a document or for a null pointer value; the value model's error
    // for a content of another kind.
    template <class T>
    T* FocusedContent() const {
        if (m_pDocument == nullptr) return nullptr;
        return UnwrapPointer<T>(m_pDocument->Entry(CValue_Key("content")));
    }

    // "<operation>(<key>=<value>,...)" over the parameters in declaration
    // order (those left out of the history skipped): "scale(factor=2,mode=log)".
    CString HistoryText(const char* operation) const;
    // The pattern with each "{key}" replaced by the field of that key, else
    // by the declared parameter's Text(); one pass, so that a replaced text
    // stays as it is. A key that is neither raises std::logic_error.
    CString HistoryText(const char* pattern, std::initializer_list<StHistoryField> fields) const;
    // Writes every declared parameter's current value into the map under its key.
    void ReportParameters(CValueMap& map) const;

    // The document map "focused" points to in a data map: the value model's
    // error when a step of "input/documents/focused" is missing or holds
    // another kind, CExNoData "The focused document is null." for null.
    static CValueMap* FocusedDocumentIn(const CValueMap& data);
    // A new document {"label": label, "content": owning pointer to content}
    // handed back under "output/documents/add/<index>"; returns the document.
    // The content is freed when that fails.
    template <class T>
    static CValueMap* AddDocument(CValueMap& result, const CString& label, std::unique_ptr<T> content,
                                  int index = 0) {
        std::unique_ptr<CValueMap> document(new CValueMap());
        document->SetEntry(CValue_Key("label"), new CValueString(label));
        document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<T>(content.release()));
        return HandBack(result, std::move(document), index);
    }

protected:
    friend class CToolParamBase;

    // TestParameters' check of the focused document (only asked when one is
    // needed); true unless overridden.
    virtual bool AcceptsDocument(const CValueMap& document);
    // TestParameters' check of the whole data map, after the document; true
    // unless overridden.
    virtual bool AcceptsParameters(const CValueMap& data);
    // Called by UpdateParameters after the document intake: whether the
    // declared parameters are read and OnParameters called (true unless
    // overridden).
    virtual bool ReadsParameters(const CValueMap& data);
    // Called by UpdateParameters after the declared parameters were read.
    virtual void OnParameters(const CValueMap& data);
    // The work of GetData, after the parameter checks.
    virtual void Run(CValueMap& result) = 0;

    // Called inside the catch block of UpdateParameters and GetData with the
    // operation's name: passes the exception on or rethrows another as the
    // options say. A frame of another library overrides it to translate its
    // own exception class first:
    //   void OnFailure(const char* operation) override {
    //       try { throw; }
    //       catch (const Xelo::CException& e) {
    //           LogFailure(" catches an Xelo::CException ", e.what());
    //           throw TELV::CException(Function(), e.what(), nullptr);
    //       } catch (...) { CToolPlugin::OnFailure(operation); }
    //   }
    [[noreturn]] virtual void OnFailure(const char* operation);
    // Called inside the catch block of TestParameters before it answers false
    // (logs the failure when the options say so; overridden the same way).
    virtual void OnRefusal();
    // Forgets the focused document and sets every declared parameter back to
    // its default (for DeleteData and Init of a tool that starts anew).
    void ResetState();
    // Forgets the focused document alone.
    void ForgetDocument() { m_pDocument = nullptr; }
    // One line on the standard error stream: function text, what, formatted
    // message in double quotes ("ScalePlugin catches an TELV::CException \"...\"").
    void LogFailure(const char* what, const char* message) const;

private:
    static CValueMap* HandBack(CValueMap& result, std::unique_ptr<CValueMap> document, int index);
    void TakeDocument(const CValueMap& data);
    void ReadParameters(const CValueMap& data);
    const char* PluginNameOrUnnamed() const;

    std::string m_function;
    StToolOptions m_options;
    std::vector<CToolParamBase*> m_params;
    CValueMap* m_pDocument = nullptr;
    bool m_bParametersGiven = false;
    IProgress* m_pProgress = nullptr;  // the host's sink while Run runs, not owned
};

namespace Impl {
[[noreturn]] void RefuseToolParam(const char* function, const char* message, const std::string& key,
                                  const CString& value, const CString& limit1, const CString& limit2);
CValue* NewToolValue(bool v);
CValue* NewToolValue(std::int32_t v);
CValue* NewToolValue(double v);
CValue* NewToolValue(const std::string& v);
}  // namespace Impl

template <class T>
CValue* TToolParam<T>::NewValueOf(const T& v) {
    if constexpr (std::is_same_v<T, float>)
        return Impl::NewToolValue(static_cast<double>(v));
    else
        return Impl::NewToolValue(v);
}

template <class T>
void TToolParam<T>::RefuseRange(const char* function) const {
    Impl::RefuseToolParam(function, m_message ? m_message : "Parameter '%4' is %1, outside the range [%2, %3].", m_key,
                          Text(), CString("%1").Arg(m_range.min), CString("%1").Arg(m_range.max));
}

template <class T>
void TToolParam<T>::RefuseChoice(const char* function) const {
    CString list;
    for (std::size_t i = 0; i < m_choices.size(); ++i) {
        if (i) list += ", ";
        list += m_choices[i].c_str();
    }
    Impl::RefuseToolParam(function, m_message ? m_message : "Parameter '%4' is '%1', which is none of %2.", m_key,
                          Text(), list, CString());
}

}  // namespace TELV
