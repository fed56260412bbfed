// "LocalFiberDirections": local fibre directions of an 8-bit planar or volume
// image. The result of the orientation library is attached to the focused
// image's attributes ("Features" / "FiberDirections", replacing an earlier
// one), the attribute view of the document is requested, and on request the
// direction maps (theta, and phi for volumes) come back as new documents.
//
// Parameters (declared, in the order they are read): "featureViewPlugin"
// (text), "use_subfields" (bool) and, when it is true, "subfield_x/_y/_z"
// (long, pixels; required; false sets them to -1), "advanced" {"output_directions",
// "otsu_factor", "use_otsu", "mask_image"} (each required when "advanced" is
// there), "fiber_radius" (double). A map of parameters without "advanced"
// sets the Otsu factor to 1.25 and uses no mask.
#pragma once

#include <cstdint>

#include <string>

#include "ZarnFilterOrientations/HessianOrientations.h"
#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

class CLocalFiberDirectionsPlugin : public zarn::CZarnToolPlugin {
public:
    // The fibre radius a run takes when none is given (what its dialog shows
    // the first time).
    static constexpr double c_dDefaultFiberRadius = 1.0;

    CLocalFiberDirectionsPlugin();
    ~CLocalFiberDirectionsPlugin() override;

    // The settings, for tests.
    struct StSettings {
        std::int64_t subfield[3];
        double fiberRadius;
        bool advanced;
        bool outputDirections;
        double otsuFactor;
        bool useOtsu;
        const TELV::CImage* mask;
    };
    StSettings Settings() const;

private:
    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;

    // Whether the map of parameters holds the entry (of any kind); asked
    // afresh by every update.
    class CPresence : public TELV::TToolParam<bool> {
    public:
        CPresence(TELV::CToolPlugin& owner, const char* key)
            : TELV::TToolParam<bool>(owner, key, false, {.inHistory = false}) {}
        bool Fits(const TELV::CValue&) const override { return true; }
        void Take(const TELV::CValue&) override { Set(true); }
        bool Afresh() const override { return true; }
    };
    // The mask stays until a map of parameters without "advanced".
    class CKeptImage : public TELV::TToolImage {
    public:
        using TELV::TToolImage::TToolImage;
        bool Afresh() const override { return false; }
    };
    bool UsesSubfields() const { return m_useSubfields.Taken() && m_useSubfields(); }

    TELV::TToolParam<std::string> m_featureView{*this, "featureViewPlugin", "", {.inHistory = false}};
    TELV::TToolParam<bool> m_useSubfields{*this, "use_subfields", false, {.caption = "Subfields"}};
    TELV::TToolParam<std::int32_t> m_subfieldX{
        *this, "subfield_x", -1, {.required = true, .converts = true, .when = [this] { return UsesSubfields(); }}};
    TELV::TToolParam<std::int32_t> m_subfieldY{
        *this, "subfield_y", -1, {.required = true, .converts = true, .when = [this] { return UsesSubfields(); }}};
    TELV::TToolParam<std::int32_t> m_subfieldZ{
        *this, "subfield_z", -1, {.required = true, .converts = true, .when = [this] { return UsesSubfields(); }}};
    CPresence m_advanced{*this, "advanced"};
    TELV::TToolParam<bool> m_outputDirections{
        *this, "advanced/output_directions", false,
        {.required = true, .converts = true, .when = [this] { return m_advanced(); }}};
    TELV::TToolParam<double> m_otsuFactor{*this, "advanced/otsu_factor", TELV::CHessianOrientations::m_fDefaultOtsuFactor,
                                          {.required = true, .converts = true, .when = [this] { return m_advanced(); }}};
    TELV::TToolParam<bool> m_useOtsu{*this, "advanced/use_otsu", true,
                                     {.required = true, .converts = true, .when = [this] { return m_advanced(); }}};
    CKeptImage m_mask{*this, "advanced/mask_image",
                      {.required = true, .converts = true, .when = [this] { return m_advanced(); }}};
    TELV::TToolParam<double> m_fiberRadius{*this, "fiber_radius", c_dDefaultFiberRadius, {.caption = "Fibre radius"}};
    bool m_bAdvanced = false;
};
