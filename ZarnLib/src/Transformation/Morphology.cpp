/*
 * Runs grey-value morphology as a chain of one-dimensional window passes, in place on the output
 * image. The public operations go through Single or Composition, which check the sizes, start the
 * progress and call Process. Process picks the pixel type, and ProcessAs copies the input once and
 * calls ProcessDirection for each direction longer than one pixel. ProcessDirection tries a
 * whole-row kernel for minimum and maximum and otherwise walks line by line. The top-hats subtract
 * after both passes and so still need the input then, which is why their in-place forms work from
 * a copy.
 */
#include "ZarnTransformation/Morphology.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "korlib2algo/Morphology/LinePasses.h"
#include "korlib2algo/Morphology/RowExtremes.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnBase/StEdgeTreatmentBuffer.h"

namespace TELV {

namespace {

namespace Lines = Algo::Lines;

// Called before the progress starts and before any pixel is written, so a refused call leaves the
// output as it was. The output decides the dimension, and z is compared only when that is 3.
void CheckValidity(IImage& out, const IImage& in, const CStructElement& element, const char* function) {
    const std::uint64_t dim = out.Size().Dim();
    if (dim != 2 && dim != 3)
        throw CException(TELV_EXLOC0(function), "Morphology is implemented for 2d and 3d images, only.");
    const CSize& a = in.Size();
    const CSize& b = out.Size();
    if (a.Dim() != dim || a.x != b.x || a.y != b.y || (dim == 3 && a.z != b.z))
        throw CException(TELV_EXLOC0(function), "Size incompatibility between input and output image.");
    if (element.Is2d() && dim != 2)
        throw CException(TELV_EXLOC0(function),
                         "Structuring element must have the same number of dimensions as the image that it should be "
                         "applied to.");
}

// The window length that a line of n pixels allows under the treatment.
std::int64_t EffectiveLineLength(int edge, std::int64_t n, std::int64_t L) {
    // The reflective caps are even numbers plus L % 2, so a clamped window keeps the parity of L
    // and with it its centring. With n = 4 and plain reflection, L = 9 becomes 7, three pixels to
    // each side, and L = 10 becomes 6. The periodic cap is plainly 3n, so there L = 13 becomes 12.
    // A one-pixel line with even L yields 0 under plain reflection, which the caller raises to 1.
    switch (edge) {
        case EEdgeTreatment::Periodic: return std::min(L, 3 * n);
        case EEdgeTreatment::Reflective: return std::min(L, 2 * n - 2 + L % 2);
        case EEdgeTreatment::ReflectiveDoubledEdge: return std::min(L, 2 * n + L % 2);
        default: return L;
    }
}

// Mean of each window in double: truncated for the unsigned types, rounded
// to the nearest float for float.
template <class T>
void LineMean(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
              std::int64_t l) {
    // A running sum: l - 1 values are loaded first, then each step adds the value that enters the
    // window and removes the one that leaves. The row b must therefore hold n + l - 1 values. For
    // l = 3 and b = 1, 2, 3, 6 the sums are 6 and 11, so the means are 2 and 3.67, and an unsigned
    // type stores 2 and 3.
    double sum = 0;
    for (std::int64_t i = 0; i < l - 1; ++i) sum += static_cast<double>(b[i]);
    unsigned char* p = data + offset;
    for (std::int64_t i = 0; i < n; ++i, p += step) {
        sum += static_cast<double>(b[i + l - 1]);
        const double mean = sum / static_cast<double>(l);
        Lines::Store<T>(p, static_cast<T>(mean));
        sum -= static_cast<double>(b[i]);
    }
}

// The general template is empty on purpose of use: an operation tag without a specialisation has
// no c_kernel and fails to compile in ProcessDirection.
template <class T>
struct ElementOf {};
template <>
struct ElementOf<CMorphology::CMinimum> {
    static constexpr Lines::EKernel c_kernel = Lines::EKernel::Minimum;
};
template <>
struct ElementOf<CMorphology::CMaximum> {
    static constexpr Lines::EKernel c_kernel = Lines::EKernel::Maximum;
};
template <>
struct ElementOf<CMorphology::CMean> {
    static constexpr Lines::EKernel c_kernel = Lines::EKernel::Other;
};

template <class T>
void CopyImage(IImage& out, const IImage& in) {
    visitors::CCopy<T> copy;
    CPointOperations ops;
    Impl::VisitorHelper<0>::VisitImageData<T, const T>(out, in, copy, ops.Progress());
}

// out = first - second, saturated, by the target's pixel type.
void Subtract(IImage& out, const IImage& first, const IImage& second, const char* function) {
    // Composition passes the output as one of the two operands as well. That works because each
    // difference depends only on the values at its own position.
    const IImage::CType& t = out.Type();
    CPointOperations ops;
    DispatchPixelTypeOr<PixelTypes::GreyAndMasks>(
        t,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            visitors::CSub<T> sub;
            Impl::VisitorHelper<0>::VisitImageData<T, const T, const T>(out, first, second, sub, ops.Progress());
        },
        [&] { throw CException(TELV_EXLOC0(function), "Data type not implemented."); });
}

}  // namespace

