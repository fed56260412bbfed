/*
 * Reads and writes two-dimensional images in the binary and ASCII map formats whose first line is
 * "P1" to "P6". Both constructors can run ReadHeader, which fills m_nTypeId, m_nWidth, m_nHeight
 * and m_nMaxVal and leaves the stream at the first body byte; Image and GetImage rely on those
 * fields and that position. ImpliedType turns the header into an image type, CheckDataFits
 * compares the claimed size with the remaining input, and then one reader per body layout fills
 * the pixels. Writing goes through PutImage, which uses only the raw layouts P4, P5 and P6 and
 * commits the output after the last successful write.
 */
#include "korlib2image/ImageIO/CImageFormatPxm.h"

#include <climits>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

// At most one character less than this is kept of a header line, so 2047.
constexpr size_t c_lineBuffer = 2048;
// A header line that runs on this long is no header line (and a device that
// never ends a line cannot keep the reader busy).
constexpr size_t c_maxLine = size_t(1) << 20;

// A carriage return counts as blank, so a line holding only "\r" before its line feed is skipped
// as empty.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// As the C library's atoi reads: blanks, an optional sign, the leading digits;
// 0 without digits. Out-of-range values saturate instead of overflowing.
std::int64_t AtoiLike(const std::string& s, size_t pos) {
    while (pos < s.size() && (IsBlank(s[pos]) || s[pos] == '\n' || s[pos] == '\v' || s[pos] == '\f')) ++pos;
    bool negative = false;
    // The postfix increment steps over the sign while comparing it, so "-12x" gives -12 and "+7"
    // gives 7.
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    std::int64_t v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Digits stop being added once v reaches 2^40, so v stays below about 1.1e13 and cannot
        // overflow. The remaining digits are still stepped over, and Clamp32 then brings such a
        // value down to INT32_MAX.
        if (v < (std::int64_t(1) << 40)) v = v * 10 + (s[pos] - '0');
        ++pos;
    }
    return negative ? -v : v;
}

std::int32_t Clamp32(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Returns line.size() for a line of blanks only, so a caller must compare the result with the size
// before indexing.
size_t FirstSignificant(const std::string& line) {
    size_t p = 0;
    while (p < line.size() && IsBlank(line[p])) ++p;
    return p;
}

// ASCII colour data (P3) is not read.
[[noreturn]] void ThrowAsciiColorUnread() {
    throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::ReadAsciiColor"), "Not yet implemented!");
}

}  // namespace

// The header is attempted whatever the direction is; when InStream throws a CException, ReadHeader
// just returns false. An unusable first line also only leaves m_bValidType false, but a bad size
// or maximum value throws out of the constructor.
CImageFormatPxm::CImageFormatPxm(std::iostream& stream, EnStreamDirection direction)
    : CImageFormat(stream, direction) {
    m_bValidType = ReadHeader();
    // Reading a header that ends exactly at the end of the input sets eofbit, which must not stay
    // on the caller's stream.
    stream.clear();
}

CImageFormatPxm::CImageFormatPxm(const char* fileName, int mode, bool gz) : CImageFormat(fileName, mode, gz) {
    // Only the low bit of mode asks for reading; with mode 2 no header is read.
    if (mode & 1) m_bValidType = ReadHeader();
}

CImageFormatPxm::~CImageFormatPxm() = default;

// This is also the type list for saving, since CanSave and CheckSavable both call it.
bool CImageFormatPxm::CanLoad(const CImage& image) {
    const IImage::CType& t = image.Type();
    return t == IMAGE_BINARY_FG || t == IMAGE_BINARY_BG || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 ||
           t == IMAGE_RGB_8;
}

bool CImageFormatPxm::CanSave(const CImage& image) {
    return CanLoad(image) && Impl::SliceCount(image) <= 1;
}

// Throws where CanSave would return false, with one difference: firstSliceOnly lets an image with
// several slices pass.
void CImageFormatPxm::CheckSavable(const CImage& image, bool firstSliceOnly) {
    const char* fn = "TELV::CImageFormatPxm::PutImage";
    if (!CanLoad(image)) throw CException(TELV_EXLOC0(fn), "The image type is not supported by this format!");
    if (!firstSliceOnly && Impl::SliceCount(image) > 1) throw CException(TELV_EXLOC0(fn), Impl::c_sNoVolumes);
}

