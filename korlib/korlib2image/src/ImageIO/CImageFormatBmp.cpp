/*
 * Reads and writes uncompressed bitmaps over the streams of CFileFormat. The input constructors
 * parse the header into m_hdr and note the outcome in m_bValidType; Image derives the image type
 * from the bit count and passes on to GetImage, which checks, resizes and lets ReadBitmap fill the
 * pixels. PutImage rebuilds m_hdr from the image, writes header, palette and rows, and ends with
 * CommitOutput. Both directions flip the rows and reverse the colour order, as the file holds the
 * bottom row first and blue before red. Since m_hdr serves both, a save replaces the header that
 * was read.
 */
#include "korlib2image/ImageIO/CImageFormatBmp.h"

#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

constexpr std::uint32_t c_pixelsPerMetre = 23622;

// Shifting the bytes out gives the file's little-endian order on a host of either byte order.
void PutLE16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLE32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The values of a new object, which are also the written ones.
void InitHeader(CImageFormatBmp::StBmpHeader& hdr) {
    // The zeros matter too: the first four bytes of rest are the compression field, where 0 means
    // uncompressed. Since rest begins at file offset 30, rest + 8 and rest + 12 are the horizontal
    // and vertical resolution at offsets 38 and 42.
    std::memset(&hdr, 0, sizeof hdr);
    hdr.magicNum[0] = 'B';
    hdr.magicNum[1] = 'M';
    hdr.offBits = 54;
    hdr.cbFix = 40;
    hdr.cPlanes = 1;
    PutLE32(hdr.rest + 8, c_pixelsPerMetre);
    PutLE32(hdr.rest + 12, c_pixelsPerMetre);
}

// Rounds up to a multiple of four: 9 bytes (three 24-bit pixels) become 12, and 8 stay 8. The
// argument must leave room for the added 3.
std::uint64_t PaddedRow(std::uint64_t bytes) {
    return (bytes + 3) / 4 * 4;
}

}  // namespace

CImageFormatBmp::CImageFormatBmp(std::iostream& stream, EnStreamDirection direction)
    : CImageFormat(stream, direction) {
    InitHeader(m_hdr);
    // Over a STREAM_OUT stream InStream throws and ReadHeader turns that into false, so the object
    // can still be built and used for PutImage.
    m_bValidType = ReadHeader();
    // A short or foreign file leaves end-of-file or fail flags behind, which would block the
    // caller's next use of the stream.
    stream.clear();
}

CImageFormatBmp::CImageFormatBmp(const char* fileName, int mode, bool gz) : CImageFormat(fileName, mode, gz) {
    InitHeader(m_hdr);
    // Without bit 0 no header is read and m_bValidType stays false, so GetImage refuses while
    // PutImage works. A failure to open has already left through the base constructor.
    if (mode & 1) m_bValidType = ReadHeader();
}

CImageFormatBmp::~CImageFormatBmp() = default;

bool CImageFormatBmp::CanLoad(const CImage& image) {
    const IImage::CType& t = image.Type();
    return t == IMAGE_GREY_8 || t == IMAGE_RGB_8 || t == IMAGE_RGB_8I || t == IMAGE_RGBA_8I;
}

bool CImageFormatBmp::CanSave(const CImage& image) {
    // Exactly two dimensions, as the header has room for a width and a height only.
    return CanLoad(image) && image.Size().Dim() == 2;
}

