/*
 * Runs one of ten neighbourhood filters on a copy of the focused image and publishes the copy.
 * Init fixes the filter kind and has to come first: AcceptsParameters reads it to decide on binary
 * images, and RunFilter picks the filter class by it. Run copies pixels and attributes, then sends
 * the copy to RunFilter with the C++ type of its pixels. RunFilter filters in place and leaves the
 * history text in m_sHistory, which Run then adds to the copy.
 */
#include "algpak_xelo/CFilterOpPlugin.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Filter/FilterOperationVisitors.h"
#include "Xelo/Algorithm/Filter/FilterOperations.h"
#include "Xelo/Utils/EEdgeTreatment.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "FilterOpPlugin";

// The entry under key when it holds a value of kind K, else null.
template <class K>
const K* EntryOf(const TELV::CValueMap& map, const char* key) {
    const TELV::CValue* value = map.Entry(key);
    // The type has to match exactly, which is what lets the static_cast below go unchecked. An
    // entry of another type counts as missing.
    if (value == nullptr || value->Type() != typeid(K)) return nullptr;
    return static_cast<const K*>(value);
}

// Runs a non-separable visitor; a 2-D image gets the visitor's planar window.
template <class V>
void NonSeparable(CImage& image, V visitor, TELV::IProgress& progress) {
    // The visitor is taken by value, so the planar window is set on this call's own copy, and it
    // has to be set before the filtering starts.
    if (image.Size().Dim() == 2) visitor.MakePlanar();
    CFilterOperations::NonSeparableFiltering(image, visitor, &progress);
}
}  // namespace

CFilterOpPlugin::CFilterOpPlugin() : CXeloToolFrame(c_sName) {}

CFilterOpPlugin::~CFilterOpPlugin() = default;

void CFilterOpPlugin::Init(const void*, const TELV::CValueMap& params) {
    const auto* type = EntryOf<TELV::CValueString>(params, "FilterType");
    // Thrown before m_sFilterType is assigned, so a failed Init leaves the earlier kind in place.
    // An unknown text does pass here: it gets the range of the last branch and is refused only in
    // RunFilter.
    if (type == nullptr) Throw("No FilterType specified ");
    m_sFilterType = type->String().String();
    // The window sizes each kind's filter takes: the mean from 3, the
    // binomial filter from 3 to 31 (the larger ones separably), the median
    // from 1, every other kind 3 alone; odd sizes only. Dialogs offer up to 99.
    if (m_sFilterType == "mean")
        m_filterSize.SetRange(TELV::ToolRange(3, 99), 2);
    else if (m_sFilterType == "binomial")
        m_filterSize.SetRange(TELV::ToolRange(3, 31), 2);
    else if (m_sFilterType == "median")
        m_filterSize.SetRange(TELV::ToolRange(1, 99), 2);
    else
        m_filterSize.SetRange(TELV::ToolRange(3, 3), 2);
}

void CFilterOpPlugin::OnParameters(const TELV::CValueMap&) {
    // 4 and 0 both leave remainder 0 and are refused. A negative odd size gives -1 (-3 % 2), so it
    // passes this test.
    if (m_filterSize.Taken() && m_filterSize() % 2 == 0)
        Throw("Even filter sizes are not supported.\n Please choose an odd value ");
}

bool CFilterOpPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const TELV::IImage::CType& type = image->Type();
    if (type == TELV::IMAGE_GREY_8 || type == TELV::IMAGE_GREY_16) return true;
    // A binary image is accepted for the median alone, so the answer depends on the kind that Init
    // stored.
    return m_sFilterType == "median" && type == TELV::IMAGE_BINARY_FG;
}

void CFilterOpPlugin::OnRefusal() {
    try {
        // Rethrows the exception being handled, to sort it by type. This works only while a catch
        // block is active further up the call chain; without one, a bare throw ends the program
        // and the handlers below do not help. Exceptions other than CException are dropped without
        // a message.
        throw;
    } catch (const TELV::CException& e) {
        std::cout << e.formattedWhat() << std::endl;
    } catch (...) {
    }
}

