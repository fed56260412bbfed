// Loading and saving every 2-D format of the FreeImage library, multi-page
// TIFF, GIF and ICO files as volumes, with the image attributes packed into
// the file's metadata.
#pragma once

#include <cstdint>

#include "korlib2image/ImageIO/CImageFormat.h"

struct FITAG;

namespace TELV {

class CImage;
class CValueMap;

// All members are static.
//
//   std::unique_ptr<CImage> img(CImageIo2::Load("a.png", StImgLoadCfg(IMGMETA_IF_PRESENT)));
//   CImageIo2::Save("stack.tif", vol, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_IF_PRESENT));
//
// Names ending in ".pexa" and ".pexa.gz" (any letter case) are read and
// written by the PEXA format. FreeImage's scan line 0 is the bottom row: image
// row y of slice z pairs with scan line H - 1 - y of page z (but for PFM,
// whose reader keeps the file's bottom-up rows top down).
//
// Where the system's FreeImage reads a valid file other than its format
// says, the loader corrects it (PFM rows, the black set bits of a 1-bit Sun
// raster, the end-of-line code before the end of a run-length BMP), decodes
// it itself (PCX rows stored without run-length coding, a 4-plane PCX of odd
// width) or refuses it with the cause (a true-colour Targa with a colour
// map). Signed TIFF samples are refused, never wrapped. The
// TIFF pages on which its reader reads past its strip buffer (8-bit grey or
// colour indices in strips without a SamplesPerPixel tag, as PIL writes
// them) are decoded through libtiff into the bitmap that reader makes.
//
// The attribute map travels as one FreeImage tag of type FIDT_BYTE holding
// "TELVQX", the Base64 text (line feed after every 80 characters) of the
// zlib-compressed binary form of the map, and a zero byte:
//
//   format  metadata model   key
//   PNG     FIMD_COMMENTS    "TelvMeta"
//   GIF     FIMD_COMMENTS    "Comment0"
//   JPEG    FIMD_COMMENTS    "Comment"
//   TIFF    FIMD_XMP         "XMLPacket"
//
// on the first page only. A blob that would inflate beyond MAX_METADATA_BYTES
// counts as invalid metadata.
//
// Failures of the FreeImage work (Save from the metadata step on, Load from
// the header read on) reach the caller unchanged, in their own class (CExIo,
// CExBadParam, ...). Every FreeImage object made during a call is released
// before it returns.
class CImageIo2 {
public:
    // Largest inflated size of an attribute blob that is read.
    static constexpr std::uint32_t MAX_METADATA_BYTES = 64u << 20;

    virtual ~CImageIo2();

    // FreeImage recognises the file and can read its format.
    static bool CanLoad(const char* path);
    // The format (a FreeImage number, or IMGFMT_PEXA) can write the image;
    // false for a null image.
    static bool CanSave(const CImage* image, EnImageFormat format);
    // IMGFMT_PEXA for "*.pexa", IMGFMT_PEXA_GZ for "*.pexa.gz", otherwise
    // FreeImage's format of the name (-1 when none).
    static EnImageFormat GetFormatForName(const char* fileName);

    // A new image that the caller owns, carrying the attribute "image_path"
    // with the path as given.
    static CImage* Load(const char* path, StImgLoadCfg settings = StImgLoadCfg());
    static void Save(const char* path, const CImage& image, StImgSaveCfg settings = StImgSaveCfg());

private:
    // A new tag holding the blob of the map, or null (IMGMETA_NONE, or a
    // failure under IMGMETA_IF_PRESENT).
    static FITAG* PackMetadata(EnImageMetadata mode, const CValueMap& map, const char* key);
    // Merges the blob's map into the image's attributes.
    static void UnpackMetadata(EnImageMetadata mode, CImage& image, FITAG* tag);
};

}  // namespace TELV