bool CImageFormatBmp::ReadInt16(std::istream& in, std::uint16_t& value) {
    unsigned char b[2];
    if (!Impl::ReadBytes(in, b, 2)) return false;
    value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool CImageFormatBmp::ReadInt32(std::istream& in, std::uint32_t& value) {
    unsigned char b[4];
    if (!Impl::ReadBytes(in, b, 4)) return false;
    // Widened before shifting: a byte of 0x80 or more moved up by 24 would not fit a signed int.
    value = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    return true;
}

// Parses from offset 0 and leaves the stream right behind the header, where the palette or the
// pixels follow. A false return can leave m_hdr partly filled, so its values count only together
// with m_bValidType.
bool CImageFormatBmp::ReadHeader() {
    std::istream* pin;
    try {
        pin = &InStream();
    } catch (const CException&) {
        return false;
    }
    std::istream& in = *pin;
    // Seeking does nothing on a stream whose fail flag is set, so the flags are cleared first.
    in.clear();
    in.seekg(0);
    char magic[2];
    if (!Impl::ReadBytes(in, magic, 2) || magic[0] != 'B' || magic[1] != 'M') return false;
    // The record is packed: its fields are read through locals, never bound
    // to references.
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    if (!ReadInt32(in, u32)) return false;
    m_hdr.filesize = u32;
    if (!ReadInt16(in, u16)) return false;
    m_hdr.xHotSpot = u16;
    if (!ReadInt16(in, u16)) return false;
    m_hdr.yHotSpot = u16;
    if (!ReadInt32(in, u32)) return false;
    m_hdr.offBits = u32;
    if (!ReadInt32(in, u32)) return false;
    m_hdr.cbFix = u32;
    // The size selects the layout: 12 means unsigned 16-bit extents, 40 means signed 32-bit
    // extents and 24 further bytes.
    if (m_hdr.cbFix != 12 && m_hdr.cbFix != 40) return false;
    if (m_hdr.cbFix == 40) {
        if (!ReadInt32(in, u32)) return false;
        m_hdr.nCols = static_cast<std::int32_t>(u32);
        if (!ReadInt32(in, u32)) return false;
        // The cast brings back the sign: 0xFFFFFF9C becomes -100, a top-down file, which
        // CheckGeometry refuses later.
        m_hdr.nRows = static_cast<std::int32_t>(u32);
    } else {
        if (!ReadInt16(in, u16)) return false;
        m_hdr.nCols = u16;
        if (!ReadInt16(in, u16)) return false;
        m_hdr.nRows = u16;
    }
    if (!ReadInt16(in, u16)) return false;
    m_hdr.cPlanes = u16;
    if (!ReadInt16(in, u16)) return false;
    m_hdr.cBitCount = u16;
    if (m_hdr.cbFix == 40 && !Impl::ReadBytes(in, m_hdr.rest, sizeof m_hdr.rest)) return false;
    m_hdr.magicNum[0] = 'B';
    m_hdr.magicNum[1] = 'M';
    // The bit count is not judged here: a 1-bit file is recognised as a bitmap, and Image or
    // VerifyType then throws.
    return m_hdr.cPlanes == 1;
}

void CImageFormatBmp::VerifyType(const IImage& image) const {
    const IImage::CType& t = image.Type();
    bool ok;
    switch (m_hdr.cBitCount) {
        case 8: ok = t == IMAGE_GREY_8; break;
        case 24:
        case 32: ok = t == IMAGE_RGB_8 || t == IMAGE_RGB_8I || t == IMAGE_RGBA_8I; break;
        default: throw CException(TELV_EXLOC0("TELV::CImageFormatBmp::VerifyType"), "Unknown BMP format!");
    }
    if (!ok) throw CException(TELV_EXLOC0("TELV::CImageFormatBmp::VerifyType"), "Types do not match!");
}

// Runs before the image is allocated or resized, so a false size in the header cannot cause a huge
// allocation. The input must still stand right behind the header, because InputBytesLeft counts
// from there; Image and GetImage can both call this since that position is restored.
void CImageFormatBmp::CheckGeometry(const char* function) {
    // Run-length and embedded JPEG/PNG data would read as garbage; bit fields
    // (3) of 32-bit files hold the usual masks.
    const std::uint32_t compression = std::uint32_t(m_hdr.rest[0]) | std::uint32_t(m_hdr.rest[1]) << 8 |
                                      std::uint32_t(m_hdr.rest[2]) << 16 | std::uint32_t(m_hdr.rest[3]) << 24;
    if (m_hdr.cbFix == 40 && compression != 0 && !(compression == 3 && m_hdr.cBitCount == 32))
        throw CExIo(TELV_EXLOC0(function), "Compressed bitmaps are not supported!");
    if (m_hdr.nRows < 0)
        throw CExIo(TELV_EXLOC0(function), "Bitmaps stored top-down (negative height) are not supported!");
    if (m_hdr.nCols <= 0 || m_hdr.nRows == 0) Impl::ThrowBadSize(function);
    // Five 24-bit columns take 15 bytes, padded to 16; ten such rows need 160. Both callers have
    // already limited the bit count to 8, 24 or 32.
    const std::uint64_t row = PaddedRow(Impl::SatMul(static_cast<std::uint64_t>(m_hdr.nCols), m_hdr.cBitCount / 8));
    const std::uint64_t headerEnd = 14 + m_hdr.cbFix;
    // Bytes between header and pixels, such as the palette: offBits 1078 with a 40-byte info
    // header gives 1078 - 54 = 1024. The comparison keeps the unsigned difference from wrapping
    // when offBits is too small.
    const std::uint64_t gap = m_hdr.offBits > headerEnd ? m_hdr.offBits - headerEnd : 0;
    const std::uint64_t needed = gap + Impl::SatMul(row, static_cast<std::uint64_t>(m_hdr.nRows));
    Impl::CheckDataFits(needed, InputBytesLeft(), function);
}

CImage* CImageFormatBmp::Image() {
    const IImage::CType* type;
    switch (m_hdr.cBitCount) {
        case 8: type = &IMAGE_GREY_8; break;
        case 24:
        case 32: type = &IMAGE_RGB_8; break;
        default:
            throw CException(TELV_EXLOC0("TELV::CImageFormatBmp::Image"),
                             CString("Unsupported Bitmap format: bit count '%1'.").Arg(m_hdr.cBitCount));
    }
    CheckGeometry("TELV::CImageFormatBmp::Image");
    // Held by the unique_ptr until the pixels are in, so an exception from GetImage frees the
    // image; release then passes it to the caller.
    std::unique_ptr<CImage> image(
        Impl::NewImage(*type, CSize(m_hdr.nCols, m_hdr.nRows), "TELV::CImageFormatBmp::Image"));
    GetImage(*image);
    return image.release();
}

void CImageFormatBmp::GetImage(CImage& image) {
    if (!IsValidType()) throw CException(TELV_EXLOC0("TELV::CImageFormatBmp::GetImage"), "IsValidType() failed!");
    VerifyType(image);
    CheckGeometry("TELV::CImageFormatBmp::GetImage");
    Impl::ResizeImage(image, CSize(m_hdr.nCols, m_hdr.nRows), "TELV::CImageFormatBmp::GetImage");
    // ReadBitmap fills the first three channels only, so the fourth is zeroed here; it stays 0 for
    // 32-bit files as well, whose fourth byte is skipped.
    if (image.Type() == IMAGE_RGBA_8I) {
        CBuffer& b = image.Buffer();
        if (b.Size() > 0) std::memset(b.Ptr(), 0, b.Size());
    }
    ReadBitmap(image);
}

// Must follow the header directly, as it reads from the current position. The arrays start zeroed,
// so entries past the end of a short file stay 0. With a palette of fewer than 256 colours the
// loop runs on into the pixel data, which the seek in ReadBitmap makes up for.
void CImageFormatBmp::ReadRGBTable(std::istream& in) {
    m_red.reset(new unsigned char[MAX_COLORS]());
    m_green.reset(new unsigned char[MAX_COLORS]());
    m_blue.reset(new unsigned char[MAX_COLORS]());
    // Entries are blue, green, red, with a fourth unused byte after a 40-byte header; the older
    // 12-byte header has three-byte entries.
    const int entry = m_hdr.cbFix == 40 ? 4 : 3;
    for (int i = 0; i < MAX_COLORS; ++i) {
        unsigned char e[4];
        if (!Impl::ReadBytes(in, e, static_cast<std::uint64_t>(entry))) break;
        m_blue[i] = e[0];
        m_green[i] = e[1];
        m_red[i] = e[2];
    }
}

void CImageFormatBmp::ReadBitmap(CImage& image) {
    const char* fn = "TELV::CImageFormatBmp::ReadBitmap";
    std::istream& in = InStream();
    if (m_hdr.cBitCount == 8) ReadRGBTable(in);
    // The palette loop may have hit the end of the input, and the seek would fail with that flag
    // still set.
    in.clear();
    in.seekg(static_cast<std::streamoff>(m_hdr.offBits));
    if (in.fail()) Impl::ThrowTruncated(fn);

    const std::int64_t w = m_hdr.nCols, h = m_hdr.nRows;
    const int bytes = m_hdr.cBitCount / 8;
    std::vector<unsigned char> row(static_cast<size_t>(PaddedRow(static_cast<std::uint64_t>(w) * bytes)));
    std::unique_ptr<IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    if (bytes == 1) {
        unsigned char* base = a->Ptr();
        for (std::int64_t i = 0; i < h; ++i) {
            if (!Impl::ReadBytes(in, row.data(), row.size())) Impl::ThrowTruncated(fn);
            // The first row in the file is the bottom line: with h = 4, row 0 goes to y = 3 and
            // row 3 to y = 0.
            unsigned char* d = base + (h - 1 - i) * s.y;
            // The file byte is a palette index; at most 255, it always lies within the MAX_COLORS
            // entries.
            for (std::int64_t x = 0; x < w; ++x) d[x * s.x] = m_red[row[x]];
        }
    } else {
        // Each channel has its own start pointer and they share the strides, so one loop serves
        // IMAGE_RGB_8 and the types IMAGE_RGB_8I and IMAGE_RGBA_8I.
        unsigned char* c[3] = {a->Channel(0).pData, a->Channel(1).pData, a->Channel(2).pData};
        for (std::int64_t i = 0; i < h; ++i) {
            if (!Impl::ReadBytes(in, row.data(), row.size())) Impl::ThrowTruncated(fn);
            const std::int64_t y = (h - 1 - i) * s.y;
            for (std::int64_t x = 0; x < w; ++x) {
                // Steps by 3 or 4 bytes; in a 32-bit pixel p[3] is passed over.
                const unsigned char* p = row.data() + x * bytes;
                c[0][y + x * s.x] = p[2];
                c[1][y + x * s.x] = p[1];
                c[2][y + x * s.x] = p[0];
            }
        }
    }
    m_red.reset();
    m_green.reset();
    m_blue.reset();
}

void CImageFormatBmp::PutImage(const CImage& image) {
    const char* fn = "TELV::CImageFormatBmp::PutImage";
    if (!CanSave(image)) throw CException(TELV_EXLOC0(fn), "Can't save image type!");
    const IImage::CType& t = image.Type();
    const std::int64_t w = image.Size().x, h = image.Size().y;
    const int channels = t.ColorChannels();
    const int bytes = channels * t.BytesPerChannel();
    const std::uint64_t row = PaddedRow(static_cast<std::uint64_t>(w) * bytes);
    // For 5 x 10 pixels of IMAGE_RGB_8 a row is 16 bytes and the file 54 + 160 = 214; a grey image
    // adds 256 palette entries of 4 bytes.
    const std::uint64_t fileSize = 54 + (channels == 1 ? 1024 : 0) + Impl::SatMul(row, static_cast<std::uint64_t>(h));
    // The header stores the extents as signed 32-bit and the file size as unsigned 32-bit numbers,
    // so larger images are refused before a byte is written.
    if (w > INT32_MAX || h > INT32_MAX || fileSize > std::numeric_limits<std::uint32_t>::max())
        throw CException(TELV_EXLOC0(fn), "Can't save image type!");

    // Drops what an earlier read left in the hot spot fields and in rest, which are written out
    // below.
    InitHeader(m_hdr);
    m_hdr.nCols = static_cast<std::int32_t>(w);
    m_hdr.nRows = static_cast<std::int32_t>(h);
    m_hdr.cBitCount = static_cast<std::uint16_t>(8 * bytes);
    m_hdr.offBits = 54 + (channels == 1 ? 1024 : 0);
    m_hdr.filesize = static_cast<std::uint32_t>(fileSize);
    m_hdr.cbFix = 40;
    m_hdr.cPlanes = 1;

    // Assembled byte by byte, not copied from the record, so the byte order does not depend on the
    // host. The offsets are those of the packed StBmpHeader.
    unsigned char head[54];
    head[0] = 'B';
    head[1] = 'M';
    PutLE32(head + 2, m_hdr.filesize);
    PutLE16(head + 6, m_hdr.xHotSpot);
    PutLE16(head + 8, m_hdr.yHotSpot);
    PutLE32(head + 10, m_hdr.offBits);
    PutLE32(head + 14, m_hdr.cbFix);
    PutLE32(head + 18, static_cast<std::uint32_t>(m_hdr.nCols));
    PutLE32(head + 22, static_cast<std::uint32_t>(m_hdr.nRows));
    PutLE16(head + 26, m_hdr.cPlanes);
    PutLE16(head + 28, m_hdr.cBitCount);
    std::memcpy(head + 30, m_hdr.rest, 24);

    std::ostream& out = OutStream();
    // A caller's stream is written from its beginning too, wherever it stood before.
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(head), 54);
    std::unique_ptr<const IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    // Zeroed once: the loops overwrite only the first w * bytes bytes, so the padding at the end
    // of each row stays 0.
    std::vector<unsigned char> line(static_cast<size_t>(row), 0);
    if (channels == 1) {
        unsigned char palette[1024];
        for (int i = 0; i < 256; ++i) {
            // Entry i holds the grey value i, so the pixel bytes can be written unchanged and the
            // lookup in ReadBitmap returns the same values.
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
            palette[4 * i + 3] = 0;
        }
        out.write(reinterpret_cast<const char*>(palette), sizeof palette);
        const unsigned char* base = a->Ptr();
        // From the last line up to the first, the counterpart of the flip in ReadBitmap.
        for (std::int64_t y = h - 1; y >= 0; --y) {
            const unsigned char* src = base + y * s.y;
            for (std::int64_t x = 0; x < w; ++x) line[static_cast<size_t>(x)] = src[x * s.x];
            out.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size()));
        }
    } else {
        const unsigned char* c[4] = {a->Channel(0).pData, a->Channel(1).pData, a->Channel(2).pData,
                                     channels == 4 ? a->Channel(3).pData : nullptr};
        for (std::int64_t y = h - 1; y >= 0; --y) {
            for (std::int64_t x = 0; x < w; ++x) {
                const std::int64_t o = y * s.y + x * s.x;
                unsigned char* d = line.data() + x * bytes;
                // Blue, green, red order in the file, hence channels 2, 1, 0; alpha follows for
                // four channels.
                d[0] = c[2][o];
                d[1] = c[1][o];
                d[2] = c[0][o];
                if (channels == 4) d[3] = c[3][o];
            }
            out.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size()));
        }
    }
    // Flushed first so that errors of buffered writes show in the check. Throwing before
    // CommitOutput leaves an existing named file as it was.
    out.flush();
    if (out.fail() || out.bad()) throw CExIo(TELV_EXLOC0(fn), "Write failed!");
    CommitOutput();
}

