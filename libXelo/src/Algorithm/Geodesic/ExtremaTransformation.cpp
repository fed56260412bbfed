/*
 * Finds, flattens and measures dips and peaks of an image by geodesic reconstruction. The members
 * share one path: make a marker from the input, reconstruct it against the input by erosion
 * (minima, holes) or by dilatation (maxima, hills) into R, then deliver R itself, its difference
 * from the input, or a mask of the pixels where the two differ. How R is made is passed in as a
 * functor with one common call signature, so HDepth and ChangedByReconstruction do not depend on
 * whether a depth, a depth pair or the next value of the type is used.
 */
#include "Xelo/Algorithm/Geodesic/ExtremaTransformation.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "Xelo/Algorithm/Geodesic/GetBorderPixel.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

namespace {

// Taking over the stride as well gives a work image the same memory layout as the input.
TELV::CImage WorkImage(const TELV::CImage& like) { return TELV::CImage(like.Type(), like.Size(), like.Stride()); }

// The checks of the members with a binary-foreground result.
void CheckBinaryOutput(const TELV::CImage& output, const TELV::CImage& input, const std::string& function) {
    // The function text comes from the caller, so the message names the public member and not this
    // helper.
    const CException where(Impl::SourceName(__FILE__), function, __LINE__);
    if (output.Size() != input.Size()) throw where("image sizes are not equal");
    if (output.Type() != TELV::IMAGE_BINARY_FG)
        throw where("output image type has to be IMAGE_BINARY_FG (type is %s).", output.Type().ToString());
}

// R <- reconstruction of (input plus h) by erosion, or of (input minus h) by dilation.
template <class N, class T>
void ShiftAndReconstruct(TELV::CImage& result, const TELV::CImage& input, T h, bool minima,
                         TELV::IProgress* progress) {
    // For the row 9 4 9 and h = 3, the minima marker is 12 7 12 and the erosion over the input
    // gives 9 7 9: the dip rises by h and the surroundings return to their old values. For maxima,
    // 5 9 5 has the marker 2 6 2 and becomes 5 6 5. A dip shallower than h is filled up to its
    // rim.
    TELV::CImage marker = WorkImage(input);
    if (minima) {
        visitors::COperationAddValue<T> plus(h);
        CPointOperations::Transform<T, T>(marker, input, plus);
        CReconstructionByErosion<N>::template DoReconstruction<T>(result, marker, input, progress);
    } else {
        visitors::COperationSubValue<T> minus(h);
        CPointOperations::Transform<T, T>(marker, input, minus);
        CReconstructionByDilatation<N>::template DoReconstruction<T>(result, marker, input, progress);
    }
}

// Callers put the larger image first, R for erosion and the input for dilatation, so unsigned
// pixels need no negative result. ExtractHills and ExtractHoles pass the output as one of the
// operands too, so the operation has to stay pixel by pixel.
template <class T>
void Difference(TELV::CImage& output, const TELV::CImage& a, const TELV::CImage& b) {
    visitors::COperationSub<T> sub;
    CPointOperations::Combine<T, T, T>(output, a, b, sub);
}

template <class T>
void Unequal(TELV::CImage& output, const TELV::CImage& a, const TELV::CImage& b) {
    // The two arguments are the results for equal and for different values; 0 and 1 turn the
    // equality operator into a test for change.
    visitors::COperationEqual<T> unequal(0, 1);
    CPointOperations::Combine<std::uint8_t, T, T>(output, a, b, unequal);
}

// The linear marker of the pair forms (sign +1: h-minima, -1: h-maxima).
template <class T>
struct CLinearMarker {
    T m_top;
    T m_zero;
    double m_offset;
    double m_factor;
    T m_lo;
    T m_hi;
    void operator()(T& r, T v) const {
        // Both ends are settled before the multiplication because converting a double outside the
        // range of an integer T is undefined. A float NaN fails both comparisons and stays NaN
        // through the formula.
        if (v < m_lo) r = m_zero;
        else if (v > m_hi) r = m_top;
        else r = static_cast<T>(std::fabs((static_cast<double>(v) + m_offset) * m_factor));
    }
};

// R <- reconstruction of the linear marker of (hmin, hmax).
template <class N, class T>
void PairReconstruct(TELV::CImage& result, const TELV::CImage& input, T hmin, T hmax, bool minima,
                     TELV::IProgress* progress) {
    // The marker is (v + offset) * factor, so the shift goes from about hmin at value 0 to about
    // hmax at the top of the range. With a top of 255, hmin 0 and hmax 51, minima have the factor
    // 1.2 and move 100 to 120 and 255 would reach 306; maxima have the factor 0.8 and move 100 to
    // 80. Equal hmin and hmax give the factor 1 and a plain shift.
    const double top = static_cast<double>(PixelMax<T>());
    const double s = minima ? 1.0 : -1.0;
    const double factor = s * (static_cast<double>(hmax) - static_cast<double>(hmin)) / top + 1.0;
    // Happens for maxima when hmax - hmin equals the top of the range, and for minima when hmin -
    // hmax does. The marker would be flat and hiRaw a division by zero, so the pair is refused
    // before result is written.
    if (factor == 0.0)
        throw CException(Impl::SourceName(__FILE__),
                         TemplateFunctionText<N>("Xelo::CHExtrema", minima ? "GetHMinima" : "GetHMaxima"), __LINE__,
                         "invalid hmin/hmax-pair (")(static_cast<double>(hmin))(",")(static_cast<double>(hmax))(").");
    const double offset = s * static_cast<double>(hmin);
    // Input values below lo would come out negative. For maxima with hmin 10 the offset is -10 and
    // lo is 10, so smaller values become 0; for minima with hmin of 0 or more, lo is 0 and the
    // lower test does not fire on unsigned pixels.
    const double lo = -offset > 0 ? -offset : 0.0;
    // The input value at which the marker reaches the top. With the factor 1.2 and offset 0 it is
    // 255 / 1.2 = 212.5, cut to 212 for integer pixels: 212 still maps to 254, and 213 is set to
    // 255 directly.
    const double hiRaw = top / factor - offset;
    const double hi = hiRaw < top ? hiRaw : top;
    CLinearMarker<T> v{PixelMax<T>(), T(0), offset, factor, static_cast<T>(lo), static_cast<T>(hi)};
    TELV::CImage marker = WorkImage(input);
    CPointOperations::Transform<T, T>(marker, input, v);
    if (minima) CReconstructionByErosion<N>::template DoReconstruction<T>(result, marker, input, progress);
    else CReconstructionByDilatation<N>::template DoReconstruction<T>(result, marker, input, progress);
}

// The marker of the regional extrema: every value moved to the next value of
// its type above it (minima) or below it (maxima), so that values of any
// distance count as different, also floats closer than 1. Values at the
// limit of the type keep theirs.
template <class T>
struct CNextValue {
    // True for minima, whose marker must not lie below the input; false for maxima, whose marker
    // must not lie above it.
    bool m_bUp;
    void operator()(T& r, T v) const {
        if constexpr (std::is_floating_point_v<T>) {
            r = std::nextafter(v, m_bUp ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity());
        } else {
            // Without the limit tests an 8-bit 255 would wrap to 0, or a 0 to 255, and the marker
            // would end up on the wrong side of the input.
            r = m_bUp ? (v == PixelMax<T>() ? v : static_cast<T>(v + 1)) : (v == T(0) ? v : static_cast<T>(v - 1));
        }
    }
};

template <class N, class T>
struct CNextValueMarker {
    // The row 4 2 2 6 in search of minima has the marker 5 3 3 7, and the erosion gives 4 3 3 6.
    // Only the plateau of 2s differs from the input. A plateau with a lower neighbour falls back
    // to its own value, because that neighbour's raised value is no higher than it.
    void operator()(TELV::CImage& r, const TELV::CImage& input, bool minima, TELV::IProgress* progress) const {
        TELV::CImage marker = WorkImage(input);
        CNextValue<T> next{minima};
        CPointOperations::Transform<T, T>(marker, input, next);
        if (minima) CReconstructionByErosion<N>::template DoReconstruction<T>(r, marker, input, progress);
        else CReconstructionByDilatation<N>::template DoReconstruction<T>(r, marker, input, progress);
    }
};

// Whether every pixel holds one value.
template <class T>
struct CConstantTest {
    // An image without pixels leaves both flags as they are and so counts as constant.
    bool m_bFirst = true;
    bool m_bConstant = true;
    T m_value{};
    // m_value can stay as it is, since the first value after a reset replaces it.
    void Reset() {
        m_bFirst = true;
        m_bConstant = true;
    }
    void operator()(T v) {
        if (m_bFirst) {
            m_value = v;
            m_bFirst = false;
        } else if (!(v == m_value)) {
            // The negated equality makes NaN differ from everything, itself included, so an image
            // of several NaN pixels is not constant.
            m_bConstant = false;
        }
    }
};

template <class T>
T HoleFillValue(const TELV::CImage& input) {
    // A binary foreground image holds 0 and 1, so its highest level is 1 and not the largest value
    // of the byte type. Filling with the latter would put a value that is no phase into the
    // marker.
    return input.Type() == TELV::IMAGE_BINARY_FG ? T(1) : PixelMax<T>();
}

// The two ways of making R: with one depth h, or with the linear depth of a
// (hmin, hmax) pair.
template <class N, class T>
struct CShiftMarker {
    // The same depth at every grey level. The functor only carries h to ShiftAndReconstruct, with
    // the call signature that HDepth and ChangedByReconstruction expect.
    T h;
    void operator()(TELV::CImage& r, const TELV::CImage& input, bool minima, TELV::IProgress* progress) const {
        ShiftAndReconstruct<N, T>(r, input, h, minima, progress);
    }
};

template <class N, class T>
struct CPairMarker {
    // The pair is stored untested; an invalid one throws from PairReconstruct when the functor is
    // called.
    T hmin;
    T hmax;
    void operator()(TELV::CImage& r, const TELV::CImage& input, bool minima, TELV::IProgress* progress) const {
        PairReconstruct<N, T>(r, input, hmin, hmax, minima, progress);
    }
};

// Concave (minima): R - input; convex (maxima): input - R.
template <class T, class Marker>
void HDepth(TELV::CImage& output, const TELV::CImage& input, bool minima, const Marker& marker,
            TELV::IProgress* progress) {
    // R gets an image of its own because the difference still needs the unchanged input. For 9 4 9
    // and h = 3, R is 9 7 9 and the minima output 0 3 0, so a depth never exceeds h where a single
    // depth is used.
    TELV::CImage r = WorkImage(input);
    marker(r, input, minima, progress);
    if (minima) Difference<T>(output, r, input);
    else Difference<T>(output, input, r);
}

// Binary-foreground output: 1 where R differs from the input.
template <class T, class Marker>
void ChangedByReconstruction(TELV::CImage& output, const TELV::CImage& input, const std::string& function,
                             bool minima, const Marker& marker, TELV::IProgress* progress) {
    // Comes first, so a wrong output is refused before the costly reconstruction and before
    // anything is written.
    CheckBinaryOutput(output, input, function);
    TELV::CImage r = WorkImage(input);
    marker(r, input, minima, progress);
    // Marks every pixel the reconstruction moved, not just the bottom of a dip: 9 4 5 9 with h = 3
    // becomes 9 7 7 9 and gives 0 1 1 0.
    Unequal<T>(output, input, r);
}

// Regional minima or maxima: the plateaus whose neighbours outside the
// plateau are all higher (lower). A constant image is one plateau without
// such neighbours and so one regional minimum and one regional maximum,
// whatever its value (the marker cannot step past the limits of the type
// there, so that case is settled by the constancy test).
template <class N, class T>
void RegionalExtrema(TELV::CImage& output, const TELV::CImage& input, const std::string& function, bool minima,
                     TELV::IProgress* progress) {
    // This call also checks the output, so it has to precede the overwriting below.
    ChangedByReconstruction<T>(output, input, function, minima, CNextValueMarker<N, T>{}, progress);
    CConstantTest<T> constant;
    CPointOperations::Analyse<T>(input, constant);
    // In an 8-bit image full of 255 the minima marker equals the input, R shows no change and the
    // output is all 0 up to here; this line turns it into all 1. The same happens for maxima in an
    // image full of 0.
    if (constant.m_bConstant) CPointOperations::Initialize<std::uint8_t>(output, std::uint8_t(1));
}

}  // namespace

