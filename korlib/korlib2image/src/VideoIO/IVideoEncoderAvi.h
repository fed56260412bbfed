// A writer of AVI videos, frame by frame.
#pragma once

#include <cstdint>

#include "korlib2image/VideoIO/AviTypes.h"

namespace TELV {

class IVideoCompressor;

// Idle until StartEncoding, writing until FinishEncoding, then idle again.
// SetCompressor is called while idle; every frame has the format given to
// StartEncoding and is held top row first.
class IVideoEncoderAvi {
public:
    virtual ~IVideoEncoderAvi() = default;
    // Uses the compressor (null for none) for the following movie; the
    // encoder deletes it when owns is true.
    virtual void SetCompressor(IVideoCompressor* compressor, bool owns) = 0;
    // Creates the file; the format block is copied (its header-size field of bytes).
    virtual void StartEncoding(const char* fileName, const StBitmapInfo* format, std::uint32_t periodMicroseconds) = 0;
    virtual void FinishEncoding() = 0;
    virtual void AddFrame(const void* frame) = 0;
};

}  // namespace TELV
