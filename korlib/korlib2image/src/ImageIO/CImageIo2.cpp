#include "korlib2image/ImageIO/CImageIo2.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>

#include "korlib2core/DataPipeline/CBase64Stage.h"
#include "korlib2core/DataPipeline/CCompressStage.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/DirectRows.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2image/ImageIO/FreeImageDecoders.h"
#include "korlib2image/ImageIO/FreeImageHeaders.h"
#include "korlib2image/ImageIO/MappedBytes.h"
#include "korlib2image/ImageIO/MetadataSegments.h"
#include "korlib2image/ImageIO/RasterBodies.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2image/ImageIO/Tiff3dHelper.h"
#include "korlib2image/ImageIO/TiffPages.h"
#include "korlib2image/ImageIO/TiffPageWriter.h"

namespace TELV {

namespace {

using Impl::CTiffDirectPages;
using Impl::CTiffPageReports;
using Impl::CTiffPagesDecodedHere;
using Impl::StTiffTags;

constexpr const char* c_fnLoad = "TELV::CImageIo2::Load";
constexpr const char* c_fnSave = "TELV::CImageIo2::Save";
constexpr const char* c_fnPack = "TELV::CImageIo2::PackMetadata";
constexpr const char* c_fnUnpack = "TELV::CImageIo2::UnpackMetadata";

// A loaded volume may announce at most this many bytes of pixels per byte of
// file (a guard against small files whose pages share one strip).
constexpr std::uint64_t c_maxExpansion = std::uint64_t(1) << 16;
// The image of a load is backed by huge pages from this size on.
constexpr std::uint64_t c_hugePagesFrom = std::uint64_t(4) << 20;

constexpr char c_prefix[] = "TELVQX";
constexpr size_t c_prefixLength = 6;

// ---------------------------------------------------------------------------
// FreeImage is started once when the library is loaded and stopped when it is
// unloaded.

// The last message of FreeImage's readers on this thread: the cause of a
// load that fails without one of ours.
thread_local std::string t_freeImageMessage;

// The library reads its empty source when the multi-page file is made and
// again when it is written, and says on each reading that it holds no
// image; while set on this thread, those messages are not passed on.
thread_local bool t_readingEmptySource = false;

// While set on this thread, FreeImage's messages are not passed on (the
// header-only load of a JPEG file's markers, see JpegHeaderBitmap).
thread_local bool t_readingQuietly = false;
// The messages of FreeImage's JPEG reader on this thread.
thread_local std::uint64_t t_jpegMessages = 0;

bool IsEmptySourceMessage(const char* message) {
    if (!t_readingEmptySource || message == nullptr) return false;
    const std::string m = message;
    return m == "Error while opening TIFF: data is invalid" || m == "Cannot read TIFF header" ||
           m == "Invalid magic number";
}

// Every message also goes to the reports of the TIFF page being decoded
// (Impl::CTiffPageReports), which refuse the page.
void FreeImageMessage(FREE_IMAGE_FORMAT fif, const char* message) {
    if (IsEmptySourceMessage(message) || t_readingQuietly) return;
    if (fif == FIF_JPEG) ++t_jpegMessages;
    const char* name = fif >= 0 ? FreeImage_GetFormatFromFIF(fif) : nullptr;
    std::fprintf(stderr, "FreeImage%s%s: %s\n", name ? " " : "", name ? name : "", message ? message : "");
    t_freeImageMessage = message ? message : "";
    Impl::NoteLibraryError(t_freeImageMessage);
}

// " (the image library: <its message>)" after a failed read that gave one, or "".
std::string FreeImageCause() {
    return t_freeImageMessage.empty() ? std::string() : " (the image library: " + t_freeImageMessage + ")";
}

void CountTiffErrors();

struct CFreeImageLifetime {
    CFreeImageLifetime() {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(&FreeImageMessage);
        // After FreeImage's TIFF plug-in has set its handler: ours goes first.
        CountTiffErrors();
    }
    ~CFreeImageLifetime() { FreeImage_DeInitialise(); }
};

// FreeImage's multi-page TIFF writer does not report the write errors of
// libtiff (a full disk gives a "successful" save of a broken file); libtiff's
// errors of writing are counted per thread instead (FreeImage raises harmless
// ones about its own tags), and passed on to the handler before.
thread_local std::uint64_t t_tiffWriteErrors = 0;
TIFFErrorHandler g_previousTiffErrorHandler = nullptr;

bool IsTiffWriteError(const char* module, const char* format) {
    const std::string m = module ? module : "";
    const std::string f = format ? format : "";
    for (const char* word : {"Write", "Append", "Flush", "Link"})
        if (m.find(word) != std::string::npos) return true;
    return f.find("rite") != std::string::npos;
}

// FreeImage asks libtiff for every EXIF tag it knows, on every page, also for
// those that libtiff has never heard of; each such question is an "error"
// of libtiff's ("TIFFFieldWithTag: Internal error, unknown tag 0x..."),
// thousands of lines for one stack, that says nothing about the file. Only
// that one is dropped; every other message is passed on.
bool IsUnknownTagQuery(const char* module, const char* format) {
    static constexpr char c_text[] = "Internal error, unknown tag";
    return module && format && std::strcmp(module, "TIFFFieldWithTag") == 0 &&
           std::strncmp(format, c_text, sizeof(c_text) - 1) == 0;
}

void CountingTiffErrorHandler(const char* module, const char* format, va_list arguments) {
    if (IsUnknownTagQuery(module, format) || IsEmptySourceMessage(format)) return;
    if (IsTiffWriteError(module, format)) ++t_tiffWriteErrors;
    Impl::NoteLibraryError(Impl::TiffMessage(module, format, arguments));
    if (g_previousTiffErrorHandler != nullptr) g_previousTiffErrorHandler(module, format, arguments);
}

// libtiff's warnings are remembered (the one that says it dropped a page's
// strip table is the cause of refusing the page) and passed on.
TIFFErrorHandler g_previousTiffWarningHandler = nullptr;

void RememberingTiffWarningHandler(const char* module, const char* format, va_list arguments) {
    Impl::NoteTiffWarning(Impl::TiffMessage(module, format, arguments));
    if (g_previousTiffWarningHandler != nullptr) g_previousTiffWarningHandler(module, format, arguments);
}

// Every save writes through the descriptor of the temporary file that it
// created itself (exclusively, under a name no one else knows): the library
// opens no file by a name of its own, and a failed write keeps the
// system's reason. FreeImage takes a short write or a failed close for
// success with some formats, so every write is checked here.
//
// The sink keeps its own position and hands the system pieces of
// c_sinkPiece bytes at given offsets (pwrite, pread): libtiff asks for the
// file's end before every strip and goes back to link each directory, and
// none of that costs a system call. Bytes written again while they are
// still pending (a directory, the link to it) change in the buffer; a
// piece of its own after the pending bytes goes out with them, uncopied;
// after a write elsewhere the buffer starts again there.
struct StDescriptorSink {
    int fd = -1;
    int error = 0;              // errno of the first failed write, or 0
    bool sized = false;         // `end` holds the file's size
    std::uint64_t pos = 0;      // where the next read or write goes
    std::uint64_t end = 0;      // the file's size, pending bytes included
    std::uint64_t pendingAt = 0;
    std::vector<char> pending;  // written at pendingAt, not yet handed to the system
};

constexpr size_t c_sinkPiece = size_t(1) << 20;

// The system calls of the sinks on this thread (Impl::SinkCallsForTest).
thread_local Impl::StSinkCalls t_sinkCalls;
// The most bytes the system takes of one write on this thread
// (Impl::ShortWritesForTest); 0: all it is given.
thread_local size_t t_writeLimit = 0;

// pwritev as a system that may write less than it is given: the parts (a
// copy of the caller's) cut to the test seam's limit.
ssize_t SinkPwritev(int fd, iovec* parts, int count, off_t at) {
    size_t room = t_writeLimit;
    for (int k = 0; room > 0 && k < count; ++k) {
        if (parts[k].iov_len >= room) parts[k].iov_len = room, count = k + 1;
        room -= parts[k].iov_len;
    }
    return ::pwritev(fd, parts, count, at);
}

// Writes n bytes at `at` to the file; false (and the error kept) when they
// cannot be written.
bool WriteAt(StDescriptorSink& sink, const char* bytes, size_t n, std::uint64_t at) {
    size_t done = 0;
    while (done < n && sink.error == 0) {
        ++t_sinkCalls.writes;
        const size_t ask = t_writeLimit > 0 ? std::min(n - done, t_writeLimit) : n - done;
        const ssize_t k = ::pwrite(sink.fd, bytes + done, ask, static_cast<off_t>(at + done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) sink.error = k < 0 ? errno : EIO;
        else done += static_cast<size_t>(k);
    }
    return sink.error == 0;
}

// Writes what is pending and the n bytes after it; false (and the error
// kept) when they cannot be written.
bool WriteAfterPending(StDescriptorSink& sink, const char* bytes, size_t n) {
    const size_t before = sink.pending.size();
    size_t done = 0;
    while (done < before + n && sink.error == 0) {
        iovec parts[2];
        int count = 0;
        if (done < before) parts[count++] = {sink.pending.data() + done, before - done};
        const size_t into = done > before ? done - before : 0;
        parts[count++] = {const_cast<char*>(bytes) + into, n - into};
        ++t_sinkCalls.writes;
        const ssize_t k = SinkPwritev(sink.fd, parts, count, static_cast<off_t>(sink.pendingAt + done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) sink.error = k < 0 ? errno : EIO;
        else done += static_cast<size_t>(k);
    }
    sink.pendingAt += before + n;
    sink.pending.clear();
    return sink.error == 0;
}

// Hands what is pending to the system; false (and the error kept) when it
// cannot be written.
bool FlushSink(StDescriptorSink& sink) {
    if (!sink.pending.empty()) {
        WriteAt(sink, sink.pending.data(), sink.pending.size(), sink.pendingAt);
        sink.pendingAt += sink.pending.size();
        sink.pending.clear();
    }
    return sink.error == 0;
}

std::uint64_t SinkEnd(StDescriptorSink& sink) {
    if (!sink.sized) {
        struct stat st {};
        if (::fstat(sink.fd, &st) == 0) sink.end = std::max<std::uint64_t>(sink.end, static_cast<std::uint64_t>(st.st_size));
        sink.sized = true;
    }
    return sink.end;
}

unsigned DLL_CALLCONV SinkRead(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* sink = static_cast<StDescriptorSink*>(handle);
    if (size == 0 || sink->error != 0) return 0;
    const std::uint64_t end = SinkEnd(*sink);
    const std::uint64_t want =
        sink->pos >= end ? 0 : std::min<std::uint64_t>(std::uint64_t(size) * count, end - sink->pos);
    char* out = static_cast<char*>(buffer);
    // The file's bytes (what it does not hold yet reads as zero, as a hole
    // does), then the pending ones over them.
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(sink->fd, out + got, want - got, static_cast<off_t>(sink->pos + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    std::memset(out + got, 0, want - got);
    const std::uint64_t from = std::max(sink->pos, sink->pendingAt),
                        to = std::min(sink->pos + want, sink->pendingAt + sink->pending.size());
    if (from < to) std::memcpy(out + (from - sink->pos), sink->pending.data() + (from - sink->pendingAt), to - from);
    sink->pos += want;
    return static_cast<unsigned>(want / size);
}

unsigned DLL_CALLCONV SinkWrite(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* sink = static_cast<StDescriptorSink*>(handle);
    if (size == 0 || sink->error != 0) return 0;
    const char* bytes = static_cast<const char*>(buffer);
    const size_t n = size_t(size) * count;
    const std::uint64_t at = sink->pos, fileEnd = SinkEnd(*sink);
    const std::uint64_t pendingEnd = sink->pendingAt + sink->pending.size();
    // A gap after the pending bytes at the file's end is a hole: zeros.
    const bool follows = !sink->pending.empty() && at >= sink->pendingAt &&
                         (at <= pendingEnd || (pendingEnd == fileEnd && at - pendingEnd < c_sinkPiece));
    if (follows && at == pendingEnd && n >= c_sinkPiece) {
        // A piece of its own after the pending bytes: both in one call, not copied.
        if (!WriteAfterPending(*sink, bytes, n)) return 0;
    } else if (follows) {
        if (at > pendingEnd) sink->pending.resize(at - sink->pendingAt, 0);
        const size_t inside = std::min<size_t>(n, sink->pending.size() - (at - sink->pendingAt));
        std::memcpy(sink->pending.data() + (at - sink->pendingAt), bytes, inside);
        // The rest fills the pending piece, which goes out whole, and then the next.
        size_t done = inside;
        while (done < n) {
            if (sink->pending.size() >= c_sinkPiece && !FlushSink(*sink)) return 0;
            const size_t k = std::min(n - done, c_sinkPiece - sink->pending.size());
            sink->pending.insert(sink->pending.end(), bytes + done, bytes + done + k);
            done += k;
        }
        if (sink->pending.size() >= c_sinkPiece && !FlushSink(*sink)) return 0;
    } else if (!sink->pending.empty() && at + n == sink->pendingAt && sink->pending.size() + n < c_sinkPiece / 16) {
        // Right before a few pending bytes (a directory before its values).
        sink->pending.insert(sink->pending.begin(), bytes, bytes + n);
        sink->pendingAt = at;
    } else {
        // Elsewhere: what is pending goes out, and the buffer starts again here.
        if (!FlushSink(*sink)) return 0;
        if (n < c_sinkPiece) {
            sink->pendingAt = at;
            sink->pending.reserve(c_sinkPiece);
            sink->pending.assign(bytes, bytes + n);
        } else if (!WriteAt(*sink, bytes, n, at)) {
            return 0;
        }
    }
    sink->pos = at + n;
    sink->end = std::max(fileEnd, sink->pos);
    return count;
}

int DLL_CALLCONV SinkSeek(fi_handle handle, long offset, int origin) {
    auto* sink = static_cast<StDescriptorSink*>(handle);
    const std::int64_t base = origin == SEEK_SET   ? 0
                              : origin == SEEK_CUR ? static_cast<std::int64_t>(sink->pos)
                              : origin == SEEK_END ? static_cast<std::int64_t>(SinkEnd(*sink))
                                                   : -1;
    if (base < 0 || base + offset < 0) return -1;
    sink->pos = static_cast<std::uint64_t>(base + offset);
    return 0;
}

long DLL_CALLCONV SinkTell(fi_handle handle) {
    return static_cast<long>(static_cast<StDescriptorSink*>(handle)->pos);
}

FreeImageIO SinkIo() { return FreeImageIO{&SinkRead, &SinkWrite, &SinkSeek, &SinkTell}; }

// The empty source of a multi-page file made in memory: its pages are kept
// in the library's memory cache (no cache file beside the target) and
// written through the sink in one go.
unsigned DLL_CALLCONV EmptyRead(void*, unsigned, unsigned, fi_handle) { return 0; }
unsigned DLL_CALLCONV EmptyWrite(void*, unsigned, unsigned, fi_handle) { return 0; }
int DLL_CALLCONV EmptySeek(fi_handle, long, int) { return 0; }
long DLL_CALLCONV EmptyTell(fi_handle) { return 0; }

void CountTiffErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_previousTiffErrorHandler = TIFFSetErrorHandler(&CountingTiffErrorHandler);
        g_previousTiffWarningHandler = TIFFSetWarningHandler(&RememberingTiffWarningHandler);
    });
}

const CFreeImageLifetime g_freeImageLifetime;

// ---------------------------------------------------------------------------
// Helpers

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text after the last '.' of the last name component, or empty.
std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The FreeImage format of a file name, as FreeImage_GetFIFFromFilename tells
// it (the text after the name's last '.', or the whole name, against each
// enabled format's name and extensions), without that call: it splits the
// extension lists with strtok, whose one position is shared by every thread,
// so two loads at once could read freed memory.
int FifFromFileName(const char* fileName) {
    const char* dot = std::strrchr(fileName, '.');
    const std::string ext = Lower(dot != nullptr ? dot + 1 : fileName);
    const int count = FreeImage_GetFIFCount();
    for (int i = 0; i < count; ++i) {
        const auto fif = static_cast<FREE_IMAGE_FORMAT>(i);
        if (FreeImage_IsPluginEnabled(fif) != TRUE) continue;
        const char* format = FreeImage_GetFormatFromFIF(fif);
        if (format != nullptr && Lower(format) == ext) return i;
        const char* list = FreeImage_GetFIFExtensionList(fif);
        if (list == nullptr) continue;
        for (const char* p = list;;) {
            const char* comma = std::strchr(p, ',');
            const std::string item(p, comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p));
            if (!item.empty() && Lower(item) == ext) return i;
            if (comma == nullptr) break;
            p = comma + 1;
        }
    }
    return FIF_UNKNOWN;
}

// An allocator that leaves the bytes of a new buffer as they come (a file's
// bytes are read over them at once).
template <class T>
struct CUninitialised : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = CUninitialised<U>;
    };
    CUninitialised() = default;
    template <class U>
    CUninitialised(const CUninitialised<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    // Buffers of 2 MiB and more start on a 2 MiB boundary and take whole
    // blocks of 2 MiB, so that huge pages can hold all of them (see
    // HoldInMemory).
    static constexpr std::size_t c_hugeBlock = std::size_t(1) << 21;
    static std::size_t Blocks(std::size_t n) {
        if (n > (SIZE_MAX - c_hugeBlock) / sizeof(T)) throw std::bad_alloc();
        return (n * sizeof(T) + c_hugeBlock - 1) / c_hugeBlock * c_hugeBlock;
    }
    T* allocate(std::size_t n) {
        if (n * sizeof(T) < c_hugeBlock) return std::allocator<T>::allocate(n);
        return static_cast<T*>(::operator new(Blocks(n), std::align_val_t(c_hugeBlock)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < c_hugeBlock) return std::allocator<T>::deallocate(p, n);
        ::operator delete(p, std::align_val_t(c_hugeBlock));
    }
};
// The bytes of a file read into memory.
using CFileBytes = std::vector<unsigned char, CUninitialised<unsigned char>>;

// FreeImage reads the one descriptor that the loader opened and checked, at
// offsets of its own: what it decodes is the file that was checked, whatever
// the name leads to by then. Several of its readers ask for a sample at a
// time, so the reads go through a buffer over the descriptor: small ones
// from its block, large ones straight into place.
struct StDescriptorSource {
    StDescriptorSource(int fd, std::uint64_t fileSize) : bytes(fd), size(fileSize) {}
    Impl::CDescriptorReadBuffer bytes;
    std::uint64_t size;  // the size of the opened file: the base of seeks from the end
    // patchLength bytes handed to the reader in place of the file's from
    // patchAt on (none at the largest offset), see BmpRleEndOfLineBeforeEnd
    // and KeepLargestIcon.
    std::uint64_t patchAt = ~std::uint64_t(0);
    unsigned char patch[18] = {};
    std::uint64_t patchLength = 2;
    // The bytes that hide the metadata segments the image library would
    // read past (see MetadataSegments.h).
    std::vector<Impl::StBytePatch> metadataPatches;
    // A byte handed to the reader after the file's last, where that is all
    // the file lacks (a GIF's trailer, see GifLacksOnlyItsTrailer); 0 for none.
    unsigned char appended = 0;
    // Where a read ended before the size the file had when it was opened:
    // the file was cut while it was read (the reader may not tell).
    bool shrank = false;
    std::uint64_t endedAt = 0;
    // The file's bytes as one read took them (the patch in place, the
    // appended byte after them), which every read comes from once they are
    // held: what the image library decodes from then on cannot change.
    CFileBytes held;
    bool inMemory = false;
    std::uint64_t heldAt = 0;  // the position of the reads from `held`
};

// The bytes [start, start + n) of the file, as read into buffer, with the
// source's patch in place.
void ApplyPatch(const StDescriptorSource& source, void* buffer, std::uint64_t start, std::uint64_t n) {
    for (std::uint64_t i = 0; i < source.patchLength; ++i) {
        const std::uint64_t at = source.patchAt + i;
        if (source.patchAt != ~std::uint64_t(0) && at >= start && at - start < n)
            static_cast<unsigned char*>(buffer)[at - start] = source.patch[i];
    }
    Impl::ApplyBytePatches(source.metadataPatches, buffer, start, n);
}

// A read that ended at the end of the file leaves the rest of the caller's
// buffer zero: several of the image library's readers take a header's
// fields without looking at the count a read gave, and would otherwise
// decide on what their stack held before.
void ZeroRest(void* buffer, std::uint64_t got, std::uint64_t n) {
    std::memset(static_cast<unsigned char*>(buffer) + got, 0, static_cast<std::size_t>(n - got));
}

// The bytes this thread's loads took from their files (Impl::LoadReadsForTest).
thread_local Impl::StLoadReads t_loadReads;

unsigned DLL_CALLCONV DescriptorRead(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* source = static_cast<StDescriptorSource*>(handle);
    if (size == 0 || count == 0) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size) * count, PTRDIFF_MAX);
    if (source->inMemory) {
        const std::uint64_t at = std::min<std::uint64_t>(source->heldAt, source->held.size());
        const std::uint64_t got = std::min<std::uint64_t>(n, source->held.size() - at);
        if (got > 0) std::memcpy(buffer, source->held.data() + at, static_cast<std::size_t>(got));
        source->heldAt = at + got;
        if (got == n) return count;
        ZeroRest(buffer, got, n);
        return static_cast<unsigned>(got / size);
    }
    const std::uint64_t start = source->bytes.Tell();
    std::size_t got = source->bytes.Read(static_cast<char*>(buffer), static_cast<std::size_t>(n));
    t_loadReads.throughDescriptor += got;
    if (source->patchAt != ~std::uint64_t(0) || !source->metadataPatches.empty()) ApplyPatch(*source, buffer, start, got);
    if (got < n && start + got < source->size && !source->shrank) {
        source->shrank = true;
        source->endedAt = start + got;
    }
    if (got < n && source->appended != 0 && start + got == source->size) {
        static_cast<unsigned char*>(buffer)[got++] = source->appended;
        source->bytes.SeekTo(source->size + 1);
    }
    // (Called for every sample by some readers: no division when all came.)
    if (got == n) return count;
    ZeroRest(buffer, got, n);
    return static_cast<unsigned>(got / size);
}

