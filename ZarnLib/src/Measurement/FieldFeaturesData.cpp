/*
 * Holds the 2-D and 3-D result records of the field features: how they are zeroed, copied,
 * compared and turned into nested value maps. Both records follow one pattern, in which the
 * constructors zero the numbers first and copying goes through a static Copy that checks the
 * source's parameter before it writes. The conversion goes one way, from record to map. The 3-D
 * conversion labels its entries through a table of direction texts that is filled and read in a
 * fixed order. The neighbourhood counts have their own copy, clear and transposition routines
 * here.
 */
#include "ZarnMeasurement/FieldFeaturesData.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "ZarnBase/ENeighborhood.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV {

namespace Impl {
const std::string s_sDirectionVectorFormat = "(%6.3f,%6.3f,%6.3f)";
// CDirectionReference::Key assembles this layout by hand, so a change to the format has to be
// repeated there.
const std::string s_sDirectionLabelFormat = "direction %02d  %s ";
}  // namespace Impl

namespace {

constexpr double c_dEps = 2.220446049250313e-16;

// The tolerance is absolute, not relative. Near 1.0 it lets adjacent doubles pass as equal, but
// above 2 adjacent doubles are further apart than c_dEps, so the test amounts to exact equality.
// NaN is near nothing, itself included.
bool Near(double a, double b) { return std::fabs(a - b) <= c_dEps; }

// The length is part of the parameter type, so arrays of different lengths do not compile.
template <std::size_t N>
bool NearAll(const double (&a)[N], const double (&b)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (!Near(a[i], b[i])) return false;
    return true;
}

// The 13 direction texts of one conversion.
class CDirectionReference {
public:
    // Stores the direction's text under the slot, replacing what was there, and returns the full
    // label. The slot must be 0 .. 12; it is not checked.
    std::string Set(int slot, const double v[3]) {
        m_texts[slot] = Text(v);
        return Key(slot);
    }
    // Finds the slot by printed text, not by number, so directions that agree to three decimals
    // are the same one. If several slots match, the lowest wins. The sign of a zero counts,
    // because 0.0 prints as " 0.000" and -0.0 as "-0.000". Slots not yet set hold an empty text
    // and cannot match, so Set has to come first.
    std::string Get(const double v[3]) const {
        const std::string t = Text(v);
        for (int i = 0; i < 13; ++i)
            if (m_texts[i] == t) return Key(i);
        throw CException(TELV_EXLOC0("TELV::StFieldFeaturesData3d::operator class TELV::CValueMap"),
                         "error while creating feature map");
    }

private:
    // The text of a direction; the last texts made on this thread are kept
    // (a conversion meets the same 26 directions again and again), compared
    // by their bits.
    static std::string Text(const double v[3]) {
        struct StMade {
            double v[3];
            std::string text;
        };
        // The cache is kept per thread and therefore needs no lock. It outlives the single
        // conversion, so later records with the same directions profit as well.
        thread_local StMade made[32];
        thread_local int count = 0, next = 0;
        // Comparing bits keeps 0.0 and -0.0 apart, which == would not do; they print differently,
        // so a hit by value could return the wrong text.
        for (int i = 0; i < count; ++i)
            if (std::memcmp(made[i].v, v, sizeof made[i].v) == 0) return made[i].text;
        // The table is used as a ring: once all 32 places are taken, the oldest entry is
        // overwritten. The 26 directions of a conversion fit in at once.
        StMade& slot = made[next];
        std::memcpy(slot.v, v, sizeof slot.v);
        slot.text = CStringTools::Printf(Impl::s_sDirectionVectorFormat.c_str(), v[0], v[1], v[2]);
        next = (next + 1) % 32;
        count = count < 32 ? count + 1 : 32;
        return slot.text;
    }
    // s_sDirectionLabelFormat for a slot of 0 .. 12.
    std::string Key(int slot) const {
        std::string key = "direction ";
        key += static_cast<char>('0' + slot / 10);
        key += static_cast<char>('0' + slot % 10);
        key += "  ";
        key += m_texts[slot];
        key += ' ';
        return key;
    }
    std::string m_texts[13];
};

// The entry is created with new and handed to the map, which is why nothing is deleted here.
void SetDouble(CValueMap& map, const char* key, double v) { map.SetEntry(CValue_Key(key), new CValueDouble(v)); }
void SetDouble(CValueMap& map, const std::string& key, double v) {
    map.SetEntry(CValue_Key(key.c_str()), new CValueDouble(v));
}
// The length is taken with strlen, so the text must be zero-terminated and not null.
void SetText(CValueMap& map, const char* key, const char* text) {
    map.SetEntry(CValue_Key(key), new CValueString(text, std::strlen(text)));
}

}  // namespace

