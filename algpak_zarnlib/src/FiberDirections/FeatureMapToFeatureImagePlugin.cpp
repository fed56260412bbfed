/*
 * Converts one feature map of the focused image into a float feature image and hands it over as a
 * new document. AcceptsImage and Run both rely on ClassifyFeatureMaps, the first to see whether a
 * usable map is present, the second to list the choices and learn the kind of the chosen map. That
 * kind goes on to ConvertObjectBasedFeaturesIntoFeatureImage, and for a grey-value map
 * GrayvalueMaximumLabel has to supply the "maximum label" entry before that call. Run leaves its
 * result untouched when there is no document, image, usable map or choice.
 */
#include "algpak_zarnlib/FiberDirections/FeatureMapToFeatureImagePlugin.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "ZarnUtils/ValueHelper.h"
#include "korgui/CAutoDialogPluginWrapper.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/Values.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;

namespace {

bool IsMap(const CValue* v) { return v != nullptr && v->GenericType() == CValue::VALTYPE_MAP && v->Map() != nullptr; }

// A grey-value feature map: one of its sub-maps holds the text "grayvalue".
bool HasGrayvalueEntry(const CValueMap& map) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* sub = it.Value();
        if (!IsMap(sub)) continue;
        const CValue* g = sub->Map()->Entry(CValue_Key("grayvalue"), false);
        // The type is checked as well, so a "grayvalue" entry that holds something other than text
        // does not count.
        if (g != nullptr && AreTypesEqual(g->Type(), typeid(CValueString))) return true;
    }
    return false;
}

}  // namespace

std::map<std::string, std::string> ClassifyFeatureMaps(const CValueMap& features, std::ostream* log) {
    std::map<std::string, std::string> kinds;
    for (auto it = features.begin(); it != features.end(); ++it) {
        const CValue* v = it.Value();
        if (!IsMap(v)) continue;
        const std::string name = it.Key().ToString();
        // The object test comes first, so a map that passes both tests is filed as "object".
        if (IsObjectBasedFeaturesMap(*v->Map(), "object")) {
            kinds[name] = "object";
            continue;
        }
        if (log) *log << name << " is not an OBJECT map" << std::endl;
        if (HasGrayvalueEntry(*v->Map())) {
            kinds[name] = "grayvalue";
            continue;
        }
        if (log) *log << name << " is not a GRAYVALUE map" << std::endl;
    }
    return kinds;
}

std::int32_t GrayvalueMaximumLabel(const CValueMap& map) {
    const std::string prefix = "grayvalue ";
    long long largest = -1;
    std::size_t width = 0;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!IsMap(it.Value()) || it.Key().IsNumeric()) continue;
        const std::string key = it.Key().ToString();
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = key.substr(prefix.size());
        // Nine digits at most keep the value within 32 bits, since 999999999 is below 2147483647.
        // A longer tail, or one such as "12a", is passed over.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        largest = std::max(largest, std::atoll(digits.c_str()));
        width = std::max(width, digits.size());
    }
    // Still -1 when no key matched. A map whose only number is 0 goes on and gives 1.
    if (largest < 0) return 255;
    // The feature image looks entries up with as many digits as the maximum
    // label has; a map numbered wider than its largest value needs that width.
    long long least = 1;
    // Builds the smallest number with width digits. For "grayvalue 007" and "grayvalue 012" the
    // width is 3, so least becomes 100 and is returned instead of 12.
    for (std::size_t i = 1; i < width; ++i) least *= 10;
    return static_cast<std::int32_t>(std::max(std::max(largest, least), 1LL));
}

CFeatureMapToFeatureImagePlugin::CFeatureMapToFeatureImagePlugin() : CZarnToolPlugin("FeatureMapToFeatureImagePlugin") {}
CFeatureMapToFeatureImagePlugin::~CFeatureMapToFeatureImagePlugin() = default;

bool CFeatureMapToFeatureImagePlugin::AcceptsImage(const CImage& image) {
    const CValue* features = image.Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagFeatures.c_str()), false);
    if (features == nullptr) return false;
    // Stops at the first usable map, as the log lines show.
    const CValueMap& map = *features->Map();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* v = it.Value();
        if (!IsMap(v)) continue;
        // Each map is classified alone, because the full list would also log the maps that come
        // after the first usable one.
        CValueMap one;
        one.SetEntry(CValue_Key(it.Key()), v->Clone(CValue::TF_REFERENCE));
        if (!ClassifyFeatureMaps(one, &std::cout).empty()) return true;
    }
    return false;
}

void CFeatureMapToFeatureImagePlugin::Run(CValueMap& result) {
    const CValueMap* focused = FocusedDocument();
    if (focused == nullptr) return;
    try {
        const std::string label = focused->EntryString(CValue_Key("label")).c_str();
        const CImage* source = UnwrapPointer<CImage>(focused->Entry(CValue_Key("content"), true));
        if (source == nullptr) return;
        CValueMap features;
        features.Copy(*source->Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagFeatures.c_str()), true)->Map(),
                      CValue::TF_REFERENCE, true);

        const std::map<std::string, std::string> kinds = ClassifyFeatureMaps(features, nullptr);
        StToolChoices candidates;
        for (const auto& [name, kind] : kinds) {
            candidates.texts.push_back(name);
            std::cout << name << std::endl;
        }
        // The call of front below needs at least one candidate.
        if (candidates.texts.empty()) return;
        // With two maps or more the user picks one, starting at the first.
        m_feature.Set(candidates.texts.front());
        // Counted before the move, after which the size of the vector can no longer be relied on.
        const std::size_t count = candidates.texts.size();
        m_feature.SetChoices(std::move(candidates));
        if (count >= 2) {
            CToolParamsDialog ask(*this, "Select Feature to Map to Image", {"feature"});
            if (!ask.show()) return;
            m_feature.Set(ask.Accepted().EntryString(CValue_Key("feature")).c_str());
        }

        const std::string name = m_feature();
        if (name.empty()) return;
        CValue* chosen = features.Entry(CValue_Key(name.c_str(), false, true), false);
        // The name may come from the dialog, so it is looked up in both the features and kinds
        // instead of being taken as present.
        const auto kind = kinds.find(name);
        if (!IsMap(chosen) || kind == kinds.end()) return;
        CValueMap& map = *chosen->Map();
        // The number of digits in this entry decides how the grey values are looked up, so it must
        // be in place before the conversion.
        if (kind->second == "grayvalue")
            map.SetEntry(CValue_Key("maximum label"), new CValueLong(GrayvalueMaximumLabel(map)));

        auto image = std::make_unique<CImage>(IMAGE_GREY_F, CSize(3, 3));
        CZarnHeaderTools::SetAttributes(*image, source->Attributes());
        ConvertObjectBasedFeaturesIntoFeatureImage(name, map, kind->second, *image, {});
        CZarnHeaderTools::AddToHistory(*image, CString("features2image(\"%1\")").Arg(name).c_str());

        auto document = std::make_unique<CValueMap>();
        document->SetEntry(CValue_Key("label"), new CValueString(label.c_str()));
        document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
        // The unique_ptr keeps the map until the entry is set, so an exception thrown by SetEntry
        // still frees it.
        result.SetEntry(CValue_Key("output/documents/add/0"), new CValuePointer<CValueMap>(document.get()));
        document.release();
    } catch (const CException& e) {
        std::cerr << "FeatureMapToFeatureImagePlugin caught an TELV::CException: " << e.FormattedWhat() << std::endl;
        // Logged here and passed on, so the caller still learns of the failure.
        throw;
    }
}
