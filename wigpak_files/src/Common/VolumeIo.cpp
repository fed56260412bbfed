/*
 * Opens raw or gzip volume files as one kind of istream, reads their voxels into image memory, and
 * converts numbers to and from header text. OpenInput picks the stream by the file's first bytes;
 * ReadVolume pulls the voxels through ReadBlock and then asks CompressedStreamEnds about the rest.
 * That last step recognises a gzip stream by the type of its buffer, whose state records how
 * inflating ended. The number writers share one path: shortest digits first, then the decimal
 * point is moved in the text, so no arithmetic rounds the value.
 */
#include "wigpak_files/Common/VolumeIo.h"

#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/ImageIO/FormatHelpers.h"

namespace TELV::Files {

namespace {

// A stream over the one open of a file that was looked at after it was
// opened: plain bytes through the checked descriptor, or a gzip stream over
// it (zlib reads a duplicate of the descriptor; the file stays open as long
// as the stream).
class CCheckedFileStream : public std::istream {
public:
    // The base starts without a buffer because m_bytes does not exist yet at that point; setting
    // it in the body also clears the bad state that a null buffer leaves.
    explicit CCheckedFileStream(std::unique_ptr<CInputFile> file)
        : std::istream(nullptr), m_file(std::move(file)), m_bytes(m_file->Descriptor()) {
        rdbuf(&m_bytes);
    }

private:
    // Declared before the buffer, so it is open when the buffer takes its descriptor and is closed
    // after the buffer is gone.
    std::unique_ptr<CInputFile> m_file;
    Impl::CDescriptorReadBuffer m_bytes;
};

// The uncompressed bytes of a gzip file, read at offsets from the checked
// descriptor. Unlike a gz file handle it tells a stream that ended with its
// end mark and check sum from one that was cut or is damaged.
class CInflateBuffer : public std::streambuf {
public:
    // Starts as reading and changes once: whole after the last member's end mark, cut when the
    // input ends before it, damaged on a read or inflate error. Inflate produces nothing more
    // after that.
    enum class EState { reading, whole, cut, damaged };

    explicit CInflateBuffer(int fd) : m_fd(fd) {
        std::memset(&m_z, 0, sizeof m_z);
        m_bInit = inflateInit2(&m_z, 15 + 16) == Z_OK;  // gzip wrapper only
        if (!m_bInit) m_state = EState::damaged;
        // An empty get area sends the first read to underflow or xsgetn.
        setg(m_out, m_out, m_out);
    }
    ~CInflateBuffer() override {
        if (m_bInit) inflateEnd(&m_z);
    }
    CInflateBuffer(const CInflateBuffer&) = delete;
    CInflateBuffer& operator=(const CInflateBuffer&) = delete;

