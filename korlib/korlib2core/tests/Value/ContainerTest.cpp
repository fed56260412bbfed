// What maps and vectors share: typed reads with defaults and error codes,
// setters from text, path walks that create containers and climb "..",
// searching by value and by identity, and change notifications.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/Values.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Records every message it is given (it owns them).
class CRecorder : public INotifiable {
public:
    ~CRecorder() override = default;
    void Notify(CMessage* message) override {
        std::unique_ptr<CMessage> owned(message);
        std::unique_ptr<CValue> payload(message->Data());
        events.emplace_back(message->Id(), std::string(payload->String()));
        priorities.push_back(message->Priority());
    }
    std::vector<std::pair<int, std::string>> events;
    std::vector<CMessage::EnPriority> priorities;
};

class CFailingListener : public INotifiable {
public:
    void Notify(CMessage*) override { throw CExIo(TELV_EXLOC0("CFailingListener::Notify"), "listener broke"); }
};

}  // namespace

TEST(ContainerReads, ThrowingReadsAndDefaults) {
    CValueMap map;
    map.SetEntry("l", new CValueLong(4));
    map.SetEntry("d", new CValueDouble(1.5));
    map.SetEntry("b", new CValueBool(true));
    map.SetEntry("s", new CValueString("txt"));
    EXPECT_EQ(map.EntryLong("l"), 4);
    EXPECT_EQ(map.EntryDouble("d"), 1.5);
    EXPECT_TRUE(map.EntryBool("b"));
    EXPECT_EQ(std::string(map.EntryString("s")), "txt");
    EXPECT_NE(map.EntryStringObj("s"), nullptr);
    EXPECT_EQ(map.EntryStringObj("l"), nullptr);
    EXPECT_EQ(map.EntryLong("missing", 7), 7);
    EXPECT_EQ(map.EntryDouble("missing", 2.5), 2.5);
    const CString fallback("fb");
    EXPECT_EQ(std::string(static_cast<const CValueMap&>(map).EntryString("missing", fallback)), "fb");

    // The writable string read changes the entry in place.
    map.EntryString("s") = "changed";
    EXPECT_EQ(std::string(map.EntryString("s")), "changed");

    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"double read of a long", [&] { map.EntryDouble("l"); },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueLong'. (Value key: 'l')"}},
        {"default does not cover a wrong kind", [&] { map.EntryLong("s", 7); },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueString'. (Value key: 's')"}},
        {"missing entry", [&] { map.EntryBool("nothing"); },
         {ExKind::NoData, "No entry found for key 'nothing'."}},
        {"missing string object", [&] { map.EntryStringObj("nothing"); },
         {ExKind::NoData, "No entry found for key 'nothing'."}},
    });
}

