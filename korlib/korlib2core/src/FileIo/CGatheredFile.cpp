/*
 * Gathers appended bytes in memory and sends them to the descriptor with pwritev. Write decides
 * where bytes go: it appends a piece at m_end, patches copied pieces in place, or falls back to
 * WriteThrough, which flushes and then uses pwrite. Read copies from the pieces or uses pread,
 * flushing first when the range crosses from written into gathered bytes. These paths share m_pos,
 * m_end and m_flushedEnd, and the kernel's own file position is not used. A failed Flush sets
 * m_error, which Read, Write and Flush test before they touch the pieces.
 */
#include "korlib2core/FileIo/CGatheredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace TELV {

namespace {

constexpr size_t c_blockBytes = 256 * 1024;
constexpr size_t c_maxPieces = IOV_MAX;
constexpr std::uint64_t c_reserveFrom = 1 << 20;

}  // namespace

// Both ends start at the file's present size, so nothing counts as pending. If fstat fails or the
// file is empty they stay 0.
CGatheredFile::CGatheredFile(int fd) : m_fd(fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) m_end = m_flushedEnd = static_cast<std::uint64_t>(st.st_size);
}

// Null data gives an empty range whatever bytes says. Pieces gathered from an earlier block keep
// their pointers into it, because nothing is flushed here.
void CGatheredFile::SetLent(const void* data, size_t bytes) {
    m_lentBegin = static_cast<const char*>(data);
    m_lentEnd = m_lentBegin + (data != nullptr ? bytes : 0);
}

size_t CGatheredFile::PieceAt(std::uint64_t at) const {
    // Finds the first piece that starts after `at`; the one before it holds `at`. With pieces at
    // 100 and 150, offset 149 gives index 0 and 150 gives index 1. An offset before the first
    // piece, or an empty list, would wrap the subtraction.
    const auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), at,
                                     [](std::uint64_t offset, const StPiece& p) { return offset < p.offset; });
    return static_cast<size_t>(it - m_pieces.begin()) - 1;
}

char* CGatheredFile::CopyOf(const void* data, size_t bytes) {
    // Callers ask for less than c_copyBelow bytes, so a request fits in a fresh block. A copy is
    // never split: what is left of the current block stays unused. Blocks don't move when m_blocks
    // grows, so pointers held by pieces remain valid.
    if (m_blocks.empty() || m_blockUsed + bytes > c_blockBytes) {
        if (!m_blocks.empty()) ++m_block;
        if (m_block == m_blocks.size()) m_blocks.push_back(std::unique_ptr<char[]>(new char[c_blockBytes]));
        m_blockUsed = 0;
    }
    char* copy = m_blocks[m_block].get() + m_blockUsed;
    if (data != nullptr) std::memcpy(copy, data, bytes);
    else std::memset(copy, 0, bytes);
    m_blockUsed += bytes;
    return copy;
}