// ---- StNeighborConfiguration -------------------------------------------------------------------

void StNeighborConfiguration::Copy(const StNeighborConfiguration& source, StNeighborConfiguration& target) {
    // memcpy must not be given overlapping memory, so copying a record onto itself ends here. The
    // sizes come from sizeof on the members, which works only as long as these are true arrays and
    // not pointers.
    if (&source == &target) return;
    std::memcpy(target.m_aConfigurations, source.m_aConfigurations, sizeof source.m_aConfigurations);
    std::memcpy(target.m_aPartition, source.m_aPartition, sizeof source.m_aPartition);
    std::memcpy(target.m_aCoarseConfigurations, source.m_aCoarseConfigurations, sizeof source.m_aCoarseConfigurations);
}

// Counting adds up, as AddTransposed does, so a record that is used again has to be cleared first.
// An array added to the record belongs here and in Copy.
void StNeighborConfiguration::Clear() {
    std::memset(m_aConfigurations, 0, sizeof m_aConfigurations);
    std::memset(m_aPartition, 0, sizeof m_aPartition);
    std::memset(m_aCoarseConfigurations, 0, sizeof m_aCoarseConfigurations);
}

// Swaps bit 1 with bit 4 and bit 3 with bit 6, and leaves bits 0, 2, 5 and 7 in place. Put
// differently, each bit number is read backwards in binary: 001 becomes 100, 011 becomes 110,
// while 010 stays. For example, 10 (2 + 8) becomes 80 (16 + 64), and 80 becomes 10 again, so
// applying it twice gives back the code. Bits above 7 are dropped.
int StNeighborConfiguration::TransposedCode(int c) {
    const int keep = c & (1 | 4 | 32 | 128);
    return keep | ((c & 2) << 3) | ((c & 16) >> 3) | ((c & 8) << 3) | ((c & 64) >> 3);
}

// Adds to the counts already in target. The code mapping is one to one, so no two source entries
// meet in one target entry and the sum of the counts is kept: source[2] goes to target[16] and
// source[16] to target[2]. The two arrays must be different, otherwise entries would be changed
// before they are read.
void StNeighborConfiguration::AddTransposed(const std::uint64_t source[256], std::uint64_t target[256]) {
    for (int c = 0; c < 256; ++c) target[TransposedCode(c)] += source[c];
}

// ---- 3-D record --------------------------------------------------------------------------------

void StFieldFeaturesData3d::Zero() {
    m_nNumberOfFields = 0;
    m_dTotalVolume = m_dVolume = m_dVolumeDensity = m_dSurface = m_dSurfaceDensity = m_dSurfaceFractalDimension = 0;
    m_dIntegralOfMeanCurvature = m_dMeanCurvatureDensity = m_dMeanCurvatureFractalDimension = 0;
    m_dIntegralOfTotalCurvature = m_dTotalCurvatureDensity = m_dTotalCurvatureFractalDimension = 0;
    m_dEulerNumber = m_dEulerDensity = m_dMeanChordLength = 0;
    for (double& v : m_adAreaOfProjections) v = 0;
    for (double& v : m_adSurfaceOrientation) v = 0;
    for (double& v : m_adLengthsOfProjections) v = 0;
    for (double& v : m_adFiberOrientation) v = 0;
    for (double& v : m_adEulerNumbers) v = 0;
    for (double& v : m_adMeanChordLengths) v = 0;
    for (double& v : m_adSurfaceWeights) v = 0;
    for (double& v : m_adMeanCurvatureWeights) v = 0;
    for (auto& d : m_aLineDirections) d[0] = d[1] = d[2] = 0;
    for (auto& d : m_aPlaneNormals) d[0] = d[1] = d[2] = 0;
    m_statAreaOfProjections = m_statSurfaceOrientation = m_statLengthsOfProjections = m_statFiberOrientation =
        m_statMeanChordLengths = CStatistics(0, 0);
}

