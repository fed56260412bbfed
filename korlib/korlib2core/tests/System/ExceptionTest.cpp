// The exception family: location records, entries, wrapping, formatting,
// vectorized forms, kinds and the processor-fault exception.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/System/IObject.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/Regex.h"

using namespace TELV;
using telvtest::EntryText;

namespace {

// The const pointer picks the reading form of Long(). On a value that is not const the same name
// gives a reference that can be assigned, as CallersMayAddEntries does.
std::int32_t Number(const CException& e, const char* key) {
    const CValue* v = e.Entry(CValue_Key(key));
    return v->Long();
}

// An object whose member functions throw with itself as the instance.
class CThrower : public IObject {
public:
    explicit CThrower(const char* name) : IObject(name) {}
    int ThrowLine = 0;
    void Fail(const char* message) {
        // The throw must stay on the line directly below this one. Anything put between the two,
        // even a comment, makes the recorded "Line" differ from ThrowLine and fails
        // ThrowSiteFillsTheRecord.
        ThrowLine = __LINE__ + 1;
        throw CExIo(TELV_EXLOC("TELV::CThrower::Fail", this), message);
    }
};

// Takes the constructor with three plain texts, so no throw site goes in. A null instance is
// stored as an empty text and shows no brackets when formatted.
CException MakeRoot(const char* function, const char* message, const char* instance) {
    return CException(function, message, instance);
}

// The text FormattedWhat() returns in place of an exception when an entry it needs is missing or
// of the wrong kind. One test compares it in full, another only as the beginning of a longer text.
const char* const kFatal = "CException::FormattedWhat(): *FATAL ERROR*! Could not build exception string!";

}  // namespace

TEST(ExceptionLocation, ThrowSiteFillsTheRecord) {
    CThrower thrower("worker");
    try {
        thrower.Fail("disk full");
        FAIL() << "no exception";
    } catch (const CException& e) {
        EXPECT_EQ(e.ExType(), CException::EXTYPE_IO);
        EXPECT_EQ(EntryText(e, "What"), "disk full");
        EXPECT_EQ(EntryText(e, "Function"), "TELV::CThrower::Fail");
        EXPECT_EQ(EntryText(e, "Instance"), "worker");
        EXPECT_EQ(Number(e, "Line"), thrower.ThrowLine);
        EXPECT_EQ(Number(e, "Type"), 0);  // the kind is not kept in the map
        const std::string file = EntryText(e, "File");
        // The compiler may put a path before the file name, depending on how it was called, so
        // only the name itself is looked for.
        EXPECT_NE(file.find("ExceptionTest.cpp"), std::string::npos) << file;
        // "Feb  3 2016-19:00:55": the compile date and time of this file.
        EXPECT_TRUE(telvtest::RegexMatch(EntryText(e, "Time"),
                                         "[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}-[0-9]{2}:[0-9]{2}:[0-9]{2}"))
            << EntryText(e, "Time");
        // Both macros have one value for the whole translation unit, so the text joined here
        // equals the one taken at the throw site. With a throw site in a separately compiled
        // source the two could differ.
        EXPECT_EQ(EntryText(e, "Time"), __DATE__ "-" __TIME__);  // the throw site is in this file
        EXPECT_STREQ(e.instance(), "worker");
        // The formatted order is function, colon, instance in brackets, message.
        EXPECT_STREQ(e.FormattedWhat(), "TELV::CThrower::Fail: (worker) disk full");
    }
}

TEST(ExceptionLocation, WithoutObjectOrMessage) {
    // With a location, a null message leaves "What" out of the map altogether. FormattedWhat()
    // copes and stops after the colon and blank, while what() needs the entry and throws.
    const CException e(TELV_EXLOC0("TELV::Free::Function"), nullptr);
    EXPECT_FALSE(e.HasEntry(CValue_Key("What")));
    EXPECT_EQ(EntryText(e, "Instance"), "");
    EXPECT_STREQ(e.FormattedWhat(), "TELV::Free::Function: ");
    EXPECT_TELV_THROW(e.what(), NoData, "No entry found for key 'What'.");
    const IObject unnamed;
    const CException f(TELV_EXLOC("TELV::X::Y", &unnamed), "m");
    EXPECT_STREQ(f.FormattedWhat(), "TELV::X::Y: m");  // an empty instance name shows no brackets
}

