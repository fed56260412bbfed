// Records and constants of AVI files and device-independent bit maps.
//
// All records are plain structures, copied bytewise, little-endian as in the
// file. A frame is described by a StBitmapInfo (a 40-byte information header
// and one palette entry); the format block of a movie is that record taken as
// many bytes long as its header-size field says.
#pragma once

#include <cstdint>

namespace TELV {

#pragma pack(push, 1)

struct StBitmapInfoHeader {
    std::uint32_t biSize;           // bytes of the format block (40, or 44 with one palette entry)
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;    // gBI_RGB ...
    std::uint32_t biSizeImage;      // bytes of one frame
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

struct StRgbQuad {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

struct StBitmapInfo {
    StBitmapInfoHeader bmiHeader;
    StRgbQuad bmiColors[1];
};

// The size word of the 'avih' chunk (56) and the main header.
struct StAviMainHeader {
    std::uint32_t cb;
    std::uint32_t dwMicroSecPerFrame;
    std::uint32_t dwMaxBytesPerSec;
    std::uint32_t dwPaddingGranularity;
    std::uint32_t dwFlags;
    std::uint32_t dwTotalFrames;
    std::uint32_t dwInitialFrames;
    std::uint32_t dwStreams;
    std::uint32_t dwSuggestedBufferSize;
    std::uint32_t dwWidth;
    std::uint32_t dwHeight;
    std::uint32_t dwReserved[4];
};

// The size word of the 'strh' chunk (56) and the stream header.
struct StAviStreamHeader {
    std::uint32_t cb;
    std::uint32_t fccType;
    std::uint32_t fccHandler;
    std::uint32_t dwFlags;
    std::uint16_t wPriority;
    std::uint16_t wLanguage;
    std::uint32_t dwInitialFrames;
    std::uint32_t dwScale;
    std::uint32_t dwRate;           // frames per second = dwRate / dwScale
    std::uint32_t dwStart;
    std::uint32_t dwLength;
    std::uint32_t dwSuggestedBufferSize;
    std::uint32_t dwQuality;
    std::uint32_t dwSampleSize;
    struct {
        std::int16_t left, top, right, bottom;
    } rcFrame;
};

// One entry of the 'idx1' index.
struct StAviIndexEntry {
    std::uint32_t ckid;
    std::uint32_t dwFlags;          // AVIIF_KEYFRAME 0x10
    std::uint32_t dwChunkOffset;    // absolute file offset of the chunk's id
    std::uint32_t dwChunkLength;    // bytes of the chunk's data
};

#pragma pack(pop)

static_assert(sizeof(StBitmapInfoHeader) == 40, "DIB information header");
static_assert(sizeof(StRgbQuad) == 4, "palette entry");
static_assert(sizeof(StBitmapInfo) == 44, "DIB information");
static_assert(sizeof(StAviMainHeader) == 60, "AVI main header with its size word");
static_assert(sizeof(StAviStreamHeader) == 60, "AVI stream header with its size word");
static_assert(sizeof(StAviIndexEntry) == 16, "AVI index entry");

// A four-character code with the characters in file order.
constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
    return std::uint32_t(static_cast<unsigned char>(a)) | std::uint32_t(static_cast<unsigned char>(b)) << 8 |
           std::uint32_t(static_cast<unsigned char>(c)) << 16 | std::uint32_t(static_cast<unsigned char>(d)) << 24;
}

// DIB compression values.
inline constexpr std::uint32_t gBI_RGB = 0;
inline constexpr std::uint32_t gBI_RLE8 = 1;
inline constexpr std::uint32_t gBI_RLE4 = 2;
inline constexpr std::uint32_t gBI_BITFIELDS = 3;

// Codec codes.
inline constexpr std::uint32_t gRGB = MakeFourCC('R', 'G', 'B', '2');
inline constexpr std::uint32_t gRLE8 = MakeFourCC('R', 'L', 'E', '8');
inline constexpr std::uint32_t gRLE4 = MakeFourCC('R', 'L', 'E', '4');
inline constexpr std::uint32_t gRAW = MakeFourCC('s', 'a', 'w', '2');
inline constexpr std::uint32_t gRGBA = MakeFourCC('R', 'G', 'B', 'A');
inline constexpr std::uint32_t gRGBT = MakeFourCC('R', 'G', 'B', 'T');

}  // namespace TELV
