// Moving single samples between image memory and the channel slots of a
// CPixel: whole-number samples (bool and uint8_t as one byte, uint16_t,
// uint32_t) through the slot's dw, floating ones (float, double) through its
// dbl. Memory is read and written unaligned.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "korlib2image/Image/CPixel.h"

namespace TELV {

template <class T>
void LoadSample(const unsigned char* p, StPixelValue& slot) {
    if constexpr (std::is_same_v<T, bool>) {
        slot.dw = *p;
    } else {
        T v;
        std::memcpy(&v, p, sizeof v);
        if constexpr (std::is_floating_point_v<T>)
            slot.dbl = v;
        else
            slot.dw = v;
    }
}

template <class T>
void StoreSample(unsigned char* p, const StPixelValue& slot) {
    if constexpr (std::is_same_v<T, bool>) {
        *p = static_cast<unsigned char>(slot.dw);
    } else {
        T v;
        if constexpr (std::is_floating_point_v<T>)
            v = static_cast<T>(slot.dbl);
        else
            v = static_cast<T>(slot.dw);
        std::memcpy(p, &v, sizeof v);
    }
}

// The pair of the two above for one sample type, chosen once.
struct StSampleCodec {
    void (*load)(const unsigned char*, StPixelValue&) = nullptr;
    void (*store)(unsigned char*, const StPixelValue&) = nullptr;
};

// The codec of a scalar sample type (SampleTypes::Scalar); both functions
// null for any other sample type, whose pixels are neither read nor written.
StSampleCodec SampleCodecOf(const std::type_info& sample);

}  // namespace TELV
