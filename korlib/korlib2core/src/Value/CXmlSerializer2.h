// The XML format of value trees: writer and reader.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "korlib2core/Value/CSerializer.h"

namespace TELV {

class CValueMap;
class CValue_Key;

// Writes a map or a vector as an XML document and reads such documents back.
//
//   <?xml version="1.0" encoding="iso-8859-1"?>
//   <config
//     xmlns:schema="..."
//     xmlns:val="..."
//     xmlns:ser="...">
//
//     <long id="count">5</long>
//   </config>
//
// Elements: map, vector, bool, long, double, string and binary (pointer values,
// their codec's payload in Base64); the reader also takes vec_bool, vec_long,
// vec_double and vec_string. Meta data travels as attributes (a name a:b is
// the entry b of the meta sub-map a); the meta entries "ser/Skip" (bool) and
// "ser/NumWidth" (long) steer the writer.
//
// External entities (<!ENTITY name SYSTEM "file"> in the document type,
// referenced as the whole text of a map or vector element) are read only from
// relative paths inside the document's own folder, at most
// MAX_ENTITY_DEPTH files deep. The document folder is the folder of the file
// being read (set by DeserializeFile) or, for documents read from memory, the
// folder given with SetDocumentFolder (the current directory when none).
// One document with everything its entities pull in reads at most
// MAX_ENTITY_FILES entity files and MAX_ENTITY_BYTES bytes of them, so that
// entity files naming each other several times cannot fan out.
namespace Impl {
struct StEntityBudget;
}

class CXmlSerializer2 : public CSerializer {
public:
    // Emit the inline document type; off unless a program switches it on.
    static bool m_bDoValidation;
    // Deepest chain of external entity files.
    static constexpr int MAX_ENTITY_DEPTH = 8;
    // Most entity files (counted at every reference) and most bytes of them
    // that one document may expand to.
    static constexpr int MAX_ENTITY_FILES = 1024;
    static constexpr std::uint64_t MAX_ENTITY_BYTES = 64ull << 20;

    explicit CXmlSerializer2(bool validate = false, bool compactVectors = false, const char* instance = nullptr);
    // The defaults, then Init(options).
    explicit CXmlSerializer2(const CValueMap* options, const char* instance = nullptr);
    CXmlSerializer2(const CXmlSerializer2& other);
    CXmlSerializer2& operator=(const CXmlSerializer2& other);
    ~CXmlSerializer2() override;

    // Takes "Validate", "CompactVectors", "SkipWs", "WrapBinary" (bools) and
    // "DoublePrecision" (long) from the map when present; a null map changes
    // nothing.
    void Init(const CValueMap* options);

    using CSerializer::Deserialize;
    using CSerializer::Serialize;

    // Writes the document and flushes the stream.
    std::ostream& Serialize(const CValue* value, std::ostream& stream) override;
    // The document's text (without terminating zero) replaces the buffer's
    // content. Doubles are written with 6 significant digits here, whatever
    // the configured precision. Returns true.
    bool Serialize(const CValue* value, CBuffer& buffer) override;
    // Parses the bytes into a new root container (a map or a vector).
    bool Deserialize(unsigned char* data, std::size_t size, CValue*& value) override;
    // Looks at the first bytes of a document before the rest is read: when
    // they already show that it is none (no element starts it), throws the
    // error Deserialize would throw for the whole.
    void CheckHead(const unsigned char* head, std::size_t length);
    bool SupportsDirectFileDeserialize() override;
    // The file read through the file helper, as a map.
    CValue* DirectFileDeserialize(const char* fileName) override;

    // Reads an XML value file into a new map that the caller owns.
    static CValueMap* DeserializeFile(const char* fileName);

    // Writes one value as an element (no document frame), indented for the
    // level.
    void SerializeSingleValue(std::ostream& stream, const CValue_Key& key, const CValue* value, std::int32_t level);
    // The recursive entry writer: the value as an element with the key as its
    // id; numWidth zero-pads an integer id.
    void SerializeFileEntries(std::ostream& stream, const CValue_Key& key, const CValue* value, std::int32_t level,
                              bool inVector, int numWidth);

    bool GetValidate() const { return m_bValidate; }
    bool GetCompactVectors() const { return m_bCompactVectors; }
    bool GetSkipWs() const { return m_bSkipWs; }
    bool GetWrapBinary() const { return m_bWrapBinary; }
    std::int32_t GetDoublePrecision() const { return m_nDoublePrecision; }

    // The folder against which external entities of documents read from
    // memory are resolved; the empty text means the current directory.
    void SetDocumentFolder(const char* folder) { m_strDocumentFolder = folder ? folder : ""; }
    const std::string& GetDocumentFolder() const { return m_strDocumentFolder; }
    // How many entity files deep the documents read by this object lie.
    void SetEntityDepth(int depth) { m_nEntityDepth = depth; }
    int GetEntityDepth() const { return m_nEntityDepth; }
    // The expansion budget of the document that references the documents read
    // by this object (null: each document read starts its own); not owned.
    void SetEntityBudget(Impl::StEntityBudget* budget) { m_pEntityBudget = budget; }

private:
    // Writes the element; false when the value was skipped ("ser/Skip").
    bool WriteEntry(std::ostream& stream, const CValue_Key& key, const CValue* value, std::int32_t level,
                    bool inVector, int numWidth);
    void WriteMap(std::ostream& stream, const CValue_Key& key, const CValue* value, std::int32_t level,
                  int numWidth);
    void WriteVector(std::ostream& stream, const CValue_Key& key, const CValue* value, std::int32_t level,
                     bool inVector, int numWidth);
    void WriteDouble(std::ostream& stream, double number, bool compact);
    void WriteBinary(std::ostream& stream, const CValue_Key& key, const CValue* value, std::int32_t level,
                     int numWidth);

    bool m_bValidate;
    bool m_bCompactVectors;
    bool m_bSkipWs = true;
    bool m_bWrapBinary = false;
    std::int32_t m_nDoublePrecision = 6;

    std::string m_strDocumentFolder;
    int m_nEntityDepth = 0;
    Impl::StEntityBudget* m_pEntityBudget = nullptr;
};

}  // namespace TELV
