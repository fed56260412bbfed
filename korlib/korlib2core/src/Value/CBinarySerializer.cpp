/*
 * Turns value trees into a compact byte format and back. A record is a 4-byte type id, the payload
 * written by the codec registered for that id, and, when the value has meta data, a further record
 * holding the meta map. Serialize measures the tree with CalcSize, fills a buffer of that size
 * with StoreData and then runs the pipeline stages; Deserialize runs the stages first and then
 * calls ReadData. Containers recurse through the default codec, which calls back into the
 * serializer for their entries. The codec tables are static and shared by all serializers, and
 * types must be registered before their values can be written or read.
 */
#include "korlib2core/Value/CBinarySerializer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "korlib2core/DataPipeline/IPipelineStage.h"
#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/SampleDispatch.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueNull.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/Value/ValueReadHelpers.h"

namespace TELV {

// Owns the codecs; the default codec is its first element. Both tables are created and destroyed
// together.
std::list<IBsPlugin*>* CBinarySerializer::m_pPlugins = nullptr;
// Points to codecs without owning them. One codec may serve many type ids.
std::map<Impl::StValueHash, IBsPlugin*>* CBinarySerializer::m_pHash2Plugin = nullptr;

IBsPlugin::~IBsPlugin() = default;

namespace {

constexpr const char* kCorruptInput = "Corrupt data: Input exceeds data boundaries!";
// Integer steps of path keys may exceed the size of the data by this much.
constexpr std::size_t kPathIndexSlack = 4096;

// Writes the lowest byte first whatever the host's byte order: 258 becomes 02 01 00 00. The caller
// must have provided the four bytes.
void PutU32(unsigned char*& cursor, std::uint32_t v) {
    cursor[0] = static_cast<unsigned char>(v);
    cursor[1] = static_cast<unsigned char>(v >> 8);
    cursor[2] = static_cast<unsigned char>(v >> 16);
    cursor[3] = static_cast<unsigned char>(v >> 24);
    cursor += 4;
}

// The counterpart of PutU32. It checks no bounds, so callers compare Remaining with 4 beforehand.
std::uint32_t GetU32(unsigned char*& cursor) {
    const std::uint32_t v = static_cast<std::uint32_t>(cursor[0]) | (static_cast<std::uint32_t>(cursor[1]) << 8) |
                            (static_cast<std::uint32_t>(cursor[2]) << 16) |
                            (static_cast<std::uint32_t>(cursor[3]) << 24);
    cursor += 4;
    return v;
}

// Bytes between the cursor and the end (0 when the cursor is past the end).
std::size_t Remaining(const unsigned char* cursor, const unsigned char* end) {
    return cursor < end ? static_cast<std::size_t>(end - cursor) : 0;
}

// The id of the null kind, as the vector writer needs it for its holes.
Impl::StValueHash NullId() {
    static const Impl::StValueHash id = CValue_Register::Obj().ValueToId(Impl::CValueNull());
    return id;
}

// The id of the meta-map kind, computed once per process.
Impl::StValueHash MetaId() {
    static const Impl::StValueHash id = CValue_Register::Obj().ValueToId(Impl::CValueMapMeta());
    return id;
}

// The numeric element types that the default codec writes as raw elements.
bool IsNumericElement(const std::type_info& t) {
    // Elements of these types are copied as they lie in memory, so in the host's byte order,
    // unlike the counts written by PutU32. signed char is a type of its own in C++ and is not
    // accepted. A type added here also needs a registered prototype and a match in the
    // SampleTypes::Numbers dispatch of DoReadData.
    return t == typeid(unsigned char) || t == typeid(char) || t == typeid(unsigned short) || t == typeid(short) ||
           t == typeid(unsigned int) || t == typeid(int) || t == typeid(float) || t == typeid(double);
}

// Keeps the reader's nesting depth.
class CDepthGuard {
public:
    CDepthGuard(int& depth, const IObject* owner) : m_rDepth(depth) {
        if (++m_rDepth > CBinarySerializer::MAX_DEPTH) {
            // The destructor does not run when a constructor throws, so the increment is taken
            // back by hand.
            --m_rDepth;
            throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::ReadData", owner),
                        CString("Corrupt data: Values are nested deeper than %1 levels!")
                            .Arg(CBinarySerializer::MAX_DEPTH));
        }
    }
    ~CDepthGuard() { --m_rDepth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;

private:
    int& m_rDepth;
};

template <class T>
CValue* ReadNumericPointer(unsigned char*& cursor, const unsigned char* end, std::uint32_t count,
                           const IObject* codec) {
    // Computed in 64 bits so that a large count cannot wrap: 2147483648 doubles give 17179869184
    // bytes, which the next check then compares with the real input.
    const unsigned long long bytes = static_cast<unsigned long long>(count) * sizeof(T);
    // Checking before the allocation keeps a corrupt count from requesting more memory than the
    // input could fill.
    if (bytes > Remaining(cursor, end))
        throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoReadData", codec), kCorruptInput);
    if (count == 0) return new CValueOwnedPointer<T>(nullptr, 0);
    // A single object for one element, an array otherwise: the owning pointer
    // value releases its data in the matching form.
    T* data = count == 1 ? new (std::nothrow) T : new (std::nothrow) T[count];
    if (!data)
        throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoReadData", codec),
                    "Could not allocate memory for CValuePointer data.");
    std::memcpy(static_cast<void*>(data), cursor, static_cast<std::size_t>(bytes));
    cursor += bytes;
    // Until the value object exists the data belongs to this function, so a failed construction
    // must release it in the form that matches its allocation.
    try {
        return new CValueOwnedPointer<T>(data, count);
    } catch (...) {
        if (count == 1) delete data;
        else delete[] data;
        throw;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Codec tables and registration

void CBinarySerializer::CreatePluginTables() {
    // The list must be assigned before AddPlugin is called, since AddPlugin calls back here while
    // it is null. Adding the default codec first is what lets GetDefaultPlugin return the front
    // element.
    if (m_pPlugins) return;
    m_pPlugins = new std::list<IBsPlugin*>();
    m_pHash2Plugin = new std::map<Impl::StValueHash, IBsPlugin*>();
    AddPlugin(CreateDefaultBsPlugin());
}

// Removes codecs from the back, so the default codec goes last. Both tables must still exist
// during the loop because RemovePlugin edits them.
void CBinarySerializer::DestroyPluginTables() {
    if (!m_pPlugins) return;
    while (!m_pPlugins->empty()) RemovePlugin(m_pPlugins->back());
    delete m_pHash2Plugin;
    delete m_pPlugins;
    m_pHash2Plugin = nullptr;
    m_pPlugins = nullptr;
}

IBsPlugin* CBinarySerializer::CreateDefaultBsPlugin() {
    return new CDefaultBsPlugin();
}

// Ties a type to a codec in two steps: the register takes the prototype, then the id maps to the
// codec. Any answer other than ADD_OK leaves the codec map unchanged. The codec is not entered in
// the owning list here, so it must also go through AddPlugin, or RemovePlugin will not find it.
CValue_Register::EnAddSuccess CBinarySerializer::RegisterType(const char* name, CValue* prototype,
                                                              IBsPlugin* codec) {
    if (!m_pHash2Plugin) CreatePluginTables();
    const CValue_Register::EnAddSuccess result = CValue_Register::Obj().Add(name, prototype);
    if (result != CValue_Register::ADD_OK) return result;
    // The register keeps the prototype on ADD_OK.
    m_pHash2Plugin->emplace(CValue_Register::Obj().ValueToId(*prototype), codec);
    return CValue_Register::ADD_OK;
}

// Takes ownership: RemovePlugin deletes the codec later. Adding alone selects it for no type; that
// takes RegisterType.
void CBinarySerializer::AddPlugin(IBsPlugin* codec) {
    if (!m_pPlugins) CreatePluginTables();
    m_pPlugins->push_back(codec);
}

// Unregisters the types of the codec before deleting it, so no id is left pointing to a dead codec
// or known without one. A codec that is not in the list is neither touched nor deleted.
void CBinarySerializer::RemovePlugin(IBsPlugin* codec) {
    if (!m_pPlugins) return;
    auto pos = std::find(m_pPlugins->begin(), m_pPlugins->end(), codec);
    if (pos == m_pPlugins->end()) return;
    for (auto it = m_pHash2Plugin->begin(); it != m_pHash2Plugin->end();) {
        if (it->second == codec) {
            CValue_Register::Obj().Delete(it->first);
            // erase returns the following element, so the loop goes on without using the
            // invalidated iterator.
            it = m_pHash2Plugin->erase(it);
        } else {
            ++it;
        }
    }
    m_pPlugins->erase(pos);
    delete codec;
}

IBsPlugin* CBinarySerializer::GetDefaultPlugin() {
    if (!m_pPlugins) CreatePluginTables();
    return m_pPlugins->front();
}

// Null means that the id has no codec or that the tables do not exist; CodecFor and CodecOfRecord
// turn this into an exception.
IBsPlugin* CBinarySerializer::GetPluginForValueId(Impl::StValueHash id) {
    if (!m_pHash2Plugin) return nullptr;
    auto it = m_pHash2Plugin->find(id);
    return it == m_pHash2Plugin->end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// The serializer

CBinarySerializer::CBinarySerializer() : CSerializer(nullptr) {}

CBinarySerializer::CBinarySerializer(bool) : CSerializer(nullptr) {}

CBinarySerializer::~CBinarySerializer() = default;

void CBinarySerializer::AddPipelineStage(IPipelineStage* stage) {
    m_Pipeline.AddStage(stage);
}

// Hands back the id along with the codec, so StoreData need not look it up twice. The value must
// not be null.
IBsPlugin* CBinarySerializer::CodecFor(const CValue* value, Impl::StValueHash& id, const char* function,
                                       const CBinarySerializer* serializer) {
    id = CValue_Register::Obj().ValueToId(*value);
    IBsPlugin* codec = GetPluginForValueId(id);
    if (!codec)
        throw CExBadParam(TELV_EXLOC(function, serializer),
                          CString("Unable to serialize a value of type '%1'!").Arg(Impl::TypeName(value->Type())));
    return codec;
}

// Must mirror StoreData byte for byte. A long without meta data takes 4 + 4 = 8 bytes; a vector
// holding that long and a hole takes 4 for its id, 4 for the count, 8 and 4, so 20.
std::size_t CBinarySerializer::CalcSize(const CValue* value) {
    Impl::StValueHash id;
    IBsPlugin* codec = CodecFor(value, id, "TELV::CBinarySerializer::CalcSize", this);
    std::size_t size = 4 + codec->DoCalcSize(this, value);
    const CValueMap& meta = value->Meta();
    if (meta.Size() > 0) size += CalcSize(&meta);
    return size;
}

// Gives the payload size of a meta map: the count and its entries, without the 4-byte record id
// that CalcSize adds.
std::size_t CBinarySerializer::TryCalcMetaSize(const CValueMap& meta) {
    std::size_t size = 4;
    for (auto it = meta.begin(); it != meta.end(); ++it) size += 4 + it->first.Length() + CalcSize(it->second);
    return size;
}

// Checks no bounds: the cursor must point to at least CalcSize(value) writable bytes. It ends just
// behind the record.
void CBinarySerializer::StoreData(unsigned char*& cursor, const CValue* value) {
    Impl::StValueHash id;
    IBsPlugin* codec = CodecFor(value, id, "TELV::CBinarySerializer::StoreData", this);
    cursor += id.Insert(cursor);
    codec->DoStoreData(this, cursor, value);
    const CValueMap& meta = value->Meta();
    // An empty meta map leaves no trace in the output, which is why CalcSize applies the same
    // condition.
    if (meta.Size() > 0) StoreData(cursor, &meta);
}

// Reads one record with its optional meta record, moves the cursor behind them and returns a new
// value that the caller owns. A null record gives a null pointer, so null does not mean failure;
// failures are thrown.
CValue* CBinarySerializer::ReadData(unsigned char*& cursor, const unsigned char* end) {
    if (reinterpret_cast<std::uintptr_t>(cursor) >= m_nReleaseAt) PassedTo(cursor);
    if (Remaining(cursor, end) < 4)
        throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::ReadData", this),
                    "Corrupt Data: ReadData() exceeds data boundaries!");
    CDepthGuard depth(m_nDepth, this);
    // Depth 1 is the outermost record, so the limit covers the whole input and stays fixed while
    // nested records are read.
    if (m_nDepth == 1) m_nInputLimit = Remaining(cursor, end);
    // Throws on an unknown id, so the prototype lookup below deals only with ids that have a
    // codec.
    IBsPlugin* codec = CodecOfRecord(cursor);
    Impl::StValueHash id;
    cursor += id.Extract(cursor);
    const CValue* prototype = CValue_Register::Obj().IdToValue(id);
    // Held by a unique_ptr because reading the meta record may still throw.
    std::unique_ptr<CValue> value(codec->DoReadData(this, cursor, end, prototype));

    // Meta data is optional and has no flag of its own, so the next id is peeked at. The cursor
    // stays put unless that id is the meta map's; otherwise the bytes belong to the next record.
    // Fewer than 4 bytes cannot hold an id.
    if (Remaining(cursor, end) >= 4) {
        Impl::StValueHash next;
        next.Extract(cursor);
        if (next == MetaId()) {
            std::unique_ptr<CValue> meta(ReadData(cursor, end));
            // For a null value the meta record is still consumed, so the cursor ends up right, but
            // its content is dropped.
            if (value && meta) value->Meta().Move(*meta);
        }
    }
    return value.release();
}

// A null value gives an empty buffer and true, matching Deserialize, which accepts length 0. The
// buffer is filled only at the end, so after an exception it does not hold a partial record.
bool CBinarySerializer::Serialize(const CValue* value, CBuffer& buffer) {
    buffer.Free();
    if (!value) return true;
    const std::size_t size = CalcSize(value);
    CBuffer record(size);
    unsigned char* cursor = record.Ptr();
    StoreData(cursor, value);
    // The comparison comes after the writing, so a codec must never write more than its DoCalcSize
    // announced.
    if (static_cast<std::size_t>(cursor - record.Ptr()) != size)
        throw CException(TELV_EXLOC("TELV::CBinarySerializer::Serialize", this),
                         "A codec wrote another number of bytes than it announced!");
    // The stages see the whole record at once; true selects the storing direction, and Deserialize
    // passes false.
    m_Pipeline.Run(true, &record);
    buffer.Assign(record);
    return true;
}

// Only looks at the id and leaves the cursor alone. Four readable bytes are required.
IBsPlugin* CBinarySerializer::CodecOfRecord(const unsigned char* cursor) {
    Impl::StValueHash id;
    id.Extract(cursor);
    IBsPlugin* codec = GetPluginForValueId(id);
    if (!codec)
        throw CExBadParam(TELV_EXLOC("TELV::CBinarySerializer::ReadData", this),
                          "Unknown value type - can not be deserialized!");
    return codec;
}

// Allows an unknown leading type to be refused from the first bytes alone. With fewer than 4 bytes
// it accepts without looking.
void CBinarySerializer::CheckHead(const unsigned char* head, std::size_t length) {
    // Stages change the bytes: only their own reading can tell.
    if (m_Pipeline.Size() == 0 && length >= 4) CodecOfRecord(head);
}

// Length 0 succeeds and leaves value as it was; otherwise value must be null on entry. It is
// assigned only after ReadData returns, so it stays null when reading throws. The caller owns the
// result.
bool CBinarySerializer::Deserialize(unsigned char* data, std::size_t length, CValue*& value) {
    if (length == 0) return true;
    CBuffer bytes(data, length);
    m_Pipeline.Run(false, &bytes);
    if (value)
        throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::Deserialize", this),
                    "Deserializing into an existing value is not yet implemented.");
    unsigned char* cursor = bytes.Ptr();
    m_nDepth = 0;
    // The kept keys and the release of passed pages last for this read only.
    struct CReadScope {
        CBinarySerializer& self;
        // Runs on exceptions too, so no cached key or release address carries over to the next
        // read.
        ~CReadScope() {
            self.m_keys.clear();
            self.m_key = CValue_Key(CValue_Key::INVALID_KEY);
            self.m_nReleaseAt = UINTPTR_MAX;
        }
    } scope{*this};
    // Releasing applies only while the cursor points into the input object itself. If the bytes
    // lie elsewhere, m_nReleaseAt is not set and ReadData does not report its progress.
    if (m_pInput && m_pInput->Holds(cursor)) m_nReleaseAt = m_pInput->NextRelease();
    value = ReadData(cursor, cursor + bytes.Size());
    return true;
}

// Shares the key objects of repeated texts up to c_nSharedKeys. Beyond that the result refers to
// m_key, which the next uncached text overwrites, so the reference must be used before another
// call.
const CValue_Key& CBinarySerializer::KeyOf(const CString& text) {
    auto found = m_keys.find(text);
    if (found != m_keys.end()) return found->second;
    if (m_keys.size() < c_nSharedKeys) return m_keys.emplace(text, CValue_Key(text)).first->second;
    m_key = CValue_Key(text);
    return m_key;
}

// Called when the cursor has reached m_nReleaseAt. Reports the progress to the input and fetches
// the next address to wait for, so ReadData normally needs just one comparison per record.
void CBinarySerializer::PassedTo(const unsigned char* cursor) {
    m_pInput->PassedTo(cursor);
    m_nReleaseAt = m_pInput->NextRelease();
}

// Four bytes for the length and no terminator: "abc" takes 7.
std::size_t CBinarySerializer::CalcStringSizeHelper(const CString& text) {
    return text.Length() + 4;
}

void CBinarySerializer::StoreStringHelper(unsigned char*& cursor, const CString& text) {
    PutU32(cursor, static_cast<std::uint32_t>(text.Length()));
    if (text.Length() > 0) std::memcpy(cursor, text.data(), text.Length());
    cursor += text.Length();
}

void CBinarySerializer::ReadStringHelper(unsigned char*& cursor, const unsigned char* end, CString& text) {
    if (Remaining(cursor, end) < 4)
        throw CExIo(TELV_EXLOC0("TELV::CBinarySerializer::ReadStringHelper"),
                    "Corrupt data: String input exceeds data boundaries!");
    // Works on a copy, so the caller's cursor moves only when length and text both fit. A length
    // of 10 with 6 bytes left throws.
    unsigned char* p = cursor;
    const std::uint32_t n = GetU32(p);
    if (n > Remaining(p, end))
        throw CExIo(TELV_EXLOC0("TELV::CBinarySerializer::ReadStringHelper"),
                    "Corrupt data: String input exceeds data boundaries!");
    // Length-counted: the text keeps every byte, zero bytes included.
    text.Set("", 0);
    text.assign(reinterpret_cast<const char*>(p), n);
    cursor = p + n;
}

// The largest value that fits is 4294967295.
bool CBinarySerializer::FitsIn32bit(unsigned long long v) {
    return v < (1ULL << 32);
}

// Accepts -2147483648 to 2147483647, both included.
bool CBinarySerializer::FitsIn32bit(long long v) {
    return v >= -(1LL << 31) && v <= (1LL << 31) - 1;
}

// ---------------------------------------------------------------------------
// The default codec

CBinarySerializer::CDefaultBsPlugin::CDefaultBsPlugin() : IBsPlugin(nullptr) {}

CBinarySerializer::CDefaultBsPlugin::~CDefaultBsPlugin() = default;

namespace {

// DoStoreData narrows counts to 32 bits without checking, so it depends on this test having run in
// the measuring pass.
void RequireCount(unsigned long long count, const CValue* value, const IObject* codec) {
    if (!CBinarySerializer::FitsIn32bit(count))
        throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoCalcSize", codec),
                    CString("A value of type '%1' is too large for the binary format!")
                        .Arg(Impl::TypeName(value->Type())));
}

}  // namespace

// Gives the payload size only; CalcSize adds the id and meta data. Unsupported kinds throw here,
// before Serialize has allocated or written anything.
std::size_t CBinarySerializer::CDefaultBsPlugin::DoCalcSize(CBinarySerializer* serializer, const CValue* value) {
    switch (value->GenericType()) {
        case CValue::VALTYPE_BOOL:
            return 1;
        case CValue::VALTYPE_LONG:
            return 4;
        case CValue::VALTYPE_DOUBLE:
            return 8;
        case CValue::VALTYPE_STRING: {
            const CString& text = value->String();
            RequireCount(text.Length(), value, this);
            return CalcStringSizeHelper(text);
        }
        case CValue::VALTYPE_MAP: {
            const CValueMap* map = value->Map();
            RequireCount(map->Size(), value, this);
            std::size_t size = 4;
            for (auto it = map->begin(); it != map->end(); ++it) {
                const unsigned int keyLength = it->first.Length();
                RequireCount(keyLength, value, this);
                // For a map with "ab" set to true this adds 4 + 2 + 5 = 11, so the payload is 15
                // bytes with the count.
                size += 4 + keyLength + serializer->CalcSize(it->second);
            }
            return size;
        }
        case CValue::VALTYPE_VECTOR: {
            const CValueVector* vector = value->Vector();
            RequireCount(vector->size(), value, this);
            std::size_t size = 4;
            // Null and invalid entries both count as holes and cost just the 4-byte null id.
            // DoStoreData has to use the same test, or the sizes differ.
            for (const CValue* entry : *vector)
                size += (entry && entry->IsValid()) ? serializer->CalcSize(entry) : 4;
            return size;
        }
        case CValue::VALTYPE_POINTER: {
            const CValuePointerBase* pointer = value->Pointer();
            const std::type_info& element = value->ElementType();
            if (IsNumericElement(element)) {
                RequireCount(pointer->Size(), value, this);
                return 4 + pointer->Bytes();
            }
            // Null elements have no data, so only the count is stored.
            if (element == typeid(Impl::CValueNull)) return 4;
            throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoCalcSize", this),
                        CString("Unsupported pointer elements found: '%1'!").Arg(Impl::TypeName(element)));
        }
        case CValue::VALTYPE_NULL:
            return 0;
        default:
            throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoCalcSize", this),
                        CString("Unable to serialize a value of type '%1'!").Arg(Impl::TypeName(value->Type())));
    }
}

