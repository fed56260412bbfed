// "CylinderMask": the focused image with every pixel outside a circular
// cylinder set to 0, optionally cropped to the cylinder's bounding box first.
// The cylinder is recorded in the result's meta information (CCylinderMask),
// so that later tools (the Voronoi distance transform) can restrict
// themselves to it.
//
// Parameters (declared; each taken only when present with its kind):
// "axis" (text; its first character, upper-case 'X' or 'Y' selects that axis,
// any other the z axis; an empty text changes nothing), "radius", "s", "t"
// (doubles: the centre in the plane across the axis, x and z for 'Y', y and z
// for 'X', else x and y; pixel units), "crop" (bool). The tool refuses to run
// until an axis and a radius were given, and refuses a radius or centre that
// is not finite or a negative radius. A cropped run leaves s and t at the
// radius (the centre in the cropped image).
//
// The answer: {"label": the focused document's or "", "content"} under
// "output/documents/add/0"; history "cylinderMask(axis=Z, s=100, t=120,
// radius=50, cropped)" with the centre as given; the input's number of labels
// and maximal distance kept; "MINMAX" for float images. Failures of the run:
// "Plugin CylinderMask catched exception: <formatted>" on the standard error
// stream, then passed on.
#pragma once

#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

class CCylinderMaskPlugin : public zarn::CZarnToolPlugin {
public:
    CCylinderMaskPlugin();

    char Axis() const { return m_cAxis; }
    double S() const { return m_s(); }
    double T() const { return m_t(); }
    double Radius() const { return m_radius(); }
    bool Crop() const { return m_crop(); }

protected:
    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;

private:
    TELV::TToolParam<std::string> m_axis{
        *this, "axis", "", {.caption = "Cylinder axis", .tooltip = "X, Y or Z; its first letter counts"}};
    TELV::TToolParam<double> m_radius{*this, "radius", 0.0, {.caption = "Cylinder radius", .tooltip = "In pixels"}};
    TELV::TToolParam<double> m_s{*this, "s", 0.0, {.caption = "Centre, first coordinate", .tooltip = "In pixels, across the axis"}};
    TELV::TToolParam<double> m_t{*this, "t", 0.0, {.caption = "Centre, second coordinate", .tooltip = "In pixels, across the axis"}};
    TELV::TToolParam<bool> m_crop{*this, "crop", false, {.caption = "Crop to the cylinder's bounding box"}};
    // The axis letter of the last non-empty "axis" text, and whether an axis
    // and a radius were ever given.
    char m_cAxis = 'Z';
    bool m_bAxisGiven = false;
    bool m_bRadiusGiven = false;
};
