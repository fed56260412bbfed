// The second AVI writer: the stream rules of the system's video file
// services, written by the library's own RIFF writer.
#pragma once

#include <cstdint>

#include "korlib2core/System/CBuffer.h"
#include "korlib2image/VideoIO/AviRiffWriter.h"
#include "korlib2image/VideoIO/IVideoEncoderAvi.h"

namespace TELV {

// Differences from CVideoEncoderAviKor: the stream's scale is the frame
// period in whole milliseconds and its rate 1000; the stream format block is
// the header plus 4 bytes per palette colour used; a frame is the format's
// image size in bytes (rows copied bottom-up until it is full); the movie is
// finished and released by Cleanup. Failures of StartEncoding release what
// was opened and are thrown again as a CException whose root is the first
// failure: "Can't create AVI file!", "Error creating AVI stream!" (a period
// below one millisecond), "Error setting stream format!" (a format block that
// does not fit the header area). AddFrame throws "Error while adding frame to
// avi!" when the write fails.
class CVideoEncoderVfw : public IVideoEncoderAvi {
public:
    CVideoEncoderVfw();
    ~CVideoEncoderVfw() override;
    CVideoEncoderVfw(const CVideoEncoderVfw&) = delete;
    CVideoEncoderVfw& operator=(const CVideoEncoderVfw&) = delete;

    void SetCompressor(IVideoCompressor* compressor, bool owns) override;
    void StartEncoding(const char* fileName, const StBitmapInfo* format, std::uint32_t periodMicroseconds) override;
    void FinishEncoding() override;
    void AddFrame(const void* frame) override;

protected:
    // Releases the file (unfinished) and empties the frame buffer.
    void Cleanup();

private:
    void Start(const char* fileName, const StBitmapInfo* format, std::uint32_t periodMicroseconds);

    Impl::CAviRiffWriter m_writer;
    std::int32_t m_nFrame = 0;          // next frame number
    std::uint32_t m_nImageSize = 0;
    std::uint64_t m_nRowBytes = 0;
    std::uint64_t m_nRows = 0;
    CBuffer m_frame;
    std::vector<unsigned char> m_format;  // the stream format block
    StAviMainHeader m_main{};
    StAviStreamHeader m_stream{};
    IVideoCompressor* m_pCompressor = nullptr;
    bool m_bOwnsCompressor = false;
};

}  // namespace TELV