template <class N>
template <class T>
void CRegionalExtrema<N>::FillHoles(TELV::CImage& output, const TELV::CImage& input,
        TELV::IProgress* progress) {
    TELV::CImage marker = WorkImage(input);
    // The fill value is the highest level because the erosion can only lower the marker, down to
    // the input at the least. Dips that no low path connects with the border keep the level of
    // their rim.
    CGetBorderPixel::GetBorder<T>(marker, input, HoleFillValue<T>(input));
    CReconstructionByErosion<N>::template DoReconstruction<T>(output, marker, input, progress);
}

template <class N>
template <class T>
void CRegionalExtrema<N>::ExtractHills(TELV::CImage& output, const TELV::CImage& input,
        TELV::IProgress* progress) {
    {
        // The inner block releases the marker before the subtraction, which has no more use for
        // it. The fill value is 0 here, as the dilatation can only raise the marker, up to the
        // input at the most.
        TELV::CImage marker = WorkImage(input);
        CGetBorderPixel::GetBorder<T>(marker, input, T(0));
        CReconstructionByDilatation<N>::template DoReconstruction<T>(output, marker, input, progress);
    }
    // The output holds the reconstruction and is replaced by what the input has above it. It must
    // not be the input image itself, or the original values would be gone by now.
    Difference<T>(output, input, output);
}

