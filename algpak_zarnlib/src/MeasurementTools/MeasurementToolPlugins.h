// Four tools of the library on its frame (Frame/CZarnToolPlugin.h):
//
//   "GaussFilter"                  zarn::CGaussFilterPlugin: a 3-D grey image
//       (8, 16, 32 bit, float) smoothed with "sigma" (double, default 1) into a
//       new float document; label of the source or "unnamed".
//   "PartialDerivative"            zarn::CPartialDerivativePlugin: the
//       derivative of orders "orderx", "ordery", "orderz" (long, default 1) of
//       a 2-D or 3-D float image with isotropic pixels, as a new document.
//   "FieldFeaturesGrayValueImage"  zarn::CFieldFeaturesGrayValueImagePlugin:
//       the field features of every threshold of a 3-D 8-bit, 16-bit or
//       binary volume, stored in the image's attributes under
//       "Features/FieldFeaturesOverGrayvalue", with a request to show them.
//   "PointwiseRelation"            zarn::CPointwiseRelationPlugin: the focused
//       image against "Image2" (pointer value to an image) in an information
//       box titled "PointwiseRelation" (through TELV::CDialogHook; without a
//       QApplication the text goes to the standard output). The second image
//       is taken afresh from every UpdateParameters (the tool runner hands it
//       over in the configuration answer just before the run), so a run never
//       reaches an image of an earlier run that may have been closed since.
//
// The work itself is in FilterDrivers.h, GreyValueFieldFeatures.h and
// RelationReport.h.
#pragma once

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"
#include "algpak_zarnlib/Frame/ZarnIntakes.h"

namespace zarn {

class CGaussFilterPlugin : public CZarnToolPlugin {
public:
    CGaussFilterPlugin();
    ~CGaussFilterPlugin() override;
    double Sigma() const { return m_sigma(); }

protected:
    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;

    // The dialog offers 0.1 to 100 pixels; the filter's own checks decide.
    TELV::TToolParam<double> m_sigma{*this, "sigma", 1.0, TELV::ToolRange(0.1, 100.0),
                                     {.caption = "Sigma (pixels)",
                                      .tooltip = "Standard deviation of the Gaussian along every axis",
                                      .checked = false}};
};

class CPartialDerivativePlugin : public CPartialDerivativeIntake {
public:
    CPartialDerivativePlugin();
    ~CPartialDerivativePlugin() override;

protected:
    void Run(TELV::CValueMap& result) override;
};

class CFieldFeaturesGrayValueImagePlugin : public CZarnToolPlugin {
public:
    static constexpr const char* c_szFeatureName = "FieldFeaturesOverGrayvalue";

    CFieldFeaturesGrayValueImagePlugin();
    ~CFieldFeaturesGrayValueImagePlugin() override;

protected:
    // 3-D volumes of IMAGE_GREY_8, IMAGE_GREY_16 or IMAGE_BINARY_FG with at
    // least two voxels along every axis (images without 2x2x2 cells would
    // get features of empty counts).
    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;
};

class CPointwiseRelationPlugin : public CPointwiseRelationIntake {
public:
    CPointwiseRelationPlugin();
    ~CPointwiseRelationPlugin() override;

    // Forgets the second image.
    void Init(const void* data, const TELV::CValueMap& params) override;
    using CPointwiseRelationIntake::Init;
    // Forgets the focused document and the second image.
    void DeleteData() override;
    // Why "Image2" cannot be compared with the focused image
    // (PointwiseRelationRefusal), empty when it can.
    std::string ImageRefusal(const std::string& key, const TELV::CImage& focused,
                             const TELV::CImage& second) const override;

protected:
    void Run(TELV::CValueMap& result) override;
};

}  // namespace zarn
