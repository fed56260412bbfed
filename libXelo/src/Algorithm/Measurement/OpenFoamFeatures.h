// Open-foam features: mean characteristics of the cells, faces, edges
// (struts) and nodes of an open-cell foam, derived from the field features of
// a binary image of its struts under one of six geometric foam models, either
// from the Euler number density or from the strut length density (Ohser and
// Muecklich; Schladitz and others for the Weaire-Phelan and Laguerre models).
//
//   TELV::CValueMap features;
//   Xelo::COpenFoamFeatures::Calculate(image, features, 0 /*Poisson Voronoi*/,
//                                      0 /*Euler route*/, 3);
//   // features: "Field Features", "Open Foam Features"
//
// Results that are not finite (the image does not look like the model) are
// returned as they are; the map then carries "warning". In 2-D only the
// Poisson-Voronoi model is computed. The tags and the defaults are library
// constants (defined in Utils/XeloConstants.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

// The foam models: 0 "Poisson Voronoi", 1 "Hardcore Voronoi", 2 "Pentagonal
// Dodecahedra", 3 "Weaire Phelan", 4 "Laguerre Force Biased CV = 0.2",
// 5 "Laguerre Force Biased CV = 2.0".
struct EOpenFoam {
    static bool IsValidId(std::int32_t id);
    static const char* IdToString(std::int32_t id);
    // The first id whose name is the text; the undefined text gives 6; -1
    // for a null or empty text and for no match.
    static std::int32_t StringToId(const char* text);
};

// The routes: 0 "Euler number density based", 1 "strut length density based".
struct EOpenFoamFeaturesType {
    static bool IsValidId(std::int32_t id);
    static const char* IdToString(std::int32_t id);
    static std::int32_t StringToId(const char* text);
};

// The results of one computation (ids -1 and values 0 until computed). The
// routes take the field features they need; they throw Xelo::CException for
// a foam id outside 0 to 5, a volume (area) density of exactly 1 and a model
// the route does not support.
struct StOpenFoamFeaturesData3d {
    std::int32_t nFoamId = -1, nRouteId = -1;
    double porosity = 0, cells = 0, cellVolume = 0, cellSurface = 0, cellDiameter = 0, cellChord = 0,
           cellsPerLength = 0, faces = 0, faceArea = 0, faceDiameter = 0, edges = 0, edgeLength = 0,
           edgeSection = 0, edgeCircumference = 0, edgeDiameter = 0, nodes = 0, euler = 0;

    // From the Euler number density chiV (volume density VV, surface density SV).
    void CalcOpenFoamEulerNumberDensity(double VV, double SV, double chiV);
    // From the strut length density MV / ((1 - VV) pi) (MV: integral of mean
    // curvature density).
    void CalcOpenFoamLengthDensity(double VV, double SV, double MV);
    operator TELV::CValueMap() const;
};

struct StOpenFoamFeaturesData2d {
    std::int32_t nFoamId = -1, nRouteId = -1;
    double porosity = 0, cells = 0, cellArea = 0, cellDiameter = 0, edges = 0, edgeLength = 0, nodes = 0,
           euler = 0;

    // From the boundary length density LA (strut length density LA / 2).
    void CalcOpenFoamLengthDensity(double AA, double LA, double chiA);
    // From the Euler number density chiA (cells = -chiA).
    void CalcOpenFoamEulerNumberDensity(double AA, double chiA);
    operator TELV::CValueMap() const;

private:
    void FromStrutDensity(double d);
};

class COpenFoamFeaturesCalculatorImpl;

class COpenFoamFeaturesCalculator {
public:
    static const std::int32_t s_nStdNeighborhoodId;  // 3
    static const std::int32_t s_nStdOpenFoamId;      // 3 (Weaire Phelan)
    static const std::int32_t s_nStdFeatureTypeId;   // 0 (Euler number density based)

    // The image must outlive the calculator. Throws Xelo::CException for an
    // image neither 2-D nor 3-D and for a foam id outside 0 to 5. A route id
    // of 1 selects the strut route, any other the Euler route.
    COpenFoamFeaturesCalculator(const TELV::CImage& image, std::int32_t foamId, std::int32_t routeId,
                                std::int32_t neighborhoodId);
    ~COpenFoamFeaturesCalculator();
    COpenFoamFeaturesCalculator(const COpenFoamFeaturesCalculator&) = delete;
    COpenFoamFeaturesCalculator& operator=(const COpenFoamFeaturesCalculator&) = delete;

    // Sets "Field Features" and "Open Foam Features" in the map.
    void Calculate(TELV::CValueMap& map) const;

    // One value each, computed afresh; a calculator of a 2-D image gives NaN.
    double Porosity() const;
    double DensityOfCells() const;
    double VolumeOfCells() const;
    double SurfaceAreaOfCells() const;
    double DiameterOfCells() const;
    double ChordLengthOfCells() const;
    double NumberOfCells() const;
    double DensityOfFaces() const;
    double AreaOfFaces() const;
    double DiameterOfFaces() const;
    double DensityOfEdges() const;
    double LengthDensityOfEdges() const;
    double SectionalAreaOfEdges() const;
    double CircumferenceOfEdges() const;
    double DiameterOfEdges() const;
    double DensityOfNodes() const;

private:
    double Value(int field) const;

    std::int32_t m_nDimension;
    std::unique_ptr<COpenFoamFeaturesCalculatorImpl> m_pImpl;
};

class COpenFoamFeatures {
public:
    // "Open Foam Features".
    static const std::string c_sTagFeatures;
    // "Features/Open Foam Features".
    static const std::string c_sTagFeaturesInImageAttributes;

    static void Calculate(const TELV::CImage& image, TELV::CValueMap& map, std::int32_t foamId, std::int32_t routeId,
                          std::int32_t neighborhoodId);
    // Into the image's "Features" (made a map first when it is not one).
    static void Calculate(TELV::CImage& image, std::int32_t foamId, std::int32_t routeId, std::int32_t neighborhoodId);
};

}  // namespace Xelo
