// The register of value kinds: ids, keys, prototypes and the refusals of Add.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueNull.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Register.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// A value class of its own that counts its destructions.
template <int Tag>
class CCountedValue : public CValue {
public:
    // Each Tag makes a separate class with its own typeid and its own counter, so CCountedValue<2>
    // and CCountedValue<3> are two classes to the register and are counted apart. The counter is
    // static, so a test that checks it sets it to 0 first.
    static int destroyed;
    CCountedValue() : CValue(&typeid(CCountedValue)) {}
    ~CCountedValue() override { ++destroyed; }
    // Ownership is ignored because there is no data to share. A clone is a full object, and its
    // destruction counts too.
    CValue* Clone(EnTfOwnership) const override { return new CCountedValue(); }
    CValue& Copy(const CValue&, EnTfOwnership, bool) override { return *this; }
    bool Equal(const CValue& other) const override { return other.Type() == Type(); }
    // The same generic kind as the core's long. CCountedValue<0> is still reported as not
    // registered, so the register goes by the class and not by this kind.
    EnValType GenericType() const override { return VALTYPE_LONG; }
};
template <int Tag>
int CCountedValue<Tag>::destroyed = 0;

// One expected row of the register. The id must be the hash of the key, while a kind may occur in
// several rows: "map" and "MetaMap" are both VALTYPE_MAP.
struct CoreKind {
    const char* key;
    std::uint32_t id;
    CValue::EnValType kind;
};

// The core's kinds with their ids as every stored binary file carries them.
const CoreKind kCoreKinds[] = {
    {"null", 0x25CBFC4F, CValue::VALTYPE_NULL},
    {"bool", 0x55813692, CValue::VALTYPE_BOOL},
    {"long", 0x3B97A968, CValue::VALTYPE_LONG},
    {"double", 0xDAE7F2EF, CValue::VALTYPE_DOUBLE},
    {"string", 0x9EBEB2A9, CValue::VALTYPE_STRING},
    {"map", 0x93ADAABB, CValue::VALTYPE_MAP},
    {"vector", 0x1B6E485B, CValue::VALTYPE_VECTOR},
    {"MetaMap", 0x3BE0B60E, CValue::VALTYPE_MAP},
    {"pointer:uint8", 0xB6A7B9BE, CValue::VALTYPE_POINTER},
    {"pointer:int8", 0x1E39FAE3, CValue::VALTYPE_POINTER},
    {"pointer:uint16", 0xE015F86F, CValue::VALTYPE_POINTER},
    {"pointer:int16", 0xF5674B65, CValue::VALTYPE_POINTER},
    {"pointer:uint32", 0xD54E5EF4, CValue::VALTYPE_POINTER},
    {"pointer:int32", 0xC03CEDFE, CValue::VALTYPE_POINTER},
    {"pointer:float", 0xEF242546, CValue::VALTYPE_POINTER},
    {"pointer:double", 0xC51BF0FA, CValue::VALTYPE_POINTER},
    {"pointer:null", 0x7D80837F, CValue::VALTYPE_POINTER},
};

}  // namespace

