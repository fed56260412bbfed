// Scalar values: typed access and its one conversion, equality, meta maps,
// the copy protocol, kind words and %VAR% expansion of string trees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueMapFifo.h"
#include "korlib2core/Value/Values.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

std::unique_ptr<CValue> Own(CValue* value) {
    return std::unique_ptr<CValue>(value);
}

}  // namespace

TEST(ScalarAccess, LongAnswersOnlyTheReadOnlyDouble) {
    CValueLong seven(7);
    const CValue& constView = seven;
    EXPECT_EQ(constView.Double(), 7.0);
    // The writable overload is chosen on a non-const value and refuses.
    CValue& writable = seven;
    EXPECT_TELV_THROW(writable.Double(), BadType, "A wrong type was assumed for 'TELV::CValueLong'.");
    // A double never answers Long().
    const CValueDouble d(2.5);
    EXPECT_TELV_THROW(static_cast<const CValue&>(d).Long(), BadType,
                      "A wrong type was assumed for 'TELV::CValueDouble'.");
}

TEST(ScalarAccess, WrongAccessorsThrowWithTheirFunctionText) {
    CValueString text("abc");
    CValue& v = text;
    const CValue& c = text;
    using telvtest::ExKind;
    const std::string bad = "A wrong type was assumed for 'TELV::CValueString'.";
    telvtest::ExpectExceptionTable({
        {"Bool", [&] { v.Bool(); }, {ExKind::BadType, bad, "TELV::CValue::Bool"}},
        {"Bool const", [&] { c.Bool(); }, {ExKind::BadType, bad, "TELV::CValue::Bool"}},
        {"Long", [&] { v.Long(); }, {ExKind::BadType, bad, "TELV::CValue::Long"}},
        {"Double const", [&] { c.Double(); }, {ExKind::BadType, bad, "TELV::CValue::Double"}},
        {"Map", [&] { v.Map(); }, {ExKind::BadType, bad, "TELV::CValue::Map"}},
        {"Vector const", [&] { c.Vector(); }, {ExKind::BadType, bad, "TELV::CValue::Vector"}},
        {"Pointer", [&] { v.Pointer(); }, {ExKind::BadType, bad, "TELV::CValue::Pointer"}},
        {"VoidPointer", [&] { c.VoidPointer(); }, {ExKind::BadType, bad, "TELV::CValue::Pointer"}},
        {"SetString on a long",
         [] {
             CValueLong l(1);
             l.SetString("x", CString::NPOS);
         },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueLong'.", "TELV::CValue::SetString"}},
        {"String of a bool",
         [] {
             CValueBool b(true);
             b.String();
         },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueBool'.", "TELV::CValue::String"}},
    });
}

TEST(ScalarAccess, WrongTypeInsideAMapNamesTheKey) {
    CValueMap map;
    map.SetEntry("width", new CValueLong(3));
    EXPECT_TELV_THROW(map.Entry("width")->String(), BadType,
                      "A wrong type was assumed for 'TELV::CValueLong'. (Value key: 'width')");
}

TEST(ScalarAccess, WritableAccessorsChangeInPlace) {
    CValueLong l(1);
    l.Long() = 5;
    CValueDouble d(1.0);
    d.Double() = 2.5;
    CValueBool b(false);
    b.Bool() = true;
    CValueString s("a");
    s.String() = "xyz";
    EXPECT_EQ(l.Long(), 5);
    EXPECT_EQ(d.Double(), 2.5);
    EXPECT_TRUE(b.Bool());
    EXPECT_EQ(std::string(s.String()), "xyz");
}

TEST(ScalarConversion, ConvertingConstructorsAcceptOnlyTheirKindAndLongAsDouble) {
    CValueLong three(3);
    three.Meta().SetEntry("unit", new CValueString("mm"));
    CValueDouble fromLong(three);
    EXPECT_EQ(fromLong.Double(), 3.0);
    EXPECT_EQ(std::string(fromLong.Meta().EntryString("unit")), "mm");

    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"long from double", [] { CValueLong x{CValueDouble(3.0)}; },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueDouble'."}},
        {"bool from long", [] { CValueBool x{CValueLong(1)}; },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueLong'."}},
        {"string from double", [] { CValueString x{CValueDouble(1.0)}; },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueDouble'."}},
        {"double copy from string",
         [] {
             CValueDouble d(1.0);
             d.Copy(CValueString("1.5"));
         },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueString'."}},
    });
}

TEST(ScalarConversion, StringsAreLengthCounted) {
    const char raw[] = {'a', '\0', 'b'};
    CString bytes;
    bytes.Add(raw, 3);
    CValueString withZero(bytes);
    EXPECT_EQ(withZero.Length(), 3u);
    CValueString copy{static_cast<const CValue&>(withZero)};
    EXPECT_EQ(copy.Length(), 3u);
    EXPECT_EQ(static_cast<const std::string&>(copy.String()), std::string(raw, 3));
    CValueString whole("hello", CString::NPOS);
    EXPECT_EQ(whole.Length(), 5u);
    CValueString part("hello", 2);
    EXPECT_EQ(std::string(part.String()), "he");
    CValueString none(static_cast<const char*>(nullptr), CString::NPOS);
    EXPECT_EQ(none.Length(), 0u);
}

TEST(ScalarEquality, TypeAndValueDecide) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::shared_ptr<CValue> a, b;
        bool equal;
    };
    std::shared_ptr<CValue> differentMeta = std::make_shared<CValueLong>(1);
    differentMeta->Meta().SetEntry("x", new CValueLong(9));
    const Case cases[] = {
        {"NaN and NaN", std::make_shared<CValueDouble>(nan), std::make_shared<CValueDouble>(nan), true},
        {"NaN and 1", std::make_shared<CValueDouble>(nan), std::make_shared<CValueDouble>(1.0), false},
        {"0 and -0", std::make_shared<CValueDouble>(0.0), std::make_shared<CValueDouble>(-0.0), true},
        {"bool and long", std::make_shared<CValueBool>(true), std::make_shared<CValueLong>(1), false},
        {"long and double", std::make_shared<CValueLong>(2), std::make_shared<CValueDouble>(2.0), false},
        {"double and long", std::make_shared<CValueDouble>(2.0), std::make_shared<CValueLong>(2), false},
        {"meta does not count", std::make_shared<CValueLong>(1), differentMeta, true},
        {"strings", std::make_shared<CValueString>("ab"), std::make_shared<CValueString>("ab"), true},
        {"strings differ", std::make_shared<CValueString>("ab"), std::make_shared<CValueString>("abc"), false},
        {"nulls", std::make_shared<Impl::CValueNull>(), std::make_shared<Impl::CValueNull>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a->Equal(*c.b), c.equal);
        EXPECT_EQ(*c.a == *c.b, c.equal);
        EXPECT_EQ(*c.a != *c.b, !c.equal);
    }
}

TEST(NullValue, EqualsNothingAndCopiesNothing) {
    Impl::CValueNull null;
    EXPECT_FALSE(null.Equal(null));
    EXPECT_EQ(null.GenericType(), CValue::VALTYPE_NULL);
    CValueLong source(4);
    source.Meta().SetEntry("m", new CValueLong(1));
    null.Copy(source, CValue::TF_NONE, true);
    EXPECT_FALSE(null.HasMeta());
    null.Meta().SetEntry("m", new CValueLong(1));
    auto clone = Own(null.Clone());
    EXPECT_EQ(clone->GenericType(), CValue::VALTYPE_NULL);
    EXPECT_FALSE(clone->HasMeta());
}

TEST(ValueKinds, WordsAndNumbers) {
    const struct {
        const char* word;
        CValue::EnValType type;
    } words[] = {{"bool", CValue::VALTYPE_BOOL},      {"LONG", CValue::VALTYPE_LONG},
                 {"Double", CValue::VALTYPE_DOUBLE},  {"string", CValue::VALTYPE_STRING},
                 {"pointer", CValue::VALTYPE_POINTER}, {"map", CValue::VALTYPE_MAP},
                 {"VECTOR", CValue::VALTYPE_VECTOR},  {"null", CValue::VALTYPE_NULL},
                 {"", CValue::VALTYPE_NULL},          {"longer", CValue::VALTYPE_NULL}};
    for (const auto& w : words) EXPECT_EQ(CValue::StringToValType(w.word), w.type) << w.word;
    EXPECT_EQ(CValue::StringToValType(nullptr), CValue::VALTYPE_NULL);
    const char* names[] = {"bool", "double", "long", "map", "pointer", "string", "vector", "Null"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::string(CValue::ValTypeToString(static_cast<CValue::EnValType>(i))), names[i]);
    EXPECT_EQ(std::string(CValue::ValTypeToString(static_cast<CValue::EnValType>(42))), "Null");

    EXPECT_EQ(CValueBool().GenericType(), CValue::VALTYPE_BOOL);
    EXPECT_EQ(CValueDouble().GenericType(), CValue::VALTYPE_DOUBLE);
    EXPECT_EQ(CValueLong().GenericType(), CValue::VALTYPE_LONG);
    EXPECT_EQ(CValueString().GenericType(), CValue::VALTYPE_STRING);
    EXPECT_EQ(CValueMap().GenericType(), CValue::VALTYPE_MAP);
    EXPECT_EQ(CValueVector().GenericType(), CValue::VALTYPE_VECTOR);
    EXPECT_TRUE(AreTypesEqual(&CValueLong(1).Type(), &typeid(CValueLong)));
}

TEST(MetaMaps, CreatedOnWritableUseOnly) {
    CValueLong value(1);
    const CValue& constView = value;
    EXPECT_EQ(constView.Meta().Size(), 0u);
    EXPECT_FALSE(value.HasMeta());
    value.Meta();
    EXPECT_TRUE(value.HasMeta());
    EXPECT_EQ(value.Meta().Type(), typeid(Impl::CValueMapMeta));
    // The shared empty meta map is not this value's.
    CValueLong other(2);
    EXPECT_NE(&static_cast<const CValue&>(other).Meta(), &value.Meta());
}

TEST(MetaMaps, TravelWithCloneAndMergeOnCopy) {
    CValueString s("x");
    s.Meta().SetEntry("a", new CValueLong(1));
    s.Meta().SetEntry("b", new CValueLong(2));
    auto clone = Own(s.Clone());
    ASSERT_TRUE(clone->HasMeta());
    EXPECT_EQ(clone->Meta().EntryLong("a"), 1);
    EXPECT_EQ(clone->Meta().EntryLong("b"), 2);

    CValueString emptyMeta("y");
    emptyMeta.Meta();
    EXPECT_FALSE(Own(emptyMeta.Clone())->HasMeta());

    // Copy merges the source's meta map; overwrite decides about clashes.
    CValueString target("t");
    target.Meta().SetEntry("a", new CValueLong(10));
    target.Meta().SetEntry("c", new CValueLong(30));
    target.Copy(s, CValue::TF_NONE, false);
    EXPECT_EQ(std::string(target.String()), "x");
    EXPECT_EQ(target.Meta().EntryLong("a"), 10);
    EXPECT_EQ(target.Meta().EntryLong("b"), 2);
    EXPECT_EQ(target.Meta().EntryLong("c"), 30);
    target.Copy(s, CValue::TF_NONE, true);
    EXPECT_EQ(target.Meta().EntryLong("a"), 1);
}

TEST(ValueCopy, AssignmentCopiesTheValueAndMeta) {
    CValueLong a(1);
    CValueLong b(2);
    b.Meta().SetEntry("k", new CValueBool(true));
    a = b;
    EXPECT_EQ(a.Long(), 2);
    EXPECT_TRUE(a.Meta().EntryBool("k"));
    CValueDouble d(0.5);
    static_cast<CValue&>(d) = CValueLong(8);  // the base assignment is a Copy
    EXPECT_EQ(d.Double(), 8.0);
    CValueLong copied(b);
    EXPECT_EQ(copied.Long(), 2);
    EXPECT_TRUE(copied.Meta().EntryBool("k"));
    EXPECT_EQ(copied.Owner(), nullptr);
}

TEST(EnvironmentExpansion, WalksPlainMapsAndVectorsOnly) {
    ::setenv("TELV_VALUE_TEST_DIR", "/data", 1);
    CValueMap root;
    CValueMap* inner = new CValueMap();
    CValueVector* list = new CValueVector();
    list->PushBack(new CValueString("%TELV_VALUE_TEST_DIR%/a"));
    list->PushBack(new CValueLong(3));
    inner->SetEntry("paths", list);
    root.SetEntry("inner", inner);
    root.SetEntry("top", new CValueString("x%TELV_VALUE_TEST_DIR%"));
    root.Meta().SetEntry("meta", new CValueString("%TELV_VALUE_TEST_DIR%"));
    CValueString* metaOnString = new CValueString("plain");
    metaOnString->Meta().SetEntry("m", new CValueString("%TELV_VALUE_TEST_DIR%"));
    root.SetEntry("s", metaOnString);
    CValueMapFifo* ordered = new CValueMapFifo();
    ordered->SetEntry("o", new CValueString("%TELV_VALUE_TEST_DIR%"));
    root.SetEntry("ordered", ordered);
    ::setenv("TELV_VALUE_TEST_REF", "%TELV_VALUE_TEST_DIR%", 1);
    CValueString* linked = new CValueString("%TELV_VALUE_TEST_REF%");
    root.SetEntry("linked", linked);
    root.SetEntry("link", new CValueHardLink(linked));

    UnwrapAllEnvVars(&root);
    EXPECT_EQ(std::string(root.Entry(CValue_Path("inner/paths/0"))->String()), "/data/a");
    EXPECT_EQ(std::string(root.EntryString("top")), "x/data");
    EXPECT_EQ(std::string(root.Meta().EntryString("meta")), "%TELV_VALUE_TEST_DIR%");
    EXPECT_EQ(std::string(metaOnString->Meta().EntryString("m")), "%TELV_VALUE_TEST_DIR%");
    EXPECT_EQ(root.Entry(CValue_Path("inner/paths/1"))->Long(), 3);
    EXPECT_EQ(std::string(ordered->EntryString("o")), "%TELV_VALUE_TEST_DIR%");
    // The string is expanded once; the link to it is not walked (a second
    // expansion would turn the inserted reference into "/data").
    EXPECT_EQ(std::string(linked->String()), "%TELV_VALUE_TEST_DIR%");
}

TEST(EnvironmentExpansion, SingleValue) {
    ::setenv("TELV_VALUE_TEST_X", "1", 1);
    CValueString s("%TELV_VALUE_TEST_X%-%TELV_VALUE_TEST_UNSET_9%-");
    EXPECT_EQ(UnwrapEnvVars(&s, false), "1--");
    EXPECT_EQ(std::string(s.String()), "%TELV_VALUE_TEST_X%-%TELV_VALUE_TEST_UNSET_9%-");
    EXPECT_EQ(UnwrapEnvVars(&s, true), "1--");
    EXPECT_EQ(std::string(s.String()), "1--");
    CValueLong l(1);
    EXPECT_TELV_THROW(UnwrapEnvVars(&l, true), BadType, "A wrong type was assumed for 'TELV::CValueLong'.");
    UnwrapAllEnvVars(&l);  // kinds it does not walk are left alone
}
