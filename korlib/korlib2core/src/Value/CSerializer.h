// The common interface of the value-tree formats and the helpers that apply
// any of them to files, streams and strings.
#pragma once

#include <cstddef>
#include <iosfwd>

#include "korlib2core/System/IObject.h"

namespace TELV {

class CBuffer;
class CValue;

// A serializer turns a value tree into bytes, piece by piece, and bytes back
// into a value tree. Callers repeat Serialize into a buffer (writing out each
// piece) until it returns true, and repeat Deserialize with the same bytes and
// the same result reference (null before the first call) until it returns
// true. A serializer object is used by one thread at a time.
class CSerializer : public IObject {
public:
    explicit CSerializer(const char* instance = nullptr);
    CSerializer(const CSerializer& other);
    CSerializer& operator=(const CSerializer& other);
    ~CSerializer() override;

    // Writes the value to the stream: every piece of the buffer form in turn;
    // a std::stringstream (exactly that type) gets a terminating NUL after the
    // text. The stream's state is not checked here.
    virtual std::ostream& Serialize(const CValue* value, std::ostream& stream);
    // Puts the next piece of the value's bytes into the buffer, replacing its
    // content; true when this piece was the last.
    virtual bool Serialize(const CValue* value, CBuffer& buffer) = 0;
    // Builds a value from the bytes into the reference; true when complete.
    virtual bool Deserialize(unsigned char* data, std::size_t length, CValue*& value) = 0;
    virtual bool SupportsDirectFileDeserialize();
    // CExUnimp "Not implemented in baseclass!" unless overridden.
    virtual CValue* DirectFileDeserialize(const char* fileName);

    // One call of the reading slot with a null result; returns the value built
    // (the caller owns it; null when none), whatever the completion flag.
    CValue* Deserialize(char* data, std::size_t length);
    bool Deserialize(CBuffer& buffer, CValue*& value);
    bool Deserialize(char* data, std::size_t length, CValue*& value);
};

// Writes the value to the file (created or truncated) with the serializer;
// deletes the serializer on every way out when deleteSerializer is true.
void SerializeFile(CSerializer* serializer, const CValue* value, const char* fileName,
                   bool deleteSerializer);
// Reads the file with the serializer. Without a target the new value is
// returned (the caller owns it); with a target the value read is moved into
// it and the target is returned. Deletes the serializer on every way out when
// deleteSerializer is true.
CValue* DeserializeFile(CSerializer* serializer, const char* fileName, bool deleteSerializer,
                        CValue* target = nullptr);
void SerializeStream(CSerializer* serializer, const CValue* value, std::ostream& stream,
                     bool deleteSerializer);
// Both always delete the serializer.
CValue* DeserializeString(CSerializer* serializer, const char* text, CValue* target = nullptr);
CValue* DeserializeStream(CSerializer* serializer, std::istream& stream, CValue* target = nullptr);

}  // namespace TELV