    EState State() const { return m_state; }
    // Reads on, discarding, until the stream ends or `limit` bytes went by.
    void Drain(std::uint64_t limit) {
        // Bytes already inflated but not yet taken are dropped here and do not count towards the
        // limit.
        setg(m_out, m_out, m_out);
        while (m_state == EState::reading && limit > 0) {
            const std::size_t got = Inflate(m_out, static_cast<std::size_t>(std::min<std::uint64_t>(limit, sizeof m_out)));
            if (got == 0) break;
            limit -= got;
        }
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::size_t got = Inflate(m_out, sizeof m_out);
        setg(m_out, m_out, m_out + got);
        return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        // Hands out what underflow left in m_out first, then inflates straight into the caller's
        // memory, so large voxel blocks are not copied twice.
        std::streamsize done = std::min<std::streamsize>(n, egptr() - gptr());
        if (done > 0) {
            std::memcpy(s, gptr(), static_cast<std::size_t>(done));
            gbump(static_cast<int>(done));
        }
        while (done < n) {
            // zlib counts output in a 32-bit uInt, so a longer request is split into pieces of 1
            // GiB.
            const std::size_t piece = static_cast<std::size_t>(std::min<std::streamsize>(n - done, 1 << 30));
            const std::size_t got = Inflate(s + done, piece);
            if (got == 0) break;
            done += static_cast<std::streamsize>(got);
        }
        return done;
    }

private:
    // Input bytes; false at the end of the file or on an error (the state
    // says which).
    bool MoreInput() {
        // Keep what was not used yet (at most one byte when a member's end
        // is being looked past).
        const std::size_t keep = m_z.avail_in;
        // The kept bytes move to the front of the same array, so the ranges may overlap.
        if (keep > 0) std::memmove(m_in, m_z.next_in, keep);
        ssize_t r;
        // pread works from m_offset and leaves the descriptor's own position alone.
        do r = ::pread(m_fd, m_in + keep, sizeof m_in - keep, static_cast<off_t>(m_offset));
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            m_state = EState::damaged;
            return false;
        }
        m_z.next_in = reinterpret_cast<Bytef*>(m_in);
        m_z.avail_in = static_cast<uInt>(keep + static_cast<std::size_t>(r));
        m_offset += static_cast<std::uint64_t>(r);
        // At the end of the file the state stays reading: whether that is a cut stream or the
        // proper end depends on where Inflate stands.
        return r > 0;
    }
    // Fills up to size bytes and returns the number produced, which is smaller only when the state
    // has left reading.
    std::size_t Inflate(char* into, std::size_t size) {
        m_z.next_out = reinterpret_cast<Bytef*>(into);
        m_z.avail_out = static_cast<uInt>(size);
        while (m_z.avail_out > 0 && m_state == EState::reading) {
            if (m_z.avail_in == 0 && !MoreInput()) {
                // The input ran out inside a member, before its end mark.
                if (m_state == EState::reading) m_state = EState::cut;
                break;
            }
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                // Another member follows only behind the gzip magic bytes;
                // anything else after a member is not read.
                if (m_z.avail_in < 2) MoreInput();
                // A read error while looking ahead has set damaged; the plain end of the file has
                // not, and falls through to whole below.
                if (m_state != EState::reading) break;
                if (m_z.avail_in >= 2 && m_z.next_in[0] == 0x1f && m_z.next_in[1] == 0x8b) {
                    // The reset keeps the unused input, so two members written one after the other
                    // read as one stream.
                    if (inflateReset(&m_z) != Z_OK) m_state = EState::damaged;
                } else {
                    m_state = EState::whole;
                }
            } else if (rc == Z_BUF_ERROR) {
                // No progress was possible. Without input that only means reading more on the next
                // turn; with input left, and output space as the loop ensures, the data are bad.
                if (m_z.avail_in != 0) m_state = EState::damaged;
            } else if (rc != Z_OK) {
                m_state = EState::damaged;
            }
        }
        return size - m_z.avail_out;
    }

    int m_fd;
    z_stream m_z;
    bool m_bInit = false;
    EState m_state = EState::reading;
    std::uint64_t m_offset = 0;
    char m_in[1 << 16];
    char m_out[1 << 16];
};

class CCheckedGzStream : public std::istream {
public:
    explicit CCheckedGzStream(std::unique_ptr<CInputFile> file)
        : std::istream(nullptr), m_file(std::move(file)), m_bytes(m_file->Descriptor()) {
        rdbuf(&m_bytes);
    }

private:
    std::unique_ptr<CInputFile> m_file;
    CInflateBuffer m_bytes;
};

bool IsGzipHead(const std::string& head) {
    // The casts matter where char is signed: 0x8b would compare as a negative number.
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b;
}

