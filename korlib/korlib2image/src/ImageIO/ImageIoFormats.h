// The table of format handlers behind CImageIO.
//
// CImageIO chooses a format id from the file name (CImageIO::StringToFormat)
// and asks this table how to read or write it. PxM, KVX, BMP and PEXA are
// built in. A format that lives in a source file of its own (TIFF, JPEG,
// JPEG-2000) enters itself from a static initialiser of that file:
//
//   namespace {
//   CImageFormat* JpgOverStream(std::iostream& s, CFileFormat::EnStreamDirection d) {
//       return new CImageFormatJpg(s, d);
//   }
//   CImageFormat* JpgFromFile(const char* name, int mode) { return new CImageFormatJpg(name, mode, false); }
//   const bool g_jpgRegistered = TELV::Impl::RegisterImageIoFormat(
//       CImageIO::FORMAT_JPEG, {&JpgOverStream, &JpgFromFile, nullptr, nullptr});
//   }
//
// What CImageIO uses of an entry, by format:
//   PxM, KVX, JPEG, BMP  overStream (Load, Save), fromFile (LoadXxx)
//   PEXA                 overStream (stream loading); LoadPexa/SavePexa are built in
//   JPEG-2000            fromFile (Load), overStream (Save: its PutImage refuses)
//   TIFF                 loadFile (LoadTif), saveFile (SaveTif)
// A format without an entry (or without the member needed) fails with
// "Image type not implemented!".
#pragma once

#include <iosfwd>

#include "korlib2image/ImageIO/CFileFormat.h"

namespace TELV {

class CImage;
class CImageFormat;

namespace Impl {

struct StImageIoFormat {
    // A new format object over a caller's stream (the caller owns it).
    CImageFormat* (*overStream)(std::iostream& stream, CFileFormat::EnStreamDirection direction) = nullptr;
    // A new format object over a named file; mode 1 reads, 2 writes.
    CImageFormat* (*fromFile)(const char* fileName, int mode) = nullptr;
    // Reads a whole file by name into a new image (null: nothing loaded).
    CImage* (*loadFile)(const char* fileName) = nullptr;
    // Writes a whole file by name; it must refuse an image it cannot write
    // before it creates the file.
    void (*saveFile)(const char* fileName, const CImage& image) = nullptr;
};

// Enters or replaces the entry of a format id (1..7); returns true, so that
// the result can initialise a static.
bool RegisterImageIoFormat(int format, const StImageIoFormat& entry);
// The entry of a format id, or null.
const StImageIoFormat* FindImageIoFormat(int format);

}  // namespace Impl
}  // namespace TELV