template <class N>
template <class T>
void CRegionalExtrema<N>::ExtractHoles(TELV::CImage& output, const TELV::CImage& input,
        TELV::IProgress* progress) {
    // The filled image is kept in the output and then reduced to the amount of filling, so here
    // too the output has to be a different image from the input.
    FillHoles<T>(output, input, progress);
    Difference<T>(output, output, input);
}

template <class N>
template <class T>
void CRegionalExtrema<N>::GetRegionalMinima(TELV::CImage& output, const TELV::CImage& input,
        TELV::IProgress* progress) {
    // The text passed along is what a failed output check reports as its place.
    RegionalExtrema<N, T>(output, input, TemplateFunctionText<N>("Xelo::CRegionalExtrema", "GetRegionalMinima"), true, progress);
}

template <class N>
template <class T>
void CRegionalExtrema<N>::GetRegionalMaxima(TELV::CImage& output, const TELV::CImage& input,
        TELV::IProgress* progress) {
    RegionalExtrema<N, T>(output, input, TemplateFunctionText<N>("Xelo::CRegionalExtrema", "GetRegionalMaxima"), false, progress);
}

// Passes no progress sink; the overload below takes one by reference, so it cannot be called
// without, and hands on its address.
template <class N>
template <class T>
void CHExtrema<N>::GetHMinima(TELV::CImage& output, const TELV::CImage& input, T h) {
    ShiftAndReconstruct<N, T>(output, input, h, true, nullptr);
}