TEST(ExceptionTexts, ThreeTextConstructor) {
    // Here null texts become empty entries, unlike the location form above, which stores no "What"
    // for a null message. That is why formatting gives just ": ", and a line of -1 says that no
    // throw site is known.
    const CException none(nullptr, nullptr, nullptr);
    for (const char* key : {"What", "Function", "Instance", "File", "Time"}) EXPECT_EQ(EntryText(none, key), "") << key;
    EXPECT_EQ(Number(none, "Line"), -1);
    EXPECT_EQ(Number(none, "Type"), 0);
    EXPECT_STREQ(none.FormattedWhat(), ": ");
    EXPECT_STREQ(none.instance(), "");

    const CExNoData full("Plugin::Run", "no input", "tool-1");
    EXPECT_EQ(full.ExType(), CException::EXTYPE_NODATA);
    EXPECT_STREQ(full.FormattedWhat(), "Plugin::Run: (tool-1) no input");
    EXPECT_STREQ(full.what(), "no input");
    // The buffer is rebuilt on every call, not appended to.
    EXPECT_STREQ(full.FormattedWhat(), "Plugin::Run: (tool-1) no input");
    EXPECT_STREQ(full.formattedWhat(), "Plugin::Run: (tool-1) no input");
}

TEST(ExceptionTexts, MessagesBuiltByKinds) {
    // In the form with three texts the second one is the reason and not the message: the kind
    // builds its message from the function text and adds the reason in brackets if there is one.
    const CExUnimp noReason("TELV::Foo::Bar", nullptr, "inst");
    EXPECT_STREQ(noReason.what(), "Method 'TELV::Foo::Bar' is not available in this class.");
    EXPECT_EQ(EntryText(noReason, "Function"), "TELV::Foo::Bar");
    EXPECT_EQ(EntryText(noReason, "Instance"), "inst");
    const CExUnimp reason("M", "not yet", nullptr);
    EXPECT_STREQ(reason.what(), "Method 'M' is not available in this class. (Reason: 'not yet')");
    // With a location the text is the finished message. It is not put into the "Method ..."
    // sentence, and its "%1" is not taken for a placeholder.
    const CExUnimp located(TELV_EXLOC0("F"), "kept as it is %1");
    EXPECT_STREQ(located.what(), "kept as it is %1");

    // The readable name is pinned once as a literal; after that the expected texts are built from
    // it.
    const std::string longName = CStringTools::TypeName(typeid(CValueLong));
    EXPECT_EQ(longName, "TELV::CValueLong");
    // This value sits in no container, so it has no key and the message ends after the type name.
    CValueLong loose(3);
    const CExBadType outside(TELV_EXLOC0("TELV::CValue::String"), &loose);
    EXPECT_EQ(std::string(outside.what()), "A wrong type was assumed for '" + longName + "'.");

    CValueMap map;
    map.SetEntry(CValue_Key("count"), new CValueLong(1));
    // A value fetched from a container knows its key, and the message names it: 'count' here, and
    // '2' for the numeric key of the vector below.
    const CValue* inMap = map.Entry(CValue_Key("count"), true);
    const CExBadType keyed("f", inMap, "i");
    EXPECT_EQ(std::string(keyed.what()), "A wrong type was assumed for '" + longName + "'. (Value key: 'count')");
    EXPECT_EQ(EntryText(keyed, "Instance"), "i");

    CValueVector vec;
    vec.SetEntry(CValue_Key(2), new CValueString("s", CString::NPOS));
    const CExBadType inVector(TELV_EXLOC0("g"), vec.Entry(CValue_Key(2), true));
    EXPECT_EQ(std::string(inVector.what()), "A wrong type was assumed for '" +
                                                CStringTools::TypeName(typeid(CValueString)) +
                                                "'. (Value key: '2')");
}

TEST(ExceptionWrap, WithoutMessageTheRootGivesItsMessageAway) {
    // The root must not be const here: with a null message the outer constructor takes "What" out
    // of it, so the text is held by the outer exception and no longer by the root.
    CException root = MakeRoot("TELV::Inner::Do", "inner failed", "ib");
    const CExBadParam outer(TELV_EXLOC0("TELV::Outer::Do"), root, nullptr);
    EXPECT_STREQ(outer.what(), "inner failed");
    EXPECT_FALSE(root.HasEntry(CValue_Key("What")));
    EXPECT_TELV_THROW(root.what(), NoData, "No entry found for key 'What'.");
    // The root inside the outer exception has lost its message too. It is formatted as
    // "TELV::Inner::Do: (ib) " with nothing after the blank, which explains the blank before the
    // last bracket.
    EXPECT_STREQ(outer.FormattedWhat(), "TELV::Outer::Do: inner failed (Root Exception: TELV::Inner::Do: (ib) )");
    EXPECT_EQ(outer.ExType(), CException::EXTYPE_BADPARAM);
}