// Works on a whole image for one direction: clamps the length, builds the window per line length,
// then hands the pixels to the row kernel or the line walk. The window function is asked anew for
// each line length because diagonal lines of one image differ in length and so may be clamped
// differently.
template <class T, class Op>
void CMorphology::ProcessDirection(const IImage& in, IImage& out, int direction, std::uint64_t length, Op,
                                   int centre, int edgeTreatment) {
    const char* const function = "TELV::CMorphology::ProcessDirection";
    const CSize& size = in.Size();
    const std::uint64_t dim = size.Dim();
    if (dim != 2 && dim != 3)
        throw CException(TELV_EXLOC0(function), "Morphology is implemented for 2D and 3D images, only.");
    // The pass reads and writes the output's memory: every line is gathered
    // whole before any of its pixels is written. A separate input is copied
    // there first.
    if (&out != &in) CopyImage<T>(out, in);
    CAcquiredRegion access(out, IImage::IAccess::MODE_READWRITE);
    const std::int64_t X = size.x, Y = size.y, Z = dim == 3 ? size.z : 1;
    const CSize& st = access->Stride();
    const std::int64_t extent[3] = {X, Y, Z};
    // A 2-d image is treated as one slice: extent 1 and stride 0 along z.
    const std::int64_t stride[3] = {st.x, st.y, dim == 3 ? st.z : 0};
    // The cap at 2^40 keeps the conversion to a signed type and the 3 * L below far from overflow.
    // It changes nothing for the clamped treatments on lines of ordinary size, whose windows end
    // at about three line lengths anyway.
    const std::int64_t L = static_cast<std::int64_t>(std::min<std::uint64_t>(length, std::uint64_t(1) << 40));
    // Room for one gathered line with its margins: a line of n pixels and a window of l need n + l
    // - 1 values, and l is at most L or 1.
    const std::int64_t cells = std::max({X, Y, Z}) + 3 * L;
    if (direction < 0 || direction > 12) throw CException(TELV_EXLOC0(function), "Unknowm direction requested.");
    unsigned char* data = access->Ptr();
    // The row buffer's own refusal of the treatment comes before anything is written.
    T probe[1];
    StEdgeTreatmentBuffer::FillRowBuffer<T>(probe, data, edgeTreatment, 1, 0, 0, 1);
    auto window = [&](std::int64_t n) {
        // A line too short for any window (reflective, even length, one pixel) keeps its value.
        const std::int64_t l = std::max<std::int64_t>(1, EffectiveLineLength(edgeTreatment, n, L));
        // m pixels lie before the current one and l - 1 - m after it. For l = 5 that is 2 and 2
        // whatever the centre. For l = 4 the back placement gives 2 before and 1 after, and the
        // front placement 1 before and 2 after.
        std::int64_t m = l / 2;
        if (l % 2 == 0 && centre == PLACE_CENTER_FRONT) m -= 1;
        return Lines::StWindow{l, m, l - 1 - m};
    };
    // Minimum and maximum over whole rows where the treatment, the length
    // and the layout allow.
    if constexpr (!std::is_same_v<Op, CMean>) {
        // Either call may decline, and control then falls through to the line walk below. This
        // relies on a declined attempt having left the pixels unchanged, since the walk starts
        // from the same memory.
        Lines::StRowDirection rows;
        if (rows.Make(direction, L, edgeTreatment, window, Z) &&
            Lines::ExtremeRows<T>(extent, stride, data, &rows, 1, std::is_same_v<Op, CMinimum>))
            return;
    }
    auto op = [](const T* b, unsigned char* d, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                 std::int64_t w) {
        if constexpr (std::is_same_v<Op, CMinimum>) Lines::MinimumLine<T>(b, d, offset, n, step, w);
        else if constexpr (std::is_same_v<Op, CMaximum>) Lines::MaximumLine<T>(b, d, offset, n, step, w);
        else LineMean<T>(b, d, offset, n, step, w);
    };
    Lines::Pass<T>(extent, stride, data, direction, cells, edgeTreatment, ElementOf<Op>::c_kernel, window, op);
}