unsigned DLL_CALLCONV DescriptorWrite(void*, unsigned, unsigned, fi_handle) { return 0; }

long DLL_CALLCONV DescriptorTell(fi_handle handle) {
    const auto* source = static_cast<StDescriptorSource*>(handle);
    return static_cast<long>(source->inMemory ? source->heldAt : source->bytes.Tell());
}

int DLL_CALLCONV DescriptorSeek(fi_handle handle, long offset, int origin) {
    auto* source = static_cast<StDescriptorSource*>(handle);
    std::int64_t base = 0;
    if (origin == SEEK_CUR) base = DescriptorTell(handle);
    else if (origin == SEEK_END) base = static_cast<std::int64_t>(source->size);
    else if (origin != SEEK_SET) return -1;
    std::int64_t at = 0;
    if (__builtin_add_overflow(base, static_cast<std::int64_t>(offset), &at) || at < 0) return -1;
    if (source->inMemory) source->heldAt = static_cast<std::uint64_t>(at);
    else source->bytes.SeekTo(static_cast<std::uint64_t>(at));
    return 0;
}

// The opened file as FreeImage's handle; each call starts at the file's
// beginning, as a load from the name did, and reads the file as it is then
// (not bytes an earlier call left in the buffer, which another program may
// have changed since: a picture of parts of two files), or, once the file is
// held in memory (HoldInMemory), the bytes held.
struct StFreeImageFile {
    explicit StFreeImageFile(const CInputFile& file) : source(file.Descriptor(), file.Size()) {}
    fi_handle Rewound() {
        source.bytes.Discard();
        source.bytes.SeekTo(0);
        source.heldAt = 0;
        return &source;
    }
    FreeImageIO io{&DescriptorRead, &DescriptorWrite, &DescriptorSeek, &DescriptorTell};
    StDescriptorSource source;
};

// The bytes of the decoded pixels of a bitmap of w x h pixels (rows of whole
// bytes): what the decoder makes of the file's data.
std::uint64_t DecodedBytes(FIBITMAP* dib, std::int64_t w, std::int64_t h) {
    const std::uint64_t bits = FreeImage_GetBPP(dib);
    return Impl::SatMul((Impl::SatMul(static_cast<std::uint64_t>(w), bits) + 7) / 8, static_cast<std::uint64_t>(h));
}

// Empty where every chunk of a PNG file stays inside the file, else why
// not: the PNG reader allocates and clears what a chunk announces before it
// reads the chunk, so a tiny file could have it clear hundreds of megabytes.
// A file that ends inside a chunk header is left to the reader.
std::string PngChunkPastTheEnd(const CInputFile& file) {
    const std::uint64_t size = file.Size();
    std::uint64_t at = 8;  // after the signature
    // (The heads of small chunks from blocks of the file, many a read; after
    // a large chunk the next head alone.)
    constexpr std::uint64_t c_block = std::uint64_t(1) << 16;
    std::vector<unsigned char> block;
    std::uint64_t blockAt = 0, last = 0;
    while (at + 8 <= size) {
        if (at < blockAt || at + 8 > blockAt + block.size()) {
            block.resize(static_cast<std::size_t>(last > c_block / 4 ? 8 : std::min(c_block, size - at)));
            blockAt = at;
            if (!Impl::PreadBytes(file.Descriptor(), block.data(), block.size(), at)) return "";
        }
        const unsigned char* head = block.data() + (at - blockAt);
        const std::uint64_t length = std::uint64_t(head[0]) << 24 | std::uint64_t(head[1]) << 16 |
                                     std::uint64_t(head[2]) << 8 | head[3];
        if (length > size - at - 8) {
            std::string type;
            for (int k = 4; k < 8; ++k) type += std::isalpha(head[k]) ? static_cast<char>(head[k]) : '?';
            return " (the PNG chunk " + type + " at byte " + std::to_string(at) + " has " + std::to_string(length) +
                   " bytes of data, the file ends after " + std::to_string(size - at - 8) + " of them)";
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0) return "";
        at += 12 + length;  // length, type, data, CRC
        last = length;
    }
    return "";
}

std::int64_t Depth(const IImage& image) {
    return image.Size().Dim() >= 3 ? image.Size().z : 1;
}
std::int64_t Height(const IImage& image) {
    return image.Size().Dim() >= 2 ? image.Size().y : 1;
}

bool IsBinaryType(const IImage::CType& t) {
    return t == IMAGE_BOOL || t == IMAGE_BINARY_FG || t == IMAGE_BINARY_BG;
}

bool IsWideGreyType(const IImage::CType& t) {
    return t == IMAGE_GREY_16 || t == IMAGE_GREY_32 || t == IMAGE_GREY_F || t == IMAGE_GREY_D;
}

// Every FreeImage object of one call, released in the right order.
struct StFiObjects {
    FIBITMAP* header = nullptr;     // header-only load (or the full PNG load)
    FIBITMAP* bitmap = nullptr;     // single-page bitmap
    FIMULTIBITMAP* multi = nullptr;
    FIBITMAP* locked = nullptr;     // locked page of multi
    FIBITMAP* converted = nullptr;  // 24-bit copy of a palette page
    FIBITMAP* decodedPage = nullptr;  // a page of multi decoded here in place of a locked one
    FITAG* tag = nullptr;

    void FreeConverted() {
        if (converted) FreeImage_Unload(converted);
        converted = nullptr;
    }
    void FreeDecodedPage() {
        if (decodedPage) FreeImage_Unload(decodedPage);
        decodedPage = nullptr;
    }
    ~StFiObjects() {
        FreeConverted();
        FreeDecodedPage();
        if (locked && multi) FreeImage_UnlockPage(multi, locked, FALSE);
        if (multi) FreeImage_CloseMultiBitmap(multi, 0);
        if (bitmap) FreeImage_Unload(bitmap);
        if (header) FreeImage_Unload(header);
        if (tag) FreeImage_DeleteTag(tag);
    }
};

// The value of a 16-bit tag of a metadata model, or -1.
int ShortTag(FIBITMAP* dib, FREE_IMAGE_MDMODEL model, const char* key) {
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(model, dib, key, &tag) || tag == nullptr) return -1;
    const void* v = FreeImage_GetTagValue(tag);
    if (v == nullptr || FreeImage_GetTagCount(tag) < 1) return -1;
    switch (FreeImage_GetTagType(tag)) {
        case FIDT_SHORT: return *static_cast<const WORD*>(v);
        case FIDT_LONG: return static_cast<int>(*static_cast<const DWORD*>(v));
        case FIDT_BYTE: return *static_cast<const BYTE*>(v);
        default: return -1;
    }
}

// A rational tag n / d, false when missing.
bool RationalTag(FIBITMAP* dib, const char* key, double& n, double& d) {
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, key, &tag) || tag == nullptr) return false;
    if (FreeImage_GetTagType(tag) != FIDT_RATIONAL || FreeImage_GetTagLength(tag) < 8) return false;
    const auto* v = static_cast<const DWORD*>(FreeImage_GetTagValue(tag));
    if (v == nullptr) return false;
    n = v[0];
    d = v[1];
    return true;
}


// The tags from FreeImage's EXIF_MAIN metadata of a page; false when the
// page has none.
bool TagsFromMetadata(FIBITMAP* dib, StTiffTags& t) {
    if (dib == nullptr || FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, dib) == 0) return false;
    t.bits = ShortTag(dib, FIMD_EXIF_MAIN, "BitsPerSample");
    t.samples = ShortTag(dib, FIMD_EXIF_MAIN, "SamplesPerPixel");
    t.photometric = ShortTag(dib, FIMD_EXIF_MAIN, "PhotometricInterpretation");
    t.unit = ShortTag(dib, FIMD_EXIF_MAIN, "ResolutionUnit");
    t.hasX = RationalTag(dib, "XResolution", t.xn, t.xd);
    t.hasY = RationalTag(dib, "YResolution", t.yn, t.yd);
    return true;
}


// The tags of page i, from one source for every page of a file: libtiff's
// when it read the file, else FreeImage's, else none (false). (FreeImage's
// metadata may hold some tags only, as the Software tag of files written by
// python's tifffile: mixing the sources would compare a missing tag of page
// 0 with the real one of page 1.)
bool PageTags(FIBITMAP* dib, const std::vector<StTiffTags>& fromFile, std::int64_t i, StTiffTags& t) {
    if (!fromFile.empty()) {
        if (i < 0 || static_cast<size_t>(i) >= fromFile.size()) return false;
        t = fromFile[static_cast<size_t>(i)];
        return true;
    }
    return TagsFromMetadata(dib, t);
}

bool IsGreyPalette(FIBITMAP* dib) {
    const unsigned bpp = FreeImage_GetBPP(dib);
    const unsigned colours = FreeImage_GetColorsUsed(dib);
    const RGBQUAD* palette = FreeImage_GetPalette(dib);
    if (bpp > 8 || colours > 256 || palette == nullptr) return false;
    if (colours < 3) return true;
    for (unsigned i = 0; i < colours; ++i)
        if (palette[i].rgbRed != palette[i].rgbGreen || palette[i].rgbGreen != palette[i].rgbBlue) return false;
    return true;
}

// The byte of a pixel that a colour mask selects.
int MaskByte(unsigned mask, int fallback) {
    switch (mask) {
        case 0xFFu: return 0;
        case 0xFF00u: return 1;
        case 0xFF0000u: return 2;
        case 0xFF000000u: return 3;
        default: return fallback;
    }
}

[[noreturn]] void ColourDepthUnsupported(const std::string& cause = "") {
    throw CExIo(TELV_EXLOC0(c_fnLoad), ("The given colordepth is not supported." + cause).c_str());
}

// What kind of file of 16-bit samples with alpha or extra channels the
// image library made a 64-bit RGBA bitmap of, as its header says: "a PNG of
// 16-bit RGBA", "a Photoshop file of 16-bit RGB with 2 extra channels", ...;
// empty for other files.
std::string WideAlphaKind(FREE_IMAGE_FORMAT fif, const CInputFile& file) {
    unsigned char h[26] = {};
    if (fif == FIF_PNG && Impl::PreadBytes(file.Descriptor(), h, 26, 0) && std::memcmp(h + 12, "IHDR", 4) == 0 &&
        h[24] == 16) {
        if (h[25] == 6) return "a PNG of 16-bit RGBA";
        if (h[25] == 4) return "a PNG of 16-bit grey and alpha";
    }
    if (fif == FIF_PSD && Impl::PreadBytes(file.Descriptor(), h, 26, 0) && std::memcmp(h, "8BPS", 4) == 0) {
        const unsigned channels = h[12] << 8 | h[13], depth = h[22] << 8 | h[23], mode = h[24] << 8 | h[25];
        const std::string colour = mode == 3 ? "RGB" : mode == 1 ? "grey" : "colour mode " + std::to_string(mode);
        const unsigned own = mode == 3 ? 3 : 1;
        if (channels == own + 1)
            return "a Photoshop file of " + std::to_string(depth) + "-bit " + colour + " and alpha";
        if (channels > own + 1)
            return "a Photoshop file of " + std::to_string(depth) + "-bit " + colour + " with " +
                   std::to_string(channels - own) + " extra channels";
    }
    return "";
}

