/*
 * Cuts one label out of the focused image and publishes it as a new document. A parameter of any
 * accepted kind is stored as a double; Run derives from it a float for float images and an
 * unsigned integer for the others, then picks the code for the pixel type by dispatch. There an
 * extracter first searches the image, then gives the result size and writes the result, which may
 * be turned into a binary mask. Attributes, history and value range are added last, just before
 * the image is handed over.
 */
#include "algpak_xelo/CExtractionPlugin.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "algpak_xelo/Geometry/Extracter.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace visitors {
// 1 where the source pixel equals the label, else 0.
template <class T>
class CLabelMaskVisitor {
public:
    unsigned char m_ValueIfEqual = 1;
    unsigned char m_ValueIfDifferent = 0;
    T m_Label{};
    void operator()(unsigned char& t, T s) const { t = s == m_Label ? m_ValueIfEqual : m_ValueIfDifferent; }
};
}  // namespace visitors

namespace {

constexpr const char* c_sName = "ExtractionPlugin";

// The pixel types served, in the order in which they are tried.
using StExtractionTypes =
    TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>,
                       TELV::StPixelCase<TELV::IMAGE_BINARY_BG, std::uint8_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_F, float>, TELV::StPixelCase<TELV::IMAGE_BOOL, bool>>;

// A float label truncated toward zero to 64 bits (0 where that is undefined).
std::int64_t Truncated(float l) {
    // NaN fails every comparison, so the negated test sends it to 0 together with the infinities
    // and values whose magnitude is 2^63 or more.
    if (!(std::fabs(l) < 9.2233720368547758e18f)) return 0;
    return static_cast<std::int64_t>(l);
}

// The label searched by the instance for T.
template <class T>
T SearchedLabel(float l, std::uint32_t n) {
    // Float images are searched for the label with its fraction, integer images for the whole
    // number n reduced to the pixel's width. In a bool image every n other than 0 means true.
    if constexpr (std::is_same_v<T, float>)
        return l;
    else if constexpr (std::is_same_v<T, bool>)
        return n != 0;
    else
        return static_cast<T>(n);
}

// The label as the not-found message shows it.
template <class T>
std::string LabelText(float l) {
    // Integer types show the label without its fraction, so 2.7 reads "2" in the message, while a
    // float image shows it as a float.
    if constexpr (std::is_same_v<T, float>)
        return TELV::CStringTools::toString(l);
    else if constexpr (std::is_same_v<T, bool>)
        return l != 0.0f ? "1" : "0";
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return std::to_string(static_cast<std::uint64_t>(Truncated(l)));
    else
        return std::to_string(static_cast<T>(Truncated(l)));
}

}  // namespace

CExtractionPlugin::CExtractionPlugin() : CXeloToolFrame(c_sName) {}
CExtractionPlugin::~CExtractionPlugin() = default;

// This test and the type list of Run's dispatch are separate. A type added to one has to be added
// to the other, or Run ends in its "image type not supported" branch.
bool CExtractionPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 3 && dim != 2) return false;
    return TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(image->Type());
}

bool CExtractionPlugin::CFilterLabel::Fits(const TELV::CValue& entry) const {
    const TELV::CValue::EnValType kind = entry.GenericType();
    return kind == TELV::CValue::VALTYPE_DOUBLE || kind == TELV::CValue::VALTYPE_LONG || kind == TELV::CValue::VALTYPE_BOOL;
}

// A long is read as unsigned so that the upper half of the 32-bit labels can be given too: -1
// stands for 4294967295.
void CExtractionPlugin::CFilterLabel::Take(const TELV::CValue& entry) {
    if (entry.GenericType() == TELV::CValue::VALTYPE_LONG)
        Set(static_cast<double>(static_cast<std::uint32_t>(entry.Long())));
    else if (entry.GenericType() == TELV::CValue::VALTYPE_BOOL)
        Set(entry.Bool() ? 1.0 : 0.0);
    else
        TELV::TToolParam<double>::Take(entry);
}

