#include "wigpak_files/Formats/RawVolume.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/FormatHelpers.h"

namespace TELV {

namespace {

constexpr std::int64_t c_nMaxLong = std::numeric_limits<std::int32_t>::max();

// The most bytes one read of a run of slices asks for.
constexpr std::int64_t c_nReadBlock = std::int64_t(64) << 20;

// The descriptor of a file opened for reading; the readers' messages for a
// name that led to something other than a regular file ("... not a regular
// file!") or could not be opened ("Could not open file").
int ReadableDescriptor(const CInputFile& file, const std::string& path, const char* function) {
    file.RequireRegular(path.c_str(), function);
    if (!file.IsOpen()) throw CException(TELV_EXLOC0(function), "Could not open file");
    return file.Descriptor();
}


// A float truncated toward zero into 64 bits; NaN gives 0, values beyond the
// range give its ends.
std::int64_t TruncToI64(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
    if (f <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

// Whether f equals its truncation to a signed 32-bit integer.
bool IsWhole(float f) {
    if (!std::isfinite(f) || f >= 2147483648.0f || f < -2147483648.0f) return false;
    return static_cast<float>(static_cast<std::int32_t>(f)) == f;
}

// The numbers of a text file, one white-space separated token after the other.
class CNumberReader {
public:
    explicit CNumberReader(std::istream& in) : m_in(in), m_buffer(new char[c_nSize]) {}

    // The next token; false at the end of the file.
    bool NextToken(std::string_view& token) {
        for (;;) {
            while (m_pos < m_end && IsSpace(m_buffer[m_pos])) ++m_pos;
            if (m_pos < m_end) break;
            if (!Fill()) return false;
        }
        std::size_t stop = m_pos;
        while (stop < m_end && !IsSpace(m_buffer[stop])) ++stop;
        if (stop == m_end && !m_bEof) {
            // The token may go on in the next block: move it to the front.
            const std::size_t len = m_end - m_pos;
            if (len > c_nLongest) return TooLong(token);
            std::memmove(m_buffer.get(), m_buffer.get() + m_pos, len);
            m_end = len;
            m_pos = 0;
            Append();
            stop = 0;
            while (stop < m_end && !IsSpace(m_buffer[stop])) ++stop;
        }
        if (stop - m_pos > c_nLongest) return TooLong(token);
        token = std::string_view(m_buffer.get() + m_pos, stop - m_pos);
        m_pos = stop;
        return true;
    }

    // The next token as a finite number; false at the end or for a token that
    // is no number.
    bool Next(double& value) {
        std::string_view token;
        if (!NextToken(token)) return false;
        return Parse(token, value);
    }

    // Skips n numbers; false when the file ended or a token is no number.
    bool Skip(std::int64_t n) {
        double v;
        for (std::int64_t i = 0; i < n; ++i)
            if (!Next(v)) return false;
        return true;
    }

    static bool Parse(std::string_view token, double& value) {
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (first != last && *first == '+') ++first;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        return ec == std::errc() && ptr == last && std::isfinite(value);
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; }

    bool Fill() {
        m_pos = m_end = 0;
        Append();
        return m_end > 0;
    }
    void Append() {
        if (m_bEof) return;
        m_in.read(m_buffer.get() + m_end, static_cast<std::streamsize>(c_nSize - m_end));
        m_end += static_cast<std::size_t>(m_in.gcount());
        if (!m_in) m_bEof = true;
    }

    std::istream& m_in;
    static constexpr std::size_t c_nSize = 1 << 20;
    // No number is longer: a longer token is handed over as no number.
    static constexpr std::size_t c_nLongest = 4096;
    bool TooLong(std::string_view& token) {
        token = std::string_view("?");
        m_pos = m_end;
        return true;
    }
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_bEof = false;
};

// A decimal number stored as a pixel of type id (ASCII data); values beyond
// the range of the kind are clamped to it.
template <class T>
T ClampTo(double v, double lo, double hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return static_cast<T>(v);
}

template <int Id>
void StoreAscii(unsigned char* p, double v, bool convertSign) {
    if constexpr (Id == 1) {
        *p = ClampTo<std::uint8_t>(v, 0, 255) != 0 ? 255 : 0;
    } else if constexpr (Id == 2) {
        *p = convertSign ? static_cast<std::uint8_t>(ClampTo<std::int8_t>(v, -128, 127) + 128)
                         : ClampTo<std::uint8_t>(v, 0, 255);
    } else if constexpr (Id == 3) {
        const std::uint16_t w = convertSign
                                    ? static_cast<std::uint16_t>(ClampTo<std::int16_t>(v, -32768, 32767) + 32768)
                                    : ClampTo<std::uint16_t>(v, 0, 65535);
        std::memcpy(p, &w, 2);
    } else if constexpr (Id == 4) {
        const std::uint32_t w =
            convertSign ? static_cast<std::uint32_t>(
                              static_cast<std::int64_t>(ClampTo<std::int32_t>(v, -2147483648.0, 2147483647.0)) +
                              2147483648LL)
                        : ClampTo<std::uint32_t>(v, 0, 4294967295.0);
        std::memcpy(p, &w, 4);
    } else {
        // Beyond the float range the value saturates at the largest float.
        const float f = ClampTo<float>(v, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
        std::memcpy(p, &f, 4);
    }
}

// Reads cx numbers into a row of pixels of type id Id; false when the file
// ended (or held no number) first.
template <int Id>
bool ReadAsciiRow(CNumberReader& reader, unsigned char* row, std::int64_t cx, bool convertSign) {
    constexpr std::int64_t bytes = Id == 1 || Id == 2 ? 1 : (Id == 3 ? 2 : 4);
    for (std::int64_t x = 0; x < cx; ++x) {
        double v;
        if (!reader.Next(v)) return false;
        StoreAscii<Id>(row + x * bytes, v, convertSign);
    }
    return true;
}

using AsciiRowReader = bool (*)(CNumberReader&, unsigned char*, std::int64_t, bool);

AsciiRowReader AsciiRowReaderFor(std::int32_t id) {
    switch (id) {
        case 1: return &ReadAsciiRow<1>;
        case 2: return &ReadAsciiRow<2>;
        case 3: return &ReadAsciiRow<3>;
        case 4: return &ReadAsciiRow<4>;
        case 5: return &ReadAsciiRow<5>;
        default:
            throw CException(TELV_EXLOC0("CRawImageLoader::LoadImage"), "Unsupported number of bytes per pixel");
    }
}

// The byte order and sign rules of binary data, in this order: id 1 non-zero
// bytes become 255, the swap, the sign conversion.
template <class T>
void SwapAndFlip(unsigned char* p, std::size_t count, bool swap, T flip) {
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, p + i * sizeof(T), sizeof(T));
        if (swap) {
            if constexpr (sizeof(T) == 2) v = static_cast<T>(__builtin_bswap16(v));
            else v = static_cast<T>(__builtin_bswap32(v));
        }
        v = static_cast<T>(v ^ flip);
        std::memcpy(p + i * sizeof(T), &v, sizeof(T));
    }
}

void FixBinary(unsigned char* p, std::size_t count, std::int32_t id, bool convertSign, bool swap) {
    if (id == 1) {
        for (std::size_t i = 0; i < count; ++i) p[i] = p[i] != 0 ? 255 : 0;
        return;
    }
    // Subtracting half the range modulo the width flips the top bit.
    if (id == 2 && convertSign)
        for (std::size_t i = 0; i < count; ++i) p[i] ^= 0x80;
    if ((id == 3) && (swap || convertSign))
        SwapAndFlip<std::uint16_t>(p, count, swap, convertSign ? 0x8000 : 0);
    if ((id == 4 || id == 5) && (swap || convertSign))
        SwapAndFlip<std::uint32_t>(p, count, swap, convertSign && id == 4 ? 0x80000000u : 0u);
}

// One file slice of the box (x fastest, B bytes per pixel) into the image:
// the slice's pixel (fx, fy) goes to dst + fx * sx + fy * sy.
template <int B>
void PutRows(unsigned char* dst, const unsigned char* src, std::int64_t cx, std::int64_t cy, std::int64_t sx,
             std::int64_t sy) {
    for (std::int64_t fy = 0; fy < cy; ++fy) {
        unsigned char* row = dst + fy * sy;
        const unsigned char* s = src + fy * cx * B;
        if (sx == B) {
            std::memcpy(row, s, static_cast<std::size_t>(cx * B));
        } else {
            for (std::int64_t fx = 0; fx < cx; ++fx) std::memcpy(row + fx * sx, s + fx * B, B);
        }
    }
}

// The file slice z of the box into the image, permuted by m: the slice's
// pixel (fx, fy) lands at the image position m * (fx, fy, z).
void PutSlice(CImage& image, const unsigned char* src, std::int64_t cx, std::int64_t cy, std::int64_t z,
              const CRawVolumeReader::Matrix& m, std::int64_t bpp) {
    const std::int64_t s[3] = {image.Stride().x, image.Stride().y, image.Stride().z};
    std::int64_t fs[3];  // the image stride along each file axis
    for (int a = 0; a < 3; ++a) fs[a] = m[0][a] * s[0] + m[1][a] * s[1] + m[2][a] * s[2];
    unsigned char* dst = image.Access().Ptr() + z * fs[2];
    switch (bpp) {
        case 1: PutRows<1>(dst, src, cx, cy, fs[0], fs[1]); break;
        case 2: PutRows<2>(dst, src, cx, cy, fs[0], fs[1]); break;
        case 4: PutRows<4>(dst, src, cx, cy, fs[0], fs[1]); break;
        default:
            throw CException(TELV_EXLOC0("CRawImageLoader::LoadImage"), "Unsupported number of bytes per pixel");
    }
}

// a * b without overflow, or nothing.
bool MulOk(std::int64_t a, std::int64_t b, std::int64_t& r) { return !__builtin_mul_overflow(a, b, &r); }

}  // namespace

// ---------------------------------------------------------------------------
namespace RawParams {

bool Long(const CValueMap& map, const char* key, std::int32_t& value) {
    const CValue* v = map.Entry(CValue_Key(key));
    if (v == nullptr || v->GenericType() != CValue::VALTYPE_LONG) return false;
    value = v->Long();
    return true;
}

bool Bool(const CValueMap& map, const char* key, bool& value) {
    const CValue* v = map.Entry(CValue_Key(key));
    if (v == nullptr || v->GenericType() != CValue::VALTYPE_BOOL) return false;
    value = v->Bool();
    return true;
}

void SetLong(CValueMap& map, const char* key, std::int32_t value) { map.SetEntry(CValue_Key(key), new CValueLong(value)); }
void SetBool(CValueMap& map, const char* key, bool value) { map.SetEntry(CValue_Key(key), new CValueBool(value)); }

}  // namespace RawParams

// ---------------------------------------------------------------------------
CRawVolumeReader::CRawVolumeReader() : m_pParameters(new CValueMap()) {}

CRawVolumeReader::~CRawVolumeReader() { delete m_pParameters; }

const IImage::CType& CRawVolumeReader::PlanarRgba8() {
    static const IImage::CType type(&typeid(std::uint8_t), "RGBA", 4, 1, IImage::CType::c_isNonInterleaved,
                                    IImage::ALIGN_1, 0);
    return type;
}

const IImage::CType& CRawVolumeReader::PlanarRgba16() {
    static const IImage::CType type(&typeid(std::uint8_t), "RGBA", 4, 2, IImage::CType::c_isNonInterleaved,
                                    IImage::ALIGN_1, 0);
    return type;
}

void CRawVolumeReader::IDFromType(const IImage::CType& type, std::int32_t& id) {
    if (type == IMAGE_BINARY_FG) id = 1;
    else if (type == IMAGE_GREY_8) id = 2;
    else if (type == IMAGE_GREY_16) id = 3;
    else if (type == IMAGE_GREY_32) id = 4;
    else if (type == IMAGE_GREY_F) id = 5;
    else if (type == IMAGE_RGB_8) id = 6;
    else if (type == IMAGE_RGB_16) id = 7;
    else if (type == PlanarRgba8()) id = 8;
    else if (type == PlanarRgba16()) id = 9;
    else throw CException(TELV_EXLOC0("CRawImageLoader::IDFromType"), "Unsupported type");
}

void CRawVolumeReader::TypeFromID(std::int32_t id, IImage::CType& type) {
    switch (id) {
        case -1:
        case 1: type = IMAGE_BINARY_FG; break;
        case 2: type = IMAGE_GREY_8; break;
        case 3: type = IMAGE_GREY_16; break;
        case 4: type = IMAGE_GREY_32; break;
        case 5: type = IMAGE_GREY_F; break;
        case 7: type = IMAGE_RGB_16; break;
        case 8: type = PlanarRgba8(); break;
        case 9: type = PlanarRgba16(); break;
        default: throw CException(TELV_EXLOC0("CRawImageLoader::TypeFromID"), "Unknown image type");
    }
}

CRawVolumeReader::Matrix CRawVolumeReader::GetOrientationFromID(unsigned int id) {
    // Row i names the file axis that becomes the image's axis i.
    static const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    if (id > 5) throw CException(TELV_EXLOC0("CRawImageLoader::GetOrientationFromID"), "Unknown orientation type");
    Matrix m{};
    for (int r = 0; r < 3; ++r) m[r][axes[id][r]] = 1;
    return m;
}

CSize CRawVolumeReader::Reorient(const CSize& v, const Matrix& m) {
    const std::int64_t in[3] = {v.x, v.y, v.z};
    std::int64_t out[3];
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
    return CSize(out[0], out[1], out[2]);
}

void CRawVolumeReader::SetFile(const std::string& path, std::int64_t size) {
    m_pFile = std::make_unique<CInputFile>(path.c_str());
    m_sFileName = path;
    m_nFileSize = size;
    m_nAsciiLength = 0;
    m_nAsciiType = 0;
    m_nState = 0;
}

void CRawVolumeReader::OpenFile(const std::string& path) {
    SetFile(path, 0);
    m_pFile->RequireRegular(path.c_str(), "CRawImageLoader::OpenFile");
    if (!m_pFile->IsOpen())
        throw CExIo(TELV_EXLOC0("CRawImageLoader::OpenFile"), CString("Can't get the size of file '%1'.").Arg(path).c_str());
    m_nFileSize = static_cast<std::int64_t>(m_pFile->Size());
}

// ---------------------------------------------------------------------------
void CRawVolumeReader::GuessParameters(CValueMap& p, std::int64_t fileSize, const std::string& path) {
    m_bASCII = false;
    m_nState = 0;

    std::int32_t l = 0;
    bool b = false;
    std::int64_t header = RawParams::Long(p, "DataOffset", l) ? l : -1;
    if (header > 0 && header > fileSize - 1) header = fileSize - 1;

    const bool asciiGiven = RawParams::Bool(p, "isASCII", b);
    if (asciiGiven) m_bASCII = b;
    const bool asciiWanted = !asciiGiven || b;
    if (RawParams::Bool(p, "SwapEndianess", b)) m_bSwap = b;
    bool widthFirst = true;
    if (RawParams::Bool(p, "WidthFirst", b)) widthFirst = b;

    std::int64_t extent[3];
    const char* keys[3] = {"ImageWidth", "ImageHeight", "ImageDepth"};
    for (int i = 0; i < 3; ++i) {
        extent[i] = RawParams::Long(p, keys[i], l) ? l : -1;
        if (extent[i] == 0) extent[i] = 1;
    }
    std::int32_t typeId = RawParams::Long(p, "ImageType", l) ? l : -1;
    std::int32_t locality = RawParams::Long(p, "ImageLocality", l) ? l : 0;

    IImage::CType type(IMAGE_UNKNOWN);
    if (typeId != -1) {
        TypeFromID(typeId, type);
        m_nBytesPerPixel = static_cast<std::uint8_t>(type.BytesPerPixel());
    } else {
        m_nBytesPerPixel = 0;
    }

    std::int64_t available = header < 0 ? fileSize : fileSize - header;

    if (asciiWanted) {
        std::int64_t asciiLength = 0;
        std::int32_t asciiType = 0;
        if (ASCIIDataLength(asciiLength, asciiType, header, path)) {
            m_bASCII = true;
            available = asciiLength;
            if (header < 0) header = 0;
            if (typeId == -1) {
                typeId = asciiType;
                TypeFromID(typeId, type);
                m_nBytesPerPixel = static_cast<std::uint8_t>(type.BytesPerPixel());
            } else {
                std::cerr << "type set is " << typeId << ", type detected is" << asciiType << std::endl;
            }
        } else {
            m_bASCII = false;
        }
    }

    GuessSize(extent[0], extent[1], extent[2], available, m_nBytesPerPixel);
    if (m_nBytesPerPixel == 3 || m_nBytesPerPixel == 6 || m_nBytesPerPixel == 8) m_nBytesPerPixel = 1;

    if (typeId == -1) {
        const IImage::CType& t =
            m_nBytesPerPixel == 2 ? IMAGE_GREY_16 : (m_nBytesPerPixel == 4 ? IMAGE_GREY_32 : IMAGE_GREY_8);
        IDFromType(t, typeId);
    }

    m_bSigned = false;
    if ((typeId == 2 || typeId == 3 || typeId == 4) && RawParams::Bool(p, "isSigned", b)) m_bSigned = b;

    // The data length; a product beyond 64 bits marks the geometry invalid.
    std::int64_t length = m_nBytesPerPixel;
    bool overflow = false;
    for (int i = 2; i >= 0; --i) overflow = overflow || !MulOk(length, extent[i], length);
    if (overflow) length = std::numeric_limits<std::int64_t>::max();
    m_nDataLength = length;
    if (header < 0) {
        header = fileSize - m_nDataLength;
        if (header == 1) header = 0;
    }
    m_nDataOffset = header;

    if (m_nDataOffset < 0 || extent[0] < 1 || extent[1] < 1 || extent[2] < 1) m_nState |= c_nInvalidGeometry;
    // Extents that cannot be written back as 32-bit numbers, or whose data
    // do not fit into 64 bits, are no geometry either.
    if (overflow || extent[0] > c_nMaxLong || extent[1] > c_nMaxLong || extent[2] > c_nMaxLong)
        m_nState |= c_nInvalidGeometry;
    if (m_nDataOffset > c_nMaxLong) m_nState |= c_nHeaderTooLong;

    auto clampLong = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::max<std::int64_t>(std::numeric_limits<std::int32_t>::min(),
                                                                std::min<std::int64_t>(v, c_nMaxLong)));
    };
    RawParams::SetLong(p, "DataOffset", clampLong(m_nDataOffset));
    RawParams::SetBool(p, "WidthFirst", widthFirst);
    RawParams::SetLong(p, "ImageWidth", clampLong(extent[0]));
    RawParams::SetLong(p, "ImageHeight", clampLong(extent[1]));
    RawParams::SetLong(p, "ImageDepth", clampLong(extent[2]));
    RawParams::SetLong(p, "ImageType", typeId);
    RawParams::SetLong(p, "ImageLocality", locality);
    RawParams::SetBool(p, "isASCII", m_bASCII);
    RawParams::SetBool(p, "isSigned", m_bSigned);
    RawParams::SetBool(p, "SwapEndianess", m_bSwap);
}

