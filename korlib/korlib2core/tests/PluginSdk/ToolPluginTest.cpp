// The tool frame: setup, document intake, declared parameters, result
// documents and the failure policies.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/PluginSdk/ToolDialog.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::ExKind;

namespace {

// A tool whose document content is a long value held by pointer; Run hands a
// copy of the content scaled by "factor" back, or runs a scripted failure.
class CProbeTool : public CToolPlugin {
public:
    // "ProbePlugin" goes to the base class and comes back as the function part of errors and as
    // the first word of log lines. The separate options.pluginName feeds the "PluginName" setup
    // entry and the instance text of wrapped errors, so the tests keep the two names different.
    explicit CProbeTool(StToolOptions options = {}) : CToolPlugin("ProbePlugin", options) {}

    // Each parameter registers itself with the tool through *this, and declaration order becomes
    // the order of Parameters() and of the history text. A parameter added, dropped or moved here
    // therefore also changes the expected count of seven, the rows of the declaration table, the
    // expected history string and the set of entries that the AllOrNothing test must supply.
    TToolParam<double> factor{*this, "factor", 1.0, ToolRange(0.0, 10.0)};
    TToolParam<std::int32_t> count{*this, "count", 3, ToolRange(1, 5)};
    // A declared message replaces the standard range text, with %1 standing for the refused value:
    // a dim of 4 reads "Image dimension 4 not supported, supported are only 2 and 3."
    TToolParam<std::int32_t> dim{*this, "dim", 3, ToolRange(2, 3),
                                 {.message = "Image dimension %1 not supported, supported are only 2 and 3."}};
    // No range is declared, so HasRange() is false. The test values 0.5 and 0.25 are exact in
    // binary, which lets the tests compare this float with a plain equality.
    TToolParam<float> weight{*this, "weight", 0.5f};
    TToolParam<bool> clamp{*this, "clamp", true};
    // The choices are not checked when the value is taken: "cubic" is stored by UpdateParameters
    // and refused when GetData is called.
    TToolParam<std::string> mode{*this, "mode", "linear", ToolChoices({"linear", "log"})};
    // With inHistory off the parameter is left out of HistoryText, yet it still counts in
    // Parameters(), appears in ReportParameters and is demanded by the AllOrNothing policy.
    TToolParam<std::string> note{*this, "note", "", {.inHistory = false}};

    std::function<void()> failure;  // run instead of the work when set
    // Counts entries into Run, scripted failures included, so zero proves that the frame refused
    // before it called the tool.
    int runs = 0;
    bool acceptDocument = true;

protected:
    // The content test fails both for a null pointer and for a pointer to another type, because
    // FocusedLong gives null for either. A test can also force a refusal through acceptDocument
    // while the document itself is good.
    bool AcceptsDocument(const CValueMap& document) override {
        return acceptDocument && FocusedLong(document) != nullptr;
    }
    void Run(CValueMap& result) override {
        ++runs;
        // The failure comes after the count and before the content is looked at, so it is thrown
        // with or without a focused document.
        if (failure) failure();
        const std::int64_t* v = FocusedContent<std::int64_t>();
        // Leaving here keeps the result map untouched, so a run without a focused document has no
        // "output" entry at all.
        if (v == nullptr) return;
        // The product is formed as a double and the cast cuts its fraction off: 7 * 3.0 gives 21,
        // while 7 * 2.5 = 17.5 would give 17. The scaled value is a new object that the result
        // document owns, so the source content stays as it was.
        AddDocument(result, "scaled", std::make_unique<std::int64_t>(static_cast<std::int64_t>(*v * factor())));
    }

private:
    static const std::int64_t* FocusedLong(const CValueMap& document) {
        return UnwrapPointer<std::int64_t>(document.Entry(CValue_Key("content"), true));
    }
};

// A document {"label", "content" -> value} and a data map pointing at it.
struct StRun {
    // The two maps hold raw addresses of value and document, so the object must stay where it was
    // built; a copy would still point into the original. Members are destroyed in reverse order,
    // which removes data before the document it points at, and document before value.
    std::int64_t value = 7;
    CValueMap document;
    CValueMap data;
    StRun() {
        document.SetEntry(CValue_Key("label"), new CValueString("doc"));
        document.SetEntry(CValue_Key("content"), new CValuePointer<std::int64_t>(&value));
        data.SetEntry(CValue_Path(CToolPlugin::c_szFocusedPath), new CValuePointer<CValueMap>(&document));
    }
    // The "parameters" map is created on the first call. An StRun on which this is not called has
    // no such entry, and many tests rely on the difference between a missing map and one that
    // merely lacks a key. The reference leads into data itself, so later changes are seen by the
    // next UpdateParameters(data).
    CValueMap& Params() {
        if (!data.HasEntry(CValue_Key("parameters"))) data.SetEntry(CValue_Key("parameters"), new CValueMap());
        return *data.Entry(CValue_Key("parameters"))->Map();
    }
};

// Takes the document handed back under "output/documents/add/0" over.
std::unique_ptr<CValueMap> TakeResult(CValueMap& result) {
    CValue* entry = result.Entry(CValue_Path("output/documents/add/0"));
    // A null return means that the tool added no document; callers assert on it before they use
    // the result.
    if (entry == nullptr) return nullptr;
    EXPECT_FALSE(entry->Pointer()->IsOwned()) << "the receiver adopts the document";
    // The entry in result keeps its pointer but does not own the document, so from here on the
    // returned unique_ptr does the one deletion. Call this once per result, since a second call
    // would give the same document a second owner.
    return std::unique_ptr<CValueMap>(UnwrapPointer<CValueMap>(entry));
}

}  // namespace

TEST(ToolPlugin, SetupWritesVersionAndName) {
    CValueMap setup;
    CProbeTool plain;
    plain.GetPluginSetup(setup);
    // The default options write a version but no plug-in name, hence the missing "PluginName"
    // below.
    EXPECT_EQ(setup.GetString(CValue_Key("Version")), CString("version 1.0.0"));
    EXPECT_FALSE(setup.HasEntry(CValue_Key("PluginName")));

    StToolOptions o;
    o.pluginName = "Probe";
    CProbeTool named(o);
    // The same map already has a version from the first tool. Planting "old" makes sure that the
    // next check sees a value written by this call and not the one left over.
    setup.SetEntry(CValue_Key("Version"), new CValueString("old"));
    named.GetPluginSetup(setup);
    EXPECT_EQ(setup.GetString(CValue_Key("Version")), CString("version 1.0.0")) << "replaced";
    EXPECT_EQ(setup.GetString(CValue_Key("PluginName")), CString("Probe"));

    // The constructor takes the options by value, so changing o here affects the tool built next
    // and not the one named above. The fresh map then shows that nothing is written, rather than
    // that something is removed.
    o.writeVersion = false;
    CProbeTool silent(o);
    CValueMap empty;
    silent.GetPluginSetup(empty);
    EXPECT_FALSE(empty.HasEntry(CValue_Key("Version")));
}

