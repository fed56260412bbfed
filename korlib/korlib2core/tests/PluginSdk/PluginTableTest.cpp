// The plug-in table from which the plug-in exports are generated.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;

namespace {

// The three plug-in classes differ just enough for dynamic_cast to tell which row of the table
// made an object.
class CFirst : public IPluginObject {};
class CSecond : public IPluginObject {
public:
    // The default of 7 differs from the 42 written in the table, so the value shows whether a
    // row's constructor arguments arrived.
    explicit CSecond(int value = 7) : m_value(value) {}
    int m_value;
};
class CHidden : public IPluginObject {};

}  // namespace

// The first argument names the default plug-in, and the tests reach the result as
// c_telvPluginTable and c_telvDefaultPlugin. CSecond appears in two rows, once with 42 and once
// without arguments, so a test can tell which row was used and not merely which class.
TELV_PLUGIN_ENTRIES("Second",
                    TELV_PLUGIN("First", CFirst),
                    TELV_PLUGIN_ALIAS("Second", "CSecond", CSecond, 42),
                    TELV_PLUGIN_UNLISTED("Hidden", CHidden),
                    TELV_PLUGIN("SecondDefault", CSecond))

namespace {

// Copies the texts out, so the result stays valid after the list is gone.
std::vector<std::string> Names(const CValueVector& list) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.Size(); ++i)
        out.push_back(static_cast<const CValue*>(list.Entry(i, true))->String().Str());
    return out;
}

// Tables the compile-time checks must refuse.
constexpr StPluginEntry c_duplicate[] = {TELV_PLUGIN("A", CFirst), TELV_PLUGIN("A", CSecond)};
// An alias shares one name space with the listed names: the alias "A" of row "B" collides with the
// row listed as "A".
constexpr StPluginEntry c_aliasClash[] = {TELV_PLUGIN("A", CFirst), TELV_PLUGIN_ALIAS("B", "A", CSecond)};
// One row cannot repeat a name, so this table is refused for its empty name alone.
constexpr StPluginEntry c_emptyName[] = {TELV_PLUGIN("", CFirst)};
static_assert(!PluginTable::NamesAreUnique(c_duplicate));
static_assert(!PluginTable::NamesAreUnique(c_aliasClash));
static_assert(!PluginTable::NamesAreUnique(c_emptyName));
static_assert(PluginTable::NamesAreUnique(c_telvPluginTable));
// An empty default means that the table has none, and this counts as valid.
static_assert(PluginTable::HasDefault(c_duplicate, ""));
static_assert(PluginTable::HasDefault(c_duplicate, "A"));
static_assert(!PluginTable::HasDefault(c_duplicate, "B"));
// The wanted name starts with the listed name "A", so a comparison by prefix would wrongly accept
// it.
static_assert(!PluginTable::HasDefault(c_aliasClash, "A-not-there"));

}  // namespace