void CImageFormatBmp::DumpHeader(std::ostream& out) const {
    out << "m_hdr.magicNum[0]:" << m_hdr.magicNum[0] << '\n';
    out << "m_hdr.magicNum[1]:" << m_hdr.magicNum[1] << '\n';
    // Sets decimal output in case the caller's stream was left in hexadecimal.
    out << "m_hdr.filesize:" << std::dec << m_hdr.filesize << '\n';
    out << "m_hdr.xHotSpot:" << m_hdr.xHotSpot << '\n';
    out << "m_hdr.yHotSpot:" << m_hdr.yHotSpot << '\n';
    out << "m_hdr.offBits:" << m_hdr.offBits << '\n';
    out << "m_hdr.cbFix:" << m_hdr.cbFix << '\n';
    out << "m_hdr.nCols:" << m_hdr.nCols << '\n';
    out << "m_hdr.nRows:" << m_hdr.nRows << '\n';
    out << "m_hdr.cPlanes:" << m_hdr.cPlanes << '\n';
    out << "m_hdr.cBitCount:" << m_hdr.cBitCount << '\n';
    out << "rest of header: ";
    // The cast prints a number and not a character; there is no zero padding, so 10 appears as
    // 0xa. The hex setting persists in the stream, hence the std::dec afterwards.
    for (unsigned char b : m_hdr.rest) out << "0x" << std::hex << static_cast<unsigned>(b) << ' ';
    out << std::dec << '\n';
}

}  // namespace TELV