void CBinarySerializer::CDefaultBsPlugin::DoStoreData(CBinarySerializer* serializer, unsigned char*& cursor,
                                                      const CValue* value) {
    switch (value->GenericType()) {
        case CValue::VALTYPE_BOOL:
            *cursor++ = value->Bool() ? 1 : 0;
            return;
        case CValue::VALTYPE_LONG:
            // Keeps the low 32 bits, so -1 becomes FF FF FF FF; DoReadData restores the sign
            // through int32_t.
            PutU32(cursor, static_cast<std::uint32_t>(value->Long()));
            return;
        case CValue::VALTYPE_DOUBLE: {
            const double d = value->Double();
            std::uint64_t bits;
            // Copying the bits keeps the exact value, and writing the low half first makes the
            // order independent of the host.
            std::memcpy(&bits, &d, 8);
            PutU32(cursor, static_cast<std::uint32_t>(bits));
            PutU32(cursor, static_cast<std::uint32_t>(bits >> 32));
            return;
        }
        case CValue::VALTYPE_STRING:
            StoreStringHelper(cursor, value->String());
            return;
        case CValue::VALTYPE_MAP: {
            const CValueMap* map = value->Map();
            PutU32(cursor, map->Size());
            for (auto it = map->begin(); it != map->end(); ++it) {
                // Keys are written as text with their length and follow the map's iteration order,
                // so reading has to build the key objects anew.
                const char* key = it->first.ToString();
                const unsigned int keyLength = it->first.Length();
                PutU32(cursor, keyLength);
                std::memcpy(cursor, key, keyLength);
                cursor += keyLength;
                serializer->StoreData(cursor, it->second);
            }
            return;
        }
        case CValue::VALTYPE_VECTOR: {
            const CValueVector* vector = value->Vector();
            PutU32(cursor, static_cast<std::uint32_t>(vector->size()));
            for (const CValue* entry : *vector) {
                if (entry && entry->IsValid())
                    serializer->StoreData(cursor, entry);
                else
                    cursor += NullId().Insert(cursor);  // a hole is a null record
            }
            return;
        }
        case CValue::VALTYPE_POINTER: {
            const CValuePointerBase* pointer = value->Pointer();
            PutU32(cursor, static_cast<std::uint32_t>(pointer->Size()));
            if (value->ElementType() == typeid(Impl::CValueNull)) return;
            const std::size_t bytes = pointer->Bytes();
            // The guard avoids handing memcpy a possibly null source for an empty pointer value.
            if (bytes > 0) std::memcpy(cursor, pointer->Void(), bytes);
            cursor += bytes;
            return;
        }
        case CValue::VALTYPE_NULL:
            return;
        default:
            throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoStoreData", this),
                        CString("Value type '%1' is not supported for serialization!")
                            .Arg(Impl::TypeName(value->Type())));
    }
}