// The cause of a refused bitmap of 16-bit colour and alpha (FreeImage's
// 64-bit RGBA), naming the file's kind where its header tells it.
std::string WideAlphaCause(FREE_IMAGE_FORMAT fif, const CInputFile* file) {
    const std::string kind = file != nullptr ? WideAlphaKind(fif, *file) : "";
    return " (" + (kind.empty() ? std::string("16-bit colour and alpha") : kind) +
           ": 64 bits a pixel, which the loader does not read; convert it to 16-bit RGB or grey without alpha, "
           "or to 8-bit RGBA)";
}

// The pixel type of a loaded first page (fif and file: those of the load,
// for the cause of a refusal).
const IImage::CType& ChooseLoadType(FIBITMAP* dib, FREE_IMAGE_COLOR_TYPE colourType, bool& convertPalette,
                                    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN, const CInputFile* file = nullptr) {
    convertPalette = false;
    const unsigned bpp = FreeImage_GetBPP(dib);
    const FREE_IMAGE_TYPE imageType = FreeImage_GetImageType(dib);
    if (IsGreyPalette(dib)) {
        if (bpp == 8) return IMAGE_GREY_8;
        if (bpp == 1) return colourType == FIC_MINISBLACK ? IMAGE_BINARY_FG : IMAGE_BINARY_BG;
        ColourDepthUnsupported();
    }
    switch (colourType) {
        case FIC_MINISBLACK:
            // Signed samples would come in wrapped (-1 as 65535): refused below.
            if (imageType == FIT_UINT16 || (bpp == 16 && imageType != FIT_INT16)) return IMAGE_GREY_16;
            if (imageType == FIT_UINT32) return IMAGE_GREY_32;
            if (imageType == FIT_FLOAT) return IMAGE_GREY_F;
            if (imageType == FIT_DOUBLE) return IMAGE_GREY_D;
            throw CExIo(TELV_EXLOC0(c_fnLoad), CString("The given image type (%1) is not supported.")
                                                   .Arg(static_cast<std::int32_t>(imageType), 0));
        case FIC_RGB:
        case FIC_RGBALPHA:
            if (bpp == 24 || bpp == 32) return IMAGE_RGB_8;
            if (bpp == 48) return IMAGE_RGB_16;
            if (imageType == FIT_RGBA16) ColourDepthUnsupported(WideAlphaCause(fif, file));
            ColourDepthUnsupported();
        case FIC_PALETTE:
            convertPalette = true;
            return IMAGE_RGB_8;
        default:
            ColourDepthUnsupported();
    }
}

// The grey values of the palette of an 8-bit page, indexed by the page's
// bytes; false when the page has no such palette or its palette is the
// identity ramp (the bytes are the grey values, as our saver writes them).
bool GreyLookup(FIBITMAP* page, unsigned char (&lut)[256]) {
    const RGBQUAD* palette = FreeImage_GetPalette(page);
    if (FreeImage_GetBPP(page) != 8 || palette == nullptr) return false;
    const unsigned colours = std::min(FreeImage_GetColorsUsed(page), 256u);
    bool identity = true;
    for (unsigned i = 0; i < 256; ++i) {
        // An index beyond the palette keeps its value.
        lut[i] = i < colours ? palette[i].rgbRed : static_cast<unsigned char>(i);
        identity = identity && lut[i] == i;
    }
    return !identity;
}

// The colours of the palette of an 8-bit page for Impl::EnRowLayout::Index8
// (red, green and blue in bytes 0, 1 and 2), as the image library's
// conversion to 24 bits gives them: the colour of each index its palette
// entry.
void PageColours(FIBITMAP* page, std::uint32_t (&colours)[256]) {
    const RGBQUAD* palette = FreeImage_GetPalette(page);
    const unsigned n = palette != nullptr ? std::min(FreeImage_GetColorsUsed(page), 256u) : 0;
    for (unsigned i = 0; i < 256; ++i)
        colours[i] = i < n ? std::uint32_t(palette[i].rgbRed) | std::uint32_t(palette[i].rgbGreen) << 8 |
                                 std::uint32_t(palette[i].rgbBlue) << 16
                           : 0;
}

// Copies page z of a loaded bitmap into the image (rows flipped). lut (may be
// null) maps the bytes of an 8-bit grey page to grey values. An 8-bit page
// of a colour palette (usePaletteMasks) has each index expanded into red,
// green and blue through its palette; the pixels of 24- and 32-bit pages are
// split into the planes by the row reader's vector split.
void CopyPageIn(FIBITMAP* page, IImage::IAccess& access, const IImage::CType& type, std::int64_t z, std::int64_t w,
                std::int64_t h, unsigned line, bool invertBits, bool usePaletteMasks,
                const unsigned char* lut = nullptr, bool topDown = false, const unsigned* fileMasks = nullptr) {
    const CSize& s = access.Stride();
    const std::int64_t pw = std::min<std::int64_t>(w, FreeImage_GetWidth(page));
    const std::int64_t ph = std::min<std::int64_t>(h, FreeImage_GetHeight(page));
    const std::int64_t fh = FreeImage_GetHeight(page);
    // Image row y is scan line fh - 1 - y, or y where the reader keeps the
    // file's rows top down (see RowsTopDown).
    const auto scanLine = [&](std::int64_t y) {
        return FreeImage_GetScanLine(page, static_cast<int>(topDown ? y : fh - 1 - y));
    };
    if (IsBinaryType(type)) {
        const unsigned char one = invertBits ? 0 : 1, zero = invertBits ? 1 : 0;
        for (std::int64_t y = 0; y < ph; ++y) {
            const BYTE* bits = scanLine(y);
            unsigned char* row = access.Ptr() + y * s.y + z * s.z;
            for (std::int64_t x = 0; x < pw; ++x) row[x * s.x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? one : zero;
        }
    } else if (type.ColorChannels() == 1) {
        const std::int64_t bpp = type.BytesPerPixel();
        const std::int64_t bytes = std::min<std::int64_t>({static_cast<std::int64_t>(line), pw * bpp,
                                                           static_cast<std::int64_t>(FreeImage_GetLine(page))});
        for (std::int64_t y = 0; y < ph; ++y) {
            const BYTE* src = scanLine(y);
            unsigned char* row = access.Ptr() + y * s.y + z * s.z;
            if (lut != nullptr && bpp == 1) {
                for (std::int64_t x = 0; x < bytes; ++x) row[x * s.x] = lut[src[x]];
            } else if (s.x == bpp) {
                std::memcpy(row, src, static_cast<size_t>(bytes));
            } else {
                for (std::int64_t x = 0; x < bytes / bpp; ++x)
                    std::memcpy(row + x * s.x, src + x * bpp, static_cast<size_t>(bpp));
            }
        }
    } else if (type == IMAGE_RGB_16) {
        for (std::int64_t y = 0; y < ph; ++y) {
            const auto* src = reinterpret_cast<const FIRGB16*>(scanLine(y));
            for (int k = 0; k < 3; ++k) {
                unsigned char* row = access.Channel(k).pData + y * s.y + z * s.z;
                for (std::int64_t x = 0; x < pw; ++x) {
                    const WORD v = k == 0 ? src[x].red : k == 1 ? src[x].green : src[x].blue;
                    std::memcpy(row + x * s.x, &v, 2);
                }
            }
        }
    } else {  // IMAGE_RGB_8
        const unsigned pageBpp = FreeImage_GetBPP(page);
        const Impl::StImageRows to = Impl::ImageRows(access, 3, pw, ph, z);
        if (usePaletteMasks && pageBpp == 8) {
            std::uint32_t colours[256];
            PageColours(page, colours);
            Impl::StRowSource from;
            from.layout = Impl::EnRowLayout::Index8;
            from.colours = colours;
            for (std::int64_t y = 0; y < ph; ++y) Impl::PutRows(to, from, scanLine(y), 0, y, 1);
            return;
        }
        const std::int64_t step = std::max<unsigned>(pageBpp / 8, 1);
        // (fileMasks: the file's own masks, where the bitmap's are not.)
        const bool own = fileMasks != nullptr && fileMasks[0] != 0;
        const int byteOf[3] = {
            usePaletteMasks ? 2 : MaskByte(own ? fileMasks[0] : FreeImage_GetRedMask(page), FI_RGBA_RED),
            usePaletteMasks ? 1 : MaskByte(own ? fileMasks[1] : FreeImage_GetGreenMask(page), FI_RGBA_GREEN),
            usePaletteMasks ? 0 : MaskByte(own ? fileMasks[2] : FreeImage_GetBlueMask(page), FI_RGBA_BLUE)};
        for (int k = 0; k < 3; ++k)
            if (byteOf[k] >= step) ColourDepthUnsupported();
        if (step == 3 || step == 4) {
            Impl::StRowSource from;
            from.layout = Impl::EnRowLayout::Rgb8;
            from.pixelBytes = static_cast<int>(step);
            for (int k = 0; k < 3; ++k) from.order[k] = byteOf[k];
            for (std::int64_t y = 0; y < ph; ++y) Impl::PutRows(to, from, scanLine(y), 0, y, 1);
            return;
        }
        for (std::int64_t y = 0; y < ph; ++y) {
            const BYTE* src = scanLine(y);
            for (int k = 0; k < 3; ++k) {
                unsigned char* row = access.Channel(k).pData + y * s.y + z * s.z;
                for (std::int64_t x = 0; x < pw; ++x) row[x * s.x] = src[x * step + byteOf[k]];
            }
        }
    }
}

// A bitmap for one slice of the image, as the save table says; null for a
// type outside it.
FIBITMAP* AllocateFor(const IImage::CType& t, int w, int h) {
    if (t == IMAGE_GREY_8) {
        FIBITMAP* dib = FreeImage_Allocate(w, h, 8);
        if (dib) {
            RGBQUAD* pal = FreeImage_GetPalette(dib);
            for (int i = 0; i < 256; ++i) pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
        }
        return dib;
    }
    if (t == IMAGE_GREY_16) return FreeImage_AllocateT(FIT_UINT16, w, h);
    if (t == IMAGE_GREY_32) return FreeImage_AllocateT(FIT_UINT32, w, h);
    if (t == IMAGE_GREY_F) return FreeImage_AllocateT(FIT_FLOAT, w, h);
    if (t == IMAGE_GREY_D) return FreeImage_AllocateT(FIT_DOUBLE, w, h);
    if (IsBinaryType(t)) {
        FIBITMAP* dib = FreeImage_AllocateT(FIT_BITMAP, w, h, 1);
        if (dib) {
            RGBQUAD* pal = FreeImage_GetPalette(dib);
            const BYTE first = t == IMAGE_BINARY_BG ? 255 : 0;
            pal[0].rgbRed = pal[0].rgbGreen = pal[0].rgbBlue = first;
            pal[1].rgbRed = pal[1].rgbGreen = pal[1].rgbBlue = static_cast<BYTE>(255 - first);
        }
        return dib;
    }
    if (t == IMAGE_RGB_16) return FreeImage_AllocateT(FIT_RGB16, w, h);
    if (t == IMAGE_RGB_8 || t == IMAGE_RGB_8I) return FreeImage_Allocate(w, h, 24, 0xFF0000, 0xFF00, 0xFF);
    if (t == IMAGE_RGBA_8I || t == IMAGE_BGRA_8I) return FreeImage_Allocate(w, h, 32, 0xFF0000, 0xFF00, 0xFF);
    return nullptr;
}

// Copies slice z of the image into a bitmap (rows flipped).
void CopySliceOut(const IImage::IAccess& access, const IImage::CType& t, FIBITMAP* dib, std::int64_t z,
                  std::int64_t w, std::int64_t h, bool pbm) {
    const CSize& s = access.Stride();
    for (std::int64_t y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, static_cast<int>(h - 1 - y));
        const std::int64_t offset = y * s.y + z * s.z;
        if (IsBinaryType(t)) {
            const unsigned char* row = access.Ptr() + offset;
            std::memset(line, 0, static_cast<size_t>((w + 7) / 8));
            for (std::int64_t x = 0; x < w; ++x) {
                const bool set = pbm ? row[x * s.x] == 0 : row[x * s.x] != 0;
                if (set) line[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
            }
        } else if (t.ColorChannels() == 1) {
            const unsigned char* row = access.Ptr() + offset;
            const std::int64_t bpp = t.BytesPerPixel();
            const std::int64_t bytes = std::min<std::int64_t>(FreeImage_GetLine(dib), w * bpp);
            if (s.x == bpp) {
                std::memcpy(line, row, static_cast<size_t>(bytes));
            } else {
                for (std::int64_t x = 0; x < bytes / bpp; ++x)
                    std::memcpy(line + x * bpp, row + x * s.x, static_cast<size_t>(bpp));
            }
        } else if (t == IMAGE_RGB_16) {
            auto* px = reinterpret_cast<FIRGB16*>(line);
            const unsigned char* r = access.Channel(0).pData + offset;
            const unsigned char* g = access.Channel(1).pData + offset;
            const unsigned char* b = access.Channel(2).pData + offset;
            for (std::int64_t x = 0; x < w; ++x) {
                std::memcpy(&px[x].red, r + x * s.x, 2);
                std::memcpy(&px[x].green, g + x * s.x, 2);
                std::memcpy(&px[x].blue, b + x * s.x, 2);
            }
        } else {
            // Masks red 0xFF0000, green 0xFF00, blue 0xFF: blue, green, red
            // (and alpha) in the bitmap pixel's bytes 0, 1, 2 (and 3).
            const int step = t == IMAGE_RGBA_8I || t == IMAGE_BGRA_8I ? 4 : 3;
            if (t == IMAGE_RGB_8) {
                for (int k = 0; k < 3; ++k) {
                    const unsigned char* plane = access.Channel(k).pData + offset;
                    const int at = 2 - k;
                    for (std::int64_t x = 0; x < w; ++x) line[x * step + at] = plane[x * s.x];
                }
            } else {
                const unsigned char* row = access.Ptr() + offset;
                const bool bgr = t == IMAGE_BGRA_8I;
                for (std::int64_t x = 0; x < w; ++x) {
                    const unsigned char* p = row + x * s.x;
                    BYTE* q = line + x * step;
                    q[2] = p[bgr ? 2 : 0];
                    q[1] = p[1];
                    q[0] = p[bgr ? 0 : 2];
                    // The alpha the image holds: a zero fourth byte would
                    // make the picture fully transparent.
                    if (step == 4) q[3] = p[3];
                }
            }
        }
    }
}

// The metadata model and key of a format, or null.
const char* MetadataKey(int fif, FREE_IMAGE_MDMODEL& model) {
    model = FIMD_COMMENTS;
    switch (fif) {
        case FIF_PNG: return "TelvMeta";
        case FIF_GIF: return "Comment0";
        case FIF_JPEG: return "Comment";
        case FIF_TIFF: model = FIMD_XMP; return "XMLPacket";
        default: return nullptr;
    }
}

std::uint32_t LittleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

// ---------------------------------------------------------------------------

CImageIo2::~CImageIo2() = default;

bool CImageIo2::CanLoad(const char* path) {
    if (path == nullptr) return false;
    // A FIFO or folder is no image; only a regular file is looked at. An
    // empty file is none either: the signature checks would look at bytes
    // never read.
    const CInputFile file(path);
    if (!file.IsOpen() || file.Size() == 0) return false;
    StFreeImageFile handle(file);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromHandle(&handle.io, handle.Rewound(), 0);
    return fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif) > 0;
}

