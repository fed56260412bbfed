/*
 * Moves raw image bytes between streams or descriptors and an image's channel memory, and turns
 * size and allocation problems into CExIo. Loaders can check a header's sizes first, then read
 * rows through a stream; the descriptor-backed stream buffer serves such reads from one block. In
 * that buffer m_next is the file position after the block, so every refill starts there, and m_end
 * is the end of the file once a short read has shown it. Blocks read after a jump are kept for
 * later returns to the same place.
 */
#include "korlib2image/ImageIO/FormatHelpers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2core/System/CException.h"

namespace TELV::Impl {

namespace {
// Upper limit for one stream read or write: 1 GiB fits std::streamsize even where that type has 32
// bits.
constexpr std::uint64_t c_maxChunk = std::uint64_t(1) << 30;
}

// Saturates instead of wrapping, so a product of huge header values stays huge: 2^40 times 2^40
// gives 2^64 - 1, not 0, and a later comparison with the available bytes still refuses it.
std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
    return r;
}

// Reads in chunks of at most c_maxChunk, so 2.5 GiB takes reads of 1, 1 and 0.5 GiB. On false, the
// bytes that did arrive stay in dst; n of 0 succeeds without touching the stream.
bool ReadBytes(std::istream& in, void* dst, std::uint64_t n) {
    auto* p = static_cast<char*>(dst);
    while (n > 0) {
        const std::uint64_t k = std::min(n, c_maxChunk);
        in.read(p, static_cast<std::streamsize>(k));
        if (static_cast<std::uint64_t>(in.gcount()) != k) return false;
        p += k;
        n -= k;
    }
    return true;
}

// Gives -1 for a stream on any other buffer type, a plain std::ifstream included, and for pipes
// and devices. The buffer still owns the descriptor, whose own offset may be ahead of the stream's
// position because of buffering.
int RegularFileDescriptor(std::istream& in) {
    auto* buffer = dynamic_cast<__gnu_cxx::stdio_filebuf<char>*>(in.rdbuf());
    if (buffer == nullptr) return -1;
    const int fd = buffer->fd();
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fd : -1;
}

bool PreadBytes(int fd, void* dst, std::uint64_t n, std::uint64_t at) {
    return n <= SIZE_MAX && ReadUpTo(fd, dst, static_cast<std::size_t>(n), at) == n;
}

// The get area starts empty, so the first read goes through Fill.
CDescriptorReadBuffer::CDescriptorReadBuffer(int fd) : m_fd(fd), m_block(new char[c_nBlock]) {
    setg(m_block.get(), m_block.get(), m_block.get());
}

CDescriptorReadBuffer::~CDescriptorReadBuffer() = default;

// Looks for the last kept block starting at or before m_next and uses it if it reaches that far.
// With 4096 bytes kept at 4096 and m_next at 5000, the get pointer lands 904 bytes into the block
// and m_next becomes 8192.
bool CDescriptorReadBuffer::FillFromKept() {
    auto it = m_kept.upper_bound(m_next);
    if (it == m_kept.begin()) return false;
    --it;
    const std::uint64_t at = it->first;
    const StKept& kept = it->second;
    if (m_next - at >= kept.length) return false;
    std::memcpy(m_block.get(), kept.bytes.get(), kept.length);
    setg(m_block.get(), m_block.get() + (m_next - at), m_block.get() + kept.length);
    m_blockAt = at;
    m_blockLength = kept.length;
    m_next = at + kept.length;
    return true;
}

// m_kept and m_keptOrder must hold the same positions: the early return keeps a position from
// being queued twice, and the oldest entry leaves both together.
void CDescriptorReadBuffer::Keep(std::uint64_t at, std::size_t length) {
    if (m_kept.count(at) != 0) return;
    if (m_kept.size() >= c_nKept) {
        m_kept.erase(m_keptOrder.front());
        m_keptOrder.pop_front();
    }
    StKept kept{length, std::unique_ptr<char[]>(new char[length])};
    std::memcpy(kept.bytes.get(), m_block.get(), length);
    m_kept.emplace(at, std::move(kept));
    m_keptOrder.push_back(at);
}

