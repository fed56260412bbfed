/*
 * Connects libjpeg's C callbacks to C++ streams and to a plain file descriptor, and turns its
 * fatal errors into a false return. A caller installs the error manager, then runs its libjpeg
 * calls as a step inside JpgGuarded, where an error jumps back. Meanwhile libjpeg calls the source
 * or destination callbacks, which recover their object from the manager pointer and move blocks of
 * data. Sources answer the end of their data with an artificial end marker. The destination only
 * records write failures, so ThrowIfFailed has to be called after compression.
 */
#include "korlib2image/ImageIO/ImageFormatJpgHelper.h"

#include <jerror.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <istream>
#include <ostream>

#include "korlib2core/System/CException.h"

namespace TELV::Impl {

// libjpeg requires that error_exit never returns, hence the jump. The cast needs pub at the very
// start of StJpgErrorMgr, because libjpeg knows only the address of that part.
extern "C" void korlib_jpg_error(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<StJpgErrorMgr*>(cinfo->err)->jump, 1);
}

jpeg_error_mgr* InitJpgErrorMgr(StJpgErrorMgr& mgr) {
    jpeg_error_mgr* err = jpeg_std_error(&mgr.pub);
    // jpeg_std_error fills in the whole table, including an error_exit that ends the process, so
    // the replacement must come after it.
    err->error_exit = &korlib_jpg_error;
    return err;
}

// setjmp returns 0 at first, and the step runs; a libjpeg error makes it return a second time with
// 1, which gives false. The jump target is valid only while this function is active, so libjpeg
// calls that may fail belong inside a step. The jump runs no destructors: a step must not hold
// local objects that need them when an error can strike.
bool JpgGuarded(StJpgErrorMgr& mgr, void (*step)(void*), void* arg) {
    if (setjmp(mgr.jump) != 0) return false;
    step(arg);
    return true;
}

// ---------------------------------------------------------------------------
// Source

