/*
 * Holds the parts of the walk that need no template arguments: refusals, the pixel-type test,
 * trace lines and the choice of step batching. The extractor's constructor calls AcceptsPixelType
 * and reports failures through the ThrowExtractor functions, which format a message and end in
 * Throw. WalkImpl prints the trace lines once all extractors stand and compares sizes after that,
 * so a size mismatch is refused with the trace already written. StepsPerRow is asked once per
 * walk, before the first row.
 */
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"

#include <complex>
#include <iostream>

#include "ZarnBase/CProgressProxy.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV::Impl {

namespace {

// The engine's refusals name the engine header as their source.
constexpr const char* c_szSource = "utils/PointOperationsImpl";

[[noreturn]] void Throw(const std::string& function, int line, const CString& message) {
    // The function name and line come from the check that failed, while the date and time are
    // those of this file's compilation.
    const StExLocation location{__DATE__ "-" __TIME__, c_szSource, function.c_str(), static_cast<std::int32_t>(line),
                                nullptr};
    throw CException(location, message.c_str());
}

}  // namespace

// Receives the full 64-bit dimension, not the extractor's copy capped at 255, so a dimension of
// 300 is reported as 300.
void ThrowExtractorDim(const std::string& function, int line, std::uint64_t dim) {
    Throw(function, line,
          CString("Dim = %1 can not be handle by CImageDataExtractor.").Arg(static_cast<unsigned long long>(dim)));
}

void ThrowExtractorInterleaved(const std::string& function, int line, const char* role) {
    Throw(function, line, CString("%1: just non interleaved image types are supported.").Arg(role));
}

void ThrowExtractorPixelType(const std::string& function, int line, const char* role, const std::type_info& pixel,
                             const IImage::CType& type) {
    // The placeholders are filled in the order in which they stand, so the
    // second '%2' receives the image's pixel-type name.
    Throw(function, line,
          CString("%1: Pixel type '%2' and image type '%2' do not match -- unregistered image type?.")
              .Arg(role)
              .Arg(DemangledName(pixel))
              .Arg(type.ToString(), "unknown"));
}

// A null recorded type is allowed and reads as 'none' in the message.
void ThrowExtractorRecordedType(const std::string& function, int line, const char* role,
                                const std::type_info& supposed, const std::type_info* recorded) {
    Throw(function, line,
          CString("%1: supposed pixel type '%2' does not match to image pixel type '%3'.")
              .Arg(role)
              .Arg(DemangledName(supposed))
              .Arg(recorded ? DemangledName(*recorded) : std::string("none")));
}

// Dimensions are compared before extents, so a 10 x 10 image against a 10 x 10 x 1 volume ends
// here and not in ThrowExtractorSizes.
void ThrowExtractorDims(const std::string& function, int line, const char* role, const char* otherRole, int dim,
                        int otherDim) {
    Throw(function, line,
          CString("%1 and %2: image dimensions '%3' and '%4' do not match.").Arg(role).Arg(otherRole).Arg(dim).Arg(
              otherDim));
}

void ThrowExtractorSizes(const std::string& function, int line, const char* role, const char* otherRole,
                         const std::string& size, const std::string& otherSize) {
    Throw(function, line,
          CString("%1 and %2: image sizes %3 and %4 do not match.").Arg(role).Arg(otherRole).Arg(size).Arg(otherSize));
}

// Extents beyond dim are left out: dim 2 with 640, 480, 0 gives "(640,480,)".
std::string SizeText(int dim, std::int64_t x, std::int64_t y, std::int64_t z) {
    std::string text = "(" + std::to_string(x) + ",";
    if (dim >= 2) text += std::to_string(y) + ",";
    if (dim >= 3) text += std::to_string(z) + ",";
    return text + ")";
}

// The match is exact, with no conversion: a float sample on an image of unsigned short pixels
// gives false. An image type outside the dispatched set takes the second lambda and is refused
// too.
bool AcceptsPixelType(const std::type_info& sample, const IImage::CType& type) {
    return DispatchPixelTypeOr<PixelTypes::AllAndMasks>(
        type, [&](auto tag) { return sample == typeid(typename decltype(tag)::type); }, [] { return false; });
}

// std::endl flushes, so the line is out before a later size check can throw.
void PrintTraceLine(const char* prefix, bool readOnly, const std::type_info& visitor, const std::type_info& image,
                    const std::type_info& pixel) {
    std::cout << prefix << (readOnly ? "readonly" : "readwrite") << " visitor=" << DemangledName(visitor) << " "
              << "image=" << DemangledName(image) << " pixeltype=" << DemangledName(pixel) << std::endl;
}

bool StepsPerRow(IProgress& progress) {
    // A parentless proxy only adds the steps up and drops the caption: one
    // Step per row leaves it, and anything hosted by it, in the same state.
    if (typeid(progress) == typeid(CCancelOnlyProgress)) return true;
    // Unlike the exact typeid tests around it, this one accepts derived classes, because deriving
    // from CRowStepsProgress is how a sink asks for batching.
    if (dynamic_cast<const CRowStepsProgress*>(&progress) != nullptr) return true;
    // A class derived from the proxy could override Step and notice the difference, so it keeps
    // one step per pixel; the exact match also makes the static_cast below valid.
    if (typeid(progress) != typeid(CProgressProxy)) return false;
    return static_cast<CProgressProxy&>(progress).Parent() == nullptr;
}

}  // namespace TELV::Impl