TEST(ToolPlugin, TestParametersFollowsTheFocusedDocumentAndNeverThrows) {
    CProbeTool tool;
    StRun run;
    // The good run comes first as the baseline; each refusal after it changes one thing, so a
    // false result has one cause.
    EXPECT_TRUE(tool.TestParameters(run.data));

    CValueMap nothing;
    EXPECT_FALSE(tool.TestParameters(nothing)) << "no input";
    CValueMap text;
    text.SetEntry(CValue_Path("input/documents/focused"), new CValueString("x"));
    EXPECT_FALSE(tool.TestParameters(text)) << "focused holds a text";
    CValueMap null;
    null.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(nullptr));
    EXPECT_FALSE(tool.TestParameters(null)) << "null document";
    // run.data holds a pointer to run.document, so replacing the document's entry is enough; the
    // data map needs no rebuilding.
    run.document.SetEntry(CValue_Key("content"), new CValuePointer<std::int64_t>(nullptr));
    EXPECT_FALSE(tool.TestParameters(run.data)) << "null content";
    run.document.SetEntry(CValue_Key("content"), new CValuePointer<double>(nullptr));
    EXPECT_FALSE(tool.TestParameters(run.data)) << "content of another kind";
    // Good content is put back first, so that acceptDocument is the sole reason for the next
    // refusal.
    run.document.SetEntry(CValue_Key("content"), new CValuePointer<std::int64_t>(&run.value));
    tool.acceptDocument = false;
    EXPECT_FALSE(tool.TestParameters(run.data)) << "refused by the tool";

    StToolOptions o;
    // With needsDocument off, the empty map that was refused above is accepted.
    o.needsDocument = false;
    o.logFailures = true;
    CProbeTool free(o);
    EXPECT_TRUE(free.TestParameters(nothing)) << "no document needed";

    // With logging, a refusal by failure is one line on the error stream.
    o.needsDocument = true;
    CProbeTool logged(o);
    // Capturing has to begin before the call, or the line would go to the real error stream and
    // the captured text would be empty.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(logged.TestParameters(nothing));
    const std::string line = testing::internal::GetCapturedStderr();
    // rfind with start position 0 can match only at the beginning, so this checks a prefix. The
    // reason is searched for separately, which leaves the text between the two open.
    EXPECT_EQ(line.rfind("ProbePlugin caught an TELV::CException \"", 0), 0u) << line;
    EXPECT_NE(line.find("Missing element at subkey 'input'!"), std::string::npos) << line;
}

TEST(ToolPlugin, EachPresentParameterIsTakenOnlyWithItsKind) {
    CProbeTool tool;
    StRun run;
    // These entries mix matching and mismatched kinds in one map, to show that under the default
    // policy a mismatch costs just its own parameter and raises nothing. The long 1 for "mode" is
    // not read as an index into the choices either.
    run.Params().SetEntry(CValue_Key("factor"), new CValueDouble(2.5));
    run.Params().SetEntry(CValue_Key("count"), new CValueDouble(4.0));  // a double where a long is declared
    // A float parameter takes its value from a double entry, as there is no separate float kind in
    // the map.
    run.Params().SetEntry(CValue_Key("weight"), new CValueDouble(0.25));
    run.Params().SetEntry(CValue_Key("clamp"), new CValueBool(false));
    run.Params().SetEntry(CValue_Key("mode"), new CValueLong(1));  // a long where a text is declared
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.factor(), 2.5);
    EXPECT_EQ(tool.count(), 3) << "wrong kind keeps the value";
    EXPECT_EQ(tool.weight(), 0.25f);
    EXPECT_FALSE(tool.clamp());
    EXPECT_EQ(tool.mode(), "linear");
    EXPECT_EQ(tool.FocusedDocument(), &run.document);

    // Without "input/documents/focused" the document given before stays;
    // without "parameters" nothing changes.
    CValueMap bare;
    tool.UpdateParameters(bare);
    EXPECT_EQ(tool.FocusedDocument(), &run.document);
    EXPECT_EQ(tool.factor(), 2.5);

    // "parameters" that is no map: the value model's error passes on.
    CValueMap bad;
    bad.SetEntry(CValue_Key("parameters"), new CValueString("x"));
    // The default failure policy is in force, so the error keeps its BadType kind; under Wrap the
    // same input gives a Generic error, as a later test shows.
    const telvtest::ThrownEx t = telvtest::Capture([&] { tool.UpdateParameters(bad); });
    EXPECT_TRUE(t.family);
    EXPECT_EQ(t.kind, ExKind::BadType) << t.what;
}

TEST(ToolPlugin, AllOrNothingTakesEveryParameterOrNone) {
    StToolOptions o;
    o.update = EnParamUpdate::AllOrNothing;
    CProbeTool tool(o);
    StRun run;
    // p refers to the map inside run.data, so each entry set through it counts in the next
    // UpdateParameters call without building a new run.
    CValueMap& p = run.Params();
    // Each numeric or text value here differs from its default, for example factor 2.0 against 1.0
    // and count 2 against 3, so a partial update would show.
    p.SetEntry(CValue_Key("factor"), new CValueDouble(2.0));
    p.SetEntry(CValue_Key("count"), new CValueLong(2));
    p.SetEntry(CValue_Key("dim"), new CValueLong(2));
    p.SetEntry(CValue_Key("weight"), new CValueDouble(1.0));
    p.SetEntry(CValue_Key("clamp"), new CValueBool(false));
    p.SetEntry(CValue_Key("mode"), new CValueString("log"));
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.factor(), 1.0) << "\"note\" is missing: nothing changes";
    EXPECT_EQ(tool.mode(), "linear");
    // The entry is now present but a long where a text is declared. Being there is not enough:
    // this policy also wants the kind to match before it changes the first value.
    p.SetEntry(CValue_Key("note"), new CValueLong(1));
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.factor(), 1.0) << "\"note\" has the wrong kind: nothing changes";
    p.SetEntry(CValue_Key("note"), new CValueString("n"));
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.factor(), 2.0);
    EXPECT_EQ(tool.count(), 2);
    EXPECT_EQ(tool.dim(), 2);
    EXPECT_EQ(tool.mode(), "log");
    EXPECT_EQ(tool.note(), "n");
}

