// Open-foam features: an open-cell foam (struts around empty cells) modelled
// as a space-filling tessellation of one of six types, its cell density fitted
// to the Euler number density of the strut phase (method 0) or to the strut
// length density from the integral of mean curvature (method 1); every other
// value is the model's mean per cell scaled to that density, with the
// porosity and the strut cross-section measured directly.
//
//   TELV::COpenFoamFeatures foam;
//   TELV::StOpenFoamFeaturesData3d out;
//   foam.Calculate(fieldFeatures, TELV::EOpenFoamType::eWeairePhelan, 0, out);
//   foam.Calculate(volume, 0, 1, TELV::COpenFoamFeatures::NullValueMap);   // into the attributes
//
// Model assumptions that do not hold (a non-negative Euler density) give
// non-finite values and a "warning" entry in the value map, not an error.
// The model constants of the Poisson-Voronoi tessellation come from the
// gamma function (Lanczos series), those of the pentagonal dodecahedron from
// its edge; the Weaire-Phelan constants are its tabulated means.
#pragma once

#include <cstdint>
#include <string>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnMeasurement/FieldFeaturesData.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

class IImage;

class EOpenFoamType {
public:
    enum EnOpenFoamType : std::int32_t {
        ePoissonVoronoi = 0,
        eVoronoi = 1,
        ePentagonalDodecahedra = 2,
        eWeairePhelan = 3,
        eLaguerreForceBiasedCV02 = 4,
        eLaguerreForceBiasedCV20 = 5
    };
    static bool IsValidId(int id) { return id >= 0 && id <= 5; }
    static const char* IdToString(int id) { return Identifier(IsValidId(id) ? id : 6); }
    static int StringToId(const char* text);

protected:
    static const char* Identifier(int id);
};

class EOpenFoamFeaturesType {
public:
    enum EnOpenFoamFeaturesType : std::int32_t { eEulerNumberDensityBased = 0, eStrutLengthDensityBased = 1 };
    static bool IsValidId(int id) { return id == 0 || id == 1; }
    static const char* IdToString(int id) { return Identifier(IsValidId(id) ? id : 2); }
    static int StringToId(const char* text);

protected:
    static const char* Identifier(int id);
};

struct StOpenFoamFeaturesData3d : public StFieldFeaturesData3d {
    std::int32_t nOpenFoamType;
    std::int32_t nFeaturesType;
    double dPorosity = 0;
    double dCellDensity = 0;
    double dCellVolume = 0;
    double dCellSurface = 0;
    double dCellDiameter = 0;
    double dCellChord = 0;
    double dCellsPerLength = 0;
    double dFaceDensity = 0;
    double dFaceArea = 0;
    double dFaceDiameter = 0;
    double dEdgeDensity = 0;
    double dEdgeLengthDensity = 0;
    double dEdgeCrossSection = 0;
    double dEdgeCircumference = 0;
    double dEdgeDiameter = 0;
    double dNodeDensity = 0;
    double dEulerDensity = 0;

    explicit StOpenFoamFeaturesData3d(std::int32_t openFoamType = 3, std::int32_t featuresType = 0);
    StOpenFoamFeaturesData3d(const StOpenFoamFeaturesData3d&) = default;
    StOpenFoamFeaturesData3d& operator=(const StOpenFoamFeaturesData3d& other);

    bool ValidFeatures() const;
    bool operator==(const StOpenFoamFeaturesData3d& other) const;
    bool operator!=(const StOpenFoamFeaturesData3d& other) const { return !(*this == other); }
    operator CValueMap() const;
};

class COpenFoamFeatures : public CAlgorithm {
public:
    static const std::string s_szTagFeatures;                    // "Open Foam Features"
    static const std::string s_szTagFeaturesInImageAttributes;   // "Features/Open Foam Features"
    static CValueMap NullValueMap;

    explicit COpenFoamFeatures(const char* name = nullptr, const IObject* parent = nullptr);
    ~COpenFoamFeatures() override;

    void CalculateEulerNumberDensity(const StFieldFeaturesData3d& field, int openFoamType,
                                     StOpenFoamFeaturesData3d& out) const;
    void CalculateLengthDensity(const StFieldFeaturesData3d& field, int openFoamType,
                                StOpenFoamFeaturesData3d& out) const;
    void Calculate(const StFieldFeaturesData3d& field, int openFoamType, int featuresType,
                   StOpenFoamFeaturesData3d& out) const;
    void Calculate(const IImage& image, int openFoamType, int featuresType, StOpenFoamFeaturesData3d& out) const;
    void Calculate(IImage& image, int openFoamType, int featuresType, CValueMap& map) const;

    // The model constants of the strut-length method (E/3, F, V/4, L, S, b, A, P).
    static void StrutLengthConstants(int openFoamType, double out[8]);
    // ln Gamma(x) by the six-term Lanczos series.
    static double LogGamma(double x);
};

}  // namespace TELV
