/*
 * Runs the spherical granulometry on the focused binary image and turns its counts per diameter
 * into a value map. OnParameters derives the step width and the filter flag from the experimental
 * settings, so it has to come before Run. Run checks the image, calls the library with a filtered
 * progress, lets DiameterKeys make the text keys and stores the map either in the input's
 * attributes or in those of a new image. The checks that throw all stand before the first change
 * to the image or the result.
 */
#include "algpak_zarnlib/Granulometry/CGranulometryPlugin.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ZarnGranulometry/Granulometry.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "algpak_zarnlib/Frame/ZarnCatalogue.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace zarn {

using namespace TELV;

namespace {
const char* const c_szFunction = "CGranulometryPlugin";

// The run's progress as the activity dialog shows it: the steps of the
// granulometry (one per distance value) and its cancel. Each sphere the
// algorithm draws starts and finishes a piece of its own ("Drawing
// Sphere..."); those are kept from the run, whose bar would start anew
// with every sphere and whose window would get a message for each.
class CRunStepsOnly final : public IProgress {
public:
    explicit CRunStepsOnly(IProgress& run) : m_run(run) {}
    void Start(int steps, const char* caption) override {
        // The pieces are told apart by the caption's exact text, so it must match the one the
        // algorithm passes. A null caption belongs to the run.
        m_bSphere = caption != nullptr && std::strcmp(caption, "Drawing Sphere...") == 0;
        if (!m_bSphere) m_run.Start(steps, caption);
    }
    void SetCaption(const char* caption) override {
        if (!m_bSphere) m_run.SetCaption(caption);
    }
    void Step(int steps, const char* caption) override {
        if (!m_bSphere) m_run.Step(steps, caption);
    }
    void Set(int step, const char* caption) override {
        if (!m_bSphere) m_run.Set(step, caption);
    }
    // Ends the piece started last: a sphere's finish only clears the flag, and the next one
    // reaches the run. One flag is enough as long as a sphere finishes before anything else
    // starts.
    void Finish() override {
        if (m_bSphere) m_bSphere = false;
        else m_run.Finish();
    }
    void Cancel() override { m_run.Cancel(); }
    // Passed on during a sphere too, so a cancel is seen while one is being drawn.
    bool IsCanceled() override { return m_run.IsCanceled(); }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}

private:
    IProgress& m_run;
    bool m_bSphere = false;
};

}  // namespace

// For 12.5, "%.6e" gives "1.250000e+01"; the exponent digits "01" are filled up to "001", which
// makes "1.250000e+001". The width is applied only afterwards, since the added digit counts
// towards it.
std::string FormatDiameterKey(double value, unsigned width) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6e", value);
    std::string text(buffer);
    const std::size_t e = text.find_first_of("eE");
    if (e != std::string::npos && e + 2 < text.size()) {
        std::string digits = text.substr(e + 2);
        while (digits.size() < 3) digits.insert(digits.begin(), '0');
        text = text.substr(0, e + 2) + digits;
    }
    if (text.size() < width && std::isfinite(value)) {
        // Zeros go behind a sign, as printf puts them: -12.5 with width 15 gives
        // "-01.250000e+001". Infinities and NaN are not filled.
        const std::size_t at = (text[0] == '-' || text[0] == '+') ? 1 : 0;
        text.insert(at, width - text.size(), '0');
    }
    return text;
}

std::map<float, std::pair<std::string, std::uint64_t>> DiameterKeys(const std::map<float, std::uint64_t>& counts) {
    std::map<float, std::pair<std::string, std::uint64_t>> keys;
    if (counts.empty()) return keys;
    const double largest = counts.rbegin()->first;
    // The map is ordered, so its last key is the largest diameter. The test keeps log10 away from
    // zero and negative values.
    const double magnitude = largest > 0.0 ? std::trunc(std::log10(largest)) : 0.0;
    // The lower bound of 0 matters for tiny diameters, where the sum would be negative and not fit
    // an unsigned. A largest diameter of 250 gives 2 + 8 = 10, less than the 13 characters of a
    // key; zeros are added only from 1000000 on, where the width is 14.
    const unsigned width = static_cast<unsigned>(std::max(0.0, magnitude + 8.0));
    for (const auto& [diameter, count] : counts) {
        const std::string text = FormatDiameterKey(diameter, width);
        // A key holds seven significant digits, fewer than a float can need. 1000 and 1000.0001
        // both become "1.000000e+003", so their counts are added up instead of one replacing the
        // other.
        const float readBack = std::strtof(text.c_str(), nullptr);
        auto it = keys.find(readBack);
        if (it == keys.end())
            keys.emplace(readBack, std::make_pair(text, count));
        else
            it->second.second += count;
    }
    return keys;
}

CGranulometryPlugin::CGranulometryPlugin() : CZarnToolPlugin(c_szFunction) {}
CGranulometryPlugin::~CGranulometryPlugin() = default;

