#include "korlib2core/Value/CRawSerializer.h"

#include <cstring>
#include <memory>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

CRawSerializer::CRawSerializer() : CSerializer(nullptr) {}

CRawSerializer::~CRawSerializer() = default;

std::ostream& CRawSerializer::Serialize(const CValue*, std::ostream&) {
    throw CExUnimp(TELV_EXLOC("TELV::CRawSerializer::Serialize", this),
                   "CRawSerializer does not support serialize to stream!");
}

bool CRawSerializer::Serialize(const CValue* value, CBuffer& buffer) {
    buffer.Free();
    if (!value) return true;
    if (value->GenericType() != CValue::VALTYPE_POINTER)
        throw CExBadParam(TELV_EXLOC("TELV::CRawSerializer::Serialize", this), "Input value must be a pointer type!");
    const CValuePointerBase* pointer = value->Pointer();
    const std::size_t bytes = pointer->Bytes();
    if (bytes > 0) buffer.Copy(static_cast<const unsigned char*>(pointer->Void()), bytes, 0);
    return true;
}

bool CRawSerializer::Deserialize(unsigned char* data, std::size_t length, CValue*& value) {
    if (value) throw CExBadParam(TELV_EXLOC("TELV::CRawSerializer::Deserialize", this), "Value pointer must be NULL!");
    if (length == 0) return true;
    // A single object for one byte, an array otherwise, as the owning pointer
    // value releases it.
    char* block = length == 1 ? new char : new char[length];
    std::memcpy(block, data, length);
    try {
        value = new CValueOwnedPointer<char>(block, length);
    } catch (...) {
        if (length == 1) delete block;
        else delete[] block;
        throw;
    }
    return true;
}

}  // namespace TELV
