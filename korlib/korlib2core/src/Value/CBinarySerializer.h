// The compact binary format of value trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

#include "korlib2core/DataPipeline/CDataPipeline.h"
#include "korlib2core/System/IObject.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Register.h"

namespace TELV {

class CBinarySerializer;
class CReadOnceBuffer;
class CString;
class CValueMap;
class IPipelineStage;

// The codec of the payload of one or more value kinds. A codec calls back into
// the serializer (CalcSize, StoreData, ReadData) for nested values.
class IBsPlugin : public IObject {
public:
    explicit IBsPlugin(const char* instance = nullptr) : IObject(instance) {}
    ~IBsPlugin() override;

    // Number of payload bytes DoStoreData writes for the value.
    virtual std::size_t DoCalcSize(CBinarySerializer* serializer, const CValue* value) = 0;
    // Reads one payload at the cursor (never beyond end), advances the
    // cursor and returns the new value (the caller owns it; null for a null
    // value). The prototype is the registered prototype of the record's type
    // id: it tells the kind and element type to build.
    virtual CValue* DoReadData(CBinarySerializer* serializer, unsigned char*& cursor, const unsigned char* end,
                               const CValue* prototype) = 0;
    // Writes the payload at the cursor and advances it.
    virtual void DoStoreData(CBinarySerializer* serializer, unsigned char*& cursor, const CValue* value) = 0;
};

// Writes a value tree as one self-describing record and reads it back:
//
//   record  = type id (u32, the CRC-32 of the registered key text)
//             payload (written by the codec of that id)
//             [meta record: the value's meta map, when it has entries]
//
// All integers are little-endian. The finished bytes pass through the
// serializer's pipeline stages (compression, cipher, Base64) in the order
// added; reading undoes them in reverse order. Both directions complete in
// one call.
//
// Reading checks every count and length against the bytes that remain before
// it allocates, and refuses trees nested deeper than MAX_DEPTH levels, so
// damaged or hostile data gives CExIo, never a crash or a huge allocation.
class CBinarySerializer : public CSerializer {
public:
    // The codec of the core's kinds: bool, long, double, string, map, vector,
    // null and the pointer values over the eight numeric element types and
    // over null elements.
    class CDefaultBsPlugin : public IBsPlugin {
    public:
        CDefaultBsPlugin();
        ~CDefaultBsPlugin() override;
        std::size_t DoCalcSize(CBinarySerializer* serializer, const CValue* value) override;
        CValue* DoReadData(CBinarySerializer* serializer, unsigned char*& cursor, const unsigned char* end,
                           const CValue* prototype) override;
        void DoStoreData(CBinarySerializer* serializer, unsigned char*& cursor, const CValue* value) override;
    };

    // Deepest nesting of containers and meta maps the reader accepts.
    static constexpr int MAX_DEPTH = 256;

    CBinarySerializer();
    // The same empty serializer; the flag is ignored.
    explicit CBinarySerializer(bool ignored);
    ~CBinarySerializer() override;

    CBinarySerializer(const CBinarySerializer&) = delete;
    CBinarySerializer& operator=(const CBinarySerializer&) = delete;

    using CSerializer::Deserialize;
    using CSerializer::Serialize;

    // Appends a stage; the serializer owns it from then on.
    void AddPipelineStage(IPipelineStage* stage);

    // The record of the value, passed through the stages, replaces the
    // buffer's content (a null value leaves it empty). Returns true. On a
    // failure the buffer is left empty.
    bool Serialize(const CValue* value, CBuffer& buffer) override;
    // Undoes the stages and reads one record; bytes after the top record are
    // ignored. Returns true; 0 bytes leave the value untouched. The value must
    // be null (CExIo "Deserializing into an existing value is not yet
    // implemented.").
    bool Deserialize(unsigned char* data, std::size_t length, CValue*& value) override;
    // Looks at the first bytes of a record before the rest is read: when
    // they already show that it is none (without stages: a first type id
    // that no codec reads), throws the error Deserialize would throw.
    void CheckHead(const unsigned char* head, std::size_t length);