template <class N>
template <class T>
void CHExtrema<N>::GetHMinima(TELV::CImage& output, const TELV::CImage& input, T h,
        TELV::IProgress& progress) {
    ShiftAndReconstruct<N, T>(output, input, h, true, &progress);
}

// Lowers peaks by up to h; false selects subtraction and dilatation.
template <class N>
template <class T>
void CHExtrema<N>::GetHMaxima(TELV::CImage& output, const TELV::CImage& input, T h) {
    ShiftAndReconstruct<N, T>(output, input, h, false, nullptr);
}

template <class N>
template <class T>
void CHExtrema<N>::GetHMaxima(TELV::CImage& output, const TELV::CImage& input, T h,
        TELV::IProgress& progress) {
    ShiftAndReconstruct<N, T>(output, input, h, false, &progress);
}

// The input's dips as heights above 0, at most h; pixels outside dips become 0.
template <class N>
template <class T>
void CHExtrema<N>::GetHConcave(TELV::CImage& output, const TELV::CImage& input, T h) {
    HDepth<T>(output, input, true, CShiftMarker<N, T>{h}, nullptr);
}

template <class N>
template <class T>
void CHExtrema<N>::GetHConcave(TELV::CImage& output, const TELV::CImage& input, T h,
        TELV::IProgress& progress) {
    HDepth<T>(output, input, true, CShiftMarker<N, T>{h}, &progress);
}