// Chooses the filter class by the kind and, for mean and binomial, by the size as well. m_sHistory
// is written last, so a filter that throws leaves the previous text standing, and a caller must
// not read it before this method has returned.
template <class T>
void CFilterOpPlugin::RunFilter(CImage& image) {
    const std::int32_t et = EEdgeTreatment::StringToId(m_edgeTreatment().c_str());
    // Checked before any filter runs, so an edge treatment without a valid id leaves the pixels as
    // they were.
    if (!EEdgeTreatment::IsValidId(et)) Throw("Invalid edge treatment id ");
    const int n = m_filterSize();
    const std::string& kind = m_sFilterType;
    const char* word = nullptr;
    if (kind == "mean") {
        word = "filtmean";
        // Sizes up to 5 visit the whole window, larger ones take the separable filter: 5 runs
        // non-separably, 7 separably.
        if (n <= 5)
            NonSeparable(image, CNonSeparableFilteringMeanFilter<T>(n, et), Progress());
        else
            CFilterOperations::SeparableFiltering(image, CSeparableFilteringMeanFilter<T>(n, et), &Progress());
    } else if (kind == "binomial") {
        word = "filtbin";
        // The changeover comes earlier than for the mean: 3 is non-separable, 5 already separable.
        if (n <= 3)
            NonSeparable(image, CNonSeparableFilteringBinomialFilter<T>(n, et), Progress());
        else
            CFilterOperations::SeparableFiltering(image, CSeparableFilteringBinomialFilter<T>(n, et), &Progress());
    } else if (kind == "weighted mean 1") {
        word = "filtwm1";
        NonSeparable(image, CNonSeparableFilteringAverageFilter1<T>(n, et), Progress());
    } else if (kind == "weighted mean 2") {
        word = "filtwm2";
        NonSeparable(image, CNonSeparableFilteringAverageFilter2<T>(n, et), Progress());
    } else if (kind == "laplace") {
        word = "filtlap";
        NonSeparable(image, CNonSeparableFilteringLaplaceFilter<T>(n, et), Progress());
    } else if (kind == "laplace2") {
        word = "filtlap2";
        NonSeparable(image, CNonSeparableFilteringLaplaceFilter2<T>(n, et), Progress());
    } else if (kind == "gauss") {
        word = "filtgauss";
        NonSeparable(image, CNonSeparableFilteringGaussFilter<T>(n, et), Progress());
    } else if (kind == "highpass") {
        word = "filthp";
        NonSeparable(image, CNonSeparableFilteringHighPassFilter<T>(n, et), Progress());
    } else if (kind == "trimmedmean") {
        word = "filtatm";
        // The only filter that takes alpha; for the other kinds its value changes neither pixels
        // nor history.
        NonSeparable(image, CNonSeparableFilteringTrimmedMeanFilter<T>(n, m_alpha(), et), Progress());
    } else if (kind == "median") {
        word = "filtmed";
        NonSeparable(image, CNonSeparableFilteringMedianFilter<T>(n, et), Progress());
    } else {
        // word is still null here, so the history code below relies on Throw not returning. A new
        // kind needs its own word in its branch above.
        Throw("Wrong FilterType parameter: FilterType not supported ");
    }
    // A default stream writes at most six significant digits and no trailing zeros: 0.25 stays
    // "0.25", 0.1234567 becomes "0.123457".
    std::ostringstream alpha;
    alpha << m_alpha();
    // The text made by alpha.str() lives until the end of this whole statement, so its pointer
    // holds through HistoryText and Str. Both patterns end in a blank, which becomes part of the
    // history entry.
    m_sHistory = HistoryText(kind == "trimmedmean" ? "{word}({alpha},{FilterSize},{edges}) " : "{word}({FilterSize},{edges}) ",
                             {{"word", word}, {"alpha", alpha.str().c_str()}, {"edges", EEdgeTreatment::IdToInitials(et)}})
                     .Str();
}

void CFilterOpPlugin::Run(TELV::CValueMap& data) {
    if (FocusedDocument() == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*FocusedDocument());
    if (source == nullptr) Throw("Document contained no image.");
    // The copy gets the automatic strides: an image allocates only the compact
    // size for strides it is given, so the source's padded strides would
    // overrun it.
    auto result = NewImage(source->Type(), source->Size(), TELV::CSize(0, 0, 0));
    TELV::CImageExtraction::CopyData(*result, *source);
    TELV::CZarnHeaderTools::SetAttributes(*result, source->Attributes());
    using FilterTypes = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                                           TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                                           TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>>;
    // Grey 8-bit and binary images share the std::uint8_t instantiation of RunFilter. The type is
    // taken from the copy, which was created with the source's type.
    TELV::DispatchPixelTypeOr<FilterTypes>(
        result->Type(), [&](auto tag) { RunFilter<typename decltype(tag)::type>(*result); },
        [&] { Throw("Invalid image type"); });
    // Has to follow RunFilter, which fills m_sHistory, and SetAttributes, so that the entry is
    // added to the attributes taken from the source.
    TELV::CZarnHeaderTools::AddToHistory(*result, TELV::CValueString(m_sHistory.c_str()));
    // A median over an odd number of values is one of those values, not a mixture as a mean is, so
    // label numbers and distances keep their meaning. Each figure is set only if the source has
    // it.
    if (m_sFilterType == "median") {
        std::uint64_t labels = 0;
        if (TELV::CZarnHeaderTools::GetNumberOfLabels(*source, labels))
            TELV::CZarnHeaderTools::SetNumberOfLabels(*result, labels);
        double distance = 0;
        if (TELV::CZarnHeaderTools::GetMaxDistance(*source, distance))
            TELV::CZarnHeaderTools::SetMaxDistance(*result, distance);
    }
    // Hands the image over, so everything that writes to result has to stand above this line.
    PublishImage(data, FocusedDocument(), std::move(result), "FilterOutput");
}

}  // namespace Xelo