// The numbers are zeroed before the parameter is checked, and the check runs on the record's own
// copy.
StFieldFeaturesData3d::StFieldFeaturesData3d(const StFieldFeaturesParameter& parameter) : m_parameter(parameter) {
    Zero();
    const Impl::StExLocation where = TELV_EXLOC0("TELV::StFieldFeaturesData3d::StFieldFeaturesData3d");
    m_parameter.CheckValidity(&where);
}

// Zeroing first gives the numbers defined values before Copy starts, as Copy begins with a check
// of the source and not with writing.
StFieldFeaturesData3d::StFieldFeaturesData3d(const StFieldFeaturesData3d& other) {
    Zero();
    Copy(other, *this);
}

// Refuses any map: a record can be written to a map but not read back from one.
StFieldFeaturesData3d::StFieldFeaturesData3d(const CValueMap&) {
    throw CException(TELV_EXLOC0("TELV::StFieldFeaturesData3d::StFieldFeaturesData3d"),
                     "Construction of field features data from CValueMap not yet implemented!");
}

// Self-assignment is caught in Copy. The returned reference is const, so a result like (a = b)
// cannot be assigned to again.
const StFieldFeaturesData3d& StFieldFeaturesData3d::operator=(const StFieldFeaturesData3d& other) {
    Copy(other, *this);
    return *this;
}

// The source's parameter is checked before the first write, so a failing check leaves the target
// as it was. Members are copied one by one: a new one has to be added here and in Zero, and in
// operator== if it is to count for equality.
void StFieldFeaturesData3d::Copy(const StFieldFeaturesData3d& s, StFieldFeaturesData3d& t) {
    if (&s == &t) return;
    const Impl::StExLocation where = TELV_EXLOC0("TELV::StFieldFeaturesData3d::Copy");
    s.m_parameter.CheckValidity(&where);
    t.m_parameter = s.m_parameter;
    t.m_nNumberOfFields = s.m_nNumberOfFields;
    t.m_dTotalVolume = s.m_dTotalVolume;
    t.m_dVolume = s.m_dVolume;
    t.m_dVolumeDensity = s.m_dVolumeDensity;
    t.m_dSurface = s.m_dSurface;
    t.m_dSurfaceDensity = s.m_dSurfaceDensity;
    t.m_dSurfaceFractalDimension = s.m_dSurfaceFractalDimension;
    std::memcpy(t.m_adAreaOfProjections, s.m_adAreaOfProjections, sizeof s.m_adAreaOfProjections);
    std::memcpy(t.m_adSurfaceOrientation, s.m_adSurfaceOrientation, sizeof s.m_adSurfaceOrientation);
    t.m_dIntegralOfMeanCurvature = s.m_dIntegralOfMeanCurvature;
    t.m_dMeanCurvatureDensity = s.m_dMeanCurvatureDensity;
    t.m_dMeanCurvatureFractalDimension = s.m_dMeanCurvatureFractalDimension;
    std::memcpy(t.m_adLengthsOfProjections, s.m_adLengthsOfProjections, sizeof s.m_adLengthsOfProjections);
    std::memcpy(t.m_adFiberOrientation, s.m_adFiberOrientation, sizeof s.m_adFiberOrientation);
    t.m_dIntegralOfTotalCurvature = s.m_dIntegralOfTotalCurvature;
    t.m_dTotalCurvatureDensity = s.m_dTotalCurvatureDensity;
    t.m_dTotalCurvatureFractalDimension = s.m_dTotalCurvatureFractalDimension;
    t.m_dEulerNumber = s.m_dEulerNumber;
    t.m_dEulerDensity = s.m_dEulerDensity;
    std::memcpy(t.m_adEulerNumbers, s.m_adEulerNumbers, sizeof s.m_adEulerNumbers);
    t.m_dMeanChordLength = s.m_dMeanChordLength;
    std::memcpy(t.m_adMeanChordLengths, s.m_adMeanChordLengths, sizeof s.m_adMeanChordLengths);
    t.m_statAreaOfProjections = s.m_statAreaOfProjections;
    t.m_statSurfaceOrientation = s.m_statSurfaceOrientation;
    t.m_statLengthsOfProjections = s.m_statLengthsOfProjections;
    t.m_statFiberOrientation = s.m_statFiberOrientation;
    t.m_statMeanChordLengths = s.m_statMeanChordLengths;
    StNeighborConfiguration::Copy(s.m_configurations, t.m_configurations);
    std::memcpy(t.m_adSurfaceWeights, s.m_adSurfaceWeights, sizeof s.m_adSurfaceWeights);
    std::memcpy(t.m_adMeanCurvatureWeights, s.m_adMeanCurvatureWeights, sizeof s.m_adMeanCurvatureWeights);
    std::memcpy(t.m_aLineDirections, s.m_aLineDirections, sizeof s.m_aLineDirections);
    std::memcpy(t.m_aPlaneNormals, s.m_aPlaneNormals, sizeof s.m_aPlaneNormals);
}

