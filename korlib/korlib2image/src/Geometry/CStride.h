// Byte strides with a channel count. Declared for later use: its only real
// constructor refuses, and the class is used for nothing beyond copying.
#pragma once

#include <cstdint>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"

namespace TELV {

// A namespace-level type name that the stride interface refers to; it has no
// definition (it is not IImage::CType).
class CType;

class CStride : public CPos {
public:
    // Always throws "Class not yet implemented and interface is subject to changes."
    CStride(const CType& type, const CSize& size);
    CStride(const CStride& other);
    CStride& operator=(const CStride& other);
    ~CStride() override;

    std::int32_t NumChannels() const { return m_nChannels; }

private:
    std::int64_t m_nReserved = 0;
    std::int32_t m_nChannels = 0;
};

}  // namespace TELV