bool CGatheredFile::Flush() {
    if (m_error != 0) {
        errno = m_error;
        return false;
    }
    size_t first = 0;
    std::vector<iovec> iov;
    while (first < m_pieces.size()) {
        // One pwritev takes at most IOV_MAX entries. Write flushes before the list would exceed
        // that, so a single batch normally empties it.
        const size_t count = std::min(c_maxPieces, m_pieces.size() - first);
        iov.resize(count);
        for (size_t i = 0; i < count; ++i) iov[i] = {const_cast<char*>(m_pieces[first + i].data), m_pieces[first + i].size};
        std::uint64_t at = m_pieces[first].offset;
        // The blocks of a large batch are reserved in one step: the file
        // system then neither reserves nor records them one by one as
        // delayed allocations while the data is copied in. Where it cannot
        // reserve ahead, the write does it as usual.
        std::uint64_t batchBytes = 0;
        for (size_t i = 0; i < count; ++i) batchBytes += iov[i].iov_len;
        // FALLOC_FL_KEEP_SIZE leaves the file length alone, so a write that fails afterwards does
        // not leave a file lengthened by the reservation.
        if (batchBytes >= c_reserveFrom)
            (void)::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(batchBytes));
        size_t next = 0;
        while (next < count) {
            const ssize_t n = ::pwritev(m_fd, iov.data() + next, static_cast<int>(count - next), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            // A return of 0 makes no progress and would repeat for ever, so it is turned into EIO.
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                // The gathered bytes are given up here while m_end and m_flushedEnd stay apart.
                // The lasting m_error is what keeps later calls from looking for pieces in the
                // empty list.
                m_pieces.clear();
                m_blocks.clear();
                m_block = m_blockUsed = 0;
                errno = m_error;
                return false;
            }
            at += static_cast<std::uint64_t>(n);
            // Past the pieces written in full, into the one written in part.
            size_t left = static_cast<size_t>(n);
            while (next < count && left >= iov[next].iov_len) left -= iov[next++].iov_len;
            // With pieces of 10, 20 and 30 bytes and n = 25, the first is passed, 15 bytes of the
            // second are done, and the next call starts at its last 5.
            if (next < count) {
                iov[next].iov_base = static_cast<char*>(iov[next].iov_base) + left;
                iov[next].iov_len -= left;
            }
        }
        first += count;
    }
    m_pieces.clear();
    // The first block is kept for the next pieces.
    m_blocks.resize(std::min<size_t>(m_blocks.size(), 1));
    m_block = 0;
    m_blockUsed = 0;
    m_flushedEnd = m_end;
    return true;
}

