/*
 * Builds a volume by decoding 2-D image files one after another and copying each into its own z
 * plane. A text list or a directory listing is first turned into a vector of paths, and
 * LoadImages(names) does the rest, so list order is z order. The first file sets the reference
 * size and pixel type, and a later file that differs from it ends the load with an exception.
 * Until the volume is complete a unique_ptr holds it, so a failed load hands nothing to the
 * caller. The methods share no state between calls.
 */
#include "korlib2image/ImageIO/CStackLoader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "korlib2core/FileIo/CDir.h"
#include "korlib2core/FileIo/CPath.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/LoadImageFile.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

constexpr const char* c_fnLoadImages = "TELV::CStackLoader::LoadImages";

// The file through the FreeImage loader, or through the dispatcher where
// that cannot read the format at all; a failure becomes the error `message`
// of `function`, with the loaders' error as its cause.
std::unique_ptr<CImage> LoadFile(const char* fileName, const char* function, const char* message) {
    std::unique_ptr<CImage> image;
    try {
        image.reset(LoadImageFile(fileName, StImgLoadCfg(), function, nullptr));
    } catch (const CException& e) {
        throw CException(TELV_EXLOC0(function), e, message);
    }
    // A loader may also return null without throwing; that becomes the same error, so the callers
    // can dereference the result unchecked.
    if (!image) throw CException(TELV_EXLOC0(function), message);
    return image;
}

// The text goes into an error message, so a null name from ToString becomes an empty string.
const char* TypeText(const IImage::CType& type) {
    const char* text = type.ToString();
    return text ? text : "";
}

// Copies a 2-D slice into plane z of the volume (same type and extents).
void CopyIntoPlane(const CImage& slice, CImage& volume, std::int64_t z) {
    const IImage::CType& t = slice.Type();
    const std::int64_t w = slice.Size().x, h = slice.Size().y;
    // Both corners belong to the region, hence w - 1 and h - 1: a 4 x 3 slice spans (0, 0) to (3,
    // 2).
    CAcquiredRegion src(slice, CPos(0, 0), CPos(w - 1, h - 1), IImage::IAccess::MODE_READ);
    CAcquiredRegion dst(volume, CPos(0, 0, z), CPos(w - 1, h - 1, z), IImage::IAccess::MODE_WRITE);
    const CSize& ss = src->Stride();
    const CSize& ds = dst->Stride();
    // Interleaved: whole pixels; planar: each channel plane into its channel.
    const int planes = t.IsInterleaved() ? 1 : t.ColorChannels();
    // Bytes moved for each x position. With three 8-bit channels, interleaved data is one pass of
    // 3-byte elements and planar data three passes of 1-byte elements.
    const std::int64_t element = t.IsInterleaved() ? t.BytesPerPixel() : t.BytesPerChannel();
    for (int k = 0; k < planes; ++k) {
        // The destination region was acquired at plane z, so only row and pixel offsets are added
        // below.
        const unsigned char* s = src->Channel(k).pData;
        unsigned char* d = dst->Channel(k).pData;
        for (std::int64_t y = 0; y < h; ++y) {
            const unsigned char* sr = s + y * ss.y;
            unsigned char* dr = d + y * ds.y;
            // A whole row can be copied at once only if its pixels lie without gaps on both sides.
            // Padding between rows does no harm, because each row is addressed through its own
            // stride.
            if (ss.x == element && ds.x == element) {
                std::memcpy(dr, sr, static_cast<size_t>(w * element));
            } else {
                for (std::int64_t x = 0; x < w; ++x)
                    std::memcpy(dr + x * ds.x, sr + x * ss.x, static_cast<size_t>(element));
            }
        }
    }
}

}  // namespace

// True for anything stat can reach, directories included, and false for a null name.
bool CStackLoader::FileExists(const char* fileName) {
    struct stat st {};
    return fileName != nullptr && ::stat(fileName, &st) == 0;
}

// Decodes the whole file to learn its type and extents. The caller owns the returned type, and
// size is written only once the load has succeeded.
IImage::CType* CStackLoader::ImageAttributesFromFile(const char* fileName, CSize& size) {
    const char* fn = "TELV::CStackLoader::ImageAttributesFromFile";
    if (!FileExists(fileName))
        throw CException(TELV_EXLOC0(fn), CString("Given file does not exist: '%1'").Arg(fileName, ""));
    const std::unique_ptr<CImage> image =
        LoadFile(fileName, fn, CString("Could not load given file '%1'").Arg(fileName, "").c_str());
    size = image->Size();
    return new IImage::CType(image->Type());
}

