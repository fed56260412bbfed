// The field-feature records and their value maps.
#include "Xelo/Algorithm/Measurement/FieldFeaturesData.h"

#include <algorithm>
#include <cmath>
#include <memory>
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

// Keys are borrowed (the map keeps its own copy).
void Set(CValueMap& map, const std::string& key, double value) {
    map.SetEntry(TELV::CValue_Key(key.c_str(), false, true), new TELV::CValueDouble(value));
}
void SetText(CValueMap& map, const std::string& key, const char* text) {
    map.SetEntry(TELV::CValue_Key(key.c_str(), false, true), new TELV::CValueString(text));
}
// Hands sub over to the map; the caller must not delete it afterwards.
void SetMap(CValueMap& map, const std::string& key, CValueMap* sub) {
    map.SetEntry(TELV::CValue_Key(key.c_str(), false, true), sub);
}

// The direction keys of a 3-D map: "direction %02d  (%6.3f,%6.3f,%6.3f) ".
// The lattice directions are numbered in their order; the section normals
// too, except with equal spacings, where a normal takes the number of the
// lattice direction it coincides with (text for text).
class CDirectionReference {
public:
    static std::string Text(const double* v) {
        // +0.0 turns a negative zero into a plain one, so that equal
        // directions print alike.
        return TELV::CStringTools::Printf(Impl::FieldFeatureTripleFormat(), v[0] + 0.0, v[1] + 0.0, v[2] + 0.0);
    }
    // The number is part of the key, so the same vector under another number is a different entry.
    static std::string Key(int k, const std::string& text) {
        return TELV::CStringTools::Printf(Impl::FieldFeatureDirectionFormat(), k, text.c_str());
    }

    // Both arrays hold 13 vectors as flat triples, vector i starting at element 3 * i. With equal
    // spacings every normal has to match a direction's text, or the constructor throws.
    CDirectionReference(const double* directions, const double* normals, bool isotropic) {
        std::string texts[13];
        for (int i = 0; i < 13; ++i) {
            texts[i] = Text(directions + 3 * i);
            m_directions[i] = Key(i, texts[i]);
        }
        for (int j = 0; j < 13; ++j) {
            const std::string text = Text(normals + 3 * j);
            if (!isotropic) {
                m_normals[j] = Key(j, text);
                continue;
            }
            // Comparing the printed texts instead of the doubles lets vectors match that differ
            // only by rounding beyond the printed digits. If normal 2 prints like direction 5,
            // found - texts is 5 and its key carries number 5, though it stays at m_normals[2].
            const std::string* found = std::find(texts, texts + 13, text);
            if (found == texts + 13)
                throw XELO_EXCEPTION("`anonymous-namespace'::CDirectionReference::GetDirectionString")(
                    "error while creating feature map");
            m_normals[j] = Key(static_cast<int>(found - texts), text);
        }
    }

    // The keys of the last vectors of the thread, made again only when the
    // vectors change (measuring many boxes of one image uses the same ones).
    static const CDirectionReference& For(const double* directions, const double* normals, bool isotropic) {
        // One cached object per thread, so no lock is needed. The returned reference holds until
        // the same thread calls again with other vectors or another flag, which destroys the
        // object.
        thread_local std::unique_ptr<CDirectionReference> last;
        // The 39 direction values come first, the 39 normal values from element 39 on.
        thread_local double vectors[78];
        thread_local bool lastIsotropic = false;
        // Testing last first matters: the cached vectors start as zeros, and a first call with
        // all-zero vectors would otherwise match them and dereference null. The comparison is by
        // bytes, so 0.0 against -0.0 merely causes a rebuild.
        if (!last || lastIsotropic != isotropic || std::memcmp(vectors, directions, 39 * sizeof(double)) != 0 ||
            std::memcmp(vectors + 39, normals, 39 * sizeof(double)) != 0) {
            // The new object is made before the cached state changes. Its constructor can throw,
            // and the old keys, vectors and flag then still belong together.
            auto made = std::make_unique<CDirectionReference>(directions, normals, isotropic);
            std::memcpy(vectors, directions, 39 * sizeof(double));
            std::memcpy(vectors + 39, normals, 39 * sizeof(double));
            lastIsotropic = isotropic;
            last = std::move(made);
        }
        return *last;
    }

    // Both are indexed by the vector's position in the input arrays, not by the number printed in
    // the key, so that keys[i] always pairs with values[i].
    std::string m_directions[13];
    std::string m_normals[13];
};

