// The topology tools of the library, on the one frame (CZarnToolPlugin):
//
//   name                  class                          parameters                        image
//   "Skeleton"            CTopologicalSkeletonPlugin     Neighborhood, minRadius, minAngle  binary 3-D
//   "EuclideanSkeleton"   CEuclideanSkeletonPlugin       Neighborhood, minRadius, minAngle  binary 3-D
//   "ExactMedialAxis"     CExactMedialAxisPlugin         minRadius                          binary 3-D
//   "ExactBisector"       CExactBisectorPlugin           minAngle, minRadius                binary 3-D
//   "MarkSimplePoints"    CMarkSimplePointsPlugin        Neighborhood                       binary 3-D
//   "LocalEulerNumber"    CLocalEulerNumberPlugin        Neighborhood                       binary 3-D
//   "ConvexifyObjects"    CConvexifyObjectsPlugin        method                             labels 2-D/3-D
//   "SphericalMorphology" CSphericalMorphologyPlugin     operation, radius                  binary 2-D/3-D
//
// Each takes the focused document's image, computes its result with the
// run of TopologyRuns.h and answers one new document labelled like the
// focused one (or with the tool's own label). A focused document without a
// "content" entry is the value model's error; without an image, or with an
// image of another pixel type, the skeleton, medial-axis, bisector,
// simple-point and Euler tools answer nothing and raise nothing (their
// TestParameters refuses such images). The data form of Init of the
// skeleton, medial-axis and bisector tools takes "malut" and "bslut", the
// look-up-table files (TakeLookUpTableNames).
#pragma once

#include <cstdint>
#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace zarn {

// The shared part of the tools of binary volumes.
class CBinaryVolumeTool : public CZarnToolPlugin {
public:
    using CZarnToolPlugin::CZarnToolPlugin;

protected:
    bool AcceptsImage(const TELV::CImage& image) override;
    // The focused image when there is a document and its image is binary;
    // null otherwise; the value model's error for a document without "content".
    const TELV::CImage* BinaryInput() const;
};

// The parameters of the two skeleton tools: the neighbourhood, the least
// radius and the least bisector angle of the medial-axis points kept.
class CSkeletonTool : public CBinaryVolumeTool {
public:
    using CBinaryVolumeTool::CBinaryVolumeTool;

protected:
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "",
                                                 TELV::ToolChoices({{"N6", "6 (faces)"}, {"N26", "26 (faces, edges, corners)"}}),
                                                 {.caption = "Neighbourhood", .checked = false}};
    TELV::TToolParam<std::int32_t> m_minRadius{*this, "minRadius", 0, TELV::ToolRange(0, 1000),
                                              {.caption = "Least radius (pixels)",
                                               .tooltip = "Medial-axis points nearer the border are dropped",
                                               .checked = false}};
    TELV::TToolParam<float> m_minAngle{*this, "minAngle", 0.0f, TELV::ToolRange(0.0, 3.14159265),
                                       {.caption = "Least bisector angle (radians)", .checked = false}};
};

class CTopologicalSkeletonPlugin : public CSkeletonTool {
public:
    CTopologicalSkeletonPlugin() : CSkeletonTool("CTopologicalSkeletonPlugin", "CTopologicalSkeletonPlugin") {}
    void Init(const void* data, const TELV::CValueMap& params) override;

private:
    void Run(TELV::CValueMap& result) override;
};

class CEuclideanSkeletonPlugin : public CSkeletonTool {
public:
    CEuclideanSkeletonPlugin() : CSkeletonTool("CEuclideanSkeletonPlugin", "CEuclideanSkeletonPlugin") {}
    void Init(const void* data, const TELV::CValueMap& params) override;

private:
    void Run(TELV::CValueMap& result) override;
};

class CExactMedialAxisPlugin : public CBinaryVolumeTool {
public:
    CExactMedialAxisPlugin() : CBinaryVolumeTool("CExactMedialAxisPlugin", "CExactMedialAxisPlugin") {}
    void Init(const void* data, const TELV::CValueMap& params) override;

private:
    TELV::TToolParam<std::int32_t> m_minRadius{*this, "minRadius", 0, TELV::ToolRange(0, 1000),
                                              {.caption = "Least radius (pixels)",
                                               .tooltip = "Medial-axis points nearer the border are dropped",
                                               .checked = false}};
    void Run(TELV::CValueMap& result) override;
};

class CExactBisectorPlugin : public CBinaryVolumeTool {
public:
    CExactBisectorPlugin() : CBinaryVolumeTool("CExactBisectorPlugin", "CExactBisectorPlugin") {}
    void Init(const void* data, const TELV::CValueMap& params) override;

private:
    TELV::TToolParam<float> m_minAngle{*this, "minAngle", 0.0f, TELV::ToolRange(0.0, 3.14159265),
                                       {.caption = "Least bisector angle (radians)", .checked = false}};
    TELV::TToolParam<std::int32_t> m_minRadius{*this, "minRadius", 0, TELV::ToolRange(0, 1000),
                                              {.caption = "Least radius (pixels)",
                                               .tooltip = "Medial-axis points nearer the border are dropped",
                                               .checked = false}};
    void Run(TELV::CValueMap& result) override;
};

class CMarkSimplePointsPlugin : public CBinaryVolumeTool {
public:
    CMarkSimplePointsPlugin() : CBinaryVolumeTool("CMarkSimplePointsPlugin", "CMarkSimplePointsPlugin") {}

private:
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "",
                                                 TELV::ToolChoices({{"N6", "6 (faces)"}, {"N26", "26 (faces, edges, corners)"}}),
                                                 {.caption = "Neighbourhood", .checked = false}};
    void Run(TELV::CValueMap& result) override;
};

class CLocalEulerNumberPlugin : public CBinaryVolumeTool {
public:
    CLocalEulerNumberPlugin() : CBinaryVolumeTool("CLocalEulerNumberPlugin", "CLocalEulerNumberPlugin") {}

private:
    TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "",
                                                 TELV::ToolChoices({{"N6", "6 (faces)"}, {"N26", "26 (faces, edges, corners)"}}),
                                                 {.caption = "Neighbourhood", .checked = false}};
    void Run(TELV::CValueMap& result) override;
};

class CConvexifyObjectsPlugin : public CZarnToolPlugin {
public:
    CConvexifyObjectsPlugin() : CZarnToolPlugin("CConvexifyObjectsPlugin") {}

private:
    TELV::TToolParam<std::string> m_method{*this, "method", ""};
    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;
};

class CSphericalMorphologyPlugin : public CZarnToolPlugin {
public:
    CSphericalMorphologyPlugin() : CZarnToolPlugin("SphericalMorphologyPlugin") {}

private:
    TELV::TToolParam<std::string> m_operation{*this, "operation", "erosion"};
    TELV::TToolParam<std::int32_t> m_radius{*this, "radius", 1};
    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;
};

}  // namespace zarn
