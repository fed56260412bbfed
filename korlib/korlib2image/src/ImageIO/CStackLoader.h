// Volumes assembled from stacks of 2-D slice files.
#pragma once

#include <cstdint>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2core/System/CString.h"

namespace TELV {

class CImage;
class CValueString;
class CValueVector;

// The slice named by list entry i becomes the plane z = i of the volume. A
// slice is read by the FreeImage loader, or by the load dispatcher where
// that cannot read the slice's format at all (LoadImageFile), so every 2-D
// format either reads can form a stack; a slice the FreeImage loader refused
// stays refused. Every slice must match the first in channel count,
// interleaving, extents and pixel type (checked in that order); the volume
// carries no attributes of the slices.
//
//   CValueVector names;
//   names.PushBack(new CValueString("/data/s000.png"));
//   names.PushBack(new CValueString("/data/s001.png"));
//   std::unique_ptr<CImage> vol(CStackLoader::LoadImages(&names));   // w x h x 2
//
//   std::unique_ptr<CImage> dir(CStackLoader::LoadImages("/data", "png"));
//
// Directory listings are sorted byte-wise on the whole path ("img10" before
// "img2"). All members are static.
class CStackLoader {
public:
    // Null when the vector has no entries.
    static CImage* LoadImages(const CValueVector* names);
    // The slices named by a text file, one per line; a relative name is
    // looked up in the working directory first, then beside the list file.
    static CImage* LoadImagesFromTextFile(const char* listFile);
    // The directory's files whose path contains "." + extension (every file
    // without an extension), in sorted order; null when none matches.
    static CImage* LoadImages(const char* directory, const char* extension);
    static void BuildImageNameList(const char* directory, const char* extension, CValueVector& names);

protected:
    // Loads the file; its extents go to size; returns a new copy of its pixel type.
    static IImage::CType* ImageAttributesFromFile(const char* fileName, CSize& size);
    static CImage* LoadSlice(const char* fileName);
    // "XY_SLICE" 0, "XZ_SLICE" 1, "YZ_SLICE" 2; 0 for any other text.
    static std::int32_t SliceStringToType(const CValueString* text);
    static bool FileExists(const char* fileName);
    // Adds one to the number before the extension, keeping its leading zeros
    // ("img009.tif" -> "img010.tif", "img999.tif" -> "img1000.tif",
    // "slice.tif" -> "slice1.tif"); always true.
    static bool IncrementFileName(CString& fileName);
    // Steps the name up to 100 times until it names an existing entry.
    static bool GetNextFileName(CString& fileName);
};

}  // namespace TELV