// Compares results only. The parameter, the neighbourhood counts, the weights and the direction
// vectors are left out, so records made with different settings can be equal. A NaN in any of the
// double values makes a record unequal even to itself.
bool StFieldFeaturesData3d::operator==(const StFieldFeaturesData3d& o) const {
    return m_nNumberOfFields == o.m_nNumberOfFields && Near(m_dTotalVolume, o.m_dTotalVolume) &&
           Near(m_dVolume, o.m_dVolume) && Near(m_dVolumeDensity, o.m_dVolumeDensity) &&
           Near(m_dSurface, o.m_dSurface) && Near(m_dSurfaceDensity, o.m_dSurfaceDensity) &&
           Near(m_dSurfaceFractalDimension, o.m_dSurfaceFractalDimension) &&
           Near(m_dIntegralOfMeanCurvature, o.m_dIntegralOfMeanCurvature) &&
           Near(m_dMeanCurvatureDensity, o.m_dMeanCurvatureDensity) &&
           Near(m_dMeanCurvatureFractalDimension, o.m_dMeanCurvatureFractalDimension) &&
           Near(m_dIntegralOfTotalCurvature, o.m_dIntegralOfTotalCurvature) &&
           Near(m_dTotalCurvatureDensity, o.m_dTotalCurvatureDensity) &&
           Near(m_dTotalCurvatureFractalDimension, o.m_dTotalCurvatureFractalDimension) &&
           Near(m_dEulerNumber, o.m_dEulerNumber) && Near(m_dEulerDensity, o.m_dEulerDensity) &&
           Near(m_dMeanChordLength, o.m_dMeanChordLength) && NearAll(m_adAreaOfProjections, o.m_adAreaOfProjections) &&
           NearAll(m_adSurfaceOrientation, o.m_adSurfaceOrientation) &&
           NearAll(m_adLengthsOfProjections, o.m_adLengthsOfProjections) &&
           NearAll(m_adFiberOrientation, o.m_adFiberOrientation) && NearAll(m_adEulerNumbers, o.m_adEulerNumbers) &&
           NearAll(m_adMeanChordLengths, o.m_adMeanChordLengths) &&
           m_statAreaOfProjections == o.m_statAreaOfProjections &&
           m_statSurfaceOrientation == o.m_statSurfaceOrientation &&
           m_statLengthsOfProjections == o.m_statLengthsOfProjections &&
           m_statFiberOrientation == o.m_statFiberOrientation && m_statMeanChordLengths == o.m_statMeanChordLengths;
}

StFieldFeaturesParameter StFieldFeaturesData3d::StandardParameter() { return StFieldFeaturesParameter(); }

// Turns a position in m_adEulerNumbers into the neighbourhood id it belongs to; index 2 gives 18,
// for example. The order of the table must match the order in which that array is filled. Other
// indices than 0 .. 3 throw.
int StFieldFeaturesData3d::NeighborhoodIndexToId(int index) {
    static const int ids[4] = {12, 15, 18, 21};
    if (index < 0 || index > 3)
        throw CException(TELV_EXLOC0("TELV::StFieldFeaturesData3d::NeighborhoodIndexToId"),
                         CString("invalid neighborhood index '%1'.").Arg(index).c_str());
    return ids[index];
}