TEST(ToolPlugin, GetDataRefusesValuesOutsideTheDeclaration) {
    struct Row {
        const char* key;
        CValue* value;
        std::string message;
    };
    // Each value is allocated once and handed to a map in the loop, so the rows can be walked a
    // single time. The "%2" row makes sure that a refused text holding a placeholder is printed as
    // it stands and is not filled in again.
    const Row rows[] = {
        {"factor", new CValueDouble(12.5), "Parameter 'factor' is 12.5, outside the range [0, 10]."},
        {"factor", new CValueDouble(-0.0001), "Parameter 'factor' is -0.0001, outside the range [0, 10]."},
        {"count", new CValueLong(0), "Parameter 'count' is 0, outside the range [1, 5]."},
        {"dim", new CValueLong(4), "Image dimension 4 not supported, supported are only 2 and 3."},
        {"mode", new CValueString("cubic"), "Parameter 'mode' is 'cubic', which is none of linear, log."},
        {"mode", new CValueString("%2"), "Parameter 'mode' is '%2', which is none of linear, log."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // A new tool for each row keeps the refused value of one row from spoiling the next and
        // lets runs start at zero.
        CProbeTool tool;
        StRun run;
        run.Params().SetEntry(CValue_Key(row.key), row.value);
        // Taking the value succeeds even though it is out of range; the check belongs to GetData.
        // A host therefore sees the refusal when it asks for the result and not when it sets the
        // parameters.
        tool.UpdateParameters(run.data);
        CValueMap result;
        EXPECT_TRUE(telvtest::Raises([&] { tool.GetData(result); }, {ExKind::Generic, row.message, "ProbePlugin"}));
        EXPECT_EQ(tool.runs, 0) << "refused before the work";
        EXPECT_FALSE(result.HasEntry(CValue_Key("output")));
    }
    // The limits themselves are inside.
    CProbeTool tool;
    StRun run;
    // The range test includes both ends: 10.0 is the upper limit of [0, 10] and 1 the lower limit
    // of [1, 5].
    run.Params().SetEntry(CValue_Key("factor"), new CValueDouble(10.0));
    run.Params().SetEntry(CValue_Key("count"), new CValueLong(1));
    tool.UpdateParameters(run.data);
    CValueMap result;
    tool.GetData(result);
    EXPECT_EQ(tool.runs, 1);
    // Taking the document also gets it freed at the end of the test, because result does not own
    // it.
    std::unique_ptr<CValueMap> doc = TakeResult(result);
    ASSERT_NE(doc, nullptr);
}

TEST(ToolPlugin, ResultDocumentIsHandedBackForTheReceiver) {
    CProbeTool tool;
    StRun run;
    run.Params().SetEntry(CValue_Key("factor"), new CValueDouble(3.0));
    // This is the full host sequence: test, update, then get the data. Testing first is not a
    // precondition of GetData, as the other tests skip it.
    ASSERT_TRUE(tool.TestParameters(run.data));
    tool.UpdateParameters(run.data);
    CValueMap result;
    tool.GetData(result);
    std::unique_ptr<CValueMap> doc = TakeResult(result);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetString(CValue_Key("label")), CString("scaled"));
    const CValue* content = doc->Entry(CValue_Key("content"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->Pointer()->IsOwned()) << "the document owns its content";
    // The content 7 times the factor 3.0 gives 21.
    EXPECT_EQ(*UnwrapPointer<std::int64_t>(content), 21);
    EXPECT_EQ(run.value, 7) << "the source is not touched";

    // Without a focused document the work writes nothing.
    CProbeTool idle;
    CValueMap none;
    idle.GetData(none);
    EXPECT_EQ(idle.runs, 1);
    EXPECT_FALSE(none.HasEntry(CValue_Key("output")));
}

TEST(ToolPlugin, HistoryAndReportComeFromTheDeclarations) {
    CProbeTool tool;
    StRun run;
    run.Params().SetEntry(CValue_Key("factor"), new CValueDouble(2.5));
    run.Params().SetEntry(CValue_Key("mode"), new CValueString("log"));
    // Setting a text here matters: it shows that "note" is missing from the history because of its
    // declaration and not because it is empty.
    run.Params().SetEntry(CValue_Key("note"), new CValueString("hidden"));
    tool.UpdateParameters(run.data);
    // Every parameter with inHistory on appears as key=text in declaration order, whether it was
    // set or kept its default.
    EXPECT_EQ(tool.HistoryText("probe"),
              CString("probe(factor=2.5,count=3,dim=3,weight=0.5,clamp=true,mode=log)"));
    CValueMap report;
    tool.ReportParameters(report);
    // The report uses the value kinds of the map: the int32 count is read back as a long and the
    // float weight as a double.
    EXPECT_EQ(report.GetDouble(CValue_Key("factor")), 2.5);
    EXPECT_EQ(report.GetLong(CValue_Key("count")), 3);
    EXPECT_EQ(report.GetDouble(CValue_Key("weight")), 0.5);
    EXPECT_TRUE(report.GetBool(CValue_Key("clamp")));
    EXPECT_EQ(report.GetString(CValue_Key("note")), CString("hidden"));
    EXPECT_EQ(tool.Parameters().size(), 7u);
}

// What a generated parameter dialog reads of the declarations, without
// knowing the tool's class.
TEST(ToolPlugin, DeclarationsAreReadableFromOutside) {
    CProbeTool probe;
    // Reading goes through a const reference to the base class, so the loop below can use nothing
    // that belongs to the probe tool itself.
    const CToolPlugin& tool = probe;
    struct StRow {
        const char* key;
        const char* kind;
        const char* defaultText;
        bool hasRange;
        double min, max;
        std::size_t choices;
    };
    // The rows must follow the declaration order of the probe tool, since the loop compares by
    // index. Default texts are the short form, so 1.0 reads "1". The min and max of a row without
    // a range are placeholders that the loop does not look at.
    const StRow rows[] = {
        {"factor", "double", "1", true, 0.0, 10.0, 0}, {"count", "int", "3", true, 1, 5, 0},
        {"dim", "int", "3", true, 2, 3, 0},            {"weight", "float", "0.5", false, 0, 0, 0},
        {"clamp", "bool", "true", false, 0, 0, 0},     {"mode", "text", "linear", false, 0, 0, 2},
        {"note", "text", "", false, 0, 0, 0},
    };
    ASSERT_EQ(tool.Parameters().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const StRow& r = rows[i];
        const CToolParamBase* p = tool.Parameters()[i];
        // The list and the lookup by key must yield the same object, not two equal descriptions.
        EXPECT_EQ(p, tool.Parameter(r.key));
        EXPECT_EQ(p->Key(), r.key);
        EXPECT_STREQ(ToolParamKindName(p->Kind()), r.kind) << r.key;
        EXPECT_EQ(p->DefaultText(), CString(r.defaultText)) << r.key;
        EXPECT_EQ(p->HasRange(), r.hasRange) << r.key;
        if (r.hasRange) {
            EXPECT_EQ(p->Range().min, r.min) << r.key;
            EXPECT_EQ(p->Range().max, r.max) << r.key;
        }
        EXPECT_EQ(p->Choices().size(), r.choices) << r.key;
        // The caller owns the new value, hence the unique_ptr. Fits then checks that a declaration
        // accepts its own default, so a dialog can send it back unchanged.
        std::unique_ptr<CValue> def(p->NewDefaultValue());
        EXPECT_TRUE(p->Fits(*def)) << r.key;
    }
    // An unknown key gives null instead of an exception, so callers that look a key up must test
    // the result.
    EXPECT_EQ(tool.Parameter("none"), nullptr);
    EXPECT_EQ(tool.Parameter("mode")->Choices()[1], "log");

    // The default stays what it was declared when the value changes.
    StRun run;
    run.Params().SetEntry(CValue_Key("factor"), new CValueDouble(2.5));
    // The update goes through probe because tool is a const view of the same object; the change is
    // then visible through both.
    probe.UpdateParameters(run.data);
    EXPECT_EQ(tool.Parameter("factor")->Text(), CString("2.5"));
    EXPECT_EQ(tool.Parameter("factor")->DefaultText(), CString("1"));
}

// A text keeps as many characters as its declaration allows; a history
// pattern takes fields before parameters and refuses a key it cannot fill.
TEST(ToolPlugin, MaxLengthAndHistoryPatterns) {
    class CShortTool : public CToolPlugin {
    public:
        CShortTool() : CToolPlugin("ShortPlugin") {}
        // The limit cuts instead of refusing: "Equalize" is stored as "Equa" and no error is
        // raised.
        TToolParam<std::string> name{*this, "name", "none", {.maxLength = 4}};
        TToolParam<double> level{*this, "level", 0.5};

    protected:
        void Run(CValueMap&) override {}
    } tool;
    EXPECT_EQ(tool.Parameter("name")->MaxLength(), 4u);
    // Zero stands for a declaration without a length limit.
    EXPECT_EQ(tool.Parameter("level")->MaxLength(), 0u);
    StRun run;
    run.Params().SetEntry(CValue_Key("name"), new CValueString("Equalize"));
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.name(), "Equa");
    // The text "{level}" that comes in through the field "extra" is inserted as it is. Replacement
    // is done in one pass, so braces inside a value are not expanded again to 0.5.
    EXPECT_EQ(tool.HistoryText("cut({name},{level},{extra})", {{"extra", "{level}"}}),
              CString("cut(Equa,0.5,{level})"));
    // "level" is both a field and a parameter here. The field wins, so "1.0" is written instead of
    // the parameter's 0.5.
    EXPECT_EQ(tool.HistoryText("cut({level})", {{"level", "1.0"}}), CString("cut(1.0)"));
    // An opening brace without its closing one is plain text and not an error, unlike a complete
    // "{missing}" that names neither a field nor a parameter.
    EXPECT_EQ(tool.HistoryText("open{", {}), CString("open{"));
    EXPECT_THROW(tool.HistoryText("cut({missing})", {}), std::logic_error);
}

