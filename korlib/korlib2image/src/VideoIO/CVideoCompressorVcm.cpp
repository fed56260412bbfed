/*
 * Stands in for a codec where the compression manager does not exist: starting and compressing
 * throw, while the codec code and output format are read through the caller's settings pointer at
 * each query, so that record must outlive this object.
 */
#include "korlib2image/VideoIO/CVideoCompressorVcm.h"

#include "korlib2core/System/CException.h"

namespace TELV {

namespace {
constexpr const char* c_reason = "the video compression manager is not available on this platform";
}

CVideoCompressorVcm::CVideoCompressorVcm(StCompVars* settings) : m_pSettings(settings) {}

CVideoCompressorVcm::~CVideoCompressorVcm() = default;

void CVideoCompressorVcm::StartCompression(const StBitmapInfo*) {
    const CExUnimp root("TELV::CVideoCompressorVcm::StartCompression", c_reason, nullptr);
    throw CException(TELV_EXLOC0("TELV::CVideoCompressorVcm::StartCompression"), root,
                     "Failed to initialize compressor!");
}

void CVideoCompressorVcm::CompressFrame(const void*) {
    const CExUnimp root("TELV::CVideoCompressorVcm::CompressFrame", c_reason, nullptr);
    throw CException(TELV_EXLOC0("TELV::CVideoCompressorVcm::CompressFrame"), root, "Failed to compress frame!");
}

void CVideoCompressorVcm::FinishCompression() {}

// Without a settings record the code is 0 and StreamFormat is null; the AVI writers then describe
// the stream with the caller's own frame format.
std::uint32_t CVideoCompressorVcm::FccHandler() const {
    return m_pSettings ? m_pSettings->fccHandler : 0;
}

const StBitmapInfo* CVideoCompressorVcm::StreamFormat() const {
    return m_pSettings ? m_pSettings->lpbiOut : nullptr;
}

}  // namespace TELV