// The counterpart for peaks: false makes HDepth subtract R from the input, as R is the lower of
// the two here.
template <class N>
template <class T>
void CHExtrema<N>::GetHConvex(TELV::CImage& output, const TELV::CImage& input, T h) {
    HDepth<T>(output, input, false, CShiftMarker<N, T>{h}, nullptr);
}

template <class N>
template <class T>
void CHExtrema<N>::GetHConvex(TELV::CImage& output, const TELV::CImage& input, T h,
        TELV::IProgress& progress) {
    HDepth<T>(output, input, false, CShiftMarker<N, T>{h}, &progress);
}

// Needs a binary foreground output, unlike GetHMinima, which writes grey values of type T.
template <class N>
template <class T>
void CHExtrema<N>::GetExtendedMinima(TELV::CImage& output, const TELV::CImage& input, T h) {
    ChangedByReconstruction<T>(output, input, TemplateFunctionText<N>("Xelo::CHExtrema", "GetExtendedMinima"), true,
                               CShiftMarker<N, T>{h}, nullptr);
}

template <class N>
template <class T>
void CHExtrema<N>::GetExtendedMinima(TELV::CImage& output, const TELV::CImage& input, T h,
        TELV::IProgress& progress) {
    ChangedByReconstruction<T>(output, input, TemplateFunctionText<N>("Xelo::CHExtrema", "GetExtendedMinima"), true,
                               CShiftMarker<N, T>{h}, &progress);
}

// For 5 9 5 and h = 3, R is 5 6 5, so the mask is 0 1 0.
template <class N>
template <class T>
void CHExtrema<N>::GetExtendedMaxima(TELV::CImage& output, const TELV::CImage& input, T h) {
    ChangedByReconstruction<T>(output, input, TemplateFunctionText<N>("Xelo::CHExtrema", "GetExtendedMaxima"), false,
                               CShiftMarker<N, T>{h}, nullptr);
}

template <class N>
template <class T>
void CHExtrema<N>::GetExtendedMaxima(TELV::CImage& output, const TELV::CImage& input, T h,
        TELV::IProgress& progress) {
    ChangedByReconstruction<T>(output, input, TemplateFunctionText<N>("Xelo::CHExtrema", "GetExtendedMaxima"), false,
                               CShiftMarker<N, T>{h}, &progress);
}

// The pair form scales the depth with the grey level. It writes R straight to the output, and a
// refused pair leaves the output untouched.
template <class N>
template <class T>
void CHExtrema<N>::GetHMinima(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
        TELV::IProgress* progress) {
    PairReconstruct<N, T>(output, input, hmin, hmax, true, progress);
}

