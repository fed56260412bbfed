/*
 * Walks label images pixel by pixel to find a maximum, copy one image into another or write object
 * pixels back. Each function picks the C++ pixel type through LabelTypes from the image it reads,
 * then hands a small visitor to the engine's VisitImageData together with the progress of a local
 * CPointOperations. No state survives a call.
 */
#include "algpak_zarnlib/Topology/LabelPointOperations.h"

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

namespace {

using LabelTypes = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>,
                                      TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                                      TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                                      TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>>;

// Writes the input's value over the output's where the input is not 0.
template <class T>
struct OpRedoLabelIfWasNotBackground {
    void preprocess() {}
    void operator()(T in, T& out) const {
        // A zero input leaves the output pixel alone: 0 over 7 keeps 7, while 3 over 7 gives 3.
        if (in != 0) out = in;
    }
    void postprocess() {}
};

}  // namespace

std::uint32_t GetMaximum(const TELV::IImage& image) {
    // An all-background binary image gives 1 too, so the result bounds the labels but does not
    // prove that one occurs.
    if (image.Type() == TELV::IMAGE_BINARY_FG) return 1;
    return TELV::DispatchPixelType<LabelTypes>(
        image.Type(),
        [&](auto tag) -> std::uint32_t {
            using T = typename decltype(tag)::type;
            TELV::visitors::CAnalyzerMinMax<T> minmax{};
            TELV::CPointOperations ops;
            TELV::Impl::VisitorHelper<0>::VisitImageData<const T>(image, minmax, ops.Progress());
            return minmax.m_max;
        },
        "GetMaximum");
}

void Copy(const TELV::IImage& source, TELV::IImage& target) {
    TELV::DispatchPixelType<LabelTypes>(
        source.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            TELV::visitors::CCopy<T> copy;
            TELV::CPointOperations ops;
            // The engine call takes the target first, the reverse of this function's parameters;
            // const T marks the side that is only read.
            TELV::Impl::VisitorHelper<0>::VisitImageData<T, const T>(target, source, copy, ops.Progress());
        },
        "Copy");
}

void RedoLabelIfWasNotBackground(const TELV::IImage& input, TELV::IImage& output) {
    if (input.Type() == TELV::IMAGE_BINARY_FG) return;
    TELV::DispatchPixelType<LabelTypes>(
        input.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            OpRedoLabelIfWasNotBackground<T> redo;
            TELV::CPointOperations ops;
            TELV::Impl::VisitorHelper<0>::VisitImageData<const T, T>(input, output, redo, ops.Progress());
        },
        "RedoLabelIfWasNotBackground");
}

}  // namespace zarn