TEST(ContainerReads, GettersReportInsteadOfThrowing) {
    CValueMap map;
    map.SetEntry("l", new CValueLong(4));
    map.SetEntry("d", new CValueDouble(1.5));
    map.SetEntry("s", new CValueString("txt"));
    map.SetEntry("b", new CValueBool(true));
    const CValue_Key invalid(CValue_Key::INVALID_KEY);
    struct Case {
        const char* name;
        std::function<void(CValue::EnErrType*)> call;
        CValue::EnErrType expected;  // 0: success, error left untouched
    };
    const auto untouched = static_cast<CValue::EnErrType>(0);
    const Case cases[] = {
        {"long of a long", [&](auto* e) { EXPECT_EQ(map.GetLong("l", 9, e), 4); }, untouched},
        {"long of a double", [&](auto* e) { EXPECT_EQ(map.GetLong("d", 9, e), 9); }, CValue::ERR_TYPE},
        {"double of a long", [&](auto* e) { EXPECT_EQ(map.GetDouble("l", 9.5, e), 9.5); }, CValue::ERR_TYPE},
        {"double of a double", [&](auto* e) { EXPECT_EQ(map.GetDouble("d", 9.5, e), 1.5); }, untouched},
        {"missing bool", [&](auto* e) { EXPECT_TRUE(map.GetBool("x", true, e)); }, CValue::ERR_MISSING},
        {"bool of the invalid key", [&](auto* e) { EXPECT_FALSE(map.GetBool(invalid, true, e)); }, CValue::ERR_MISSING},
        {"long of the invalid key", [&](auto* e) { EXPECT_EQ(map.GetLong(invalid, 5, e), 0); }, CValue::ERR_MISSING},
        {"string of the invalid key",
         [&](auto* e) { EXPECT_EQ(std::string(map.GetString(invalid, CString("d"), e)), ""); }, CValue::ERR_MISSING},
        {"string of a string", [&](auto* e) { EXPECT_EQ(std::string(map.GetString("s", CString("d"), e)), "txt"); },
         untouched},
        {"string of a bool", [&](auto* e) { EXPECT_EQ(std::string(map.GetString("b", CString("d"), e)), "d"); },
         CValue::ERR_TYPE},
        {"through a missing path", [&](auto* e) { EXPECT_EQ(map.GetLong("a/b", 3, e), 3); }, CValue::ERR_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CValue::EnErrType error = untouched;
        c.call(&error);
        EXPECT_EQ(error, c.expected);
        c.call(nullptr);  // the error parameter is optional
    }
}

TEST(ContainerSetters, KindsFromTextAndNumbers) {
    CValueMap map;
    CValue::EnErrType error = static_cast<CValue::EnErrType>(0);
    EXPECT_TRUE(map.Set("guess", "5", CValue::VALTYPE_NULL, &error));
    EXPECT_TRUE(map.Set("dbl", 5, CValue::VALTYPE_DOUBLE, &error));
    EXPECT_TRUE(map.Set("str", true, CValue::VALTYPE_STRING, &error));
    EXPECT_TRUE(map.Set("hex", "0x1F"));
    EXPECT_TRUE(map.Set("list", "1, 2, 3"));
    EXPECT_TRUE(map.Set("real", 2.5));
    EXPECT_TRUE(map.Set("flag", true));
    EXPECT_TRUE(map.Set("octal", "017", CValue::VALTYPE_LONG));
    EXPECT_TRUE(map.Set("yes", "TRUE", CValue::VALTYPE_BOOL));
    EXPECT_EQ(error, static_cast<CValue::EnErrType>(0));

    EXPECT_EQ(map.Entry("guess")->GenericType(), CValue::VALTYPE_LONG);
    EXPECT_EQ(map.EntryDouble("dbl"), 5.0);
    EXPECT_EQ(std::string(map.EntryString("str")), "true");
    EXPECT_EQ(map.EntryLong("hex"), 31);
    ASSERT_EQ(map.Entry("list")->GenericType(), CValue::VALTYPE_VECTOR);
    EXPECT_EQ(map.Entry("list")->Vector()->Size(), 3u);
    EXPECT_EQ(map.Entry(CValue_Path("list/2"))->Long(), 3);
    EXPECT_EQ(map.EntryDouble("real"), 2.5);
    EXPECT_TRUE(map.EntryBool("flag"));
    EXPECT_EQ(map.EntryLong("octal"), 15);
    EXPECT_TRUE(map.EntryBool("yes"));
}

TEST(ContainerSetters, CreatesContainersAlongThePath) {
    CValueMap map;
    CValue::EnErrType error = static_cast<CValue::EnErrType>(0);
    ASSERT_TRUE(map.Set(CValue_Key("a/b/0"), "x", CValue::VALTYPE_STRING, &error));
    const CValue* a = map.Entry("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Type(), typeid(CValueMap));
    const CValue* b = a->Map()->Entry("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Type(), typeid(CValueVector));
    EXPECT_EQ(std::string(b->Vector()->EntryString(0)), "x");
    EXPECT_EQ(b->Owner(), a->Map());
    EXPECT_EQ(a->Owner(), &map);
}

TEST(ContainerSetters, FailuresReportTheirReason) {
    CValueMap root;
    root.SetEntry("num", new CValueLong(1));
    CValueMap* child = new CValueMap();
    root.SetEntry("child", child);
    CValueMap loose;
    struct Case {
        const char* name;
        std::function<bool(CValue::EnErrType*)> call;
        CValue::EnErrType expected;
    };
    const Case cases[] = {
        {"empty text", [&](auto* e) { return root.Set("k", "", CValue::VALTYPE_NULL, e); }, CValue::ERR_NODATA},
        {"null text", [&](auto* e) { return root.Set("k", static_cast<const char*>(nullptr), CValue::VALTYPE_NULL, e); },
         CValue::ERR_NODATA},
        {"invalid key",
         [&](auto* e) { return root.Set(CValue_Key(CValue_Key::INVALID_KEY), "1", CValue::VALTYPE_NULL, e); },
         CValue::ERR_MISSING},
        {"through a long", [&](auto* e) { return root.Set("num/x", "1", CValue::VALTYPE_NULL, e); }, CValue::ERR_TYPE},
        {"above the root", [&](auto* e) { return loose.Set("../x", "1", CValue::VALTYPE_NULL, e); }, CValue::ERR_ROOT},
        {"text gives nothing", [&](auto* e) { return root.Set("k", "   ", CValue::VALTYPE_NULL, e); },
         CValue::ERR_NODATA},
        {"unsupported kind", [&](auto* e) { return root.Set("k", "1", CValue::VALTYPE_MAP, e); },
         CValue::ERR_EXCEPTION},
        {"broken list", [&](auto* e) { return root.Set("k", "{1, 2", CValue::VALTYPE_NULL, e); },
         CValue::ERR_EXCEPTION},
        {"null value", [&](auto* e) { return root.Set("k", static_cast<CValue*>(nullptr), CValue::VALTYPE_NULL, e); },
         CValue::ERR_NODATA},
        {"value through a long",
         [&](auto* e) { return root.Set("num/x", new CValueLong(3), CValue::VALTYPE_NULL, e); }, CValue::ERR_TYPE},
        {"vector with a text key",
         [&](auto* e) {
             root.Set("v/0", "1");
             return root.Set("v/x/y", "1", CValue::VALTYPE_NULL, e);
         },
         CValue::ERR_EXCEPTION},
        {"text key into a vector", [&](auto* e) { return root.Set("v/x", "1", CValue::VALTYPE_NULL, e); },
         CValue::ERR_EXCEPTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CValue::EnErrType error = static_cast<CValue::EnErrType>(0);
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error, c.expected);
    }
    EXPECT_FALSE(root.HasEntry("k"));
    EXPECT_EQ(root.EntryLong("num"), 1);
}

TEST(ContainerSetters, ParentAndAbsoluteSteps) {
    CValueMap root;
    CValueMap* child = new CValueMap();
    root.SetEntry("child", child);
    CValueMap* grandchild = new CValueMap();
    child->SetEntry("gc", grandchild);
    EXPECT_TRUE(grandchild->Set("../sibling", "1"));
    EXPECT_EQ(child->EntryLong("sibling"), 1);
    EXPECT_TRUE(grandchild->Set("/top", "2"));
    EXPECT_EQ(root.EntryLong("top"), 2);
    EXPECT_EQ(grandchild->Entry(CValue_Path("/top"))->Long(), 2);
    EXPECT_EQ(grandchild->Entry(CValue_Path("../../top"))->Long(), 2);
    EXPECT_TRUE(grandchild->HasEntry(CValue_Path("../sibling")));
}

TEST(ContainerPaths, WalkErrorsAndPresence) {
    CValueMap map;
    EXPECT_FALSE(map.HasEntry(CValue_Path("a/b")));
    map.SetEntry("a", new CValueString("leaf"));
    EXPECT_FALSE(map.HasEntry(CValue_Path("a/b")));
    using telvtest::ExKind;
    CValueMap empty;
    telvtest::ExpectExceptionTable({
        {"missing element", [&] { empty.Entry(CValue_Path("a/b"), true); },
         {ExKind::BadParam, "Missing element at subkey 'a'!", "TELV::CValueContainerBase::LastContainer"}},
        {"no container", [&] { map.Entry(CValue_Path("a/b"), true); },
         {ExKind::BadParam, "Element at subkey 'a' is no container!", "TELV::CValueContainerBase::LastContainer"}},
        {"above the root", [&] { map.Entry(CValue_Path("../x"), true); },
         {ExKind::BadParam, "Missing element at higher level! Already reached root container.",
          "TELV::CValueContainerBase::LastContainer"}},
        {"empty path", [&] { map.HasEntry(CValue_Path("")); },
         {ExKind::BadParam, "No key at position 0 in the path."}},
        {"empty path store",
         [&] {
             CValueLong kept(1);  // stays with the caller
             map.SetEntry(CValue_Path(), &kept);
         },
         {ExKind::BadParam, "No key at position 0 in the path."}},
        {"detach missing", [&] { map.Detach(CValue_Path("zz/b")); },
         {ExKind::BadParam, "Missing element at subkey 'zz'!"}},
    });
    // The non-throwing path store keeps the value with the caller.
    CValue::EnErrType error = static_cast<CValue::EnErrType>(0);
    std::unique_ptr<CValueLong> value(new CValueLong(1));
    map.SetEntry(CValue_Path("a/b"), value.get(), false, &error);
    EXPECT_EQ(error, CValue::ERR_TYPE);
    EXPECT_EQ(value->Owner(), nullptr);
}

TEST(ContainerPaths, TypedPresenceLooksAtElementTypes) {
    CValueMap map;
    float data[2] = {1.0f, 2.0f};
    map.SetEntry(CValue_Path("a/p"), new CValuePointer<float>(data, 2));
    map.SetEntry("n", new CValueLong(1));
    EXPECT_TRUE(map.HasEntry(CValue_Path("a/p"), typeid(float)));
    EXPECT_FALSE(map.HasEntry(CValue_Path("a/p"), typeid(CValuePointer<float>)));
    EXPECT_TRUE(map.HasEntry("n", CValue::VALTYPE_LONG));
    EXPECT_FALSE(map.HasEntry("n", CValue::VALTYPE_DOUBLE));
    EXPECT_TRUE(map.HasEntry("n", typeid(CValueLong)));
    EXPECT_FALSE(map.HasEntry("x", typeid(CValueLong)));
    EXPECT_TRUE(map.RemoveEntry(CValue_Path("a/p")));
    EXPECT_FALSE(map.HasEntry(CValue_Path("a/p")));
}

TEST(ContainerSearch, FindByTextAndByIdentity) {
    CValueMap map;
    CValueLong* first = new CValueLong(5);
    CValueLong* second = new CValueLong(5);
    map.SetEntry("a", first);
    map.SetEntry("bb", second);
    map.SetEntry("c", new CValueString("5"));
    EXPECT_EQ(std::string(map.FindObj(second).ToString()), "bb");
    EXPECT_EQ(std::string(map.FindObj(first).ToString()), "a");
    EXPECT_FALSE(map.FindObj(nullptr).IsValid());
    CValueLong stranger(5);
    EXPECT_FALSE(map.FindObj(&stranger).IsValid());
    // The text search needs a valid start key and starts behind it.
    EXPECT_FALSE(map.Find("5", CValue_Key(CValue_Key::INVALID_KEY)).IsValid());
    EXPECT_EQ(std::string(map.Find("5", CValue_Key("a")).ToString()), "bb");
    EXPECT_FALSE(map.Find("", CValue_Key("a")).IsValid());
    EXPECT_FALSE(map.Find("{1", CValue_Key("a")).IsValid());

    // A vector's search includes its start index; the identity search must
    // still get past an equal entry that is another object.
    CValueVector vector;
    vector.PushBack(new CValueLong(5));
    vector.PushBack(new CValueLong(5));
    CValueLong* third = new CValueLong(5);
    vector.PushBack(third);
    EXPECT_EQ(vector.FindObj(third).ToLong(), 2u);
    EXPECT_EQ(vector.FindObj(vector.Entry(1)).ToLong(), 1u);
}

TEST(ContainerNotifications, SetRemoveDetachAndTheDoubleSetMessage) {
    CRecorder recorder;
    CValueMap map;
    map.SetNotify(&recorder);
    EXPECT_TRUE(map.Set("k", "1"));
    map.SetEntry("other", new CValueLong(2));
    std::unique_ptr<CValue> detached(map.Detach("other"));
    EXPECT_TRUE(map.RemoveEntry("k"));
    EXPECT_FALSE(map.RemoveEntry("k"));
    map.Clear();  // no message
    const std::vector<std::pair<int, std::string>> expected = {
        {-12, "k"}, {-12, "k"}, {-12, "other"}, {-10, "other"}, {-11, "k"}};
    EXPECT_EQ(recorder.events, expected);
    for (auto priority : recorder.priorities) EXPECT_EQ(priority, CMessage::MP_IMMEDIATE);

    CRecorder vectorRecorder;
    CValueVector vector;
    vector.SetNotify(&vectorRecorder);
    vector.PushBack(new CValueLong(1));
    vector.RemoveEntry(0);
    vector.RemoveEntry(0);  // an empty slot is still removed and announced
    std::unique_ptr<CValue> none(vector.Detach(0));
    EXPECT_EQ(none, nullptr);
    const std::vector<std::pair<int, std::string>> vectorExpected = {{-12, "0"}, {-11, "0"}, {-11, "0"}, {-10, "0"}};
    EXPECT_EQ(vectorRecorder.events, vectorExpected);
    vector.SetNotify(nullptr);
    vector.PushBack(new CValueLong(1));
    EXPECT_EQ(vectorRecorder.events.size(), 4u);
}

TEST(ContainerNotifications, ListenerFailureBecomesOneException) {
    CFailingListener listener;
    CValueMap map;
    map.SetNotify(&listener);
    CValueLong* value = new CValueLong(1);
    EXPECT_TRUE(telvtest::Raises([&] { map.SetEntry("k", value); },
                                 {telvtest::ExKind::Generic, "Unknown Exception caught!",
                                  "TELV::CValueContainerBase::TryNotify"}));
    // The value was stored before the notification failed.
    EXPECT_EQ(map.Entry("k"), value);
    // A detach whose notification fails leaves the entry in place.
    EXPECT_TRUE(telvtest::Raises([&] { map.Detach("k"); },
                                 {telvtest::ExKind::Generic, "Unknown Exception caught!"}));
    EXPECT_EQ(map.Entry("k"), value);
    EXPECT_EQ(value->Owner(), &map);
    map.SetNotify(nullptr);
}

TEST(ValueGrammar, KindsTheTextSuggests) {
    struct Case {
        const char* text;
        CValue::EnValType kind;
        std::string shown;  // long/double as number text, bool, string content
    };
    const Case cases[] = {
        {"5", CValue::VALTYPE_LONG, "5"},         {"5.0", CValue::VALTYPE_DOUBLE, "5"},
        {"-2.5", CValue::VALTYPE_DOUBLE, "-2.5"}, {"1e5", CValue::VALTYPE_LONG, "100000"},
        {"0x1F", CValue::VALTYPE_LONG, "31"},     {"1.2.3", CValue::VALTYPE_STRING, "1.2.3"},
        {"1-2", CValue::VALTYPE_STRING, "1-2"},   {"True", CValue::VALTYPE_STRING, "True"},
        {"TRUE", CValue::VALTYPE_BOOL, "true"},   {"false", CValue::VALTYPE_BOOL, "false"},
        {"0x0", CValue::VALTYPE_STRING, "0x0"},   {"\"a,b # c\"", CValue::VALTYPE_STRING, "a,b # c"},
        {"5 # five", CValue::VALTYPE_LONG, "5"},  {"  word  ", CValue::VALTYPE_STRING, "word"},
        {"-0", CValue::VALTYPE_LONG, "0"},        {"+ 2e1", CValue::VALTYPE_STRING, "+ 2e1"},
        {"+2e1", CValue::VALTYPE_LONG, "20"},     {".5", CValue::VALTYPE_DOUBLE, "0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<CValue> value(CTextSerializer::DeserializeValue(c.text, ','));
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->GenericType(), c.kind);
        const CValue& v = *value;
        switch (c.kind) {
        case CValue::VALTYPE_LONG: EXPECT_EQ(std::to_string(v.Long()), c.shown); break;
        case CValue::VALTYPE_DOUBLE: EXPECT_EQ(v.Double(), std::stod(c.shown)); break;
        case CValue::VALTYPE_BOOL: EXPECT_EQ(v.Bool() ? "true" : "false", c.shown); break;
        default: EXPECT_EQ(std::string(v.String()), c.shown); break;
        }
    }
    EXPECT_EQ(CTextSerializer::DeserializeValue("", ','), nullptr);
    EXPECT_EQ(CTextSerializer::DeserializeValue("   # only a comment", ','), nullptr);
}

TEST(ValueGrammar, ListsAndNestedLists) {
    std::unique_ptr<CValue> list(CTextSerializer::DeserializeValue("1, 2, 3", ','));
    ASSERT_EQ(list->GenericType(), CValue::VALTYPE_VECTOR);
    EXPECT_EQ(list->Vector()->Size(), 3u);
    std::unique_ptr<CValue> nested(CTextSerializer::DeserializeValue("{1, 2}, {3}", ','));
    ASSERT_EQ(nested->GenericType(), CValue::VALTYPE_VECTOR);
    ASSERT_EQ(nested->Vector()->Size(), 2u);
    EXPECT_EQ(nested->Vector()->Entry(0)->Vector()->Size(), 2u);
    EXPECT_EQ(nested->Vector()->Entry(1)->Vector()->Size(), 1u);
    std::unique_ptr<CValue> empty(CTextSerializer::DeserializeValue("{}", ','));
    EXPECT_EQ(empty->Vector()->Size(), 0u);
    std::unique_ptr<CValue> semicolons(CTextSerializer::DeserializeValue("1;2", ';'));
    EXPECT_EQ(semicolons->Vector()->Size(), 2u);
    EXPECT_TELV_THROW(CTextSerializer::DeserializeValue("{1, 2", ','), Io,
                      "In string starting with '{1, 2...': Missing closing bracket for '{' at position 0!");
    EXPECT_TELV_THROW(CTextSerializer::DeserializeValue("5, {abcdefghijklm", ','), Io,
                      "In string starting with '5, {abcdef...': Missing closing bracket for '{' at position 3!");
}

TEST(ValueGrammar, ExplicitKinds) {
    struct Case {
        const char* text;
        std::size_t length;
        CValue::EnValType kind;
        std::string shown;
    };
    const Case cases[] = {
        {"TrUe", CString::NPOS, CValue::VALTYPE_BOOL, "true"}, {"yes", CString::NPOS, CValue::VALTYPE_BOOL, "false"},
        {"0x10", CString::NPOS, CValue::VALTYPE_LONG, "16"},   {"010", CString::NPOS, CValue::VALTYPE_LONG, "8"},
        {"12abc", CString::NPOS, CValue::VALTYPE_LONG, "12"},  {"abc", CString::NPOS, CValue::VALTYPE_LONG, "0"},
        {"-7", CString::NPOS, CValue::VALTYPE_LONG, "-7"},     {"4294967297", CString::NPOS, CValue::VALTYPE_LONG, "1"},
        {"1.5x", CString::NPOS, CValue::VALTYPE_DOUBLE, "1.5"}, {"x", CString::NPOS, CValue::VALTYPE_DOUBLE, "0"},
        {"hello", 3, CValue::VALTYPE_STRING, "hel"},           {"123", 2, CValue::VALTYPE_LONG, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<CValue> value(CTextSerializer::DeserializeValue(c.text, c.length, c.kind));
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->GenericType(), c.kind);
        const CValue& v = *value;
        switch (c.kind) {
        case CValue::VALTYPE_LONG: EXPECT_EQ(std::to_string(v.Long()), c.shown); break;
        case CValue::VALTYPE_DOUBLE: EXPECT_EQ(v.Double(), std::stod(c.shown)); break;
        case CValue::VALTYPE_BOOL: EXPECT_EQ(v.Bool() ? "true" : "false", c.shown); break;
        default: EXPECT_EQ(std::string(v.String()), c.shown); break;
        }
    }
    EXPECT_EQ(CTextSerializer::DeserializeValue("", 0, CValue::VALTYPE_LONG), nullptr);
    EXPECT_TELV_THROW(CTextSerializer::DeserializeValue("1", 1, CValue::VALTYPE_VECTOR), BadParam,
                      "An unsupported type was provided!");
}
