// The library's own AVI writer.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2image/VideoIO/AviRiffWriter.h"
#include "korlib2image/VideoIO/IVideoEncoderAvi.h"

namespace TELV {

// Writes uncompressed ("00db", rows bottom-up, (bit count + 7) / 8 x width
// bytes per row, no padding) or compressed ("00dc") frames into a RIFF AVI
// file of the layout of Impl::CAviRiffWriter:
//
//   StBitmapInfo info{};                     // 32-bit frames of 640 x 480
//   info.bmiHeader = {44, 640, 480, 1, 32, gBI_RGB, 640 * 480 * 4, 0, 0, 0, 0};
//   CVideoEncoderAviKor avi;
//   avi.StartEncoding("movie.avi", &info, 40000);   // 25 frames per second
//   for (...) avi.AddFrame(pixels);                 // top row first
//   avi.FinishEncoding();
//
// The frame period stands in the main header and sets the stream's rate:
// scale / rate is the period in seconds (both divided by their greatest
// common divisor), so players show the movie at the speed asked for. The
// stream's frame rectangle is the frame size.
class CVideoEncoderAviKor : public IVideoEncoderAvi {
public:
    CVideoEncoderAviKor();
    // Deletes an owned compressor; an unfinished movie stays without headers.
    ~CVideoEncoderAviKor() override;
    CVideoEncoderAviKor(const CVideoEncoderAviKor&) = delete;
    CVideoEncoderAviKor& operator=(const CVideoEncoderAviKor&) = delete;

    void SetCompressor(IVideoCompressor* compressor, bool owns) override;
    // CExBadParam "Invalid frame format!" for a format block shorter than its
    // 40-byte header or without positive extents, "The format block does not
    // fit the header area!" beyond 1856 bytes, "Invalid frame period!" for a
    // period of 0 (all before the file is touched); CException "Could not
    // open file!".
    void StartEncoding(const char* fileName, const StBitmapInfo* format, std::uint32_t periodMicroseconds) override;
    // CExIo "Error writing the AVI file!" when any write failed, followed by
    // the first failure and its cause in parentheses.
    void FinishEncoding() override;
    void AddFrame(const void* frame) override;

    std::uint32_t FrameCount() const { return m_writer.FrameCount(); }
    // Bytes of the movie list so far (chunk headers and data).
    std::uint32_t MovieDataSize() const { return m_writer.MovieDataSize(); }

private:
    const StBitmapInfoHeader& Header() const;

    Impl::CAviRiffWriter m_writer;
    std::uint32_t m_nPeriod = 0;
    std::vector<unsigned char> m_format;  // copy of the caller's format block
    std::vector<unsigned char> m_frame;   // the current frame, bottom-up
    IVideoCompressor* m_pCompressor = nullptr;
    bool m_bOwnsCompressor = false;
};

namespace Impl {

// The checks shared by the writers: a readable information header with
// positive extents; returns the row length and the row count.
void CheckFrameFormat(const StBitmapInfo* format, const char* function, std::uint64_t& rowBytes,
                      std::uint64_t& rows);
// (1 / (period / 1000000)) x image size, truncated, at most 2^32 - 1.
std::uint32_t MaxBytesPerSecond(std::uint32_t periodMicroseconds, std::uint32_t imageSize);

}  // namespace Impl

}  // namespace TELV