// A required entry must be there whenever parameters are given; a converting
// declaration takes what the value model converts, another passes it over.
TEST(ToolPlugin, RequiredAndConvertingDeclarations) {
    class CStrictTool : public CToolPlugin {
    public:
        CStrictTool() : CToolPlugin("StrictPlugin") {}
        // The two flags act separately: required concerns an entry that is not there, converts
        // concerns one whose kind differs from the declared double.
        TToolParam<double> level{*this, "level", 0.5, {.required = true, .converts = true}};
        TToolParam<double> plain{*this, "plain", 0.5};

    protected:
        void Run(CValueMap&) override {}
    } tool;
    EXPECT_TRUE(tool.Parameter("level")->Required());
    EXPECT_TRUE(tool.Parameter("level")->Converts());
    EXPECT_FALSE(tool.Parameter("plain")->Required());
    StRun run;
    // Any entry creates the "parameters" map, and that alone makes "level" due; the update fails
    // although the entry given is for another parameter.
    run.Params().SetEntry(CValue_Key("plain"), new CValueLong(4));
    EXPECT_ANY_THROW(tool.UpdateParameters(run.data));
    // Both entries are now the long 4. The converting "level" becomes 4.0, while "plain" passes it
    // over and keeps 0.5.
    run.Params().SetEntry(CValue_Key("level"), new CValueLong(4));
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.level(), 4.0);
    EXPECT_EQ(tool.plain(), 0.5);
    // A text that is no number cannot be converted, and a converting declaration raises an error
    // for it where a plain one would keep quiet. The value 4.0 from the last good update survives,
    // as the final check shows.
    run.Params().SetEntry(CValue_Key("level"), new CValueString("four"));
    EXPECT_ANY_THROW(tool.UpdateParameters(run.data));
    StRun none;
    tool.UpdateParameters(none.data);  // no "parameters": nothing is required
    EXPECT_EQ(tool.level(), 4.0);
}

// EachOrDefault: what a "parameters" map leaves out goes back to its default.
TEST(ToolPlugin, EachOrDefaultResetsWhatIsLeftOut) {
    StToolOptions options;
    options.update = EnParamUpdate::EachOrDefault;
    CProbeTool tool(options);
    StRun run;
    run.Params().SetEntry(CValue_Key("factor"), new CValueDouble(2.5));
    run.Params().SetEntry(CValue_Key("count"), new CValueLong(4));
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.factor(), 2.5);
    // The second run leaves "factor" out and gives "count" as a text. Under this policy both count
    // as not given: factor goes from 2.5 to 1.0, and count from 4 to 3 rather than staying at 4.
    StRun next;
    next.Params().SetEntry(CValue_Key("count"), new CValueString("five"));  // of another kind
    tool.UpdateParameters(next.data);
    EXPECT_EQ(tool.factor(), 1.0);
    EXPECT_EQ(tool.count(), 3);
    // The value is moved off its default first, so that a reset to 1.0 could be told from a value
    // left alone.
    tool.factor.Set(2.0);
    StRun none;
    tool.UpdateParameters(none.data);  // no "parameters" at all: nothing changes
    EXPECT_EQ(tool.factor(), 2.0);
}

TEST(ToolPlugin, PassOnKeepsTheExceptionsClass) {
    CProbeTool tool;
    StRun run;
    tool.UpdateParameters(run.data);
    CValueMap result;
    // PassOn is the default policy, so the kind, the text and the throwing function arrive
    // unchanged, with no "ProbePlugin::GetData" in front.
    tool.failure = [] { throw CExBadParam(TELV_EXLOC0("TELV::Inner::Check"), "bad value"); };
    EXPECT_TRUE(telvtest::Raises([&] { tool.GetData(result); },
                                 {ExKind::BadParam, "bad value", "TELV::Inner::Check"}));
    tool.failure = [] { throw std::length_error("vector too long"); };
    EXPECT_THROW(tool.GetData(result), std::length_error);
    // Even a thrown int leaves as an int; a host using this policy must be ready for types outside
    // the std::exception family.
    tool.failure = [] { throw 42; };
    EXPECT_THROW(tool.GetData(result), int);
}