    // Lends the buffer that the next reads get their bytes from (null ends
    // the loan): while a read passes over its bytes unchanged by the stages,
    // the pages it has passed are given back. The buffer is not owned.
    void ReadFrom(CReadOnceBuffer* input) { m_pInput = input; }

    // The size of the value's record, meta record included.
    std::size_t CalcSize(const CValue* value);
    // Writes the value's record at the cursor (room for CalcSize bytes) and
    // advances it.
    void StoreData(unsigned char*& cursor, const CValue* value);
    // Reads one record (with its meta record) and advances the cursor; the
    // caller owns the result.
    CValue* ReadData(unsigned char*& cursor, const unsigned char* end);

    static std::size_t CalcStringSizeHelper(const CString& text);
    static void StoreStringHelper(unsigned char*& cursor, const CString& text);
    // CExIo "Corrupt data: String input exceeds data boundaries!" when the
    // length or the text do not lie before end.
    static void ReadStringHelper(unsigned char*& cursor, const unsigned char* end, CString& text);

    static bool FitsIn32bit(unsigned long long v);
    static bool FitsIn32bit(long long v);

    // Registers the kind (the register takes the prototype) and ties its id to
    // the codec. A result other than ADD_OK is returned unchanged and nothing
    // else happens.
    static CValue_Register::EnAddSuccess RegisterType(const char* name, CValue* prototype, IBsPlugin* codec);
    // Appends a codec; the table owns it from then on.
    static void AddPlugin(IBsPlugin* codec);
    // Unregisters every kind of the codec, destroys it and removes it.
    static void RemovePlugin(IBsPlugin* codec);
    // The codec of a type id, or null.
    static IBsPlugin* GetPluginForValueId(Impl::StValueHash id);

    // The default codec (the first one added).
    static IBsPlugin* GetDefaultPlugin();
    // Creates the codec tables with the default codec (library load).
    static void CreatePluginTables();
    // Removes the default codec and destroys the tables (library unload).
    static void DestroyPluginTables();

private:
    friend class CDefaultBsPlugin;

    // The payload size of a meta map (map payload).
    std::size_t TryCalcMetaSize(const CValueMap& meta);
    static IBsPlugin* CreateDefaultBsPlugin();
    // The codec of the type id read at the cursor; CExBadParam when none.
    IBsPlugin* CodecOfRecord(const unsigned char* cursor);
    static IBsPlugin* CodecFor(const CValue* value, Impl::StValueHash& id, const char* function,
                               const CBinarySerializer* serializer);

    // The key of a map entry read from the text: the keys of one read are
    // kept (up to c_nSharedKeys different texts) and handed out again, so the
    // maps' copies of a key that repeats from map to map share one text.
    const CValue_Key& KeyOf(const CString& text);
    // Gives back the passed pages of a lent buffer once the cursor reaches
    // the next step.
    void PassedTo(const unsigned char* cursor);

    static constexpr std::size_t c_nSharedKeys = 4096;

    CDataPipeline m_Pipeline;
    int m_nDepth = 0;                 // nesting of the record being read
    std::size_t m_nInputLimit = 0;    // bytes of the outermost record being read
    std::unordered_map<std::string, CValue_Key> m_keys;  // the keys of the read
    CValue_Key m_key{CValue_Key::INVALID_KEY};  // a key beyond the kept ones
    CReadOnceBuffer* m_pInput = nullptr;  // lent; see ReadFrom
    std::uintptr_t m_nReleaseAt = UINTPTR_MAX;  // cursor at which PassedTo has work

    static std::list<IBsPlugin*>* m_pPlugins;
    static std::map<Impl::StValueHash, IBsPlugin*>* m_pHash2Plugin;
};

namespace Impl {

// Creates the value type register and the binary codec tables and registers
// the core's kinds in their fixed order (library load). Calling it again does
// nothing.
void CreateValueRegister();
// Removes the default codec with all its kinds and destroys the tables and
// the register (library unload).
void DestroyValueRegister();

}  // namespace Impl

}  // namespace TELV
