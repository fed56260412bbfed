/*
 * Applies one pointwise operation to the focused image and sends the label count, the maximum
 * distance and, for float images, the grey-value range through the same arithmetic, so that the
 * header follows the pixels. Run checks the source, chooses the output type, copies the attributes
 * and dispatches on the pixel type: binary images are complemented directly, unsigned ones go to
 * RunUnsigned and float ones to RunFloat. These two fill the pixels, then overwrite the copied
 * header entries and return the history text, which Run attaches before publishing. Operation()
 * derives the code anew from the parameter's text at each call.
 */
#include "algpak_xelo/CUnaryOpsPlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "algpak_xelo/PointOps/FloatRange.h"
#include "algpak_xelo/PointOps/UnaryOperators.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/NumberToString.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperationsImpl.h"
#include "Xelo/Utils/ThresholdCut.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {

constexpr const char* c_sName = "UnaryOpsPlugin";
// The largest finite float: the clamp limit for operands, and the upper end that a single
// threshold on a float image shows in its history.
constexpr float c_fMax = std::numeric_limits<float>::max();

// The index found here is compared with the OP_ constants and also selects from the list below, so
// the three have to keep the same order.
const char* const c_operations[] = {"Complement", "AddVal", "SubVal", "MultVal", "DivVal", "Threshold",
                                    "TwoThresholds"};
const char* const c_historyNames[] = {"Complement", "AddValue", "SubValue", "MultValue", "DivValue", "Threshold",
                                      "Threshold"};

using CUnarySources = XeloPixelTypes::MonoAndGrey;

// An operand as a value of the unsigned pixel type: truncated toward zero and
// clamped to the type's range (NaN gives 0).
template <class T>
T ToPixel(double v) {
    // Exact for pixel types of up to 32 bits, since a double holds 4294967295 without rounding.
    constexpr double m = static_cast<double>(std::numeric_limits<T>::max());
    // The negated comparison catches NaN along with zero and negative numbers. Both tests come
    // before the cast, which would be undefined outside the type's range. For 8-bit pixels 3.9
    // gives 3, -2 gives 0 and 300 gives 255.
    if (!(v > 0.0)) return T(0);
    if (v >= m) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// An operand as a float: clamped to the finite range (NaN stays NaN).
float ToFloat(double v) {
    // An infinite operand becomes plus or minus c_fMax. NaN fails both comparisons and reaches the
    // cast unchanged.
    if (v > c_fMax) return c_fMax;
    if (v < -c_fMax) return -c_fMax;
    return static_cast<float>(v);
}

// For a float argument this overload is preferred to the template below, which serves the unsigned
// pixel types.
std::string Text(float v) { return NumberToString(v); }
template <class T>
std::string Text(T v) {
    return std::to_string(static_cast<std::uint64_t>(v));
}


// The binary image of the source's pixels at or above lower and, with
// twoLimits, below upper.
template <class T>
void Threshold(CImage& target, const CImage& source, T lower, T upper, bool twoLimits) {
    // The target must hold 8-bit elements, as the binary image made by Run does. The band is half
    // open: limits 10 and 20 mark the values 10 to 19, and an upper limit not above the lower one
    // marks nothing. Without twoLimits the upper argument is ignored.
    if (twoLimits) {
        visitors::CTransformTwoThresholds<T> op;
        op.m_lower = lower;
        op.m_upper = upper;
        CPointOperations::Transform<std::uint8_t, T>(target, source, op);
    } else {
        visitors::CTransformThreshold<T> op;
        op.m_threshold = lower;
        CPointOperations::Transform<std::uint8_t, T>(target, source, op);
    }
}

}  // namespace

CUnaryOpsPlugin::CUnaryOpsPlugin() : CXeloToolFrame(c_sName) {}
CUnaryOpsPlugin::~CUnaryOpsPlugin() = default;

// "<operation>(<operand>)", e.g. "AddValue(3)".
std::string CUnaryOpsPlugin::StepHistory(const std::string& operand) const {
    // Operation() is used as an index without a check, so this may only be called for a known
    // operation; the callers are the four arithmetic cases.
    return HistoryText("{step}({operand})", {{"step", c_historyNames[Operation()]}, {"operand", operand.c_str()}}).Str();
}

// "Threshold(<lower>,<upper>[,method=Otsu])".
std::string CUnaryOpsPlugin::ThresholdHistory(const std::string& lower, const std::string& upper) const {
    // The flag changes only the text, not the limits: an 8-bit threshold at 87 reads
    // "Threshold(87,255,method=Otsu)" with it and "Threshold(87,255)" without.
    return HistoryText(m_otsu() ? "Threshold({lower},{upper},method=Otsu)" : "Threshold({lower},{upper})",
                       {{"lower", lower.c_str()}, {"upper", upper.c_str()}})
        .Str();
}

