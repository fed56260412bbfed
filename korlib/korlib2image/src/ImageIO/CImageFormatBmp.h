// Uncompressed BMP files (device-independent bit maps).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/ImageIO/CImageFormat.h"

namespace TELV {

class CImage;

// Reads 8-bit palette files as IMAGE_GREY_8 (through the red components of
// the palette) and 24- and 32-bit files as IMAGE_RGB_8 (or into a caller's
// IMAGE_RGB_8I / IMAGE_RGBA_8I image); info headers of 12 or 40 bytes only.
// Writes two-dimensional IMAGE_GREY_8 images with a grey ramp palette, and
// IMAGE_RGB_8, IMAGE_RGB_8I (24 bits) and IMAGE_RGBA_8I (32 bits, stored as
// blue, green, red, alpha) images. Rows are stored bottom-up, padded to four
// bytes. Files stored top-down (negative height) and compressed files
// (run-length, JPEG, PNG) are refused.
class CImageFormatBmp : public CImageFormat {
public:
    static constexpr int MAX_COLORS = 256;

#pragma pack(push, 1)
    // The first 54 bytes of the file, little-endian as in the file.
    struct StBmpHeader {
        char magicNum[2];
        std::uint32_t filesize;
        std::uint16_t xHotSpot;
        std::uint16_t yHotSpot;
        std::uint32_t offBits;
        std::uint32_t cbFix;
        std::int32_t nCols;
        std::int32_t nRows;
        std::uint16_t cPlanes;
        std::uint16_t cBitCount;
        unsigned char rest[24];  // compression .. important colours
    };
#pragma pack(pop)
    static_assert(sizeof(StBmpHeader) == 54, "the header record must be packed");

    CImageFormatBmp(std::iostream& stream, EnStreamDirection direction);
    CImageFormatBmp(const char* fileName, int mode, bool gz);
    ~CImageFormatBmp() override;

    CImage* Image() override;
    void GetImage(CImage& image) override;
    void PutImage(const CImage& image) override;

    static bool CanLoad(const CImage& image);
    static bool CanSave(const CImage& image);

    // One line per header field ("m_hdr.cbFix:40"), then the 24 remaining
    // bytes in hexadecimal.
    void DumpHeader(std::ostream& out) const;

private:
    bool ReadHeader();
    void VerifyType(const IImage& image) const;
    void CheckGeometry(const char* function);
    void ReadRGBTable(std::istream& in);
    void ReadBitmap(CImage& image);
    static bool ReadInt16(std::istream& in, std::uint16_t& value);
    static bool ReadInt32(std::istream& in, std::uint32_t& value);

    StBmpHeader m_hdr;
    std::unique_ptr<unsigned char[]> m_red;
    std::unique_ptr<unsigned char[]> m_green;
    std::unique_ptr<unsigned char[]> m_blue;
};

}  // namespace TELV