// Walks every row round the full circle: key to id, id to prototype, and the prototype back to its
// key and id.
TEST(ValueRegister, CoreKindsHaveTheirCrcIdsAndPrototypes) {
    CValue_Register& reg = CValue_Register::Obj();
    for (const CoreKind& k : kCoreKinds) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(Impl::StValueHash::FromKey(k.key).m_nHash, k.id);
        // ASSERT and not EXPECT, because IdToValue and KeyToValue throw for something unknown and
        // the lines below use the prototype at once.
        ASSERT_TRUE(reg.Knows(k.key));
        ASSERT_TRUE(reg.Knows(Impl::StValueHash(k.id)));
        const CValue* prototype = reg.IdToValue(Impl::StValueHash(k.id));
        // Compares addresses: the id and the key must lead to the same prototype object, not to
        // two equal ones.
        EXPECT_EQ(prototype, reg.KeyToValue(k.key));
        EXPECT_EQ(prototype->GenericType(), k.kind);
        EXPECT_STREQ(reg.ValueToKey(*prototype), k.key);
        EXPECT_EQ(reg.ValueToId(*prototype).m_nHash, k.id);
        // A pointer prototype stands for its element type only, so it has no data: null address,
        // size 0 and nothing owned.
        if (k.kind == CValue::VALTYPE_POINTER) {
            EXPECT_FALSE(prototype->Pointer()->IsOwned());
            EXPECT_EQ(prototype->Pointer()->Size(), 0u);
            EXPECT_EQ(prototype->VoidPointer(), nullptr);
        }
    }
    // The table can't tell MetaMap from map, as both have the kind VALTYPE_MAP, so the class
    // itself is checked here.
    EXPECT_EQ(reg.KeyToValue("MetaMap")->Type(), typeid(Impl::CValueMapMeta));
    // In C++ char, signed char and unsigned char are three distinct types. The key says int8, but
    // the element type is plain char, and a pointer to signed char would not match it.
    EXPECT_EQ(reg.KeyToValue("pointer:int8")->ElementType(), typeid(char));
    EXPECT_EQ(reg.KeyToValue("pointer:null")->ElementType(), typeid(Impl::CValueNull));
}

// Checks the hash against an independent CRC-32, so that an error made both in FromKey and in the
// table above would still show.
TEST(ValueRegister, IdsAgreeWithZlibCrc32) {
    TELV_REQUIRE_PYTHON("zlib");
    std::ostringstream script;
    script << "import zlib\n";
    // Prints one line per kind in table order; the loop below reads the lines back in that same
    // order. Both sides print eight hex digits with leading zeros, so the texts can be compared
    // directly.
    for (const CoreKind& k : kCoreKinds) script << "print('%08X' % zlib.crc32(b'" << k.key << "'))\n";
    const auto result = telvtest::RunPython(script.str());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    for (const CoreKind& k : kCoreKinds) {
        std::string line;
        std::getline(lines, line);
        char ours[16];
        std::snprintf(ours, sizeof ours, "%08X", Impl::StValueHash::FromKey(k.key).m_nHash);
        EXPECT_EQ(line, ours) << k.key;
    }
}

TEST(ValueRegister, LookupsByKeyAreExactAndByClass) {
    CValue_Register& reg = CValue_Register::Obj();
    EXPECT_TRUE(reg.Knows("long"));
    EXPECT_FALSE(reg.Knows("Long"));
    // The cast picks the key overload, since Knows also takes ids and values. A null key is simply
    // unknown and does not throw.
    EXPECT_FALSE(reg.Knows(static_cast<const char*>(nullptr)));
    // The 5 plays no part: a value is looked up by its class, and its content need not match the
    // prototype.
    EXPECT_STREQ(reg.ValueToKey(CValueLong(5)), "long");
    EXPECT_EQ(reg.ValueToId(CValueDouble(1.0)).m_nHash, 0xDAE7F2EFu);
    EXPECT_EQ(reg.IdToValue(Impl::StValueHash(0xDAE7F2EFu))->GenericType(), CValue::VALTYPE_DOUBLE);

    // An owning pointer value is the kind of the non-owning one.
    float data[2] = {1, 2};
    CValuePointer<float> plain(data, 2);
    CValueOwnedPointer<float> owned(new float[3], 3);
    // Owned and plain pointers are different classes but share key and id, so key and id alone
    // don't tell whether a value owns its data.
    EXPECT_STREQ(reg.ValueToKey(owned), "pointer:float");
    EXPECT_EQ(reg.ValueToId(owned), reg.ValueToId(plain));
    EXPECT_FALSE(reg.KeyToValue("pointer:float")->Pointer()->IsOwned());
}

