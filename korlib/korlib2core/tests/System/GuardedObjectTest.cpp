// Tracked objects in the registry, the debug-data record and the debug level.
#include <gtest/gtest.h>

#include <vector>

#include "../RuntimeTestUtil.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CDbgData.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/IGuardedObject.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/Regex.h"

using namespace TELV;
using telvtest::CoreTest;

namespace {

// Exercises the tracked objects, the two stored forms of the debug-data record and the debug
// level. Constructing a tracked object writes an entry below "System/GuardedObjects", so the
// object tests start the library with a registry in SetUp and compare those entries with the live
// objects, found again by address through KeyOf. The record tests run without a start, but they
// work on the static CDbgData::m_process, which both stored forms carry along with the fields. A
// log passed to CTracked must outlive the object, because the destructor appends to it.
class CTracked : public IGuardedObject {
public:
    CTracked() : IGuardedObject(), m_log(nullptr) {}
    CTracked(const char* name, std::vector<std::string>* log) : IGuardedObject(name), m_log(log), m_name(name) {}
    CTracked(IGuardedObject* parent, const char* name) : IGuardedObject(parent, name), m_log(nullptr) {}
    ~CTracked() override {
        if (m_log) m_log->push_back(m_name);
    }
    std::vector<std::string>* m_log;
    std::string m_name;
};

class GuardedObjectTest : public CoreTest {
protected:
    void SetUp() override { KorInit(3); }
};

// The registry key of an object: "I" and eight lowercase hexadecimal digits.
std::string KeyOf(const IGuardedObject& o) {
    // Each list entry is itself a map whose "This" holds the object's address, so the search
    // compares addresses, not names or ids. The list is null until a first object has registered,
    // so call this only after one was constructed. An object without an entry yields an empty
    // string.
    const CValueMap* list = IGuardedObject::GetObjectList();
    for (const auto& e : *list) {
        const CValue* self = e.second->Map()->Entry("This", true);
        if (UnwrapPointer<IGuardedObject>(self) == &o) return e.first.ToString();
    }
    return std::string();
}

}  // namespace

TEST_F(GuardedObjectTest, EntriesOfLiveObjects) {
    // The start itself creates no list. It appears with the first tracked object.
    EXPECT_EQ(IGuardedObject::GetObjectList(), nullptr);
    EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 0u);

    CTracked parent;
    CTracked child(&parent, "child");
    // Only the difference is checked, so the test does not depend on ids handed out before it.
    EXPECT_EQ(child.Id(), parent.Id() + 1);
    EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 2u);

    const std::string key = KeyOf(child);
    ASSERT_TRUE(telvtest::RegexMatch(key, "I[0-9a-f]{8}")) << key;
    // Eight digits hold just the low 32 bits of the id, hence the mask. An id of 26 gives the key
    // "I0000001a", and substr(1) drops the "I" before parsing.
    EXPECT_EQ(std::stoull(key.substr(1), nullptr, 16), child.Id() & 0xFFFFFFFFu);
    const CValue* entry = CRegistry::Obj().Entry(CValue_Key(("System/GuardedObjects/" + key).c_str()));
    const CValueMap* m = entry->Map();
    EXPECT_EQ(std::string(m->Entry("Name", true)->String().c_str()), "child");
    // The entry keeps the parent's address as a signed 32-bit number: the upper half is cut off
    // and the rest may turn negative. An address 0x7FFF90001000 becomes 0x90001000, stored as
    // -1879044096. It is the address of the IGuardedObject part, hence the inner cast.
    EXPECT_EQ(m->EntryLong("Parent"),
              static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(static_cast<IGuardedObject*>(&parent)) &
                                        0xFFFFFFFFu));
    EXPECT_EQ(m->Entry("VectorizedTime", true)->GenericType(), CValue::VALTYPE_VECTOR);
    EXPECT_EQ(m->Entry("This", true)->Pointer()->Size(), 1u);

    const CValueMap* pm = CRegistry::Obj().Entry(CValue_Key(("System/GuardedObjects/" + KeyOf(parent)).c_str()))->Map();
    EXPECT_EQ(std::string(pm->Entry("Name", true)->String().c_str()), "UNKNOWN");
    EXPECT_EQ(pm->EntryLong("Parent"), 0);

    {
        CTracked passing("passing", nullptr);
        EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 3u);
    }
    EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 2u);
    // A copy shares the entry of the object it copies.
    {
        CTracked copy(child);
        EXPECT_EQ(copy.Id(), child.Id());
        EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 2u);
    }
    // The copy's destructor removed the shared entry, so just the parent is still counted although
    // child is alive until the end of the test.
    EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 1u);
}

