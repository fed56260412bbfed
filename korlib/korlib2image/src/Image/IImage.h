// The abstract image, its pixel types and its access objects.
//
// Pixel data is reached only through access objects: create one, acquire a
// region (start and end inclusive), walk the samples through the pointer and
// the byte strides, release, and delete the access object before the image.
//
//   std::unique_ptr<IImage::IAccess> a(image.CreateAccess(false));
//   a->Acquire(CPos(0, 0, 0), CPos(w - 1, h - 1, d - 1), IImage::IAccess::MODE_READ);
//   const CSize& n = a->Size();        // extent of the region
//   const CSize& s = a->Stride();      // byte steps along x, y, z
//   const unsigned char* base = a->Ptr();
//   for (int64_t k = 0; k < n.z; ++k)
//       for (int64_t j = 0; j < n.y; ++j) {
//           const unsigned char* row = base + j * s.y + k * s.z;
//           for (int64_t i = 0; i < n.x; ++i) use(row[i * s.x]);
//       }
//   a->Release();
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CPixel.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CValueMap;
class CValueVector;

class IImage {
public:
    // Row alignment of a pixel type.
    enum EnAlignment : std::int32_t {
        ALIGN_1 = 1,   // rows packed, buffer without alignment
        ALIGN_16 = 2   // rows padded to a multiple of 16 bytes, buffer on a 16-byte boundary
    };

    // The pixel type of an image: sample type, colour model, channel count,
    // bytes per channel and per pixel, interleaving, row alignment and, for the
    // predefined types, a predefined id (1..17; 0 for any other type).
    class CType : public IVectorizable {
    public:
        static constexpr bool c_isInterleaved = true;
        static constexpr bool c_isNonInterleaved = false;

        // Bytes per pixel = channels * bytes per channel.
        CType(const std::type_info* sampleType, const std::string& colorModel, std::uint16_t channels,
              std::uint16_t bytesPerChannel, bool interleaved = c_isNonInterleaved,
              EnAlignment alignment = ALIGN_1, std::uint16_t predefinedId = 0);
        // A copy of the predefined type with this name text ("IMAGE_GREY_8",
        // case-sensitive); CExBadParam "Unknown image type string: '%1'!" otherwise.
        explicit CType(const char* name);
        // An empty colour model, then Devectorize.
        explicit CType(const CValueVector* vector);
        CType(const CType& other);
        CType& operator=(const CType& other);
        ~CType() override;

        const std::type_info& CppTypeInfo() const { return *m_pSampleType; }
        const std::string& ColorModel() const { return m_strColorModel; }
        std::uint16_t ColorChannels() const { return m_nChannels; }
        std::uint16_t BytesPerChannel() const { return m_nBytesPerChannel; }
        std::uint16_t BytesPerPixel() const { return m_nBytesPerPixel; }
        bool IsInterleaved() const { return m_bInterleaved; }
        EnAlignment Alignment() const { return m_eAlignment; }
        std::uint16_t PredefinedType() const { return m_nPredefinedId; }

        // The name text of the first predefined type equal to this one, or
        // null; the text is static.
        const char* ToString() const;

        // Predefined id != 0: one long, the id. Otherwise six entries: sample
        // type id, colour-model id, channels, bytes per channel (longs),
        // interleaved (bool), alignment (long).
        CValueVector* Vectorize() const override;
        void Devectorize(const CValueVector* vector) override;
        using IVectorizable::Devectorize;

        // Equal ids (not 0), or the same fields apart from bytes per pixel and id.
        friend bool operator==(const CType& a, const CType& b);

    private:
        const std::type_info* m_pSampleType;
        std::string m_strColorModel;
        std::uint16_t m_nChannels;
        std::uint16_t m_nBytesPerChannel;
        std::uint16_t m_nBytesPerPixel;
        bool m_bInterleaved;
        EnAlignment m_eAlignment;
        std::uint16_t m_nPredefinedId;
    };

    // The access object of an image (see the header comment).
    class IAccess {
    public:
        // Only the bit 2 is tested: it asks for writing. MODE_WRITE alone
        // means write-only.
        enum EnMode : std::int32_t { MODE_READ = 1, MODE_WRITE = 2, MODE_READWRITE = 3 };

        // The first sample of one channel in the acquired region and the
        // sample type.
        struct CUniPtr {
            unsigned char* pData;
            const std::type_info* pType;

            template <class T>
            T* As() const {
                return reinterpret_cast<T*>(pData);
            }
        };

        IAccess() = default;
        IAccess(const IAccess&) = default;
        IAccess& operator=(const IAccess&) = default;
        virtual ~IAccess();

        // Start and end inclusive on every axis of the image.
        virtual void Acquire(const CPos& start, const CPos& end, EnMode mode) const = 0;
        virtual void Release() const = 0;
        // Reads the pixel at an image position; the pixel's flag stays.
        virtual void GetPixel(const CPos& p, CPixel& pixel) const = 0;
        virtual const CUniPtr Channel(int channel) const = 0;
        virtual CUniPtr Channel(int channel) = 0;
        // Extent of the acquired region.
        virtual CSize& Size() = 0;
        virtual const CSize& Size() const = 0;
        // Byte steps along x, y, z in the memory that Ptr points into.
        virtual const CSize& Stride() const = 0;
        // The region's first sample (channel 0).
        virtual const unsigned char* Ptr() const = 0;
        virtual unsigned char* Ptr() = 0;
        virtual const IImage& Image() const = 0;

        // A whole-number pixel with all slots 0, filled by GetPixel.
        CPixel Pixel(const CPos& p) const;
        CPixel Pixel(const CPos& p);
    };

    IImage() = default;
    IImage(const IImage&) {}
    IImage& operator=(const IImage&) { return *this; }
    virtual ~IImage();

    // A new access object that the caller owns (delete it before the image);
    // with acquire true it is acquired over the whole image for reading and
    // writing.
    virtual const IAccess* CreateAccess(bool acquire) const = 0;
    virtual IAccess* CreateAccess(bool acquire) = 0;
    virtual const CValueMap& Attributes() const = 0;
    virtual CValueMap& Attributes() = 0;
    virtual const CType& Type() const = 0;
    virtual const CSize& Size() const = 0;
};

bool operator==(const IImage::CType& a, const IImage::CType& b);
inline bool operator!=(const IImage::CType& a, const IImage::CType& b) {
    return !(a == b);
}

// The predefined pixel types, built when the library is loaded.
extern const IImage::CType IMAGE_UNKNOWN;
extern const IImage::CType IMAGE_BINARY_FG;
extern const IImage::CType IMAGE_BINARY_BG;
extern const IImage::CType IMAGE_BOOL;
extern const IImage::CType IMAGE_GREY_8;
extern const IImage::CType IMAGE_GREY_16;
extern const IImage::CType IMAGE_GREY_32;
extern const IImage::CType IMAGE_GREY_F;
extern const IImage::CType IMAGE_GREY_D;
extern const IImage::CType IMAGE_RGB_8;
extern const IImage::CType IMAGE_RGB_16;
extern const IImage::CType IMAGE_RGB_F;
extern const IImage::CType IMAGE_RGB_8I;
extern const IImage::CType IMAGE_RGBA_8I;
extern const IImage::CType IMAGE_BGRA_8I;
extern const IImage::CType IMAGE_COMPLEX_F;

// A predefined type and its name text.
struct StImgTypeToName {
    const IImage::CType* pType;
    const char* szName;
};

// An empty record, the sixteen predefined types in table order, an empty
// record. Walk it from index 1 until the type pointer is null.
extern const StImgTypeToName g_predefImageTypes[18];

}  // namespace TELV
