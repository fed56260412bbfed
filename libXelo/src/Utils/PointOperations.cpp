#include "Xelo/Utils/PointOperations.h"

#include <atomic>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

CExCanceled::CExCanceled(const char* function, std::int32_t line)
    : CException(Impl::SourceName(__FILE__), function, line, std::string("Operation canceled.")) {}

namespace Impl {

namespace {

bool TypeDiffers(const TELV::CImage& image, const std::type_info& t) { return image.Type().CppTypeInfo() != t; }

bool DimensionSupported(const TELV::CImage& image) {
    const auto d = image.Size().Dim();
    return d >= 1 && d <= 3;
}

int Dimension(const TELV::CImage& image) { return static_cast<int>(image.Size().Dim()); }

}  // namespace

void ThrowCanceled(const char* function) { throw CExCanceled(function, __LINE__); }

namespace {
// 16 MiB: past the last-level cache share of a core on current processors
// (measured on one: non-temporal stores were faster from 2 MiB on, and an
// operation reading the target right afterwards was not slower).
std::atomic<std::uint64_t> g_streamingFromBytes{std::uint64_t(16) << 20};
}  // namespace

std::uint64_t StreamingFromBytes() { return g_streamingFromBytes.load(std::memory_order_relaxed); }

void SetStreamingFromBytes(std::uint64_t bytes) { g_streamingFromBytes.store(bytes, std::memory_order_relaxed); }

void CheckCombine(const TELV::CImage& target, const TELV::CImage& a, const TELV::CImage& b, const std::type_info& tt,
                  const std::type_info& ta, const std::type_info& tb) {
    constexpr const char* f = "Xelo::CPointOperations::Combine";
    if (TypeDiffers(a, ta)) throw XELO_EXCEPTION(f)("ImageOperations::Combine - Source image A type mismatch.");
    if (TypeDiffers(b, tb)) throw XELO_EXCEPTION(f)("ImageOperations::Combine - Source image B type mismatch.");
    if (TypeDiffers(target, tt)) throw XELO_EXCEPTION(f)("ImageOperations::Combine - Target image type mismatch.");
    if (!(a.Size() == b.Size()))
        throw XELO_EXCEPTION(f)("CImageOperations::Combine - Source images have different sizes.");
    if (!(a.Size() == target.Size()))
        throw XELO_EXCEPTION(f)("CImageOperations::Combine - Destination image has different sizes.");
    if (!DimensionSupported(a)) throw XELO_EXCEPTION(f)("PixelOperations - Combine: Unsupported dimension.");
}

void CheckTransform(const TELV::CImage& target, const TELV::CImage& source, const std::type_info& tt,
                    const std::type_info& ts) {
    constexpr const char* f = "Xelo::CPointOperations::Transform";
    if (TypeDiffers(source, ts)) throw XELO_EXCEPTION(f)("ImageOperations::Transform - Source image type mismatch.");
    if (TypeDiffers(target, tt)) throw XELO_EXCEPTION(f)("ImageOperations::Transform - Target image type mismatch.");
    if (!(source.Size() == target.Size()))
        throw XELO_EXCEPTION(f)("ImageOperations::Transform - Images have different sizes.");
    if (!DimensionSupported(target))
        throw XELO_EXCEPTION(f)("internal error - image dimension %d not supported", Dimension(target));
}

void CheckCompare(const TELV::CImage& a, const TELV::CImage& b, const std::type_info& t) {
    constexpr const char* f = "Xelo::CPointOperations::Compare";
    if (TypeDiffers(a, t)) throw XELO_EXCEPTION(f)("CImageOperations::Combine - Source image A type mismatch.");
    if (TypeDiffers(b, t)) throw XELO_EXCEPTION(f)("CImageOperations::Combine - Source image B type mismatch.");
    if (!(a.Size() == b.Size()))
        throw XELO_EXCEPTION(f)("CImageOperations::Combine - Source images have different sizes.");
    if (!DimensionSupported(a)) throw XELO_EXCEPTION(f)("PixelOperations - Compare: Unsupported dimension");
}

void CheckAnalyse(const TELV::CImage& image, const std::type_info& t) {
    constexpr const char* f = "Xelo::CPointOperations::Analyse";
    if (!DimensionSupported(image))
        throw XELO_EXCEPTION(f)("image dimension '%d' not supported", Dimension(image));
    if (TypeDiffers(image, t)) {
        const char* name = image.Type().ToString();
        throw XELO_EXCEPTION(f)("image type '%s' does not match", name ? name : "");
    }
    if (image.Type().IsInterleaved()) throw XELO_EXCEPTION(f)("just non interleaved image types are supported");
    if (image.Type().ColorChannels() != 1)
        throw XELO_EXCEPTION(f)("image types with more than one channels not supported yet (channels=%d)",
                                static_cast<int>(image.Type().ColorChannels()));
}

void CheckInitialize(const TELV::CImage& image, const std::type_info& t) {
    constexpr const char* f = "Xelo::CPointOperations::Initialize";
    if (TypeDiffers(image, t)) throw XELO_EXCEPTION(f)("PointOperations::Initialize - Type mismatch.");
    if (!DimensionSupported(image))
        throw XELO_EXCEPTION(f)("internal error - image dimension %d not supported", Dimension(image));
}

}  // namespace Impl

}  // namespace Xelo

XELO_POINTOPS_BASE_INSTANCES(XELO_INSTANTIATE_ANALYSE, XELO_INSTANTIATE_COMPARE, XELO_INSTANTIATE_INITIALIZE)