template <class N>
template <class T>
void CHExtrema<N>::GetHMaxima(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
        TELV::IProgress* progress) {
    PairReconstruct<N, T>(output, input, hmin, hmax, false, progress);
}

// R comes from the linear marker here, so the depth limit varies with the grey level instead of
// being one h.
template <class N>
template <class T>
void CHExtrema<N>::GetHConcave(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
        TELV::IProgress* progress) {
    HDepth<T>(output, input, true, CPairMarker<N, T>{hmin, hmax}, progress);
}

template <class N>
template <class T>
void CHExtrema<N>::GetHConvex(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
        TELV::IProgress* progress) {
    HDepth<T>(output, input, false, CPairMarker<N, T>{hmin, hmax}, progress);
}

// The output is checked before the pair, so with both wrong the exception is the one about the
// output.
template <class N>
template <class T>
void CHExtrema<N>::GetExtendedMinima(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
        TELV::IProgress* progress) {
    ChangedByReconstruction<T>(output, input, TemplateFunctionText<N>("Xelo::CHExtrema", "GetExtendedMinima"), true,
                               CPairMarker<N, T>{hmin, hmax}, progress);
}

// An invalid pair is reported under the name GetHMaxima, since that text is fixed in
// PairReconstruct; errors about the output carry this member's name.
template <class N>
template <class T>
void CHExtrema<N>::GetExtendedMaxima(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
        TELV::IProgress* progress) {
    ChangedByReconstruction<T>(output, input, TemplateFunctionText<N>("Xelo::CHExtrema", "GetExtendedMaxima"), false,
                               CPairMarker<N, T>{hmin, hmax}, progress);
}

// Lists every member once per neighbourhood and pixel type. The bodies are visible in this source
// alone, so a new overload needs its line here before other sources can link to it.
#define XELO_EXTREMA_INSTANCE(N, T)                                                                        \
    template void CRegionalExtrema<N>::FillHoles<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);                   \
    template void CRegionalExtrema<N>::ExtractHills<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);                \
    template void CRegionalExtrema<N>::ExtractHoles<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);                \
    template void CRegionalExtrema<N>::GetRegionalMinima<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);           \
    template void CRegionalExtrema<N>::GetRegionalMaxima<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);           \
    template void CHExtrema<N>::GetHMinima<T>(TELV::CImage&, const TELV::CImage&, T);                      \
    template void CHExtrema<N>::GetHMinima<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);                      \
    template void CHExtrema<N>::GetHMaxima<T>(TELV::CImage&, const TELV::CImage&, T);                      \
    template void CHExtrema<N>::GetHMaxima<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);                      \
    template void CHExtrema<N>::GetHConcave<T>(TELV::CImage&, const TELV::CImage&, T);                      \
    template void CHExtrema<N>::GetHConcave<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);                     \
    template void CHExtrema<N>::GetHConvex<T>(TELV::CImage&, const TELV::CImage&, T);                      \
    template void CHExtrema<N>::GetHConvex<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);                      \
    template void CHExtrema<N>::GetExtendedMinima<T>(TELV::CImage&, const TELV::CImage&, T);                      \
    template void CHExtrema<N>::GetExtendedMinima<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);               \
    template void CHExtrema<N>::GetExtendedMaxima<T>(TELV::CImage&, const TELV::CImage&, T);                      \
    template void CHExtrema<N>::GetExtendedMaxima<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);               \
    template void CHExtrema<N>::GetHMinima<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);                   \
    template void CHExtrema<N>::GetHMaxima<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);                   \
    template void CHExtrema<N>::GetHConcave<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);                  \
    template void CHExtrema<N>::GetHConvex<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);                   \
    template void CHExtrema<N>::GetExtendedMinima<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);            \
    template void CHExtrema<N>::GetExtendedMaxima<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);
XELO_GEODESIC_INSTANCES(XELO_EXTREMA_INSTANCE)

}  // namespace Xelo
