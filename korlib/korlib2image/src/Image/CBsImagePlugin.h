// The binary-serializer codec of images and numeric vectors.
#pragma once

#include <cstddef>

#include "korlib2core/Value/CBinarySerializer.h"

namespace TELV::Impl {

// Writes and reads the payloads of the pointer values over CImage, IImage and
// CNumericVector<short/long/float/double> for the core's binary serializer.
// Owning and non-owning pointers of one element type are one kind; reading
// always gives an owning pointer.
//
// Payload of a numeric vector: u32 element count, then the raw elements.
// Payload of an image: the pixel type's value vector (nested record; an empty
// vector stands for a null image and ends the payload), dimension count, x,
// y, z (4 bytes signed each), the attribute map (nested record), then the
// pixels: for "pointer:CImage" the whole pixel buffer, for "pointer:IImage"
// Volume * BytesPerPixel packed bytes read through an access object.
// All integers little-endian. The codec has no state of its own.
class CBsImagePlugin : public IBsPlugin {
public:
    CBsImagePlugin();
    ~CBsImagePlugin() override;

    std::size_t DoCalcSize(CBinarySerializer* serializer, const CValue* value) override;
    CValue* DoReadData(CBinarySerializer* serializer, unsigned char*& cursor, const unsigned char* end,
                       const CValue* prototype) override;
    void DoStoreData(CBinarySerializer* serializer, unsigned char*& cursor, const CValue* value) override;
};

// Registers the six type names with the serializer, tied to the codec:
// "pointer:CNumericVector:short", ":long", ":float", ":double",
// "pointer:CImage", "pointer:IImage".
void RegisterBsImageTypes(IBsPlugin* codec);

}  // namespace TELV::Impl
