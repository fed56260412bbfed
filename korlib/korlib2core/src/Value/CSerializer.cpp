#include "korlib2core/Value/CSerializer.h"

#include <ostream>
#include <sstream>
#include <typeinfo>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"

namespace TELV {

CSerializer::CSerializer(const char* instance) : IObject(instance) {}

CSerializer::CSerializer(const CSerializer& other) = default;

CSerializer& CSerializer::operator=(const CSerializer& other) = default;

CSerializer::~CSerializer() = default;

std::ostream& CSerializer::Serialize(const CValue* value, std::ostream& stream) {
    CBuffer buffer;
    bool done = false;
    do {
        done = Serialize(value, buffer);
        if (buffer.Size() > 0)
            stream.write(reinterpret_cast<const char*>(buffer.Ptr()),
                         static_cast<std::streamsize>(buffer.Size()));
    } while (!done);
    // Text formats read from a string stream expect a terminated text.
    if (typeid(stream) == typeid(std::stringstream)) stream << std::ends;
    return stream;
}

bool CSerializer::SupportsDirectFileDeserialize() {
    return false;
}

CValue* CSerializer::DirectFileDeserialize(const char*) {
    throw CExUnimp(TELV_EXLOC("TELV::CSerializer::DirectFileDeserialize", this), "Not implemented in baseclass!");
}

CValue* CSerializer::Deserialize(char* data, std::size_t length) {
    CValue* value = nullptr;
    Deserialize(reinterpret_cast<unsigned char*>(data), length, value);
    return value;
}

bool CSerializer::Deserialize(CBuffer& buffer, CValue*& value) {
    return Deserialize(buffer.Ptr(), buffer.Size(), value);
}

bool CSerializer::Deserialize(char* data, std::size_t length, CValue*& value) {
    return Deserialize(reinterpret_cast<unsigned char*>(data), length, value);
}

}  // namespace TELV