StFieldFeaturesData3d::operator CValueMap() const {
    CValueMap map;
    ToValueMap(map);
    return map;
}

// Replaces the content of the map. The sub-maps are built separately and attached at the end, so
// if a step throws, their unique_ptrs free them; the caller's map has by then been cleared and
// partly filled.
void StFieldFeaturesData3d::ToValueMap(CValueMap& map) const {
    map.Clear();
    // One table of labels serves the three direction loops below, and their order matters: each
    // relies on what the previous one left in the slots.
    CDirectionReference directions;
    map.SetEntry(CValue_Key("parameter"), new CValueMap(static_cast<CValueMap>(m_parameter)));
    map.SetEntry(CValue_Key("number of fields"), new CValueLong(m_nNumberOfFields));
    SetDouble(map, "total volume", m_dTotalVolume);

    auto volume = std::make_unique<CValueMap>();
    SetDouble(*volume, "volume of foreground", m_dVolume);
    SetDouble(*volume, "volume density", m_dVolumeDensity);
    // The share not covered by the foreground: a density of 0.3 gives a porosity of 0.7.
    SetDouble(*volume, "porosity", 1 - m_dVolumeDensity);

    const StFieldFeaturesParameter& p = m_parameter;
    // All three pairs are tested because Near is not transitive: y and z can each lie within
    // c_dEps of x, on opposite sides, and still be up to twice that apart.
    const bool isotropic = Near(p.vPixelSpacing.x, p.vPixelSpacing.y) && Near(p.vPixelSpacing.x, p.vPixelSpacing.z) &&
                           Near(p.vPixelSpacing.y, p.vPixelSpacing.z);
    auto surface = std::make_unique<CValueMap>();
    auto areas = std::make_unique<CValueMap>();
    auto normals = std::make_unique<CValueMap>();
    // Fills slots 0 .. 12 with the line directions. This loop has to come first, since the Get
    // calls below search these slots.
    for (int i = 0; i < 13; ++i) {
        const std::string key = directions.Set(i, m_aLineDirections[i]);
        SetDouble(*areas, key, m_adAreaOfProjections[i]);
        SetDouble(*normals, key, m_adSurfaceOrientation[i]);
    }
    auto lengths = std::make_unique<CValueMap>();
    auto fibres = std::make_unique<CValueMap>();
    // With equal spacing the plane normals are looked up among the line directions, so one
    // direction has the same label in every sub-map. If normal 4 prints like line direction 9, its
    // values go under "direction 09", though they are still read at index 4. With unequal spacing
    // a normal need not match a line direction, so the slots are overwritten and the normals
    // numbered by their own index.
    for (int j = 0; j < 13; ++j) {
        const std::string key =
            isotropic ? directions.Get(m_aPlaneNormals[j]) : directions.Set(j, m_aPlaneNormals[j]);
        SetDouble(*lengths, key, m_adLengthsOfProjections[j]);
        SetDouble(*fibres, key, m_adFiberOrientation[j]);
    }
    auto chords = std::make_unique<CValueMap>();
    // With unequal spacing the slots now hold the plane normals, so the line directions have to be
    // set again. With equal spacing they are still there from the first loop and are only looked
    // up.
    for (int k = 0; k < 13; ++k) {
        const std::string key =
            isotropic ? directions.Get(m_aLineDirections[k]) : directions.Set(k, m_aLineDirections[k]);
        SetDouble(*chords, key, m_adMeanChordLengths[k]);
    }

    SetDouble(*surface, "surface", m_dSurface);
    SetDouble(*surface, "surface density", m_dSurfaceDensity);
    SetDouble(*surface, "surface fractal dimension", m_dSurfaceFractalDimension);
    // release() empties the unique_ptr, so a sub-map must have all its entries before it is
    // attached.
    surface->SetEntry(CValue_Key("area of projections"), areas.release());
    surface->SetEntry(CValue_Key("orientation distribution of surface normals"), normals.release());
    SetDouble(*surface, "area of projections mean", m_statAreaOfProjections.mean);
    SetDouble(*surface, "area of projections stddev", m_statAreaOfProjections.stddev);
    SetDouble(*surface, "orientation distribution stddev", m_statSurfaceOrientation.stddev);

    auto mean = std::make_unique<CValueMap>();
    SetText(*mean, "method", "rotation average");
    SetDouble(*mean, "integral of mean curvature", m_dIntegralOfMeanCurvature);
    SetDouble(*mean, "integral of mean curvature density", m_dMeanCurvatureDensity);
    SetDouble(*mean, "integral of mean curvature fractal dimension", m_dMeanCurvatureFractalDimension);
    // Mean curvature density divided by pi: a density of 6.2832 gives about 2.
    SetDouble(*mean, "specific fibre length", m_dMeanCurvatureDensity / 3.141592653589793);
    // Twice the first projection length over the sum of the next two: lengths of 4, 1 and 3 give 2
    // * 4 / (1 + 3) = 2. If that sum is practically zero, as in a record without results, the
    // ratio is set to 0 and no division takes place.
    const double denominator = m_adLengthsOfProjections[1] + m_adLengthsOfProjections[2];
    const double ratio = std::fabs(denominator) > c_dEps ? 2 * m_adLengthsOfProjections[0] / denominator : 0.0;
    // The detour through float rounds the ratio to single precision, so 0.1 is stored as about
    // 0.10000000149. Compare this entry with a matching tolerance.
    SetDouble(*mean, "fiber aspect ratio", static_cast<double>(static_cast<float>(ratio)));
    mean->SetEntry(CValue_Key("lengths of projections"), lengths.release());
    mean->SetEntry(CValue_Key("orientation distribution of fibers (edges)"), fibres.release());
    SetDouble(*mean, "lengths of projections mean", m_statLengthsOfProjections.mean);
    SetDouble(*mean, "lengths of projections stddev", m_statLengthsOfProjections.stddev);
    SetDouble(*mean, "orientation distribution stddev", m_statFiberOrientation.stddev);

    auto total = std::make_unique<CValueMap>();
    SetDouble(*total, "integral of total curvature", m_dIntegralOfTotalCurvature);
    SetDouble(*total, "total curvature density", m_dTotalCurvatureDensity);
    SetDouble(*total, "Euler number", m_dEulerNumber);
    SetDouble(*total, "Euler density", m_dEulerDensity);

    auto chord = std::make_unique<CValueMap>();
    SetText(*chord, "method", "rotation average");
    chord->SetEntry(CValue_Key("mean chord lengths"), chords.release());
    SetDouble(*chord, "mean chord lengths mean", m_statMeanChordLengths.mean);
    SetDouble(*chord, "mean chord lengths stddev", m_statMeanChordLengths.stddev);

    auto euler = std::make_unique<CValueMap>();
    // The index serves twice: it selects the number, and through NeighborhoodIndexToId the name
    // under which it is stored.
    for (int i = 0; i < 4; ++i)
        SetDouble(*euler, ENeighborhood::IdToString(NeighborhoodIndexToId(i)), m_adEulerNumbers[i]);

    // From here on the sub-maps belong to the map and the local pointers are null.
    map.SetEntry(CValue_Key("Volume"), volume.release());
    map.SetEntry(CValue_Key("Surface"), surface.release());
    map.SetEntry(CValue_Key("Integral of Mean Curvature"), mean.release());
    map.SetEntry(CValue_Key("Integral of Total Curvature"), total.release());
    map.SetEntry(CValue_Key("Chord Length"), chord.release());
    map.SetEntry(CValue_Key("Euler Number for All Neighborhoods"), euler.release());
}