// A map of 13 values under the given keys.
CValueMap* DirectionMap(const std::string (&keys)[13], const double* values) {
    auto* map = new CValueMap();
    for (int i = 0; i < 13; ++i) Set(*map, keys[i], values[i]);
    return map;
}

// The "Integral of Total Curvature" map of both dimensions.
CValueMap* TotalCurvatureMap(bool rotationAverage, double total, double density, double euler, double eulerDensity) {
    auto* map = new CValueMap();
    // The "method" entry is present only with the flag set; its absence tells a reader that no
    // rotation average was taken.
    if (rotationAverage) SetText(*map, "method", "rotation average with respect to the octaeder group");
    Set(*map, "integral of total curvature", total);
    Set(*map, "total curvature density", density);
    Set(*map, "Euler number", euler);
    Set(*map, "Euler density", eulerDensity);
    return map;
}

// Six decimals: an angle of pi/4 gives "0.785398 rad". Angles that agree to six decimals share one
// key, and the later value replaces the earlier.
std::string AngleKey(double angle) { return TELV::CStringTools::Printf("%.6f rad", angle); }

}  // namespace

StFieldFeaturesData3d::StFieldFeaturesData3d() {
    // Clearing the raw bytes works because the members are plain numbers, a flag and arrays of
    // numbers. A member with its own constructor, such as a string, would be overwritten here
    // after it was built. The flag has to be set after the clearing.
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
    // The supported ids are multiples of 3: index 2 gives id 6.
    return 3 * index;
}

StFieldFeaturesData3d::operator TELV::CValueMap() const {
    CValueMap map;
    Fill(map);
    return map;
}

// Sets entries by name and does not clear the map first, so unrelated entries in it survive. Of
// each statistics array only the mean (element 0) and the standard deviation (element 1) are used;
// minimum and maximum stay in the record.
void StFieldFeaturesData3d::Fill(TELV::CValueMap& map, bool commonEntries) const {
    map.SetEntry(TELV::CValue_Key("number of fields"), new TELV::CValueLong(nNumberOfFields));
    Set(map, "total volume", dTotalVolume);
    if (commonEntries) SetText(map, "neighborhood", Neighborhood3dIdToString(nNeighborhoodId));
    Set(map, "structure model index", dStructureModelIndex);

    auto* vol = new CValueMap();
    Set(*vol, "volume of foreground", dVolume);
    Set(*vol, "volume density", dVolumeDensity);
    Set(*vol, "porosity", 1 - dVolumeDensity);
    SetMap(map, "Volume", vol);

    // With equal spacings a section normal that is a lattice direction keeps
    // that direction's number.
    const bool isotropic = dSpacing[0] == dSpacing[1] && dSpacing[1] == dSpacing[2];
    // The flag rests on exact equality: spacings 0.1, 0.1 and 0.1000001 count as unequal, and the
    // normals are then numbered in their own order. The reference stays valid to the end of this
    // method, since nothing in between asks for other keys.
    const CDirectionReference& ref = CDirectionReference::For(dDirections, dSectionNormals, isotropic);
    auto* surface = new CValueMap();
    Set(*surface, "surface", dSurface);
    Set(*surface, "surface density", dSurfaceDensity);
    Set(*surface, "surface fractal dimension", dSurfaceFractalDimension);
    // dProjections has 26 elements; the map receives the first 13.
    SetMap(*surface, "area of projections", DirectionMap(ref.m_directions, dProjections));
    SetMap(*surface, "orientation distribution of surface normals",
           DirectionMap(ref.m_directions, dNormalDistribution));
    Set(*surface, "area of projections mean", dStatProjections[0]);
    Set(*surface, "area of projections stddev", dStatProjections[1]);
    Set(*surface, "orientation distribution stddev", dStatNormals[1]);
    SetMap(map, "Surface", surface);

    auto* curvature = new CValueMap();
    if (commonEntries) SetText(*curvature, "method", "rotation average");
    Set(*curvature, "integral of mean curvature", dMeanCurvature);
    Set(*curvature, "integral of mean curvature density", dMeanCurvatureDensity);
    Set(*curvature, "integral of mean curvature fractal dimension", dMeanCurvatureFractalDimension);
    // The integral of mean curvature of a long cylinder is pi times its length: 1/(2r) times the
    // area 2 pi r L. Dividing the density by pi therefore gives fibre length per volume.
    Set(*curvature, "specific fibre length", dMeanCurvatureDensity / 3.141592653589793);
    const double across = dSectionValues[1] + dSectionValues[2];
    // The first section value over the mean of the next two: values 6, 2 and 4 give 2 * 6 / (2 +
    // 4) = 2. A sum too close to zero gives 0 instead of a division by it.
    const double aspect = std::fabs(across) > 2.220446049250313e-16 ? 2 * dSectionValues[0] / across : 0.0;
    // The detour through float rounds the ratio to about seven significant digits; 1/3 is stored
    // as 0.33333334. Dropping it would change the stored values.
    Set(*curvature, "fiber aspect ratio", static_cast<double>(static_cast<float>(aspect)));
    // Section values and edge distribution belong to the section normals, so they take the
    // normals' keys; the surface and chord maps take the lattice directions'.
    SetMap(*curvature, "lengths of projections", DirectionMap(ref.m_normals, dSectionValues));
    SetMap(*curvature, "orientation distribution of fibers (edges)",
           DirectionMap(ref.m_normals, dEdgeDistribution));
    Set(*curvature, "lengths of projections mean", dStatSections[0]);
    Set(*curvature, "lengths of projections stddev", dStatSections[1]);
    Set(*curvature, "orientation distribution stddev", dStatEdges[1]);
    SetMap(map, "Integral of Mean Curvature", curvature);

    // The "method" text in this map follows bRotationAverage, not commonEntries, so it can appear
    // even when the common entries are left out.
    SetMap(map, "Integral of Total Curvature",
           TotalCurvatureMap(bRotationAverage, dTotalCurvature, dTotalCurvatureDensity, dEulerNumber, dEulerDensity));

    auto* chord = new CValueMap();
    if (commonEntries) SetText(*chord, "method", "rotation average");
    SetMap(*chord, "mean chord lengths", DirectionMap(ref.m_directions, dChordLengths));
    Set(*chord, "mean chord lengths mean", dStatChords[0]);
    Set(*chord, "mean chord lengths stddev", dStatChords[1]);
    SetMap(map, "Chord Length", chord);

    auto* all = new CValueMap();
    // Element i belongs to id 3 * i, and the id's name is the key. All four are stored, whichever
    // id the record was calculated for.
    for (int i = 0; i < 4; ++i) Set(*all, Neighborhood3dIdToString(NeighborhoodIndexToId(i)), dEulerNumbers[i]);
    SetMap(map, "Euler Number for All Neighborhoods", all);
}

