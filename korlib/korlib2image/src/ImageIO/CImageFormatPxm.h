// The portable bit map, grey map and pixmap family (P1 to P6).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/ImageIO/CImageFormat.h"

namespace TELV {

class CImage;

// Reads P1 and P4 bit maps (IMAGE_BINARY_FG, values 0 and 1), P2 and P5 grey
// maps (IMAGE_GREY_8 up to maxval 255, else IMAGE_GREY_16) and P6 pixmaps
// (IMAGE_RGB_8); P3 headers are recognised but their pixels are refused.
// Writes P4 (binary types), P5 (one channel of 8 or 16 bits, maxval 255 or
// 65535) and P6 (three channels). A volume of more than one slice is refused,
// unless SetFirstSliceOnly asks for its first slice.
//
// Differences from the Netpbm definition that stored files rely on: 16-bit P5
// samples are little-endian; P5 samples are stretched to the full range by
// the single-precision factor 255/maxval (65535/maxval), P2 samples are kept
// as they are; the magic, the size and maxval stand on lines of their own.
class CImageFormatPxm : public CImageFormat {
public:
    // Over a caller's stream of any direction: the header is read at once
    // (when the stream can be read) and the stream's error flags are cleared.
    CImageFormatPxm(std::iostream& stream, EnStreamDirection direction);
    // Over a named file: the header is read when mode has bit 0.
    CImageFormatPxm(const char* fileName, int mode, bool gz);
    ~CImageFormatPxm() override;

    CImage* Image() override;
    void GetImage(CImage& image) override;
    void PutImage(const CImage& image) override;

    // A volume is refused unless this is set: then its first slice is
    // written.
    void SetFirstSliceOnly(bool firstOnly) { m_bFirstSliceOnly = firstOnly; }
    bool FirstSliceOnly() const { return m_bFirstSliceOnly; }

    static bool CanLoad(const CImage& image);
    // A writable type, and at most one slice.
    static bool CanSave(const CImage& image);
    // Throws PutImage's refusal of the image (type, then a volume of more
    // than one slice), so that a caller can refuse before it opens a file.
    static void CheckSavable(const CImage& image, bool firstSliceOnly = false);

private:
    bool ReadHeader();
    // The next line that is neither empty nor a comment; false at the end of
    // the input.
    bool NextValidLine(std::string& line);
    // The pixel type of the header; null for P3/P6 with maxval above 255.
    const IImage::CType* ImpliedType() const;
    void VerifyType(const IImage& image) const;
    void CheckDataFits();
    void Normalize(CImage& image);
    void ReadAsciiGrey(CImage& image);
    void ReadAsciiColor(CImage& image);
    void ReadRawBits(CImage& image);
    void ReadRawBytes(CImage& image);
    void ReadRawColor(CImage& image);
    void WriteRawBits(const CImage& image);
    void WriteRawBytes(const CImage& image);
    void WriteRawColor(const CImage& image);

    std::int32_t m_nTypeId = 0;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nMaxVal = 0;
    bool m_bFirstSliceOnly = false;
};

}  // namespace TELV
