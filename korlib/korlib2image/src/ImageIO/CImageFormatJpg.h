// JPEG files through libjpeg (libjpeg-turbo).
#pragma once

#include <cstdint>
#include <iosfwd>

#include "korlib2image/ImageIO/CImageFormat.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class CImage;

// Decodes grey JPEGs into IMAGE_GREY_8 and colour (YCbCr or RGB) JPEGs into
// IMAGE_RGB_8 images; CMYK and YCCK files are refused. Encodes IMAGE_GREY_8
// (one grey component, JFIF marker) and IMAGE_RGB_8I / IMAGE_RGB_8 images
// (three components stored as RGB without the YCbCr transform and without
// subsampling, with an Adobe marker), by default at quality 100 with optimal
// Huffman tables.
//
//   CImageFormatJpg out("a.jpg", 2, false);
//   out.SetJpegQuality(90);
//   out.PutImage(img);
//
// One process-wide lock serialises every decoding and another every encoding:
// libjpeg serves one reader and one writer at a time.
//
// Neither constructor reads anything: IsValidType is true for the file form
// and for a stream whose bad flag is clear. A file that ends early is
// completed with an end-of-image marker and decodes with a library warning.
class CImageFormatJpg : public CImageFormat {
public:
    CImageFormatJpg(std::iostream& stream, EnStreamDirection direction);
    CImageFormatJpg(const char* fileName, int mode, bool gz);
    ~CImageFormatJpg() override;

    void SetJpegQuality(int quality) { m_nQuality = quality; }
    void SetSmoothEncoding(int smoothing) { m_nSmoothing = smoothing; }
    void SetOptimizedEncoding(bool optimized) { m_bOptimized = optimized; }
    // A volume is refused unless this is set: then its first slice is
    // written.
    void SetFirstSliceOnly(bool firstOnly) { m_bFirstSliceOnly = firstOnly; }

    int JpegQuality() const { return m_nQuality; }
    int SmoothEncoding() const { return m_nSmoothing; }
    bool OptimizedEncoding() const { return m_bOptimized; }
    bool FirstSliceOnly() const { return m_bFirstSliceOnly; }

    // A new IMAGE_GREY_8 or IMAGE_RGB_8 image (the caller owns it).
    CImage* Image() override;
    // Decodes into the caller's IMAGE_GREY_8, IMAGE_RGB_8I or IMAGE_RGB_8
    // image, resized to the file's width and height.
    void GetImage(CImage& image) override;
    void PutImage(const CImage& image) override;

    static bool CanLoad(const CImage& image);
    // A writable type, and at most one slice.
    static bool CanSave(const CImage& image);
    // Throws PutImage's refusal of the image (type, then a volume of more
    // than one slice), so that a caller can refuse before it opens a file.
    static void CheckSavable(const CImage& image, bool firstSliceOnly = false);

    static CCriticalSection m_readMutex;
    static CCriticalSection m_writeMutex;

private:
    CImage* ReadImage(CImage* image);

    std::int32_t m_nColorSpace = 0;  // libjpeg input colour space of the current write
    std::int32_t m_nQuality = 100;
    std::int32_t m_nSmoothing = 0;
    bool m_bOptimized = true;
    bool m_bFirstSliceOnly = false;
};

}  // namespace TELV
