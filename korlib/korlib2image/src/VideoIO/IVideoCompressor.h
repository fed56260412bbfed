// A compressor of video frames, used by the AVI writers.
#pragma once

#include <cstdint>

#include "korlib2image/VideoIO/AviTypes.h"

namespace TELV {

// A sequence of frames of one format: StartCompression, CompressFrame for
// every frame (bottom-up DIB rows), FinishCompression. After each frame the
// compressed bytes are FrameData / FrameSize and IsKeyFrame tells whether the
// frame stands alone.
class IVideoCompressor {
public:
    virtual ~IVideoCompressor() = default;
    virtual void StartCompression(const StBitmapInfo* inputFormat) = 0;
    virtual void CompressFrame(const void* frameBits) = 0;
    virtual void FinishCompression() = 0;
    // The codec's four-character code, for the stream header.
    virtual std::uint32_t FccHandler() const = 0;
    // The format block of the compressed frames.
    virtual const StBitmapInfo* StreamFormat() const = 0;
    virtual const void* FrameData() const = 0;
    virtual std::uint32_t FrameSize() const = 0;
    virtual bool IsKeyFrame() const = 0;
};

}  // namespace TELV
