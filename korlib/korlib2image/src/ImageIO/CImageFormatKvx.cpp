/*
 * Reads and writes KVX images through the streams of the base class. A constructor parses the
 * header into the members and leaves the stream on the first pixel byte; loading takes the pixels
 * from that position without seeking, so nothing may move the stream in between. Image makes a
 * matching image and hands it to GetImage, which checks type and size again before filling it.
 * PutImage works from the image alone, writes headers and channels in one pass, and commits the
 * output only once everything has been flushed.
 */
#include "korlib2image/ImageIO/CImageFormatKvx.h"

#include <cstring>
#include <istream>
#include <memory>
#include <ostream>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

constexpr int c_generalHeader = 38;
// The largest value of a signed 16-bit field: a width of 32768 would read back as -32768 and be
// refused.
constexpr std::int64_t c_maxExtent = 32767;

// Independent of the host's byte order: the bytes 2C 01 give 300, and 00 80 gives -32768.
std::int16_t LE16(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

CImageFormatKvx::CImageFormatKvx(std::iostream& stream, EnStreamDirection direction)
    : CImageFormat(stream, direction) {
    m_bValidType = ReadHeader();
    // A failed header read leaves error bits on the caller's stream; they are cleared here, and
    // only m_bValidType keeps the result.
    stream.clear();
}

CImageFormatKvx::CImageFormatKvx(const char* fileName, int mode, bool gz) : CImageFormat(fileName, mode, gz) {
    // Without bit 1 in the mode no header is read.
    if (mode & 1) m_bValidType = ReadHeader();
}

CImageFormatKvx::~CImageFormatKvx() = default;

bool CImageFormatKvx::CanLoad(const CImage& image) {
    const IImage::CType& t = image.Type();
    return t == IMAGE_GREY_8 || t == IMAGE_GREY_16 || t == IMAGE_RGB_8 || t == IMAGE_RGB_F;
}

bool CImageFormatKvx::CanSave(const CImage& image) {
    const CSize& s = image.Size();
    // y and z are looked at only if the size has that many dimensions.
    return CanLoad(image) && s.x <= c_maxExtent && (s.Dim() < 2 || s.y <= c_maxExtent) && (s.Dim() < 3 || s.z <= 1);
}

// Returns false for a foreign or short header, but accepts unknown image types and sizes, which
// throw later, on loading.
bool CImageFormatKvx::ReadHeader() {
    std::istream* pin;
    try {
        pin = &InStream();
    } catch (const CException&) {
        return false;
    }
    std::istream& in = *pin;
    // Seeking fails on a stream whose fail bit is set, so the bits go first.
    in.clear();
    in.seekg(0);
    unsigned char g[c_generalHeader];
    if (!Impl::ReadBytes(in, g, sizeof g) || std::memcmp(g, "TELV", 4) != 0) return false;
    // The mark bytes 01 00 read as 1 and need no swap; 00 01 read as 256 and turn swapping on for
    // the fields below.
    m_bSwap = LE16(g + 4) != 1;
    m_nKind = static_cast<std::uint16_t>(Rotate(LE16(g + 20), m_bSwap));
    if (m_nKind != 0) return false;
    unsigned char l[6];
    if (!Impl::ReadBytes(in, l, sizeof l)) return false;
    m_nImageType = static_cast<std::uint16_t>(Rotate(LE16(l), m_bSwap));
    m_nWidth = Rotate(LE16(l + 2), m_bSwap);
    m_nHeight = Rotate(LE16(l + 4), m_bSwap);
    if (m_nImageType == 1) {
        // This byte must be consumed although its value is ignored: pixels start at offset 45 for
        // type 1, and at 44 otherwise.
        unsigned char extra;
        if (!Impl::ReadBytes(in, &extra, 1)) return false;
    }
    return true;
}

const IImage::CType& CImageFormatKvx::CheckedPixelType(const char* function) const {
    switch (m_nImageType) {
        case 0: return IMAGE_RGB_8;
        case 1: return IMAGE_GREY_8;
        case 2: return IMAGE_RGB_F;
        case 3: return IMAGE_GREY_16;
        case 4: throw CException(TELV_EXLOC0(function), "BGRA images not supported!");
        default: throw CException(TELV_EXLOC0(function), "Can't load image type!");
    }
}

void CImageFormatKvx::CheckGeometry(const IImage::CType& type, const char* function) {
    if (m_nWidth <= 0 || m_nHeight <= 0) Impl::ThrowBadSize(function);
    // Computed in 64 bits: 32767 x 32767 pixels of 12 bytes are about 12.9 billion bytes.
    const std::uint64_t bytes = static_cast<std::uint64_t>(m_nWidth) * static_cast<std::uint64_t>(m_nHeight) *
                                type.BytesPerPixel();
    Impl::CheckDataFits(bytes, InputBytesLeft(), function);
}

CImage* CImageFormatKvx::Image() {
    const char* fn = "TELV::CImageFormatKvx::CreateImageFromLocalHdr";
    const IImage::CType& type = CheckedPixelType(fn);
    CheckGeometry(type, fn);
    // Owned here until release, so the image is freed if GetImage throws.
    std::unique_ptr<CImage> image(Impl::NewImage(type, CSize(m_nWidth, m_nHeight), fn));
    GetImage(*image);
    return image.release();
}

void CImageFormatKvx::GetImage(CImage& image) {
    const char* fn = "TELV::CImageFormatKvx::GetImage";
    if (!IsValidType()) throw CException(TELV_EXLOC0(fn), "IsValidType() failed!");
    const IImage::CType& type = CheckedPixelType(fn);
    // Checked before the resize, so a mismatch leaves the caller's image as it was.
    if (image.Type() != type) throw CException(TELV_EXLOC0("TELV::CImageFormatKvx::VerifyType"), "Types do not match!");
    CheckGeometry(type, fn);
    Impl::ResizeImage(image, CSize(m_nWidth, m_nHeight), fn);
    std::unique_ptr<IImage::IAccess> a(image.CreateAccess(true));
    std::istream& in = InStream();
    // Channels follow one another in the file, each as a full plane of rows.
    for (int k = 0; k < type.ColorChannels(); ++k)
        Impl::ReadChannelRows(in, *a, k, m_nWidth, m_nHeight, type.BytesPerChannel(), fn);
}

std::int32_t CImageFormatKvx::TypeFromImage(const IImage& image) {
    const IImage::CType& t = image.Type();
    if (t == IMAGE_RGB_8) return 0;
    if (t == IMAGE_GREY_8) return 1;
    if (t == IMAGE_RGB_F) return 2;
    if (t == IMAGE_GREY_16) return 3;
    throw CException(TELV_EXLOC0("TELV::CImageFormatKvx::TypeFromImage"), "No valid image-type for KVX file!");
}

void CImageFormatKvx::WriteGeneralKVXHeader(std::ostream& out, std::int32_t kind) {
    // Bytes not set below stay zero, including the high bytes of mark and version.
    unsigned char g[c_generalHeader] = {0};
    std::memcpy(g, "TELV", 4);
    g[4] = 1;
    g[6] = static_cast<unsigned char>(KVX_WRITE_FILE_VERSION);
    g[20] = static_cast<unsigned char>(kind);
    g[21] = static_cast<unsigned char>(kind >> 8);
    out.write(reinterpret_cast<const char*>(g), sizeof g);
}

void CImageFormatKvx::PutImage(const CImage& image) {
    const char* fn = "TELV::CImageFormatKvx::PutImage";
    if (!CanSave(image)) throw CException(TELV_EXLOC0(fn), "Can't save this image type!");
    const std::int32_t type = TypeFromImage(image);
    std::ostream& out = OutStream();
    if (out.fail()) throw CException(TELV_EXLOC0(fn), "Error writing to file!");
    out.seekp(0);
    WriteGeneralKVXHeader(out, 0);
    const CSize& s = image.Size();
    const std::int64_t w = s.x, h = s.Dim() >= 2 ? s.y : 1;
    // Low byte first, matching the mark: a width of 300 becomes 2C 01. The seventh byte is written
    // for type 1 only.
    unsigned char l[7] = {static_cast<unsigned char>(type), 0,
                          static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                          static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8), 1};
    out.write(reinterpret_cast<const char*>(l), type == 1 ? 7 : 6);
    std::unique_ptr<const IImage::IAccess> a(image.CreateAccess(true));
    const IImage::CType& t = image.Type();
    bool ok = out.good();
    // Stops at the first channel that fails; the throw below then skips the commit.
    for (int k = 0; ok && k < t.ColorChannels(); ++k) ok = Impl::WriteChannelRows(out, *a, k, w, h, t.BytesPerChannel());
    out.flush();
    if (!ok || !out.good()) throw CException(TELV_EXLOC0(fn), "Error writing to file!");
    CommitOutput();
}

}  // namespace TELV