EnImageFormat CImageIo2::GetFormatForName(const char* fileName) {
    if (fileName == nullptr) return IMGFMT_AUTO;
    const std::string name(fileName);
    const std::string ext = Lower(ExtensionOf(name));
    if (ext == "pexa") return IMGFMT_PEXA;
    if (ext == "gz" && name.size() >= 3 && Lower(ExtensionOf(name.substr(0, name.size() - 3))) == "pexa")
        return IMGFMT_PEXA_GZ;
    return static_cast<EnImageFormat>(FifFromFileName(fileName));
}

bool CImageIo2::CanSave(const CImage* image, EnImageFormat format) {
    if (image == nullptr) return false;
    if (format == IMGFMT_PEXA) return CImageFormatPexa3d::CanSave(*image);
    const IImage::CType& t = image->Type();
    const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
    bool ok;
    if (t.BytesPerChannel() == 1 && (t.ColorChannels() == 1 || t.ColorChannels() == 3)) {
        ok = FreeImage_FIFSupportsWriting(fif) && FreeImage_FIFSupportsExportBPP(fif, 8 * t.BytesPerPixel());
    } else {
        FREE_IMAGE_TYPE type;
        if (t == IMAGE_GREY_16) type = FIT_UINT16;
        else if (t == IMAGE_GREY_32) type = FIT_UINT32;
        else if (t == IMAGE_GREY_F) type = FIT_FLOAT;
        else if (t == IMAGE_GREY_D) type = FIT_DOUBLE;
        else if (t == IMAGE_RGB_16) type = FIT_RGB16;
        else if (t == IMAGE_RGB_F) type = FIT_RGBF;
        else return false;
        ok = FreeImage_FIFSupportsExportType(fif, type) != 0;
    }
    if (!ok) return false;
    return Depth(*image) <= 1 || fif == FIF_ICO || fif == FIF_TIFF || fif == FIF_GIF;
}

// ---------------------------------------------------------------------------
// Attribute blob

FITAG* CImageIo2::PackMetadata(EnImageMetadata mode, const CValueMap& map, const char* key) {
    if (mode == IMGMETA_NONE) return nullptr;
    FITAG* tag = nullptr;
    try {
        CBuffer buffer;
        {
            CBinarySerializer serializer;
            serializer.AddPipelineStage(new CCompressStage(CCompressStage::CL_DEFAULT));
            serializer.AddPipelineStage(new CBase64Stage(true));
            serializer.Serialize(&map, buffer);
        }
        const size_t length = buffer.Size();
        std::vector<unsigned char> blob(length + c_prefixLength + 1, 0);
        std::memcpy(blob.data(), c_prefix, c_prefixLength);
        if (length > 0) std::memcpy(blob.data() + c_prefixLength, buffer.Ptr(), length);
        const auto total = static_cast<DWORD>(blob.size());
        tag = FreeImage_CreateTag();
        if (tag == nullptr || !FreeImage_SetTagKey(tag, key) || !FreeImage_SetTagType(tag, FIDT_BYTE) ||
            !FreeImage_SetTagCount(tag, total) || !FreeImage_SetTagLength(tag, total) ||
            !FreeImage_SetTagValue(tag, blob.data()))
            throw CExIo(TELV_EXLOC0(c_fnPack), "Could not create metadata for image.");
        return tag;
    } catch (const CException& e) {
        if (tag) FreeImage_DeleteTag(tag);
        if (mode == IMGMETA_REQUIRED) throw CExIo(TELV_EXLOC0(c_fnPack), e, "Error while parsing metadata.");
        return nullptr;
    }
}

void CImageIo2::UnpackMetadata(EnImageMetadata mode, CImage& image, FITAG* tag) {
    if (mode == IMGMETA_NONE) return;
    const auto* value = tag ? static_cast<const unsigned char*>(FreeImage_GetTagValue(tag)) : nullptr;
    const DWORD length = tag ? FreeImage_GetTagLength(tag) : 0;
    if (value == nullptr || length <= 5 || length < c_prefixLength ||
        std::memcmp(value, c_prefix, c_prefixLength) != 0) {
        if (mode == IMGMETA_REQUIRED) throw CExIo(TELV_EXLOC0(c_fnUnpack), "Invalid metadata found in image.");
        return;
    }
    CValue* read = nullptr;
    try {
        CBuffer buffer(length - c_prefixLength);
        if (buffer.Size() > 0) std::memcpy(buffer.Ptr(), value + c_prefixLength, buffer.Size());
        CBase64Stage().Decode(&buffer);
        // The inflated size is checked before anything is allocated for it.
        if (buffer.Size() < 4 || LittleEndian32(buffer.Ptr()) > MAX_METADATA_BYTES)
            throw CExIo(TELV_EXLOC0(c_fnUnpack), "Invalid metadata found in image.");
        CCompressStage().Decode(&buffer);
        CBinarySerializer serializer;
        serializer.Deserialize(buffer.Ptr(), buffer.Size(), read);
        if (read != nullptr) image.Attributes().Move(*read);
        delete read;
    } catch (const CException& e) {
        delete read;
        if (mode == IMGMETA_REQUIRED) throw CExIo(TELV_EXLOC0(c_fnUnpack), e, "Error while parsing metadata.");
    }
}

// ---------------------------------------------------------------------------
// Save

namespace {

// The FreeImage format a save writes (the name's for IMGFMT_AUTO), refused
// where it cannot hold the image.
int SaveFormat(const std::string& name, const CImage& image, int format) {
    int fif = format;
    if (fif == IMGFMT_AUTO) {
        fif = FifFromFileName(name.c_str());
        if (fif == FIF_UNKNOWN)
            throw CExBadParam(TELV_EXLOC0(c_fnSave), "Could not identify target format! (Please specify manually.)");
        if (!CImageIo2::CanSave(&image, static_cast<EnImageFormat>(fif)))
            throw CExBadParam(TELV_EXLOC0(c_fnSave),
                              "The selected file format is not able to write the given image type.");
    }
    const IImage::CType& type = image.Type();
    if (Depth(image) > 1 && fif != FIF_TIFF && fif != FIF_GIF)
        throw CExBadParam(TELV_EXLOC0(c_fnSave), "The selected file format cannot store 3D images.");
    if (IsWideGreyType(type) && fif != FIF_TIFF && fif != FIF_PNG)
        throw CExBadParam(TELV_EXLOC0(c_fnSave), "The selected file format cannot store images with pixel types >8Bit.");
    if (IsBinaryType(type) && (fif == FIF_JPEG || fif == FIF_J2K || fif == FIF_JP2))
        throw CExBadParam(TELV_EXLOC0(c_fnSave), "JPEG/JPEG2000 file formats do not support monochrome images.");
    return fif;
}

}  // namespace

void CImageIo2::Save(const char* path, const CImage& image, StImgSaveCfg settings) {
    const std::string name(path ? path : "");
    const EnImageFormat nameFormat = GetFormatForName(name.c_str());
    if (settings.format == IMGFMT_PEXA || nameFormat == IMGFMT_PEXA || settings.format == IMGFMT_PEXA_GZ ||
        nameFormat == IMGFMT_PEXA_GZ) {
        const bool gz = settings.format != IMGFMT_PEXA && nameFormat != IMGFMT_PEXA;
        // Refused before the file is created, so that an existing file stays.
        CImageFormatPexa3d::CheckSavable(image);
        CImageFormatPexa3d format(name.c_str(), 2, gz);
        format.PutImage(image);
        return;
    }

    const int fif = SaveFormat(name, image, settings.format);
    const IImage::CType& type = image.Type();
    const std::int64_t depth = Depth(image);
    if (settings.progress) settings.progress->Start(static_cast<int>(depth), "Busy...");

    try {
        // Written beside the file and renamed over it once complete.
        std::unique_ptr<CAtomicFile> file;
        StFiObjects fi;
        FREE_IMAGE_MDMODEL model = FIMD_COMMENTS;
        const char* key = MetadataKey(fif, model);
        if (settings.metadata != IMGMETA_NONE) {
            if (key != nullptr) {
                if (!image.Attributes().IsEmpty()) fi.tag = PackMetadata(settings.metadata, image.Attributes(), key);
                // FreeImage's GIF writer stores text tags only; the bytes
                // of the blob are the same.
                if (fi.tag != nullptr && fif == FIF_GIF) FreeImage_SetTagType(fi.tag, FIDT_ASCII);
            } else if (settings.metadata == IMGMETA_REQUIRED) {
                throw CExIo(TELV_EXLOC0(c_fnSave), "Metadata required, but image format does not support it.");
            }
        }
        // Types outside the save table (the complex type among them: there is
        // no FreeImage bitmap of its 64 bits).
        const bool known = type == IMAGE_GREY_8 || IsWideGreyType(type) || IsBinaryType(type) ||
                           type == IMAGE_RGB_8 || type == IMAGE_RGB_8I || type == IMAGE_RGBA_8I ||
                           type == IMAGE_BGRA_8I || type == IMAGE_RGB_16;
        if (!known)
            throw CExBadParam(TELV_EXLOC0(c_fnSave), CString("Image of type %1 cannot be saved").Arg(type.ToString(), "?"));

        const std::int64_t w = image.Size().x, h = Height(image);
        const bool tiffVolume = depth > 1 && fif == FIF_TIFF;
        bool rawPages = false;
        if (tiffVolume) {
            // Pages without a codec: the file's size is known, and one that
            // would pass 4 GiB is refused before anything is written.
            FIBITMAP* probe = AllocateFor(type, 1, 1);
            const unsigned bitsPerPixel = probe != nullptr ? FreeImage_GetBPP(probe) : 0;
            if (probe != nullptr) FreeImage_Unload(probe);
            const std::uint64_t least = Impl::LeastUncompressedTiffBytes(
                bitsPerPixel, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), depth,
                settings.flags != -1 ? settings.flags : 0);
            if (least > Impl::TiffFileRoom()) {
                const std::string text =
                    "Failed writing image data. (a TIFF file ends at 4 GiB, and this volume's would take at least " +
                    std::to_string(least) + " bytes: save it in another format)";
                throw CExIo(TELV_EXLOC0(c_fnSave), text.c_str());
            }
            // Grey pages without a codec go out from the image's own rows.
            rawPages = least != 0 && type.ColorChannels() == 1 && !IsBinaryType(type);
        }
        file = std::make_unique<CAtomicFile>(name.c_str());
        StDescriptorSink sink;
        sink.fd = file->Descriptor();
        FreeImageIO sinkIo = SinkIo();
        std::unique_ptr<Impl::CTiffPageWriter> tiffPages;
        // The system's reason of a failed write after the saver's text, else
        // libtiff's of the page writer (with what to do where the file would
        // pass 4 GiB).
        const auto failedWriting = [&] {
            std::string text = "Failed writing image data.";
            if (sink.error != 0) {
                text += " (Error writing file '" + name + "' (" + std::strerror(sink.error) + ")!)";
            } else if (tiffPages != nullptr && !tiffPages->Reason().empty()) {
                text += " (libtiff: " + tiffPages->Reason() +
                        (tiffPages->PassedTheSizeLimit()
                             ? "; a TIFF file ends at 4 GiB: save the volume in another format)"
                             : ")");
            }
            return CExIo(TELV_EXLOC0(c_fnSave), text.c_str());
        };
        CountTiffErrors();
        const std::uint64_t tiffErrors = t_tiffWriteErrors;
        const CPos start = image.Size().Dim() >= 3 ? CPos(0, 0, 0) : image.Size().Dim() == 2 ? CPos(0, 0) : CPos(0);
        const CPos end = image.Size().Dim() >= 3   ? CPos(w - 1, h - 1, depth - 1)
                         : image.Size().Dim() == 2 ? CPos(w - 1, h - 1)
                                                   : CPos(w - 1);
        CAcquiredRegion region(image, start, end, IImage::IAccess::MODE_READ);
        FreeImageIO emptyIo{&EmptyRead, &EmptyWrite, &EmptySeek, &EmptyTell};
        int emptySource = 0;
        // A TIFF volume goes into the file page by page as each is made (the
        // library's multi-page writer would hold every encoded page until
        // the end), with the library's fields and codecs.
        const int multiFlags = settings.flags != -1 ? settings.flags : 0;
        if (tiffVolume) {
            tiffPages = std::make_unique<Impl::CTiffPageWriter>(&sinkIo, &sink);
            if (!tiffPages->Opened()) throw CExIo(TELV_EXLOC0(c_fnSave), "Error opening multipage image for writing.");
        }

        const CSize& stride = region.Access().Stride();
        rawPages = rawPages && stride.x == type.BytesPerPixel() && stride.y == w * type.BytesPerPixel();
        for (std::int64_t z = 0; z < depth; ++z) {
            // (A page written from the image's rows takes its fields from a bitmap of one row.)
            fi.bitmap = AllocateFor(type, static_cast<int>(w), rawPages ? 1 : static_cast<int>(h));
            if (fi.bitmap == nullptr) throw CExIo(TELV_EXLOC0(c_fnSave), "Failed writing image data.");
            if (z == 0 && fi.tag != nullptr) {
                if (!FreeImage_SetMetadata(model, fi.bitmap, FreeImage_GetTagKey(fi.tag), fi.tag) &&
                    settings.metadata == IMGMETA_REQUIRED)
                    throw CExIo(TELV_EXLOC0(c_fnSave), "Failed writing metadata for image.");
            }
            if (!rawPages) CopySliceOut(region.Access(), type, fi.bitmap, z, w, h, fif == FIF_PBM);
            if (tiffPages != nullptr) {
                const unsigned char* rows = rawPages ? region.Access().Ptr() + z * stride.z : nullptr;
                const bool written = Impl::LeftOutForTest(z) ||
                                     tiffPages->WritePage(fi.bitmap, multiFlags, rows, static_cast<std::uint32_t>(h));
                FreeImage_Unload(fi.bitmap);
                fi.bitmap = nullptr;
                if (!written) throw failedWriting();
            } else if (depth > 1) {
                if (z == 0) {
                    // Made in memory, not on a file of the library's own
                    // beside the target.
                    t_readingEmptySource = true;
                    fi.multi = FreeImage_OpenMultiBitmapFromHandle(static_cast<FREE_IMAGE_FORMAT>(fif), &emptyIo,
                                                                   &emptySource, 0);
                    t_readingEmptySource = false;
                    if (fi.multi == nullptr)
                        throw CExIo(TELV_EXLOC0(c_fnSave), "Error opening multipage image for writing.");
                }
                if (!Impl::LeftOutForTest(z)) FreeImage_AppendPage(fi.multi, fi.bitmap);
                FreeImage_Unload(fi.bitmap);
                fi.bitmap = nullptr;
                // A page the library could not take (no memory for its
                // cache) is dropped without a word.
                if (FreeImage_GetPageCount(fi.multi) != z + 1)
                    throw CExIo(TELV_EXLOC0(c_fnSave), "Failed writing image data.");
            } else {
                const int flags = settings.flags != -1 ? settings.flags : (fif == FIF_TIFF ? TIFF_NONE : 0);
                const bool saved =
                    FreeImage_SaveToHandle(static_cast<FREE_IMAGE_FORMAT>(fif), fi.bitmap, &sinkIo, &sink, flags) != 0;
                if (!FlushSink(sink) || !saved) throw failedWriting();
            }
            if (settings.progress) settings.progress->Step(1, nullptr);
        }
        if (tiffPages != nullptr) {
            const bool closed = tiffPages->Close();
            if (!FlushSink(sink) || !closed) throw failedWriting();
            // Every page is in the file, its directory chained to the one before.
            const std::int64_t chained = tiffPages->CountPages();
            if (chained != depth) {
                const std::string text = "Failed writing image data. (the file written chains " +
                                         std::to_string(std::max<std::int64_t>(chained, 0)) + " of its " +
                                         std::to_string(depth) + " pages)";
                throw CExIo(TELV_EXLOC0(c_fnSave), text.c_str());
            }
        }
        if (fi.multi != nullptr) {
            // The pages are encoded now, with the flags given (FreeImage's
            // default without), into the save's own file.
            t_readingEmptySource = true;
            const bool written = FreeImage_SaveMultiBitmapToHandle(static_cast<FREE_IMAGE_FORMAT>(fif), fi.multi,
                                                                   &sinkIo, &sink, multiFlags) != 0;
            t_readingEmptySource = false;
            FIMULTIBITMAP* multi = fi.multi;
            fi.multi = nullptr;
            // Nothing is written on closing: the file has no name for the library.
            FreeImage_CloseMultiBitmap(multi, 0);
            if (!FlushSink(sink) || !written) throw failedWriting();
        }
        if (t_tiffWriteErrors != tiffErrors) throw failedWriting();
        file->Commit();
    } catch (const CException&) {
        throw;  // the caller sees the error's own class
    }
}