bool CGranulometryPlugin::AcceptsImage(const CImage& image) {
    return image.Type() == IMAGE_BINARY_FG && HasDimension(image, 2, 3);
}

void CGranulometryPlugin::OnParameters(const CValueMap&) {
    const bool experimental = m_experimental();
    // -1 stands for exact mode. Without "experimental" both settings are ignored, whatever their
    // own values.
    m_dStepWidth = experimental && m_doBinning() ? m_stepWidth() : -1.0;
    m_bMedialAxis = experimental && m_medialAxisFiltered();
}

void CGranulometryPlugin::Run(CValueMap& result) {
    CImage* image = FocusedImage();
    if (image == nullptr || image->Type() != IMAGE_BINARY_FG) return;
    const CString label = LabelOr("Granulometry");
    CheckIsotropic(*image);
    // A binned run needs a finite width (an infinite one would make one bin of everything, a NaN no bin).
    if (!std::isfinite(m_dStepWidth))
        throw CException(c_szFunction,
                         CString("Invalid step width '%1', it must be a finite number.").Arg(m_dStepWidth).c_str(),
                         nullptr);

    // Needed in both modes because the library call takes it; without "returnImage" it is dropped
    // at the end.
    auto output = std::make_unique<CImage>(IMAGE_GREY_F, image->Size());
    std::map<float, std::uint64_t> counts;
    {
        // The distance transform and the collection of its values come
        // first and report nothing of their own: the bar stands at 0 until
        // the spheres are drawn, one step per distance value.
        Progress().Start(1, "Granulometry: distance transform ...");
        CGranulometry granulometry;
        granulometry.SetProgress(new CRunStepsOnly(Progress()));
        granulometry.DoSphereGranulometryBinned(*image, *output, counts, m_dStepWidth, m_bMedialAxis,
                                                m_onForeground(), m_onForeground() ? 2 : 0);
    }
    // Comes before the test for empty counts, so that a cancelled run is neither reported as an
    // empty image nor stored with partial counts.
    ThrowIfCancelled();
    if (counts.empty()) throw CException(c_szFunction, "Image is empty or structur is too thin.", nullptr);

    CValueMap features;
    // Entered first and filled through the same pointer below, which relies on SetEntry keeping
    // this object and not a copy.
    auto* table = new CValueMap();
    features.SetEntry(CValue_Key("data"), table);
    for (const auto& [value, entry] : DiameterKeys(counts)) {
        const std::uint64_t n = entry.second;
        // Counts are 32-bit values; a larger count is kept exactly as a double.
        CValue* count = n <= 0x7FFFFFFFu ? static_cast<CValue*>(new CValueLong(static_cast<std::int32_t>(n)))
                                          : static_cast<CValue*>(new CValueDouble(static_cast<double>(n)));
        table->SetEntry(CValue_Key(entry.first.c_str()), count);
    }
    features.SetEntry(CValue_Key("on foreground"), new CValueBool(m_onForeground()));
    if (m_dStepWidth > 0.0) features.SetEntry(CValue_Key("stepwidth"), new CValueDouble(m_dStepWidth));
    if (m_bMedialAxis) features.SetEntry(CValue_Key("medialaxispoint-filtered"), new CValueBool(true));

    // A path, since the feature key has two levels. The diameters above are single keys.
    const CValue_Path key(GranulometryFeatureKey().c_str());
    if (m_returnImage()) {
        // Cloned because features is local and ends with this call.
        output->Attributes().SetEntry(key, features.Clone(CValue::TF_NONE));
        char step[64] = "";
        // Stays empty in exact mode. A filtered foreground run with width 0.5 records
        // "granulometry(spherical,fg,stepwidth=0.5,medialaxispoint-filtered)".
        if (m_dStepWidth > 0.0) std::snprintf(step, sizeof step, ",stepwidth=%g", m_dStepWidth);
        const CString history = CString("granulometry(spherical,%1%2%3)")
                                    .Arg(m_onForeground() ? "fg" : "bg")
                                    .Arg(step)
                                    .Arg(m_bMedialAxis ? ",medialaxispoint-filtered" : "");
        CZarnHeaderTools::AddToHistory(*output, history.c_str());
        // Takes out documents already listed in the result before the new one is added. Inside
        // this if, output is the map entry and hides the image pointer of the same name.
        if (CValue* output = const_cast<CValue*>(FindEntry(result, "output")); output && output->GenericType() == CValue::VALTYPE_MAP)
            output->Map()->RemoveEntry(CValue_Key("documents"));
        AddDocument(result, label, std::move(output));
        return;
    }
    // Changes the focused image itself: an earlier result under this key gives way to the new one.
    image->Attributes().SetEntry(key, features.Clone(CValue::TF_NONE));
    RequestAttributesView(result);
}

}  // namespace zarn
