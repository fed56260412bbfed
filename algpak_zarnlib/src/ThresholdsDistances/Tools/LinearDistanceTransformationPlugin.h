// "LinearDt": the distance map along one axis (ZarnThresholdsDistances/
// LinearDistanceTransformation.h) of the focused binary image, as a float
// image in physical units. The parameters ("direction", "compute on
// foreground", "embedded edge treatment", "compute exact values") come in
// through the library's intake of this tool (Frame/ZarnIntakes.h).
//
// The answer replaces the result's "output" by one new document {"label": the
// focused document's or "Voronoi EDT", "content"} under
// "output/documents/add/0"; history "LinearDt(x,exact,bg,NET)"; the map's
// spacing, "MINMAX" and maximal distance. Failures:
// "LinearDistanceTransformationPlugin caught an TELV::CException: <formatted>"
// on the standard error stream, then passed on.
#pragma once

#include "algpak_zarnlib/Frame/ZarnIntakes.h"

class CLinearDistanceTransformationPlugin : public zarn::CLinearDistanceTransformationIntake {
protected:
    void Run(TELV::CValueMap& result) override;
};
