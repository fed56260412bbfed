// Loading and saving images by file name.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "korlib2image/ImageIO/CFileFormat.h"
#include "korlib2core/PluginSdk/CPNode.h"

namespace TELV {

class CImage;
class CImageFormat;
class CValueMap;

// Chooses the format from the file name's last extension alone (no second
// attempt with another format) and reads or writes the file:
//
//   std::unique_ptr<CImage> img(CImageIO::Load("/data/slice.pgm"));
//   CImageIO::Save("/data/vol.pexa.gz", *img);
//
//   extension            format
//   PGM, PPM, PBM        PxM           KVX          KVX
//   JPG, JPEG            JPEG          BMP          BMP
//   TIF, TIFF            TIFF          PEXA         PEXA
//   JP2, JP2K            JPEG-2000 (reading only)
//   GZ                   PEXA when the extension before it is PEXA
// (upper-cased before the comparison). Paths are used as given.
//
// Save decides the format and whether it can write the image before it
// touches the file, so a failed save leaves an existing file as it was
// (2-D formats are encoded in memory first; PEXA and TIFF refuse unsuitable
// images before they create the file).
//
// The formats TIFF, JPEG and JPEG-2000 come in through the handler table of
// ImageIO/ImageIoFormats.h.
//
// Instead of a format, a caller may name a loader or saver plug-in (a
// CPluginBase): it gets the parameter map (or one of the dispatcher's own)
// with "FilePath", "ImageIO::mode" ("load"/"save") and, for saving, "Image"
// (a non-owning pointer to the image); a loader leaves the image under
// "Image".
//
// The object itself is the processing-graph node "LoadImage" / "SaveImage"
// (load mode true / false). Parameters: "use_name" (bool, default true) and
// "name" (the file; environment references expanded). Without use_name the
// file name comes from stack input 0 at every run. A load node puts the image
// on stack output 0 (the graph owns it); a save node saves the image of stack
// input 0 (with use_name) or 1, and does nothing when that input is missing.
class CImageIO : public CPNode {
public:
    enum StFormat : std::int32_t {
        FORMAT_NONE = 0,
        FORMAT_PXM = 1,
        FORMAT_TIFF = 2,
        FORMAT_KVX = 3,
        FORMAT_JPEG = 4,
        FORMAT_BMP = 5,
        FORMAT_PEXA = 6,
        FORMAT_JPEG2000 = 7
    };

    explicit CImageIO(bool loadMode);
    ~CImageIO() override;
    CImageIO(const CImageIO&) = delete;
    CImageIO& operator=(const CImageIO&) = delete;

    // Replaces the map's content with the node description of the mode.
    void GetPluginSetup(CValueMap& setup) override;
    void NodeInit() override;
    void Run() override;

    bool LoadMode() const { return m_bLoadMode; }
    bool UseName() const { return m_bUseName; }
    const std::string& FileName() const { return m_strFileName; }

    // A new image that the caller owns (through a plug-in: what it left under
    // "Image", handed over to the caller). Failures: "Could not determine image
    // format of '%1'!", "Could not access file '%1'!", "Try to load image
    // '%1' failed!", "Loading tif image '%1' failed!", "LoadPexa failed",
    // "LoadJasper failed", and whatever the format raises.
    static CImage* Load(const char* fileName, const char* pluginName = nullptr, CValueMap* parameters = nullptr);
    // "Unknown image type!" for a name without a format; the format's own
    // refusals otherwise.
    static void Save(const char* fileName, const CImage& image, const char* pluginName = nullptr,
                     CValueMap* parameters = nullptr);
    // The format of a file name or a bare format name ("TIFF"); FORMAT_NONE
    // when none.
    static StFormat StringToFormat(const char* text);

    static CImage* LoadBmp(const char* fileName);
    static CImage* LoadKvx(const char* fileName);
    static CImage* LoadJpg(const char* fileName);
    static CImage* LoadPxm(const char* fileName);
    static void SaveBmp(const char* fileName, const CImage& image);
    static void SaveKvx(const char* fileName, const CImage& image);
    static void SaveJpg(const char* fileName, const CImage& image);
    static void SavePxm(const char* fileName, const CImage& image);
    // Compressed when the last extension is "gz" in any letter case.
    static CImage* LoadPexa(const char* fileName);
    static void SavePexa(const char* fileName, const CImage& image);
    static CImage* LoadTif(const char* fileName);
    static void SaveTif(const char* fileName, const CImage& image);

private:
    // A new format object over the stream (the caller owns it): "Unknown
    // image type!" for FORMAT_NONE, "Image type not implemented!" for a
    // format without a stream form.
    static CImage* LoadWithPlugin(const std::string& fileName, const char* pluginName, CValueMap* parameters);
    static void SaveWithPlugin(const char* fileName, const CImage& image, const char* pluginName,
                               CValueMap* parameters);
    static CImageFormat* FormatToObject(StFormat format, std::iostream& stream,
                                        CFileFormat::EnStreamDirection direction);
    // The image of a recognised header, or null.
    static CImage* TryLoadImage(StFormat format, std::iostream& stream);
    static CImage* LoadByName(StFormat format, const char* fileName);
    // Encodes the image in memory, then writes the file.
    static void SaveBuffered(StFormat format, const char* fileName, const CImage& image);

    bool m_bUseName = false;
    std::string m_strFileName;
    bool m_bLoadMode;
};

}  // namespace TELV
