// A tool's dialog description written from its declared parameters, and the
// check that holds a written description against the declaration.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/PluginSdk/ToolDialog.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;

namespace {

class CAskedTool : public CToolPlugin {
public:
    CAskedTool() : CToolPlugin("AskedPlugin", {.needsDocument = false}) {}

    TToolParam<std::int32_t> size{*this, "size", 0, ToolRange(3, 99),
                                  {.caption = "Filter size", .tooltip = "Odd edge length", .step = 2, .checked = false}};
    TToolParam<double> level{*this, "level", 0.5, ToolRange(0.0, 1.0), {.caption = "Level"}};
    TToolParam<float> weight{*this, "weight", 0.25f};
    TToolParam<bool> clamp{*this, "clamp", true, {.caption = "Clamp"}};
    TToolParam<std::string> edges{*this, "edges", "",
                                  ToolChoices({{"periodic", "Periodic"}, {"reflective", "Mirror at the edge"}}),
                                  {.caption = "Edge treatment", .checked = false}};
    TToolParam<std::string> mode{*this, "mode", "linear", ToolChoices({"linear", "log"})};
    TToolParam<double> grey{*this, "grey", 128.0, {.caption = "Threshold", .dialogType = "pixel value"}};
    int runs = 0;

protected:
    void Run(CValueMap&) override { ++runs; }
};

const CValueMap& Row(const CValueVector& d, int i) { return *d.Entry(CValue_Key(i), true)->Map(); }
std::string S(const CValueMap& row, const char* key) { return row.EntryString(CValue_Key(key)).c_str(); }

void Give(CToolPlugin& tool, const char* key, CValue* value) {
    CValueMap data;
    auto* parameters = new CValueMap();
    parameters->SetEntry(CValue_Key(key), value);
    data.SetEntry(CValue_Key("parameters"), parameters);
    tool.UpdateParameters(data);
}

}  // namespace

TEST(ToolDialog, RowsFollowTheDeclarationsAndStartAtTheToolsValues) {
    CAskedTool tool;
    // The tool's settings give the values the dialog opens with (the file's
    // "parameters"), not the declared defaults.
    Give(tool, "size", new CValueLong(5));
    Give(tool, "edges", new CValueString("reflective"));
    std::unique_ptr<CValueVector> d(NewToolDialogDescription(tool, "Asked"));
    ASSERT_EQ(d->Size(), 8u);
    EXPECT_EQ(std::string(d->Entry(CValue_Key(0))->String().Str()), "Asked");

    const CValueMap& size = Row(*d, 1);
    EXPECT_EQ(S(size, "caption"), "Filter size");
    EXPECT_EQ(S(size, "entry"), "size");
    EXPECT_EQ(S(size, "type"), "long");
    EXPECT_EQ(size.EntryLong(CValue_Key("default")), 5);
    EXPECT_EQ(size.EntryLong(CValue_Key("min")), 3);
    EXPECT_EQ(size.EntryLong(CValue_Key("max")), 99);
    EXPECT_EQ(size.EntryLong(CValue_Key("step")), 2);
    EXPECT_EQ(S(size, "tooltip"), "Odd edge length");

    const CValueMap& level = Row(*d, 2);
    EXPECT_EQ(S(level, "type"), "double");
    EXPECT_EQ(level.Entry(CValue_Key("min"))->GenericType(), CValue::VALTYPE_DOUBLE);
    EXPECT_DOUBLE_EQ(level.EntryDouble(CValue_Key("max")), 1.0);
    EXPECT_FALSE(level.HasEntry(CValue_Key("step")));
    EXPECT_FALSE(level.HasEntry(CValue_Key("tooltip")));

    // Without a caption the key stands; no range, no bounds.
    const CValueMap& weight = Row(*d, 3);
    EXPECT_EQ(S(weight, "caption"), "weight");
    EXPECT_DOUBLE_EQ(weight.EntryDouble(CValue_Key("default")), 0.25);
    EXPECT_FALSE(weight.HasEntry(CValue_Key("min")));
    EXPECT_FALSE(weight.HasEntry(CValue_Key("max")));

    EXPECT_EQ(S(Row(*d, 4), "type"), "bool");
    EXPECT_TRUE(Row(*d, 4).EntryBool(CValue_Key("default")));

    // A list: text -> shown text; the default is what the dialog shows.
    const CValueMap& edges = Row(*d, 5);
    EXPECT_EQ(S(edges, "type"), "string");
    const CValueMap& selection = *edges.Entry(CValue_Key("selection"), true)->Map();
    EXPECT_EQ(selection.Size(), 2u);
    EXPECT_EQ(std::string(selection.EntryString(CValue_Key("reflective")).c_str()), "Mirror at the edge");
    EXPECT_EQ(S(edges, "default"), "Mirror at the edge");
    // A list without shown texts shows the texts themselves.
    EXPECT_EQ(S(Row(*d, 6), "default"), "linear");
    EXPECT_EQ(std::string(Row(*d, 6).Entry(CValue_Key("selection"))->Map()->EntryString(CValue_Key("log")).c_str()), "log");
    // A declaration's own input type.
    EXPECT_EQ(S(Row(*d, 7), "type"), "pixel value");
    EXPECT_DOUBLE_EQ(Row(*d, 7).EntryDouble(CValue_Key("default")), 128.0);
}

