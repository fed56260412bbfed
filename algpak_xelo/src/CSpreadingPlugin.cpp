/*
 * Turns the focused image into a new 8-, 16- or 32-bit grey image, either by equalising its
 * histogram or by mapping a source interval through a curve. Init fixes the function before any
 * run; AcceptsParameters then uses it to judge which pixel types fit. Run checks document, source
 * and output type, creates the target and dispatches on both pixel types to reach
 * EqualizeHistogram or ConvertOrSpread. Both fill the target and lead to a history text, which Run
 * attaches after the source's attributes and before it publishes the image.
 */
#include "algpak_xelo/CSpreadingPlugin.h"

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "algpak_xelo/PointOps/EqualizeOperators.h"
#include "algpak_xelo/PointOps/SpreadOperators.h"
#include "algpak_xelo/XeloPixelTypes.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "SpreadingPlugin";

// A value of a pixel element type as the history writes it.
template <class V>
std::string Text(V v) {
    // 8- and 16-bit values become plain numbers, not characters. A type outside the three integer
    // ones is narrowed to float first, so its text carries single precision.
    if constexpr (std::is_same_v<V, std::uint8_t> || std::is_same_v<V, std::uint16_t>)
        return std::to_string(static_cast<unsigned>(v));
    else if constexpr (std::is_same_v<V, std::uint32_t>)
        return TELV::CStringTools::toString(static_cast<unsigned int>(v));
    else
        return TELV::CStringTools::toString(static_cast<float>(v));
}

// The stream's default format gives six significant digits, so 200/255 is written as 0.784314.
std::string DoubleText(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// For float the low end is the negated maximum, since numeric_limits<float>::min() is the smallest
// positive normal value. The other source types are unsigned and start at 0.
template <class S>
constexpr double RangeLow() {
    return std::is_floating_point_v<S> ? -static_cast<double>(std::numeric_limits<float>::max()) : 0.0;
}
template <class S>
constexpr double RangeHigh() {
    return std::is_floating_point_v<S> ? static_cast<double>(std::numeric_limits<float>::max())
                                       : static_cast<double>(std::numeric_limits<S>::max());
}
// Integer sources lose the fraction towards zero: 10.9 becomes 10. The value must already lie in
// the range of S, which CheckGreyValueRange ensures for the user's bounds; otherwise the cast to a
// narrow type would wrap.
template <class S>
S ToSource(double v) {
    if constexpr (std::is_floating_point_v<S>)
        return static_cast<float>(v);
    else
        return static_cast<S>(static_cast<std::int64_t>(v));
}

// high - low in the source type's arithmetic (single precision for float).
template <class S>
double Width(S low, S high) {
    // The integer branch subtracts unsigned values, so it needs high >= low; with low 10 and high
    // 5 it would give a number near 4294967291.
    if constexpr (std::is_floating_point_v<S>)
        return static_cast<double>(static_cast<float>(high - low));
    else
        return static_cast<double>(static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low));
}

// The source types of each function, and the target types.
using ConvertSources = XeloPixelTypes::IntegerGrey;
using EqualizeSources = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                                           TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>>;
using SpreadSources = XeloPixelTypes::MonoAndGrey;
using Targets = ConvertSources;

// Anything that matches none of the four tests is called "float", so a type newly added to
// SpreadSources needs its own line here.
const char* SourceName(const TELV::IImage::CType& t) {
    if (t == TELV::IMAGE_BINARY_FG) return "mono";
    if (t == TELV::IMAGE_GREY_8) return "uint8";
    if (t == TELV::IMAGE_GREY_16) return "uint16";
    if (t == TELV::IMAGE_GREY_32) return "uint32";
    return "float";
}

struct StFunction {
    const char* name;
    CSpreadingPlugin::EnFunction function;
};
constexpr StFunction c_functions[] = {{"Convert", CSpreadingPlugin::Convert},
                                      {"Spread", CSpreadingPlugin::Spread},
                                      {"Equalize", CSpreadingPlugin::Equalize}};

// Rows hold the address of a type constant, which is read when Run dereferences the matching row.
// Names must match "OutputType" exactly, case included.
struct StOutput {
    const char* name;
    const TELV::IImage::CType* type;
};
const StOutput c_outputs[] = {
    {"uint8", &TELV::IMAGE_GREY_8}, {"uint16", &TELV::IMAGE_GREY_16}, {"uint32", &TELV::IMAGE_GREY_32}};

struct StCharacteristic {
    const char* name;
    EnSpreadCharacteristic characteristic;
};
// There is no row for the linear curve: a text not found here leaves the row pointer in
// ConvertOrSpread null, and null stands for linear there.
constexpr StCharacteristic c_characteristics[] = {{"Square", EnSpreadCharacteristic::Square},
                                                  {"Logarithm", EnSpreadCharacteristic::Logarithm},
                                                  {"Root", EnSpreadCharacteristic::Root}};

