// The field-feature records and their value maps.
#include "Xelo/Algorithm/Measurement/FieldFeaturesData.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/Neighborhood.h"
#include "Xelo/Utils/XeloConstants.h"

namespace Xelo {

namespace {

using TELV::CValueMap;

void Set(CValueMap& map, const std::string& key, double value) {
    map.SetEntry(TELV::CValue_Key(key.c_str(), true, true), new TELV::CValueDouble(value));
}
void SetText(CValueMap& map, const std::string& key, const char* text) {
    map.SetEntry(TELV::CValue_Key(key.c_str(), true, true), new TELV::CValueString(text));
}
void SetMap(CValueMap& map, const std::string& key, CValueMap* sub) {
    map.SetEntry(TELV::CValue_Key(key.c_str(), true, true), sub);
}

// The direction texts of one value map (13 entries, filled as the maps are
// built): a map may either name its own vectors or reuse the number of a
// direction already listed.
class CDirectionReference {
public:
    CDirectionReference() : m_texts(13) {}

    static std::string Text(const double* v) {
        // +0.0 turns a negative zero into a plain one, so that equal
        // directions print alike.
        return TELV::CStringTools::Printf(Impl::FieldFeatureTripleFormat(), v[0] + 0.0, v[1] + 0.0, v[2] + 0.0);
    }
    static std::string Key(int k, const std::string& text) {
        return TELV::CStringTools::Printf(Impl::FieldFeatureDirectionFormat(), k, text.c_str());
    }
    // Lists vector i as entry i and returns its key.
    std::string SetDirectionString(int i, const double* v) {
        m_texts[static_cast<std::size_t>(i)] = Text(v);
        return Key(i, m_texts[static_cast<std::size_t>(i)]);
    }
    // The key of the listed entry whose text is that of v.
    std::string GetDirectionString(const double* v) const {
        const std::string text = Text(v);
        for (std::size_t i = 0; i < m_texts.size(); ++i)
            if (m_texts[i] == text) return Key(static_cast<int>(i), text);
        throw XELO_EXCEPTION("`anonymous-namespace'::CDirectionReference::GetDirectionString")(
            "error while creating feature map");
    }

private:
    std::vector<std::string> m_texts;
};

// A map of 13 values under the keys of the given vectors.
CValueMap* DirectionMap(CDirectionReference& ref, const double* vectors, const double* values, bool own) {
    auto* map = new CValueMap();
    for (int i = 0; i < 13; ++i) {
        const std::string key = own ? ref.SetDirectionString(i, vectors + 3 * i) : ref.GetDirectionString(vectors + 3 * i);
        Set(*map, key, values[i]);
    }
    return map;
}

// The "Integral of Total Curvature" map of both dimensions.
CValueMap* TotalCurvatureMap(bool rotationAverage, double total, double density, double euler, double eulerDensity) {
    auto* map = new CValueMap();
    if (rotationAverage) SetText(*map, "method", "rotation average with respect to the octaeder group");
    Set(*map, "integral of total curvature", total);
    Set(*map, "total curvature density", density);
    Set(*map, "Euler number", euler);
    Set(*map, "Euler density", eulerDensity);
    return map;
}

std::string AngleKey(double angle) { return TELV::CStringTools::Printf("%.6f rad", angle); }

}  // namespace

StFieldFeaturesData3d::StFieldFeaturesData3d() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    bRotationAverage = true;
}

StFieldFeaturesData2d::StFieldFeaturesData2d() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    bRotationAverage = true;
}

std::int32_t StFieldFeaturesData3d::NeighborhoodIndexToId(std::int32_t index) {
    if (index < 0 || index > 3)
        throw XELO_EXCEPTION("Xelo::StFieldFeaturesData3d::NeighborhoodIndexToId")("invalid neighborhood index '")(
            index)("'");
    return 3 * index;
}

