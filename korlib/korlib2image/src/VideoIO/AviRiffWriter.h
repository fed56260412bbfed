// The RIFF AVI file writer shared by the AVI encoders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2image/VideoIO/AviTypes.h"

namespace TELV::Impl {

// Writes one video stream:
//
//   offset 0     RIFF <size> "AVI "
//          12    LIST <F + 152> "hdrl"  avih <main header>
//          88    LIST <F + 76> "strl"   strh <stream header>  strf <F> <format block>
//          172+F JUNK <1856 - F> zero bytes
//          2036  LIST <M> "movi"  the frame chunks (id, size, data, a pad byte after odd data)
//                idx1 <16 n> one index entry per frame
//
// The 2048-byte header area is reserved with zeros when the movie starts and
// filled when it finishes, so the format block may be at most 1856 bytes
// (1855 when its length is odd: the strf chunk then takes a pad byte). M
// counts the "movi" type and every frame chunk with its header and pad byte.
class CAviRiffWriter {
public:
    static constexpr std::uint32_t HEADER_AREA = 2048;
    static constexpr std::uint32_t MAX_FORMAT_BYTES = 1856;
    static constexpr std::uint32_t KEYFRAME = 0x10;

    CAviRiffWriter() = default;
    CAviRiffWriter(const CAviRiffWriter&) = delete;
    CAviRiffWriter& operator=(const CAviRiffWriter&) = delete;

    // Whether a format block of that many bytes fits the header area.
    static bool FormatFits(std::uint32_t formatBytes);

    // Starts the file beside the target (which keeps its content until
    // Finish) and reserves the header area; false when it cannot be made or
    // the target is no regular file (a FIFO or device is never opened).
    bool Open(const char* fileName);
    bool IsOpen() const { return m_pFile != nullptr; }

    // Appends one chunk of the movie list and its index entry.
    void AddChunk(std::uint32_t id, const void* data, std::uint32_t size, std::uint32_t flags);

    // Writes the index and the header area and puts the file in the target's
    // place; after a failed write the target stays as it was. The total
    // frame count and the stream length of the records are set here.
    void Finish(const void* format, std::uint32_t formatBytes, StAviMainHeader main, StAviStreamHeader stream);

    // Puts an unfinished file in the target's place as it is (without its
    // headers and index), unless a write failed.
    void Abandon();

    // Whether any write failed since Open.
    bool Failed() const { return m_bFailed; }
    // The text followed by the first failure of the file, with its cause, in
    // parentheses: "<text> (Error writing file '<name>' (<reason>)!)"; the
    // text alone when no failure was recorded.
    std::string WithFailure(const char* text) const;
    std::uint32_t FrameCount() const { return static_cast<std::uint32_t>(m_index.size()); }
    std::uint32_t MovieDataSize() const { return m_nMovieData; }

private:
    void Put(const void* data, std::size_t n);
    void Put32(std::uint32_t v) { Put(&v, 4); }
    void Fail();

    std::unique_ptr<CAtomicOStream> m_pFile;
    std::vector<StAviIndexEntry> m_index;
    std::uint32_t m_nMovieData = 0;  // frame chunks so far (the "movi" type is added at the end)
    bool m_bFailed = false;
    std::string m_failure;  // the file's first error text
};

}  // namespace TELV::Impl
