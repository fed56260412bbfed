// What every loaded volume gets before it becomes a document: default
// attributes, the value range of float and complex volumes, grey instead of
// colour.
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CColorImageConverter.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

// Minimum and maximum of the finite numbers among a sequence of floats; NaN
// and the infinities are passed over, so that one of them does not take the
// range along. Both stay NaN when there is no finite number at all.
struct StRange {
    float lo = std::numeric_limits<float>::quiet_NaN();
    float hi = std::numeric_limits<float>::quiet_NaN();
    bool started = false;

    void Add(const float* p, std::int64_t n, std::int64_t step) {
        std::int64_t i = 0;
        if (!started) {
            while (i < n && !std::isfinite(p[i * step])) ++i;
            if (i == n) return;
            lo = hi = p[i * step];
            started = true;
            ++i;
        }
        float a = lo, b = hi;
        for (; i < n; ++i) {
            const float v = p[i * step];
            if (!std::isfinite(v)) continue;
            if (v < a) a = v;
            if (v > b) b = v;
        }
        lo = a;
        hi = b;
    }
};

// Walks the float samples of every row of the image: the sample k of a row
// is at row + k*step floats.
template <class F>
void ForEachFloatRow(const IImage& image, int floatsPerVoxel, F&& f) {
    const int channels = image.Type().ColorChannels();
    for (int c = 0; c < channels; ++c)
        ForEachLine<float>(
            image,
            [&](const float* row, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
                f(row, n, step, floatsPerVoxel);
            },
            c);
}

CValueVector* RangeVector(const StRange& r) {
    return new CValueVector(new CValueDouble(static_cast<double>(r.lo)), new CValueDouble(static_cast<double>(r.hi)));
}

bool IsAccepted(const IImage::CType& t) {
    return t == IMAGE_BINARY_FG || t == IMAGE_BOOL || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 ||
           t == IMAGE_GREY_32 || t == IMAGE_GREY_F || t == IMAGE_COMPLEX_F;
}

}  // namespace

CImage* CImageFormatPexa3d::ImageLoadingPostProcessing(IImage& image, int mode) {
    std::uint32_t ox;
    if (!CZarnHeaderTools::GetOffset(image, ox)) CZarnHeaderTools::SetOffset(image, 0, 0, 0);
    double sx;
    if (!CZarnHeaderTools::GetSpacing(image, sx)) CZarnHeaderTools::SetSpacing(image, 1.0, 1.0, 1.0);

    const IImage::CType& type = image.Type();
    const char* minmax = CZarnHeaderTools::c_sMetaMinMax.c_str();
    const char* minmaxImag = CZarnHeaderTools::c_sMetaMinMaxImag.c_str();
    if (type == IMAGE_GREY_F) {
        // A stored range is kept when both its ends are finite.
        CValueVector present;
        bool keep = CZarnHeaderTools::GetMetaInfo(image, minmax, present);
        if (keep && present.Size() == 2) {
            const CValue* low = present.Entry(CValue_Key(0));
            const CValue* high = present.Entry(CValue_Key(1));
            keep = low == nullptr || high == nullptr || (std::isfinite(low->Double()) && std::isfinite(high->Double()));
        }
        if (!keep) {
            StRange r;
            ForEachFloatRow(image, 1, [&](const float* row, std::int64_t w, std::int64_t step, int) {
                r.Add(row, w, step);
            });
            std::unique_ptr<CValueVector> v(RangeVector(r));
            CZarnHeaderTools::SetMetaInfo(image, minmax, *v);
        }
    } else if (type == IMAGE_COMPLEX_F) {
        CValueVector a, b;
        if (!CZarnHeaderTools::GetMetaInfo(image, minmax, a) || !CZarnHeaderTools::GetMetaInfo(image, minmaxImag, b)) {
            StRange re, im;
            ForEachFloatRow(image, 2, [&](const float* row, std::int64_t w, std::int64_t step, int) {
                re.Add(row, w, step);
                im.Add(row + 1, w, step);
            });
            std::unique_ptr<CValueVector> vr(RangeVector(re));
            std::unique_ptr<CValueVector> vi(RangeVector(im));
            CZarnHeaderTools::SetMetaInfo(image, minmax, *vr);
            CZarnHeaderTools::SetMetaInfo(image, minmaxImag, *vi);
        }
    }

    if (type.ColorModel() == "RGB" || type.ColorModel() == "RGBA")
        return CColorImageConverter::ConvertImageToGray(image, mode);
    if (!IsAccepted(type)) {
        const char* text = type.ToString();
        throw CException(TELV_EXLOC0("TELV::CImageFormatPexa3d::ImageLoadingPostProcessing"),
                         (std::string("Unsupported image type '") + (text ? text : "") + "'.").c_str());
    }
    return nullptr;
}

}  // namespace TELV