// The result points into the caller's characters and lives no longer than they do.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A finite number as its shortest round-trip digits: value = d1.d2d3... x
// 10^exponent.
struct StDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Splits the scientific text of to_chars: 1234.5 gives "1.2345e+03", hence digits "12345" and
// exponent 3. The value must be finite, since the letters of "inf" would be taken for digits.
template <class T>
StDigits ShortestDigits(T value) {
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    StDigits d;
    const char* p = text;
    if (p < end && *p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') d.digits += *p;
    if (p < end) ++p;
    // from_chars accepts a '-' but no '+', so the plus is stepped over.
    if (p < end && *p == '+') ++p;
    std::from_chars(p, end, d.exponent);
    return d;
}

std::string WithPoint(const StDigits& d, int power) {
    // Zero has no point to move; with power 6 it would otherwise come out as "0000000".
    if (d.digits == "0") return d.negative ? "-0" : "0";
    const int e = d.exponent + power;
    const int n = static_cast<int>(d.digits.size());
    std::string fixed;
    // Three cases by where the point falls: digits "5" with e = -1 give "0.5", "15" with e = 3
    // give "1500", and "123456789" with e = 1 give "12.3456789".
    if (e < 0) fixed = "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + d.digits;
    else if (n <= e + 1) fixed = d.digits + std::string(static_cast<std::size_t>(e + 1 - n), '0');
    else fixed = d.digits.substr(0, static_cast<std::size_t>(e + 1)) + "." + d.digits.substr(static_cast<std::size_t>(e + 1));
    const int magnitude = e < 0 ? -e : e;
    std::string scientific = d.digits.substr(0, 1);
    if (n > 1) scientific += "." + d.digits.substr(1);
    scientific += std::string(e < 0 ? "e-" : "e+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    // Plain digits for numbers from 1 on: readers that take no '+' in an
    // exponent read them too.
    const bool useFixed = e >= 0 ? e < 21 : fixed.size() <= scientific.size();
    return (d.negative ? "-" : "") + (useFixed ? fixed : scientific);
}

template <class T>
std::string DecimalTextOf(T value, int power) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return WithPoint(ShortestDigits(value), power);
}

}  // namespace

bool IsGzipFile(const std::string& path) {
    CInputFile file(path.c_str());
    return IsGzipHead(file.Head());
}

std::unique_ptr<std::istream> OpenInput(const std::string& path, bool compressed, const char* function) {
    auto file = std::make_unique<CInputFile>(path.c_str());
    file->RequireRegular(path.c_str(), function);
    if (!file->IsOpen()) return nullptr;
    if (compressed && IsGzipHead(file->Head())) return std::make_unique<CCheckedGzStream>(std::move(file));
    return std::make_unique<CCheckedFileStream>(std::move(file));
}

std::optional<std::uint64_t> Product(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    if (a < 0 || b < 0 || c < 0 || d < 0) return std::nullopt;
    std::uint64_t r = 1;
    // Extents of 1024 x 1024 x 1000 with 4 bytes give 4194304000, already beyond a signed 32-bit
    // number, hence the 64-bit product.
    for (std::int64_t f : {a, b, c, d})
        if (__builtin_mul_overflow(r, static_cast<std::uint64_t>(f), &r)) return std::nullopt;
    return r;
}

std::uint64_t MostInflatedBytes(std::uint64_t fileSize) {
    const std::uint64_t limit = UINT64_MAX / 1100;
    // The factor lies above deflate's limit and the constant leaves room for tiny files: 1000
    // bytes may claim up to 1165536.
    return fileSize > limit ? UINT64_MAX : fileSize * 1100 + 65536;
}

std::uint64_t ReadBlock(std::istream& in, unsigned char* destination, std::uint64_t bytes) {
    constexpr std::uint64_t c_nPiece = 1ull << 30;
    std::uint64_t done = 0;
    while (done < bytes && in) {
        const std::uint64_t piece = std::min(c_nPiece, bytes - done);
        in.read(reinterpret_cast<char*>(destination + done), static_cast<std::streamsize>(piece));
        // A short read sets the stream's fail state and ends the loop, but its bytes still count.
        done += static_cast<std::uint64_t>(in.gcount());
    }
    if (done < bytes) std::memset(destination + done, 0, bytes - done);
    return done;
}

bool CompressedStreamEnds(std::istream& in) {
    auto* inflated = dynamic_cast<CInflateBuffer*>(in.rdbuf());
    if (inflated == nullptr) return true;
    // Reading exactly the voxels can stop in front of the end mark, so the state is only known
    // after reading on.
    inflated->Drain(c_nTrailBytes);
    const CInflateBuffer::EState state = inflated->State();
    // Still reading means that the limit was used up before an end was found, which is accepted.
    return state == CInflateBuffer::EState::whole || state == CInflateBuffer::EState::reading;
}