TEST(ExceptionWrap, WithMessageAndChains) {
    const CException c = MakeRoot("C", "c", nullptr);
    // With a message of its own, the outer exception stores that message, a line break and the
    // root's message: "b" and "c" become "b\nc".
    const CException b(TELV_EXLOC0("B"), c, "b");
    EXPECT_STREQ(b.what(), "b\nc");
    EXPECT_STREQ(c.what(), "c");  // a message keeps the root intact
    // b already holds "b\nc", so joining "a" to it gives all three messages without a walk down
    // the chain. FormattedWhat() does walk it: each root gets its own brackets, placed one after
    // the other and not nested.
    const CExIo a(TELV_EXLOC0("A"), b, "a");
    EXPECT_STREQ(a.what(), "a\nb\nc");
    EXPECT_STREQ(a.FormattedWhat(), "A: a\nb\nc (Root Exception: B: b\nc) (Root Exception: C: c)");
    // The root is a deep copy: it survives the wrapped objects.
    std::unique_ptr<CException> copy;
    {
        const CException inner = MakeRoot("I", "i", "x");
        // The wrapping exception is a temporary which is then handed to the heap object, so the
        // root must survive that step as well as the end of inner at the closing brace.
        copy = std::make_unique<CException>(CException(TELV_EXLOC0("O"), inner, "o"));
    }
    EXPECT_STREQ(copy->FormattedWhat(), "O: o\ni (Root Exception: I: (x) i)");
}

TEST(ExceptionWrap, RootWithoutMessageFails) {
    const CException silent(TELV_EXLOC0("S"), nullptr);
    // Joining the two messages needs the root's "What". As silent has none, the constructor itself
    // throws NoData, and no BadParam or half-built exception comes out.
    EXPECT_TELV_THROW(CException(TELV_EXLOC0("W"), silent, "w"), NoData, "No entry found for key 'What'.");
}

TEST(ExceptionCopy, CopiesAreDeepAndGeneric) {
    CExBadParam original(TELV_EXLOC0("F"), "m");
    // The kind belongs to the class of the object and not to its map. Copying a CExBadParam into a
    // CException therefore takes over all entries but gives the generic kind.
    CException copy(original);
    EXPECT_EQ(copy.ExType(), CException::EXTYPE_GENERIC);
    EXPECT_TRUE(copy.DataMap().Equal(original.DataMap()));
    // Replacing an entry in the copy must leave the original as it was, which holds only if the
    // two do not share their values.
    copy.SetEntry(CValue_Key("What"), new CValueString("changed", CString::NPOS));
    EXPECT_STREQ(original.what(), "m");
    EXPECT_STREQ(copy.what(), "changed");

    CExBadParam assigned(TELV_EXLOC0("G"), "n");
    assigned = original;
    EXPECT_STREQ(assigned.what(), "m");
    EXPECT_EQ(assigned.ExType(), CException::EXTYPE_BADPARAM);
    // Self-assignment must keep the entries; an assignment that emptied the target before reading
    // the source would lose them here.
    assigned = assigned;
    EXPECT_STREQ(assigned.what(), "m");

    try {
        // The handler below catches by reference, so the thrown object keeps its kind. Catching a
        // CException by value would make a copy like the one above and report EXTYPE_GENERIC.
        throw CExNoData(TELV_EXLOC0("T"), "thrown");
    } catch (const CException& e) {  // a handler of the base catches every kind
        EXPECT_EQ(e.ExType(), CException::EXTYPE_NODATA);
        EXPECT_STREQ(e.what(), "thrown");
    }
}

TEST(ExceptionEntries, CallersMayAddEntries) {
    CException e(TELV_EXLOC0("F"), "m");
    EXPECT_FALSE(e.HasEntry(CValue_Key("Code")));
    e.SetEntry(CValue_Key("Code"), new CValueLong(42));
    EXPECT_TRUE(e.HasEntry(CValue_Key("Code")));
    EXPECT_EQ(Number(e, "Code"), 42);
    // Entry() on an exception that is not const gives access to the stored value itself, so the
    // assignment changes the map, and the next read returns 43.
    e.Entry(CValue_Key("Code"))->Long() = 43;
    EXPECT_EQ(Number(e, "Code"), 43);
    EXPECT_TELV_THROW(e.Entry(CValue_Key("Missing")), NoData, "No entry found for key 'Missing'.");
    const CException copy(e);
    EXPECT_EQ(Number(copy, "Code"), 43);  // extra entries travel with copies
}