// The template bodies are in this source file, so other sources can link only against the pixel
// types and operations instantiated here. A new pixel type needs a line below, or its callers fail
// at link time.
#define ZARN_PROCESS_DIRECTION(T)                                                                                  \
    template void CMorphology::ProcessDirection<T, CMorphology::CMinimum>(const IImage&, IImage&, int, std::uint64_t, \
                                                                         CMorphology::CMinimum, int, int);         \
    template void CMorphology::ProcessDirection<T, CMorphology::CMaximum>(const IImage&, IImage&, int, std::uint64_t, \
                                                                         CMorphology::CMaximum, int, int);         \
    template void CMorphology::ProcessDirection<T, CMorphology::CMean>(const IImage&, IImage&, int, std::uint64_t,    \
                                                                      CMorphology::CMean, int, int);
ZARN_PROCESS_DIRECTION(unsigned char)
ZARN_PROCESS_DIRECTION(unsigned short)
ZARN_PROCESS_DIRECTION(unsigned int)
ZARN_PROCESS_DIRECTION(float)
#undef ZARN_PROCESS_DIRECTION

CMorphology::CMorphology(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}
CMorphology::~CMorphology() = default;

template <class T>
void CMorphology::ProcessAs(const IImage& in, IImage& out, const CStructElement& element, EPrimitive p, int centre,
                            int edgeTreatment) {
    // The input is copied once here. The passes then get the output as both arguments, which skips
    // the copy in ProcessDirection; copying the input again there would discard the directions
    // already done.
    if (&out != &in) CopyImage<T>(out, in);
    CStructElement local;
    // Brings a 2-d element to the 3-d form, so that the loop reads one kind of mask for both.
    if (element.Is2d()) CStructElement::ConvertTo3d(local, element);
    else CStructElement::Copy(local, element);
    for (int i = 0; i < CStructElement::c_nDirections; ++i) {
        // A cancel between two passes leaves the output with the directions done so far; nothing
        // restores it.
        if (Progress().IsCanceled()) break;
        // A length of 0 or 1 changes nothing, so the pass is skipped. If no direction is longer,
        // the output is simply a copy of the input.
        const std::uint64_t l = local.GetMask()[i];
        if (l > 1) {
            if (p == EPrimitive::Minimum) ProcessDirection<T>(out, out, i, l, CMinimum{}, centre, edgeTreatment);
            else if (p == EPrimitive::Maximum) ProcessDirection<T>(out, out, i, l, CMaximum{}, centre, edgeTreatment);
            else ProcessDirection<T>(out, out, i, l, CMean{}, centre, edgeTreatment);
        }
        // Taken for skipped directions too, so the step total does not depend on the element.
        Progress().Step(1, nullptr);
    }
}

void CMorphology::Process(const IImage& in, IImage& out, const CStructElement& element, EPrimitive p, int centre,
                          int edgeTreatment) {
    const IImage::CType& t = in.Type();
    DispatchPixelTypeOr<PixelTypes::GreyAndMask>(
        t,
        [&](auto tag) { ProcessAs<typename decltype(tag)::type>(in, out, element, p, centre, edgeTreatment); },
        [&] {
            throw CException(TELV_EXLOC(("TELV::CMorphology::Process"), this),
                             CString("Invalid image type '%1' (not implemented yet).").Arg(t.ToString()).c_str());
        });
}

void CMorphology::Single(const char* function, const char* caption, EPrimitive p, IImage& out, const IImage& in,
                         const CStructElement& element, int edgeTreatment, int centre) {
    CheckValidity(out, in, element, function);
    // One step for each of the directions 0 to 12.
    Progress().Start(13, caption);
    if (!Progress().IsCanceled()) Process(in, out, element, p, centre, edgeTreatment);
    Progress().Finish();
}

void CMorphology::Erosion(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment,
                          int centre) {
    Single("TELV::CMorphology::Erosion", "Computing Erosion...", EPrimitive::Minimum, out, in, element, edgeTreatment,
           centre);
}
void CMorphology::Erosion(IImage& image, const CStructElement& element, int edgeTreatment, int centre) {
    Erosion(image, image, element, edgeTreatment, centre);
}
void CMorphology::Dilation(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment,
                           int centre) {
    Single("TELV::CMorphology::Dilation", "Computing Dilation...", EPrimitive::Maximum, out, in, element,
           edgeTreatment, centre);
}
void CMorphology::Dilation(IImage& image, const CStructElement& element, int edgeTreatment, int centre) {
    Dilation(image, image, element, edgeTreatment, centre);
}
void CMorphology::Mean(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment, int centre) {
    Single("TELV::CMorphology::Mean", "Computing Mean...", EPrimitive::Mean, out, in, element, edgeTreatment, centre);
}

