// The base of every reader and writer of one image file format, and the load
// and save settings of the FreeImage-based loader and saver.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "korlib2image/ImageIO/CFileFormat.h"

namespace TELV {

class CImage;
class IProgress;

// A concrete format reads its header in its input constructors (IsValidType
// tells whether it was recognised) and offers:
//   Image     a new image of the type the header implies (the caller owns it)
//   GetImage  reads into the caller's image (checks its type, resizes it)
//   PutImage  writes an image (header and pixels)
// and the static predicates CanLoad(image) and CanSave(image).
//
//   CImageFormatPxm fmt("a.pgm", 1, false);             // read a named file
//   if (fmt.IsValidType()) img.reset(fmt.Image());
//
//   std::fstream s("a.bmp", std::ios::in | std::ios::binary);
//   CImageFormatBmp over(s, CFileFormat::STREAM_IN);     // or over a stream
//
// Format objects serve one transfer and are not copied.
class CImageFormat : public CFileFormat {
public:
    // Over a caller's stream.
    CImageFormat(std::iostream& stream, EnStreamDirection direction) : CFileFormat(stream, direction) {}
    // Over a named file: mode bit 0 opens the input, bit 1 the output at once;
    // gz selects the gzip streams.
    CImageFormat(const char* fileName, int mode, bool gz) : CFileFormat(fileName, mode, gz) {}
    ~CImageFormat() override;

    virtual CImage* Image() = 0;
    virtual void GetImage(CImage& image) = 0;
    virtual void PutImage(const CImage& image) = 0;
};

// Whether the image attributes travel with the file.
enum EnImageMetadata : std::int32_t {
    IMGMETA_NONE = 0,        // ignored on load, not written on save
    IMGMETA_IF_PRESENT = 1,  // read when present; written when the format can hold them
    IMGMETA_REQUIRED = 2     // demanded: a format or file without them is an error
};

// A FreeImage format number (0 BMP, 2 JPEG, 13 PNG, 18 TIFF, 25 GIF, ...) or
// one of the values below.
enum EnImageFormat : std::int32_t {
    IMGFMT_AUTO = -1,    // take the format from the file name
    IMGFMT_PEXA = 50,    // a PEXA file
    IMGFMT_PEXA_GZ = 51  // a gzip-compressed PEXA file
};

// Settings of a load.
struct StImgLoadCfg {
    explicit StImgLoadCfg(EnImageMetadata metadata_ = IMGMETA_NONE, IProgress* progress_ = nullptr)
        : metadata(metadata_), progress(progress_) {}

    EnImageMetadata metadata;
    IProgress* progress;  // not owned; null for none
};

// Settings of a save.
struct StImgSaveCfg {
    explicit StImgSaveCfg(EnImageFormat format_ = IMGFMT_AUTO, EnImageMetadata metadata_ = IMGMETA_NONE,
                          std::int32_t flags_ = -1, IProgress* progress_ = nullptr)
        : format(format_), metadata(metadata_), flags(flags_), progress(progress_) {}

    EnImageFormat format;
    EnImageMetadata metadata;
    std::int32_t flags;   // format-specific flags of the saver; -1: the saver's default
    IProgress* progress;  // not owned; null for none
};

}  // namespace TELV