namespace {

// One row for each kind. make returns a new object that the caller must delete; rebuildOwnKind
// runs the vector constructor of the same class, which checks the stored kind, except in the
// generic row.
struct KindCase {
    const char* name;
    std::function<CException*()> make;
    CException::EnExType kind;
    std::function<void(const CValueVector*)> rebuildOwnKind;
};

}  // namespace

TEST(ExceptionVector, RoundTripForEveryKind) {
    const std::vector<KindCase> cases = {
        {"generic", [] { return new CException(TELV_EXLOC0("F0"), "m0"); }, CException::EXTYPE_GENERIC,
         [](const CValueVector* v) { CException e(v); }},
        {"unimp", [] { return new CExUnimp("F1", "r", "i"); }, CException::EXTYPE_UNIMP,
         [](const CValueVector* v) { CExUnimp e(v); }},
        {"badparam", [] { return new CExBadParam(TELV_EXLOC0("F2"), "m2"); }, CException::EXTYPE_BADPARAM,
         [](const CValueVector* v) { CExBadParam e(v); }},
        {"badtype", [] { return new CExBadType("F3", "m3", nullptr); }, CException::EXTYPE_BADTYPE,
         [](const CValueVector* v) { CExBadType e(v); }},
        {"nodata", [] { return new CExNoData(TELV_EXLOC0("F4"), "m4"); }, CException::EXTYPE_NODATA,
         [](const CValueVector* v) { CExNoData e(v); }},
        {"io", [] { return new CExIo(TELV_EXLOC0("F5"), MakeRoot("R", "r", "x"), "m5"); }, CException::EXTYPE_IO,
         [](const CValueVector* v) { CExIo e(v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CException> e(c.make());
        // Vectorize() is called through a base pointer, so element 1 can be right only if the kind
        // is found from the object itself. Element 0 is the entry map and element 1 the kind as a
        // number; the caller owns the vector.
        std::unique_ptr<CValueVector> vec(e->Vectorize());
        ASSERT_EQ(vec->Size(), 2u);
        const CValue* first = vec->Entry(CValue_Key(0), true);
        const CValue* second = vec->Entry(CValue_Key(1), true);
        EXPECT_TRUE(first->Equal(e->DataMap()));
        EXPECT_EQ(second->Long(), static_cast<std::int32_t>(c.kind));

        // The result is a CException by value, so the kind is lost while the map comes back whole.
        // Equal formatted texts also cover the "io" row, whose map has another map as its root.
        const CException rebuilt = DevectorizeException(vec.get());
        EXPECT_EQ(rebuilt.ExType(), CException::EXTYPE_GENERIC);
        EXPECT_TRUE(rebuilt.DataMap().Equal(e->DataMap()));
        EXPECT_STREQ(rebuilt.FormattedWhat(), e->FormattedWhat());

        EXPECT_NO_THROW(c.rebuildOwnKind(vec.get()));
        // This exception starts with entries of its own; the maps can be equal afterwards only if
        // Devectorize() replaces them and does not merge.
        CException replaced(TELV_EXLOC0("Other"), "other");
        replaced.Devectorize(vec.get());
        EXPECT_TRUE(replaced.DataMap().Equal(e->DataMap()));
    }
}

TEST(ExceptionVector, KindChecksAndMalformedVectors) {
    CExIo io(TELV_EXLOC0("F"), "m");
    std::unique_ptr<CValueVector> ioVec(io.Vectorize());
    // Kind 9 belongs to no exception class. The map in element 0 is well formed, so a failure with
    // this vector comes from the kind alone.
    auto badKind = std::make_unique<CValueVector>();
    badKind->PushBack(new CValueMap);
    badKind->PushBack(new CValueLong(9));
    // Holds the map but no kind, so DevectorizeException() fails with NoData when it looks for
    // element 1.
    auto noKind = std::make_unique<CValueVector>();
    noKind->PushBack(new CValueMap);
    // Has both elements, but a number where the map belongs. It fails by type and not by absence,
    // hence BadType and not NoData.
    auto notMap = std::make_unique<CValueVector>();
    notMap->PushBack(new CValueLong(1));
    notMap->PushBack(new CValueLong(0));
    // The lambdas use these plain pointers; the owners above must live until the generic
    // constructor at the end has read bk.
    const CValueVector* iv = ioVec.get();
    const CValueVector* bk = badKind.get();
    const CValueVector* nk = noKind.get();
    const CValueVector* nm = notMap.get();
    telvtest::ExpectExceptionTable({
        {"io vector as bad param", [&] { CExBadParam e(iv); },
         {telvtest::ExKind::BadParam, "Vectorized exception type did not match.", "TELV::CExBadParam::CExBadParam"}},
        {"io vector as unimp", [&] { CExUnimp e(iv); },
         {telvtest::ExKind::BadParam, "Vectorized exception type did not match.", "TELV::CExUnimp::CExUnimp"}},
        {"io vector as bad type", [&] { CExBadType e(iv); },
         {telvtest::ExKind::BadParam, "Vectorized exception type did not match.", "TELV::CExBadType::CExBadType"}},
        {"io vector as no data", [&] { CExNoData e(iv); },
         {telvtest::ExKind::BadParam, "Vectorized exception type did not match.", "TELV::CExNoData::CExNoData"}},
        {"kind 9 as io", [&] { CExIo e(bk); },
         {telvtest::ExKind::BadParam, "Vectorized exception type did not match.", "TELV::CExIo::CExIo"}},
        {"kind 9", [&] { DevectorizeException(bk); },
         {telvtest::ExKind::BadParam, "Exception type is invalid!", "TELV::DevectorizeException"}},
        {"no element 1", [&] { DevectorizeException(nk); }, {telvtest::ExKind::NoData, ".*", "", true}},
        {"element 0 no map", [&] { CException e(nm); }, {telvtest::ExKind::BadType, ".*", "", true}},
    });
    // The generic vector constructor does not look at the kind.
    CException generic(bk);
    // Element 0 of that vector is an empty map, and nothing is added to it on the way in, not even
    // default entries.
    EXPECT_TRUE(generic.DataMap().IsEmpty());
}

TEST(ExceptionFormat, BrokenMapsGiveTheFatalText) {
    {  // no "Function"
        // "What" and "Instance" are filled in, so the missing "Function" is the one thing that can
        // cause the fatal text.
        CValueVector vec;
        auto* map = new CValueMap;
        map->SetEntry(CValue_Key("What"), new CValueString("x", CString::NPOS));
        map->SetEntry(CValue_Key("Instance"), new CValueString("", CString::NPOS));
        vec.PushBack(map);
        vec.PushBack(new CValueLong(0));
        const CException e(&vec);
        EXPECT_STREQ(e.FormattedWhat(), kFatal);
    }
    {  // "Instance" of the wrong kind inside a root: formatting goes on and never throws
        // The outer entries are sound and alone would give "A: a"; the damage is one level down,
        // where "Instance" is a number.
        CException outer = MakeRoot("A", "a", nullptr);
        auto* root = new CValueMap;
        root->SetEntry(CValue_Key("Function"), new CValueString("B", CString::NPOS));
        root->SetEntry(CValue_Key("Instance"), new CValueLong(3));
        outer.SetEntry(CValue_Key("Root"), root);
        std::string text;
        EXPECT_NO_THROW(text = outer.FormattedWhat());
        // rfind with position 0 tests whether the text begins with kFatal. What follows it is left
        // open, and the message shows the whole text if the test fails.
        EXPECT_EQ(text.rfind(kFatal, 0), 0u) << text;
    }
    {  // a "Root" that is no map ends the chain
        CException e = MakeRoot("A", "a", nullptr);
        // In contrast to the broken root above, a root of the wrong kind is passed over: the text
        // is that of the outer exception, with no root brackets and no fatal text.
        e.SetEntry(CValue_Key("Root"), new CValueLong(1));
        EXPECT_STREQ(e.FormattedWhat(), "A: a");
    }
}

TEST(ExceptionSystem, FaultCodesAndVectorForm) {
    struct Case {
        unsigned int code;
        CExSystem::EnSysExType kind;
        const char* text;
    };
    // Two codes lead to the same division kind, and the last two rows show that a code without a
    // kind of its own, 0 included, gives SYSEX_UNKNOWN and does not fail.
    for (const auto& c : std::vector<Case>{
             {0xC0000005u, CExSystem::SYSEX_ACCESS_VIOLATION, "Access violation!"},
             {0xC000008Eu, CExSystem::SYSEX_DIVISION_BY_ZERO, "Division by zero!"},
             {0xC0000094u, CExSystem::SYSEX_DIVISION_BY_ZERO, "Division by zero!"},
             {0xC000001Du, CExSystem::SYSEX_ILLEGAL_INSTRUCTION, "Illegal instruction!"},
             {0xC00000FDu, CExSystem::SYSEX_STACK_OVERFLOW, "Stack overflow!"},
             {0x80000003u, CExSystem::SYSEX_UNKNOWN, "(Unspecified exception type!)"},
             {0u, CExSystem::SYSEX_UNKNOWN, "(Unspecified exception type!)"},
         }) {
        SCOPED_TRACE(c.code);
        const CExSystem e(c.code, 77);
        EXPECT_EQ(e.GetSysExType(), c.kind);
        EXPECT_EQ(e.GetThreadId(), 77u);
        // This class formats as its bare text: no function, no colon and no instance, unlike the
        // exceptions that carry a location.
        EXPECT_STREQ(e.FormattedWhat(), c.text);
        EXPECT_STREQ(e.formattedWhat(), c.text);
        std::unique_ptr<CValueVector> vec(e.Vectorize());
        // The layout differs from the other exceptions: element 0 is the fault kind as a number.
        // Element 1 is counted in the size but holds no entry, so code that reads it must ask
        // HasEntry() first.
        ASSERT_EQ(vec->Size(), 2u);
        EXPECT_EQ(static_cast<const CValue*>(vec->Entry(CValue_Key(0), true))->Long(), c.kind);
        EXPECT_FALSE(vec->HasEntry(CValue_Key(1)));
        const CExSystem back(vec.get());
        EXPECT_EQ(back.GetSysExType(), c.kind);
        EXPECT_EQ(back.GetThreadId(), 0u);  // the thread id does not travel
        // Starts with another thread id, so the 77 below shows that assignment carries the id
        // over, although the vector form drops it.
        CExSystem assigned(0u, 1);
        assigned = e;
        EXPECT_EQ(assigned.GetSysExType(), c.kind);
        EXPECT_EQ(assigned.GetThreadId(), 77u);
    }
    // A signal is first turned into a fault code, and the constructor turns that into the kind.
    // SIGSEGV alone means an access violation; the flag set to true makes it a stack overflow. The
    // temporary lives until the comparison is done, so the text pointer is still valid.
    EXPECT_STREQ(CExSystem(CExSystem::CodeFromSignal(SIGSEGV), 0).FormattedWhat(), "Access violation!");
    EXPECT_STREQ(CExSystem(CExSystem::CodeFromSignal(SIGSEGV, true), 0).FormattedWhat(), "Stack overflow!");
    EXPECT_STREQ(CExSystem(CExSystem::CodeFromSignal(SIGFPE), 0).FormattedWhat(), "Division by zero!");
    EXPECT_STREQ(CExSystem(CExSystem::CodeFromSignal(SIGILL), 0).FormattedWhat(), "Illegal instruction!");
    EXPECT_STREQ(CExSystem(CExSystem::CodeFromSignal(SIGTERM), 0).FormattedWhat(), "(Unspecified exception type!)");
}

// Function texts are pinned as well as messages, so renaming or moving a throw site shows up here.
// The text can name a helper: "x" has no placeholder, and the failure of Arg(1) is reported by
// PreReplaceArgHelper. Offset 0 is already too big for an empty string, as there is no character
// at it.
TEST(ExceptionTexts, CoreThrowSitesPinned) {
    // The message texts and function texts of the string and buffer throw sites.
    telvtest::ExpectExceptionTable({
        {"arg", [] { CString("x").Arg(1); },
         {telvtest::ExKind::Generic, "No argument placeholder found!", "TELV::CString::PreReplaceArgHelper"}},
        {"both", [] { CString("%1").Arg(nullptr, nullptr); },
         {telvtest::ExKind::BadParam, "Both string parameters are missing!", "TELV::CString::Arg"}},
        {"nOffset", [] { CString("").ToBool(0); },
         {telvtest::ExKind::BadParam, "Parameter 'nOffset' is too big!", "TELV::CString::ToBool"}},
        {"pDst", [] { CString("").Put(nullptr, 1); },
         {telvtest::ExKind::BadParam, "Parameter 'pDst' is missing!", "TELV::CString::Put"}},
        {"unwrap null", [] { CStringTools::UnwrapEnvVars(nullptr); },
         {telvtest::ExKind::BadParam, "Input string is NULL!", "TELV::CStringTools::UnwrapEnvVars"}},
    });
}