TEST(ToolDialog, AskedKeysComeInTheirOrderAndAValueOutsideTheListShowsNone) {
    CAskedTool tool;  // "edges" is still "", none of its list
    std::unique_ptr<CValueVector> d(NewToolDialogDescription(tool, "Two", {"edges", "size"}));
    ASSERT_EQ(d->Size(), 3u);
    EXPECT_EQ(S(Row(*d, 1), "entry"), "edges");
    EXPECT_FALSE(Row(*d, 1).HasEntry(CValue_Key("default")));
    EXPECT_EQ(S(Row(*d, 2), "entry"), "size");
    try {
        std::unique_ptr<CValueVector> none(NewToolDialogDescription(tool, "Bad", {"size", "sizes"}));
        FAIL() << "an undeclared key was asked for";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "The tool declares no parameter 'sizes'.");
    }
}

TEST(ToolDialog, OnlyCheckedRangesAndListsAreRefusedByGetData) {
    const struct {
        const char* key;
        CValue* value;
        bool refused;
    } rows[] = {
        {"size", new CValueLong(7), false},            // unchecked: the tool's own checks decide
        {"size", new CValueLong(1000), false},
        {"edges", new CValueString("REFL"), false},
        {"level", new CValueDouble(1.5), true},        // checked as before
        {"mode", new CValueString("cubic"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        CAskedTool tool;
        Give(tool, row.key, row.value);
        CValueMap result;
        if (row.refused)
            EXPECT_THROW(tool.GetData(result), CException);
        else
            EXPECT_NO_THROW(tool.GetData(result));
        EXPECT_EQ(tool.runs, row.refused ? 0 : 1);
    }
}

TEST(ToolDialog, DisagreementNamesEachDriftOfAWrittenRow) {
    CAskedTool tool;
    Give(tool, "size", new CValueLong(3));
    Give(tool, "edges", new CValueString("periodic"));
    std::unique_ptr<CValueVector> d(NewToolDialogDescription(tool, "Asked"));
    // Its own rows agree, captions and tool tips reworded or not.
    for (unsigned i = 1; i < d->Size(); ++i) {
        CValueMap row(Row(*d, static_cast<int>(i)));
        row.SetEntry(CValue_Key("caption"), new CValueString("Other words"));
        row.SetEntry(CValue_Key("tooltip"), new CValueString("Other help"));
        EXPECT_EQ(DialogRowDisagreement(row, *tool.Parameters()[i - 1]), "") << i;
    }
    const struct {
        int row;
        const char* key;
        CValue* value;  // null: the key is taken away
        const char* said;
    } drifts[] = {
        {1, "default", new CValueLong(5), "default 5, declared 3"},
        {1, "min", new CValueLong(1), "min 1, declared 3"},
        {1, "max", nullptr, "max none, declared 99"},
        {1, "step", new CValueLong(1), "step 1, declared 2"},
        {1, "type", new CValueString("double"), "type 'double', declared 'long'"},
        {2, "max", new CValueDouble(2.0), "max 2, declared 1"},
        {2, "min", new CValueLong(0), "min 0, declared 0"},  // another kind
        {4, "default", new CValueBool(false), "default false, declared true"},
        {5, "default", new CValueString("Periodic "), "default 'Periodic ', declared 'Periodic'"},
        {5, "selection", new CValueMap(), "selection  declared periodic='Periodic';reflective='Mirror at the edge';"},
        {7, "type", new CValueString("double"), "type 'double', declared 'pixel value'"},
    };
    for (const auto& drift : drifts) {
        SCOPED_TRACE(drift.said);
        CValueMap row(Row(*d, drift.row));
        if (drift.value)
            row.SetEntry(CValue_Key(drift.key), drift.value);
        else
            row.RemoveEntry(CValue_Key(drift.key));
        EXPECT_EQ(DialogRowDisagreement(row, *tool.Parameters()[drift.row - 1]), std::string(drift.said) + "\n");
    }
}

namespace {
// Declarations that leave out what a dialog row may be told.
class CBareTool : public CToolPlugin {
public:
    CBareTool() : CToolPlugin("BarePlugin", {.needsDocument = false}) {}
    TToolParam<std::int32_t> count{*this, "count", 4, ToolRange(1, 9)};
    TToolParam<std::int32_t> plain{*this, "plain", 2};
    TToolParam<double> ratio{*this, "ratio", 0.5, ToolRange(0.0, 2.0)};
    TToolParam<std::string> name{*this, "name", "a"};

protected:
    void Run(CValueMap&) override {}
};
}  // namespace

// A setting left out of a declaration gives the row its default: a ranged
// int without a step steps by 1, a number without a range has no bounds and
// no step, a real range has no step, no caption shows the key, no tool tip
// gives none.
TEST(ToolDialog, SettingsLeftOutOfADeclarationGiveTheRowsDefaults) {
    CBareTool tool;
    std::unique_ptr<CValueVector> d(NewToolDialogDescription(tool, "Bare"));
    ASSERT_EQ(d->Size(), 5u);
    const struct {
        int row;
        const char* key;
        const char* type;
        const char* min;  // the bound's text, null: no entry
        const char* max;
        const char* step;
    } rows[] = {
        {1, "count", "long", "1", "9", "1"},
        {2, "plain", "long", nullptr, nullptr, nullptr},
        {3, "ratio", "double", "0", "2", nullptr},
        {4, "name", "string", nullptr, nullptr, nullptr},
    };
    auto text = [](const CValueMap& row, const char* key) -> std::string {
        const CValue* v = row.Entry(CValue_Key(key));
        if (v == nullptr) return "none";
        if (v->GenericType() == CValue::VALTYPE_LONG) return std::to_string(v->Long());
        if (v->GenericType() == CValue::VALTYPE_DOUBLE) return std::to_string(static_cast<int>(v->Double()));
        return "another kind";
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        const CValueMap& row = Row(*d, r.row);
        EXPECT_EQ(S(row, "entry"), r.key);
        EXPECT_EQ(S(row, "caption"), r.key);
        EXPECT_EQ(S(row, "type"), r.type);
        EXPECT_FALSE(row.HasEntry(CValue_Key("tooltip")));
        EXPECT_FALSE(row.HasEntry(CValue_Key("selection")));
        EXPECT_EQ(text(row, "min"), r.min ? r.min : "none");
        EXPECT_EQ(text(row, "max"), r.max ? r.max : "none");
        EXPECT_EQ(text(row, "step"), r.step ? r.step : "none");
        // The bounds of an int are longs, those of a real doubles.
        if (r.min) {
            EXPECT_EQ(row.Entry(CValue_Key("min"))->GenericType(),
                      std::string(r.type) == "long" ? CValue::VALTYPE_LONG : CValue::VALTYPE_DOUBLE);
        }
        // A declaration's own row agrees with it.
        EXPECT_EQ(DialogRowDisagreement(row, *tool.Parameters()[r.row - 1]), "");
    }
    EXPECT_EQ(Row(*d, 1).EntryLong(CValue_Key("default")), 4);
    EXPECT_EQ(S(Row(*d, 4), "default"), "a");
}

// A row declared active only for some texts of another parameter carries
// the condition the generated dialog evaluates: {key: {"hasvalue": texts}}
// (the key kept as written); rows without one carry none.
TEST(ToolDialog, ARowActiveOnlyForSomeTextsCarriesItsCondition) {
    class CTypedTool : public CToolPlugin {
    public:
        CTypedTool() : CToolPlugin("TypedPlugin", {.needsDocument = false}) {}
        TToolParam<std::string> values{*this, "Values 1", "exact", ToolChoices({"exact", "squared", "cubed"})};
        TToolParam<std::string> type{*this, "type", "float", ToolChoices({"float", "uint32"}),
                                     {.activeIf = {"Values 1", {"squared", "cubed"}}}};

    protected:
        void Run(CValueMap&) override {}
    } tool;
    const std::unique_ptr<CValueMap> row(NewToolDialogRow(tool.type));
    const CValue* condition = row->Entry(CValue_Key("activeIf"), false);
    ASSERT_NE(condition, nullptr);
    ASSERT_EQ(condition->Map()->Size(), 1u);
    const CValue* texts = condition->Map()->Entry(CValue_Path("Values 1/hasvalue"), false);
    ASSERT_NE(texts, nullptr);
    ASSERT_EQ(texts->Vector()->Size(), 2u);
    EXPECT_EQ(std::string(texts->Vector()->Entry(CValue_Key(0))->String().Str()), "squared");
    EXPECT_EQ(std::string(texts->Vector()->Entry(CValue_Key(1))->String().Str()), "cubed");
    const std::unique_ptr<CValueMap> plain(NewToolDialogRow(tool.values));
    EXPECT_FALSE(plain->HasEntry(CValue_Key("activeIf")));
    // The written description agrees with the declaration it came from.
    EXPECT_EQ(DialogRowDisagreement(*row, tool.type), "");
}
