// The PEXA volume format: a few header lines and the voxels, raw or
// run-length encoded, optionally gzip-compressed as a whole (".pexa.gz").
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/ImageIO/CImageFormat.h"
#include "korlib2core/System/CString.h"

namespace TELV {

class CImage;

// File layout:
//
//   Xelo, Version 2.0, TELV::ImageFormatPexa3d     (any first line starting
//   # CREATOR: text                                  with "Xelo" or "Vandrolix")
//   # DESCRIPTION: text
//   # HISTORY: text
//   # TYPE: GREY_16                                  (a name below or an id)
//   # SPACING: 0.5 0.5 1                             (omitted for 1 1 1)
//   # OFFSET: 0 0 12                                 (omitted for 0 0 0)
//   # LABELS: 300                                    (label-indexed bodies)
//   512 512 100                                      width height depth
//   <body>
//
// Voxels run with x slowest and z fastest: voxel (x, y, z) is element
// (x*h + y)*d + z. Type ids: 0 "MONO" (run-length body), 1 "GREY_8",
// 2 "GREY_16", 3 "GREY_32", 4 "GREY_F", 5 "RGB_8" (IMAGE_RGB_8I), 6
// "COMPLEX_F"; raw bodies are little-endian. A run-length body is the decimal
// byte count N, a line feed and N run lengths (0..255) alternating between
// the values 1 and 0, starting with 1.
//
//   CImageFormatPexa3d in("vol.pexa.gz", 1, true);
//   std::unique_ptr<CImage> img(in.Image());
//   CImageFormatPexa3d out("copy.pexa", 2, false);
//   out.PutImage(*img);
//
// Sizes in a header are checked against the data the file holds before any
// image is allocated; a body that ends early raises CExIo.
class CImageFormatPexa3d : public CImageFormat {
public:
    // The parsed header.
    class CPexaHeader {
    public:
        CPexaHeader();

        CString m_sIdent;  // always c_sMAGIC_NEW
        CString m_sCreator;
        CString m_sDescription;
        CString m_sHistory;
        std::int32_t m_nType = -1;
        double m_dSpacingX = 1.0;
        double m_dSpacingY = 1.0;
        double m_dSpacingZ = 1.0;
        std::uint32_t m_nSizeX = 0;
        std::uint32_t m_nSizeY = 0;
        std::uint32_t m_nSizeZ = 0;
        std::uint32_t m_nOffsetX = 0;
        std::uint32_t m_nOffsetY = 0;
        std::uint32_t m_nOffsetZ = 0;
        std::uint32_t m_nLabels = 0;
    };

    static const CString c_sVERSION;    // "2.0"
    static const CString c_sCLASS;      // "TELV::ImageFormatPexa3d"
    static const CString c_sMAGIC_NEW;  // "Xelo, Version 2.0, TELV::ImageFormatPexa3d"

    // From a file name: mode 1 reads the header at once (IsValidType tells
    // whether the first line was accepted), mode 2 creates the file.
    CImageFormatPexa3d(const char* fileName, int mode, bool gz);
    // Over a caller's stream; the header is read for STREAM_IN, and the
    // stream's error state is cleared afterwards.
    CImageFormatPexa3d(std::iostream& stream, EnStreamDirection direction);
    ~CImageFormatPexa3d() override;

    CImage* Image() override;
    void GetImage(CImage& image) override;
    void PutImage(const CImage& image) override;

    static bool IsValidImageTypeId(std::int32_t id);
    static bool IsValidIndexedTypeId(std::int32_t id);
    static bool IsPackedFormat(std::int32_t id);
    // "Unsupported image type id!" for an id outside 0..6.
    static CString ImageTypeIdToString(std::int32_t id);
    // -1 when no name matches exactly.
    static std::int32_t ImageTypeStringToId(const char* text);
    static bool IsValidImageType(const IImage::CType& type);
    static bool CanLoad(const CImage& image);
    static bool CanSave(const CImage& image);
    // Throws what PutImage throws for an image it cannot write at all
    // ("Images with alignment not supported!", "Can't save this image
    // type!"), so that a caller can refuse before a file is created.
    static void CheckSavable(const IImage& image);
    static std::uint32_t RequiredBytesForLabels(std::uint32_t labels);
    static std::int32_t RequiredTypeIdForLabels(std::uint32_t labels);
    // "Unsupported indexed type id!" for ids other than 1..3 with labels.
    static std::int32_t ScaledIfIndexed(std::int32_t id, std::uint32_t labels);
    static bool ExtractImageType(const CPexaHeader& header, IImage::CType& type);
    static bool ExtractHeader(const IImage& image, CPexaHeader& header);
    // Bytes per voxel of the type a (plain) file's header names.
    static std::uint16_t GetBytesPerPixel(const char* fileName);

    // Bodies, on a stream positioned at the body and an image of the right
    // type and extents.
    static void ReadRawBinaryData(std::istream& in, CImage& image);
    static void WriteRawBinaryData(std::ostream& out, const CImage& image);
    static void ReadPackedBinaryData(std::istream& in, CImage& image);
    static void WritePackedBinaryData(std::ostream& out, const CImage& image);
    static void WriteIndexedBinaryData(std::ostream& out, const CImage& image);

    // Completes what a loaded volume must carry: offset 0,0,0 and spacing
    // 1,1,1 when missing, the value range "MetaInfo/MINMAX" (and "MINMAXIMAG"
    // of complex volumes) when missing, computed over the numbers among the
    // values (NaN is skipped). Colour volumes are converted to grey
    // (CColorImageConverter, mode 0 mean, 1..4 one channel); the result is
    // then a new image the caller owns, else null. Types that are neither
    // grey, binary, complex nor colour raise "Unsupported image type '...'.".
    static CImage* ImageLoadingPostProcessing(IImage& image, int mode);

protected:
    // The id of the image's type; "No valid image-type for PEXA file!" for
    // a type without one.
    static std::int32_t TypeFromImage(const IImage& image);

    // One header line without its line feed; "Error reading file '%1'!" (the
    // file's name) when the input ends before a line feed.
    std::string ReadLine();
    bool ReadHeader();
    CImage* CreateImage();
    CSize GetSize() const;
    void VerifyType(const IImage& image) const;
    CPexaHeader& Header() { return m_header; }

private:
    IImage::CType HeaderImageType(const char* function) const;
    void CheckBodyFits(const IImage::CType& type, const char* function);

    CPexaHeader m_header;
};

}  // namespace TELV
