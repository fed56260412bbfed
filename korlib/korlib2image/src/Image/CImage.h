// The in-memory image: all pixels in one block of memory.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CPixel.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelSamples.h"
#include "korlib2core/System/CBuffer.h"

namespace TELV {

class CValueMap;

// An image whose pixels lie in one buffer. The sample of channel 0 at (x, y, z)
// is at x*stride.x + y*stride.y + z*stride.z from the buffer start. Planar
// types keep each channel in a dense plane of its own after the previous one;
// IMAGE_RGB_8I, IMAGE_RGBA_8I and IMAGE_BGRA_8I keep the channels of a pixel
// side by side. Pixel memory is not initialised.
//
//   CImage img(IMAGE_GREY_16, CSize(256, 256, 64));   // automatic strides
//   std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
//   auto* p = reinterpret_cast<std::uint16_t*>(a->Ptr());
//
// The image takes no locks. Size and strides cannot change while one of its
// access objects is acquired; every access object must be deleted before the
// image.
class CImage : public IImage {
public:
    // The access object of an in-memory image.
    class CAccess : public IImage::IAccess {
    public:
        // A permanent object is acquired over the whole image; any other
        // starts released and joins the image's access list.
        CAccess(CImage* image, bool permanent, bool readOnly);
        ~CAccess() override;
        CAccess(const CAccess&) = delete;
        CAccess& operator=(const CAccess&) = delete;

        void Acquire(const CPos& start, const CPos& end, EnMode mode) const override;
        void Release() const override;
        void GetPixel(const CPos& p, CPixel& pixel) const override;
        // Writes all channels of the pixel at an image position (no
        // acquisition needed, no bounds check).
        void SetPixel(const CPos& p, const CPixel& pixel) const;
        const CUniPtr Channel(int channel) const override;
        CUniPtr Channel(int channel) override;
        CSize& Size() override;
        const CSize& Size() const override;
        const CSize& Stride() const override;
        const unsigned char* Ptr() const override;
        unsigned char* Ptr() override;
        const IImage& Image() const override;

        bool IsAcquired() const { return m_bAcquired; }
        bool IsPermanent() const { return m_bPermanent; }
        bool IsReadOnly() const { return m_bReadOnly; }
        const CPos& Start() const { return m_start; }

    private:
        friend class CImage;

        unsigned char* RegionPtr() const;

        CImage* m_pImage;
        mutable CPos m_start;
        mutable CSize m_region;
        bool m_bPermanent;
        mutable bool m_bAcquired;
        bool m_bReadOnly;
    };


    // A new image with its own memory and an empty attribute map. A stride
    // whose x is 0 asks for the automatic strides.
    CImage(const CType& type, const CSize& size, const CSize& stride = CSize(0, 0, 0));
    // As above, but a non-null data pointer is used as the pixel memory
    // without taking it over (the caller keeps it alive and frees it), a
    // non-null attribute map and a non-null access object are taken over (the
    // latter as the permanent whole-image access object).
    CImage(const CType& type, const CSize& size, void* data, CValueMap* attributes, CAccess* access,
           const CSize& stride);
    // A deep copy: attributes, type, a buffer owning a copy of the bytes, size
    // and strides.
    CImage(const CImage& other);
    CImage& operator=(const CImage&) = delete;
    ~CImage() override;

    // A new access object of this image that the caller owns; with acquire
    // true it is acquired over the whole image with MODE_READWRITE.
    const CAccess* CreateAccess(bool acquire) const override;
    CAccess* CreateAccess(bool acquire) override;
    const CValueMap& Attributes() const override { return *m_pAttributes; }
    CValueMap& Attributes() override { return *m_pAttributes; }
    const CType& Type() const override { return m_type; }
    const CSize& Size() const override { return m_size; }
    // Writable size record (no check is made).
    CSize& Size() { return m_size; }
    const CSize& Size3() const { return m_size; }
    const CSize& Stride() const { return m_stride; }
    const CSize& Stride3() const { return m_stride; }
    // The stride record becomes a copy (dimension count included); no check.
    void SetStride(const CSize& stride) { m_stride = stride; }
    const CBuffer& Buffer() const { return *m_pBuffer; }
    CBuffer& Buffer() { return *m_pBuffer; }
    // The permanent access object, always acquired over the whole image.
    const CAccess& Access() const { return *m_pAccess; }
    CAccess& Access() { return *m_pAccess; }
    // Deletes the permanent access object and takes the argument over in its place.
    void SetAccess(CAccess* access);

    // Nothing happens when the size stays and the buffer is not empty.
    // Otherwise new, uninitialised memory of the new size; the strides are
    // taken from stride, or computed when stride.x is 0.
    virtual CImage& Resize(const CSize& size, const CSize& stride);
    // Shows the caller's memory with this size and automatic strides; the
    // memory is not taken over.
    void Assign(const CSize& size, void* data);

    // Copy one channel of the region from start to end (inclusive) out of or
    // into the image; the caller's memory is addressed through its strides
    // (packed forms: bytes per channel, * w, * w * h). Neither side is bounds-
    // checked beyond the region test of Acquire.
    void Export(const CSize& start, const CSize& end, std::int32_t channel, void* dest,
                const CSize& destStride) const;
    void Export(const CSize& start, const CSize& end, std::int32_t channel, void* dest) const;
    void Import(const CSize& start, const CSize& end, std::int32_t channel, const void* src,
                const CSize& srcStride);
    void Import(const CSize& start, const CSize& end, std::int32_t channel, const void* src);

    // Byte offset of channel k from channel 0 at the same position.
    std::uint64_t ChannelOffset(int channel) const;

    // The byte count of the pixel buffer of an image of this type and size:
    // bytes per pixel * w * y (* z for a 3-D size), w = x (ALIGN_1) or x + 15
    // (ALIGN_16). Refuses other alignments and counts of 2^64 or more.
    static std::uint64_t CalcBufferSize(const CType& type, const CSize& size);
    // The automatic strides of an image of this type and size (dimension
    // count of the size).
    static CSize CalcStrides(const CType& type, const CSize& size);

private:
    void InitLayout();
    std::uint64_t BufferBytes(const CSize& size) const { return CalcBufferSize(m_type, size); }
    void ComputeAutoStrides() { m_stride = CalcStrides(m_type, m_size); }
    void SetSizeAndStride(const CSize& size, const CSize& stride);
    void FinishStrides(const CSize& stride);
    void CheckNoActiveAccess(const char* function) const;
    void AdoptAccess(CAccess* access);
    void CopyChannel(const CSize& start, const CSize& end, std::int32_t channel, unsigned char* other,
                     const CSize& otherStride, bool toImage) const;
    void ReadPixel(std::uint64_t offset, CPixel& pixel) const;
    void WritePixel(std::uint64_t offset, const CPixel& pixel) const;
    std::uint64_t PosOffset(const CPos& p) const;

    CValueMap* m_pAttributes = nullptr;
    CType m_type;
    CBuffer* m_pBuffer = nullptr;
    CAccess* m_pAccess = nullptr;
    CSize m_size;
    CSize m_stride;
    mutable std::vector<CAccess*> m_accessList;
    // Derived from the type once.
    bool m_bInterleavedLayout = false;
    StSampleCodec m_codec;  // how GetPixel and SetPixel move samples
};

}  // namespace TELV