std::string TooSmall(std::uint64_t required, std::uint64_t held, bool compressed) {
    return (compressed ? CString("Compressed data file too small, should hold at least %1 bytes, but holds %2 bytes.")
                       : CString("Data file size too small, should be at least %1 bytes, but is %2 bytes long."))
        .Arg(required)
        .Arg(held)
        .Str();
}

std::string Damaged(std::uint64_t held) {
    return CString("Compressed data file damaged: its stream of %1 bytes does not end with a valid end mark.")
        .Arg(held)
        .Str();
}

void ReadVolume(std::istream& in, unsigned char* destination, std::uint64_t bytes, std::uint64_t before,
                const char* function) {
    const bool compressed = dynamic_cast<CInflateBuffer*>(in.rdbuf()) != nullptr;
    const std::uint64_t got = ReadBlock(in, destination, bytes);
    // Tested before the end mark, so a stream cut within the voxels is reported with its byte
    // counts. With before = 352 and 900 of 1000 bytes read, the message says 1352 and 1252.
    if (got < bytes) throw CException(function, TooSmall(before + bytes, before + got, compressed).c_str(), nullptr);
    if (!CompressedStreamEnds(in)) throw CException(function, Damaged(before + got).c_str(), nullptr);
}

std::string Reason(int error) { return error == 0 ? std::string() : " (" + std::string(std::strerror(error)) + ")"; }

std::string BeyondMemory(std::uint64_t bytes) {
    if (CInputFile::FitsInMemory(bytes)) return "";
    return CString("The volume of %1 bytes is larger than the memory available (%2 bytes).")
        .Arg(bytes)
        .Arg(CInputFile::AvailableMemory())
        .Str();
}

std::unique_ptr<CImage> NewVolume(const IImage::CType& type, const CSize& size, const char* function) {
    const std::uint64_t bytes = CImage::CalcBufferSize(type, size);
    const std::string beyond = BeyondMemory(bytes);
    if (!beyond.empty()) throw CException(function, beyond.c_str(), nullptr);
    // The allocation can fail even after the check above, which only compares with the memory
    // available at that moment.
    try {
        return std::make_unique<CImage>(type, size);
    } catch (const std::bad_alloc&) {
        throw CException(function,
                         CString("The volume of %1 bytes is larger than the memory available.").Arg(bytes).c_str(),
                         nullptr);
    }
}

std::optional<std::int64_t> WholeNumber(std::string_view text) {
    text = Trimmed(text);
    // from_chars takes no '+', so one is removed by hand; "+-5" and "++5" must not pass because of
    // that.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12abc" stops the conversion after 12, and a value beyond 64 bits sets ec; both are refused.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> DecimalNumber(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || text.front() == '+') return std::nullopt;
    // Only digits, signs, points and exponents: no "nan", "inf" or hex. A
    // '+' can stand only right after the exponent's 'e' (from_chars takes no
    // other, and one at the start was taken off above), as every C and C++
    // program prints it: "1e+06".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool exponentSign = (c == '+' || c == '-') && i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E');
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == 'e' || c == 'E' ||
              exponentSign))
            return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The character test lets "1.5.2" and "1-2" through; the conversion stops early there, and the
    // end comparison refuses them.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string DecimalText(double value, int power) { return DecimalTextOf(value, power); }
// Kept apart from the double version so that the digits are those of the float: 0.1f gives "0.1",
// but widened to double first it would give "0.10000000149011612".
std::string DecimalText(float value, int power) { return DecimalTextOf(value, power); }

double DecimalOfFloat(float value, int power) {
    if (!std::isfinite(value)) return value;
    const StDigits d = ShortestDigits(value);
    // The power goes into the exponent text, so the value is rounded once, by the conversion:
    // 2.5e-06f with power 6 becomes "2.5e0" and then 2.5.
    const std::string text = d.digits.substr(0, 1) + (d.digits.size() > 1 ? "." + d.digits.substr(1) : "") + "e" +
                             std::to_string(d.exponent + power);
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return d.negative ? -result : result;
}

}  // namespace TELV::Files