// Fetches the next line that is neither blank nor a '#' comment, without its line feed. A last
// line that ends at the end of input is still returned; the call after it fails because eofbit is
// set.
bool CImageFormatPxm::NextValidLine(std::string& line) {
    std::istream& in = InStream();
    std::streambuf* sb = in.rdbuf();
    for (;;) {
        line.clear();
        if (!in.good() || sb == nullptr) return false;
        bool any = false;
        size_t length = 0;
        for (;;) {
            // Characters are taken one at a time from the stream buffer, so that nothing after the
            // line feed is consumed. The binary body starts right behind the last header line, and
            // reading ahead would lose its first bytes.
            const int c = sb->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in.setstate(std::ios::eofbit);
                break;
            }
            any = true;
            if (c == '\n') break;
            // length also counts the characters dropped from a cut line; line.size() stops growing
            // and could not serve as the limit.
            if (++length > c_maxLine) return false;
            // A longer line is cut; its rest is dropped.
            if (line.size() < c_lineBuffer - 1) line.push_back(static_cast<char>(c));
        }
        if (!any) return false;
        const size_t p = FirstSignificant(line);
        if (p < line.size() && line[p] != '#') return true;
    }
}

// Returns false for input that is not this format or ends within the header, and throws when the
// header is complete but its numbers are unusable. P1 and P4 have no maximum value line, so for
// them the body follows the size line.
bool CImageFormatPxm::ReadHeader() {
    try {
        InStream();
    } catch (const CException&) {
        return false;
    }
    std::string line;
    if (!NextValidLine(line)) return false;
    const size_t p = FirstSignificant(line);
    // NextValidLine returns only lines with a significant character, so line[p] exists; the test
    // of p + 1 covers a lone "P". Whatever follows the digit on this line is ignored.
    if (p + 1 >= line.size() || line[p] != 'P' || line[p + 1] < '1' || line[p + 1] > '6') return false;
    m_nTypeId = line[p + 1] - '0';

    if (!NextValidLine(line)) {
        // Resetting the id makes a later Image or GetImage throw instead of working with a
        // half-read header.
        m_nTypeId = 0;
        return false;
    }
    size_t q = FirstSignificant(line);
    m_nWidth = Clamp32(AtoiLike(line, q));
    while (q < line.size() && line[q] != ' ' && line[q] != '\t') ++q;
    while (q < line.size() && IsBlank(line[q])) ++q;
    // Width and height must share one line: "640 480" gives 640 and 480, while "640" alone gives
    // height 0 and is refused below.
    m_nHeight = q < line.size() ? Clamp32(AtoiLike(line, q)) : 0;

    if (m_nTypeId != 1 && m_nTypeId != 4) {
        if (!NextValidLine(line)) {
            m_nTypeId = 0;
            return false;
        }
        m_nMaxVal = Clamp32(AtoiLike(line, FirstSignificant(line)));
    }
    if (m_nWidth <= 0 || m_nHeight <= 0)
        throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::ReadHeader"), "Invalid image size in header!");
    // Only the binary grey map divides by maxval; the other maps keep their
    // values whatever it says.
    if (m_nTypeId == 5 && m_nMaxVal < 1)
        throw CExIo(TELV_EXLOC0("TELV::CImageFormatPxm::ReadHeader"), "Invalid maximum value in header!");
    return true;
}

// Returns a pointer to a shared type constant, which the caller must not delete. For P5 a maximum
// of 255 gives IMAGE_GREY_8 and 256 gives IMAGE_GREY_16. Null means a P6 file with a maximum above
// 255, for which there is no type here; callers must test for it.
const IImage::CType* CImageFormatPxm::ImpliedType() const {
    switch (m_nTypeId) {
        case 1:
        case 4: return &IMAGE_BINARY_FG;
        case 2:
        case 5: return m_nMaxVal <= 255 ? &IMAGE_GREY_8 : &IMAGE_GREY_16;
        case 3:
        case 6: return m_nMaxVal < 256 ? &IMAGE_RGB_8 : nullptr;
        default:
            throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::VerifyType"), "Could not determine image type!");
    }
}

void CImageFormatPxm::VerifyType(const IImage& image) const {
    const IImage::CType* t = ImpliedType();
    if (t == nullptr || image.Type() != *t)
        throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::VerifyType"), "Types do not match!");
}

