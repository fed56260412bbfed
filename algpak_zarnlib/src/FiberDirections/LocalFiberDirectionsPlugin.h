// "LocalFiberDirections": local fibre directions of an 8-bit planar or volume
// image. The result of the orientation library is attached to the focused
// image's attributes ("Features" / "FiberDirections", replacing an earlier
// one), the attribute view of the document is requested, and on request the
// direction maps (theta, and phi for volumes) come back as new documents.
//
// Parameters (under "parameters"): "fiber_radius" (double), "use_subfields"
// (bool) with "subfield_x/_y/_z" (long, pixels), "featureViewPlugin" (text),
// and "advanced" {"output_directions", "otsu_factor", "use_otsu",
// "mask_image"}; without "advanced" the Otsu factor is 1.25 and no mask is used.
#pragma once

#include <cstdint>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"
#include <string>

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

class CLocalFiberDirectionsPlugin : public zarn::CZarnToolPlugin {
public:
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

    std::string m_sFeatureView;
    std::int64_t m_nSubfield[3] = {-1, -1, -1};
    double m_dFiberRadius = 1.0;
    bool m_bAdvanced = false;
    bool m_bOutputDirections = false;
    double m_dOtsuFactor;
    bool m_bUseOtsu = true;
    TELV::CImage* m_pMask = nullptr;
};