TEST(ToolPlugin, WrapRethrowsWithTheOperationInFront) {
    StToolOptions o;
    o.failure = EnToolFailure::Wrap;
    o.pluginName = "Probe";
    CProbeTool tool(o);
    StRun run;
    tool.UpdateParameters(run.data);
    CValueMap result;

    // Runs an action and gives the instance text of the error it raises. "<nothing>" covers both
    // no exception and one outside the CException family, so a wrong result fails the comparison
    // instead of ending the test. The text is copied into a string because the exception is gone
    // once its handler is left.
    auto instanceOf = [&](const std::function<void()>& action) {
        try {
            action();
        } catch (const CException& e) {
            return std::string(e.instance());
        } catch (...) {
        }
        return std::string("<nothing>");
    };

    // The third argument is the instance. Wrapping puts its own names in front of both parts: the
    // function becomes "ProbePlugin::GetData -> TELV::Inner::Work" and the instance "Probe ->
    // worker".
    tool.failure = [] { throw CException("TELV::Inner::Work", "inner failure", "worker"); };
    EXPECT_TRUE(telvtest::Raises([&] { tool.GetData(result); },
                                 {ExKind::Generic, "inner failure", "ProbePlugin::GetData -> TELV::Inner::Work"}));
    EXPECT_EQ(instanceOf([&] { tool.GetData(result); }), "Probe -> worker");

    // The wrapped error is Generic, so the BadParam class is lost and a caller can no longer catch
    // it by type. This error brings no instance of its own, so the plug-in name stands alone
    // without an arrow.
    tool.failure = [] { throw CExBadParam(TELV_EXLOC0("TELV::Inner::Check"), "bad value"); };
    EXPECT_TRUE(telvtest::Raises([&] { tool.GetData(result); },
                                 {ExKind::Generic, "bad value", "ProbePlugin::GetData -> TELV::Inner::Check"}));
    EXPECT_EQ(instanceOf([&] { tool.GetData(result); }), "Probe");

    // A standard exception knows no function, so the operation stands alone in that part, and the
    // text is marked with the "STL-EXCEPTION" prefix.
    tool.failure = [] { throw std::length_error("vector too long"); };
    EXPECT_TRUE(telvtest::Raises([&] { tool.GetData(result); },
                                 {ExKind::Generic, "STL-EXCEPTION vector too long", "ProbePlugin::GetData"}));
    tool.failure = [] { throw 42; };
    EXPECT_TRUE(telvtest::Raises(
        [&] { tool.GetData(result); },
        {ExKind::Generic, "UNKNOWN EXCEPTION! Someone has done mischief!", "ProbePlugin::GetData"}));

    // UpdateParameters is guarded the same way; without a plug-in name the
    // instance is "<unnamed>".
    StToolOptions anonymous;
    anonymous.failure = EnToolFailure::Wrap;
    CProbeTool unnamed(anonymous);
    CValueMap bad;
    bad.SetEntry(CValue_Key("parameters"), new CValueString("x"));
    const telvtest::ThrownEx t = telvtest::Capture([&] { unnamed.UpdateParameters(bad); });
    EXPECT_EQ(t.kind, ExKind::Generic);
    // Just the beginning is checked, since what follows the arrow is the value model's own
    // function name.
    EXPECT_EQ(t.function.rfind("ProbePlugin::UpdateParameters -> ", 0), 0u) << t.function;
    EXPECT_EQ(instanceOf([&] { unnamed.UpdateParameters(bad); }), "<unnamed>");
}

TEST(ToolPlugin, LoggedFailuresWriteOneLine) {
    StToolOptions o;
    // Logging does not depend on the failure policy: with the default PassOn the exception still
    // reaches the caller after the line has been written.
    o.logFailures = true;
    CProbeTool tool(o);
    StRun run;
    tool.UpdateParameters(run.data);
    tool.failure = [] { throw CException("TELV::Inner::Work", "inner failure", nullptr); };
    CValueMap result;
    testing::internal::CaptureStderr();
    EXPECT_THROW(tool.GetData(result), CException);
    // The whole captured text is compared, so a second line or a missing line end fails the test.
    // The wording also differs by operation: GetData writes "catches", while TestParameters writes
    // "caught".
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ProbePlugin catches an TELV::CException \"TELV::Inner::Work: inner failure\"\n");
}

namespace {

// A host's sink that counts what it is told and is cancelled on request.
class CHostProgress : public IProgress {
public:
    // The announced total and the work done are kept apart. Step adds to done whereas Set
    // overwrites it, so ten calls of Step(1) leave 10.
    void Start(int steps, const char*) override { started = steps; }
    void SetCaption(const char*) override {}
    void Step(int steps, const char*) override { done += steps; }
    void Set(int step, const char*) override { done = step; }
    void Finish() override {}
    void Cancel() override { cancelled = true; }
    bool IsCanceled() override { return cancelled; }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}
    int started = 0, done = 0;
    bool cancelled = false;
};

}  // namespace

// During Run the tool reaches the host's sink under "progress" (its steps
// arrive there, its cancel is seen); without one, and outside Run, it gets a
// sink that is never cancelled. A cancelled run may leave by
// ThrowIfCancelled, with the frame's failure handling.
TEST(ToolPlugin, TheRunReachesTheHostsProgressSinkAndItsCancel) {
    class CStepTool : public CToolPlugin {
    public:
        CStepTool() : CToolPlugin("StepPlugin") {}
        // The counters and the sink address are members and not locals of Run, so the test can
        // still read them after Run has returned or thrown.
        int steps = 0;
        bool sawCancel = false;
        IProgress* seen = nullptr;

    protected:
        void Run(CValueMap&) override {
            seen = &Progress();
            Progress().Start(10, "stepping");
            for (steps = 0; steps < 10; ++steps) {
                // The poll stands before the step, so a run that is cancelled from the start
                // leaves with steps at 0. sawCancel is set first because ThrowIfCancelled does not
                // return in that case.
                if (Cancelled()) {
                    sawCancel = true;
                    ThrowIfCancelled();
                }
                Progress().Step(1, nullptr);
            }
        }
    } tool;
    CHostProgress host;
    StRun run;
    run.data.SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&host));
    // The sink is looked up in the map passed to GetData, so the run's own data map serves here as
    // both input and result. No UpdateParameters call is needed for it.
    tool.GetData(run.data);
    EXPECT_EQ(tool.seen, &host);
    EXPECT_EQ(host.started, 10);
    EXPECT_EQ(host.done, 10);
    EXPECT_FALSE(tool.sawCancel);
    // Outside Run, and for a run without a sink: the silent sink.
    EXPECT_NE(&tool.Progress(), &host);
    EXPECT_FALSE(tool.Progress().IsCanceled());
    EXPECT_FALSE(tool.Cancelled());
    StRun plain;
    tool.GetData(plain.data);
    EXPECT_NE(tool.seen, &host);
    EXPECT_EQ(tool.steps, 10);
    // A sink of another kind under "progress" is no sink.
    StRun odd;
    // A wrong kind under "progress" is passed over without an error, so the run goes ahead with
    // the silent sink.
    odd.data.SetEntry(CValue_Key("progress"), new CValueString("fast"));
    EXPECT_NO_THROW(tool.GetData(odd.data));
    // A cancelled host: the run stops at its first poll with the frame's text.
    host.cancelled = true;
    StRun cancelled;
    cancelled.data.SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&host));
    EXPECT_TELV_THROW(tool.GetData(cancelled.data), Generic, "The run was cancelled.");
    EXPECT_TRUE(tool.sawCancel);
    EXPECT_EQ(tool.steps, 0);
    // Had the tool kept the host's sink, this would still be true, since host.cancelled remains
    // set. It also shows that the sink is released when Run ends by an exception.
    EXPECT_FALSE(tool.Cancelled()) << "the host's sink is forgotten when Run ends";
}

