// The profile tools: "AreaFractionProfile" (the mean per slice; named "Area
// Fraction Profile" on a binary image, "Grayvalue Profile" on a grey one)
// and "GrayvalueXProfile" (the statistic "type": mean, sum, min, max, sdev,
// count). Both measure the focused image along its three axes (Profile.h),
// store the profile in the image's attributes at "Features/<profile name>"
// and ask for an attribute view of the document.
//
// Parameters (declared): "grayvalueprofile" (bool, AreaFractionProfile:
// accept grey images instead of binary ones), "type" (text,
// GrayvalueXProfile), "usemaskimage" (bool), and beside "usemaskimage" only:
// "maskimage" (a pointer value to a binary image of the same size; any other
// entry, or none, forgets the mask) and "valueforemptyslices" (double, the
// value of a slice without a counted pixel). Each is taken only with exactly
// its kind.
#pragma once

#include <string>

#include "algpak_fieldmeasures/FeatureToolFrame.h"

namespace zarn {

class CProfilePluginBase : public CFeatureToolFrame {
public:
    bool UseMaskImage() const { return m_useMaskImage(); }
    const TELV::CImage* MaskImage() const { return m_maskImage(); }
    double ValueForEmptySlices() const { return m_valueForEmptySlices(); }

protected:
    CProfilePluginBase();
    // The profile's name for an image, and the statistic it computes.
    virtual std::string ProfileName(const TELV::CImage& image) const = 0;
    virtual std::string Statistic() const = 0;

private:
    // The mask stays through updates without "usemaskimage"; one with it
    // takes the mask of the same map, or none, so that no image of an
    // earlier run is read after its owner freed it.
    class CMaskImage : public TELV::TToolImage {
    public:
        using TELV::TToolImage::TToolImage;
        bool Afresh() const override { return false; }
    };

    TELV::TToolParam<bool> m_useMaskImage{*this, "usemaskimage", false, {.caption = "Count only the pixels of a mask"}};
    CMaskImage m_maskImage{*this, "maskimage",
                           {.caption = "Mask image",
                            .tooltip = "A two-valued image of the same size",
                            .dialogType = "image selection",
                            .orDefault = true,
                            .when = [this] { return m_useMaskImage.Taken(); }}};
    TELV::TToolParam<double> m_valueForEmptySlices{
        *this, "valueforemptyslices", 0.0,
        {.caption = "Value of a slice without mask pixels", .when = [this] { return m_useMaskImage.Taken(); }}};

    void Run(TELV::CValueMap& result) override;
    void OnOtherFailure() override;
};

class CAreaFractionProfilePlugin : public CProfilePluginBase {
public:
    bool GrayValueProfile() const { return m_grayValueProfile(); }

private:
    TELV::TToolParam<bool> m_grayValueProfile{*this, "grayvalueprofile", false, {.caption = "Mean grey value"}};
    bool AcceptsImage(const TELV::CImage& image) override;
    std::string ProfileName(const TELV::CImage& image) const override;
    std::string Statistic() const override { return "mean"; }
};

class CPointOpProfilePlugin : public CProfilePluginBase {
public:
    const std::string& Type() const { return m_type(); }

private:
    TELV::TToolParam<std::string> m_type{*this, "type", "mean",
                                         TELV::ToolChoices({{"mean", "Mean"},
                                                            {"sum", "Sum"},
                                                            {"sdev", "Standard deviation"},
                                                            {"min", "Minimum"},
                                                            {"max", "Maximum"},
                                                            {"count", "Count"}}),
                                         {.caption = "Statistic per slice", .checked = false}};
    bool AcceptsImage(const TELV::CImage& image) override;
    std::string ProfileName(const TELV::CImage& image) const override;
    std::string Statistic() const override { return m_type(); }
};

}  // namespace zarn
