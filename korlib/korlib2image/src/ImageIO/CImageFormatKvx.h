// The KVX format: a small binary format of two-dimensional images.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/ImageIO/CImageFormat.h"

namespace TELV {

class CImage;

// A 38-byte general header ("TELV", byte-order mark 1, version, kind 0 for an
// image), a local header (image type, width, height as 16-bit numbers, and
// one more byte 1 for type 1), then the pixel planes as they lie in memory:
//   type 0 IMAGE_RGB_8 (three byte planes), 1 IMAGE_GREY_8, 2 IMAGE_RGB_F
//   (three float planes), 3 IMAGE_GREY_16; type 4 (BGRA) is recognised but
//   not supported.
// The byte-order mark tells a reader whether to swap the header numbers; the
// pixel data is never swapped. Width and height are 16-bit fields and the
// header holds no depth, so the writer refuses images wider or higher than
// 32767 pixels and volumes of more than one slice.
class CImageFormatKvx : public CImageFormat {
public:
    static constexpr std::int32_t KVX_WRITE_FILE_VERSION = 2;

    CImageFormatKvx(std::iostream& stream, EnStreamDirection direction);
    CImageFormatKvx(const char* fileName, int mode, bool gz);
    ~CImageFormatKvx() override;

    CImage* Image() override;
    void GetImage(CImage& image) override;
    void PutImage(const CImage& image) override;

    static bool CanLoad(const CImage& image);
    // The four pixel types, at most 32767 x 32767 pixels, one slice.
    static bool CanSave(const CImage& image);

private:
    bool ReadHeader();
    const IImage::CType& CheckedPixelType(const char* function) const;
    void CheckGeometry(const IImage::CType& type, const char* function);
    static std::int32_t TypeFromImage(const IImage& image);
    void WriteGeneralKVXHeader(std::ostream& out, std::int32_t kind);

    std::int32_t m_nKind = 0;
    std::int32_t m_nImageType = 1;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    bool m_bSwap = false;
};

}  // namespace TELV