void CRawVolumeReader::GuessSize(std::int64_t& width, std::int64_t& height, std::int64_t& depth, std::int64_t total,
                                 std::uint8_t& bytesPerPixel) {
    const float t = static_cast<float>(total);
    auto solve = [&](float n, float& w, float& h, float& d) {
        w = static_cast<float>(width);
        h = static_cast<float>(height);
        d = static_cast<float>(depth);
        if (width < 0) {
            if (height > 0 && depth > 0) w = n / (d * h);
            else if (height > 0) w = std::sqrt(n / h);
            else if (depth > 0) w = std::sqrt(n / d);
            else w = static_cast<float>(std::pow(static_cast<double>(n), 0.3333333333333333));
        }
        if (height < 0) h = depth > 0 ? n / (d * w) : std::sqrt(n / w);
        if (depth < 0) d = n / (h * w);
    };

    float w, h, d;
    if (bytesPerPixel > 0) {
        solve(t / static_cast<float>(bytesPerPixel), w, h, d);
    } else {
        static const std::uint8_t candidates[6] = {1, 2, 3, 4, 6, 8};
        int best = -1;
        for (std::uint8_t c : candidates) {
            float cw, ch, cd;
            solve(t / static_cast<float>(c), cw, ch, cd);
            int score = 0;
            if (IsWhole(cw) && IsWhole(ch) && IsWhole(cd)) score = ch * cw * cd == t ? 2 : 1;
            if (score > best) {
                best = score;
                bytesPerPixel = c;
                w = cw;
                h = ch;
                d = cd;
            }
        }
    }
    // A known extent stays as given (a float holds integers exactly only up to 2^24).
    if (width < 0) width = TruncToI64(w);
    if (height < 0) height = TruncToI64(h);
    if (depth < 0) depth = TruncToI64(d);
}