// Works out the smallest body the header allows, so that a tiny file claiming a huge size is
// refused before memory is allocated for it.
void CImageFormatPxm::CheckDataFits() {
    const auto w = static_cast<std::uint64_t>(m_nWidth), h = static_cast<std::uint64_t>(m_nHeight);
    std::uint64_t needed = 0;
    switch (m_nTypeId) {
        case 1:
        case 2: needed = Impl::SatMul(w, h); break;  // at least one character per value
        // Each row is padded to whole bytes: width 10 and height 3 need 2 * 3 = 6 bytes, not 30
        // bits rounded up to 4.
        case 4: needed = Impl::SatMul((w + 7) / 8, h); break;
        case 5: needed = Impl::SatMul(Impl::SatMul(w, h), m_nMaxVal <= 255 ? 1 : 2); break;
        case 6: needed = Impl::SatMul(Impl::SatMul(w, h), 3); break;
        default: break;
    }
    Impl::CheckDataFits(needed, InputBytesLeft(), "TELV::CImageFormatPxm::GetImage");
}

// Returns a new image that the caller owns. The unique_ptr frees it when GetImage throws halfway
// through the body.
CImage* CImageFormatPxm::Image() {
    if (m_nTypeId < 1 || m_nTypeId > 6)
        throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::Image"),
                         CString("Unknown/unsupported PGM type id='%1'! ").Arg(m_nTypeId));
    const IImage::CType* t = ImpliedType();
    if (t == nullptr) throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::VerifyType"), "Types do not match!");
    // P3 pixel data is not read: that is said before an image of the size
    // the header claims is made.
    if (m_nTypeId == 3) ThrowAsciiColorUnread();
    // GetImage repeats this check, but by then the image would already have been allocated.
    CheckDataFits();
    std::unique_ptr<CImage> image(Impl::NewImage(*t, CSize(m_nWidth, m_nHeight), "TELV::CImageFormatPxm::Image"));
    GetImage(*image);
    return image.release();
}

void CImageFormatPxm::GetImage(CImage& image) {
    // Type and data size are checked before the resize, so an image refused by either check keeps
    // its extents.
    VerifyType(image);
    CheckDataFits();
    Impl::ResizeImage(image, CSize(m_nWidth, m_nHeight), "TELV::CImageFormatPxm::GetImage");
    switch (m_nTypeId) {
        case 1:
        case 2: ReadAsciiGrey(image); break;
        case 3: ReadAsciiColor(image); break;
        case 4: ReadRawBits(image); break;
        case 5:
            ReadRawBytes(image);
            // Only P5 samples are scaled to the full range of the pixel type; ASCII values are
            // stored as they were read.
            Normalize(image);
            break;
        case 6: ReadRawColor(image); break;
        default:
            throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::GetImage"),
                             CString("Unknown/unsupported PGM type id='%1'! ").Arg(m_nTypeId));
    }
}

// Serves P1 and P2 alike: numbers separated by white space, row by row, where line breaks have no
// meaning. A missing or malformed number throws, and the pixels stored before it stay in the
// image.
void CImageFormatPxm::ReadAsciiGrey(CImage& image) {
    std::istream& in = InStream();
    std::unique_ptr<IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    unsigned char* base = a->Ptr();
    const bool wide = image.Type().BytesPerPixel() == 2;
    for (std::int32_t y = 0; y < m_nHeight; ++y)
        for (std::int32_t x = 0; x < m_nWidth; ++x) {
            long v = 0;
            in >> v;
            if (in.fail()) throw CExIo(TELV_EXLOC0("TELV::CImageFormatPxm::ReadAsciiGrey"), "Read failed!");
            // Strides are byte distances, so the offset is not multiplied by the pixel size.
            unsigned char* p = base + x * s.x + y * s.y;
            if (wide) {
                // The value goes through memcpy because p is a byte pointer with no promise of
                // alignment for 16 bits.
                const auto w16 = static_cast<std::uint16_t>(v);
                std::memcpy(p, &w16, 2);
            } else {
                *p = static_cast<std::uint8_t>(v);
            }
        }
}

void CImageFormatPxm::ReadAsciiColor(CImage&) { ThrowAsciiColorUnread(); }