// Keys with '/' are read from sub-maps of "parameters", step by step; a
// required entry that is missing, a step of another kind and an entry that
// cannot be converted raise the value model's errors.
TEST(ToolPlugin, KeysInsideSubMaps) {
    class CElementTool : public CToolPlugin {
    public:
        CElementTool() : CToolPlugin("ElementPlugin") {}
        // The key is a path below "parameters", and it stays the full name of the parameter:
        // lookups, history patterns and reports use "element/Description" and not the last step
        // alone.
        TToolParam<std::string> description{*this, "element/Description", "no description", {.converts = true}};
        TToolParam<std::int32_t> flat{*this, "element/2dImage", 0, {.required = true}};
        TToolParam<double> level{*this, "outer/inner/level", 0.5};

    protected:
        void Run(CValueMap&) override {}
    } tool;
    StRun run;
    // Setting an entry by path creates the maps on the way, so neither "parameters" nor "element"
    // has to be set up first.
    run.data.SetEntry(CValue_Path("parameters/element/Description"), new CValueString("line(3)"));
    run.data.SetEntry(CValue_Path("parameters/element/2dImage"), new CValueLong(1));
    run.data.SetEntry(CValue_Path("parameters/outer/inner/level"), new CValueDouble(0.25));
    // This entry shares the last step of "outer/inner/level" but lies at the top level. If keys
    // were matched by their last step, level would become 9.0.
    run.data.SetEntry(CValue_Path("parameters/level"), new CValueDouble(9.0));  // not the declared entry
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.description(), "line(3)");
    EXPECT_EQ(tool.flat(), 1);
    EXPECT_EQ(tool.level(), 0.25);
    EXPECT_EQ(tool.HistoryText("{element/Description},{element/2dImage}", {}), CString("line(3),1"));
    CValueMap report;
    tool.ReportParameters(report);
    // The report rebuilds the nesting, so a declared path reads back under the same path.
    EXPECT_EQ(report.Entry(CValue_Path("element/Description"), true)->String(), CString("line(3)"));

    struct StCase {
        const char* name;
        std::function<void(CValueMap&)> change;
        ExKind kind;
        const char* what;  // pattern of the error's text
    };
    // Each case changes one thing in a run that is otherwise good. The first two show that the
    // error names the first step not found: '2dImage' when the entry is gone, 'element' when its
    // whole sub-map is gone. In the second case the optional description meets the same gap first
    // and stays quiet.
    const StCase cases[] = {
        {"required entry missing", [](CValueMap& d) { d.RemoveEntry(CValue_Path("parameters/element/2dImage")); },
         ExKind::NoData, ".*'2dImage'.*"},
        {"sub-map missing under a required entry", [](CValueMap& d) { d.RemoveEntry(CValue_Path("parameters/element")); },
         ExKind::NoData, ".*'element'.*"},
        {"step of another kind", [](CValueMap& d) {
             d.RemoveEntry(CValue_Path("parameters/element"));
             d.SetEntry(CValue_Path("parameters/element"), new CValueString("flat"));
         },
         ExKind::BadType, ".*"},
        {"converting entry of an unconvertible kind", [](CValueMap& d) {
             d.RemoveEntry(CValue_Path("parameters/element/Description"));
             d.SetEntry(CValue_Path("parameters/element/Description"), new CValueMap());
         },
         ExKind::BadType, ".*"},
    };
    for (const StCase& c : cases) {
        StRun bad;
        bad.data.SetEntry(CValue_Path("parameters/element/Description"), new CValueString("other"));
        bad.data.SetEntry(CValue_Path("parameters/element/2dImage"), new CValueLong(0));
        c.change(bad.data);
        // The last argument makes the expected text a pattern, so ".*" leaves the wording open and
        // the kind alone decides. The tool is shared by all cases, so values taken before a
        // failure remain in it for the checks after the loop.
        EXPECT_TRUE(telvtest::Raises([&] { tool.UpdateParameters(bad.data); }, {c.kind, c.what, "", true})) << c.name;
    }
    // A sub-map without an optional entry leaves it; a mistyped one is passed over.
    StRun partial;
    partial.data.SetEntry(CValue_Path("parameters/element/2dImage"), new CValueLong(0));
    partial.data.SetEntry(CValue_Path("parameters/outer/inner/level"), new CValueString("high"));
    tool.UpdateParameters(partial.data);
    EXPECT_EQ(tool.flat(), 0);
    // The text "high" is passed over because this declaration does not convert, which leaves 0.25
    // from the first update.
    EXPECT_EQ(tool.level(), 0.25);
    // Updates are not rolled back. In the first case the description is declared, and so read,
    // before the missing '2dImage' raised its error, and "other" has stayed since.
    EXPECT_EQ(tool.description(), "other") << "what was read before a failing entry stays";
}

