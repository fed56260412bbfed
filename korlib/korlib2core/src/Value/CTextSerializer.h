// The sectioned text format of value trees and the value grammar of short texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValue.h"

namespace TELV {

class CValueMap;

// Writes value trees as readable text in the style of an INI file and reads
// them back:
//
//   [sub]
//   {
//     x = 1.5
//     list = 1,2
//   }
//   name = "abc"
//   size = 5
//
// Values follow a small grammar (DeserializeValue): "5" a long, "5.0" a double,
// "1e5" the long 100000, "0x1F" the long 31, "TRUE"/"true"/"FALSE"/"false"
// bools ("True" is a string), quoted or other texts strings, "1, 2, 3" a vector,
// "{1, 2}, {3}" a vector of vectors; "#" starts a comment.
class CTextSerializer : public CSerializer {
public:
    // Writes an indentation level as two blanks per level.
    class Indent {
    public:
        explicit Indent(int level) : m_nLevel(level) {}
        int Level() const { return m_nLevel; }

    private:
        int m_nLevel;
    };

    // strict: unsupported values fail instead of being written as a marker.
    // ordered: maps made while reading sections keep the order of the text
    // (CValueMapFifo).
    explicit CTextSerializer(bool strict = true, bool ordered = false, const char* instance = nullptr);
    CTextSerializer(const CTextSerializer& other);
    CTextSerializer& operator=(const CTextSerializer& other);
    ~CTextSerializer() override;

    using CSerializer::Deserialize;
    using CSerializer::Serialize;

    std::ostream& Serialize(const CValue* value, std::ostream& stream) override;
    // The text that the stream form writes replaces the buffer's content
    // (no terminating zero). Returns true.
    bool Serialize(const CValue* value, CBuffer& buffer) override;
    // Bytes with a line end or an equals sign outside quotation marks are a
    // section text (a new map); other bytes are one value of the grammar.
    // Bytes with a zero byte before their last one are no text: CExIo "Found
    // a zero byte at position %1: the data is not text!".
    bool Deserialize(unsigned char* data, std::size_t size, CValue*& value) override;
    // Throws the error Deserialize throws for bytes that start with these
    // (the first bytes of a file, before the rest is read).
    static void CheckHead(const unsigned char* head, std::size_t length);
    // The most bytes a read of a text of `length` bytes takes besides the
    // text itself: the copies of a line it makes while it reads the line's
    // key and value, up to four (the tree read takes more).
    static std::uint64_t ReadingMemory(std::uint64_t length);

    // The value the text suggests (a separated list gives a vector); null for
    // a null or empty text or a text without value. The caller owns it.
    static CValue* DeserializeValue(const char* text, char separator);
    // A value of the given kind from the first length characters (NPOS: all):
    // VALTYPE_NULL reads as the form above with ','; bool is true exactly for
    // "true" in any letter case; long reads an integer with automatic base
    // (0x hexadecimal, leading 0 octal); double the leading number (0.0 when
    // none); string the text. Other kinds: CExBadParam "An unsupported type
    // was provided!".
    static CValue* DeserializeValue(const char* text, std::size_t length, CValue::EnValType type);
    // Reads a section text file into the map (plain maps for its sections).
    // A file that cannot be opened, or is larger than the memory available,
    // gives CExIo "Could not open file!" (with the cause for the size); one
    // whose first bytes are no text is refused before the rest is read.
    static void DeserializeFile(const char* fileName, CValueMap* map, char separator);
    // The same into a new map that the caller owns, with ',' as separator.
    static CValueMap* DeserializeFile(const char* fileName);

    std::int8_t GetPrecision() const { return m_nPrecision; }
    char GetSeparator() const { return m_cSeparator; }
    bool IsStrict() const { return m_bStrict; }
    bool IsOrdered() const { return m_bOrdered; }

protected:
    // Writes a value (a section for a map, a key line for anything else) with
    // its name, at the nesting depth.
    virtual void SerializeHelper(std::ostream& stream, const char* name, const CValue* value, int depth);
    // Writes the text of one scalar, a nested list or the marker of an
    // unsupported value.
    virtual void SerializeSimpleValueHelper(std::ostream& stream, const CValue* value);

private:
    // True when the bytes hold no line end and no equals sign outside
    // quotation marks.
    static bool IsDataOnly(const unsigned char* data, std::size_t size);
    void WriteVectorItems(std::ostream& stream, const CValue* vector);
    void WriteUnsupported(std::ostream& stream, const CValue* value, const char* message);

    std::int8_t m_nPrecision = 8;
    char m_cSeparator = ',';
    bool m_bStrict;
    bool m_bOrdered;
};

std::ostream& operator<<(std::ostream& stream, const CTextSerializer::Indent& indent);

}  // namespace TELV
