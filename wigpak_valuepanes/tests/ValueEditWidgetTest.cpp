// The value tree list: one row per entry, texts and kinds per value kind,
// first level open, read-only rows.
#include <gtest/gtest.h>

#include <QLayout>
#include <QTreeWidget>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_valuepanes/CValueEditWidget.h"

using namespace TELV;
using TELV::ValuePanes::CValueEditWidget;

namespace {

// Holds the three column texts of one row as plain strings, so a test can name the column it
// checks and a mismatch prints as readable text.
struct StRow {
    std::string name, value, type;
};

// Copies the texts at the time of the call. A later rebuild of the list does not reach a StRow,
// whereas the item pointer it came from would no longer be usable.
StRow RowOf(const QTreeWidgetItem* item) {
    return {item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()};
}

}  // namespace

TEST(ValueEditWidget, FormHasThreeColumnsItsNameAndSize) {
    CValueEditWidget named(nullptr, "tree");
    EXPECT_EQ(named.objectName(), "tree");
    CValueEditWidget w;
    EXPECT_EQ(w.objectName(), "ValueEditWidget");
    EXPECT_EQ(w.windowTitle(), "ValueEditWidget");
    QTreeWidgetItem* header = w.ListView()->headerItem();
    EXPECT_EQ(header->text(0), "Name");
    EXPECT_EQ(header->text(1), "Value");
    EXPECT_EQ(header->text(2), "Type");
    EXPECT_TRUE(w.ListView()->rootIsDecorated());
    // Both sizes are lower bounds, so a style or font that needs more room does not fail the test.
    EXPECT_GE(w.width(), 493);
    EXPECT_GE(w.height(), 421);
    // The layout is looked up by its object name, so renaming it in the form breaks this check
    // even if nothing visible changes.
    EXPECT_NE(w.findChild<QLayout*>("layoutWidget"), nullptr);
}

TEST(ValueEditWidget, EmptyAndNullMapsGiveAnEmptyList) {
    CValueEditWidget w;
    CValueMap filled;
    filled.SetEntry(CValue_Key("x"), new CValueLong(1));
    // The list is filled first, so that the zero count further down proves that old rows were
    // removed and not that there never were any.
    w.SetValueMap(&filled, false);
    ASSERT_EQ(w.ListView()->topLevelItemCount(), 1);
    CValueMap empty;
    w.SetValueMap(&empty, false);
    EXPECT_EQ(w.ListView()->topLevelItemCount(), 0);
    // Filled again because the empty map has just cleared the list; otherwise the null case would
    // pass without doing anything.
    w.SetValueMap(&filled, false);
    w.SetValueMap(nullptr, false);
    EXPECT_EQ(w.ListView()->topLevelItemCount(), 0);
}

// The tree is a = 1, b = {c = true, e = {d = -7}}. The rows of level one are open and "e" on level
// two is closed, yet the child of "e" is already there: rows are built in full at once, not when a
// branch is opened.
TEST(ValueEditWidget, NestedMapOpensTheFirstLevelOnly) {
    CValueMap map;
    map.SetEntry(CValue_Key("a"), new CValueLong(1));
    auto* b = new CValueMap();
    b->SetEntry(CValue_Key("c"), new CValueBool(true));
    auto* deeper = new CValueMap();
    deeper->SetEntry(CValue_Key("d"), new CValueLong(-7));
    b->SetEntry(CValue_Key("e"), deeper);
    map.SetEntry(CValue_Key("b"), b);
    CValueEditWidget w;
    w.SetValueMap(&map, false);
    QTreeWidget* list = w.ListView();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const StRow a = RowOf(list->topLevelItem(0)), bRow = RowOf(list->topLevelItem(1));
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.value, "1");
    EXPECT_EQ(a.type, "Integer");
    EXPECT_EQ(bRow.name, "b");
    EXPECT_EQ(bRow.value, "");
    EXPECT_EQ(bRow.type, "Map");
    // "a" is a leaf and still reports itself open, so opening goes by the level of a row and not
    // by whether it has children.
    EXPECT_TRUE(list->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(list->topLevelItem(1)->isExpanded());
    QTreeWidgetItem* bItem = list->topLevelItem(1);
    ASSERT_EQ(bItem->childCount(), 2);
    const StRow c = RowOf(bItem->child(0));
    EXPECT_EQ(c.name, "c");
    EXPECT_EQ(c.value, "true");
    EXPECT_EQ(c.type, "Boolean");
    QTreeWidgetItem* e = bItem->child(1);
    EXPECT_EQ(RowOf(e).type, "Map");
    EXPECT_FALSE(e->isExpanded());
    ASSERT_EQ(e->childCount(), 1);
    EXPECT_EQ(RowOf(e->child(0)).value, "-7");
}

TEST(ValueEditWidget, KeysFollowTheMapOrderIntegersFirstThenByLength) {
    CValueMap map;
    map.SetEntry(CValue_Key("zz"), new CValueLong(1));
    map.SetEntry(CValue_Key("b"), new CValueLong(2));
    map.SetEntry(CValue_Key(12), new CValueLong(3));
    map.SetEntry(CValue_Key(7), new CValueLong(4));
    CValueEditWidget w;
    w.SetValueMap(&map, false);
    std::vector<std::string> names;
    for (int i = 0; i < w.ListView()->topLevelItemCount(); ++i)
        names.push_back(w.ListView()->topLevelItem(i)->text(0).toStdString());
    // The entries went in as zz, b, 12, 7. Integer keys come out by number, 7 before 12, where a
    // comparison as text would put "12" first; then the names follow, "b" with one letter before
    // "zz" with two.
    EXPECT_EQ(names, (std::vector<std::string>{"7", "12", "b", "zz"}));
}