// The prototype belonging to the record's id selects the format; the id itself is already
// consumed. Bounds are checked before each read, and partly built containers are held by
// unique_ptr so that a corrupt entry further down frees them.
CValue* CBinarySerializer::CDefaultBsPlugin::DoReadData(CBinarySerializer* serializer, unsigned char*& cursor,
                                                        const unsigned char* end, const CValue* prototype) {
    // Captures the cursor by reference, so it measures from the current position at the time of
    // the call.
    auto need = [&](std::size_t n) {
        if (Remaining(cursor, end) < n)
            throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoReadData", this), kCorruptInput);
    };
    switch (prototype->GenericType()) {
        case CValue::VALTYPE_BOOL:
            need(1);
            // Any byte other than zero reads as true.
            return new CValueBool(*cursor++ != 0);
        case CValue::VALTYPE_LONG:
            need(4);
            return new CValueLong(static_cast<std::int32_t>(GetU32(cursor)));
        case CValue::VALTYPE_DOUBLE: {
            need(8);
            // The halves are read in separate statements because GetU32 moves the cursor and the
            // low half comes first.
            std::uint64_t bits = GetU32(cursor);
            bits |= static_cast<std::uint64_t>(GetU32(cursor)) << 32;
            double d;
            std::memcpy(&d, &bits, 8);
            return new CValueDouble(d);
        }
        case CValue::VALTYPE_STRING: {
            std::unique_ptr<CValueString> text(new CValueString());
            ReadStringHelper(cursor, end, text->String());
            return text.release();
        }
        case CValue::VALTYPE_VECTOR: {
            need(4);
            const std::uint32_t count = GetU32(cursor);
            // Every slot takes at least a null record of 4 bytes.
            if (count > Remaining(cursor, end) / 4) need(static_cast<std::size_t>(count) * 4);
            std::unique_ptr<CValueVector> vector(new CValueVector());
            // Comes after the count check, so the slots allocated are bounded by the input: with
            // 10 bytes left, a count of 3 exceeds 10 / 4 = 2 and throws.
            vector->Resize(count, true);
            for (std::uint32_t i = 0; i < count; ++i) {
                CValue* entry = serializer->ReadData(cursor, end);
                // A null record sets nothing, so the slot stays a hole and later entries keep
                // their index.
                if (entry) vector->SetEntry(CValue_Key(i), entry);
            }
            return vector.release();
        }
        case CValue::VALTYPE_MAP: {
            need(4);
            const std::uint32_t count = GetU32(cursor);
            // Every entry takes at least a key length and a record id.
            if (count > Remaining(cursor, end) / 8) need(static_cast<std::size_t>(count) * 8);
            std::unique_ptr<CValueMap> map(new CValueMap());
            for (std::uint32_t i = 0; i < count; ++i) {
                CString text;
                ReadStringHelper(cursor, end, text);
                std::unique_ptr<CValue> entry(serializer->ReadData(cursor, end));
                if (!entry) continue;  // an entry holding a null value is dropped
                // The key is looked up only after the entry has been read, since nested maps call
                // KeyOf too and may overwrite m_key. The last argument bounds integer steps in
                // path keys: an input of 100 bytes allows 100 + 4096 = 4196.
                Impl::StoreReadValue(map.get(), serializer->KeyOf(text), entry.release(),
                                     serializer->m_nInputLimit + kPathIndexSlack);
            }
            return map.release();
        }
        case CValue::VALTYPE_POINTER: {
            need(4);
            const std::uint32_t count = GetU32(cursor);
            const std::type_info& element = prototype->ElementType();
            // Picks the reader from the prototype's element type at run time: a float prototype
            // leads to ReadNumericPointer<float>. The second lambda handles element types that are
            // not in the list.
            return DispatchSampleType<SampleTypes::Numbers>(
                element,
                [&](auto tag) -> CValue* {
                    return ReadNumericPointer<typename decltype(tag)::type>(cursor, end, count, this);
                },
                [&]() -> CValue* {
                    if (element == typeid(Impl::CValueNull)) return new CValueOwnedPointer<Impl::CValueNull>(nullptr, 0);
                    throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoReadData", this),
                                "Could not allocate memory for CValuePointer data.");
                });
        }
        case CValue::VALTYPE_NULL:
            // ReadData passes this null on; a vector turns it into a hole and a map drops the
            // entry.
            return nullptr;
        default:
            throw CExIo(TELV_EXLOC("TELV::CBinarySerializer::CDefaultBsPlugin::DoReadData", this),
                        "Value type unsupported - cannot deserialize.");
    }
}

