// A video compressor over the system's video compression manager.
#pragma once

#include <cstdint>

#include "korlib2image/VideoIO/IVideoCompressor.h"

namespace TELV {

// The caller's compression settings: the codec's four-character code and the
// format block of the compressed frames, with the codec opened by the caller.
struct StCompVars {
    std::uint32_t fccHandler = 0;
    const StBitmapInfo* lpbiOut = nullptr;
};

// The video compression manager exists only on Windows. On this platform
// StartCompression throws CException "Failed to initialize compressor!" and
// CompressFrame "Failed to compress frame!", each with a CExUnimp root that
// says the manager is not available; FinishCompression does nothing. The
// codec code and the output format come from the settings record.
class CVideoCompressorVcm : public IVideoCompressor {
public:
    explicit CVideoCompressorVcm(StCompVars* settings);
    ~CVideoCompressorVcm() override;
    CVideoCompressorVcm(const CVideoCompressorVcm&) = delete;
    CVideoCompressorVcm& operator=(const CVideoCompressorVcm&) = delete;

    void StartCompression(const StBitmapInfo* inputFormat) override;
    void CompressFrame(const void* frameBits) override;
    void FinishCompression() override;
    std::uint32_t FccHandler() const override;
    const StBitmapInfo* StreamFormat() const override;
    const void* FrameData() const override { return m_pFrame; }
    std::uint32_t FrameSize() const override { return m_nFrameSize; }
    bool IsKeyFrame() const override { return m_bKeyFrame; }

    // Whether the compression manager exists on this platform (false).
    static bool IsAvailable() { return false; }

private:
    StCompVars* m_pSettings;  // not owned
    const void* m_pFrame = nullptr;
    std::uint32_t m_nFrameSize = 0;
    bool m_bKeyFrame = false;
};

}  // namespace TELV