// Replaces the block, so callers must have used up the get area first. May deliver fewer than
// atLeast bytes; false means that nothing more could be read.
bool CDescriptorReadBuffer::Fill(std::size_t atLeast) {
    if (m_next >= m_end) return false;
    // Reading on where the block ends grows the fills; reading elsewhere
    // starts small again, from a kept fill where there is one.
    const bool jump = m_next != m_blockAt + m_blockLength;
    if (jump) {
        m_fill = c_nFirstFill;
        if (FillFromKept()) return true;
    }
    std::size_t want = std::min(std::max(m_fill, atLeast), c_nBlock);
    // UINT64_MAX stands for an end not yet seen; a known end trims the request.
    if (m_end != UINT64_MAX) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, m_end - m_next));
    const std::size_t got = ReadUpTo(m_fd, m_block.get(), want, m_next);
    // A short read fixes the end: 100 bytes got of 4096 wanted at 8192 sets m_end to 8292, and
    // later fills from there on return without a read.
    if (got < want) m_end = m_next + got;
    if (got == 0) return false;
    // Has to run before m_next moves on, since m_next is still the position of the block's first
    // byte. Sequential fills aren't kept, so they push out no jump targets.
    if (jump) Keep(m_next, std::min(got, c_nFirstFill));
    setg(m_block.get(), m_block.get(), m_block.get() + got);
    m_blockAt = m_next;
    m_blockLength = got;
    m_next += got;
    m_fill = std::min(2 * m_fill, c_nBlock);
    return true;
}

CDescriptorReadBuffer::int_type CDescriptorReadBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!Fill(1)) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

std::streamsize CDescriptorReadBuffer::xsgetn(char_type* into, std::streamsize n) {
    if (n <= 0) return 0;
    // What the block holds first; then a block or more by one read straight
    // into the destination, or the rest through one fill of the block.
    std::streamsize done = std::min<std::streamsize>(n, egptr() - gptr());
    std::memcpy(into, gptr(), static_cast<std::size_t>(done));
    gbump(static_cast<int>(done));
    if (done == n) return done;
    const std::size_t rest = static_cast<std::size_t>(n - done);
    // A large request skips the block and saves a copy. m_blockAt and m_blockLength stay
    // unchanged, so a Fill after a direct read that carried on from the block counts as a jump and
    // starts small.
    if (rest >= c_nBlock) {
        if (m_next >= m_end) return done;
        std::size_t want = rest;
        if (m_end != UINT64_MAX) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, m_end - m_next));
        const std::size_t got = ReadUpTo(m_fd, into + done, want, m_next);
        if (got < want) m_end = m_next + got;
        m_next += got;
        // The position is past what the block holds.
        setg(m_block.get(), m_block.get(), m_block.get());
        return done + static_cast<std::streamsize>(got);
    }
    // One fill is usually enough, as the rest is smaller than a block, but a kept block may end
    // sooner and need another round.
    while (done < n && Fill(static_cast<std::size_t>(n - done))) {
        const std::streamsize k = std::min<std::streamsize>(n - done, egptr() - gptr());
        std::memcpy(into + done, gptr(), static_cast<std::size_t>(k));
        gbump(static_cast<int>(k));
        done += k;
    }
    return done;
}

// A position past the end is accepted, and the reads there then find nothing. A negative or
// overflowing target is refused before SeekTo, leaving the position as it was.
CDescriptorReadBuffer::pos_type CDescriptorReadBuffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                              std::ios_base::openmode which) {
    const pos_type refused(off_type(-1));
    if (!(which & std::ios_base::in)) return refused;
    std::int64_t base = 0;
    if (way == std::ios_base::cur) {
        base = static_cast<std::int64_t>(Tell());
    } else if (way == std::ios_base::end) {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return refused;
        base = st.st_size;
    }
    std::int64_t at = 0;
    if (__builtin_add_overflow(base, static_cast<std::int64_t>(offset), &at) || at < 0) return refused;
    SeekTo(static_cast<std::uint64_t>(at));
    return pos_type(off_type(at));
}

CDescriptorReadBuffer::pos_type CDescriptorReadBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

// Unlike ReadBytes, n of 0 still reports the stream's state, so an earlier failure gives false.
// Success means that the stream took the bytes; buffered ones can still fail at a flush.
bool WriteBytes(std::ostream& out, const void* src, std::uint64_t n) {
    const auto* p = static_cast<const char*>(src);
    while (n > 0) {
        const std::uint64_t k = std::min(n, c_maxChunk);
        out.write(p, static_cast<std::streamsize>(k));
        if (!out.good()) return false;
        p += k;
        n -= k;
    }
    return out.good();
}