namespace {

const JOCTET c_endOfImage[2] = {0xFF, JPEG_EOI};

CJpgIoStreamIn* SourceOf(j_decompress_ptr cinfo) {
    // Valid only as long as the source manager lies at the start of the object; the same holds for
    // the other casts from src and dest.
    return reinterpret_cast<CJpgIoStreamIn*>(cinfo->src);
}

CJpgIoStreamOut* DestinationOf(j_compress_ptr cinfo) {
    return reinterpret_cast<CJpgIoStreamOut*>(cinfo->dest);
}

// Skips count bytes of the data, taking in more through the source's own
// fill as the buffer runs out (which never suspends).
void SkipByFilling(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    auto n = static_cast<size_t>(count);
    // With 100 bytes buffered and 250 to skip, 150 remain after the first round; if the fill then
    // brings 200, the pointer advances by 150 and 50 stay. Past the end of the data each fill
    // still supplies the two marker bytes, so the loop ends there too.
    while (n > src->bytes_in_buffer) {
        n -= src->bytes_in_buffer;
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

// A source manager with the given callbacks, the skip over the data and
// libjpeg's own resynchronisation, nothing in its buffer yet.
void SetUpSource(jpeg_source_mgr& mgr, void (*init)(j_decompress_ptr), boolean (*fill)(j_decompress_ptr),
                 void (*term)(j_decompress_ptr)) {
    mgr.init_source = init;
    mgr.fill_input_buffer = fill;
    mgr.skip_input_data = &SkipByFilling;
    mgr.resync_to_restart = &jpeg_resync_to_restart;
    mgr.term_source = term;
    // An empty buffer makes libjpeg call the fill callback before it reads its first byte.
    mgr.bytes_in_buffer = 0;
    mgr.next_input_byte = nullptr;
}


}  // namespace

CJpgIoStreamIn::CJpgIoStreamIn(std::istream& stream) : m_pStream(&stream), m_pBuffer(nullptr) {
    // The check comes before the allocation because the destructor does not run when a constructor
    // throws. The stream is only borrowed and must outlive this object.
    if (stream.bad())
        throw CException(TELV_EXLOC0("TELV::Impl::CJpgIoStreamIn::CJpgIoStreamIn"), "Error opening stream for input!");
    m_pBuffer = new JOCTET[BUFFER_SIZE];
    SetUpSource(m_mgr, &CJpgIoStreamIn::InitSource, &CJpgIoStreamIn::FillInputBuffer, &CJpgIoStreamIn::TermSource);
}

CJpgIoStreamIn::~CJpgIoStreamIn() {
    delete[] m_pBuffer;
}

void CJpgIoStreamIn::InitSource(j_decompress_ptr cinfo) {
    // Set at the start of an image so that the first fill can tell an empty input from one that
    // ends later. The buffer is left alone, so bytes already read stay available.
    SourceOf(cinfo)->m_bStartOfFile = true;
}

boolean CJpgIoStreamIn::FillInputBuffer(j_decompress_ptr cinfo) {
    CJpgIoStreamIn* self = SourceOf(cinfo);
    std::streamsize got = 0;
    // The calling frames belong to C code, which an exception must not pass through. A short last
    // block sets the stream's fail bit, yet gcount still gives its bytes; only the following call
    // finds nothing.
    try {
        self->m_pStream->read(reinterpret_cast<char*>(self->m_pBuffer), static_cast<std::streamsize>(BUFFER_SIZE));
        got = self->m_pStream->gcount();
    } catch (...) {
        got = 0;  // a stream that throws counts as ended
    }
    if (got <= 0) {
        if (self->m_bStartOfFile) self->m_bEmptyAtStart = true;
        // The end of the data completes the image with an end marker; the
        // decoder finishes with a warning.
        self->m_mgr.next_input_byte = c_endOfImage;
        self->m_mgr.bytes_in_buffer = 2;
    } else {
        self->m_mgr.next_input_byte = self->m_pBuffer;
        self->m_mgr.bytes_in_buffer = static_cast<size_t>(got);
    }
    self->m_bStartOfFile = false;
    return TRUE;
}


// The stream is not moved back: it stays behind the last block read, which may lie beyond the end
// of the image.
void CJpgIoStreamIn::TermSource(j_decompress_ptr) {}

// ---------------------------------------------------------------------------
// Source over a descriptor

namespace {

CJpgDescriptorIn* DescriptorSourceOf(j_decompress_ptr cinfo) {
    return reinterpret_cast<CJpgDescriptorIn*>(cinfo->src);
}

}  // namespace

CJpgDescriptorIn::CJpgDescriptorIn(int fd, std::size_t piece)
    : m_fd(fd), m_piece(piece == 0 || piece > BLOCK_SIZE ? BLOCK_SIZE : piece), m_block(new JOCTET[BLOCK_SIZE]) {
    SetUpSource(m_mgr, &CJpgDescriptorIn::InitSource, &CJpgDescriptorIn::FillInputBuffer,
                &CJpgDescriptorIn::TermSource);
}

CJpgDescriptorIn::~CJpgDescriptorIn() = default;

void CJpgDescriptorIn::InitSource(j_decompress_ptr cinfo) {
    DescriptorSourceOf(cinfo)->m_bStartOfFile = true;
}

// Reads the file in blocks but hands libjpeg at most m_piece bytes at a time. If a block has room
// for a whole file of 250 bytes, pieces of 100 give 100, 100 and 50; the next call finds nothing
// left and supplies the end marker.
boolean CJpgDescriptorIn::FillInputBuffer(j_decompress_ptr cinfo) {
    CJpgDescriptorIn* self = DescriptorSourceOf(cinfo);
    if (self->m_handed == self->m_blockBytes && !self->m_bAtEnd) {
        // The next block, whole unless the file ends in it.
        self->m_blockAt += self->m_blockBytes;
        self->m_blockBytes = self->m_handed = 0;
        while (self->m_blockBytes < BLOCK_SIZE) {
            // pread takes an explicit offset and leaves the descriptor's own position unchanged.
            // It may return less than asked, so the loop continues until the block is full; an
            // interrupted call is repeated, and another error counts as the end of the file.
            const ssize_t got = ::pread(self->m_fd, self->m_block.get() + self->m_blockBytes,
                                        BLOCK_SIZE - self->m_blockBytes,
                                        static_cast<off_t>(self->m_blockAt + self->m_blockBytes));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                self->m_bAtEnd = true;
                break;
            }
            self->m_blockBytes += static_cast<std::size_t>(got);
        }
    }
    const std::size_t n = std::min(self->m_piece, self->m_blockBytes - self->m_handed);
    if (n == 0) {
        // ERREXIT does not return: it goes through error_exit and so back to JpgGuarded. The
        // warning below lets decoding continue with the data received so far.
        if (self->m_bStartOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        self->m_mgr.next_input_byte = c_endOfImage;
        self->m_mgr.bytes_in_buffer = 2;
    } else {
        self->m_mgr.next_input_byte = self->m_block.get() + self->m_handed;
        self->m_mgr.bytes_in_buffer = n;
        self->m_handed += n;
    }
    self->m_bStartOfFile = false;
    return TRUE;
}


void CJpgDescriptorIn::TermSource(j_decompress_ptr) {}

// The file offset of the next byte libjpeg will take. With a block at 0, 200 bytes handed out and
// 30 of them unread, it is 170. While the pointer is outside the block, the end of the data read
// so far is returned instead.
std::uint64_t CJpgDescriptorIn::Position() const {
    const JOCTET* block = m_block.get();
    if (m_mgr.next_input_byte < block || m_mgr.next_input_byte > block + m_blockBytes)
        return m_blockAt + m_blockBytes;  // the end marker after the data
    return m_blockAt + m_handed - m_mgr.bytes_in_buffer;
}

// ---------------------------------------------------------------------------
// Destination

CJpgIoStreamOut::CJpgIoStreamOut(std::ostream& stream) : m_pStream(&stream), m_pBuffer(nullptr) {
    if (stream.bad())
        throw CException(TELV_EXLOC0("TELV::Impl::CJpgIoStreamOut::CJpgIoStreamOut"),
                         "Error opening stream for output!");
    m_pBuffer = new JOCTET[BUFFER_SIZE];
    m_mgr.init_destination = &CJpgIoStreamOut::InitDestination;
    m_mgr.empty_output_buffer = &CJpgIoStreamOut::EmptyOutputBuffer;
    m_mgr.term_destination = &CJpgIoStreamOut::TermDestination;
    m_mgr.next_output_byte = m_pBuffer;
    m_mgr.free_in_buffer = BUFFER_SIZE;
}

CJpgIoStreamOut::~CJpgIoStreamOut() {
    try {
        // This flushes the stream only; bytes still in m_pBuffer are written by TermDestination,
        // which libjpeg calls when compression finishes and not when it is aborted.
        m_pStream->flush();
    } catch (...) {
    }
    delete[] m_pBuffer;
}

void CJpgIoStreamOut::InitDestination(j_compress_ptr cinfo) {
    CJpgIoStreamOut* self = DestinationOf(cinfo);
    self->m_mgr.next_output_byte = self->m_pBuffer;
    self->m_mgr.free_in_buffer = BUFFER_SIZE;
}

boolean CJpgIoStreamOut::EmptyOutputBuffer(j_compress_ptr cinfo) {
    CJpgIoStreamOut* self = DestinationOf(cinfo);
    try {
        // libjpeg calls this when the buffer is full and expects all of it to be written, whatever
        // free_in_buffer says at that moment.
        self->m_pStream->write(reinterpret_cast<const char*>(self->m_pBuffer),
                               static_cast<std::streamsize>(BUFFER_SIZE));
    } catch (...) {
        self->m_pStream->setstate(std::ios::badbit);
    }
    // Only the first failure is kept, so a later one in TermDestination does not hide where
    // writing first went wrong.
    if (self->m_pStream->bad() && self->m_eFailure == FAIL_NONE) self->m_eFailure = FAIL_EMPTY_BUFFER;
    self->m_mgr.next_output_byte = self->m_pBuffer;
    self->m_mgr.free_in_buffer = BUFFER_SIZE;
    // FALSE would ask libjpeg to suspend compression; after a failure it carries on instead, and
    // the error waits in m_eFailure.
    return TRUE;
}

void CJpgIoStreamOut::TermDestination(j_compress_ptr cinfo) {
    CJpgIoStreamOut* self = DestinationOf(cinfo);
    // The last block is usually partial: a buffer of 4096 bytes with 1000 free would write 3096.
    const size_t used = BUFFER_SIZE - self->m_mgr.free_in_buffer;
    try {
        if (used > 0) self->m_pStream->write(reinterpret_cast<const char*>(self->m_pBuffer),
                                             static_cast<std::streamsize>(used));
        if (!self->m_pStream->bad()) self->m_pStream->flush();
    } catch (...) {
        self->m_pStream->setstate(std::ios::badbit);
    }
    if (self->m_pStream->bad() && self->m_eFailure == FAIL_NONE) self->m_eFailure = FAIL_TERMINATE;
}

// Reports the recorded failure from ordinary C++ code, outside the libjpeg callbacks, with the
// callback that met it as the location. It does nothing when no failure was recorded.
void CJpgIoStreamOut::ThrowIfFailed() const {
    switch (m_eFailure) {
        case FAIL_EMPTY_BUFFER:
            throw CException(TELV_EXLOC0("TELV::Impl::CJpgIoStreamOut::EmptyOutputBuffer"),
                             "Output file write error --- out of disk space?");
        case FAIL_TERMINATE:
            throw CException(TELV_EXLOC0("TELV::Impl::CJpgIoStreamOut::TermDestination"),
                             "Error writting jpeg file !");
        default:
            break;
    }
}

}  // namespace TELV::Impl
