/*
 * Turns frames held top row first into bottom-up buffers and passes them, raw or compressed, to
 * the RIFF writer. StartEncoding checks and copies the format, sizes one frame buffer and opens
 * the file; AddFrame refills that buffer for each frame; FinishEncoding builds both headers from
 * the copied format and the period. Whether the writer has a file open is the encoder's only state
 * flag: without one, AddFrame and FinishEncoding return at once. The two Impl functions also serve
 * CVideoEncoderVfw.
 */
#include "korlib2image/VideoIO/CVideoEncoderAviKor.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include "korlib2core/System/CException.h"
#include "korlib2image/VideoIO/IVideoCompressor.h"

namespace TELV {

namespace Impl {

void CheckFrameFormat(const StBitmapInfo* format, const char* function, std::uint64_t& rowBytes,
                      std::uint64_t& rows) {
    // The null test has to come first because the other conditions read the header. A negative
    // height, the DIB mark of a top-down bit map, is refused as well, since the writers do the row
    // reversal themselves.
    if (format == nullptr || format->bmiHeader.biSize < sizeof(StBitmapInfoHeader) ||
        format->bmiHeader.biWidth <= 0 || format->bmiHeader.biHeight <= 0 || format->bmiHeader.biBitCount == 0)
        throw CExBadParam(TELV_EXLOC0(function), "Invalid frame format!");
    // Bits are rounded up to whole bytes per pixel and rows get no padding to 4 bytes: 24 bits at
    // width 5 give 3 x 5 = 15 bytes, and 15 bits count as 2 bytes per pixel.
    rowBytes = (static_cast<std::uint64_t>(format->bmiHeader.biBitCount) + 7) / 8 *
               static_cast<std::uint64_t>(format->bmiHeader.biWidth);
    rows = static_cast<std::uint64_t>(format->bmiHeader.biHeight);
    if (rowBytes * rows > 0xFFFFFFFFu) throw CExBadParam(TELV_EXLOC0(function), "Invalid frame format!");
}

// For example, 40000 microseconds and 1228800 bytes per frame give 25 x 1228800 = 30720000. A
// period of 0 gives 0 instead of a division by zero.
std::uint32_t MaxBytesPerSecond(std::uint32_t periodMicroseconds, std::uint32_t imageSize) {
    if (periodMicroseconds == 0) return 0;
    const double perSecond = 1.0 / (periodMicroseconds / 1000000.0) * imageSize;
    // The cap comes before the cast because converting a double beyond the range of the target
    // integer is undefined.
    return perSecond >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(perSecond);
}

}  // namespace Impl

namespace {
constexpr const char* c_fnStart = "TELV::CVideoEncoderAviKor::StartEncoding";
}

CVideoEncoderAviKor::CVideoEncoderAviKor() = default;

CVideoEncoderAviKor::~CVideoEncoderAviKor() {
    if (m_bOwnsCompressor) delete m_pCompressor;
    m_writer.Abandon();
}

void CVideoEncoderAviKor::SetCompressor(IVideoCompressor* compressor, bool owns) {
    // Passing the compressor already held must not delete it; such a call only changes who owns
    // it.
    if (m_bOwnsCompressor && m_pCompressor != compressor) delete m_pCompressor;
    m_pCompressor = compressor;
    m_bOwnsCompressor = compressor != nullptr && owns;
}

// Valid only once StartEncoding has filled m_format with at least the 40 header bytes; AddFrame
// and FinishEncoding therefore test IsOpen before they call it.
const StBitmapInfoHeader& CVideoEncoderAviKor::Header() const {
    return reinterpret_cast<const StBitmapInfoHeader&>(*m_format.data());
}

void CVideoEncoderAviKor::StartEncoding(const char* fileName, const StBitmapInfo* format,
                                        std::uint32_t periodMicroseconds) {
    std::uint64_t rowBytes = 0, rows = 0;
    Impl::CheckFrameFormat(format, c_fnStart, rowBytes, rows);
    const std::uint32_t formatBytes = format->bmiHeader.biSize;
    if (!Impl::CAviRiffWriter::FormatFits(formatBytes))
        throw CExBadParam(TELV_EXLOC0(c_fnStart), "The format block does not fit the header area!");
    if (periodMicroseconds == 0) throw CExBadParam(TELV_EXLOC0(c_fnStart), "Invalid frame period!");

    // Members change only from here on, after every argument check has passed. The copy reads
    // biSize bytes from the caller's pointer, so anything that size counts beyond the 40-byte
    // header must lie directly behind it.
    m_nPeriod = periodMicroseconds;
    m_format.assign(reinterpret_cast<const unsigned char*>(format),
                    reinterpret_cast<const unsigned char*>(format) + formatBytes);
    m_frame.assign(static_cast<size_t>(rowBytes * rows), 0);
    if (!m_writer.Open(fileName)) throw CException(TELV_EXLOC0(c_fnStart), "Could not open file!");
    if (m_pCompressor) m_pCompressor->StartCompression(format);
}

// A failed write is not reported here: the writer remembers it and FinishEncoding throws.
void CVideoEncoderAviKor::AddFrame(const void* frame) {
    if (!m_writer.IsOpen() || frame == nullptr) return;
    const StBitmapInfoHeader& h = Header();
    // The same formula as in CheckFrameFormat, applied to the copied format, so rows x rowBytes is
    // exactly the size given to m_frame. The caller's frame must hold as many bytes. With 3 rows,
    // buffer rows 0, 1, 2 take source rows 2, 1, 0.
    const size_t rowBytes = (static_cast<size_t>(h.biBitCount) + 7) / 8 * static_cast<size_t>(h.biWidth);
    const auto rows = static_cast<size_t>(h.biHeight);
    const auto* src = static_cast<const unsigned char*>(frame);
    // The buffer's first row is the frame's last.
    for (size_t r = 0; r < rows; ++r) std::memcpy(&m_frame[r * rowBytes], src + (rows - 1 - r) * rowBytes, rowBytes);
    if (m_pCompressor == nullptr) {
        m_writer.AddChunk(MakeFourCC('0', '0', 'd', 'b'), m_frame.data(), static_cast<std::uint32_t>(m_frame.size()),
                          Impl::CAviRiffWriter::KEYFRAME);
    } else {
        // Compression has to run before the data, size and key frame queries below, which describe
        // the latest frame.
        m_pCompressor->CompressFrame(m_frame.data());
        m_writer.AddChunk(MakeFourCC('0', '0', 'd', 'c'), m_pCompressor->FrameData(), m_pCompressor->FrameSize(),
                          m_pCompressor->IsKeyFrame() ? Impl::CAviRiffWriter::KEYFRAME : 0);
    }
}

void CVideoEncoderAviKor::FinishEncoding() {
    if (!m_writer.IsOpen()) return;
    if (m_pCompressor) m_pCompressor->FinishCompression();

    const StBitmapInfo* written = reinterpret_cast<const StBitmapInfo*>(m_format.data());
    std::uint32_t writtenBytes = static_cast<std::uint32_t>(m_format.size());
    // A compressor's format replaces the caller's in the file. StartEncoding measured only the
    // caller's block, so this one needs its own size test before the headers are written.
    if (m_pCompressor && m_pCompressor->StreamFormat()) {
        written = m_pCompressor->StreamFormat();
        writtenBytes = written->bmiHeader.biSize;
        if (!Impl::CAviRiffWriter::FormatFits(writtenBytes)) {
            m_writer.Abandon();
            throw CExBadParam(TELV_EXLOC0("TELV::CVideoEncoderAviKor::FinishEncoding"),
                              "The format block does not fit the header area!");
        }
    }
    // Buffer sizes, data rate and frame rectangle come from the caller's format, whereas the main
    // header's width and height come from the format written to the file.
    const StBitmapInfoHeader& caller = Header();

    StAviMainHeader main{};
    main.dwMicroSecPerFrame = m_nPeriod;
    main.dwMaxBytesPerSec = Impl::MaxBytesPerSecond(m_nPeriod, caller.biSizeImage);
    main.dwFlags = 0x810;  // has an index, chunk types can be trusted
    main.dwStreams = 1;
    main.dwSuggestedBufferSize = caller.biSizeImage;
    main.dwWidth = static_cast<std::uint32_t>(written->bmiHeader.biWidth);
    main.dwHeight = static_cast<std::uint32_t>(written->bmiHeader.biHeight);

    StAviStreamHeader stream{};
    stream.fccType = MakeFourCC('v', 'i', 'd', 's');
    stream.fccHandler = m_pCompressor ? m_pCompressor->FccHandler() : MakeFourCC('D', 'I', 'B', ' ');
    // rate / scale frames per second: the period in microseconds over a
    // million, reduced.
    const std::uint32_t g = std::gcd(m_nPeriod, 1000000u);
    // A period of 40000 has the divisor 40000 and gives scale 1, rate 25; 33367 shares no divisor
    // with a million and stays 33367 / 1000000, about 29.97 frames per second. StartEncoding
    // refuses a period of 0, so the scale is at least 1.
    stream.dwScale = m_nPeriod / g;
    stream.dwRate = 1000000u / g;
    stream.dwSuggestedBufferSize = caller.biSizeImage;
    stream.rcFrame.right = static_cast<std::int16_t>(caller.biWidth);
    stream.rcFrame.bottom = static_cast<std::int16_t>(caller.biHeight);

    m_writer.Finish(written, writtenBytes, main, stream);
    // This one test covers every write since Open, those of AddFrame included.
    if (m_writer.Failed())
        throw CExIo(TELV_EXLOC0("TELV::CVideoEncoderAviKor::FinishEncoding"),
                    m_writer.WithFailure("Error writing the AVI file!").c_str());
}

}  // namespace TELV