// ---- 2-D record --------------------------------------------------------------------------------

void StFieldFeaturesData2d::Zero() {
    m_dTotalArea = m_dArea = m_dAreaDensity = m_dBoundaryLength = m_dBoundaryDensity = m_dBoundaryFractalDimension = 0;
    m_dEulerNumber = m_dEulerDensity = m_dIntegralOfTotalCurvature = m_dTotalCurvatureDensity = 0;
    m_dObjectNumber = m_dObjectDensity = m_dMeanInterceptLength = 0;
    for (double& v : m_adLengthsOfProjections) v = 0;
    for (double& v : m_adMeanChordLengths) v = 0;
    for (double& v : m_adDirectionAngles) v = 0;
    m_statLengthsOfProjections = m_statMeanChordLengths = CStatistics(0, 0);
}

StFieldFeaturesData2d::StFieldFeaturesData2d(const StFieldFeaturesParameter& parameter) : m_parameter(parameter) {
    Zero();
    const Impl::StExLocation where = TELV_EXLOC0("TELV::StFieldFeaturesData2d::StFieldFeaturesData2d");
    m_parameter.CheckValidity(&where);
}

StFieldFeaturesData2d::StFieldFeaturesData2d(const StFieldFeaturesData2d& other) {
    Zero();
    Copy(other, *this);
}