bool CRawVolumeReader::ASCIIDataLength(std::int64_t& length, std::int32_t& type, std::int64_t offset,
                                       const std::string& path) {
    if (m_nAsciiLength != 0) {
        length = m_nAsciiLength;
        type = m_nAsciiType;
        return true;
    }
    // The current file is read through its one open; another name gets its own.
    std::unique_ptr<CInputFile> other;
    if (m_pFile == nullptr || path != m_sFileName) other = std::make_unique<CInputFile>(path.c_str());
    const CInputFile& file = other != nullptr ? *other : *m_pFile;
    const int fd = ReadableDescriptor(file, path, "CRawImageLoader::ASCIIDataLength");
    Impl::CDescriptorReadBuffer source(fd);
    std::istream in(&source);
    if (offset > 0) in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!in) return false;

    CNumberReader reader(in);
    std::int64_t count = 0;
    bool fraction = false;
    float largest = 0;
    std::string_view token;
    while (reader.NextToken(token)) {
        double d;
        if (!CNumberReader::Parse(token, d)) return false;
        const float v = static_cast<float>(d);
        // A number beyond the float range is no single-precision number.
        if (!std::isfinite(v)) return false;
        ++count;
        if (v - std::trunc(v) > 1.17549435e-38f) fraction = true;
        if (v > largest) largest = v;
    }
    std::int32_t id = 2;
    std::int64_t bytes = 1;
    if (fraction || largest > 4294967296.0f) id = 5, bytes = 4;
    else if (largest > 65535.0f) id = 4, bytes = 4;
    else if (largest > 255.0f) id = 3, bytes = 2;
    length = count * bytes;
    type = id;
    m_nAsciiLength = length;
    m_nAsciiType = id;
    return true;
}