// The caller owns the result. It is released from the unique_ptr after the dimension check, so a
// rejected image is freed.
CImage* CStackLoader::LoadSlice(const char* fileName) {
    const char* fn = "TELV::CStackLoader::LoadSlice";
    if (!FileExists(fileName)) throw CException(TELV_EXLOC0(fn), "Given slice file does not exist!");
    std::unique_ptr<CImage> image =
        LoadFile(fileName, fn, CString("Could not load given file '%1'").Arg(fileName, "").c_str());
    if (image->Size().Dim() != 2) throw CException(TELV_EXLOC0(fn), "Slice is not 2-dimensional!");
    return image.release();
}

CImage* CStackLoader::LoadImages(const CValueVector* names) {
    if (names == nullptr || names->Size() == 0) return nullptr;
    const std::int64_t n = names->Size();
    CSize refSize;
    const std::string first = names->EntryString(CValue_Key(0)).String();
    // The first file is decoded here for reference and again as i = 0 in the loop, where it passes
    // through the same checks as the others.
    std::unique_ptr<IImage::CType> refType(ImageAttributesFromFile(first.c_str(), refSize));
    if (refSize.Dim() != 2) throw CException(TELV_EXLOC0(c_fnLoadImages), "Image is not 2-dimensional!");

    // Allocated in full before the slices are copied: three files of 512 x 512 give 512 x 512 x 3.
    std::unique_ptr<CImage> volume(Impl::NewImage(*refType, CSize(refSize.x, refSize.y, n), c_fnLoadImages));
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string name = names->EntryString(CValue_Key(static_cast<std::int32_t>(i))).String();
        std::unique_ptr<CImage> slice(LoadSlice(name.c_str()));
        const IImage::CType& t = slice->Type();
        // The checks run from the particular to the general, so the message names the most
        // specific difference. CopyIntoPlane depends on all of them, since it takes extents and
        // element size from the slice alone and applies them to the volume.
        if (t.ColorChannels() != refType->ColorChannels())
            throw CException(TELV_EXLOC0(c_fnLoadImages),
                             CString("Number of image channels '%1' of '%2' does not match number of reference "
                                     "image channels '%3'.")
                                 .Arg(static_cast<std::int32_t>(t.ColorChannels()), 0)
                                 .Arg(name)
                                 .Arg(static_cast<std::int32_t>(refType->ColorChannels()), 0));
        if (t.IsInterleaved() != refType->IsInterleaved())
            throw CException(TELV_EXLOC0(c_fnLoadImages),
                             (std::string(t.IsInterleaved() ? "I" : "Non-i") + "nterleaved image " + name +
                              " does not match reference image (" + (refType->IsInterleaved() ? "i" : "non-i") +
                              "nterleaved).")
                                 .c_str());
        // The message counts slices from 1, so i = 0 is reported as slice 1.
        if (!(slice->Size() == refSize))
            throw CException(TELV_EXLOC0(c_fnLoadImages),
                             (std::string(CString("Image size '%1' of '%2' does not match reference size '%3'")
                                              .Arg(slice->Size().ToString())
                                              .Arg(name)
                                              .Arg(refSize.ToString())
                                              .Str()) +
                              ": slice " + std::to_string(i + 1) + " is " + std::to_string(slice->Size().x) + " × " +
                              std::to_string(slice->Size().y) + ", slice 1 " + std::to_string(refSize.x) + " × " +
                              std::to_string(refSize.y) + ".")
                                 .c_str());
        if (t != *refType)
            throw CException(TELV_EXLOC0(c_fnLoadImages),
                             CString("Image type '%1' of '%2' does not match reference type '%3'.")
                                 .Arg(TypeText(t))
                                 .Arg(name)
                                 .Arg(TypeText(*refType)));
        CopyIntoPlane(*slice, *volume, i);
    }
    return volume.release();
}