StFieldFeaturesData2d::StFieldFeaturesData2d(const CValueMap&) {
    throw CException(TELV_EXLOC0("TELV::StFieldFeaturesData2d::StFieldFeaturesData2d"),
                     "Constructor of field fearture data from value map not yet implemented!");
}

const StFieldFeaturesData2d& StFieldFeaturesData2d::operator=(const StFieldFeaturesData2d& other) {
    Copy(other, *this);
    return *this;
}

// Follows the same rule as the 3-D Copy: check the source first, then write member by member, so a
// failed check changes nothing in the target.
void StFieldFeaturesData2d::Copy(const StFieldFeaturesData2d& s, StFieldFeaturesData2d& t) {
    if (&s == &t) return;
    const Impl::StExLocation where = TELV_EXLOC0("TELV::StFieldFeaturesData2d::Copy");
    s.m_parameter.CheckValidity(&where);
    t.m_parameter = s.m_parameter;
    t.m_dTotalArea = s.m_dTotalArea;
    t.m_dArea = s.m_dArea;
    t.m_dAreaDensity = s.m_dAreaDensity;
    t.m_dBoundaryLength = s.m_dBoundaryLength;
    t.m_dBoundaryDensity = s.m_dBoundaryDensity;
    t.m_dBoundaryFractalDimension = s.m_dBoundaryFractalDimension;
    std::memcpy(t.m_adLengthsOfProjections, s.m_adLengthsOfProjections, sizeof s.m_adLengthsOfProjections);
    t.m_dEulerNumber = s.m_dEulerNumber;
    t.m_dEulerDensity = s.m_dEulerDensity;
    t.m_dIntegralOfTotalCurvature = s.m_dIntegralOfTotalCurvature;
    t.m_dTotalCurvatureDensity = s.m_dTotalCurvatureDensity;
    t.m_dObjectNumber = s.m_dObjectNumber;
    t.m_dObjectDensity = s.m_dObjectDensity;
    t.m_dMeanInterceptLength = s.m_dMeanInterceptLength;
    std::memcpy(t.m_adMeanChordLengths, s.m_adMeanChordLengths, sizeof s.m_adMeanChordLengths);
    t.m_statLengthsOfProjections = s.m_statLengthsOfProjections;
    t.m_statMeanChordLengths = s.m_statMeanChordLengths;
    StNeighborConfiguration::Copy(s.m_configurations, t.m_configurations);
    std::memcpy(t.m_adDirectionAngles, s.m_adDirectionAngles, sizeof s.m_adDirectionAngles);
}

// The total area must match exactly, while the other numbers may differ by c_dEps. Unlike the 3-D
// comparison, this one includes the directions, here the angles; the parameter and the counts are
// again left out.
bool StFieldFeaturesData2d::operator==(const StFieldFeaturesData2d& o) const {
    return m_dTotalArea == o.m_dTotalArea && Near(m_dArea, o.m_dArea) && Near(m_dAreaDensity, o.m_dAreaDensity) &&
           Near(m_dBoundaryLength, o.m_dBoundaryLength) && Near(m_dBoundaryDensity, o.m_dBoundaryDensity) &&
           Near(m_dBoundaryFractalDimension, o.m_dBoundaryFractalDimension) && Near(m_dEulerNumber, o.m_dEulerNumber) &&
           Near(m_dEulerDensity, o.m_dEulerDensity) && Near(m_dIntegralOfTotalCurvature, o.m_dIntegralOfTotalCurvature) &&
           Near(m_dTotalCurvatureDensity, o.m_dTotalCurvatureDensity) && Near(m_dObjectNumber, o.m_dObjectNumber) &&
           Near(m_dObjectDensity, o.m_dObjectDensity) && Near(m_dMeanInterceptLength, o.m_dMeanInterceptLength) &&
           NearAll(m_adLengthsOfProjections, o.m_adLengthsOfProjections) &&
           NearAll(m_adMeanChordLengths, o.m_adMeanChordLengths) && NearAll(m_adDirectionAngles, o.m_adDirectionAngles) &&
           m_statLengthsOfProjections == o.m_statLengthsOfProjections &&
           m_statMeanChordLengths == o.m_statMeanChordLengths;
}