TEST(ValueRegister, FailuresNameTheirSubject) {
    CValue_Register& reg = CValue_Register::Obj();
    CCountedValue<0> unregistered;
    // The unknown id is one below that of "double". As unsigned it is 3672634094, but the message
    // prints it as a signed 32-bit number: 3672634094 - 4294967296 = -622333202. The class rows
    // leave the text before CCountedValue<0> open with '.*'.
    telvtest::ExpectExceptionTable({
        {"unknown id printed signed", [&] { reg.IdToValue(Impl::StValueHash(0xDAE7F2EEu)); },
         {telvtest::ExKind::NoData, "ID '-622333202' is not registered!", "TELV::CValue_Register::IdToValue"}},
        {"unknown key", [&] { reg.KeyToValue("Long"); },
         {telvtest::ExKind::NoData, "Key 'Long' is not registered!", "TELV::CValue_Register::KeyToValue"}},
        {"unregistered class (id)", [&] { reg.ValueToId(unregistered); },
         {telvtest::ExKind::NoData, "Value '.*CCountedValue<0>' is not registered!", "", true}},
        {"unregistered class (key)", [&] { reg.ValueToKey(unregistered); },
         {telvtest::ExKind::NoData, "Value '.*CCountedValue<0>' is not registered!", "", true}},
    });
}

// When Add throws, the value still belongs to the caller. When it returns a result, even one for a
// duplicate, the register has taken the value.
TEST(ValueRegister, AddRefusesMissingArgumentsWithoutTakingThem) {
    CValue_Register& reg = CValue_Register::Obj();
    CCountedValue<1>::destroyed = 0;
    auto* value = new CCountedValue<1>();
    EXPECT_TELV_THROW(reg.Add("", value), BadParam, "Parameter 'szKey' is missing!");
    EXPECT_TELV_THROW(reg.Add(nullptr, value), BadParam, "Parameter 'szKey' is missing!");
    EXPECT_TELV_THROW(reg.Add("x:test", nullptr), BadParam, "Parameter 'pVal' is missing!");
    EXPECT_EQ(CCountedValue<1>::destroyed, 0);
    EXPECT_FALSE(reg.Knows(*value));
    EXPECT_FALSE(reg.Knows("x:test"));
    // Right only because each Add above threw; after a returned result this would destroy the
    // object a second time.
    delete value;
}

TEST(ValueRegister, DuplicatesAreResultsAndTheRegisterOwnsThePrototype) {
    CValue_Register& reg = CValue_Register::Obj();
    // A class already registered: nothing changes, the prototype is destroyed.
    const CValue* longPrototype = reg.KeyToValue("long");
    EXPECT_EQ(reg.Add("long", new CValueLong(1)), CValue_Register::ADD_TYPE_EXISTS);
    // The address is unchanged, so the old prototype stayed and the new CValueLong(1) did not
    // replace it.
    EXPECT_EQ(reg.KeyToValue("long"), longPrototype);

    // A new kind, then a second class under the same key.
    CCountedValue<2>::destroyed = 0;
    CCountedValue<3>::destroyed = 0;
    // Kept for comparing addresses only. After ADD_OK the register owns the object, and after the
    // Delete below the pointer must not be used.
    auto* first = new CCountedValue<2>();
    ASSERT_EQ(reg.Add("test:shared", first), CValue_Register::ADD_OK);
    // ADD_KEY_EXISTS is not a plain refusal: the new class is registered under the key, but its
    // prototype is destroyed and lookups by key or id go on returning the first one.
    EXPECT_EQ(reg.Add("test:shared", new CCountedValue<3>()), CValue_Register::ADD_KEY_EXISTS);
    EXPECT_EQ(CCountedValue<3>::destroyed, 1);
    CCountedValue<3> second;
    EXPECT_TRUE(reg.Knows(second));
    EXPECT_STREQ(reg.ValueToKey(second), "test:shared");
    const Impl::StValueHash id = reg.ValueToId(second);
    EXPECT_EQ(id, Impl::StValueHash::FromKey("test:shared"));
    EXPECT_EQ(reg.IdToValue(id), first);
    EXPECT_EQ(reg.KeyToValue("test:shared"), first);

    // Delete removes every class of the id, its key and its prototype.
    reg.Delete(id);
    // Has to be checked before the temporary CCountedValue<2> further down, whose own destruction
    // raises this counter as well.
    EXPECT_EQ(CCountedValue<2>::destroyed, 1);
    EXPECT_FALSE(reg.Knows("test:shared"));
    EXPECT_FALSE(reg.Knows(id));
    EXPECT_FALSE(reg.Knows(second));
    EXPECT_TELV_THROW(reg.ValueToId(CCountedValue<2>()), NoData, CString("Value '%1' is not registered!")
                                                                  .Arg(Impl::TypeName(typeid(CCountedValue<2>))));
    reg.Delete(id);  // an unknown id changes nothing
    EXPECT_TRUE(reg.Knows("long"));
}

