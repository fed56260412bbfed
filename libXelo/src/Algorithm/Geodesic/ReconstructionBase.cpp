/*
 * Checks that output, marker and mask fit together before a reconstruction runs, and moves pixels
 * between images of different memory layouts. CheckReconstructionParameters throws at the first
 * mismatch and writes to no image, so the order of its checks decides which message a caller sees.
 * InOneLayout then asks HasPositiveStrides whether the mask's layout can be reused, and calls
 * CopyPixels to fill work images before the run and to write the result back after it.
 */
#include "Xelo/Algorithm/Geodesic/ReconstructionBase.h"

#include <cstring>

namespace Xelo::Impl {

namespace {
std::string SizeText(const TELV::CSize& s) { return s.ToString(); }
}  // namespace

void CheckReconstructionParameters(const std::string& function, int dimension, bool narrowing, int bits,
                                   const TELV::CImage& output, const TELV::CImage& marker,
                                   const TELV::CImage& mask, bool sameStrides) {
    // Built once and extended with message pieces at each throw, so every failed check reports
    // this line's number, not the line of its own throw.
    const CException where(Impl::SourceName(__FILE__), function, __LINE__);
    // Testing the output is enough: a marker or mask of this type then fails the type comparisons
    // below.
    if (narrowing && output.Type() == TELV::IMAGE_BINARY_FG)
        throw where("output image type does not match ")("(type is '%s", output.Type().ToString())(
            "' which is not a ")(bits)(" integer type).");
    const auto dimOf = [](const TELV::CImage& i) { return static_cast<int>(i.Size().Dim()); };
    if (dimOf(mask) != dimension)
        throw where("image dimension of mask image and neighborhood does not match ")("(")(dimOf(mask))(" vs ")(
            dimension)(").");
    if (dimOf(marker) != dimension)
        throw where("image dimension of marker image and neighborhood does not match ")("(")(dimOf(marker))(
            " vs ")(dimension)(").");
    if (dimOf(output) != dimension)
        throw where("image dimension of output image and neighborhood does not match ")("(")(dimOf(output))(
            " vs ")(dimension)(").");
    const TELV::CSize& os = output.Size();
    // The largest extent that passes is 32766, so coordinates reach at most 32765 and fit the
    // signed 16-bit fields of StQueuePos. The size comparisons that follow carry this bound over
    // to mask and marker.
    if (static_cast<double>(os.x) >= 32767.0 || static_cast<double>(os.y) >= 32767.0 ||
        static_cast<double>(os.z) >= 32767.0)
        throw where("one image size is too big (max is ")(32767)(", ")("images sizes are %s", SizeText(os).c_str())(
            ".");
    if (os != mask.Size())
        throw where("image sizes of output and mask image are not equal ")("(output size is %s", SizeText(os).c_str())(
            ", ")("mask size is %s", SizeText(mask.Size()).c_str())(".");
    if (os != marker.Size())
        throw where("image sizes of output and marker image are not equal ")("(output size is %s",
                                                                             SizeText(os).c_str())(", ")(
            "marker size is %s", SizeText(marker.Size()).c_str())(".");
    // DoReconstruction passes sameStrides as false, because InOneLayout evens out differing
    // layouts afterwards.
    if (sameStrides && output.Stride() != mask.Stride())
        throw where("image strides of output and mask image are not equal ")("(output stride is %s",
                                                                              SizeText(output.Stride()).c_str())(
            ", ")("mask stride is %s", SizeText(mask.Stride()).c_str())(".");
    if (sameStrides && output.Stride() != marker.Stride())
        throw where("image strides of output and marker image are not equal ")("(output stride is %s",
                                                                               SizeText(output.Stride()).c_str())(
            ", ")("marker stride is %s", SizeText(marker.Stride()).c_str())(".");
    if (output.Type() != mask.Type())
        throw where("image types of output and mask image are not equal ")("(output type is %s",
                                                                           output.Type().ToString())(", ")(
            "mask type is %s", mask.Type().ToString())(".");
    if (output.Type() != marker.Type())
        throw where("image types of output and marker image are not equal ")("(output type is %s",
                                                                             output.Type().ToString())(", ")(
            "marker type is %s", marker.Type().ToString())(".");
}

// The dimension is tested before y and z, so the stride of an axis the image does not have cannot
// make the answer false.
bool HasPositiveStrides(const TELV::CImage& image) {
    const std::uint64_t dim = image.Size().Dim();
    const TELV::CSize& s = image.Stride();
    return s.x > 0 && (dim < 2 || s.y > 0) && (dim < 3 || s.z > 0);
}

// Strides count bytes. With one-byte pixels, rows 3 wide padded to 4 bytes and a compact target,
// pixel (2, 1) is read at 2 + 4 = 6 and written at 2 + 3 = 5. Nothing is checked here, and the two
// buffers must not overlap, as memcpy requires.
void CopyPixels(TELV::CImage& target, const TELV::CImage& source) {
    const TELV::CSize& size = source.Size();
    const std::uint64_t dim = size.Dim();
    // A missing axis gets extent 1 and stride 0, so a 2D image is copied as a single slice.
    const std::int64_t nx = size.x, ny = dim >= 2 ? size.y : 1, nz = dim >= 3 ? size.z : 1;
    const TELV::CSize& ts = target.Stride();
    const TELV::CSize& ss = source.Stride();
    const std::int64_t tsy = dim >= 2 ? ts.y : 0, tsz = dim >= 3 ? ts.z : 0;
    const std::int64_t ssy = dim >= 2 ? ss.y : 0, ssz = dim >= 3 ? ss.z : 0;
    const std::size_t bytes = source.Type().BytesPerPixel();
    unsigned char* t = target.Buffer().Ptr();
    const unsigned char* s = source.Buffer().Ptr();
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x)
                std::memcpy(t + x * ts.x + y * tsy + z * tsz, s + x * ss.x + y * ssy + z * ssz, bytes);
}

}  // namespace Xelo::Impl