// A default parameter is what the 3-D record uses, so both the dimension flag and the
// neighbourhood id are replaced here. They belong together: changing only the flag would leave the
// id of the 3-D default.
StFieldFeaturesParameter StFieldFeaturesData2d::StandardParameter() {
    StFieldFeaturesParameter p;
    p.bIs3d = false;
    p.nNeighborhoodId = 3;
    return p;
}

StFieldFeaturesData2d::operator CValueMap() const {
    // The angles are printed once and label both the projection lengths and the chord lengths, so
    // values of one direction share a key. An angle of pi/4 becomes "0.785398 rad". The label has
    // no slot number, so angles have to differ within six decimals to get separate keys.
    std::string angles[8];
    for (int i = 0; i < 8; ++i) angles[i] = CStringTools::Printf("%.6f rad", m_adDirectionAngles[i]);
    CValueMap map;
    map.Clear();
    map.SetEntry(CValue_Key("parameter"), new CValueMap(static_cast<CValueMap>(m_parameter)));
    SetDouble(map, "total area", m_dTotalArea);

    auto area = std::make_unique<CValueMap>();
    SetDouble(*area, "area of foreground", m_dArea);
    SetDouble(*area, "area density", m_dAreaDensity);
    SetDouble(*area, "area porosity", 1 - m_dAreaDensity);

    auto boundary = std::make_unique<CValueMap>();
    SetDouble(*boundary, "boundary length", m_dBoundaryLength);
    SetDouble(*boundary, "boundary density", m_dBoundaryDensity);
    SetDouble(*boundary, "boundary fractal dimension", m_dBoundaryFractalDimension);
    auto lengths = std::make_unique<CValueMap>();
    // angles[i] and m_adLengthsOfProjections[i] belong to the same direction, so both arrays must
    // keep the same order; the same holds for the chord lengths below.
    for (int i = 0; i < 8; ++i) SetDouble(*lengths, angles[i], m_adLengthsOfProjections[i]);
    boundary->SetEntry(CValue_Key("lengths of projections"), lengths.release());
    SetDouble(*boundary, "lengths of projections mean", m_statLengthsOfProjections.mean);
    SetDouble(*boundary, "lengths of projections stddev", m_statLengthsOfProjections.stddev);

    auto total = std::make_unique<CValueMap>();
    SetDouble(*total, "integral of total curvature", m_dIntegralOfTotalCurvature);
    SetDouble(*total, "total curvature density", m_dTotalCurvatureDensity);
    SetDouble(*total, "Euler number", m_dEulerNumber);
    SetDouble(*total, "Euler density", m_dEulerDensity);
    SetDouble(*total, "object number", m_dObjectNumber);
    SetDouble(*total, "object density", m_dObjectDensity);

    auto chord = std::make_unique<CValueMap>();
    SetText(*chord, "method", "rotation average");
    SetDouble(*chord, "mean intercept length", m_dMeanInterceptLength);
    auto chords = std::make_unique<CValueMap>();
    for (int i = 0; i < 8; ++i) SetDouble(*chords, angles[i], m_adMeanChordLengths[i]);
    chord->SetEntry(CValue_Key("mean chord lengths"), chords.release());
    SetDouble(*chord, "mean chord lengths mean", m_statMeanChordLengths.mean);
    SetDouble(*chord, "mean chord lengths stddev", m_statMeanChordLengths.stddev);

    // Attaching comes last, as in the 3-D conversion, so an exception while the sub-maps are being
    // filled leaks none of them.
    map.SetEntry(CValue_Key("Area"), area.release());
    map.SetEntry(CValue_Key("Boundary"), boundary.release());
    map.SetEntry(CValue_Key("Integral of Total Curvature"), total.release());
    map.SetEntry(CValue_Key("Chord Length"), chord.release());
    return map;
}

}  // namespace TELV