StFieldFeaturesData2d::operator TELV::CValueMap() const {
    CValueMap map;
    Fill(map);
    return map;
}

void StFieldFeaturesData2d::Fill(TELV::CValueMap& map, bool commonEntries) const {
    Set(map, "total area", dTotalArea);
    if (commonEntries) SetText(map, "neighborhood", Neighborhood2dIdToString(nNeighborhoodId));

    auto* a = new CValueMap();
    Set(*a, "area of foreground", dArea);
    Set(*a, "area density", dAreaDensity);
    SetMap(map, "Area", a);

    auto* boundary = new CValueMap();
    Set(*boundary, "boundary length", dBoundaryLength);
    Set(*boundary, "boundary density", dBoundaryDensity);
    Set(*boundary, "boundary fractal dimension", dBoundaryFractalDimension);
    auto* lengths = new CValueMap();
    // The angles come from the record, so it has to be calculated before it is filled in: in a
    // newly constructed one all eight are 0 and share the key "0.000000 rad", leaving a single
    // entry.
    for (int k = 0; k < 8; ++k) Set(*lengths, AngleKey(dDirectionAngles[k]), dProjections[k]);
    SetMap(*boundary, "lengths of projections", lengths);
    Set(*boundary, "lengths of projections mean", dStatProjections[0]);
    Set(*boundary, "lengths of projections stddev", dStatProjections[1]);
    SetMap(map, "Boundary", boundary);

    SetMap(map, "Integral of Total Curvature",
           TotalCurvatureMap(bRotationAverage, dTotalCurvature, dTotalCurvatureDensity, dEulerNumber, dEulerDensity));

    auto* chord = new CValueMap();
    if (commonEntries) SetText(*chord, "method", "rotation average");
    Set(*chord, "mean intercept length", dMeanInterceptLength);
    auto* chords = new CValueMap();
    // The same angle keys as for the projections, so the two maps can be matched entry by entry.
    for (int k = 0; k < 8; ++k) Set(*chords, AngleKey(dDirectionAngles[k]), dChordLengths[k]);
    SetMap(*chord, "mean chord lengths", chords);
    Set(*chord, "mean chord lengths mean", dStatChords[0]);
    Set(*chord, "mean chord lengths stddev", dStatChords[1]);
    SetMap(map, "Chord Length", chord);
}

}  // namespace Xelo