// A condition is asked just before its entry would be read, after the
// entries declared before it: false leaves the value as it is, even when the
// entry is there; orDefault sets a left-out entry back to its default.
TEST(ToolPlugin, ConditionDecidesWhetherAnEntryIsRead) {
    class CMethodTool : public CToolPlugin {
    public:
        CMethodTool() : CToolPlugin("MethodPlugin") {}
        TToolParam<std::string> method{*this, "FilterOp", "binomial"};
        // The condition reads method(), so method must be declared first: by the time it is asked,
        // the new "FilterOp" has already been taken. Declared the other way round, it would judge
        // by the method of the run before.
        TToolParam<std::int32_t> size{*this, "FilterSize", 3,
                                      {.converts = true, .orDefault = true, .when = [this] { return method() == "binomial"; }}};
        TToolParam<std::int32_t> dynamic{*this, "DynamicH", 3,
                                         {.converts = true, .orDefault = true, .when = [this] { return method() == "hmax"; }}};

    protected:
        void Run(CValueMap&) override {}
    } tool;
    struct StCase {
        const char* method;  // null: no "FilterOp" entry
        bool withSize;
        bool withDynamic;
        std::int32_t size, dynamic;  // after the update
    };
    // Each row starts from size 7 and dynamic 8.
    const StCase cases[] = {
        {"binomial", true, true, 5, 8},   // only the binomial entry is read
        {"hmax", true, true, 7, 6},       // only the dynamic: the size keeps 7
        {"hmax", true, false, 7, 3},      // the dynamic's entry left out: its default
        {"binomial", false, true, 3, 8},  // the size's entry left out: its default
        {"other", true, true, 7, 8},      // neither condition holds: nothing read
        {nullptr, true, true, 7, 6},      // the method stays "hmax" from before
    };
    // The start values 7 and 8 differ from the entries 5 and 6 and from the default 3, so each
    // result tells its origin. In the row "hmax" without a dynamic entry, size is not read and
    // keeps 7, while dynamic is due, finds nothing and falls back to 3.
    for (const StCase& c : cases) {
        tool.size.Set(7);
        tool.dynamic.Set(8);
        // This is what the row without a method relies on: its condition sees the "hmax" set here
        // and not the declared default "binomial".
        tool.method.Set("hmax");
        StRun run;
        if (c.method) run.Params().SetEntry(CValue_Key("FilterOp"), new CValueString(c.method));
        if (c.withSize) run.Params().SetEntry(CValue_Key("FilterSize"), new CValueLong(5));
        if (c.withDynamic) run.Params().SetEntry(CValue_Key("DynamicH"), new CValueLong(6));
        // A key that no parameter declares is ignored without an error.
        run.Params().SetEntry(CValue_Key("unrelated"), new CValueLong(1));
        tool.UpdateParameters(run.data);
        const std::string name = c.method ? c.method : "(none)";
        EXPECT_EQ(tool.size(), c.size) << name;
        EXPECT_EQ(tool.dynamic(), c.dynamic) << name;
        // Taken() tells a value read from an entry apart from one kept or reset. In this table
        // only the entry can yield 5, so 3 and 7 must both report false.
        EXPECT_EQ(tool.size.Taken(), c.size == 5) << name;
        EXPECT_TRUE(tool.ParametersGiven());
    }
    StRun bare;
    tool.UpdateParameters(bare.data);
    EXPECT_FALSE(tool.ParametersGiven());
    EXPECT_FALSE(tool.method.Taken());
    // A condition that does not hold reads nothing, so a required entry of
    // that branch may be missing.
    class CGuardedTool : public CToolPlugin {
    public:
        CGuardedTool() : CToolPlugin("GuardedPlugin") {}
        TToolParam<bool> advanced{*this, "advanced", false};
        // A false condition switches off the requirement along with the reading, so neither a
        // missing "depth" nor one of the wrong kind matters while advanced is off.
        TToolParam<std::int32_t> depth{*this, "depth", 2, {.required = true, .when = [this] { return advanced(); }}};
        // requiredWhen puts the condition on the requirement instead of using it as the reading
        // condition that when declares. Required() reports the unconditional flag and therefore
        // stays false.
        TToolParam<std::int32_t> width{*this, "width", 2, {.requiredWhen = [this] { return advanced(); }}};

    protected:
        void Run(CValueMap&) override {}
    } guarded;
    EXPECT_FALSE(guarded.width.Required()) << "a map must hold it only while the condition holds";
    StRun plain;
    plain.Params().SetEntry(CValue_Key("advanced"), new CValueBool(false));
    // The text is of the wrong kind for an int32 and stays in the map for the next steps, where it
    // separates "found" from "taken".
    plain.Params().SetEntry(CValue_Key("depth"), new CValueString("deep"));
    EXPECT_NO_THROW(guarded.UpdateParameters(plain.data));
    plain.Params().SetEntry(CValue_Key("advanced"), new CValueBool(true));
    // With advanced on, "depth" is read as well, but its text satisfies required, which asks for
    // presence and not for a matching kind. The first error is therefore the missing 'width'.
    EXPECT_TRUE(telvtest::Raises([&] { guarded.UpdateParameters(plain.data); }, {ExKind::NoData, ".*'width'.*", "", true}));
    plain.Params().SetEntry(CValue_Key("width"), new CValueLong(4));
    plain.Params().SetEntry(CValue_Key("advanced"), new CValueBool(false));
    EXPECT_NO_THROW(guarded.UpdateParameters(plain.data));
    EXPECT_FALSE(guarded.depth.Given()) << "an entry that is not read is not found either";
    plain.Params().SetEntry(CValue_Key("advanced"), new CValueBool(true));
    EXPECT_NO_THROW(guarded.UpdateParameters(plain.data));
    // Given() means that the entry was found, Taken() that its value was also accepted; a
    // parameter of another kind is given but not taken.
    EXPECT_TRUE(guarded.depth.Given());
    EXPECT_FALSE(guarded.depth.Taken()) << "found, but of another kind";
    // Removing "depth" while "width" is present leaves one possible error. It does not show while
    // advanced is off and appears as soon as it is on.
    plain.Params().RemoveEntry(CValue_Key("depth"));
    plain.Params().SetEntry(CValue_Key("advanced"), new CValueBool(false));
    EXPECT_NO_THROW(guarded.UpdateParameters(plain.data));
    plain.Params().SetEntry(CValue_Key("advanced"), new CValueBool(true));
    EXPECT_TRUE(telvtest::Raises([&] { guarded.UpdateParameters(plain.data); }, {ExKind::NoData, ".*'depth'.*", "", true}));
}

namespace {
// Counts the objects alive, so that a test sees a tool freeing what it was lent.
struct StLent {
    static int alive;
    int value;
    explicit StLent(int v) : value(v) { ++alive; }
    ~StLent() { --alive; }
    // Copying is forbidden so that the count stands for distinct objects and a copy could not hide
    // a deletion.
    StLent(const StLent&) = delete;
    StLent& operator=(const StLent&) = delete;
};
int StLent::alive = 0;
}  // namespace

// A pointer parameter is taken afresh on every UpdateParameters, with or
// without "parameters", and the object stays the host's.
TEST(ToolPlugin, PointerParameterIsTakenAfreshAndNeverFreed) {
    class CSecondTool : public CToolPlugin {
    public:
        CSecondTool() : CToolPlugin("SecondPlugin") {}
        // The two pointers differ only in converts: second passes over an entry it cannot use,
        // while strict raises an error for it.
        TToolPointer<StLent> second{*this, "second"};
        TToolPointer<StLent> strict{*this, "strict", {.converts = true}};
        TToolParam<double> factor{*this, "factor", 1.0};

    protected:
        void Run(CValueMap&) override {}
    };
    {
        // Both objects live on the stack of this block, so the host side owns them and the tool
        // has no business deleting them.
        StLent a(1), b(2);
        // The tool is on the heap so that the test can destroy it while the lent objects are still
        // alive, and count them in between.
        auto tool = std::make_unique<CSecondTool>();
        EXPECT_STREQ(ToolParamKindName(tool->second.Kind()), "pointer");
        // A pointer has no text worth recording, so the history holds the factor alone without any
        // inHistory setting.
        EXPECT_EQ(tool->HistoryText("op"), CString("op(factor=1)"));
        const std::unique_ptr<CValue> none(tool->second.NewDefaultValue());
        EXPECT_TRUE(tool->second.Fits(*none));
        const std::unique_ptr<CValueVector> dialog(NewToolDialogDescription(*tool, "Second", {}));
        EXPECT_EQ(dialog->Size(), 2u) << "the title and \"factor\": an object is no dialog row";

        StRun run;
        run.Params().SetEntry(CValue_Key("second"), new CValuePointer<StLent>(&a));
        tool->UpdateParameters(run.data);
        EXPECT_EQ(tool->second(), &a);

        StRun next;
        // "parameters" is present here but has no "second" entry. An ordinary parameter would keep
        // its earlier value under the default policy; a pointer must not, since the earlier run's
        // object may be gone.
        next.Params().SetEntry(CValue_Key("factor"), new CValueDouble(2.0));
        tool->UpdateParameters(next.data);
        EXPECT_EQ(tool->second(), nullptr) << "a run without the entry has no object";

        next.Params().SetEntry(CValue_Key("second"), new CValuePointer<StLent>(&b));
        tool->UpdateParameters(next.data);
        EXPECT_EQ(tool->second(), &b);
        StRun bare;
        tool->UpdateParameters(bare.data);
        EXPECT_EQ(tool->second(), nullptr) << "no \"parameters\" at all";

        StRun other;
        other.Params().SetEntry(CValue_Key("second"), new CValuePointer<std::int64_t>(&bare.value));
        tool->UpdateParameters(other.data);
        EXPECT_EQ(tool->second(), nullptr) << "a pointer to another kind is passed over";
        // A mismatch under a converting pointer is a BadParam error about types, whereas a
        // converting sub-map raises BadType for the same kind of entry.
        other.Params().SetEntry(CValue_Key("strict"), new CValueString("b"));
        EXPECT_TRUE(telvtest::Raises([&] { tool->UpdateParameters(other.data); },
                                     {ExKind::BadParam, "Requested type .* does not match actual type .*", "", true}));

        // The pointer is lent again after the failed update, so that the tool holds a live one at
        // the moment it is destroyed.
        run.Params().SetEntry(CValue_Key("second"), new CValuePointer<StLent>(&a));
        tool->UpdateParameters(run.data);
        tool.reset();
        EXPECT_EQ(StLent::alive, 2) << "the tool freed nothing it was lent";
        EXPECT_EQ(a.value + b.value, 3);
    }
    // The block has ended and destroyed a and b, which brings the count from 2 to 0; a different
    // number would mean a deletion too many or too few.
    EXPECT_EQ(StLent::alive, 0);
}