std::int64_t CGatheredFile::WriteThrough(const void* data, size_t bytes) {
    // Gathered bytes must reach the file first, or a later flush would overwrite this newer data
    // where the two overlap. It also leaves nothing pending, so both ends can move together below.
    if (!Flush()) return -1;
    const char* p = static_cast<const char*>(data);
    size_t left = bytes;
    std::uint64_t at = m_pos;
    while (left > 0) {
        const ssize_t n = ::pwrite(m_fd, p, left, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            // What did reach the file counts, as a plain write's would.
            const size_t done = bytes - left;
            m_pos = at;
            m_end = m_flushedEnd = std::max(m_end, at);
            return done > 0 ? static_cast<std::int64_t>(done) : -1;
        }
        p += n;
        left -= static_cast<size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    m_pos = at;
    m_end = m_flushedEnd = std::max(m_end, at);
    return static_cast<std::int64_t>(bytes);
}

std::int64_t CGatheredFile::Write(const void* data, size_t bytes) {
    if (m_error != 0) {
        errno = m_error;
        return -1;
    }
    if (bytes == 0) return 0;
    const char* p = static_cast<const char*>(data);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto lentBegin = reinterpret_cast<std::uintptr_t>(m_lentBegin);
    const auto lentEnd = reinterpret_cast<std::uintptr_t>(m_lentEnd);
    // Compared as integers, since the pointers may belong to unrelated blocks. Testing bytes
    // against the room left avoids overflow in at + bytes: for a block 1000 to 1100, 10 bytes at
    // 1090 are lent, 11 are not.
    const bool lent = at >= lentBegin && at < lentEnd && bytes <= lentEnd - at;

    // A short way past the end (a header's out-of-line values, written
    // before the header that goes in front of them): the gap is gathered as
    // zeros, as it would read from the file, and may be filled later.
    if (m_pos > m_end && m_pos - m_end < c_copyBelow && (lent || bytes < c_copyBelow)) {
        // Room is needed for two pieces, the zeros and the data that follows them.
        if (m_pieces.size() + 1 >= c_maxPieces && !Flush()) return -1;
        const size_t gap = static_cast<size_t>(m_pos - m_end);
        char* zeros = CopyOf(nullptr, gap);
        m_pieces.push_back({m_end, zeros, gap, true});
        // Closing the gap makes m_pos equal m_end, so the append below takes the data. With m_end
        // 100 and m_pos 108, 8 zeros go in at 100 and the data at 108.
        m_end = m_pos;
    }
    if (m_pos == m_end && (lent || bytes < c_copyBelow)) {
        if (m_pieces.size() >= c_maxPieces && !Flush()) return -1;
        m_pieces.push_back({m_pos, lent ? p : CopyOf(p, bytes), bytes, !lent});
        m_pos += bytes;
        m_end = m_pos;
        return static_cast<std::int64_t>(bytes);
    }

    // Within the gathered bytes: copied pieces take the change in memory.
    if (m_pos >= m_flushedEnd && m_pos + bytes <= m_end) {
        // The whole range is checked before a byte changes, so a write that also touches a lent
        // piece goes to WriteThrough undivided. bytes is not 0 here, so PieceAt has a piece to
        // find.
        bool copiedOnly = true;
        for (size_t i = PieceAt(m_pos); i < m_pieces.size() && m_pieces[i].offset < m_pos + bytes; ++i)
            copiedOnly = copiedOnly && m_pieces[i].owned;
        if (copiedOnly) {
            size_t done = 0;
            for (size_t i = PieceAt(m_pos); done < bytes; ++i) {
                StPiece& piece = m_pieces[i];
                const std::uint64_t at = m_pos + done;
                // Nonzero for the first piece at most; later pieces are entered at their start.
                const size_t into = static_cast<size_t>(at - piece.offset);
                const size_t n = std::min(bytes - done, piece.size - into);
                std::memcpy(const_cast<char*>(piece.data) + into, p + done, n);
                done += n;
            }
            m_pos += bytes;
            return static_cast<std::int64_t>(bytes);
        }
    }
    return WriteThrough(data, bytes);
}

std::int64_t CGatheredFile::Read(void* data, size_t bytes) {
    if (m_error != 0) {
        errno = m_error;
        return -1;
    }
    if (m_pos >= m_end) return 0;
    // Cut to the logical end, which includes gathered bytes, so the copy loop below cannot run
    // past the last piece.
    bytes = static_cast<size_t>(std::min<std::uint64_t>(bytes, m_end - m_pos));
    char* out = static_cast<char*>(data);
    if (m_pos >= m_flushedEnd) {
        size_t done = 0;
        for (size_t i = PieceAt(m_pos); done < bytes; ++i) {
            const StPiece& piece = m_pieces[i];
            const size_t from = static_cast<size_t>(m_pos + done - piece.offset);
            const size_t n = std::min(bytes - done, piece.size - from);
            std::memcpy(out + done, piece.data + from, n);
            done += n;
        }
        m_pos += bytes;
        return static_cast<std::int64_t>(bytes);
    }
    // A range that begins in the file and ends in the pieces is flushed so that pread sees all of
    // it. One that ends by m_flushedEnd needs no flush.
    if (m_pos + bytes > m_flushedEnd && !Flush()) return -1;
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(m_fd, out + done, bytes - done, static_cast<off_t>(m_pos + done));
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read are reported before the error, but m_pos is not advanced on this
        // path.
        if (n < 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    m_pos += done;
    return static_cast<std::int64_t>(done);
}

std::int64_t CGatheredFile::Seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<std::int64_t>(m_pos);
    else if (whence == SEEK_END) base = static_cast<std::int64_t>(m_end);
    else if (whence != SEEK_SET) base = -1;
    // An unknown whence arrives as base -1 and fails here too. The limits are tested before
    // adding, so the sum cannot overflow. Positions past m_end are accepted; the file does not
    // change until a Write.
    if (base < 0 || (offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) {
        errno = EINVAL;
        return -1;
    }
    m_pos = static_cast<std::uint64_t>(base + offset);
    return static_cast<std::int64_t>(m_pos);
}

}  // namespace TELV