// The TELV:: qualifier is needed: without it the call would find this function itself and recurse
// without end.
void RequireRegularFile(const char* path, const char* function) { TELV::RequireRegularFile(path, function); }

// Equal sizes pass. A needed size saturated by SatMul fails against any smaller available count.
void CheckDataFits(std::uint64_t needed, std::uint64_t available, const char* function) {
    if (needed > available)
        throw CExIo(TELV_EXLOC0(function), "The image size in the header exceeds the data in the file!");
}

void ThrowTruncated(const char* function) {
    throw CExIo(TELV_EXLOC0(function), "Unexpected end of file!");
}

void ThrowBadSize(const char* function) {
    throw CExIo(TELV_EXLOC0(function), "Invalid image size in header!");
}

// Only std::bad_alloc is translated; other exceptions pass through. The caller owns the returned
// image.
CImage* NewImage(const IImage::CType& type, const CSize& size, const char* function) {
    try {
        return new CImage(type, size);
    } catch (const std::bad_alloc&) {
        throw CExIo(TELV_EXLOC0(function), "Not enough memory for the image!");
    }
}

void ResizeImage(CImage& image, const CSize& size, const char* function) {
    try {
        image.Resize(size, CSize(0, 0, 0));
    } catch (const std::bad_alloc&) {
        throw CExIo(TELV_EXLOC0(function), "Not enough memory for the image!");
    }
}

// Fills w x h samples from the channel's start, in the byte order of the stream. Rows read before
// a truncation remain in the image when the exception leaves.
void ReadChannelRows(std::istream& in, IImage::IAccess& access, int channel, std::int64_t w, std::int64_t h,
                     int sampleBytes, const char* function) {
    unsigned char* base = access.Channel(channel).pData;
    const CSize& s = access.Stride();
    const auto rowBytes = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(sampleBytes);
    // Adjacent samples let a whole row be read in place, but still row by row, as s.y may be
    // larger than rowBytes.
    if (s.x == sampleBytes) {
        for (std::int64_t y = 0; y < h; ++y)
            if (!ReadBytes(in, base + y * s.y, rowBytes)) ThrowTruncated(function);
        return;
    }
    std::vector<unsigned char> row(rowBytes);
    for (std::int64_t y = 0; y < h; ++y) {
        if (!ReadBytes(in, row.data(), rowBytes)) ThrowTruncated(function);
        unsigned char* d = base + y * s.y;
        // Spreads the packed row over the image's stride: with one-byte samples and s.x of 3,
        // sample 2 goes to d + 6, and the bytes between are left alone.
        for (std::int64_t x = 0; x < w; ++x)
            std::memcpy(d + x * s.x, row.data() + x * sampleBytes, static_cast<size_t>(sampleBytes));
    }
}

// Mirror of ReadChannelRows, but reports failure by false instead of throwing; rows already
// written stay in the stream.
bool WriteChannelRows(std::ostream& out, const IImage::IAccess& access, int channel, std::int64_t w,
                      std::int64_t h, int sampleBytes) {
    const unsigned char* base = access.Channel(channel).pData;
    const CSize& s = access.Stride();
    const auto rowBytes = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(sampleBytes);
    if (s.x == sampleBytes) {
        for (std::int64_t y = 0; y < h; ++y)
            if (!WriteBytes(out, base + y * s.y, rowBytes)) return false;
        return true;
    }
    std::vector<unsigned char> row(rowBytes);
    for (std::int64_t y = 0; y < h; ++y) {
        const unsigned char* src = base + y * s.y;
        for (std::int64_t x = 0; x < w; ++x)
            std::memcpy(row.data() + x * sampleBytes, src + x * s.x, static_cast<size_t>(sampleBytes));
        if (!WriteBytes(out, row.data(), rowBytes)) return false;
    }
    return true;
}

// Below three dimensions z isn't consulted, so a plain 2D image counts as one slice.
std::int64_t SliceCount(const IImage& image) {
    return image.Size().Dim() >= 3 ? image.Size().z : 1;
}

const char* const c_sNoVolumes = "The selected file format cannot store 3D images.";

}  // namespace TELV::Impl