// The match is exact, including case. An unknown text gives OP_NONE, for which both switches below
// throw.
int CUnaryOpsPlugin::Operation() const {
    for (int i = 0; i < 7; ++i)
        if (m_operation() == c_operations[i]) return i;
    return OP_NONE;
}

void CUnaryOpsPlugin::OnParameters(const TELV::CValueMap&) {
    if (!ParametersGiven()) return;
    const bool threshold = Operation() == OP_THRESHOLD || Operation() == OP_TWO_THRESHOLDS;
    // Clears the flag unless this very set of parameters supplied it for a threshold; a value left
    // from before could otherwise mark the history of a later run.
    if (!threshold || !m_otsu.Taken()) m_otsu.Set(false);
}

bool CUnaryOpsPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const bool binary = image->Type() == TELV::IMAGE_BINARY_FG;
    // Together with the next test this leaves "Complement" as the one operation offered for binary
    // images.
    if ((Operation() == OP_THRESHOLD || Operation() == OP_TWO_THRESHOLDS) && binary) return false;
    if (binary && Operation() != OP_COMPLEMENT) return false;
    return TELV::IsPixelTypeIn<CUnarySources>(image->Type());
}

// T is an unsigned pixel type. The label count and the distance are brought into T as well, so
// that the pixel operators can be applied to them with the same limits as to the pixels.
template <class T>
void CUnaryOpsPlugin::RunUnsigned(const CImage& source, CImage& target, std::string& history) const {
    constexpr T tmax = std::numeric_limits<T>::max();
    const T c = ToPixel<T>(m_value());
    std::uint64_t labels = 0;
    const bool hasLabels = CZarnHeaderTools::GetNumberOfLabels(source, labels);
    // Clamped before the cast, which would wrap: 300 labels in an 8-bit image count as 255, not
    // 44.
    T n = hasLabels ? (labels > tmax ? tmax : static_cast<T>(labels)) : T(0);
    double distance = 0;
    const bool hasDistance = CZarnHeaderTools::GetMaxDistance(source, distance);
    T d = ToPixel<T>(distance);

    switch (Operation()) {
        case OP_COMPLEMENT: {
            visitors::COperationComplement<T> op;
            CPointOperations::Transform<T, T>(target, source, op);
            // The highest value after a complement comes from the lowest one before it: a
            // background of 0 turns into tmax, so tmax becomes the count whatever it was. The
            // distance is mirrored like a pixel; in 8 bits, 40 becomes 215.
            n = tmax;
            d = static_cast<T>(tmax - d);
            history = "Complement";
            break;
        }
        case OP_ADD: {
            visitors::COperationAddValue<T> op(c);
            CPointOperations::Transform<T, T>(target, source, op);
            // The operator writes its first argument from its second, so passing the same variable
            // twice updates it in place.
            op(n, n);
            op(d, d);
            history = StepHistory(Text(c));
            break;
        }
        case OP_SUB: {
            visitors::COperationSubValue<T> op(c);
            CPointOperations::Transform<T, T>(target, source, op);
            op(n, n);
            op(d, d);
            history = StepHistory(Text(c));
            break;
        }
        case OP_MULT: {
            visitors::COperationMultValue<T> op(c);
            CPointOperations::Transform<T, T>(target, source, op);
            // These operators offer Apply, which returns the result; the count and the distance
            // again follow the rule of the pixels.
            n = op.Apply(n);
            d = op.Apply(d);
            history = StepHistory(Text(c));
            break;
        }
        case OP_DIV: {
            visitors::COperationDivValue<T> op(c);
            CPointOperations::Transform<T, T>(target, source, op);
            n = op.Apply(n);
            d = op.Apply(d);
            history = StepHistory(Text(c));
            break;
        }
        case OP_THRESHOLD:
        case OP_TWO_THRESHOLDS: {
            const StCut<T> lower = CutOf<T>(m_value());
            // An upper limit above the type's maximum excludes no pixel, so the test for it is
            // dropped. In 8 bits a "value2" of 300 marks everything from the lower limit up, 255
            // included, while a "value2" of 255 leaves out the pixels at 255.
            const bool band = Operation() == OP_TWO_THRESHOLDS && m_value2() <= static_cast<double>(tmax);
            const StCut<T> upper = CutOf<T>(band ? m_value2() : 0.0);
            // A lower end above every value marks nothing: the empty band.
            if (lower.beyond) Threshold<T>(target, source, tmax, T(0), true);
            else Threshold<T>(target, source, lower.value, upper.value, band);
            // A lower limit beyond the type is recorded as the user gave it, since the cut value
            // would not show it.
            const std::string low = lower.beyond ? NumberToString(m_value()) : Text(lower.value);
            // A single threshold shows the type's maximum as its upper end. A dropped upper limit
            // is shown clamped, so a "value2" of 300 reads 255 in 8 bits.
            if (Operation() == OP_THRESHOLD) history = ThresholdHistory(low, Text(tmax));
            else history = ThresholdHistory(low, band ? Text(upper.value) : Text(ToPixel<T>(m_value2())));
            return;
        }
        default:
            Throw("Unknown operation selected.");
    }
    // Written only when the source had the entry; n is just a placeholder 0 otherwise.
    if (hasLabels) CZarnHeaderTools::SetNumberOfLabels(target, n);
    // For 32-bit pixels the distance is rounded to float first, so 16777217 is stored as 16777216.
    if (hasDistance) {
        if constexpr (sizeof(T) == 4)
            CZarnHeaderTools::SetMaxDistance(target, static_cast<double>(static_cast<float>(d)));
        else
            CZarnHeaderTools::SetMaxDistance(target, static_cast<double>(d));
    }
}

