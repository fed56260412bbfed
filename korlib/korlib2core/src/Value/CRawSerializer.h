// The raw format: the bare bytes of a pointer value.
#pragma once

#include "korlib2core/Value/CSerializer.h"

namespace TELV {

// The raw format: the bare bytes of a pointer value, nothing else. Reading
// gives an owning pointer value over char elements.
class CRawSerializer : public CSerializer {
public:
    CRawSerializer();
    ~CRawSerializer() override;

    using CSerializer::Deserialize;
    using CSerializer::Serialize;

    // Always CExUnimp "CRawSerializer does not support serialize to stream!".
    std::ostream& Serialize(const CValue* value, std::ostream& stream) override;
    // The pointer value's bytes (element count times element size) in one
    // piece; a null value gives an empty piece. A value that is no pointer
    // value: CExBadParam "Input value must be a pointer type!".
    bool Serialize(const CValue* value, CBuffer& buffer) override;
    // The result must be null on entry (CExBadParam "Value pointer must be
    // NULL!"); 0 bytes give no value.
    bool Deserialize(unsigned char* data, std::size_t length, CValue*& value) override;

private:
    CRawSerializer(const CRawSerializer&);
    CRawSerializer& operator=(const CRawSerializer&);
};

}  // namespace TELV