TEST(ValueEditWidget, EveryKindHasItsValueAndTypeText) {
    CValueMap map;
    map.SetEntry(CValue_Key("d1"), new CValueDouble(0.1));
    // Six significant digits are shown: 1234567 is rounded to 1.23457 and takes the exponent form,
    // while 0.1 stays as it is.
    map.SetEntry(CValue_Key("d2"), new CValueDouble(1234567.0));
    map.SetEntry(CValue_Key("f"), new CValueBool(false));
    map.SetEntry(CValue_Key("s"), new CValueString("text with blanks"));
    // A pointer is a kind the list cannot show. It still gets a row, with fixed texts in place of
    // a value, so no entry of the map goes missing.
    map.SetEntry(CValue_Key("p"), new CValueOwnedPointer<CImage>(new CImage(IMAGE_GREY_8, CSize(2, 2))));
    auto* v = new CValueVector();
    v->PushBack(new CValueString("x"));
    v->PushBack(new CValueString("y"));
    v->PushBack(new CValueString("z"));
    map.SetEntry(CValue_Key("v"), v);
    auto* gaps = new CValueVector();
    // Setting index 2 in an empty vector makes it three slots long, with 0 and 1 left unset. The
    // row must therefore have three children and not one.
    gaps->SetEntry(CValue_Key(2), new CValueLong(5));
    map.SetEntry(CValue_Key("gaps"), gaps);
    CValueEditWidget w;
    w.SetValueMap(&map, false);
    // Rows are found by name, since their position follows the key order and not the order of
    // insertion above.
    std::map<std::string, QTreeWidgetItem*> rows;
    for (int i = 0; i < w.ListView()->topLevelItemCount(); ++i)
        rows[w.ListView()->topLevelItem(i)->text(0).toStdString()] = w.ListView()->topLevelItem(i);
    const struct {
        const char* name;
        const char* value;
        const char* type;
    } cases[] = {{"d1", "0.1", "Float"},
                 {"d2", "1.23457e+06", "Float"},
                 {"f", "false", "Boolean"},
                 {"s", "text with blanks", "String"},
                 {"p", "???", "(Unsuspported Type)"},
                 {"v", "", "Vector"},
                 {"gaps", "", "Vector"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This has to stop the test: for a missing name, rows[c.name] would insert a null pointer
        // and the next line would dereference it.
        ASSERT_TRUE(rows.count(c.name));
        EXPECT_EQ(rows[c.name]->text(1).toStdString(), c.value);
        EXPECT_EQ(rows[c.name]->text(2).toStdString(), c.type);
    }
    QTreeWidgetItem* vRow = rows["v"];
    ASSERT_EQ(vRow->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // The elements of a vector have no names of their own, so their index, counted from 0,
        // stands in the name column.
        EXPECT_EQ(vRow->child(i)->text(0).toStdString(), std::to_string(i));
        EXPECT_EQ(vRow->child(i)->text(2), "String");
    }
    EXPECT_EQ(vRow->child(2)->text(1), "z");
    // Empty slots of a vector show as null.
    QTreeWidgetItem* gRow = rows["gaps"];
    ASSERT_EQ(gRow->childCount(), 3);
    EXPECT_EQ(RowOf(gRow->child(0)).value, "null");
    EXPECT_EQ(RowOf(gRow->child(0)).type, "null");
    EXPECT_EQ(RowOf(gRow->child(2)).value, "5");
}

TEST(ValueEditWidget, ReadOnlyRowsCanNeitherBeEditedNorSelected) {
    CValueMap map;
    map.SetEntry(CValue_Key("a"), new CValueLong(1));
    auto* sub = new CValueMap();
    sub->SetEntry(CValue_Key("b"), new CValueString("x"));
    map.SetEntry(CValue_Key("m"), sub);
    CValueEditWidget w;
    w.SetValueMap(&map, false);
    // One row of each level is checked, since the flags have to be set on nested rows as well as
    // on the top ones.
    for (QTreeWidgetItem* item : {w.ListView()->topLevelItem(0), w.ListView()->topLevelItem(1)->child(0)}) {
        EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(item->flags() & Qt::ItemIsSelectable);
    }
    w.SetValueMap(&map, true);
    // The item is fetched anew because SetValueMap has rebuilt the rows; pointers taken before
    // that call must not be used any more.
    QTreeWidgetItem* editable = w.ListView()->topLevelItem(0);
    EXPECT_TRUE(editable->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(editable->flags() & Qt::ItemIsSelectable);
    // An edit of the shown text leaves the tree alone.
    editable->setText(1, "99");
    // The row holds only text: after "99" was written into it the map still has 1, so nobody may
    // rely on the widget to carry edits back.
    EXPECT_EQ(map.EntryLong(CValue_Key("a")), 1);
}

TEST(ValueEditWidget, LanguageChangeEmptiesTheList) {
    CValueMap map;
    map.SetEntry(CValue_Key("a"), new CValueLong(1));
    CValueEditWidget w;
    w.SetValueMap(&map, false);
    // The call drops the rows but keeps the column titles. To see values again, SetValueMap has to
    // be called once more.
    w.languageChange();
    EXPECT_EQ(w.ListView()->topLevelItemCount(), 0);
    EXPECT_EQ(w.ListView()->headerItem()->text(1), "Value");
}