// ---------------------------------------------------------------------------
// Load

namespace {

// Where the system's FreeImage reads a valid file other than its format says.
struct StReaderQuirks {
    bool invertBits = false;  // 1-bit pixels of set bits black
    bool topDown = false;     // scan line 0 is the file's top row
    // The red, green and blue masks of the file, where the reader's bitmap
    // says others (a 32-bit BMP of bit fields); all 0 where the bitmap's hold.
    unsigned masks[3] = {0, 0, 0};
};

// The first n bytes of the file, or an empty vector when it is shorter.
std::vector<unsigned char> HeadBytes(const CInputFile& file, std::uint64_t n) {
    std::vector<unsigned char> b(static_cast<size_t>(n));
    if (file.Size() < n || !Impl::PreadBytes(file.Descriptor(), b.data(), n, 0)) b.clear();
    return b;
}

std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

[[noreturn]] void MisreadByTheLibrary(const std::string& name, const std::string& cause) {
    throw CExIo(TELV_EXLOC0(c_fnLoad),
                (std::string(CString("Could not load image: '%1'.").Arg(name).Str()) + " " + cause).c_str());
}

// Where a run-length BMP (RLE8 or RLE4, bottom up) ends its last row with an
// end-of-line code right before the end-of-bitmap code, as ImageMagick
// writes them: the offset of that end-of-line code, or none (the largest
// offset). FreeImage's reader takes the line after the last for an error;
// an end-of-bitmap code there means the same. The codes are walked as the
// reader walks them.
std::uint64_t BmpRleEndOfLineBeforeEnd(const CInputFile& file) {
    constexpr std::uint64_t none = ~std::uint64_t(0);
    // Larger files are left to the reader as they are.
    constexpr std::uint64_t c_maxWalked = std::uint64_t(64) << 20;
    const std::vector<unsigned char> h = HeadBytes(file, 54);
    if (h.size() < 54 || h[0] != 'B' || h[1] != 'M' || LittleEndian32(&h[14]) < 40) return none;
    const std::int64_t height = static_cast<std::int32_t>(LittleEndian32(&h[22]));
    const unsigned bpp = h[28] | h[29] << 8;
    const std::uint32_t compression = LittleEndian32(&h[30]);
    const bool rle8 = compression == 1 && bpp == 8, rle4 = compression == 2 && bpp == 4;
    const std::uint64_t start = LittleEndian32(&h[10]), size = file.Size();
    if (!(rle8 || rle4) || height <= 0 || start >= size || size > c_maxWalked) return none;
    std::vector<unsigned char> b(static_cast<size_t>(size - start));
    if (!Impl::PreadBytes(file.Descriptor(), b.data(), b.size(), start)) return none;
    std::int64_t row = 0;
    for (std::size_t pos = 0; pos + 2 <= b.size();) {
        const unsigned count = b[pos], code = b[pos + 1];
        pos += 2;
        if (count > 0) continue;  // a run
        if (code == 0) {          // end of line
            if (row == height - 1 && pos + 2 <= b.size() && b[pos] == 0 && b[pos + 1] == 1) return start + pos - 2;
            ++row;
        } else if (code == 1) {  // end of bitmap
            return none;
        } else if (code == 2) {  // delta
            if (pos + 2 > b.size()) return none;
            row += b[pos + 1];
            pos += 2;
        } else {  // absolute run of `code` pixels, padded to whole words
            const std::size_t bytes = rle8 ? code : (code + 1) / 2;
            pos += bytes + (bytes & 1);
        }
    }
    return none;
}

// What FreeImage's readers need corrected, checked from the file's header:
// - PFM stores its rows bottom to top, and the reader keeps them in that
//   order as scan lines counted from the top;
// - a 1-bit Sun raster without a colour map has black set bits, which the
//   reader takes as white;
// - a true-colour Targa that carries a colour map is read from the map's
//   first byte on (its pixels shifted by the map): refused, the pixels could
//   not be told from the file's (a 16-colour PCX of 4 one-bit planes of odd
//   width, whose last column the reader loses, is decoded by the loader, see
//   PcxDecodedHere);
// - a BMP whose info header is of another version than the 40 bytes of
//   Windows 3 or the 12 of OS/2 1.x (52, 56, 64, 108 or 124 bytes) is
//   refused by the reader without a cause: it is refused naming the header;
// - a block-compressed (DXT1 to DXT5) DDS whose width or height is no
//   multiple of 4 comes in cropped to whole blocks, its blocks misplaced:
//   refused.
StReaderQuirks ReaderQuirks(FREE_IMAGE_FORMAT fif, const CInputFile& file, const std::string& name) {
    StReaderQuirks q;
    if (fif == FIF_PFM) {
        q.topDown = true;
    } else if (fif == FIF_RAS) {
        const std::vector<unsigned char> h = HeadBytes(file, 32);
        // depth at 12, colour map type at 24, its length at 28
        if (h.size() == 32 && BigEndian32(&h[12]) == 1 && (BigEndian32(&h[24]) == 0 || BigEndian32(&h[28]) == 0))
            q.invertBits = true;
    } else if (fif == FIF_BMP) {
        const std::vector<unsigned char> h = HeadBytes(file, 18);
        const std::uint32_t infoSize = h.size() == 18 ? LittleEndian32(&h[14]) : 0;
        if (infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124)
            MisreadByTheLibrary(name, "The image library reads BMP files whose info header has 40 bytes (or the 12 "
                                      "of OS/2 1.x) only; this one has " + std::to_string(infoSize) +
                                      " (the version 4 and 5 headers are those ImageMagick and GIMP write): "
                                      "convert it to PNG, or to BMP with the 40-byte header (ImageMagick: BMP3:).");
        // A 32-bit BMP of bit fields: the reader keeps the file's pixels as
        // they are but gives its bitmap the masks of its own order (blue in
        // the first byte), whatever masks the file has (after the 40-byte
        // info header).
        const std::vector<unsigned char> m = infoSize == 40 ? HeadBytes(file, 66) : std::vector<unsigned char>();
        if (m.size() == 66 && (m[28] | m[29] << 8) == 32 && LittleEndian32(&m[30]) == 3) {
            bool whole = true;
            for (int k = 0; k < 3; ++k) {
                q.masks[k] = LittleEndian32(&m[54 + 4 * k]);
                whole = whole && MaskByte(q.masks[k], -1) >= 0;
            }
            if (!whole || q.masks[0] == q.masks[1] || q.masks[1] == q.masks[2] || q.masks[0] == q.masks[2]) {
                char text[160];
                std::snprintf(text, sizeof text, "(red 0x%08X, green 0x%08X, blue 0x%08X)", q.masks[0], q.masks[1],
                              q.masks[2]);
                MisreadByTheLibrary(name, std::string("The colour masks of this 32-bit BMP ") + text +
                                              " do not each pick a byte of their own: the image library reads "
                                              "only such masks; convert it to PNG or to 24-bit BMP.");
            }
        }
    } else if (fif == FIF_DDS) {
        // "DDS ", the header's height at 12 and width at 16, its pixel
        // format's flags at 80 and four-character code at 84.
        const std::vector<unsigned char> h = HeadBytes(file, 88);
        if (h.size() == 88 && (LittleEndian32(&h[80]) & 0x4) != 0 && h[84] == 'D' && h[85] == 'X' && h[86] == 'T' &&
            h[87] >= '1' && h[87] <= '5') {
            const std::uint32_t height = LittleEndian32(&h[12]), width = LittleEndian32(&h[16]);
            if (width % 4 != 0 || height % 4 != 0)
                MisreadByTheLibrary(name, "The image library reads a block-compressed (DXT) DDS file only in whole "
                                          "blocks of 4 x 4 pixels and misplaces the pixels of one of " +
                                          std::to_string(width) + " x " + std::to_string(height) +
                                          ": convert it to PNG or TIFF, or save it uncompressed.");
        }
    } else if (fif == FIF_TARGA) {
        const std::vector<unsigned char> h = HeadBytes(file, 18);
        const int mapLength = h.size() == 18 ? h[5] | h[6] << 8 : 0;
        if (h.size() == 18 && h[1] == 1 && mapLength > 0 && (h[2] == 2 || h[2] == 10))
            MisreadByTheLibrary(name, "The image library misplaces the pixels of a true-colour Targa that carries "
                                      "a colour map: save it without the colour map.");
    }
    return q;
}

// The FreeImage format of a regular file, after the checks that come before
// any decoding.
// tiffPages: the number of pages of a TIFF file that the walk found;
// tiffOpened: its stamp, taken before the walk (whatever the load reads of
// it comes after).
FREE_IMAGE_FORMAT CheckedFormat(const CInputFile& file, const std::string& name, StFreeImageFile& handle,
                                StReaderQuirks& quirks, std::int64_t& tiffPages, Impl::StFileStamp& tiffOpened) {
    file.RequireRegular(name.c_str(), c_fnLoad);
    // A name that leads nowhere, or an empty file, is no image of any type
    // (FreeImage's signature checks would look at bytes never read).
    const FREE_IMAGE_FORMAT fif = file.IsOpen() && file.Size() > 0
                                      ? FreeImage_GetFileTypeFromHandle(&handle.io, handle.Rewound(), 0)
                                      : FIF_UNKNOWN;
    if (fif == FIF_UNKNOWN)
        throw CExBadParam(TELV_EXLOC0(c_fnLoad), "Could not determine image type! (Is the path correct?)");
    // A file the library would misread is refused for that before the walks
    // below, which walk it as the library reads it.
    quirks = ReaderQuirks(fif, file, name);
    if (fif == FIF_TIFF) tiffOpened = Impl::FileStampOf(file.Descriptor());
    // A truncated multi-page file must not pass for a shorter volume, and
    // pages that FreeImage cannot decode must not reach it.
    // (The walk notes strips over the header or a directory too, refused
    // below in the order of the checks.)
    const std::string misplacedData =
        fif == FIF_TIFF ? Impl::CheckTiffPagesForForeignReader(file.Descriptor(), name.c_str(), c_fnLoad, &tiffPages)
                        : "";
    if (const std::string cause = fif == FIF_PNG ? PngChunkPastTheEnd(file) : ""; !cause.empty())
        throw CExIo(TELV_EXLOC0(c_fnLoad),
                    (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) + cause)
                        .c_str());
    // Several readers ignore the header-only flag of the first load, and the
    // pages of multi-page files are decoded whole when they are locked: what
    // the file's own headers announce is checked against its size first.
    Impl::CheckAnnouncedPages(fif, file, name, file.Size(), c_maxExpansion, c_fnLoad);
    if (!misplacedData.empty()) throw CExIo(TELV_EXLOC0(c_fnLoad), misplacedData.c_str());
    return fif;
}

// The colour type of the first page: the TIFF tags' where they say it,
// otherwise FreeImage's (of a PNG file from its pixels, for which the whole
// image is loaded into fi.header, unless the loader decodes its rows itself:
// grey or RGB, whose header tells it).
FREE_IMAGE_COLOR_TYPE LoadColourType(FREE_IMAGE_FORMAT fif, const std::string& name, StFreeImageFile& handle,
                                     StFiObjects& fi, bool tiffTags, const StTiffTags& first, bool rowsHere) {
    if (tiffTags) {
        // A colour palette is FreeImage's to tell (one sample per pixel, as grey).
        if (first.photometric == PHOTOMETRIC_PALETTE) return FreeImage_GetColorType(fi.header);
        if (first.photometric == 1) return FIC_MINISBLACK;
        if (first.photometric == 0) return FIC_MINISWHITE;
        if (first.samples == 1) return FIC_MINISBLACK;
        if (first.samples == 3) return FIC_RGB;
        if (first.samples == 4) return FIC_RGBALPHA;
        return FreeImage_GetColorType(fi.header);
    }
    if (fif == FIF_PNG && !rowsHere) {
        // The colour type needs the pixels; the full load serves the caller.
        FreeImage_Unload(fi.header);
        // (The samples as stored: gamma, sRGB, chromaticity and ICC chunks
        // tell how to show them, they do not change the data.)
        fi.header = FreeImage_LoadFromHandle(fif, &handle.io, handle.Rewound(), PNG_IGNOREGAMMA);
        if (fi.header == nullptr)
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                         FreeImageCause())
                            .c_str());
        // A grey PNG of 4 bits a pixel comes in widened to 8 bits, as one of
        // 2 bits does from the reader itself.
        if (FIBITMAP* wide = Impl::WidenGreyNibbles(fi.header)) {
            FreeImage_Unload(fi.header);
            fi.header = wide;
        }
    }
    return FreeImage_GetColorType(fi.header);
}

// The pixel spacing from the resolution tags (n / d pixels per unit give the
// spacing f / n x d), into sx and sy; false when the file states none.
bool LoadSpacing(FREE_IMAGE_FORMAT fif, FIBITMAP* header, bool tiffTags, const StTiffTags& first, double& sx,
                 double& sy) {
    StTiffTags res;
    bool haveTags;
    if (fif == FIF_TIFF) {
        haveTags = tiffTags;
        res = first;
    } else {
        haveTags = TagsFromMetadata(header, res);
    }
    double f = 0.0;
    if (res.unit == -1 || res.unit == 2) f = 0.0254;
    else if (res.unit == 3) f = 0.01;
    bool found = false;
    if (haveTags && f > 0.0) {
        if (res.hasX) {
            found = true;
            if (res.xn != 0) sx = f / res.xn * res.xd;
        }
        if (res.hasY) {
            found = true;
            if (res.yn != 0) sy = f / res.yn * res.yd;
        }
    }
    return found;
}

// The metadata tag of the first page for the mode (null where there is none
// to read); a required tag that is missing or that the format cannot hold is
// refused.
FITAG* LoadMetadataTag(FREE_IMAGE_FORMAT fif, FIBITMAP* page, EnImageMetadata mode) {
    if (mode == IMGMETA_NONE) return nullptr;
    FREE_IMAGE_MDMODEL model = FIMD_COMMENTS;
    const char* key = MetadataKey(fif, model);
    if (key == nullptr) {
        if (mode == IMGMETA_REQUIRED)
            throw CExIo(TELV_EXLOC0(c_fnLoad), "Metadata required, but image format does not support it.");
        return nullptr;
    }
    if (FreeImage_GetMetadataCount(model, page) == 0) return nullptr;
    FITAG* tag = nullptr;
    if (FreeImage_GetMetadata(model, page, key, &tag) && tag != nullptr) return tag;
    if (mode == IMGMETA_REQUIRED) throw CExIo(TELV_EXLOC0(c_fnLoad), "Could not load metadata for image.");
    return nullptr;
}

// The file's bytes in memory; empty when it cannot be read whole.
CFileBytes FileBytes(const CInputFile& file) {
    CFileBytes bytes;
    const std::uint64_t size = file.Size();
    if (size == 0 || size > PTRDIFF_MAX) return bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return bytes;
    }
    if (!Impl::PreadBytes(file.Descriptor(), bytes.data(), size, 0)) bytes.clear();
    return bytes;
}

// FreeImage's SGI reader asks for every sample (and every byte of a run)
// with a read of its own, and decodes the whole image for a header-only load
// too: the file's bitmap is decoded here once, from the file in memory, as
// that reader decodes it (see DecodeSgi); null for a file it is not sure of,
// which FreeImage then reads as before.
// The PCX forms FreeImage's reader refuses though the load types take them:
// one-bit pixels in 2 or 3 planes (4 or 8 colours of the header's palette;
// "DIB allocation failed" or "Parsing error"), in one plane of width 1
// ("Parsing error"; two-valued), and 8-bit red, green, blue and alpha planes
// ("DIB allocation failed"); one-bit pixels in 1 or 4 planes stored
// without run-length coding, which FreeImage's reader decodes as runs all the
// same (a byte with its top two bits set repeats the next one); and 16
// colours in 4 one-bit planes of odd width, whose last column that reader
// loses. True for such a header of 128 bytes. (8-bit indices of one plane
// stored as they are, which that reader decodes as runs too, go straight
// into the image where their palette is grey, see PcxPlainIndices.)
bool PcxDecodedHere(const std::vector<unsigned char>& h) {
    if (h.size() < 128 || h[0] != 0x0A || h[2] > 1) return false;
    const unsigned bits = h[3], planes = h[65];
    const int width = (h[8] | h[9] << 8) - (h[4] | h[5] << 8) + 1;
    return (bits == 1 && (planes == 2 || planes == 3 || (planes == 1 && width == 1) || (planes == 4 && width % 2 != 0) ||
                          h[2] == 0)) ||
           (bits == 8 && planes == 4);
}