void CImageFormatPxm::ReadRawBits(CImage& image) {
    std::istream& in = InStream();
    std::unique_ptr<IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    unsigned char* base = a->Ptr();
    // One padded row, rounded up to whole bytes: width 10 takes 2 bytes, and the last 6 bits of
    // the second are never looked at.
    std::vector<unsigned char> row((static_cast<size_t>(m_nWidth) + 7) / 8);
    for (std::int32_t y = 0; y < m_nHeight; ++y) {
        if (!Impl::ReadBytes(in, row.data(), row.size()))
            throw CExIo(TELV_EXLOC0("TELV::CImageFormatPxm::ReadRawBits"), "Read failed!");
        // The leftmost pixel is the highest bit. Pixel x = 10 lies in byte 10 >> 3 = 1 and is
        // shifted down by 7 - 2 = 5; each pixel is stored as 0 or 1.
        for (std::int32_t x = 0; x < m_nWidth; ++x)
            base[x * s.x + y * s.y] = static_cast<unsigned char>((row[x >> 3] >> (7 - (x & 7))) & 1);
    }
}

void CImageFormatPxm::ReadRawBytes(CImage& image) {
    std::istream& in = InStream();
    std::unique_ptr<IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    const int b = image.Type().BytesPerPixel();
    unsigned char* base = a->Ptr();
    std::vector<unsigned char> row(static_cast<size_t>(m_nWidth) * b);
    for (std::int32_t y = 0; y < m_nHeight; ++y) {
        if (!Impl::ReadBytes(in, row.data(), row.size()))
            throw CExIo(TELV_EXLOC0("TELV::CImageFormatPxm::ReadRawBytes"), "Read failed!");
        // Pixels without gaps let the row be copied in one piece; otherwise each pixel is placed
        // by its stride.
        if (s.x == b) {
            std::memcpy(base + y * s.y, row.data(), row.size());
        } else {
            for (std::int32_t x = 0; x < m_nWidth; ++x)
                std::memcpy(base + x * s.x + y * s.y, row.data() + x * b, static_cast<size_t>(b));
        }
    }
}

// Stretches samples from 0..m_nMaxVal to the full range of the pixel type, cutting off fractions.
// With a maximum of 15 the factor is 255 / 15 = 17, so 7 becomes 119 and 15 becomes 255.
// ReadHeader has refused a maximum below 1 for P5, so the division is never by zero.
void CImageFormatPxm::Normalize(CImage& image) {
    const bool wide = image.Type().BytesPerPixel() == 2;
    const float f = (wide ? 65535.0f : 255.0f) / static_cast<float>(m_nMaxVal);
    // A maximum of exactly 255 or 65535 needs no change, which spares the pass over the image.
    if (f == 1.0f) return;
    std::unique_ptr<IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    unsigned char* base = a->Ptr();
    for (std::int32_t y = 0; y < m_nHeight; ++y)
        for (std::int32_t x = 0; x < m_nWidth; ++x) {
            unsigned char* p = base + x * s.x + y * s.y;
            if (wide) {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                const float r = static_cast<float>(v) * f;
                v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(r));
                std::memcpy(p, &v, 2);
            } else {
                const float r = static_cast<float>(*p) * f;
                *p = static_cast<std::uint8_t>(static_cast<std::uint32_t>(r));
            }
        }
}

void CImageFormatPxm::ReadRawColor(CImage& image) {
    std::istream& in = InStream();
    std::unique_ptr<IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    // The file stores the three colours of a pixel side by side, while the image gives one base
    // pointer per channel. Going through these pointers and the common stride works for
    // interleaved and for separate channels.
    unsigned char* c[3] = {a->Channel(0).pData, a->Channel(1).pData, a->Channel(2).pData};
    std::vector<unsigned char> row(static_cast<size_t>(m_nWidth) * 3);
    for (std::int32_t y = 0; y < m_nHeight; ++y) {
        if (!Impl::ReadBytes(in, row.data(), row.size()))
            throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::ReadRawColor"), "Read failed!");
        for (std::int32_t x = 0; x < m_nWidth; ++x)
            for (int k = 0; k < 3; ++k) c[k][x * s.x + y * s.y] = row[x * 3 + k];
    }
}

// ---------------------------------------------------------------------------
// Writing