// The histories of "Equalize" by target type ("unit16" after an 8-bit source
// is the tool's own spelling).
template <class T, class S>
const char* EqualizeHistory() {
    if constexpr (sizeof(T) == 1) return "Equalize(uint8)";
    else if constexpr (sizeof(T) == 4) return "Equalize(uint32)";
    else return sizeof(S) == 1 ? "Equalize(unit16)" : "Equalize(uint16)";
}

// Needs two passes over the source in this order: the counter fills the histogram, and the
// transform is built from the finished counts. The bins cover one or two bytes (256 or 65536), so
// S must not be wider; Run keeps wider types out at compile time.
template <class T, class S>
void EqualizeHistogram(CImage& target, const CImage& source) {
    std::vector<std::uint64_t> histogram;
    visitors::CHistogramCounter counter(sizeof(S) == 1 ? 256u : 65536u, histogram);
    CPointOperations::Analyse<S>(source, counter);
    visitors::CTransformEqualize<T, S> equalize(histogram, source.Size());
    CPointOperations::Transform<T, S>(target, source, equalize);
}
}  // namespace

CSpreadingPlugin::CSpreadingPlugin()
    : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES | REPORT_REFUSALS, TELV::EnParamUpdate::EachOrDefault) {}

CSpreadingPlugin::~CSpreadingPlugin() = default;

void CSpreadingPlugin::Init(const void*, const TELV::CValueMap& params) {
    const TELV::CValue* function = params.Entry("Function");
    if (function == nullptr || function->Type() != typeid(TELV::CValueString)) ThrowFromInit("No Function specified ");
    // The longest known name has eight letters, so cutting at ten cannot turn a longer text into a
    // match. The null test above has to come first, as this line dereferences the entry.
    const std::string name = function->String().String().substr(0, 10);
    for (const StFunction& f : c_functions)
        if (name == f.name) {
            m_eFunction = f.function;
            return;
        }
    // Reached without a match; m_eFunction then still has its previous value.
    ThrowFromInit("Unknown Function specified '" + name + "'");
}

bool CSpreadingPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    // The accepted types depend on the function chosen in Init: Equalize takes 8 and 16 bit only,
    // Spread the widest set. Run tests against the Spread set whatever the function is.
    switch (m_eFunction) {
        case Convert: return TELV::IsPixelTypeIn<ConvertSources>(image->Type());
        case Spread: return TELV::IsPixelTypeIn<SpreadSources>(image->Type());
        case Equalize: return TELV::IsPixelTypeIn<EqualizeSources>(image->Type());
    }
    return false;
}

template <class S>
void CSpreadingPlugin::CheckGreyValueRange() const {
    const double min = m_min(), max = m_max();
    // Finiteness is tested first because NaN compares false with everything and would slip through
    // the four range tests below.
    if (!std::isfinite(min)) Throw("'" + DoubleText(min) + "' is not a valid grayvalue.");
    if (!std::isfinite(max)) Throw("'" + DoubleText(max) + "' is not a valid grayvalue.");
    const std::string lowText = Text<S>(static_cast<S>(RangeLow<S>())), highText = Text<S>(static_cast<S>(RangeHigh<S>()));
    // The range is tested on the doubles, before conversion to S. For an 8-bit source 0 and 255
    // pass, while -1 and 255.5 are refused.
    if (min < RangeLow<S>())
        Throw("start grayvalue '" + DoubleText(min) + "' must be greater/equal than minimal grayvalue of datatype range '" +
              lowText + "'!");
    if (min > RangeHigh<S>())
        Throw("start grayvalue '" + DoubleText(min) + "' must be lower/equal than maximal grayvalue of datatype range '" +
              highText + "'!");
    if (max < RangeLow<S>())
        Throw("end grayvalue '" + DoubleText(max) + "' must be greater/equal than minimal grayvalue of datatype range '" +
              lowText + "'!");
    if (max > RangeHigh<S>())
        Throw("end grayvalue '" + DoubleText(max) + "' must be lower/equal than maximal grayvalue of datatype range '" +
              highText + "'!");
    // Order is judged on the converted values. In an 8-bit source 10.2 and 10.9 both become 10,
    // and equal bounds pass.
    const S low = ToSource<S>(min), high = ToSource<S>(max);
    if (high < low)
        Throw("start grayvalue '" + Text<S>(low) + "' must be lower than end grayvalue '" + Text<S>(high) + "'!");
}