// A PCX of 8-bit indices in one plane stored without run-length coding,
// which FreeImage's reader decodes as runs: DecodePlanarPcx reads it where
// its rows do not go straight into the image (a colour palette). True for
// such a header of 128 bytes.
bool PcxPlainIndices(const std::vector<unsigned char>& h) {
    return h.size() >= 128 && h[0] == 0x0A && h[2] == 0 && h[3] == 8 && h[65] == 1;
}

// The bitmap of a PCX file of a form PcxDecodedHere or PcxPlainIndices
// takes, held in memory: 1-bit of black and white for one one-bit plane,
// 8-bit of the header's palette for 2 to 4 one-bit planes, 8-bit of the 256
// colours after the rows for one 8-bit plane (a byte 12 and 768 bytes of
// red, green and blue, taken from the file's last 769 bytes; grey ones where
// there is no 12, as FreeImage's reader makes them up), 32-bit RGBA for 4
// planes of 8 bits; the file's top row in the last scan line. Each row holds
// its planes one after the other, the header's bytes per line a plane (the
// pixels from the first bit or byte on), verbatim or run-length coded (a
// count byte with its top two bits set, 0 for 256, and the byte it
// repeats), each row afresh, as FreeImage's reader reads the forms it takes.
// Refused where the header does not fit the file or the data ends before the
// last row.
FIBITMAP* DecodePlanarPcx(const CFileBytes& file, const std::string& name) {
    const unsigned char* f = file.data();
    const unsigned bits = f[3], planes = f[65], perLine = f[66] | f[67] << 8;
    const std::int64_t width = std::int64_t(f[8] | f[9] << 8) - (f[4] | f[5] << 8) + 1;
    const std::int64_t height = std::int64_t(f[10] | f[11] << 8) - (f[6] | f[7] << 8) + 1;
    if (width <= 0 || height <= 0) Impl::ThrowBadSize(c_fnLoad);
    const std::uint64_t pixelBytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
    if (perLine < pixelBytes)
        MisreadByTheLibrary(name, "Possible data corruption. (the PCX header gives " + std::to_string(perLine) +
                                      " bytes a line of a plane, its " + std::to_string(width) + " pixels need " +
                                      std::to_string(pixelBytes) + ")");
    // (A coded pair gives at most 256 bytes.)
    const std::size_t line = std::size_t(perLine) * planes;
    Impl::CheckDataFits(Impl::SatMul(line, static_cast<std::uint64_t>(height)), Impl::SatMul(file.size() - 128, 128),
                        c_fnLoad);
    const bool indices = bits == 8 && planes == 1;
    const int bpp = indices ? 8 : bits == 8 ? 32 : planes == 1 ? 1 : 8;
    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), bpp, FI_RGBA_RED_MASK,
                                       FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (dib == nullptr) throw CExIo(TELV_EXLOC0(c_fnLoad), "Not enough memory for the image!");
    if (RGBQUAD* p = FreeImage_GetPalette(dib)) {
        constexpr std::size_t c_colours = 769;  // 12 and 256 entries
        const unsigned char* after =
            indices && file.size() >= 128 + c_colours && f[file.size() - c_colours] == 0x0C ? f + file.size() - c_colours + 1
                                                                                            : nullptr;
        for (unsigned i = 0; i < (indices ? 256u : planes == 1 ? 2u : 1u << planes); ++i) {
            const BYTE grey = static_cast<BYTE>(indices ? i : 255 * i);
            const unsigned char* e = indices ? after : planes == 1 ? nullptr : f + 16;
            p[i].rgbRed = e != nullptr ? e[3 * i] : grey;
            p[i].rgbGreen = e != nullptr ? e[3 * i + 1] : grey;
            p[i].rgbBlue = e != nullptr ? e[3 * i + 2] : grey;
            p[i].rgbReserved = 0;
        }
    }
    std::vector<unsigned char> row(line);
    std::size_t at = 128;
    for (std::int64_t y = 0; y < height; ++y) {
        std::size_t done = 0;
        // (A row stored as it is, whole in the file: a copy.)
        if (f[2] == 0 && file.size() - at >= line) {
            std::memcpy(row.data(), f + at, line);
            at += line;
            done = line;
        }
        while (done < line) {
            const unsigned c = at < file.size() ? f[at++] : 0x100;
            if (c == 0x100 || ((c & 0xC0) == 0xC0 && f[2] == 1 && at >= file.size())) {
                FreeImage_Unload(dib);
                MisreadByTheLibrary(name, "Possible data corruption. (the PCX data ends in row " + std::to_string(y) +
                                              " of " + std::to_string(height) + ")");
            }
            if (f[2] == 0 || (c & 0xC0) != 0xC0) {
                row[done++] = static_cast<unsigned char>(c);
                continue;
            }
            const std::size_t n = std::min<std::size_t>((c & 0x3F) == 0 ? 256 : c & 0x3F, line - done);
            std::memset(row.data() + done, f[at++], n);
            done += n;
        }
        BYTE* scan = FreeImage_GetScanLine(dib, static_cast<int>(height - 1 - y));
        if (indices) {
            std::memcpy(scan, row.data(), static_cast<std::size_t>(width));
        } else if (bits == 8) {
            static constexpr int c_place[4] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
            for (std::int64_t x = 0; x < width; ++x)
                for (unsigned k = 0; k < 4; ++k) scan[4 * x + c_place[k]] = row[k * perLine + static_cast<std::size_t>(x)];
        } else if (planes == 1) {
            std::memcpy(scan, row.data(), static_cast<std::size_t>(pixelBytes));
        } else {
            // Eight pixels at a time: each plane's byte spread to a bit in
            // each of eight bytes (the first pixel in the lowest), shifted to
            // the plane's place in the index.
            static const auto c_spread = [] {
                std::array<std::uint64_t, 256> t{};
                for (unsigned b = 0; b < 256; ++b)
                    for (unsigned j = 0; j < 8; ++j) t[b] |= std::uint64_t((b >> (7 - j)) & 1u) << (8 * j);
                return t;
            }();
            for (std::int64_t x = 0; x < width; x += 8) {
                std::uint64_t indices = 0;
                for (unsigned k = 0; k < planes; ++k)
                    indices |= c_spread[row[k * perLine + static_cast<std::size_t>(x / 8)]] << k;
                for (std::int64_t j = 0; j < 8 && x + j < width; ++j)
                    scan[x + j] = static_cast<BYTE>(indices >> (8 * j));
            }
        }
    }
    return dib;
}

FIBITMAP* LoadSgi(const CFileBytes& bytes) {
    return bytes.empty() ? nullptr : Impl::DecodeSgi(bytes.data(), bytes.size());
}

// FreeImage's GIF reader decodes the first image for a header-only load and
// again for the lock of the first page, each time a string object a code,
// and reads interlaced images of 2 to 4 rows and code tables that fill up
// without a clear code wrongly: the images are decoded here, from the file
// in memory, as that reader decodes them where it is right and as the
// format says where it is not (see DecodeGif). The first one serves as the
// header and the first page; a frame this decoder is not sure of is left to
// FreeImage's page lock. The pages are counted by FreeImage.
class CGifFrames {
public:
    // bytes: the file's, the trailer added where it lacks only that; they
    // outlive the object.
    CGifFrames(const CFileBytes& bytes, const std::string& name) : m_bytes(bytes), m_name(name) {}
    // Frame i, or null where FreeImage's reader is to read it; refused where
    // its pixel data does not fill it (see DecodeGif).
    FIBITMAP* Frame(std::int64_t i) const {
        if (m_bytes.empty()) return nullptr;
        std::string cause;
        FIBITMAP* dib = Impl::DecodeGif(m_bytes.data(), m_bytes.size(), static_cast<std::size_t>(i), &cause);
        if (!cause.empty())
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(m_name).Str()) +
                         " (" + cause + ")")
                            .c_str());
        return dib;
    }

private:
    const CFileBytes& m_bytes;
    std::string m_name;
};


// The header of a JPEG file as FreeImage's header-only load makes it, without
// that load's decoding of every scan of a file of several (progressive ones;
// it also takes the whole image's coefficients before the announced extents
// are checked against the file): libjpeg reads the header up to the first
// scan, and FreeImage's reader reads the markers before it from a copy whose
// frame is of 1 x 1 pixels (see Impl::JpegHeaderOnlyFile); the bitmap gets
// the file's extents and that copy's depth, masks, palette, resolution, ICC
// profile and metadata (see Impl::JpegHeaderOfExtents). Null where libjpeg
// refuses the header (its messages told). A file of one scan, one whose
// markers cannot be copied so, or one of another depth than 8-bit grey or
// 24-bit colour takes the reader's own header-only load, after its extents
// are checked against its size.
FIBITMAP* JpegHeaderBitmap(const CInputFile& file, StFreeImageFile& handle) {
    Impl::StJpegHeader jh;
    if (!Impl::ReadJpegHeader(file, jh)) return nullptr;
    // A file of several scans has libjpeg take the coefficients of the whole
    // image before a row comes out: the extents are checked against the
    // file's bytes first. A Huffman code takes a bit at least, so the first
    // scan's DC coefficients take a bit a block.
    const std::uint64_t scanBytes = (jh.firstScanBlocks + 7) / 8, holds = file.Size() - std::min(file.Size(), jh.scanStart);
    if (scanBytes > holds)
        throw CExIo(TELV_EXLOC0(c_fnLoad),
                    ("The image size in the header exceeds the data in the file! (the first JPEG scan's " +
                     std::to_string(jh.firstScanBlocks) + " blocks of " + std::to_string(jh.width) + " x " +
                     std::to_string(jh.height) + " pixels: " + std::to_string(scanBytes) +
                     " bytes needed, the file holds " + std::to_string(holds) + ")")
                        .c_str());
    // (The header-only load of a file of one scan reads none of its data.)
    std::vector<unsigned char> copy = jh.multiScan ? Impl::JpegHeaderOnlyFile(file, jh) : std::vector<unsigned char>();
    Impl::ApplyBytePatches(handle.source.metadataPatches, copy.data(), 0, copy.size());
    FIBITMAP* markers = nullptr;
    if (!copy.empty()) {
        if (FIMEMORY* memory = FreeImage_OpenMemory(copy.data(), static_cast<DWORD>(copy.size()))) {
            t_readingQuietly = true;
            markers = FreeImage_LoadFromMemory(FIF_JPEG, memory, FIF_LOAD_NOPIXELS);
            t_readingQuietly = false;
            FreeImage_CloseMemory(memory);
        }
    }
    FIBITMAP* header = markers != nullptr ? Impl::JpegHeaderOfExtents(markers, jh.width, jh.height) : nullptr;
    if (markers != nullptr) FreeImage_Unload(markers);
    if (header == nullptr) {
        const std::uint64_t bits = jh.components == 4 ? 24 : 8 * static_cast<std::uint64_t>(std::max(jh.components, 1));
        Impl::CheckDataFits(Impl::SatMul((Impl::SatMul(static_cast<std::uint64_t>(jh.width), bits) + 7) / 8,
                                         static_cast<std::uint64_t>(jh.height)),
                            Impl::SatMul(file.Size(), c_maxExpansion), c_fnLoad);
        return FreeImage_LoadFromHandle(FIF_JPEG, &handle.io, handle.Rewound(), FIF_LOAD_NOPIXELS);
    }
    return header;
}

// " (the file changed while it was read: N bytes now, M when it was
// opened)" where the file's size is no longer the one it was opened with;
// empty otherwise.
std::string SizeChangedCause(const CInputFile& file) {
    struct stat st {};
    if (::fstat(file.Descriptor(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) != file.Size())
        return " (the file changed while it was read: " + std::to_string(st.st_size) + " bytes now, " +
               std::to_string(file.Size()) + " when it was opened)";
    return "";
}

// " (the file changed while it was read: ...)" where the file's size or
// modification time is no longer what it was at `opened`; empty otherwise.
// (The loader's own readers take a body in several reads, each of the file
// as it is then: a file rewritten in place between them gives parts of two.)
std::string ChangedSinceOpenCause(const CInputFile& file, const Impl::StFileStamp& opened) {
    // (Its status-change time alone tells no change of the bytes: see
    // CheckReadAgainWhereStatusChanged.)
    const std::string change = Impl::FileStampChange(opened, Impl::FileStampOf(file.Descriptor()));
    return change.empty() ? "" : " (the file changed while it was read: " + change + ")";
}

// Reads the whole file once into the handle, from which the image library's
// readers then take every byte: they decode one file, whatever another
// program does to it meanwhile (several of them crash or loop for ever on a
// file that is cut or rewritten under them). The read is refused where the
// file is not what was opened: it ended early, or its size or modification
// time (to the nanosecond) is no longer what it was at `opened`. A file
// larger than the memory available stays read through the descriptor.
void HoldInMemory(StFreeImageFile& handle, const CInputFile& file, const std::string& name,
                  const Impl::StFileStamp& opened) {
    StDescriptorSource& source = handle.source;
    if (source.inMemory) return;
    const std::uint64_t size = file.Size(), extra = source.appended != 0 ? 1 : 0;
    if (size > PTRDIFF_MAX - extra || !CInputFile::FitsInMemory(size + extra)) return;
    try {
        source.held.resize(static_cast<std::size_t>(size + extra));
    } catch (const std::bad_alloc&) {
        source.held = CFileBytes();
        return;
    }
    // (From 2 MiB on in huge pages, whole blocks of 2 MiB: a fault each 2 MiB
    // as the read fills it.)
    if (source.held.size() >= CUninitialised<unsigned char>::c_hugeBlock)
        AdviseHugePages(source.held.data(), CUninitialised<unsigned char>::Blocks(source.held.size()),
                        CUninitialised<unsigned char>::c_hugeBlock);
    const std::size_t got = size > 0 ? ReadUpTo(file.Descriptor(), source.held.data(), static_cast<std::size_t>(size), 0) : 0;
    t_loadReads.copied += got;
    Impl::RunLoadMomentSeam(Impl::EnLoadMoment::BytesUsed);
    std::string cause = got < size ? " (the file changed while it was read: it ended at byte " + std::to_string(got) +
                                         ", " + std::to_string(size) + " bytes when it was opened)"
                                   : ChangedSinceOpenCause(file, opened);
    if (!cause.empty()) {
        source.held = CFileBytes();
        throw CExIo(TELV_EXLOC0(c_fnLoad),
                    (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) + cause)
                        .c_str());
    }
    ApplyPatch(source, source.held.data(), 0, size);
    if (extra != 0) source.held[static_cast<std::size_t>(size)] = source.appended;
    source.inMemory = true;
    source.heldAt = 0;
}

// The file's bytes for a decoder of the loader's own: those held in memory
// (HoldInMemory), else read now (empty when they cannot be read whole).
const CFileBytes& DecodedFileBytes(StFreeImageFile& handle, const CInputFile& file, const std::string& name,
                                   const Impl::StFileStamp& opened, CFileBytes& own) {
    HoldInMemory(handle, file, name, opened);
    if (handle.source.inMemory) return handle.source.held;
    own = FileBytes(file);
    if (handle.source.appended != 0 && !own.empty()) own.push_back(handle.source.appended);
    return own;
}