// The document intakes, one table: what each does with a focused pointer, a
// run map without "input", "input" without the focused entry, and a focused
// entry of another kind. Every row starts with the document `before`.
TEST(ToolPlugin, DocumentIntakeModes) {
    // The four outcomes are the earlier document kept, the new one taken, an exception, and no
    // document at all.
    enum EnAfter { Before, New, Error, Null };
    struct StCase {
        EnDocumentIntake intake;
        const char* name;
        EnAfter pointer, noInput, inputWithoutFocused, otherKind;
    };
    // Read a row as the outcomes for the four situations in the order of the struct. The modes
    // agree on a good pointer and differ in what they tolerate: Focused keeps the earlier document
    // even for an entry of another kind, Input insists on the focused entry once "input" exists,
    // and None ignores the document in every situation.
    const StCase cases[] = {
        {EnDocumentIntake::WhenPresent, "when present", New, Before, Before, Error},
        {EnDocumentIntake::Focused, "focused", New, Before, Before, Before},
        {EnDocumentIntake::Input, "named input", New, Before, Error, Error},
        {EnDocumentIntake::None, "none", Null, Null, Null, Null},
    };
    for (const StCase& c : cases) {
        StToolOptions options;
        options.intake = c.intake;
        CProbeTool tool(options);
        StRun before;
        // One situation is played through per call. The lambda returns nothing because a
        // googletest ASSERT leaves by a plain return and needs a void function.
        auto check = [&](const char* situation, EnAfter expected, const std::function<void(StRun&)>& make) {
            // Giving the earlier document again resets the tool between situations. It also
            // replaces the pointer to the last call's run, which was local to that call.
            if (c.intake != EnDocumentIntake::None) tool.UpdateParameters(before.data);
            ASSERT_EQ(tool.FocusedDocument(), c.intake == EnDocumentIntake::None ? nullptr : &before.document);
            StRun run;
            make(run);
            run.Params().SetEntry(CValue_Key("count"), new CValueLong(5));
            // The count starts at 3 while the map says 5, so it tells whether parameters were
            // reached: 5 after an intake that worked or was passed over, 3 after one that threw.
            // This pins the order, document first and parameters second.
            tool.count.Set(3);
            const telvtest::ThrownEx t = telvtest::Capture([&] { tool.UpdateParameters(run.data); });
            const std::string where = std::string(c.name) + ", " + situation;
            EXPECT_EQ(t.thrown, expected == Error) << where << ": " << t.what;
            if (expected == Error) {
                EXPECT_EQ(tool.count(), 3) << where << ": no parameter is read after a failed intake";
                return;
            }
            EXPECT_EQ(tool.count(), 5) << where;
            CValueMap* want = expected == New ? &run.document : expected == Before ? &before.document : nullptr;
            EXPECT_EQ(tool.FocusedDocument(), want) << where;
        };
        check("pointer", c.pointer, [](StRun&) {});
        check("no input", c.noInput, [](StRun& r) { r.data.RemoveEntry(CValue_Key("input")); });
        check("input without focused", c.inputWithoutFocused,
              [](StRun& r) { r.data.RemoveEntry(CValue_Path("input/documents/focused")); });
        check("focused of another kind", c.otherKind, [](StRun& r) {
            r.data.RemoveEntry(CValue_Path("input/documents/focused"));
            r.data.SetEntry(CValue_Path("input/documents/focused"), new CValueString("doc"));
        });
    }
    // The named input's error names the missing step.
    StToolOptions options;
    options.intake = EnDocumentIntake::Input;
    CProbeTool tool(options);
    StRun run;
    // The whole "documents" step is removed while "input" stays. The error must therefore name
    // 'documents' and not the focused entry below it.
    run.data.RemoveEntry(CValue_Path("input/documents"));
    EXPECT_TRUE(telvtest::Raises([&] { tool.UpdateParameters(run.data); }, {ExKind::BadParam, "Missing element at subkey 'documents'!"}));
}

// A sub-map declaration hands the run's map over as it is and forgets it on
// the next UpdateParameters; an entry of another kind is passed over, or
// raises the value model's error when the declaration converts.
TEST(ToolPlugin, SubMapParameterIsTheRunsMapTakenAfresh) {
    class CElementTool : public CToolPlugin {
    public:
        CElementTool() : CToolPlugin("ElementPlugin") {}
        // The converting map and the plain one receive entries of a wrong kind in turn, to show an
        // error for the first and silence for the second.
        CToolSubMap element{*this, "StructElement", {.converts = true}};
        CToolSubMap loose{*this, "Loose"};
        TToolParam<std::int32_t> size{*this, "size", 1};

    protected:
        void Run(CValueMap&) override {}
    } tool;
    EXPECT_STREQ(ToolParamKindName(tool.element.Kind()), "map");
    const std::unique_ptr<CValueVector> dialog(NewToolDialogDescription(tool, "Element", {}));
    // A sub-map has no dialog row of its own, just as a pointer has none, so a tool may mix these
    // with ordinary parameters and still get a usable description.
    EXPECT_EQ(dialog->Size(), 2u) << "the title and \"size\" alone";
    StRun run;
    run.data.SetEntry(CValue_Path("parameters/StructElement/Description"), new CValueString("line"));
    run.data.SetEntry(CValue_Path("parameters/Loose"), new CValueLong(3));
    tool.UpdateParameters(run.data);
    ASSERT_NE(tool.element(), nullptr);
    // The addresses are compared: the tool hands out the map inside run.data and not a copy, so
    // the pointer is good only as long as that run's map exists.
    EXPECT_EQ(tool.element(), run.data.Entry(CValue_Path("parameters/StructElement"))->Map());
    EXPECT_EQ(tool.loose(), nullptr) << "a number is no map";
    StRun next;
    // The run has "parameters" but no "StructElement", which is enough to drop the map of the run
    // before.
    next.Params().SetEntry(CValue_Key("size"), new CValueLong(2));
    tool.UpdateParameters(next.data);
    EXPECT_EQ(tool.element(), nullptr) << "the map of an earlier run is gone";
    next.Params().SetEntry(CValue_Key("StructElement"), new CValueString("line"));
    EXPECT_TRUE(telvtest::Raises([&] { tool.UpdateParameters(next.data); }, {ExKind::BadType, ".*", "", true}));
}