// kind: 0 opening, 1 closure, 2 white top-hat, 3 black top-hat.
void CMorphology::Composition(const char* function, int kind, IImage& out, const IImage& in,
                              const CStructElement& element, int edgeTreatment) {
    static const char* const captions[4] = {"Computing Opening...", "Computing Closure...",
                                            "Computing white tophat transformation...",
                                            "Computing black tophat transformation..."};
    CheckValidity(out, in, element, function);
    // Two primitives of 13 steps each, and one more step for the subtraction of a top-hat.
    Progress().Start(kind >= 2 ? 27 : 26, captions[kind]);
    // Opening and white top-hat erode first, the other two dilate first. In both orders the
    // erosion uses the back placement and the dilation the front one, which is its mirror image,
    // so even lengths do not shift the result. With length 4, a bright run at 0 to 3 erodes to
    // pixel 2 alone, and the front dilation brings back 0 to 3; a back dilation would give 1 to 4.
    const bool opening = kind == 0 || kind == 2;
    if (!Progress().IsCanceled())
        Process(in, out, element, opening ? EPrimitive::Minimum : EPrimitive::Maximum,
                opening ? PLACE_CENTER_BACK : PLACE_CENTER_FRONT, edgeTreatment);
    if (!Progress().IsCanceled())
        Process(out, out, element, opening ? EPrimitive::Maximum : EPrimitive::Minimum,
                opening ? PLACE_CENTER_FRONT : PLACE_CENTER_BACK, edgeTreatment);
    // By now the output holds the opening or closure. The input must be a separate image for these
    // kinds: if it were the output, the difference would be zero everywhere.
    if (kind >= 2 && !Progress().IsCanceled()) {
        Progress().Step(1, nullptr);
        // White is input minus opening, black is closure minus input. These orders give the
        // non-negative differences, which matters because the subtraction saturates.
        if (kind == 2) Subtract(out, in, out, function);
        else Subtract(out, out, in, function);
    }
    Progress().Finish();
}

void CMorphology::Opening(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment) {
    Composition("TELV::CMorphology::Opening", 0, out, in, element, edgeTreatment);
}
// No copy is needed here, unlike for the top-hats: the second primitive reads only the result of
// the first.
void CMorphology::Opening(IImage& image, const CStructElement& element, int edgeTreatment) {
    Opening(image, image, element, edgeTreatment);
}
void CMorphology::Closure(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment) {
    Composition("TELV::CMorphology::Closure", 1, out, in, element, edgeTreatment);
}
void CMorphology::Closure(IImage& image, const CStructElement& element, int edgeTreatment) {
    Closure(image, image, element, edgeTreatment);
}
void CMorphology::WhiteTopHat(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment) {
    Composition("TELV::CMorphology::WhiteTopHat", 2, out, in, element, edgeTreatment);
}
void CMorphology::BlackTopHat(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment) {
    Composition("TELV::CMorphology::BlackTopHat", 3, out, in, element, edgeTreatment);
}

void CMorphology::InPlaceTopHat(const char* function, int kind, IImage& image, const CStructElement& element,
                                int edgeTreatment) {
    // The copy takes the role of the input while the image itself becomes the output. An
    // unsupported pixel type is thrown before Composition runs, so the image is then unchanged,
    // and the copy is released on every way out.
    std::unique_ptr<IImage> copy(CKorImageFactory::Obj().Create(image.Type(), image.Size()));
    DispatchPixelTypeOr<PixelTypes::GreyAndMasks>(
        image.Type(), [&](auto tag) { CopyImage<typename decltype(tag)::type>(*copy, image); },
        [&] { throw CException(TELV_EXLOC0(function), "Data type not implemented."); });
    Composition(function, kind, image, *copy, element, edgeTreatment);
}

void CMorphology::WhiteTopHat(IImage& image, const CStructElement& element, int edgeTreatment) {
    InPlaceTopHat("TELV::CMorphology::WhiteTopHat", 2, image, element, edgeTreatment);
}
void CMorphology::BlackTopHat(IImage& image, const CStructElement& element, int edgeTreatment) {
    InPlaceTopHat("TELV::CMorphology::BlackTopHat", 3, image, element, edgeTreatment);
}

// Supplies the constructor and destructor that the macro of the same name in the header declares;
// the two lists of classes must stay alike.
#define ZARN_ALGORITHM_SHELL(NAME)                                                        \
    NAME::NAME(const char* name, const IObject* parent) : CAlgorithm(name, parent) {} \
    NAME::~NAME() = default;
ZARN_ALGORITHM_SHELL(CHExtrema)
ZARN_ALGORITHM_SHELL(CRegionalExtrema)
ZARN_ALGORITHM_SHELL(CExtremaImposition)
ZARN_ALGORITHM_SHELL(CReconstructionByDilation)
ZARN_ALGORITHM_SHELL(CReconstructionByErosion)
ZARN_ALGORITHM_SHELL(CReconstructionSelfDual)
#undef ZARN_ALGORITHM_SHELL

}  // namespace TELV