StFieldFeaturesData3d::operator TELV::CValueMap() const {
    CValueMap map;
    map.SetEntry(TELV::CValue_Key("number of fields"), new TELV::CValueLong(nNumberOfFields));
    Set(map, "total volume", dTotalVolume);
    SetText(map, "neighborhood", Neighborhood3dIdToString(nNeighborhoodId));
    Set(map, "structure model index", dStructureModelIndex);

    auto* vol = new CValueMap();
    Set(*vol, "volume of foreground", dVolume);
    Set(*vol, "volume density", dVolumeDensity);
    Set(*vol, "porosity", 1 - dVolumeDensity);
    SetMap(map, "Volume", vol);

    CDirectionReference ref;
    auto* surface = new CValueMap();
    Set(*surface, "surface", dSurface);
    Set(*surface, "surface density", dSurfaceDensity);
    Set(*surface, "surface fractal dimension", dSurfaceFractalDimension);
    SetMap(*surface, "area of projections", DirectionMap(ref, dDirections, dProjections, true));
    SetMap(*surface, "orientation distribution of surface normals",
           DirectionMap(ref, dDirections, dNormalDistribution, true));
    Set(*surface, "area of projections mean", dStatProjections[0]);
    Set(*surface, "area of projections stddev", dStatProjections[1]);
    Set(*surface, "orientation distribution stddev", dStatNormals[1]);
    SetMap(map, "Surface", surface);

    // With equal spacings a section normal that is a lattice direction keeps
    // that direction's number.
    const bool isotropic = dSpacing[0] == dSpacing[1] && dSpacing[1] == dSpacing[2];
    auto* curvature = new CValueMap();
    SetText(*curvature, "method", "rotation average");
    Set(*curvature, "integral of mean curvature", dMeanCurvature);
    Set(*curvature, "integral of mean curvature density", dMeanCurvatureDensity);
    Set(*curvature, "integral of mean curvature fractal dimension", dMeanCurvatureFractalDimension);
    Set(*curvature, "specific fibre length", dMeanCurvatureDensity / 3.141592653589793);
    const double across = dSectionValues[1] + dSectionValues[2];
    const double aspect = std::fabs(across) > 2.220446049250313e-16 ? 2 * dSectionValues[0] / across : 0.0;
    Set(*curvature, "fiber aspect ratio", static_cast<double>(static_cast<float>(aspect)));
    SetMap(*curvature, "lengths of projections", DirectionMap(ref, dSectionNormals, dSectionValues, !isotropic));
    SetMap(*curvature, "orientation distribution of fibers (edges)",
           DirectionMap(ref, dSectionNormals, dEdgeDistribution, !isotropic));
    Set(*curvature, "lengths of projections mean", dStatSections[0]);
    Set(*curvature, "lengths of projections stddev", dStatSections[1]);
    Set(*curvature, "orientation distribution stddev", dStatEdges[1]);
    SetMap(map, "Integral of Mean Curvature", curvature);

    SetMap(map, "Integral of Total Curvature",
           TotalCurvatureMap(bRotationAverage, dTotalCurvature, dTotalCurvatureDensity, dEulerNumber, dEulerDensity));

    auto* chord = new CValueMap();
    SetText(*chord, "method", "rotation average");
    SetMap(*chord, "mean chord lengths", DirectionMap(ref, dDirections, dChordLengths, !isotropic));
    Set(*chord, "mean chord lengths mean", dStatChords[0]);
    Set(*chord, "mean chord lengths stddev", dStatChords[1]);
    SetMap(map, "Chord Length", chord);

    auto* all = new CValueMap();
    for (int i = 0; i < 4; ++i) Set(*all, Neighborhood3dIdToString(NeighborhoodIndexToId(i)), dEulerNumbers[i]);
    SetMap(map, "Euler Number for All Neighborhoods", all);
    return map;
}

StFieldFeaturesData2d::operator TELV::CValueMap() const {
    CValueMap map;
    Set(map, "total area", dTotalArea);
    SetText(map, "neighborhood", Neighborhood2dIdToString(nNeighborhoodId));

    auto* a = new CValueMap();
    Set(*a, "area of foreground", dArea);
    Set(*a, "area density", dAreaDensity);
    SetMap(map, "Area", a);

    auto* boundary = new CValueMap();
    Set(*boundary, "boundary length", dBoundaryLength);
    Set(*boundary, "boundary density", dBoundaryDensity);
    Set(*boundary, "boundary fractal dimension", dBoundaryFractalDimension);
    auto* lengths = new CValueMap();
    for (int k = 0; k < 8; ++k) Set(*lengths, AngleKey(dDirectionAngles[k]), dProjections[k]);
    SetMap(*boundary, "lengths of projections", lengths);
    Set(*boundary, "lengths of projections mean", dStatProjections[0]);
    Set(*boundary, "lengths of projections stddev", dStatProjections[1]);
    SetMap(map, "Boundary", boundary);

    SetMap(map, "Integral of Total Curvature",
           TotalCurvatureMap(bRotationAverage, dTotalCurvature, dTotalCurvatureDensity, dEulerNumber, dEulerDensity));

    auto* chord = new CValueMap();
    SetText(*chord, "method", "rotation average");
    Set(*chord, "mean intercept length", dMeanInterceptLength);
    auto* chords = new CValueMap();
    for (int k = 0; k < 8; ++k) Set(*chords, AngleKey(dDirectionAngles[k]), dChordLengths[k]);
    SetMap(*chord, "mean chord lengths", chords);
    Set(*chord, "mean chord lengths mean", dStatChords[0]);
    Set(*chord, "mean chord lengths stddev", dStatChords[1]);
    SetMap(map, "Chord Length", chord);
    return map;
}

}  // namespace Xelo