TEST_F(GuardedObjectTest, CleanUpDeletesEveryObjectAndReportsOnRequest) {
    std::vector<std::string> deleted;
    // No pointer is kept, because the clean-up finds the objects through their entries and deletes
    // them. Whatever is listed at that moment must therefore come from new.
    new CTracked("alpha", &deleted);
    new CTracked();  // unnamed: reported without a name
    new CTracked("gamma", &deleted);
    testing::internal::CaptureStdout();
    EXPECT_EQ(IGuardedObject::CleanUpRegistry(IGuardedObject::CLEANUP_VERBOSE), 3u);
    const std::string out = testing::internal::GetCapturedStdout();
    // Three objects were deleted but two names logged, since the default constructor leaves m_log
    // null.
    EXPECT_EQ(deleted, (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 0u);
    ASSERT_NE(IGuardedObject::GetObjectList(), nullptr);  // the map stays, empty
    // The pattern also fixes the order: objects are deleted in the order of their creation.
    EXPECT_TRUE(telvtest::RegexMatch(out, "CleanUpRegistry: 3 objects found\\.\n"
                                                 "CleanUpRegistry: delete 0x[0-9a-f]+ \\( alpha \\)\n"
                                                 "CleanUpRegistry: delete 0x[0-9a-f]+\n"
                                                 "CleanUpRegistry: delete 0x[0-9a-f]+ \\( gamma \\)\n"))
        << out;

    new CTracked("silent", &deleted);
    testing::internal::CaptureStdout();
    EXPECT_EQ(IGuardedObject::CleanUpRegistry(IGuardedObject::CLEANUP_SILENT), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(deleted.back(), "silent");

    // An entry that does not point at a tracked object stops the clean-up.
    int foreign = 0;
    // The key has the usual form and the value is a pointer, so what gets refused is the type
    // behind "This".
    auto* forged = new CValueMap();
    forged->SetEntry("This", new CValuePointer<int>(&foreign));
    CRegistry::Obj().SetEntry("System/GuardedObjects/Iffffffff", forged);
    EXPECT_THROW(IGuardedObject::CleanUpRegistry(IGuardedObject::CLEANUP_SILENT), CExBadParam);
    // Takes the forged entry out so that a later clean-up, such as the one in KorExit, does not
    // meet it.
    CRegistry::Obj().Entry(CValue_Key("System/GuardedObjects"))->Map()->Clear();
}

TEST_F(CoreTest, TrackedObjectsNeedTheRegistry) {
    // Uses CoreTest directly, because GuardedObjectTest has already started with a registry and a
    // second start would change nothing.
    KorInit(0);
    EXPECT_TELV_THROW(CTracked(), BadParam, "Subsection 'System' of the registry is not available!");
    EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 0u);
    EXPECT_EQ(IGuardedObject::CleanUpRegistry(IGuardedObject::CLEANUP_VERBOSE), 0u);
}

TEST(DbgData, ByteFormLayoutAndRoundTrip) {
    CDbgData d;
    d.m_nField1 = 1;
    d.m_nField2 = -2;
    d.m_nField3 = 3;
    d.m_nField4 = -4;
    d.m_nField5 = 5;
    d.m_nField6 = 6;
    d.m_nField7 = 0x01020304;
    d.m_strText1 = "ab";
    d.m_strText2 = "";
    d.m_strText3 = "hello";
    CDbgData::m_process = 0xAABBCCDD;
    CBuffer buf;
    d.ToBuffer(buf);
    ASSERT_EQ(buf.Size(), 40u);
    // Fields 1, 2, 3, 5 and 7, then m_process, then field 6 take four bytes each, lowest byte
    // first. Field 4 follows in two bytes, then the three texts, each with its closing zero: 28 +
    // 2 + 3 + 1 + 6 = 40.
    const std::vector<unsigned char> expected = {
        1,    0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 3,   0,   0,   0,   5,   0,    0,    0,   4,   3,   2,   1,
        0xDD, 0xCC, 0xBB, 0xAA, 6,    0,    0,    0,    0xFC, 0xFF, 'a', 'b', 0,   0,    'h',  'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(std::vector<unsigned char>(buf.Ptr(), buf.Ptr() + buf.Size()), expected);

    // Cleared so that the later check proves the value came from the bytes. Being static, it is
    // shared by d and back, and comparing the two could not show it.
    CDbgData::m_process = 0;
    CDbgData back(reinterpret_cast<const char*>(buf.Ptr()), buf.Size());
    EXPECT_TRUE(back == d);
    EXPECT_EQ(CDbgData::m_process, 0xAABBCCDDu);
    CDbgData viaBuffer;
    viaBuffer.FromBuffer(buf);
    EXPECT_TRUE(viaBuffer == d);
}

TEST(DbgData, ShortOrUnterminatedBytesAreRefusedWithoutReadingBeyond) {
    CDbgData d;
    d.m_strText1 = "xyz";
    CBuffer buf;
    d.ToBuffer(buf);
    const std::size_t full = buf.Size();
    // The lengths cover no data, one byte less than the 30 bytes of numbers, the numbers without
    // any text, and a last text lacking its closing zero (35 of 36 bytes).
    for (std::size_t n : {std::size_t(0), std::size_t(29), std::size_t(30), full - 1}) {
        SCOPED_TRACE(n);
        // An exactly sized copy, so that the sanitizer sees any read beyond it.
        std::vector<char> bytes(buf.Ptr(), buf.Ptr() + n);
        char* heap = new char[n + (n == 0)];
        std::copy(bytes.begin(), bytes.end(), heap);
        EXPECT_TELV_THROW(CDbgData(heap, n), BadParam, "Corrupt debug data!");
        delete[] heap;
    }
}

TEST(DbgData, VectorFormAndDebugLevel) {
    CDbgData d;
    d.m_nField1 = 11;
    d.m_nField4 = 44;
    d.m_nField6 = 66;
    d.m_nField7 = 77;
    d.m_strText2 = "two";
    CDbgData::m_process = 1234;
    // The caller owns the vector and deletes it below. Its 11 entries are seven fields, m_process
    // and three texts, in another order than the bytes: field 4 sits at index 3 here.
    CValueVector* v = d.Vectorize();
    ASSERT_EQ(v->Size(), 11u);
    EXPECT_EQ(v->Entry(0, true)->Long(), 11);
    EXPECT_EQ(v->Entry(3, true)->Long(), 44);
    EXPECT_EQ(v->Entry(5, true)->Long(), 77);
    EXPECT_EQ(v->Entry(6, true)->Long(), 1234);
    EXPECT_EQ(std::string(v->Entry(8, true)->String().c_str()), "two");
    EXPECT_EQ(v->Entry(10, true)->Long(), 66);  // the sixth number comes last
    CDbgData::m_process = 0;
    CDbgData back;
    back.Devectorize(v);
    EXPECT_TRUE(back == d);
    EXPECT_EQ(CDbgData::m_process, 1234u);
    delete v;

    // DebugLevel returns a reference to the stored level, so assigning through it changes what
    // later calls see. The old value is put back for the tests that follow.
    std::uint32_t& level = DebugLevel();
    const std::uint32_t old = level;
    level = 3;
    EXPECT_EQ(DebugLevel(), 3u);
    level = old;
}