// An icon holds one picture at several sizes (16, 32, 48 pixels, ...), not
// the slices of a volume: where its directory names images of more than one
// size, the reader is handed (through the source's patch) a directory of the
// one image that PIL shows: the largest (width x height as the directory
// gives them, 0 standing for 256), of those the one of the most bits a pixel
// (the directory's bit count, else the bits its colour count needs, else
// 256), and of equal ones the last in the file. An icon whose images are
// all of one size keeps them as pages.
void KeepLargestIcon(const CInputFile& file, StDescriptorSource& source) {
    unsigned char head[6];
    if (file.Size() < 6 || !Impl::PreadBytes(file.Descriptor(), head, 6, 0)) return;
    const std::size_t count = head[4] | head[5] << 8;
    if (count < 2 || file.Size() < 6 + 16 * count) return;
    std::vector<unsigned char> entries(16 * count);
    if (!Impl::PreadBytes(file.Descriptor(), entries.data(), entries.size(), 6)) return;
    struct StRank {
        std::uint64_t area = 0;
        unsigned depth = 0;
    };
    auto rank = [&](std::size_t i) {
        const unsigned char* e = entries.data() + 16 * i;
        const std::uint64_t w = e[0] != 0 ? e[0] : 256, h = e[1] != 0 ? e[1] : 256;
        unsigned depth = e[6] | e[7] << 8;
        if (depth == 0 && e[2] > 1) {
            while ((1u << depth) < e[2]) ++depth;
        } else if (depth == 0) {
            depth = 256;
        }
        return StRank{w * h, depth};
    };
    bool oneSize = true;
    std::size_t best = 0;
    StRank top = rank(0);
    for (std::size_t i = 1; i < count; ++i) {
        const unsigned char* e = entries.data() + 16 * i;
        oneSize = oneSize && e[0] == entries[0] && e[1] == entries[1];
        const StRank r = rank(i);
        if (r.area > top.area || (r.area == top.area && r.depth >= top.depth)) {
            top = r;
            best = i;
        }
    }
    if (oneSize) return;
    // The count of images, 1, and the chosen one's entry first.
    source.patchAt = 4;
    source.patch[0] = 1;
    source.patch[1] = 0;
    std::memcpy(source.patch + 2, entries.data() + 16 * best, 16);
    source.patchLength = 18;
}

// Where the header of an icon's image starts, where the icon (with the
// directory KeepLargestIcon left in the source's patch) holds one image and
// that image is a 24-bit bitmap of a 40-byte header without compression;
// else 0.
std::uint64_t PlainIconBitmapAt(const CInputFile& file, const StDescriptorSource& source) {
    unsigned char head[22];
    if (file.Size() < 22 || !Impl::PreadBytes(file.Descriptor(), head, 22, 0)) return 0;
    if (source.patchLength == 18 && source.patchAt == 4) std::memcpy(head + 4, source.patch, 18);
    if ((head[4] | head[5] << 8) != 1) return 0;
    const std::uint64_t at = LittleEndian32(head + 18);
    unsigned char h[40];
    if (at < 22 || at > file.Size() || file.Size() - at < 40 || !Impl::PreadBytes(file.Descriptor(), h, 40, at))
        return 0;
    const bool plain = LittleEndian32(h) == 40 && (h[14] | h[15] << 8) == 24 && LittleEndian32(h + 16) == 0;
    return plain ? at : 0;
}

// Why the image library's reader gave no image, where it said nothing: the
// file changed since it was opened, or what it holds is no whole image.
std::string SilentReaderCause(const CInputFile& file, const Impl::StFileStamp& opened) {
    const std::string changed = ChangedSinceOpenCause(file, opened);
    return !changed.empty() ? changed
                            : " (the image library reads no image from the file's " + std::to_string(file.Size()) +
                                  " bytes: it is damaged or cut short)";
}

// Why the loader's own reader could not read a body whose extents the file
// held when it was opened.
std::string UnreadBodyCause(const CInputFile& file) {
    const std::string changed = SizeChangedCause(file);
    return !changed.empty() ? changed
                            : " (its pixels cannot be read as its header describes them: the file is damaged, or "
                              "changed while it was read)";
}

// The refusal of a JPEG file whose data libjpeg found missing or corrupt: the
// loader's words, libjpeg's, and the row (and scan) where the data fails.
[[noreturn]] void RefuseJpegDataLoss(const std::string& name, const Impl::StJpegDataLoss& loss) {
    std::string text = std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                       " (the image library: " + loss.cause + ") The data fails at row " + std::to_string(loss.row) +
                       " of " + std::to_string(loss.height);
    if (loss.scan > 0) text += " in scan " + std::to_string(loss.scan);
    throw CExIo(TELV_EXLOC0(c_fnLoad), (text + ".").c_str());
}

// The pixels of the first page, in place of the header-only load (null when
// they cannot be decoded); pages: the page count of a multi-page format.
// Starts the progress with one step a page. `decoded`: fi.header holds the
// pixels already (decoded here, not by FreeImage), of a multi-page format
// those of its first page. `ownPages`: the pages of a TIFF file decoded here
// (or null), the first one into fi.decodedPage; `undecoded` set where
// libtiff failed on its strips.
FIBITMAP* LoadFirstPage(FREE_IMAGE_FORMAT fif, StFreeImageFile& handle, StFiObjects& fi, IProgress* progress,
                        std::int64_t& pages, bool decoded,
                        CTiffPagesDecodedHere* ownPages, bool& undecoded) {
    pages = 1;
    undecoded = false;
    if (fif == FIF_ICO || fif == FIF_TIFF || fif == FIF_GIF) {
        // A first page decoded here waits in fi.bitmap for the page count; a
        // TIFF page decoded here takes the header-only load's metadata.
        if (decoded) {
            fi.bitmap = fi.header;
            fi.header = nullptr;
        } else if (ownPages == nullptr) {
            FreeImage_Unload(fi.header);
            fi.header = nullptr;
        }
        // Read only; the handle outlives fi, which closes the bitmap.
        fi.multi = FreeImage_OpenMultiBitmapFromHandle(fif, &handle.io, handle.Rewound(), 0);
        if (fi.multi != nullptr) {
            pages = std::max(FreeImage_GetPageCount(fi.multi), 0);
            if (progress) progress->Start(static_cast<int>(pages), "Busy...");
            bool failed = false;
            if (pages > 0 && !decoded && ownPages != nullptr) fi.decodedPage = ownPages->Page(0, fi.header, failed);
            if (pages > 0 && !decoded && fi.decodedPage == nullptr && !failed)
                fi.locked = FreeImage_LockPage(fi.multi, 0);
            undecoded = failed;
        }
        if (fi.header != nullptr) {
            FreeImage_Unload(fi.header);
            fi.header = nullptr;
        }
        if (decoded) return fi.multi != nullptr && pages > 0 ? fi.bitmap : nullptr;
        return fi.decodedPage != nullptr ? fi.decodedPage : fi.locked;
    }
    if (progress) progress->Start(1, "Busy...");
    if (fif == FIF_PNG || decoded) {
        fi.bitmap = fi.header;  // already loaded whole
        fi.header = nullptr;
    } else {
        FreeImage_Unload(fi.header);
        fi.header = nullptr;
        if (fi.bitmap == nullptr)
            fi.bitmap = FreeImage_LoadFromHandle(fif, &handle.io, handle.Rewound(), fif == FIF_JPEG ? JPEG_ACCURATE : 0);
    }
    return fi.bitmap;
}

// "Cannot load image: X/Y size mismatch: page 2 is 60 × 40, page 1 53 × 37.":
// page i (counted from 0) of w x h pixels against the first page's pw x ph,
// or against the header's for the first page itself.
[[noreturn]] void RefusePageSize(std::int64_t i, std::int64_t w, std::int64_t h, std::int64_t pw, std::int64_t ph) {
    const std::string text = "Cannot load image: X/Y size mismatch: page " + std::to_string(i + 1) + " is " +
                             std::to_string(w) + " × " + std::to_string(h) +
                             (i == 0 ? ", its header " : ", page 1 ") + std::to_string(pw) + " × " +
                             std::to_string(ph) + ".";
    throw CExIo(TELV_EXLOC0(c_fnLoad), text.c_str());
}


// Refuses page i of a volume when its extents or pixel type differ from the
// first page's, or (with the TIFF tags of the file) its samples.
void CheckLaterPage(FIBITMAP* page, std::int64_t i, std::int64_t w, std::int64_t h, FREE_IMAGE_TYPE headerType,
                    const std::vector<StTiffTags>* fileTags, const StTiffTags& first) {
    auto refuse = [i](const char* text) { throw CExIo(TELV_EXLOC0(c_fnLoad), CString(text).Arg(i, 0)); };
    const std::int64_t pw = FreeImage_GetWidth(page), ph = FreeImage_GetHeight(page);
    if (pw != w || ph != h) RefusePageSize(i, pw, ph, w, h);
    if (FreeImage_GetImageType(page) != headerType) refuse("Cannot load image: Type mismatch in slice %1.");
    StTiffTags s;
    if (fileTags == nullptr || !PageTags(page, *fileTags, i, s)) return;
    if (s.bits != first.bits) refuse("Cannot load image: 'Bits-Per-Sample' mismatch in slice %1.");
    if (s.samples != first.samples) refuse("Cannot load image: 'Samples-Per-Pixel' mismatch in slice %1.");
    if (s.photometric != first.photometric)
        refuse("Cannot load image: 'Photometric Interpretation' mismatch in slice %1.");
}



// One load of a regular file, one step at a time: the checks of its headers
// (CheckHeaders), the loader's own decoders (StartOwnDecoders) and the image
// library's header (LoadLibraryHeader), the checks of that header and of the
// TIFF tags (CheckHeader), the route of the pages (ChoosePageRoute: TIFF
// pages straight into the image, a raster body, or the image library's
// pages), the first page (ReadFirstPage), the image (CreateImage), every page
// (ReadPages) and the checks that the file stayed what was read
// (CheckUnchangedAfterRead). The members live as long as the load, in the
// order they are made: the handle outlives the image library's objects,
// which close the bitmaps, and the bytes the decoders take.
class CFileLoad {
public:
    // stamp: the file's, taken before this load's first read of it.
    CFileLoad(const CInputFile& input, const Impl::StFileStamp& stamp, const std::string& path, const StImgLoadCfg& cfg)
        : name(path), settings(cfg), file(input), opened(stamp), handle(input) {
        t_freeImageMessage.clear();
    }

    // The checks that come before any decoding (see CheckedFormat).
    void CheckHeaders() {
        fif = CheckedFormat(file, name, handle, quirks, tiffPages, tiffOpened);
        Impl::RunLoadMomentSeam(Impl::EnLoadMoment::HeaderWalked);
        if (fif == FIF_TIFF) Impl::RunTiffChangeSeam(name, Impl::EnTiffMoment::AfterWalk);
        if (fif == FIF_BMP) {
            // The end-of-line code is read as an end-of-bitmap code.
            handle.source.patchAt = BmpRleEndOfLineBeforeEnd(file);
            handle.source.patch[0] = 0;
            handle.source.patch[1] = 1;
        }
        handle.source.metadataPatches = Impl::MetadataPatches(fif, file.Descriptor(), file.Size()).patches;
    }

    // The header from the loader's own decoders, where they take the file:
    // GIF frames, the headers of raw PNM and SGI files whose bodies go
    // straight into the image, SGI bitmaps and the PCX forms decoded here
    // (with their pixels).
    void StartOwnDecoders() {
        // A GIF that lacks only its trailer (every image and its blocks
        // there) is read as the whole file.
        if (fif == FIF_GIF) {
            if (Impl::GifLacksOnlyItsTrailer(file)) handle.source.appended = 0x3B;
            gifFrames = std::make_unique<CGifFrames>(BytesForOwnDecoder(), name);
        }
        if (fif == FIF_ICO) {
            KeepLargestIcon(file, handle.source);
            // (A single plain 24-bit bitmap goes from the file straight into
            // the image, see LoadLibraryHeader; every other icon is decoded
            // by the image library from memory.)
            iconAt = PlainIconBitmapAt(file, handle.source);
            if (iconAt == 0) HoldFileInMemory();
        }
        // The bodies of plain rasters go from the file straight into the
        // image (see RasterBodies.h); of raw PNM and SGI files the header
        // is made here too.
        const bool pnm = fif == FIF_PBM || fif == FIF_PBMRAW || fif == FIF_PGM || fif == FIF_PGMRAW ||
                         fif == FIF_PPM || fif == FIF_PPMRAW;
        if (pnm || fif == FIF_SGI || fif == FIF_RAS) body = Impl::CRasterBody::WithHeader(fif, file, name, c_fnLoad);
        if (body) fi.header = body->TakeHeader();
        else if (fif == FIF_SGI) fi.header = LoadSgi(BytesForOwnDecoder());
        else if (gifFrames) fi.header = gifFrames->Frame(0);
        decoded = fi.header != nullptr && !body;
        if (fif == FIF_PCX && PcxDecodedHere(HeadBytes(file, 128))) {
            fi.header = DecodePcx();
            decoded = true;
        }
    }

    // An 8-bit Targa of a colour map of 15 or 16 bits that the raster body
    // does not read (a map from another entry than 0, of more than 256
    // entries, rows right to left, a grey type): the image library's
    // reader misreads such a map and writes run-length pixels past the
    // bitmap.
    void RefuseTargaOfA16BitMap() {
        const std::vector<unsigned char> h = HeadBytes(file, 18);
        if (h.size() != 18 || h[1] != 1 || h[16] != 8 || (h[7] != 15 && h[7] != 16)) return;
        ColourDepthUnsupported(" (a Targa of 8-bit pixels and a colour map of " + std::to_string(h[7]) +
                               "-bit entries (type " + std::to_string(h[2]) + ", " + std::to_string(Impl::Le16(&h[5])) +
                               " entries from entry " + std::to_string(Impl::Le16(&h[3])) +
                               ") in a form the loader does not read: "
                               "convert it to PNG, or to a Targa of a 24-bit colour map)");
    }