TEST(PluginTable, ListAndCreatorAgree) {
    // The caller owns the returned list, as it owns each object that Create returns.
    std::unique_ptr<CValueVector> list(PluginTable::List(c_telvPluginTable));
    const std::vector<std::string> names = Names(*list);
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "SecondDefault"}))
        << "listed names in table order, the unlisted entry left out";
    // Round trip: a name that the list offers must also be one that Create accepts.
    for (const std::string& name : names) {
        std::unique_ptr<IPluginObject> object(PluginTable::Create(c_telvPluginTable, name.c_str()));
        EXPECT_NE(object, nullptr) << name;
    }
    // Each name creates its own class, with the constructor arguments of its row.
    std::unique_ptr<IPluginObject> first(PluginTable::Create(c_telvPluginTable, "First"));
    EXPECT_NE(dynamic_cast<CFirst*>(first.get()), nullptr);
    std::unique_ptr<IPluginObject> second(PluginTable::Create(c_telvPluginTable, "Second"));
    ASSERT_NE(dynamic_cast<CSecond*>(second.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CSecond*>(second.get())->m_value, 42);
    std::unique_ptr<IPluginObject> plain(PluginTable::Create(c_telvPluginTable, "SecondDefault"));
    ASSERT_NE(dynamic_cast<CSecond*>(plain.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CSecond*>(plain.get())->m_value, 7);
    // Alias and unlisted entries are created too.
    std::unique_ptr<IPluginObject> alias(PluginTable::Create(c_telvPluginTable, "CSecond"));
    EXPECT_NE(dynamic_cast<CSecond*>(alias.get()), nullptr);
    std::unique_ptr<IPluginObject> hidden(PluginTable::Create(c_telvPluginTable, "Hidden"));
    EXPECT_NE(dynamic_cast<CHidden*>(hidden.get()), nullptr);
    // Every call makes a new object.
    std::unique_ptr<IPluginObject> again(PluginTable::Create(c_telvPluginTable, "First"));
    // The object in first is still alive, so the new one cannot merely have reused its address.
    EXPECT_NE(again.get(), first.get());
}

TEST(PluginTable, UnknownNamesGiveNull) {
    // Names match exactly: a different case, a missing last letter, a trailing blank or a trailing
    // "::" already makes a name unknown.
    for (const char* name : {"", "first", "Firs", "First ", "Second::", "Nope"})
        EXPECT_EQ(PluginTable::Create(c_telvPluginTable, name), nullptr) << '"' << name << '"';
    EXPECT_EQ(PluginTable::Create(c_telvPluginTable, nullptr), nullptr);
}

TEST(PluginTable, DefaultPlugin) {
    std::unique_ptr<IPluginObject> def(PluginTable::CreateDefault(c_telvPluginTable, c_telvDefaultPlugin));
    ASSERT_NE(dynamic_cast<CSecond*>(def.get()), nullptr);
    // 42 proves that the row "Second" was used; the row "SecondDefault" has the same class but
    // would give 7.
    EXPECT_EQ(dynamic_cast<CSecond*>(def.get())->m_value, 42);
    EXPECT_EQ(PluginTable::CreateDefault(c_telvPluginTable, ""), nullptr) << "no default plug-in";
    EXPECT_EQ(PluginTable::CreateDefault(c_telvPluginTable, nullptr), nullptr);
    // The default is looked up by its listed name, never by an alias.
    EXPECT_EQ(PluginTable::CreateDefault(c_telvPluginTable, "CSecond"), nullptr);
}

namespace {

int g_nRequireCalls = 0;
bool g_bRefuse = false;
void Require() {
    // Counts before it may throw, so a refused call is counted as well.
    ++g_nRequireCalls;
    if (g_bRefuse) throw std::runtime_error("refused");
}

}  // namespace

TEST(PluginTable, CreationOptionsForTheEmptyNameAndAPrecondition) {
    // Without options the empty name gives nothing; with emptyNameIsDefault the default entry.
    const StCreateOptions none{};
    // The table does have a default here, so null comes from the option being off.
    EXPECT_EQ(PluginTable::CreateNamed(c_telvPluginTable, "", c_telvDefaultPlugin, none), nullptr);
    const StCreateOptions empty{.emptyNameIsDefault = true};
    std::unique_ptr<IPluginObject> byEmpty(PluginTable::CreateNamed(c_telvPluginTable, "", c_telvDefaultPlugin, empty));
    ASSERT_NE(dynamic_cast<CSecond*>(byEmpty.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CSecond*>(byEmpty.get())->m_value, 42);
    // Only the empty text stands for the default: null, unknown and blank names still give null.
    for (const char* name : {static_cast<const char*>(nullptr), " ", "first"})
        EXPECT_EQ(PluginTable::CreateNamed(c_telvPluginTable, name, c_telvDefaultPlugin, empty), nullptr);
    // A table without a default gives nothing for "" either.
    EXPECT_EQ(PluginTable::CreateNamed(c_telvPluginTable, "", "", empty), nullptr);
    // The option leaves ordinary names alone: "First" still gives its own class, not the default.
    std::unique_ptr<IPluginObject> first(PluginTable::CreateNamed(c_telvPluginTable, "First", c_telvDefaultPlugin, empty));
    EXPECT_NE(dynamic_cast<CFirst*>(first.get()), nullptr);

    // The precondition runs before every name, known or not, and its refusal passes on.
    const StCreateOptions guarded{.emptyNameIsDefault = true, .require = &Require};
    // These globals outlive the test, so both are set here rather than relying on their initial
    // values.
    g_nRequireCalls = 0;
    g_bRefuse = false;
    for (const char* name : {"First", "", "Nope"}) {
        std::unique_ptr<IPluginObject> made(PluginTable::CreateNamed(c_telvPluginTable, name, c_telvDefaultPlugin, guarded));
        // "First" and the empty name, which stands for the default, give an object; "Nope" gives
        // null without an exception.
        EXPECT_EQ(made != nullptr, std::string(name) != "Nope") << name;
    }
    // Three names make three calls, so the precondition also ran for "Nope", where nothing was
    // created.
    EXPECT_EQ(g_nRequireCalls, 3);
    g_bRefuse = true;
    // With the refusal on, even "Nope" throws instead of giving null, which shows that the
    // precondition comes before the lookup.
    for (const char* name : {"First", "", "Nope"})
        EXPECT_THROW(PluginTable::CreateNamed(c_telvPluginTable, name, c_telvDefaultPlugin, guarded), std::runtime_error)
            << name;
    // Switched off again so that the refusal does not leak into later users of Require.
    g_bRefuse = false;
}
