// The flat configuration format of value maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "korlib2core/Value/CSerializer.h"

namespace TELV {

class CValue_Key;

// Writes a map as a commented configuration text of "key value" lines, with
// one level of sections, and reads such a text back into a map:
//
//   ##################################################
//   ##### created by korlib2core::CConfigSerializer
//
//   count 5
//   ########### SECTION [net]
//   [net]
//   host example
//
// The value lines of the root come first, then the sections, each in key
// order. Longs, doubles and strings are written plainly (strings unquoted); values
// are read back through the value grammar of the text format, so a value may
// come back as another kind (the string 12 as a long, 2.0 as a long).
class CConfigSerializer : public CSerializer {
public:
    CConfigSerializer();
    ~CConfigSerializer() override;

    using CSerializer::Deserialize;
    using CSerializer::Serialize;

    std::ostream& Serialize(const CValue* value, std::ostream& stream) override;
    // The text followed by one zero byte replaces the buffer's content.
    bool Serialize(const CValue* value, CBuffer& buffer) override;
    // A new map read from the bytes; 0 bytes leave the value empty. Bytes
    // with a zero byte before their last one (the buffer form's closing one)
    // are no configuration text: CExIo "Found a zero byte at position %1: the
    // data is not a configuration text.".
    bool Deserialize(unsigned char* data, std::size_t size, CValue*& value) override;
    // Throws the error Deserialize throws for bytes that start with these
    // (the first bytes of a file, before the rest is read).
    static void CheckHead(const unsigned char* head, std::size_t length);
    // The most bytes a read of a text of `length` bytes takes besides the
    // text itself: the copies of a line it makes while it reads the line's
    // key and value, up to four (the map read takes more).
    static std::uint64_t ReadingMemory(std::uint64_t length);

private:
    void SerializationHelper(std::ostream& stream, const CValue* value);
    void SerializationHelperSimpleValue(std::ostream& stream, const char* key, const CValue* value);
};

}  // namespace TELV