// ---------------------------------------------------------------------------
// The core's kinds

namespace Impl {

void CreateValueRegister() {
    CValue_Register::CreateObj();
    // "null" is the first type registered below, so knowing it means the core's kinds were set up
    // before, and a repeated call adds nothing.
    if (CValue_Register::Obj().Knows("null")) return;
    // Must come before GetDefaultPlugin, whose codec is shared by all the kinds below.
    CBinarySerializer::CreatePluginTables();
    IBsPlugin* codec = CBinarySerializer::GetDefaultPlugin();

    CBinarySerializer::RegisterType("null", new CValueNull(), codec);
    CBinarySerializer::RegisterType("bool", new CValueBool(false), codec);
    CBinarySerializer::RegisterType("long", new CValueLong(0), codec);
    CBinarySerializer::RegisterType("double", new CValueDouble(0.0), codec);
    CBinarySerializer::RegisterType("string", new CValueString(), codec);
    CBinarySerializer::RegisterType("map", new CValueMap(), codec);
    CBinarySerializer::RegisterType("vector", new CValueVector(), codec);
    CBinarySerializer::RegisterType("MetaMap", new CValueMapMeta(), codec);
    // Non-owning prototypes first; the owning classes share their identity, so
    // their registrations answer ADD_TYPE_EXISTS and add nothing.
    for (int owning = 0; owning < 2; ++owning) {
        // The null pointer argument only carries the element type into the generic lambda and is
        // never dereferenced.
        auto proto = [owning](auto* tag) -> CValue* {
            using T = std::remove_pointer_t<decltype(tag)>;
            if (owning) return new CValueOwnedPointer<T>(nullptr, 0);
            return new CValuePointer<T>(nullptr, 0);
        };
        CBinarySerializer::RegisterType("pointer:uint8", proto(static_cast<unsigned char*>(nullptr)), codec);
        CBinarySerializer::RegisterType("pointer:int8", proto(static_cast<char*>(nullptr)), codec);
        CBinarySerializer::RegisterType("pointer:uint16", proto(static_cast<unsigned short*>(nullptr)), codec);
        CBinarySerializer::RegisterType("pointer:int16", proto(static_cast<short*>(nullptr)), codec);
        CBinarySerializer::RegisterType("pointer:uint32", proto(static_cast<unsigned int*>(nullptr)), codec);
        CBinarySerializer::RegisterType("pointer:int32", proto(static_cast<int*>(nullptr)), codec);
        CBinarySerializer::RegisterType("pointer:float", proto(static_cast<float*>(nullptr)), codec);
        CBinarySerializer::RegisterType("pointer:double", proto(static_cast<double*>(nullptr)), codec);
        CBinarySerializer::RegisterType("pointer:null", proto(static_cast<CValueNull*>(nullptr)), codec);
    }
}

// The codec tables go first, because removing a codec deletes its types from the register, which
// must still exist then.
void DestroyValueRegister() {
    CBinarySerializer::DestroyPluginTables();
    CValue_Register::DestroyObj();
}

}  // namespace Impl

}  // namespace TELV
