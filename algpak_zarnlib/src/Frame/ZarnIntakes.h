// The intake of three tools on the frame: which focused images they take
// (TestParameters) and how their settings are read (UpdateParameters). Each
// tool class derives from its intake and adds its work (Run):
//
//   zarn::CPartialDerivativePlugin          : CPartialDerivativeIntake
//   CLinearDistanceTransformationPlugin     : CLinearDistanceTransformationIntake
//   zarn::CPointwiseRelationPlugin          : CPointwiseRelationIntake
//
// Settings, declared, read from "parameters/<key>" only when present with the
// kind given (anything else keeps the setting):
//   partial derivative  "orderx", "ordery", "orderz"   long, default 1 each
//   linear distance     "compute on foreground"        bool, default false
//                       "embedded edge treatment"      bool, default false
//                       "compute exact values"         bool, default true
//                       "direction"                    text, default "x", normalised
//                                                      to 'x', 'y' or 'z' (Direction)
//   pointwise relation  "Image2"                       pointer value to an image, taken
//                                                      afresh by every update
//
// Images taken:
//   partial derivative  IMAGE_GREY_F with 2 or 3 dimensions
//   linear distance     IMAGE_BINARY_FG of any dimension
//   pointwise relation  IMAGE_BINARY_FG, IMAGE_GREY_8, _16, _32, _F, IMAGE_COMPLEX_F
#pragma once

#include <cstdint>
#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace zarn {

// The axis a direction text names: its first character c (0 for an empty
// text), compared as a signed 8-bit number: below 'X' gives 'x'; 'X' to 'Z'
// the lower-case letter; above 'Z' c itself when it is 'x', 'y' or 'z', else
// 'x'. So "X", "xaxis" give 'x', "Y-direction" 'y', "zebra" 'z', "a", "w"
// and "" give 'x'.
char NormaliseDirection(const std::string& text);

class CPartialDerivativeIntake : public CZarnToolPlugin {
public:
    CPartialDerivativeIntake();
    ~CPartialDerivativeIntake() override;

    std::int32_t OrderX() const { return m_orderX(); }
    std::int32_t OrderY() const { return m_orderY(); }
    std::int32_t OrderZ() const { return m_orderZ(); }

protected:
    bool AcceptsImage(const TELV::CImage& image) override;

    TELV::TToolParam<std::int32_t> m_orderX{*this, "orderx", 1, TELV::ToolRange(0, 16),
                                            {.caption = "Order along x", .checked = false}};
    TELV::TToolParam<std::int32_t> m_orderY{*this, "ordery", 1, TELV::ToolRange(0, 16),
                                            {.caption = "Order along y", .checked = false}};
    TELV::TToolParam<std::int32_t> m_orderZ{*this, "orderz", 1, TELV::ToolRange(0, 16),
                                            {.caption = "Order along z", .checked = false}};
};

class CLinearDistanceTransformationIntake : public CZarnToolPlugin {
public:
    CLinearDistanceTransformationIntake();
    ~CLinearDistanceTransformationIntake() override;

    char Direction() const { return m_cDirection; }
    bool ComputeOnForeground() const { return m_onForeground(); }
    bool EmbeddedEdgeTreatment() const { return m_embedded(); }
    bool ComputeExactValues() const { return m_exact(); }

protected:
    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;

    TELV::TToolParam<bool> m_onForeground{*this, "compute on foreground", false};
    TELV::TToolParam<bool> m_embedded{*this, "embedded edge treatment", false};
    TELV::TToolParam<bool> m_exact{*this, "compute exact values", true};
    TELV::TToolParam<std::string> m_direction{*this, "direction", "x"};
    char m_cDirection = 'x';
};

class CPointwiseRelationIntake : public CZarnToolPlugin {
public:
    CPointwiseRelationIntake();
    ~CPointwiseRelationIntake() override;

    // The image of "Image2" of the last UpdateParameters (not owned), or null.
    TELV::CImage* SecondImage() const { return m_secondImage(); }

protected:
    bool AcceptsImage(const TELV::CImage& image) override;
    // With "input" present the focused path is required (the value model's
    // CExNoData "No entry found for key '%1'." without it), before any
    // parameter is read.
    bool ReadsParameters(const TELV::CValueMap& data) override;

    // A run without it has no second image; an entry that is no pointer to
    // an image raises the value model's error.
    TELV::TToolImage m_secondImage{*this, "Image2", {.converts = true, .caption = "Second image"}};
};

}  // namespace zarn