    // The image library's header-only load where the loader's decoders gave
    // no header, and the raster bodies that go from the file straight into
    // the image under the library's header; refused where there is none.
    void LoadLibraryHeader() {
        if (fi.header == nullptr && fif == FIF_JPEG) fi.header = JpegHeaderBitmap(file, handle);
        else if (fi.header == nullptr) {
            // (Readers that cannot load a header only decode the whole file.)
            if (fif != FIF_TIFF && !FreeImage_FIFSupportsNoPixels(fif)) HoldFileInMemory();
            fi.header = FreeImage_LoadFromHandle(fif, &handle.io, handle.Rewound(),
                                                 FIF_LOAD_NOPIXELS | (fif == FIF_PNG ? PNG_IGNOREGAMMA : 0));
        }
        if (fi.header == nullptr && fif == FIF_PCX) {
            // (A PCX of width 1, which FreeImage's reader refuses.)
            const CFileBytes& bytes = BytesForOwnDecoder();
            fi.header = bytes.empty() ? nullptr : Impl::DecodeNarrowPcx(bytes.data(), bytes.size());
            decoded = fi.header != nullptr;
            if (decoded) t_freeImageMessage.clear();
        }
        if (fi.header != nullptr && fif == FIF_ICO && iconAt != 0) body = Impl::CRasterBody::ForIcon(file, iconAt, fi.header);
        if (fi.header != nullptr && !body && !decoded &&
            (fif == FIF_BMP || fif == FIF_TARGA || fif == FIF_PCX || fif == FIF_PSD || fif == FIF_PNG ||
             fif == FIF_JPEG) &&
            // (The end of the last row read as the end of the bitmap is
            // what the loader's RLE8 reader does with it anyway.)
            (handle.source.patchAt == ~std::uint64_t(0) || fif == FIF_BMP))
            body = Impl::CRasterBody::ForHeader(fif, file, fi.header);
        if (fi.header != nullptr && !body && fif == FIF_TARGA) RefuseTargaOfA16BitMap();
        if (fi.header == nullptr)
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not open file at: '%1'.").Arg(name).Str()) +
                         (t_freeImageMessage.empty() ? SilentReaderCause(file, opened) : FreeImageCause()))
                            .c_str());
    }

    // The header's extents against the file, the TIFF tags of every page
    // (and that the file is the one the first walk checked), the colour
    // type, the spacing and the sample kinds refused.
    void CheckHeader() {
        w = FreeImage_GetWidth(fi.header);
        h = FreeImage_GetHeight(fi.header);
        line = FreeImage_GetLine(fi.header);
        // The extents of the header are checked against the file before the
        // pixels are decoded.
        Impl::CheckDataFits(DecodedBytes(fi.header, w, h), Impl::SatMul(file.Size(), c_maxExpansion), c_fnLoad);

        std::string tagWalkStopped;
        if (fif == FIF_TIFF) fileTags = Impl::TiffTagsOfFile(file, name, &tagWalkStopped);
        // Every later walk and read is of the file the first walk checked.
        if (fif == FIF_TIFF)
            Impl::CheckTiffUnchanged(file, name, tiffOpened, tiffPages, static_cast<std::int64_t>(fileTags.size()),
                                     tagWalkStopped);
        tiffTags = fif == FIF_TIFF && PageTags(fi.header, fileTags, 0, first);
        if (fif == FIF_PNG && !body) HoldFileInMemory();
        colourType = LoadColourType(fif, name, handle, fi, tiffTags, first, body != nullptr);
        if (fif == FIF_PNG) line = FreeImage_GetLine(fi.header);  // (of a page LoadColourType widened)
        spacingFound = LoadSpacing(fif, fi.header, tiffTags, first, sx, sy);
        headerType = FreeImage_GetImageType(fi.header);
        if (colourType != FIC_MINISBLACK && tiffTags && first.bits > 32)
            throw CExBadParam(TELV_EXLOC0(c_fnLoad), "Color images with >32bit pixels are not supported.");
        // Signed samples would come in as unsigned ones, the negative values wrapped.
        if (tiffTags && first.format == SAMPLEFORMAT_INT)
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("The given image type (%1) is not supported.")
                                         .Arg(static_cast<std::int32_t>(headerType), 0)
                                         .Str()) +
                         " (signed integer samples, TIFF SampleFormat 2: store them unsigned)")
                            .c_str());

        if (fif == FIF_TIFF) Impl::CheckNoDataLost(name, fileTags);
    }

    // How the pages come in: every page of a TIFF whose pages FreeImage's
    // reader copies as they are read straight into the image (see
    // TiffPages.h; the header-only load stands for the first page), the
    // TIFF pages decoded here, a raster body (not of a colour palette, which
    // takes FreeImage's conversion), a PCX of plain indices decoded here, or
    // the image library's pages.
    void ChoosePageRoute() {
        if (fif == FIF_TIFF && !fileTags.empty())
            direct = std::make_unique<CTiffDirectPages>(file, name, fi.header, colourType, w, h, fileTags);
        if (direct && !direct->Usable()) direct.reset();
        if (!direct && fif == FIF_TIFF && CTiffPagesDecodedHere::AnyOf(fileTags))
            ownPages = std::make_unique<CTiffPagesDecodedHere>(file, name, fileTags);
        if (body) {
            // (A colour palette takes FreeImage's conversion, unless the body
            // expands its indices itself.)
            bool colourPalette = false;
            ChooseLoadType(fi.header, colourType, colourPalette, fif, &file);
            if (colourPalette && !body->ExpandsPalette()) body.reset();
        }
        if (!body && !decoded && fif == FIF_PCX && PcxPlainIndices(HeadBytes(file, 128))) {
            // (The header-only bitmap has the extents and the palette of the one decoded.)
            FIBITMAP* own = DecodePcx();
            FreeImage_Unload(fi.header);
            fi.header = own;
            decoded = true;
        }
    }

    // The first page, and the page count; the progress starts with a step a
    // page.
    void ReadFirstPage() {
        if (direct) {
            pages = static_cast<std::int64_t>(fileTags.size());
            if (settings.progress) settings.progress->Start(static_cast<int>(pages), "Busy...");
            page = fi.header;
        } else if (body) {
            if (settings.progress) settings.progress->Start(1, "Busy...");
            page = fi.header;
        } else {
            CTiffPageReports::Start();
            const std::uint64_t jpegMessages = t_jpegMessages;
            bool undecoded = false;
            if (fif != FIF_TIFF) HoldFileInMemory();
            page = LoadFirstPage(fif, handle, fi, settings.progress, pages, decoded, ownPages.get(), undecoded);
            if (fif == FIF_TIFF) CTiffPageReports::Check(name, 0, pages);
            if (undecoded) Impl::RefuseUndecodedPage(name, 0, pages);
            if (fif == FIF_TIFF && fi.multi != nullptr)
                Impl::CheckTiffUnchanged(file, name, tiffOpened, tiffPages, pages);
            // FreeImage's JPEG reader tells libjpeg's first warning and goes
            // on (the rows after an end of the data come in grey): where it
            // said anything, the file is decoded once more to find lost data.
            Impl::StJpegDataLoss loss;
            if (fif == FIF_JPEG && page != nullptr && t_jpegMessages != jpegMessages &&
                Impl::FindJpegDataLoss(file, loss))
                RefuseJpegDataLoss(name, loss);
        }
        if (page == nullptr)
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                         (t_freeImageMessage.empty() ? SilentReaderCause(file, opened) : FreeImageCause()))
                            .c_str());
        if (fif == FIF_TIFF) Impl::ApplyFilePalette(page, fileTags, 0);
    }

    // The image of the load type, its extents checked against the file.
    std::unique_ptr<CImage> CreateImage() {
        type = direct ? &direct->Type() : &ChooseLoadType(page, colourType, convertPalette, fif, &file);
        if (static_cast<std::int64_t>(FreeImage_GetWidth(page)) != w ||
            static_cast<std::int64_t>(FreeImage_GetHeight(page)) != h)
            RefusePageSize(0, FreeImage_GetWidth(page), FreeImage_GetHeight(page), w, h);
        const CSize size = pages > 1 ? CSize(w, h, pages) : CSize(w, h);
        // Pages may share their data: the volume they announce is checked
        // against the file before anything is allocated for it.
        Impl::CheckDataFits(Impl::SatMul(DecodedBytes(page, w, h), static_cast<std::uint64_t>(pages)),
                            Impl::SatMul(file.Size(), c_maxExpansion), c_fnLoad);
        std::unique_ptr<CImage> image(Impl::NewImage(*type, size, c_fnLoad));
        // The pages are written into memory that no one has touched yet: from
        // 4 MiB on (a 2048 x 2048 8-bit page) its 2 MiB-aligned part is taken
        // in huge pages, a fault each 2 MiB instead of each 4 KiB.
        AdviseHugePages(image->Buffer().Ptr(), image->Buffer().Size(), c_hugePagesFrom);
        return image;
    }

    // The metadata tag of the first page for the mode, or null.
    FITAG* MetadataTag() const { return LoadMetadataTag(fif, page, settings.metadata); }

    // The spacing the file states, where the metadata set none.
    void ApplySpacing(CImage& image) const {
        if (!spacingFound) return;
        const CValue* spacing = image.Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagSpacing), false);
        if (spacing == nullptr || spacing->Type() != typeid(CValueMap)) CZarnHeaderTools::SetSpacing(image, sx, sy, 1.0);
    }

    // Every page into the image.
    void ReadPages(CImage& image) {
        CAcquiredRegion region(image, pages > 1 ? CPos(0, 0, 0) : CPos(0, 0),
                               pages > 1 ? CPos(w - 1, h - 1, pages - 1) : CPos(w - 1, h - 1), IImage::IAccess::MODE_WRITE);
        const bool invertBits = (fif == FIF_TIFF && colourType == FIC_MINISWHITE) || quirks.invertBits;
        for (std::int64_t i = 0; i < pages; ++i) {
            if (i > 0) Impl::RunLoadMomentSeam(Impl::EnLoadMoment::PageRead);
            if (fif == FIF_TIFF && i > 0) Impl::RunTiffChangeSeam(name, Impl::EnTiffMoment::BeforePage, i);
            if (direct) {
                direct->Read(i, region.Access());
            } else {
                if (i > 0) TakeLaterPage(i);
                if (body) ReadBody(region.Access());
                else CopyLibraryPage(region.Access(), i, invertBits);
            }
            if (settings.progress) settings.progress->Step(1, nullptr);
        }
    }

    // Refused where the file changed while its pages were read.
    void CheckUnchangedAfterRead() const {
        // (A file cut and restored, or rewritten in place, meanwhile shows in
        // its stamp.)
        if (fif == FIF_TIFF) {
            Impl::RunTiffChangeSeam(name, Impl::EnTiffMoment::AfterLastPage);
            // (The size first, then what a walk over the pages finds, then the stamp.)
            Impl::CheckTiffUnchanged(file, name, Impl::StFileStamp(), tiffPages, pages);
            Impl::CheckTiffStillWhole(file, name, tiffOpened, tiffPages);
        }
        // The image library's readers take a read that came short for the
        // end of the file, some without a word.
        if (handle.source.shrank)
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                         " (the file changed while it was read: it ended at byte " +
                         std::to_string(handle.source.endedAt) + ", " + std::to_string(file.Size()) +
                         " bytes when it was opened)")
                            .c_str());
        // (Readers that seek from the end, as to a PCX palette, read another
        // file's bytes there when it grew or shrank.)
        if (const std::string cause = SizeChangedCause(file); !cause.empty())
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                         cause)
                            .c_str());
    }

private:
    // The image library decodes the file from memory, read once (see
    // HoldInMemory), where it decodes more than a header; so do the
    // loader's decoders that take the whole file.
    void HoldFileInMemory() { HoldInMemory(handle, file, name, opened); }
    const CFileBytes& BytesForOwnDecoder() { return DecodedFileBytes(handle, file, name, opened, ownBytes); }

    // The bitmap of a PCX of a form decoded here (see DecodePlanarPcx).
    FIBITMAP* DecodePcx() {
        const CFileBytes& bytes = BytesForOwnDecoder();
        if (bytes.size() < 128)
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                         UnreadBodyCause(file))
                            .c_str());
        return DecodePlanarPcx(bytes, name);
    }

    // Page i > 0 of a multi-page file, decoded here or locked in the image
    // library's bitmap, checked against the first page.
    void TakeLaterPage(std::int64_t i) {
        bool failed = false;
        CTiffPageReports::Start();
        if (ownPages) fi.decodedPage = ownPages->Page(i, nullptr, failed);
        if (gifFrames) fi.decodedPage = gifFrames->Frame(i);
        if (fi.decodedPage == nullptr && !failed) fi.locked = FreeImage_LockPage(fi.multi, static_cast<int>(i));
        page = fi.decodedPage != nullptr ? fi.decodedPage : fi.locked;
        if (fif == FIF_TIFF) CTiffPageReports::Check(name, i, pages);
        if (failed) Impl::RefuseUndecodedPage(name, i, pages);
        if (fif == FIF_TIFF) Impl::ApplyFilePalette(page, fileTags, i);
        if (page == nullptr)
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                         FreeImageCause())
                            .c_str());
        CheckLaterPage(page, i, w, h, headerType, tiffTags ? &fileTags : nullptr, first);
    }

    // A raster body from the file straight into the image, refused where the
    // file changed meanwhile or the body cannot be read.
    void ReadBody(IImage::IAccess& access) {
        unsigned char lut[256];
        const bool mapGrey = *type == IMAGE_GREY_8 && GreyLookup(page, lut);
        // (libjpeg's or libpng's message, or that of FreeImage's RLE8
        // reader, as FreeImage's reader gave it, names the cause.)
        const bool read = body->Read(file, access, *type, mapGrey ? lut : nullptr);
        if (const std::string changed = ChangedSinceOpenCause(file, opened); !changed.empty())
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                         changed)
                            .c_str());
        if (!read && body->JpegDataLoss().Lost()) RefuseJpegDataLoss(name, body->JpegDataLoss());
        if (!read)
            throw CExIo(TELV_EXLOC0(c_fnLoad),
                        (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                         (fif == FIF_JPEG || fif == FIF_PNG || (fif == FIF_BMP && !t_freeImageMessage.empty())
                              ? FreeImageCause()
                              : UnreadBodyCause(file)))
                            .c_str());
    }

    // Page i of the image library's (or the loader's) bitmap copied into
    // the image, a palette converted first where the load type asks it.
    void CopyLibraryPage(IImage::IAccess& access, std::int64_t i, bool invertBits) {
        FIBITMAP* source = page;
        // (CopyPageIn expands the indices of an 8-bit page itself.)
        if (convertPalette && FreeImage_GetBPP(page) != 8) {
            fi.converted = FreeImage_ConvertTo24Bits(page);
            if (fi.converted == nullptr)
                throw CExIo(TELV_EXLOC0(c_fnLoad), CString("Could not load image: '%1'. Possible data corruption.").Arg(name));
            source = fi.converted;
        }
        // A grey palette gives the grey value of each index (each page has
        // its own palette).
        unsigned char lut[256];
        const bool mapGrey = *type == IMAGE_GREY_8 && GreyLookup(source, lut);
        CopyPageIn(source, access, *type, i, w, h, line, invertBits, convertPalette, mapGrey ? lut : nullptr,
                   quirks.topDown, quirks.masks);
        fi.FreeConverted();
        if (fi.locked != nullptr) {
            FreeImage_UnlockPage(fi.multi, fi.locked, FALSE);
            fi.locked = nullptr;
        }
        fi.FreeDecodedPage();
    }

    const std::string& name;
    StImgLoadCfg settings;
    const CInputFile& file;
    const Impl::StFileStamp opened;
    StFreeImageFile handle;
    StReaderQuirks quirks;
    std::int64_t tiffPages = 0;  // the pages the first walk of a TIFF found
    Impl::StFileStamp tiffOpened;  // a TIFF's stamp before that walk
    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
    StFiObjects fi;
    CFileBytes ownBytes;  // where the file is not held
    std::unique_ptr<CGifFrames> gifFrames;
    std::unique_ptr<Impl::CRasterBody> body;
    std::uint64_t iconAt = 0;  // of an icon's single plain 24-bit bitmap (see PlainIconBitmapAt), else 0
    bool decoded = false;  // fi.header holds pixels decoded here
    std::int64_t w = 0, h = 0;
    unsigned line = 0;
    std::vector<StTiffTags> fileTags;
    StTiffTags first;
    bool tiffTags = false;
    FREE_IMAGE_COLOR_TYPE colourType = FIC_MINISBLACK;
    double sx = 1.0, sy = 1.0;
    bool spacingFound = false;
    FREE_IMAGE_TYPE headerType = FIT_UNKNOWN;
    std::unique_ptr<CTiffDirectPages> direct;
    std::unique_ptr<CTiffPagesDecodedHere> ownPages;
    std::int64_t pages = 1;
    FIBITMAP* page = nullptr;
    bool convertPalette = false;
    const IImage::CType* type = nullptr;
};
}  // namespace

CImage* CImageIo2::Load(const char* path, StImgLoadCfg settings) {
    const std::string name(path ? path : "");
    const EnImageFormat nameFormat = GetFormatForName(name.c_str());
    if (nameFormat == IMGFMT_PEXA || nameFormat == IMGFMT_PEXA_GZ) {
        CImageFormatPexa3d format(name.c_str(), 1, nameFormat == IMGFMT_PEXA_GZ);
        std::unique_ptr<CImage> image(format.Image());
        image->Attributes().SetEntry("image_path", new CValueString(name.c_str()));
        return image.release();
    }

    // One open, without blocking on a FIFO; every check and FreeImage read
    // that descriptor.
    const CInputFile file(name.c_str());
    const Impl::StFileStamp opened = Impl::FileStampOf(file.Descriptor());
    auto read = [&](const Impl::StFileStamp& stamp, const StImgLoadCfg& cfg) {
        CFileLoad load(file, stamp, name, cfg);
        load.CheckHeaders();
        try {
            load.StartOwnDecoders();
            load.LoadLibraryHeader();
            load.CheckHeader();
            load.ChoosePageRoute();
            Impl::RunLoadMomentSeam(Impl::EnLoadMoment::BodyStarts);
            load.ReadFirstPage();
            std::unique_ptr<CImage> image = load.CreateImage();
            if (FITAG* tag = load.MetadataTag()) UnpackMetadata(cfg.metadata, *image, tag);
            load.ApplySpacing(*image);
            load.ReadPages(*image);
            load.CheckUnchangedAfterRead();
            return image;
        } catch (const CException&) {
            throw;  // the caller sees the error's own class
        }
    };
    std::unique_ptr<CImage> image = read(opened, settings);
    // (The second read of a file whose status-change time moved takes no
    // progress steps.)
    StImgLoadCfg again = settings;
    again.progress = nullptr;
    Impl::CheckReadAgainWhereStatusChanged(file.Descriptor(), name.c_str(), c_fnLoad, opened, *image,
                                           [&] { return read(Impl::FileStampOf(file.Descriptor()), again); });
    image->Attributes().SetEntry("image_path", new CValueString(name.c_str()));
    return image.release();
}

}  // namespace TELV

namespace TELV::Impl {
StSinkCalls& SinkCallsForTest() { return t_sinkCalls; }
StLoadReads& LoadReadsForTest() { return t_loadReads; }
void ShortWritesForTest(std::size_t bytes) { t_writeLimit = bytes; }
}  // namespace TELV::Impl