void CUnaryOpsPlugin::RunFloat(const CImage& source, CImage& target, std::string& history) const {
    // The grey-value range: the source's MINMAX, else that of its finite
    // pixels. NaN pixels stay NaN; the complement mirrors an infinity to the
    // other one, as it mirrors every value across the range.
    float mn = 0, mx = 0;
    FloatRange(source, mn, mx);
    const float c = ToFloat(m_value());
    std::uint64_t labels = 0;
    const bool hasLabels = CZarnHeaderTools::GetNumberOfLabels(source, labels);
    // An absent label count leaves 0 here; the result is then computed but not written.
    float n = static_cast<float>(labels);
    double distance = 0;
    const bool hasDistance = CZarnHeaderTools::GetMaxDistance(source, distance);
    float d = static_cast<float>(distance);
    float newMin = mn, newMax = mx;
    // Puts the mapped ends back in order, which a negative factor or divisor reverses: the range 1
    // to 4 times -2 gives -2 and -8, stored as -8 to -2.
    auto ordered = [&](float a, float b) {
        newMin = a > b ? b : a;
        newMax = a > b ? a : b;
    };

    switch (Operation()) {
        case OP_COMPLEMENT: {
            visitors::COperationComplement<float> op(mn, mx);
            visitors::CComplementOfFloatSum fast(op.Sum());
            // Picks one of two operators for the whole image: the one built from the sum alone if
            // that sum is a float, else the general one. For the range 2 to 10 the sum is 12, and
            // a pixel of 3 becomes 9.
            const bool sumIsFloat = op.SumIsFloat();
            if (sumIsFloat) CPointOperations::Transform<float, float>(target, source, fast);
            else CPointOperations::Transform<float, float>(target, source, op);
            // The range, counts and distance by the rule the pixels took.
            auto complement = [&](float& t, float v) { sumIsFloat ? fast(t, v) : op(t, v); };
            // The ends trade places: the new minimum is the complement of the old maximum. For 2
            // to 10 that is 12 - 10 = 2 and 12 - 2 = 10.
            complement(newMin, mx);
            complement(newMax, mn);
            complement(n, n);
            complement(d, d);
            history = "Complement";
            break;
        }
        case OP_ADD: {
            visitors::COperationAddValue<float> op(c);
            CPointOperations::Transform<float, float>(target, source, op);
            // Adding a constant keeps the order of the ends, so they need no sorting: 0 to 5 plus
            // 3 becomes 3 to 8.
            op(newMin, mn);
            op(newMax, mx);
            op(n, n);
            op(d, d);
            history = StepHistory(Text(c));
            break;
        }
        case OP_SUB: {
            visitors::COperationSubValue<float> op(c);
            CPointOperations::Transform<float, float>(target, source, op);
            op(newMin, mn);
            op(newMax, mx);
            op(n, n);
            op(d, d);
            history = StepHistory(Text(c));
            break;
        }
        case OP_MULT: {
            visitors::COperationMultValue<float> op(c);
            CPointOperations::Transform<float, float>(target, source, op);
            ordered(op.Apply(mn), op.Apply(mx));
            n = op.Apply(n);
            d = op.Apply(d);
            history = StepHistory(Text(c));
            break;
        }
        case OP_DIV: {
            visitors::COperationDivValue<float> op(c);
            CPointOperations::Transform<float, float>(target, source, op);
            ordered(op.Apply(mn), op.Apply(mx));
            n = op.Apply(n);
            d = op.Apply(d);
            history = StepHistory(Text(c));
            break;
        }
        case OP_THRESHOLD:
        case OP_TWO_THRESHOLDS: {
            // For a single threshold this value only supplies the text of the history, because
            // Threshold ignores the upper limit when band is false.
            const float c2 = Operation() == OP_THRESHOLD ? c_fMax : ToFloat(m_value2());
            // Above the largest finite float no upper test is made, so pixels at plus infinity are
            // marked too.
            const bool band = Operation() == OP_TWO_THRESHOLDS && m_value2() <= static_cast<double>(c_fMax);
            Threshold<float>(target, source, CutOf<float>(m_value()).value,
                             band ? CutOf<float>(m_value2()).value : c2, band);
            history = ThresholdHistory(Text(c), Text(c2));
            // A binary result carries no grey-value range.
            return;
        }
        default:
            Throw("Unknown operation selected.");
    }
    // Counts of a float image: the ceiling of the new value, none below 0.
    if (hasLabels) CZarnHeaderTools::SetNumberOfLabels(target, n > 0 ? static_cast<std::uint64_t>(std::ceil(n)) : 0u);
    if (hasDistance) CZarnHeaderTools::SetMaxDistance(target, static_cast<double>(d));
    // Written even if the source had no MINMAX entry, since mn and mx then come from its pixels.
    TELV::CValueVector minmax(new TELV::CValueDouble(newMin), new TELV::CValueDouble(newMax));
    CZarnHeaderTools::SetMetaInfo(target, CZarnHeaderTools::c_sMetaMinMax, minmax);
}

void CUnaryOpsPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");

    const auto dim = source->Size().Dim();
    // In 2D the x axis must be the one with the smaller step: strides of (1, 512) pass and (512,
    // 1) are refused.
    if (dim == 2 && source->Stride()[1] < source->Stride()[0]) {
        char buffer[500];
        std::snprintf(buffer, sizeof buffer, "Can handle x-local 2D data, only (Strides (x,y): %ld, %ld)",
                      static_cast<long>(source->Stride()[0]), static_cast<long>(source->Stride()[1]));
        Throw(buffer);
    }
    if (dim > 3) Throw("Don't know how to handle data in higher dimensions!");
    if (!TELV::IsPixelTypeIn<CUnarySources>(source->Type())) Throw("Data type not implemented");

    const bool threshold = Operation() == OP_THRESHOLD || Operation() == OP_TWO_THRESHOLDS;
    // A NaN threshold lies neither above nor below any pixel.
    if (threshold && source->Type() != TELV::IMAGE_BINARY_FG) {
        if (std::isnan(m_value())) Throw(NaNThresholdMessage("value"));
        if (Operation() == OP_TWO_THRESHOLDS && std::isnan(m_value2())) Throw(NaNThresholdMessage("value2"));
    }
    // Thresholds change the pixel type to binary; the other operations keep the type of the
    // source.
    const TELV::IImage::CType& type = threshold ? TELV::IMAGE_BINARY_FG : source->Type();
    auto output = NewImage(type, source->Size(), TELV::CSize(0, 0, 0));
    // Must come before the pixel work: RunUnsigned and RunFloat replace the count, distance and
    // range among these attributes, and a later copy would bring the old values back.
    CZarnHeaderTools::SetAttributes(*output, source->Attributes());

    std::string history;
    if (source->Type() == TELV::IMAGE_BINARY_FG) {
        if (Operation() != OP_COMPLEMENT) Throw("Only Complement is a well-defined unary operation on binary data!");
        visitors::COperationBinaryComplement op;
        CPointOperations::Transform<std::uint8_t, std::uint8_t>(*output, *source, op);
        history = "Complement";
    } else {
        // Binary images never get here, and float has its own branch, so the remaining types go to
        // the unsigned version.
        TELV::DispatchPixelType<TELV::PixelTypes::Grey>(source->Type(), [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (std::is_same_v<T, float>)
                RunFloat(*source, *output, history);
            else
                RunUnsigned<T>(*source, *output, history);
        });
    }
    // At most 299 characters of the text are kept; a shorter text passes whole.
    CZarnHeaderTools::AddToHistory(*output, history.substr(0, 299).c_str());
    PublishImage(data, document, std::move(output), "UnaryOp");
}

}  // namespace Xelo
