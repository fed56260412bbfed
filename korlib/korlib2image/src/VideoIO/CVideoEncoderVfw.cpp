/*
 * Writes AVI movies whose headers, format block and frame buffer are all prepared before the first
 * frame. StartEncoding wraps Start, which does the work, and releases the file when it fails;
 * AddFrame reverses the rows, appends one chunk and reports a write failure at once;
 * FinishEncoding hands the stored records to the RIFF writer and then cleans up. A compressor must
 * be set before StartEncoding, because its codec code and stream format are read there.
 */
#include "korlib2image/VideoIO/CVideoEncoderVfw.h"

#include <algorithm>
#include <cstring>

#include "korlib2core/System/CException.h"
#include "korlib2image/VideoIO/CVideoEncoderAviKor.h"
#include "korlib2image/VideoIO/IVideoCompressor.h"

namespace TELV {

namespace {
constexpr const char* c_fnStart = "TELV::CVideoEncoderVfw::StartEncoding";
}

CVideoEncoderVfw::CVideoEncoderVfw() = default;

CVideoEncoderVfw::~CVideoEncoderVfw() {
    if (m_bOwnsCompressor) delete m_pCompressor;
    m_writer.Abandon();
}

void CVideoEncoderVfw::SetCompressor(IVideoCompressor* compressor, bool owns) {
    // The same pointer may be set again without losing the object; only its ownership changes
    // then.
    if (m_bOwnsCompressor && m_pCompressor != compressor) delete m_pCompressor;
    m_pCompressor = compressor;
    m_bOwnsCompressor = compressor != nullptr && owns;
}

void CVideoEncoderVfw::Cleanup() {
    m_writer.Abandon();
    m_frame.Free();
}

void CVideoEncoderVfw::StartEncoding(const char* fileName, const StBitmapInfo* format,
                                     std::uint32_t periodMicroseconds) {
    // Start opens the file before its later checks, so a bad period, an oversized format block or
    // a compressor that refuses to start would otherwise leave it open. Cleanup runs first, then
    // the failure travels on as the root of the new exception.
    try {
        Start(fileName, format, periodMicroseconds);
    } catch (const CException& e) {
        Cleanup();
        throw CException(TELV_EXLOC0(c_fnStart), e, nullptr);
    }
}

void CVideoEncoderVfw::Start(const char* fileName, const StBitmapInfo* format, std::uint32_t periodMicroseconds) {
    std::uint64_t rowBytes = 0, rows = 0;
    Impl::CheckFrameFormat(format, c_fnStart, rowBytes, rows);
    if (!m_writer.Open(fileName)) throw CException(TELV_EXLOC0(c_fnStart), "Can't create AVI file!");
    m_nFrame = 0;

    const StBitmapInfoHeader& h = format->bmiHeader;
    m_stream = StAviStreamHeader{};
    m_stream.fccType = MakeFourCC('v', 'i', 'd', 's');
    m_stream.fccHandler = m_pCompressor ? m_pCompressor->FccHandler() : MakeFourCC('D', 'I', 'B', ' ');
    // The division drops the rest: 33367 becomes 33, so the stream runs at 1000 / 33, about 30.3
    // frames per second. A period of 999 becomes 0 and is refused below.
    m_stream.dwScale = periodMicroseconds / 1000;  // whole milliseconds
    m_stream.dwRate = 1000;
    m_stream.dwSuggestedBufferSize = h.biSizeImage;
    m_stream.rcFrame.right = static_cast<std::int16_t>(h.biWidth);
    m_stream.rcFrame.bottom = static_cast<std::int16_t>(h.biHeight);

    // An image size of 0 is allowed for uncompressed bit maps: the rows then
    // make the frame.
    m_nImageSize = h.biSizeImage != 0 ? h.biSizeImage : static_cast<std::uint32_t>(rowBytes * rows);
    // The buffer keeps this size for the whole movie and is cleared only here; AddFrame overwrites
    // just the part that whole rows fill.
    m_frame.Resize(m_nImageSize);
    m_frame.Set(0);
    m_nRowBytes = rowBytes;
    m_nRows = rows;
    if (m_stream.dwScale == 0) throw CException(TELV_EXLOC0(c_fnStart), "Error creating AVI stream!");

    // The compressor is asked for its format before StartCompression is called at the end, so it
    // must be able to give one by now.
    const StBitmapInfo* streamFormat = m_pCompressor && m_pCompressor->StreamFormat() ? m_pCompressor->StreamFormat()
                                                                                       : format;
    // The sum is formed in 64 bits because the colour count alone could overflow 32 bits, and it
    // is compared with the 32-bit limit before the cast so that a truncated value cannot pass. A
    // 40-byte header with 256 colours gives 40 + 1024 = 1064 bytes, which must be readable behind
    // the pointer.
    const std::uint64_t formatBytes =
        std::uint64_t(streamFormat->bmiHeader.biSize) + 4ull * streamFormat->bmiHeader.biClrUsed;
    if (formatBytes > 0xFFFFFFFFu || !Impl::CAviRiffWriter::FormatFits(static_cast<std::uint32_t>(formatBytes)))
        throw CException(TELV_EXLOC0(c_fnStart), "Error setting stream format!");
    m_format.assign(reinterpret_cast<const unsigned char*>(streamFormat),
                    reinterpret_cast<const unsigned char*>(streamFormat) + formatBytes);

    m_main = StAviMainHeader{};
    // Taken from the rounded scale, not from the argument, so that both headers state the same
    // speed: 33367 is written as 33000.
    m_main.dwMicroSecPerFrame = m_stream.dwScale * 1000;
    m_main.dwMaxBytesPerSec = Impl::MaxBytesPerSecond(m_main.dwMicroSecPerFrame, m_nImageSize);
    m_main.dwFlags = 0x810;
    m_main.dwStreams = 1;
    m_main.dwSuggestedBufferSize = m_nImageSize;
    m_main.dwWidth = static_cast<std::uint32_t>(streamFormat->bmiHeader.biWidth);
    m_main.dwHeight = static_cast<std::uint32_t>(streamFormat->bmiHeader.biHeight);

    if (m_pCompressor) m_pCompressor->StartCompression(format);
}

void CVideoEncoderVfw::AddFrame(const void* frame) {
    if (!m_writer.IsOpen() || frame == nullptr) return;
    const auto* src = static_cast<const unsigned char*>(frame);
    // Rows from the last one upwards until the buffer holds the image size;
    // never more rows than the frame has.
    const std::uint64_t fit = m_nRowBytes > 0 ? m_nImageSize / m_nRowBytes : 0;
    // With an image size of 1000, rows of 300 bytes and 4 rows, 3 rows fit: source rows 3, 2 and 1
    // fill 900 bytes. The limit to m_nRows keeps the unsigned source index below from wrapping
    // when the image size exceeds the frame.
    const std::uint64_t copy = std::min(fit, m_nRows);
    for (std::uint64_t r = 0; r < copy; ++r)
        std::memcpy(m_frame.Ptr() + r * m_nRowBytes, src + (m_nRows - 1 - r) * m_nRowBytes, m_nRowBytes);
    if (m_pCompressor == nullptr) {
        m_writer.AddChunk(MakeFourCC('0', '0', 'd', 'b'), m_frame.Ptr(), static_cast<std::uint32_t>(m_frame.Size()),
                          Impl::CAviRiffWriter::KEYFRAME);
    } else {
        m_pCompressor->CompressFrame(m_frame.Ptr());
        m_writer.AddChunk(MakeFourCC('0', '0', 'd', 'c'), m_pCompressor->FrameData(), m_pCompressor->FrameSize(),
                          m_pCompressor->IsKeyFrame() ? Impl::CAviRiffWriter::KEYFRAME : 0);
    }
    // The writer's failure flag covers everything since Open, so once a write has failed, later
    // calls throw here too.
    if (m_writer.Failed())
        throw CException(TELV_EXLOC0("TELV::CVideoEncoderVfw::AddFrame"),
                         m_writer.WithFailure("Error while adding frame to avi!").c_str());
    ++m_nFrame;
}

void CVideoEncoderVfw::FinishEncoding() {
    if (!m_writer.IsOpen()) return;
    if (m_pCompressor) m_pCompressor->FinishCompression();
    m_writer.Finish(m_format.data(), static_cast<std::uint32_t>(m_format.size()), m_main, m_stream);
    // Result and text are fetched before Cleanup abandons the writer that holds them; throwing
    // comes last, so file and buffer are released in either case.
    const bool failed = m_writer.Failed();
    const std::string message = m_writer.WithFailure("Error writing the AVI file!");
    Cleanup();
    if (failed) throw CExIo(TELV_EXLOC0("TELV::CVideoEncoderVfw::FinishEncoding"), message.c_str());
}

}  // namespace TELV
