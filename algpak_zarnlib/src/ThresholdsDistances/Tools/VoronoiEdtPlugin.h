// "VoronoiEdtPlugin": the exact Euclidean distance map (float, in physical
// units of the input's spacing) of the focused binary image, by the
// transformation library's Voronoi distance transform, optionally confined to
// the cylinder the input carries in its meta information (recorded by
// "CylinderMask").
//
// Parameters under "parameters", each taken only when present with its kind,
// compared exactly: "ComputeOn" ("foreground" measures the foreground to the
// background, any other text the background to the foreground, the default),
// "EdgeTreatment" ("embedded" counts the outside of the image as the phase
// measured to; any other text does not, the default), "exact_or_squared"
// ("exact values", the default, or any other text for squared distances),
// "use cylindrical mask" (bool, true).
//
// With the cylinder, a working copy of the input holds, outside the cylinder,
// the phase measured to when the edge treatment is embedded and the measured
// phase otherwise, so that the cylinder wall acts as the image border; the
// distances outside the cylinder are 0. The answer: {"label": the focused
// document's or "EdtVoronoi", "content"} under "output/documents/add/0"; the
// input's attributes with "MINMAX" and the history
// "EdtVoronoi(exact,bg,NET,on cylindrical mask)". Failures: "VoronoiEdtPlugin
// caught an TELV::CException: <formatted>" on the standard error stream, then
// passed on.
#pragma once

#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

class CVoronoiEdtPlugin : public zarn::CZarnToolPlugin {
public:
    CVoronoiEdtPlugin();

    bool OnForeground() const { return m_computeOn() == "foreground"; }
    bool Embedded() const { return m_edge() == "embedded"; }
    bool Exact() const { return m_exact() == "exact values"; }
    bool UseCylinder() const { return m_cylinder(); }

protected:
    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;

private:
    TELV::TToolParam<std::string> m_computeOn{*this, "ComputeOn", "background"};
    TELV::TToolParam<std::string> m_edge{*this, "EdgeTreatment", ""};
    TELV::TToolParam<std::string> m_exact{*this, "exact_or_squared", "exact values"};
    TELV::TToolParam<bool> m_cylinder{*this, "use cylindrical mask", true};
};
