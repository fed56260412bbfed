/*
 * Floods the input into a fresh 32-bit label image, turns what no basin claimed into 0, copies the
 * labels into the narrowest type that holds them and writes the header. The steps share that one
 * label image and their order matters: the clearing must come before the narrowing, because the
 * flooding's marks lie above every label. Each refusal leaves by exception, so a caller gets a
 * finished image or none.
 */
#include "algpak_zarnlib/Watershed/WatershedResult.h"

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Watershed/WatershedRunChain.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "ZarnSegmentation/Watershed.h"

namespace zarn {

namespace {

// Labels at or above the flooding's marks (a pixel that no region reached
// keeps its mask) become 0.
struct CClearUnreached {
    // The two hooks are empty because the visitor keeps no state between pixels.
    void preprocess() {}
    void operator()(unsigned int& v) const {
        if (v > TELV::CWatershedInterface::c_nMaxLabel) v = 0;
    }
    void postprocess() {}
};

// D must be the element type that belongs to type; the callers below pair them by hand.
template <class D>
std::unique_ptr<TELV::CImage> Narrowed(const TELV::IImage::CType& type, const TELV::CImage& labels, D upper) {
    auto out = std::make_unique<TELV::CImage>(type, labels.Size(), TELV::CSize(0, 0, 0));
    TELV::visitors::CCast<D, unsigned int> cast;
    cast.m_lower = 0;
    cast.m_upper = upper;
    TELV::CPointOperations ops;
    TELV::Impl::VisitorHelper<0>::VisitImageData<D, const unsigned int, TELV::IImage, const TELV::IImage>(
        *out, labels, cast, ops.Progress());
    return out;
}

}  // namespace

std::unique_ptr<TELV::CImage> WatershedResultImage(const TELV::CImage& input, const TELV::CImage* marker,
                                                   const std::string& neighborhood, int mode, std::int32_t parameter,
                                                   std::uint32_t* labelCount, TELV::IProgress* progress) {
    // Checked before the label image is allocated; a null marker simply means flooding from the
    // minima.
    if (marker != nullptr && !(marker->Size() == input.Size()))
        throw TELV::CException("WatershedPlugin",
                               TELV::CString("Size of marker image does not fit to current image: %1 vs %2.")
                                   .Arg(marker->Size().ToString())
                                   .Arg(input.Size().ToString())
                                   .c_str(),
                               nullptr);
    std::string history;
    auto labels = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_32, input.Size(), TELV::CSize(0, 0, 0));
    const std::uint32_t n =
        WatershedByNeighborhood(input, *labels, marker, neighborhood, mode, parameter, history, progress);
    // A cancelled flooding answers 0 with labels partly written; without this check that would
    // pass as a finished 8-bit result.
    if (progress != nullptr && progress->IsCanceled())
        throw TELV::CException("WatershedPlugin", "The flooding was cancelled.", nullptr);
    {
        CClearUnreached clear;
        TELV::CPointOperations ops;
        TELV::Impl::VisitorHelper<0>::VisitImageData<unsigned int, TELV::IImage>(*labels, clear, ops.Progress());
    }
    std::unique_ptr<TELV::CImage> result;
    // With markers n is the largest marker value, not the number of basins, so a single marker of
    // value 300 already needs 16 bits.
    if (n <= 254)
        result = Narrowed<unsigned char>(TELV::IMAGE_GREY_8, *labels, 255);
    else if (n <= 65534)
        result = Narrowed<unsigned short>(TELV::IMAGE_GREY_16, *labels, 65535);
    else
        result = std::move(labels);
    // Frees the 32-bit copy after a narrowing; after the move above the pointer is already null
    // and this does nothing.
    labels.reset();
    TELV::CZarnHeaderTools::SetAttributes(*result, input.Attributes());
    // Background counts as a label: labels 1 to 9 are entered as 10.
    TELV::CZarnHeaderTools::SetNumberOfLabels(*result, std::uint32_t(n + 1));
    TELV::CZarnHeaderTools::AddToHistory(*result, history.c_str());
    // Written only on success, so a caller's variable keeps its value when anything above throws.
    if (labelCount != nullptr) *labelCount = n;
    return result;
}

}  // namespace zarn
