// Raw volumes: files of some header bytes followed by the bare pixels of a
// 3-D image, as binary values or as decimal numbers in text ("ASCII").
//
// Nothing in such a file describes its geometry. CRawVolumeReader keeps the
// parameter map that describes it (header length, extents in storage order,
// pixel type id, byte order, sign, axis order, orientation), completes a
// partly known map from the file's size and contents (GuessParameters), and
// reads a box of the file into a new image (LoadImage).
//
//   CRawVolumeReader r;
//   r.SetFile(path, size);
//   CValueMap p;                                 // nothing known
//   r.GuessParameters(p, size, path);            // all ten keys written
//   std::unique_ptr<CImage> img(r.LoadImage(IMAGE_GREY_8, CSize(0,0,0), CSize(w,h,d),
//                                           CSize(w,h,d), CRawVolumeReader::GetOrientationFromID(0),
//                                           false, false));
//
// Pixel type ids: 1 IMAGE_BINARY_FG, 2 IMAGE_GREY_8, 3 IMAGE_GREY_16,
// 4 IMAGE_GREY_32, 5 IMAGE_GREY_F, 6 IMAGE_RGB_8, 7 IMAGE_RGB_16, 8 and 9
// planar RGBA with 1 or 2 bytes per channel. Orientation ids 0..5 name the
// file axis that becomes the image's x, y and z: XYZ, XZY, YXZ, YZX, ZXY, ZYX.
//
// The class needs neither Qt nor the plug-in frame, so that the readers can be
// fuzzed on their own; the loader plug-in (CRawImageLoader) derives from it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

class CImage;
class CInputFile;
class CValueMap;

class CRawVolumeReader {
public:
    // 3x3 permutation matrix: image = M * file.
    using Matrix = std::array<std::array<int, 3>, 3>;

    // Flags of m_nState.
    static constexpr std::uint8_t c_nInvalidGeometry = 1;  // negative header length or an extent below 1
    static constexpr std::uint8_t c_nHeaderTooLong = 2;    // header length above 2147483647
    static constexpr std::uint8_t c_nOutOfMemory = 4;      // the region needs more than the memory budget

    CRawVolumeReader();
    virtual ~CRawVolumeReader();
    CRawVolumeReader(const CRawVolumeReader&) = delete;
    CRawVolumeReader& operator=(const CRawVolumeReader&) = delete;

    // The planar RGBA types of ids 8 and 9.
    static const IImage::CType& PlanarRgba8();
    static const IImage::CType& PlanarRgba16();

    // Pixel type -> id; "Unsupported type" for any other type.
    static void IDFromType(const IImage::CType& type, std::int32_t& id);
    // Id -> pixel type (1..5, 7..9, and -1 for IMAGE_BINARY_FG); "Unknown
    // image type" for 0, 6 and any other number.
    static void TypeFromID(std::int32_t id, IImage::CType& type);
    // The matrix of an orientation id; "Unknown orientation type" above 5.
    static Matrix GetOrientationFromID(unsigned int id);
    // M * v as a 3-D size.
    static CSize Reorient(const CSize& v, const Matrix& m);

    // Starts a new file: path and size; the ASCII cache and the state flags
    // are cleared. The name is opened here, once and without blocking on a
    // FIFO, and everything after reads that descriptor; a name that cannot be
    // opened, or leads to something other than a regular file, makes the
    // reads fail with their usual messages.
    void SetFile(const std::string& path, std::int64_t size);
    // SetFile with the size of the file that was opened; CExIo "Could not
    // open file '%1': not a regular file!" for a folder, FIFO or device and
    // "Can't get the size of file '%1'." for a name that cannot be opened.
    void OpenFile(const std::string& path);

    // Completes the parameter map (see the class comment) for a file of
    // fileSize bytes at path, and sets the members below.
    void GuessParameters(CValueMap& parameters, std::int64_t fileSize, const std::string& path);
    // Extents (negative: unknown) and bytes per pixel (0: unknown) from a byte
    // count, in single precision.
    static void GuessSize(std::int64_t& width, std::int64_t& height, std::int64_t& depth, std::int64_t total,
                          std::uint8_t& bytesPerPixel);
    // Whether the file, after `offset` characters, holds only decimal numbers;
    // then the pixel data length in bytes and the detected type id. The
    // result is cached for the current file.
    bool ASCIIDataLength(std::int64_t& length, std::int32_t& type, std::int64_t offset, const std::string& path);

    // Reads the box (offset, size; file axes) of the current file, whose
    // extents are fileExtents, into a new image of the given type, permuted by
    // the orientation matrix. The caller owns the result.
    CImage* LoadImage(const IImage::CType& type, const CSize& cropOffset, const CSize& cropSize,
                      const CSize& fileExtents, const Matrix& orientation, bool convertSign, bool swap);

    // The number of the file's bytes (binary) or numbers (ASCII) that a load of
    // the box needs; the import refuses a box that reaches past the file.
    std::int64_t RequiredFileUnits(const CSize& cropOffset, const CSize& cropSize, const CSize& fileExtents) const;

    const CValueMap& Parameters() const { return *m_pParameters; }
    CValueMap& Parameters() { return *m_pParameters; }
    std::uint8_t State() const { return m_nState; }
    std::int64_t DataOffset() const { return m_nDataOffset; }
    std::int64_t DataLength() const { return m_nDataLength; }
    std::uint8_t BytesPerPixel() const { return m_nBytesPerPixel; }
    bool IsASCII() const { return m_bASCII; }
    bool IsSigned() const { return m_bSigned; }
    bool IsSwapped() const { return m_bSwap; }
    const std::string& FileName() const { return m_sFileName; }
    std::int64_t FileSize() const { return m_nFileSize; }
    std::int64_t AsciiLength() const { return m_nAsciiLength; }
    std::int32_t AsciiType() const { return m_nAsciiType; }

protected:
    std::uint8_t m_nState = 0;
    std::int64_t m_nDataOffset = 0;
    std::int64_t m_nDataLength = 0;
    std::int64_t m_nAsciiLength = 0;
    std::int32_t m_nAsciiType = 0;
    std::uint8_t m_nBytesPerPixel = 0;
    bool m_bASCII = false;
    bool m_bSigned = false;
    bool m_bSwap = false;
    CValueMap* m_pParameters;
    std::string m_sFileName;
    std::int64_t m_nFileSize = 0;
    std::unique_ptr<CInputFile> m_pFile;  // the one open of m_sFileName
};

namespace RawParams {
// Reads a key of the parameter map: its value when it has the listed kind.
bool Long(const CValueMap& map, const char* key, std::int32_t& value);
bool Bool(const CValueMap& map, const char* key, bool& value);
void SetLong(CValueMap& map, const char* key, std::int32_t value);
void SetBool(CValueMap& map, const char* key, bool value);
}  // namespace RawParams

}  // namespace TELV
