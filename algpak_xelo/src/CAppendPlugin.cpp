/*
 * Stacks two images of one pixel type along z by copying the pixels of the focused image and then
 * those of the second into a new volume. ImageRefusal holds the test for whether the two fit, and
 * Run repeats it before it allocates anything. The copy passes a write position from the first
 * image to the second, so the order of the two calls sets the order of the planes. The attributes
 * start as those of the first image and are then adjusted where they must describe the whole
 * stack.
 */
#include "algpak_xelo/CAppendPlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {
constexpr const char* c_sName = "AppendPlugin";
using CAppendTypes = XeloPixelTypes::MonoBoolAndGrey;

// A 2-D image counts as one plane, so two flat images give a stack of depth 2.
std::int64_t Planes(const CImage& image) { return image.Size().Dim() >= 3 ? image.Size()[2] : 1; }

// Copies the pixels of an image plane by plane, row by row, to dst (x fastest, no padding).
std::uint8_t* CopyPixels(const CImage& image, std::uint8_t* dst) {
    const std::size_t pixel = image.Type().BytesPerPixel();
    const auto& size = image.Size();
    const auto& stride = image.Stride();
    const std::int64_t nx = size[0], ny = size.Dim() >= 2 ? size[1] : 1, nz = Planes(image);
    const auto* base = static_cast<const std::uint8_t*>(image.Buffer().Ptr());
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            // Strides count bytes here. An axis the image lacks adds 0, and its stride is not
            // read.
            const std::uint8_t* row = base + y * (size.Dim() >= 2 ? stride[1] : 0) + z * (size.Dim() >= 3 ? stride[2] : 0);
            // Without gaps between the pixels a row goes over in one block; otherwise each pixel
            // is fetched by its stride, so any source layout ends up packed.
            if (stride[0] == static_cast<std::int64_t>(pixel)) {
                std::memcpy(dst, row, pixel * nx);
                dst += pixel * nx;
            } else {
                for (std::int64_t x = 0; x < nx; ++x, dst += pixel) std::memcpy(dst, row + x * stride[0], pixel);
            }
        }
    // The position just past the last byte written, where the next image has to start.
    return dst;
}
}  // namespace

CAppendPlugin::CAppendPlugin() : CXeloToolFrame(c_sName, REPORT_REFUSALS) {}
CAppendPlugin::~CAppendPlugin() = default;

// Tests the focused image alone; the second one is judged by ImageRefusal and may have another
// number of dimensions.
bool CAppendPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    return (dim == 2 || dim == 3) && TELV::IsPixelTypeIn<CAppendTypes>(image->Type());
}

namespace {
constexpr const char* c_szOtherType = "Image to append must have the same pixel type.";
}

// The type is compared before the extents, so a pair that differs in both counts as another type,
// which Run treats more mildly than wrong extents. The depth is not compared: 64x64x10 and a flat
// 64x64 fit together.
std::string CAppendPlugin::ImageRefusal(const std::string& key, const CImage& first, const CImage& second) const {
    if (key != m_second.Key()) return {};
    if (!(first.Type() == second.Type())) return c_szOtherType;
    const auto& a = first.Size();
    const auto& b = second.Size();
    if (a[0] != b[0] || (a.Dim() >= 2 ? a[1] : 1) != (b.Dim() >= 2 ? b[1] : 1))
        return "Image to append must have same size in X and Y direction.";
    return {};
}

void CAppendPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* first = ContentOf(*document);
    if (first == nullptr) Throw("Document contained no image.");
    if (m_second() == nullptr) Throw("No image to append was given.");
    const CImage& second = *m_second();
    const std::string refusal = ImageRefusal(m_second.Key(), *first, second);
    // Leaves without publishing a document and without an error, unlike the other refusals, which
    // throw.
    if (refusal == c_szOtherType) return;  // another pixel type: no answer
    if (!refusal.empty()) Throw(refusal);
    const auto& a = first->Size();

    std::uint64_t labelsA = 0, labelsB = 0;
    // Both images must carry a label count, else none is written below; the same holds for the
    // maximal distance.
    const bool hasLabels =
        CZarnHeaderTools::GetNumberOfLabels(*first, labelsA) && CZarnHeaderTools::GetNumberOfLabels(second, labelsB);
    double distA = 0, distB = 0;
    const bool hasDistance =
        CZarnHeaderTools::GetMaxDistance(*first, distA) && CZarnHeaderTools::GetMaxDistance(second, distB);

    // The depths add up: 10 planes and a flat image give 11. CopyPixels writes without gaps, so
    // the output needs packed rows and planes.
    const TELV::CSize size(a[0], a.Dim() >= 2 ? a[1] : 1, Planes(*first) + Planes(second));
    auto output = NewImage(first->Type(), size, TELV::CSize(0, 0, 0));
    auto* dst = static_cast<std::uint8_t*>(output->Buffer().Ptr());
    dst = CopyPixels(*first, dst);
    CopyPixels(second, dst);

    // Comes before the other attribute calls, so that the values set for the stack replace those
    // taken from the first image.
    CZarnHeaderTools::SetAttributes(*output, first->Attributes());
    // Planes stacked into a volume: their x and y spacing, and along z the
    // one a plane padded into a volume gets; their offset at slice 0.
    if (first->Size().Dim() == 2) {
        double sx = 1.0, sy = 1.0;
        // With unequal spacings z gets their mean: 0.5 and 1.5 give 1.0. A 3-D first image skips
        // this block and keeps its copied values.
        if (CZarnHeaderTools::GetSpacing(*first, sx, sy))
            CZarnHeaderTools::SetSpacing(*output, sx, sy, sx == sy ? sx : (sx + sy) * 0.5);
        std::uint32_t ox = 0, oy = 0;
        if (CZarnHeaderTools::GetOffset(*first, ox, oy)) CZarnHeaderTools::SetOffset(*output, ox, oy, 0);
    }
    CZarnHeaderTools::AddToHistory(*output, "append");
    // The stack holds the labels of both images: the larger count covers them.
    if (hasLabels) CZarnHeaderTools::SetNumberOfLabels(*output, std::max(labelsA, labelsB));
    if (hasDistance) CZarnHeaderTools::SetMaxDistance(*output, std::max(distA, distB));
    // A copied range would describe the first image alone, so it is measured again over the whole
    // stack: 0 to 1 joined with -2 to 0.5 gives -2 to 1.
    if (output->Type() == TELV::IMAGE_GREY_F) {
        visitors::CAnalyzerMinMax<float> minmax;
        CPointOperations::Analyse<float>(*output, minmax);
        TELV::CValueVector v(new TELV::CValueDouble(minmax.m_min), new TELV::CValueDouble(minmax.m_max));
        CZarnHeaderTools::SetMetaInfo(*output, CZarnHeaderTools::c_sMetaMinMax, v);
    }
    PublishImage(data, document, std::move(output), "append");
}

}  // namespace Xelo
