/*
 * Reduces a multi-channel image to a new grey image of the same size and sample width, taking
 * either one channel or the mean of the first three. The public method picks the grey type from
 * the source's bytes per channel, allocates the target and runs the template instantiated for that
 * sample type. The template checks the mode before it touches pixels, and the source's attributes
 * are copied last.
 */
#include "korlib2image/ImageIO/CColorImageConverter.h"

#include <cstring>
#include <memory>
#include <typeinfo>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/FormatHelpers.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

struct StExtent {
    std::int64_t w, h, d;
};

// Dimensions the size lacks count as 1, so a 640 x 480 image gives {640, 480, 1} and the z loop
// runs once.
StExtent ExtentOf(const CSize& s) {
    return {s.x, s.Dim() >= 2 ? s.y : 1, s.Dim() >= 3 ? s.z : 1};
}

// One instance per channel width: every voxel of the source becomes one voxel
// of the target of the same sample type.
template <class T>
void ConvertImageData(const IImage& source, CImage& target, int mode) {
    const char* fn = "TELV::CColorImageConverter::ConvertImageData";
    const IImage::CType& type = source.Type();
    const int channels = type.ColorChannels();
    const bool interleaved = type.IsInterleaved();
    if (mode < 0 || mode > 4) throw CException(TELV_EXLOC0(fn), "Unknown mode specified!");
    // Interleaved images with more than four channels pass this test; their mean still uses only
    // the first three.
    if (mode == 0 && !interleaved && channels != 3 && channels != 4)
        throw CException(TELV_EXLOC0(fn), "Mean value conversion only supported on 3/4 channel images");
    if (mode == 0 && channels < 3)
        throw CException(TELV_EXLOC0(fn), "Mean value conversion only supported on 3/4 channel images");
    // Modes 1 to 4 select channel mode - 1, so mode 4 on a three-channel image is refused with
    // channel 3 in the text.
    if (mode > channels)
        throw CExBadParam(TELV_EXLOC0(fn), CString("The image has no channel %1!").Arg(mode - 1));

    const StExtent e = ExtentOf(source.Size());
    if (e.w <= 0 || e.h <= 0 || e.d <= 0) return;
    std::unique_ptr<const IImage::IAccess> in(source.CreateAccess(true));
    std::unique_ptr<IImage::IAccess> out(target.CreateAccess(true));
    const CSize& ss = in->Stride();
    const CSize& ts = out->Stride();
    const unsigned char* c[3] = {nullptr, nullptr, nullptr};
    if (mode == 0)
        for (int k = 0; k < 3; ++k) c[k] = in->Channel(k).pData;
    else
        c[0] = in->Channel(mode - 1).pData;
    unsigned char* t = out->Ptr();
    for (std::int64_t z = 0; z < e.d; ++z)
        for (std::int64_t y = 0; y < e.h; ++y) {
            // Strides are in bytes, and one offset serves every channel because each channel
            // pointer already carries its own start.
            const std::int64_t so = y * ss.y + z * ss.z;
            unsigned char* row = t + y * ts.y + z * ts.z;
            for (std::int64_t x = 0; x < e.w; ++x) {
                const std::int64_t o = so + x * ss.x;
                T v;
                if (mode == 0) {
                    T a, b, cc;
                    std::memcpy(&a, c[0] + o, sizeof(T));
                    std::memcpy(&b, c[1] + o, sizeof(T));
                    std::memcpy(&cc, c[2] + o, sizeof(T));
                    // Summing in double keeps narrow samples from overflowing, and the cast drops
                    // the fraction: 10, 20 and 31 give 20.
                    v = static_cast<T>((static_cast<double>(a) + static_cast<double>(b) + static_cast<double>(cc)) /
                                       3.0);
                } else {
                    std::memcpy(&v, c[0] + o, sizeof(T));
                }
                std::memcpy(row + x * ts.x, &v, sizeof(T));
            }
        }
}

}  // namespace

CImage* CColorImageConverter::ConvertImageToGray(const IImage& source, int mode) {
    const IImage::CType& type = source.Type();
    const IImage::CType* target = nullptr;
    const bool isFloat = type.CppTypeInfo() == typeid(float);
    switch (type.BytesPerChannel()) {
        case 1: target = &IMAGE_GREY_8; break;
        case 2: target = &IMAGE_GREY_16; break;
        case 4: target = isFloat ? &IMAGE_GREY_F : &IMAGE_GREY_32; break;
        default:
            throw CException(TELV_EXLOC0("CColorImageConverter::ConvertImageToGray"), "Unsupported pixel format");
    }
    std::unique_ptr<CImage> result(
        Impl::NewImage(*target, source.Size(), "CColorImageConverter::ConvertImageToGray"));
    switch (type.BytesPerChannel()) {
        case 1: ConvertImageData<std::uint8_t>(source, *result, mode); break;
        case 2: ConvertImageData<std::uint16_t>(source, *result, mode); break;
        // Only 4-byte samples get here, since the first switch has thrown for other widths.
        default:
            if (isFloat)
                ConvertImageData<float>(source, *result, mode);
            else
                ConvertImageData<std::uint32_t>(source, *result, mode);
            break;
    }
    CZarnHeaderTools::SetAttributes(*result, source.Attributes());
    // Ownership passes to the caller; until here an exception frees the image.
    return result.release();
}

}  // namespace TELV