TEST(ValueRegister, DeleteOfAPointerKindCoversBothClasses) {
    CValue_Register& reg = CValue_Register::Obj();
    // Uses a 64-bit element because the core has no pointer kind for it; a core element type would
    // give ADD_TYPE_EXISTS here. This one call registers the owning class too, which is why the
    // next Add finds its type taken.
    ASSERT_EQ(reg.Add("pointer:test64", new CValuePointer<std::uint64_t>(nullptr, 0)), CValue_Register::ADD_OK);
    EXPECT_EQ(reg.Add("pointer:test64", new CValueOwnedPointer<std::uint64_t>(nullptr, 0)),
              CValue_Register::ADD_TYPE_EXISTS);
    CValueOwnedPointer<std::uint64_t> owned(new std::uint64_t(7), 1);
    EXPECT_STREQ(reg.ValueToKey(owned), "pointer:test64");
    reg.Delete(Impl::StValueHash::FromKey("pointer:test64"));
    EXPECT_FALSE(reg.Knows("pointer:test64"));
    EXPECT_FALSE(reg.Knows(owned));
    EXPECT_TELV_THROW(reg.ValueToId(owned), NoData,
                      CString("Value '%1' is not registered!").Arg(Impl::TypeName(owned.Type())));
}

TEST(ValueRegister, KeysWithTheSameCrcLeaveNothingBehindWhenDeleted) {
    // "plumless" and "buckeroo" have the same CRC-32.
    ASSERT_EQ(Impl::StValueHash::FromKey("plumless"), Impl::StValueHash::FromKey("buckeroo"));
    CValue_Register& reg = CValue_Register::Obj();
    ASSERT_EQ(reg.Add("plumless", new CCountedValue<4>()), CValue_Register::ADD_OK);
    // The class is new but the id is taken, so the result is ADD_KEY_EXISTS although the two key
    // texts differ.
    EXPECT_EQ(reg.Add("buckeroo", new CCountedValue<5>()), CValue_Register::ADD_KEY_EXISTS);
    // Each class remembers the key it was added with, even when that key can't be looked up
    // itself.
    EXPECT_STREQ(reg.ValueToKey(CCountedValue<5>()), "buckeroo");
    EXPECT_FALSE(reg.Knows("buckeroo"));  // the key table holds the first key only
    // Deleting works by id, so the hash of "plumless" also removes the class that was added as
    // "buckeroo".
    reg.Delete(Impl::StValueHash::FromKey("plumless"));
    EXPECT_FALSE(reg.Knows("plumless"));
    EXPECT_FALSE(reg.Knows("buckeroo"));
    EXPECT_FALSE(reg.Knows(CCountedValue<4>()));
    EXPECT_FALSE(reg.Knows(CCountedValue<5>()));
}

TEST(ValueRegister, IdsTravelLittleEndian) {
    unsigned char bytes[4];
    const Impl::StValueHash id(0x3B97A968u);
    // Insert and Extract return the number of bytes they used. The low byte comes first:
    // 0x3B97A968 becomes 68 A9 97 3B, whatever the byte order of the machine.
    EXPECT_EQ(id.Insert(bytes), 4);
    EXPECT_EQ(bytes[0], 0x68);
    EXPECT_EQ(bytes[1], 0xA9);
    EXPECT_EQ(bytes[2], 0x97);
    EXPECT_EQ(bytes[3], 0x3B);
    Impl::StValueHash back;
    EXPECT_EQ(back.Extract(bytes), 4);
    EXPECT_EQ(back, id);
    // As signed numbers 0x80000000 would be negative and sort before 1.
    EXPECT_TRUE(Impl::StValueHash(1) < Impl::StValueHash(0x80000000u));  // compared unsigned
    EXPECT_EQ(Impl::StValueHash().m_nHash, 0u);
}
