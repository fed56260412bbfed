/*
 * Binarises a grey image with a Niblack or Sauvola local threshold, both rules sharing one class
 * that m_eRule steers. UpdateParameters checks the whole parameter map before the base class sees
 * it, so a bad update takes nothing over. Run then picks the fast implementation or an exact
 * thresholder for the pixel type, and replaces the result's output only after the binarisation has
 * completed. Cancelling ends a run without a document and without an error.
 */
#include "algpak_zarnlib/ThresholdsDistances/Tools/LocalThresholdPlugins.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "ZarnBase/CProgressProxy.h"
#include "ZarnSegmentation/FastLocalThresholding.h"
#include "ZarnThresholdsDistances/ExactThresholders.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

namespace {

// The history text is a printf format that Run fills with an int and then a double, so a new
// rule's text must keep these two conversions in that order.
struct StRuleTexts {
    const char* function;
    const char* label;
    const char* history;
    const char* nonFast;
};

const StRuleTexts& Texts(CLocalThresholdPlugin::EnRule rule) {
    static const StRuleTexts niblack{"SegmNiblackPlugin", "Niblack", "Niblack(w=%d,c=%g)",
                                     "nonfast Niblack implementation supports only image types 8bit and 16bit integer."};
    static const StRuleTexts sauvola{"SegmSauvolaPlugin", "Sauvola", "Sauvola(w=%d,c=%g)",
                                     "nonfast Sauvola implementation supports only image types 8bit and 16bit integer."};
    return rule == CLocalThresholdPlugin::EnRule::Niblack ? niblack : sauvola;
}

// The parameters in the order they are checked, with the kind each needs.
struct StParamKind {
    const char* key;
    CValue::EnValType kind;
    const char* kindName;
};
// The order decides which key an error names first when several are at fault.
constexpr StParamKind c_params[] = {{"coefficient", CValue::VALTYPE_DOUBLE, "double"},
                                    {"windowsize", CValue::VALTYPE_LONG, "long"},
                                    {"usenewimpl", CValue::VALTYPE_BOOL, "bool"}};

// Gives the exact thresholders one call form, so that Run chooses just the rule and the pixel type
// through the template argument.
template <class Thresholder>
void Exact(const CImage& in, CImage& out, std::int32_t window, float k, IProgress& progress) {
    Thresholder(window, k).Threshold(in, out, &progress);
}

}  // namespace

CLocalThresholdPlugin::CLocalThresholdPlugin(EnRule rule) : CZarnToolPlugin(Texts(rule).function), m_eRule(rule) {}

void CLocalThresholdPlugin::UpdateParameters(const CValueMap& data) {
    const char* const function = Function();
    // The Sauvola tool follows "input" step by step whenever it is there, so
    // that a broken path is an error rather than a run on an earlier document.
    if (m_eRule == EnRule::Sauvola && data.HasEntry(CValue_Key("input"))) (void)FocusedDocumentIn(data);
    const CValue* entry = data.Entry(CValue_Key("parameters"));
    if (entry != nullptr) {
        const CValueMap* params = entry->Map();
        try {
            // Presence is checked for all keys before any kind: a map with a text as "coefficient"
            // and no "usenewimpl" reports the missing "usenewimpl". It also means that the second
            // loop finds an entry behind each key it dereferences.
            for (const StParamKind& p : c_params)
                if (!params->HasEntry(CValue_Key(p.key)))
                    throw CException(function, (std::string("No parameter ") + p.key + " specified").c_str(), nullptr);
            for (const StParamKind& p : c_params)
                if (params->Entry(CValue_Key(p.key))->GenericType() != p.kind)
                    throw CException(
                        function,
                        (std::string("Parameter ") + p.key + " is not a " + p.kindName + " value").c_str(), nullptr);
        } catch (const CException&) {
            // Nothing of this update is taken, and no earlier document stays.
            ResetState();
            throw;
        }
    }
    // Reached with a complete map of the right kinds, or with no "parameters" entry at all, in
    // which case the checks are skipped.
    CZarnToolPlugin::UpdateParameters(data);
}

bool CLocalThresholdPlugin::AcceptsImage(const CImage& image) {
    if (image.Type() == IMAGE_BINARY_FG) return false;
    const CSize& s = image.Size();
    if (!HasDimension(image, 2, 3)) return false;
    // Each axis needs at least two pixels, so a volume of one slice is refused although a plane
    // image of the same x and y passes.
    if (s.x < 2 || s.y < 2 || (s.Dim() == 3 && s.z < 2)) return false;
    return HasPixelTypeIn<PixelTypes::Grey>(image);
}

void CLocalThresholdPlugin::Run(CValueMap& result) {
    const StRuleTexts& texts = Texts(m_eRule);
    const CImage* in = FocusedImage();
    if (in == nullptr) throw CException(texts.function, "No focused image to threshold.", nullptr);
    try {
        // This is the half width: 5 means a window 11 pixels wide.
        const std::int32_t window = m_window();
        const float k = m_coefficient();
        auto out = std::make_unique<CImage>(IMAGE_BINARY_FG, in->Size());
        const auto start = std::chrono::steady_clock::now();
        if (m_newImpl()) {
            CFastLocalThresholding fast;
            fast.m_nWindow = window;
            // The coefficient is kept as float, so -0.2 arrives here as about -0.200000003; the %g
            // of the history rounds it back to -0.2.
            fast.m_dK = static_cast<double>(k);
            fast.m_eType = m_eRule == EnRule::Niblack ? CFastLocalThresholding::NIBLACK : CFastLocalThresholding::SAUVOLA;
            static_cast<CProgressProxy&>(fast.Progress()).SetParent(Progress());
            fast.Binarize(*out, *in);
            static_cast<CProgressProxy&>(fast.Progress()).RemoveParent();
            // A cancelled run stops at its question and leaves no document.
            if (fast.WasCancelled()) return;
        } else if (in->Type() == IMAGE_GREY_8) {
            if (m_eRule == EnRule::Niblack)
                Exact<CNiblackThresholder<std::uint8_t>>(*in, *out, window, k, Progress());
            else
                Exact<CSauvolaThresholder<std::uint8_t>>(*in, *out, window, k, Progress());
        } else if (in->Type() == IMAGE_GREY_16) {
            if (m_eRule == EnRule::Niblack)
                Exact<CNiblackThresholder<std::uint16_t>>(*in, *out, window, k, Progress());
            else
                Exact<CSauvolaThresholder<std::uint16_t>>(*in, *out, window, k, Progress());
        } else {
            // The exact thresholders are called for 8- and 16-bit pixels only; other grey types,
            // such as float, need the fast implementation.
            throw CException(texts.function, texts.nonFast, nullptr);
        }
        if (m_eRule == EnRule::Sauvola) {
            // The clock started just before the binarisation, so adding the document is not
            // counted; the division below prints seconds.
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::cout << (m_newImpl() ? "NEW Sauvola: " : "OLD Sauvola: ") << ms / 1000.0 << std::endl;
        }
        char history[128];
        std::snprintf(history, sizeof history, texts.history, static_cast<int>(window), static_cast<double>(k));
        const CString label = LabelOr(texts.label);
        result.RemoveEntry(CValue_Key("output"));
        AddImageDocument(result, label, std::move(out), in, CString(history));
    } catch (const CException& e) {
        // The exact thresholders stop at the next block of rows once the run
        // is cancelled; such a run leaves no document, as the fast one.
        if (Cancelled()) return;
        std::cerr << texts.function << " caught an TELV::CException: " << e.FormattedWhat() << std::endl;
        throw;
    }
}

}  // namespace TELV