void CImageFormatPxm::PutImage(const CImage& image) {
    // The image is checked before the stream is touched, so a refused image leaves the output as
    // it was.
    const char* fn = "TELV::CImageFormatPxm::PutImage";
    CheckSavable(image, m_bFirstSliceOnly);
    const IImage::CType& t = image.Type();
    std::ostream& out = OutStream();
    // The header must stand at the very start, also when an earlier call has already written to
    // this stream.
    out.seekp(0);
    int magic;
    int maxval = 0;
    // Colour is tested first, then the "MONO" colour model, because a one-byte grey image has the
    // same channel size as a binary one. Grey is what remains after both tests.
    if (t.ColorChannels() == 3) {
        magic = 6;
        maxval = 255;
    } else if (t.BytesPerChannel() == 1 && t.ColorModel().compare(0, 4, "MONO") == 0) {
        magic = 4;
    } else {
        magic = 5;
        maxval = t.BytesPerChannel() == 1 ? 255 : 65535;
    }
    const CSize& size = image.Size();
    // A 640 by 480 image of one-byte grey gives "P5", "640 480" and "255" on three lines; an image
    // with one dimension is written with height 1.
    std::string head = "P" + std::to_string(magic) + "\n" + std::to_string(size.x) + " " +
                       std::to_string(size.Dim() >= 2 ? size.y : 1) + "\n";
    // P4 leaves maxval at 0 and so gets no such line, matching what ReadHeader expects.
    if (maxval != 0) head += std::to_string(maxval) + "\n";
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    if (out.fail() || out.bad()) throw CException(TELV_EXLOC0(fn), "Error writing image!");
    switch (magic) {
        case 4: WriteRawBits(image); break;
        case 5: WriteRawBytes(image); break;
        default: WriteRawColor(image); break;
    }
    // Buffered data may fail only when it is flushed, so the state is tested once more before
    // CommitOutput is reached.
    out.flush();
    if (out.fail() || out.bad()) throw CException(TELV_EXLOC0(fn), "Error writing image!");
    CommitOutput();
}

// Counterpart of ReadRawBits: eight pixels per byte, the leftmost in the highest bit, and each row
// filled up with zero bits.
void CImageFormatPxm::WriteRawBits(const CImage& image) {
    std::ostream& out = OutStream();
    const CSize& size = image.Size();
    const std::int64_t w = size.x, h = size.Dim() >= 2 ? size.y : 1;
    std::unique_ptr<const IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    const unsigned char* base = a->Ptr();
    std::vector<unsigned char> row(static_cast<size_t>((w + 7) / 8));
    for (std::int64_t y = 0; y < h; ++y) {
        // Bits are only ever set below, so without clearing, pixels of the previous row would show
        // through.
        std::fill(row.begin(), row.end(), 0);
        // Every value other than 0 becomes a 1 bit. Pixel x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        for (std::int64_t x = 0; x < w; ++x)
            if (base[x * s.x + y * s.y] != 0) row[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    if (out.fail() || out.bad()) throw CExIo(TELV_EXLOC0("TELV::CImageFormatPxm::WriteRawBits"), "Write failed!");
}

// Writes channel 0 only, row by row; the samples need no scaling because PutImage has declared the
// full range, 255 or 65535, as the maximum.
void CImageFormatPxm::WriteRawBytes(const CImage& image) {
    std::ostream& out = OutStream();
    const CSize& size = image.Size();
    std::unique_ptr<const IImage::IAccess> a(image.CreateAccess(true));
    if (!Impl::WriteChannelRows(out, *a, 0, size.x, size.Dim() >= 2 ? size.y : 1, image.Type().BytesPerPixel()))
        throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::WriteRawBytes"), "Error writing image!");
}

// Collects each row as red, green, blue triples in channel order 0, 1, 2, the same order
// ReadRawColor takes apart. The stream is tested after each row, so a failed write stops at that
// row.
void CImageFormatPxm::WriteRawColor(const CImage& image) {
    std::ostream& out = OutStream();
    const CSize& size = image.Size();
    const std::int64_t w = size.x, h = size.Dim() >= 2 ? size.y : 1;
    std::unique_ptr<const IImage::IAccess> a(image.CreateAccess(true));
    const CSize& s = a->Stride();
    const unsigned char* c[3] = {a->Channel(0).pData, a->Channel(1).pData, a->Channel(2).pData};
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) row[x * 3 + k] = c[k][x * s.x + y * s.y];
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
        if (out.fail() || out.bad())
            throw CException(TELV_EXLOC0("TELV::CImageFormatPxm::WriteRawColor"), "Error writing image!");
    }
}

}  // namespace TELV
