// JPEG-2000 images (reading only), decoded by OpenJPEG.
#pragma once

#include <iosfwd>

#include "korlib2image/ImageIO/CImageFormat.h"

namespace TELV {

class CImage;

// Reads JP2 files, bare JPEG-2000 code streams and PGX files from the named
// file (never from a stream: a format made over a stream reports "Invalid
// jasper stream!"). The format comes from the extension (jp2; jpc, j2k, j2c;
// pgx), otherwise from the data. The pixel type follows from the component
// count and the precision p of the first component ((p + 7) / 8 bytes):
//
//   components  bytes per sample   pixel type
//   1           1                  IMAGE_GREY_8
//   1           2                  IMAGE_GREY_16  (12-bit samples unscaled)
//   1           4                  IMAGE_GREY_32
//   3           1                  IMAGE_RGB_8    (components 0, 1, 2 as channels)
//   anything else: "Unsupported sample length"
//
// Each sample keeps its low 8, 16 or 32 bits; the colour space of the file is
// not looked at. Writing is not supported (PutImage throws CExUnimp).
//
// The exceptions of the reader carry the function text
// "CImageFormatJasper::ReadImage" (or "CImageFormatJasper::Image") and no
// source location.
class CImageFormatJasper : public CImageFormat {
public:
    CImageFormatJasper(std::iostream& stream, EnStreamDirection direction);
    CImageFormatJasper(const char* fileName, int mode, bool gz);
    ~CImageFormatJasper() override;

    CImage* Image() override;
    void GetImage(CImage& image) override;
    // CExUnimp for "CImageFormatJasper::PutImage", reason "Operation not supported!".
    void PutImage(const CImage& image) override;

    static bool CanLoad(const CImage& image);
    static bool CanSave(const CImage& image);

private:
    CImage* ReadImage(CImage* image);
};

}  // namespace TELV
