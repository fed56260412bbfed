// Small helpers shared by the image file formats: exact reads and writes,
// size checks against the data a file holds, and guarded image allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <streambuf>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {
class CImage;
}

namespace TELV::Impl {

// a * b, or UINT64_MAX when the product does not fit.
std::uint64_t SatMul(std::uint64_t a, std::uint64_t b);

// Unsigned numbers of 2 and 4 bytes stored big end or little end first.
inline std::uint32_t Be16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
inline std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint32_t Le16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
inline std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads exactly n bytes; false when the stream ends or fails first.
bool ReadBytes(std::istream& in, void* dst, std::uint64_t n);
// Writes n bytes; false when the stream fails.
bool WriteBytes(std::ostream& out, const void* src, std::uint64_t n);
// The descriptor of a stream over a regular file that can also be read at
// any offset (pread) while the stream stays where it is: the plain input
// files of CFileFormat. -1 for any other stream.
int RegularFileDescriptor(std::istream& in);
// pread of exactly n bytes at offset `at` (short reads and interruptions are
// continued); false when the file ends or fails first.
bool PreadBytes(int fd, void* dst, std::uint64_t n, std::uint64_t at);

// A read-only stream buffer over a descriptor that stays the caller's, read
// at offsets of its own (the descriptor's position is left alone): a stream
// that reads the one file a reader opened and checked. Seeks relative to the
// end take the file's size at that moment.
//
// Small reads are served from a block, large ones go from the file straight
// to their destination. The block is kept over seeks (a tell, a look at the
// end of the file) until a read elsewhere needs it. Reading elsewhere fills
// it in small steps that grow as the reading goes on in order, so that a
// reader that jumps between small records does not read a whole block for
// each. The first
// small fill at each such place is kept (up to c_nKept of them), so that a
// reader that walks the same chain of records again (a TIFF reader seeking
// its page through the directories, page after page) finds them in memory.
// Once a read has met the end of the file, reads from there on give nothing
// without asking the system again.
class CDescriptorReadBuffer : public std::streambuf {
public:
    explicit CDescriptorReadBuffer(int fd);
    ~CDescriptorReadBuffer() override;

    // sgetn without the stream buffer's indirections while the block holds
    // the bytes: for callers that read a sample at a time.
    std::size_t Read(char* into, std::size_t n) {
        if (n <= static_cast<std::size_t>(egptr() - gptr())) {
            if (n == 1) *into = *gptr();
            else std::memcpy(into, gptr(), n);
            gbump(static_cast<int>(n));
            return n;
        }
        return static_cast<std::size_t>(xsgetn(into, static_cast<std::streamsize>(n)));
    }
    // The position, and a seek to an offset (pubseekoff and pubseekpos
    // without their indirections).
    std::uint64_t Tell() const { return m_next - static_cast<std::uint64_t>(egptr() - gptr()); }
    // Forgets the block, the kept fills and where the file ended: the next
    // read takes the file's bytes as they are now, at the position.
    void Discard() {
        const std::uint64_t at = Tell();
        m_blockLength = 0;
        setg(m_block.get(), m_block.get(), m_block.get());
        m_next = at;
        m_end = UINT64_MAX;
        m_kept.clear();
        m_keptOrder.clear();
    }
    void SeekTo(std::uint64_t at) {
        if (at >= m_blockAt && at - m_blockAt <= m_blockLength) {
            setg(m_block.get(), m_block.get() + (at - m_blockAt), m_block.get() + m_blockLength);
            m_next = m_blockAt + m_blockLength;
        } else {
            setg(m_block.get(), m_block.get(), m_block.get());
            m_next = at;
        }
    }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char_type* into, std::streamsize n) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    static constexpr std::size_t c_nBlock = 65536;
    // The first fill at a place other than where the block ends.
    static constexpr std::size_t c_nFirstFill = 4096;
    // The small fills kept, and how many at most.
    static constexpr std::size_t c_nKept = 1024;
    struct StKept {
        std::size_t length;
        std::unique_ptr<char[]> bytes;
    };
    // Refills the (consumed) block at m_next with at least `atLeast` bytes
    // where the file has them (at most a block; fewer when a kept fill holds
    // m_next); false at the end.
    bool Fill(std::size_t atLeast);
    // The block from a kept fill that holds m_next; false when none does.
    bool FillFromKept();
    void Keep(std::uint64_t at, std::size_t length);
    int m_fd;
    std::uint64_t m_next = 0;  // the file offset of egptr()
    // The bytes the block holds: the file's from m_blockAt on (kept while
    // the position is elsewhere, for a seek back).
    std::uint64_t m_blockAt = 0;
    std::size_t m_blockLength = 0;
    // The offset at which a read met the end of the file; none yet: UINT64_MAX.
    std::uint64_t m_end = UINT64_MAX;
    std::size_t m_fill = c_nFirstFill;  // the size of the next fill
    std::unique_ptr<char[]> m_block;
    std::map<std::uint64_t, StKept> m_kept;  // by file offset
    std::deque<std::uint64_t> m_keptOrder;   // the oldest first
};

// CExIo "The image size in the header exceeds the data in the file!" when
// needed > available.
void CheckDataFits(std::uint64_t needed, std::uint64_t available, const char* function);
// Called before a named file is opened for reading, so that nothing blocks
// on a FIFO or reads a device without end: CExIo "Could not open file '%1':
// not a regular file!" for a folder, FIFO, device or socket (symbolic links
// are followed). A name that leads nowhere passes, for the caller's own
// opening error.
void RequireRegularFile(const char* path, const char* function);
// CExIo "Unexpected end of file!".
[[noreturn]] void ThrowTruncated(const char* function);
// CExIo "Invalid image size in header!".
[[noreturn]] void ThrowBadSize(const char* function);

// The z extent of an image of three or more dimensions, else 1.
std::int64_t SliceCount(const IImage& image);
// The refusal of a writer of one slice given a volume: "The selected file
// format cannot store 3D images."
extern const char* const c_sNoVolumes;

// Blocks of at least this size that are about to be filled get huge pages
// (TELV::AdviseHugePages).
constexpr std::uint64_t c_nHugePagesFrom = std::uint64_t(8) << 20;

// A new image, or CExIo "Not enough memory for the image!" instead of
// std::bad_alloc.
CImage* NewImage(const IImage::CType& type, const CSize& size, const char* function);
// Resizes with automatic strides, with the same guard.
void ResizeImage(CImage& image, const CSize& size, const char* function);

// Moves the rows of one channel of the first w x h pixels between a stream
// and an acquired access object (rows of w samples of the given byte width,
// top row first); the pixel step may be wider than the sample.
// ReadChannelRows throws ThrowTruncated when the data ends early.
void ReadChannelRows(std::istream& in, IImage::IAccess& access, int channel, std::int64_t w, std::int64_t h,
                     int sampleBytes, const char* function);
bool WriteChannelRows(std::ostream& out, const IImage::IAccess& access, int channel, std::int64_t w,
                      std::int64_t h, int sampleBytes);

}  // namespace TELV::Impl