CImage* CStackLoader::LoadImagesFromTextFile(const char* listFile) {
    const char* fn = "TELV::CStackLoader::LoadImagesFromTextFile";
    // One open, without blocking on a FIFO; the lines come from that descriptor.
    const CInputFile file(listFile);
    file.RequireRegular(listFile, fn);
    if (!file.IsOpen()) throw CException(TELV_EXLOC0(fn), "Could not open text file!");
    // The stream reads through this buffer and the buffer through the file's descriptor, so the
    // three must be declared in this order to be destroyed in reverse.
    Impl::CDescriptorReadBuffer bytes(file.Descriptor());
    std::istream in(&bytes);
    const std::string base = CPath(listFile).DirPath();
    CValueVector names;
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed; a list with CR LF line ends would otherwise look for
        // "a.png\r".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string entry;
        if (!line.empty()) {
            if (FileExists(line.c_str())) entry = line;
            else if (FileExists((base + "/" + line).c_str())) entry = base + "/" + line;
        }
        // An empty line also ends up here and stops the load. A line feed after the last name is
        // fine, as getline then yields no further line.
        if (entry.empty()) throw CException(TELV_EXLOC0(fn), "File path in text not found!");
        names.PushBack(new CValueString(entry.c_str()));
    }
    return LoadImages(&names);
}

void CStackLoader::BuildImageNameList(const char* directory, const char* extension, CValueVector& names) {
    const char* fn = "TELV::CStackLoader::BuildImageNameList";
    // A null extension gives an empty pattern, which accepts every path, while an empty extension
    // string gives the pattern ".".
    const std::string pattern = extension ? std::string(".") + extension : std::string();
    if (directory == nullptr) throw CException(TELV_EXLOC0(fn), "No directory specified!");
    if (!CDir::IsDirectory(directory)) throw CException(TELV_EXLOC0(fn), "Specified path is not a directory!");
    CDir dir;
    if (!dir.Open(directory)) throw CException(TELV_EXLOC0(fn), "Specified Directory couldn't be opened!");
    // Cleared only after the directory has been opened, so the earlier failures leave the caller's
    // list as it was.
    names.Clear();
    const CDir::PathList list = dir.List(false);
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const CPath& p : list) paths.emplace_back(p.Path());
    // The position in this list becomes the z plane, so the order must not depend on how the
    // directory is enumerated.
    std::stable_sort(paths.begin(), paths.end());
    // The pattern may stand anywhere in the path: "png" also accepts "/d/a.png.bak".
    for (const std::string& p : paths)
        if (pattern.empty() || p.find(pattern) != std::string::npos) names.PushBack(new CValueString(p.c_str()));
}

CImage* CStackLoader::LoadImages(const char* directory, const char* extension) {
    CValueVector names;
    BuildImageNameList(directory, extension, names);
    if (names.Size() == 0) return nullptr;
    return LoadImages(&names);
}

std::int32_t CStackLoader::SliceStringToType(const CValueString* text) {
    // Null and unknown texts give the same value as "XY_SLICE".
    if (text == nullptr) return 0;
    const std::string& s = text->String().String();
    if (s == "XY_SLICE") return 0;
    if (s == "XZ_SLICE") return 1;
    if (s == "YZ_SLICE") return 2;
    return 0;
}

bool CStackLoader::IncrementFileName(CString& fileName) {
    std::string& s = fileName.String();
    // The number ends before the last '.' of the file name (the part after
    // the last '/'), or at its end when it has none or only a leading one.
    const size_t slash = s.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t end = s.size();
    const size_t dot = s.rfind('.');
    // A dot in a directory name must not end the number: in "/d/scan.3/a99" the last dot lies
    // before start, so the name becomes "/d/scan.3/a100". A leading dot is passed over too, and
    // ".9" becomes ".10".
    if (dot != std::string::npos && dot >= start && dot != start) end = dot;
    size_t i = end;
    while (i > start) {
        char& c = s[i - 1];
        // A 9 turns into 0 and carries to the digit on its left: "a099" goes through "a090" and
        // "a000" to "a100".
        if (c == '9') {
            c = '0';
            --i;
            continue;
        }
        if (c >= '0' && c <= '8') {
            ++c;
            return true;
        }
        break;  // a character that is not a digit: the number grows here
    }
    // No digit was left to take the carry, or there was none at all. The new digit goes in front
    // of the zeros just written: "99" is now "00" and becomes "100".
    s.insert(i, 1, '1');
    return true;
}

bool CStackLoader::GetNextFileName(CString& fileName) {
    // A gap of up to 99 missing numbers is stepped over. The name is changed in place, so after a
    // false result it stands 100 steps further on.
    for (int step = 0; step < 100; ++step) {
        IncrementFileName(fileName);
        if (FileExists(fileName.c_str())) return true;
    }
    return false;
}

}  // namespace TELV