// ---------------------------------------------------------------------------
std::int64_t CRawVolumeReader::RequiredFileUnits(const CSize& o, const CSize& c, const CSize& e) const {
    // The last pixel of the box, counted in pixels from the data start, plus one.
    std::int64_t last = 0, t = 0;
    if (!MulOk(o.z + c.z - 1, e.y, t) || __builtin_add_overflow(t, o.y + c.y - 1, &t) || !MulOk(t, e.x, t) ||
        __builtin_add_overflow(t, o.x + c.x, &last))
        return std::numeric_limits<std::int64_t>::max();
    if (m_bASCII) return last;
    std::int64_t bytes = 0;
    if (!MulOk(last, m_nBytesPerPixel, bytes) || __builtin_add_overflow(bytes, m_nDataOffset, &bytes))
        return std::numeric_limits<std::int64_t>::max();
    return bytes;
}

CImage* CRawVolumeReader::LoadImage(const IImage::CType& type, const CSize& o, const CSize& c, const CSize& e,
                                    const Matrix& m, bool convertSign, bool swap) {
    const char* fn = "CRawImageLoader::LoadImage";
    if (m_pFile == nullptr) throw CException(TELV_EXLOC0(fn), "Could not open file");
    const int fd = ReadableDescriptor(*m_pFile, m_sFileName, fn);

    // The box must lie inside the file's extents.
    if (c.x < 1 || c.y < 1 || c.z < 1 || o.x < 0 || o.y < 0 || o.z < 0 || e.x < 1 || e.y < 1 || e.z < 1 ||
        o.x > e.x - c.x || o.y > e.y - c.y || o.z > e.z - c.z)
        throw CException(TELV_EXLOC0(fn), CString("The region %1 + %2 does not lie inside the extents %3.")
                                              .Arg(o.ToString())
                                              .Arg(c.ToString())
                                              .Arg(e.ToString())
                                              .c_str());
    std::int32_t id = 0;
    IDFromType(type, id);
    if (id < 1 || id > 5) throw CException(TELV_EXLOC0(fn), "Unsupported number of bytes per pixel");
    const std::int64_t bpp = m_nBytesPerPixel;
    if (bpp != type.BytesPerPixel())
        throw CException(TELV_EXLOC0(fn), "Unsupported number of bytes per pixel");
    const bool sign = convertSign && (id == 2 || id == 3 || id == 4);

    std::int64_t sliceBytes = 0;
    if (!MulOk(c.x * bpp, c.y, sliceBytes) || sliceBytes > (std::int64_t(1) << 40))
        throw CException(TELV_EXLOC0(fn), "The region to load is too large.");

    // A box of whole slices lies in the file as one run of bytes: the
    // slices are read several at a time (up to c_nReadBlock bytes), not one
    // call each.
    const bool wholeSlices = !m_bASCII && c.x == e.x && c.y == e.y;
    const std::int64_t blockSlices =
        wholeSlices ? std::max<std::int64_t>(1, std::min<std::int64_t>(c.z, c_nReadBlock / std::max<std::int64_t>(sliceBytes, 1)))
                    : 1;
    // Kept axes: each file slice is one contiguous slice of the image and
    // is read straight into it.
    const bool direct = m[0][0] == 1 && m[1][1] == 1;

    const CSize extent = Reorient(c, m);
    std::unique_ptr<CImage> image;
    std::vector<unsigned char> slice;
    try {
        image = std::make_unique<CImage>(type, extent,
                                         CSize(bpp, bpp * extent.x, bpp * extent.x * extent.y));
        slice.assign(static_cast<std::size_t>(direct && !m_bASCII ? 0 : sliceBytes * blockSlices), 0);
    } catch (const std::bad_alloc&) {
        throw CException(TELV_EXLOC0(fn), CString("Not enough memory for an image of %1 pixels.")
                                              .Arg(extent.ToString())
                                              .c_str());
    }

    if (!m_bASCII) {
        const std::int64_t rowBytes = c.x * bpp;
        // The file is read row by row (whole slices at once when the box
        // spans them, runs of slices when it spans whole slices); what lies
        // beyond the file's end stays 0.
        const bool wholeRows = c.x == e.x;
        for (std::int64_t z0 = 0; z0 < c.z; z0 += blockSlices) {
            const std::int64_t slices = std::min(blockSlices, c.z - z0);
            unsigned char* buf = direct ? image->Access().Ptr() + z0 * image->Stride().z : slice.data();
            for (std::int64_t s = 0; s < (wholeSlices ? 1 : slices); ++s) {
                const std::int64_t z = z0 + s;
                const std::int64_t rows = wholeRows ? 1 : c.y;
                const std::int64_t chunk = wholeSlices ? sliceBytes * slices : wholeRows ? rowBytes * c.y : rowBytes;
                for (std::int64_t r = 0; r < rows; ++r) {
                    unsigned char* dst = buf + s * sliceBytes + r * chunk;
                    // A position beyond 64 bits lies beyond every file's end.
                    const long double pos = static_cast<long double>(m_nDataOffset) +
                                            static_cast<long double>(bpp) *
                                                ((static_cast<long double>(z + o.z) * e.y + (r + o.y)) * e.x + o.x);
                    std::int64_t got = 0;
                    if (pos < static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
                        got = static_cast<std::int64_t>(ReadUpTo(fd, dst, static_cast<std::size_t>(chunk),
                                                                 static_cast<std::uint64_t>(pos)));
                    // What lies beyond the file's end is 0.
                    if (got < chunk) std::memset(dst + got, 0, static_cast<std::size_t>(chunk - got));
                }
            }
            FixBinary(buf, static_cast<std::size_t>(c.x * c.y * slices), id, sign, swap);
            if (!direct)
                for (std::int64_t s = 0; s < slices; ++s)
                    PutSlice(*image, slice.data() + s * sliceBytes, c.x, c.y, z0 + s, m, bpp);
        }
    } else {
        Impl::CDescriptorReadBuffer bytes(fd);
        std::istream text(&bytes);
        if (m_nDataOffset > 0) text.seekg(static_cast<std::streamoff>(m_nDataOffset), std::ios::beg);
        CNumberReader reader(text);
        const AsciiRowReader readRow = AsciiRowReaderFor(id);
        bool more = static_cast<bool>(text) && reader.Skip((o.z * e.y + o.y) * e.x + o.x);
        for (std::int64_t z = 0; z < c.z; ++z) {
            for (std::int64_t r = 0; r < c.y && more; ++r) {
                more = readRow(reader, slice.data() + r * c.x * bpp, c.x, sign);
                if (more) more = reader.Skip(e.x - c.x);
            }
            if (more) more = reader.Skip(e.x * (e.y - c.y));
            PutSlice(*image, slice.data(), c.x, c.y, z, m, bpp);
        }
    }
    return image.release();
}

}  // namespace TELV
