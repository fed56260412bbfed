/*
 * Chooses the pixel type of a finished label image from its label count, then writes its header. A
 * narrowed result is a new image, whereas a large count passes the work image through without a
 * copy.
 */
#include "algpak_xelo/LabelOutput.h"

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

namespace {
template <class TT>
std::unique_ptr<TELV::CImage> Narrowed(const TELV::IImage::CType& type, const TELV::CImage& labels32) {
    auto out = CXeloToolFrame::NewImage(type, labels32.Size(), TELV::CSize(0, 0, 0));
    visitors::CTransformNarrow<TT> narrow;
    CPointOperations::Transform<TT, std::uint32_t>(*out, labels32, narrow);
    return out;
}
}  // namespace

std::unique_ptr<TELV::CImage> FinishLabelImage(std::unique_ptr<TELV::CImage> labels32, std::uint64_t count,
                                               const TELV::CImage& input, const std::string& history) {
    std::unique_ptr<TELV::CImage> out;
    // A count of 254 still gives 8 bits, but 255 already takes 16, so the type's top value is
    // never used as a label.
    if (count <= 254) out = Narrowed<std::uint8_t>(TELV::IMAGE_GREY_8, *labels32);
    else if (count <= 65534) out = Narrowed<std::uint16_t>(TELV::IMAGE_GREY_16, *labels32);
    else out = std::move(labels32);
    labels32.reset();
    TELV::CZarnHeaderTools::SetAttributes(*out, input.Attributes());
    // Comes after SetAttributes so that the input's own number of labels cannot replace this one.
    // Label 0 is counted too: count 3 stores 4.
    TELV::CZarnHeaderTools::SetNumberOfLabels(*out, count + 1);
    TELV::CZarnHeaderTools::AddToHistory(*out, history.c_str());
    return out;
}

}  // namespace Xelo