// The detour over a signed 64-bit integer matters because converting a negative double straight to
// unsigned is undefined. This way 2.9 gives 2 and -1.0 gives 4294967295.
std::uint32_t CExtractionPlugin::FilterLabel() const {
    const double d = m_filterLabel();
    return static_cast<std::uint32_t>(std::fabs(d) < 9.2233720368547758e18 ? static_cast<std::int64_t>(d) : 0);
}

void CExtractionPlugin::Run(TELV::CValueMap& data) {
    // A float holds whole numbers exactly only up to 2^24, so 16777217 becomes 16777216 here.
    // Integer images are therefore searched with n, which is taken from the double.
    const float l = static_cast<float>(m_filterLabel());
    const std::uint32_t n = FilterLabel();
    const bool boundingBox = m_resultSize() == "Bounding_Box";
    const bool mono = m_resultType() == "Mono";
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const TELV::CString label = document->Entry("label", true)->String();
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    const TELV::IImage::CType& type = input->Type();

    std::unique_ptr<CImage> result;
    TELV::DispatchPixelTypeOr<StExtractionTypes>(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            const T searched = SearchedLabel<T>(l, n);
            T written{};
            {
                // The order is fixed: Extract has to run before the bounding box, the count and
                // the writing, which all rest on what it found. The block ends the extracter's
                // life before a binary image is allocated.
                CExtracter<T> extracter;
                extracter.SetImage(input);
                extracter.SetProgress(&Progress());
                extracter.Extract(searched);
                // The mask below must compare with the value the extracter writes into the result,
                // which is kept here because the extracter is gone by then.
                written = CExtracter<T>::WrittenValue(searched);
                const TELV::CSize size = boundingBox ? extracter.GetBoundingBoxSize() : input->Size();
                result = NewImage(type, size, TELV::CSize(0, 0, 0));
                // The flag tells whether the result has the full image size. It compares sizes, so
                // a bounding box that fills the whole image counts as full size too.
                extracter.WriteImage(*result, size == input->Size());
                // A label without pixels ends the run here; the image already allocated is freed
                // and no document is added.
                if (extracter.Count() == 0) Throw("Label '" + LabelText<T>(l) + "' not found in image data!");
            }
            if (mono) {
                auto binary = NewImage(TELV::IMAGE_BINARY_FG, result->Size(), TELV::CSize(0, 0, 0));
                visitors::CLabelMaskVisitor<T> mask;
                mask.m_Label = written;
                CPointOperations::Transform<unsigned char, T>(*binary, *result, mask);
                result = std::move(binary);
            }
        },
        [&] { Throw("image type not supported"); });

    const std::string history = HistoryText(boundingBox ? "extractLabel({label},boundingbox)" : "extractLabel({label})",
                                            {{"label", TELV::CStringTools::toString(l).c_str()}})
                                    .Str();
    // The input's attributes go in first, so that the entries set below describe the result and
    // add to what was taken over.
    CZarnHeaderTools::SetAttributes(*result, input->Attributes());
    CZarnHeaderTools::AddToHistory(*result, history.c_str());
    // A label above 2147483647 is stored as a negative long, 4294967295 as -1. Take reads such a
    // long back as the same label.
    if (type == TELV::IMAGE_GREY_F)
        result->Attributes().SetEntry("extracted_label", new TELV::CValueDouble(l));
    else
        result->Attributes().SetEntry("extracted_label", new TELV::CValueLong(static_cast<std::int32_t>(n)));
    std::uint64_t labels = 0;
    // The count is raised only if the input recorded one; an image without a count stays without.
    if (!mono && CZarnHeaderTools::GetNumberOfLabels(*input, labels))
        CZarnHeaderTools::SetNumberOfLabels(*result, labels + 1);
    // The type tested is the result's, so a float image turned into a mask gets no range. The
    // range is measured anew because the result holds only part of the input's values.
    if (result->Type() == TELV::IMAGE_GREY_F) {
        visitors::CAnalyzerMinMax<float> minmax;
        CPointOperations::Analyse<float>(*result, minmax);
        TELV::CValueVector range(new TELV::CValueDouble(minmax.m_min), new TELV::CValueDouble(minmax.m_max));
        CZarnHeaderTools::SetMetaInfo(*result, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
    }
    AddDocument(data, label, std::move(result));
}

}  // namespace Xelo
