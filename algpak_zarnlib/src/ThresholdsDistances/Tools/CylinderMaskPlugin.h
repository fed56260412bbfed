// "CylinderMask": the focused image with every pixel outside a circular
// cylinder set to 0, optionally cropped to the cylinder's bounding box first.
// The cylinder is recorded in the result's meta information (CCylinderMask),
// so that later tools (the Voronoi distance transform) can restrict
// themselves to it.
//
// Parameters under "parameters", each taken only when present with its kind:
// "axis" (text; its first character, upper-case 'X' or 'Y' selects that axis,
// any other the z axis), "radius", "s", "t" (doubles: the centre in the plane
// across the axis, x and z for 'Y', y and z for 'X', else x and y; pixel
// units), "crop" (bool). The tool refuses to run until an axis and a radius
// were given, and refuses a radius or centre that is not finite or a negative
// radius. A cropped run leaves s and t at the radius (the centre in the
// cropped image).
//
// The answer: {"label": the focused document's or "", "content"} under
// "output/documents/add/0"; history "cylinderMask(axis=Z, s=100, t=120,
// radius=50, cropped)" with the centre as given; the input's number of labels
// and maximal distance kept; "MINMAX" for float images. Failures of the run:
// "Plugin CylinderMask catched exception: <formatted>" on the standard error
// stream, then passed on.
#pragma once

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

class CCylinderMaskPlugin : public zarn::CZarnToolPlugin {
public:
    CCylinderMaskPlugin();

    char Axis() const { return m_cAxis; }
    double S() const { return m_dS; }
    double T() const { return m_dT; }
    double Radius() const { return m_dRadius; }
    bool Crop() const { return m_dCrop != 0.0; }

protected:
    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;

private:
    char m_cAxis = 'Z';
    double m_dS = 0.0;
    double m_dT = 0.0;
    double m_dRadius = 0.0;
    double m_dCrop = 0.0;
    bool m_bAxisGiven = false;
    bool m_bRadiusGiven = false;
};