// History: "<function>(<source>(<low>,<high>)-><output>[(0,<max>), <curve>])",
// the linear curve of "Spread" with its slope.
template <class T, class S>
TELV::CString CSpreadingPlugin::ConvertOrSpread(CImage& target, const CImage& source) const {
    S low{}, high{};
    // The user's bounds replace the interval for Convert as well as for Spread, and they are
    // checked before they are converted.
    if (m_useMinMax()) {
        CheckGreyValueRange<S>();
        low = ToSource<S>(m_min());
        high = ToSource<S>(m_max());
    }
    // Equalize arrives here when the source type is one that Run has no histogram branch for.
    if (m_eFunction == Equalize) Throw("Unknown function");
    if (!m_useMinMax() && m_eFunction == Convert) {
        low = static_cast<S>(RangeLow<S>());
        high = static_cast<S>(RangeHigh<S>());
    } else if (!m_useMinMax()) {
        using A = std::conditional_t<std::is_floating_point_v<S>, float, S>;
        // Spread without bounds reads the whole image once for its extremes before mapping it. A
        // constant image gives low equal to high, and so a slope of 0 in the history.
        visitors::CAnalyzerMinMax<A> minmax;
        CPointOperations::Analyse<A>(source, minmax);
        low = minmax.m_min;
        high = minmax.m_max;
    }
    const StCharacteristic* curve = nullptr;
    for (const StCharacteristic& c : c_characteristics)
        if (m_characteristic() == c.name) curve = &c;
    // The namespace must be written out: inside this class plain Spread is the enumerator, which
    // hides the function template.
    Xelo::Spread<T, S>(target, source, curve ? curve->characteristic : EnSpreadCharacteristic::Linear, low, high);

    // A curve adds the target range and its name for either function; the linear mapping adds
    // range and slope for Spread alone. An 8-bit image with extremes 10 and 210 gives
    // "Spread(uint8(10,210)->uint8(0,255), Linear(0.784314))".
    const char* pattern = "{function}({source}({low},{high})->{OutputType})";
    if (curve != nullptr)
        pattern = "{function}({source}({low},{high})->{OutputType}(0,{top}), {Characteristic})";
    else if (m_eFunction == Spread)
        pattern = "{function}({source}({low},{high})->{OutputType}({zero},{top}), Linear({slope}))";
    const T top = std::numeric_limits<T>::max();
    // The c_str() pointers refer to temporaries that die at the end of this statement, so a list
    // of them kept in a variable would dangle. The slope is source width over target maximum, that
    // is, source grey values per target step.
    return HistoryText(pattern, {{"function", m_eFunction == Convert ? "Convert" : "Spread"},
                                 {"source", SourceName(source.Type())},
                                 {"low", Text<S>(low).c_str()},
                                 {"high", Text<S>(high).c_str()},
                                 {"zero", Text<T>(T(0)).c_str()},
                                 {"top", Text<T>(top).c_str()},
                                 {"slope", DoubleText(Width<S>(low, high) / static_cast<double>(top)).c_str()}});
}

void CSpreadingPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    if (!TELV::IsPixelTypeIn<SpreadSources>(source->Type())) Throw("Image type not supported");
    const StOutput* output = nullptr;
    for (const StOutput& o : c_outputs)
        if (m_outputType() == o.name) output = &o;
    if (output == nullptr) Throw("Output type not supported");

    // Created before the dispatch, which takes the target's pixel type from it.
    auto target = NewImage(*output->type, source->Size(), TELV::CSize(0, 0, 0));
    const TELV::CString history = TELV::DispatchPixelType<SpreadSources>(source->Type(), [&](auto sourceTag) {
        using S = typename decltype(sourceTag)::type;
        return TELV::DispatchPixelType<Targets>(target->Type(), [&](auto targetTag) {
            using T = typename decltype(targetTag)::type;
            // Decided at compile time so that EqualizeHistogram is not instantiated for types its
            // histogram cannot cover; those fall to ConvertOrSpread.
            if constexpr (std::is_integral_v<S> && sizeof(S) <= 2) {
                if (m_eFunction == Equalize) {
                    EqualizeHistogram<T, S>(*target, *source);
                    return TELV::CString(EqualizeHistory<T, S>());
                }
            }
            return ConvertOrSpread<T, S>(*target, *source);
        }, c_sName);
    }, c_sName);
    // The source's attributes go on first, so that the new history entry is added to what they
    // bring along.
    TELV::CZarnHeaderTools::SetAttributes(*target, source->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*target, TELV::CValueString(history));
    // Data is touched only in this last step, so a throw further up publishes no half-made image.
    // The target has been moved away and must not be used afterwards.
    PublishImage(data, document, std::move(target), "");
}

}  // namespace Xelo
