/*
 * Writes an AVI file in one pass, with its headers filled in last. Open reserves a zeroed area at
 * the front, AddChunk appends each data chunk and notes it in m_index, and Finish appends that
 * index, then seeks back to write the headers, whose sizes and counts are known only then. A
 * failed write doesn't stop the sequence: it sets m_bFailed, and WithFailure adds the first error
 * to a message.
 */
#include "korlib2image/VideoIO/AviRiffWriter.h"

#include <cstring>

namespace TELV::Impl {

// Odd formats count their pad byte: 41 bytes need 42. Finish relies on this limit without testing
// it.
bool CAviRiffWriter::FormatFits(std::uint32_t formatBytes) {
    return formatBytes + (formatBytes & 1u) <= MAX_FORMAT_BYTES;
}

bool CAviRiffWriter::Open(const char* fileName) {
    m_pFile.reset();
    m_index.clear();
    m_nMovieData = 0;
    m_bFailed = false;
    m_failure.clear();
    auto file = std::make_unique<CAtomicOStream>(fileName ? fileName : "");
    if (!file->is_open()) return false;
    m_pFile = std::move(file);
    const std::vector<char> zeros(HEADER_AREA, 0);
    // A failure here shows in m_bFailed, not in the result.
    Put(zeros.data(), zeros.size());
    return true;
}

void CAviRiffWriter::Put(const void* data, std::size_t n) {
    if (!m_pFile) return;
    m_pFile->write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!m_pFile->good()) Fail();
}

void CAviRiffWriter::AddChunk(std::uint32_t id, const void* data, std::uint32_t size, std::uint32_t flags) {
    if (!m_pFile) return;
    // Taken before the id is written, so the index holds the chunk header's offset from the start
    // of the file.
    const std::streamoff at = m_pFile->tellp();
    StAviIndexEntry entry{id, flags, static_cast<std::uint32_t>(at), size};
    Put32(id);
    Put32(size);
    if (size > 0) Put(data, size);
    // RIFF chunks start on even offsets.
    if (size & 1u) {
        const char pad = 0;
        Put(&pad, 1);
    }
    m_nMovieData += 8 + size + (size & 1u);
    m_index.push_back(entry);
}

void CAviRiffWriter::Finish(const void* format, std::uint32_t formatBytes, StAviMainHeader main,
                            StAviStreamHeader stream) {
    if (!m_pFile) return;
    const auto n = static_cast<std::uint32_t>(m_index.size());
    Put32(MakeFourCC('i', 'd', 'x', '1'));
    Put32(16 * n);
    if (n > 0) Put(m_index.data(), m_index.size() * sizeof(StAviIndexEntry));
    const std::uint32_t movie = m_nMovieData + 4;

    main.cb = 56;
    main.dwTotalFrames = n;
    stream.cb = 56;
    stream.dwLength = n;
    const std::uint32_t pad = formatBytes & 1u;

    m_pFile->seekp(0);
    Put32(MakeFourCC('R', 'I', 'F', 'F'));
    // File size less 8: one 5-byte chunk gives m_nMovieData 14 and movie 18, so 16 + 18 + 2044 =
    // 2078 in a file of 2086.
    Put32(16 * n + movie + 2044);
    Put32(MakeFourCC('A', 'V', 'I', ' '));
    Put32(MakeFourCC('L', 'I', 'S', 'T'));
    Put32(formatBytes + pad + 152);
    Put32(MakeFourCC('h', 'd', 'r', 'l'));
    Put32(MakeFourCC('a', 'v', 'i', 'h'));
    // No separate size is written after the id, as cb supplies it.
    Put(&main, sizeof main);
    Put32(MakeFourCC('L', 'I', 'S', 'T'));
    Put32(formatBytes + pad + 76);
    Put32(MakeFourCC('s', 't', 'r', 'l'));
    Put32(MakeFourCC('s', 't', 'r', 'h'));
    Put(&stream, sizeof stream);
    Put32(MakeFourCC('s', 't', 'r', 'f'));
    Put32(formatBytes);
    if (formatBytes > 0) Put(format, formatBytes);
    if (pad) {
        const char zero = 0;
        Put(&zero, 1);
    }
    Put32(MakeFourCC('J', 'U', 'N', 'K'));
    // Shrinks as the format grows, so that the movie list stays at 2036 and its 12 bytes end at
    // 2048.
    Put32(MAX_FORMAT_BYTES - formatBytes - pad);
    // The JUNK data stays as the zeros reserved at the start.
    m_pFile->seekp(2036);
    Put32(MakeFourCC('L', 'I', 'S', 'T'));
    Put32(movie);
    Put32(MakeFourCC('m', 'o', 'v', 'i'));
    // Fail reads the stream's error, so it must come before the reset.
    if (!m_pFile->Close()) Fail();
    m_pFile.reset();
}

void CAviRiffWriter::Fail() {
    m_bFailed = true;
    if (m_failure.empty() && m_pFile) m_failure = m_pFile->Error();
}

std::string CAviRiffWriter::WithFailure(const char* text) const {
    return m_failure.empty() ? std::string(text) : std::string(text) + " (" + m_failure + ")";
}

void CAviRiffWriter::Abandon() {
    // Closes without index or headers, leaving the reserved zeros; after a failure the stream is
    // dropped without Close.
    if (m_pFile && !m_bFailed) m_pFile->Close();
    m_pFile.reset();
}

}  // namespace TELV::Impl
