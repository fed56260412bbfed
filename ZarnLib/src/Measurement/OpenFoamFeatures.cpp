/*
 * Derives cell, face, edge and node features of an open foam from its measured volume, surface,
 * mean curvature and Euler densities. The image overloads of Calculate first run CFieldFeatures
 * and then the overload on field data, which picks one of two calculations by method id. Each
 * calculation checks its input, chooses model constants by foam type, lets Algo::OpenFoam fill a
 * StFoamValues and copies that into the record through Take. The record converts itself to a
 * nested value map for storage, and doubtful results are marked there instead of being thrown.
 */
#include "ZarnMeasurement/OpenFoamFeatures.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "ZarnMeasurement/FieldFeatures.h"
#include "korlib2algo/Measurement/OpenFoamModel.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

namespace {

constexpr double c_dPi = 3.141592653589793;

// The index of a name is its enum id, so the order must follow EOpenFoamType. Entry 6 is the text
// IdToString falls back to for an id outside 0 to 5.
const char* const s_aFoamNames[7] = {"Poisson Voronoi",
                                     "Voronoi",
                                     "Pentagonal Dodecahedra",
                                     "Weaire Phelan",
                                     "Laguerre Force Biased CV = 0.2",
                                     "Laguerre Force Biased CV = 2.0",
                                     "undefined open foam id"};
const char* const s_aMethodNames[3] = {"Euler number density based", "strut length density based",
                                       "undefined open foam feature type id"};

// Exact, case-sensitive search that returns the index of the first match. Null or empty text gives
// -1 before strcmp could read it. The fallback entry is searched too, so "undefined open foam id"
// yields 6, an id that IsValidId rejects.
int Find(const char* const* table, int n, const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    for (int i = 0; i < n; ++i)
        if (std::strcmp(table[i], text) == 0) return i;
    return -1;
}

// Both calculations call this before they write to out or index a table by type, so a call
// rejected here leaves the record as it was. The volume density is compared exactly: 1.0 throws,
// while 0.999 passes.
void CheckType(int type, double volumeDensity, const char* function) {
    if (!EOpenFoamType::IsValidId(type))
        throw CException(TELV_EXLOC0(function), CString("invalid open foam id '%1'").Arg(type).c_str());
    if (volumeDensity == 1.0)
        throw CException(TELV_EXLOC0(function), "field features calculated VolumeDensity is 1.0 (divide by zero error).");
}

// Fills the seventeen model values and leaves the type ids and the inherited field values alone. A
// value added to the record also needs its line here, in operator=, in operator== and in the map
// conversion.
void Take(const Algo::OpenFoam::StFoamValues& v, StOpenFoamFeaturesData3d& o) {
    o.dPorosity = v.porosity;
    o.dCellDensity = v.cellDensity;
    o.dCellVolume = v.cellVolume;
    o.dCellSurface = v.cellSurface;
    o.dCellDiameter = v.cellDiameter;
    o.dCellChord = v.cellChord;
    o.dCellsPerLength = v.cellsPerLength;
    o.dFaceDensity = v.faceDensity;
    o.dFaceArea = v.faceArea;
    o.dFaceDiameter = v.faceDiameter;
    o.dEdgeDensity = v.edgeDensity;
    o.dEdgeLengthDensity = v.edgeLengthDensity;
    o.dEdgeCrossSection = v.edgeCrossSection;
    o.dEdgeCircumference = v.edgeCircumference;
    o.dEdgeDiameter = v.edgeDiameter;
    o.dNodeDensity = v.nodeDensity;
    o.dEulerDensity = v.eulerDensity;
}

// The mean breadth of the Weaire-Phelan cells with the acute angle term (the
// one that agrees with the Euler-number table's 1.338).
constexpr double c_dWeairePhelanBreadth = 1.337538000407655;

}  // namespace

// No range check here: IdToString replaces an invalid id by 6 before it calls this.
const char* EOpenFoamType::Identifier(int id) { return s_aFoamNames[id]; }
int EOpenFoamType::StringToId(const char* text) { return Find(s_aFoamNames, 7, text); }
const char* EOpenFoamFeaturesType::Identifier(int id) { return s_aMethodNames[id]; }
int EOpenFoamFeaturesType::StringToId(const char* text) { return Find(s_aMethodNames, 3, text); }

// ---- record ------------------------------------------------------------------------------------

StOpenFoamFeaturesData3d::StOpenFoamFeaturesData3d(std::int32_t openFoamType, std::int32_t featuresType)
    : StFieldFeaturesData3d(StFieldFeaturesData3d::StandardParameter()),
      nOpenFoamType(openFoamType),
      nFeaturesType(featuresType) {}

// The copy constructor is defaulted and picks up new members by itself, but this list does not: a
// member missing here keeps its old value on assignment.
StOpenFoamFeaturesData3d& StOpenFoamFeaturesData3d::operator=(const StOpenFoamFeaturesData3d& o) {
    if (this == &o) return *this;
    StFieldFeaturesData3d::operator=(o);
    nOpenFoamType = o.nOpenFoamType;
    nFeaturesType = o.nFeaturesType;
    dPorosity = o.dPorosity;
    dCellDensity = o.dCellDensity;
    dCellVolume = o.dCellVolume;
    dCellSurface = o.dCellSurface;
    dCellDiameter = o.dCellDiameter;
    dCellChord = o.dCellChord;
    dCellsPerLength = o.dCellsPerLength;
    dFaceDensity = o.dFaceDensity;
    dFaceArea = o.dFaceArea;
    dFaceDiameter = o.dFaceDiameter;
    dEdgeDensity = o.dEdgeDensity;
    dEdgeLengthDensity = o.dEdgeLengthDensity;
    dEdgeCrossSection = o.dEdgeCrossSection;
    dEdgeCircumference = o.dEdgeCircumference;
    dEdgeDiameter = o.dEdgeDiameter;
    dNodeDensity = o.dNodeDensity;
    dEulerDensity = o.dEulerDensity;
    return *this;
}

// Tells whether the model fits the measurement. The fifteen sizes and densities must be finite and
// above zero and the porosity strictly between 0 and 1, while the Euler density need only be
// finite because it may be negative. A default-constructed record, all zeros, is not valid.
bool StOpenFoamFeaturesData3d::ValidFeatures() const {
    const double positive[15] = {dCellDensity,  dCellVolume, dCellSurface,       dCellDiameter,      dCellChord,
                                 dCellsPerLength, dFaceDensity, dFaceArea,       dFaceDiameter,      dEdgeDensity,
                                 dEdgeLengthDensity, dEdgeCrossSection, dEdgeCircumference, dEdgeDiameter, dNodeDensity};
    for (double v : positive)
        if (!std::isfinite(v) || !(v > 0)) return false;
    return std::isfinite(dPorosity) && dPorosity > 0 && dPorosity < 1 && std::isfinite(dEulerDensity);
}

// Compares the seventeen model values with an absolute tolerance of one double epsilon. Doubles
// between 2 and 4 already lie 4.4e-16 apart, so from 2 upwards only identical values pass.
bool StOpenFoamFeaturesData3d::operator==(const StOpenFoamFeaturesData3d& o) const {
    const double a[17] = {dPorosity, dCellDensity, dCellVolume, dCellSurface, dCellDiameter, dCellChord,
                          dCellsPerLength, dFaceDensity, dFaceArea, dFaceDiameter, dEdgeDensity, dEdgeLengthDensity,
                          dEdgeCrossSection, dEdgeCircumference, dEdgeDiameter, dNodeDensity, dEulerDensity};
    const double b[17] = {o.dPorosity, o.dCellDensity, o.dCellVolume, o.dCellSurface, o.dCellDiameter,
                          o.dCellChord, o.dCellsPerLength, o.dFaceDensity, o.dFaceArea, o.dFaceDiameter,
                          o.dEdgeDensity, o.dEdgeLengthDensity, o.dEdgeCrossSection, o.dEdgeCircumference,
                          o.dEdgeDiameter, o.dNodeDensity, o.dEulerDensity};
    // The negated comparison makes a NaN difference count as unequal. A record holding NaN or
    // infinity therefore differs even from its own copy, since infinity minus infinity is NaN.
    for (int i = 0; i < 17; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 2.220446049250313e-16)) return false;
    return true;
}

// Builds the nested map that is stored with the image: general values at the top, then one submap
// each for cells, faces, edges and nodes. The key texts are what readers of the map look up, so
// changing one breaks them.
StOpenFoamFeaturesData3d::operator CValueMap() const {
    CValueMap map;
    // Takes the map as an argument because it serves the top level and the submaps alike.
    auto set = [](CValueMap& m, const char* key, double v) { m.SetEntry(CValue_Key(key), new CValueDouble(v)); };
    const char* model = EOpenFoamType::IdToString(nOpenFoamType);
    map.SetEntry(CValue_Key("geometric model"), new CValueString(model, std::strlen(model)));
    set(map, "porosity", dPorosity);
    set(map, "Euler density", dEulerDensity);
    // Each submap stays in a unique_ptr until release() hands it over below, so an exception while
    // it is being filled frees it. The ppi entry takes the cells per length as per metre: 1000
    // cells per metre times 0.0254 gives 25.4 per inch.
    auto cells = std::make_unique<CValueMap>();
    set(*cells, "mean number of cells per unit volume", dCellDensity);
    set(*cells, "mean volume of the cells", dCellVolume);
    set(*cells, "mean surface area of the cells", dCellSurface);
    set(*cells, "mean diameter of the cells", dCellDiameter);
    set(*cells, "mean chord length of the cells", dCellChord);
    set(*cells, "mean number of cells per unit length", dCellsPerLength);
    set(*cells, "ppi-value (pores per inch)", dCellsPerLength * 0.0254);
    auto faces = std::make_unique<CValueMap>();
    set(*faces, "mean number of faces per unit volume", dFaceDensity);
    set(*faces, "mean area of the faces", dFaceArea);
    set(*faces, "mean diameter of the faces", dFaceDiameter);
    auto edges = std::make_unique<CValueMap>();
    set(*edges, "mean number of edges per unit volume", dEdgeDensity);
    set(*edges, "length density of the edges", dEdgeLengthDensity);
    set(*edges, "mean area of cross sections", dEdgeCrossSection);
    set(*edges, "mean circumference of the edges", dEdgeCircumference);
    set(*edges, "mean diameter of the edges", dEdgeDiameter);
    auto nodes = std::make_unique<CValueMap>();
    set(*nodes, "mean number of nodes per unit volume", dNodeDensity);
    map.SetEntry(CValue_Key("Cells"), cells.release());
    map.SetEntry(CValue_Key("Faces"), faces.release());
    map.SetEntry(CValue_Key("Edges"), edges.release());
    map.SetEntry(CValue_Key("Nodes"), nodes.release());
    // The values are written even when they fail the check, and the extra entry is the only sign
    // of it in the map.
    if (!ValidFeatures()) {
        const char* warning = "one ore more features are not valid -- model assumptions do not match!";
        map.SetEntry(CValue_Key("warning"), new CValueString(warning, std::strlen(warning)));
    }
    return map;
}

// ---- algorithm ---------------------------------------------------------------------------------

const std::string COpenFoamFeatures::s_szTagFeatures = "Open Foam Features";
// Has to follow s_szTagFeatures, because statics of one source file are initialised in the order
// of their definitions.
const std::string COpenFoamFeatures::s_szTagFeaturesInImageAttributes =
    std::string(CZarnHeaderTools::c_sTagFeatures.c_str()) + "/" + COpenFoamFeatures::s_szTagFeatures;
// Serves as a marker by its address, not its content: the map overload of Calculate compares
// pointers with it to choose the image attributes as target.
CValueMap COpenFoamFeatures::NullValueMap;

COpenFoamFeatures::COpenFoamFeatures(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}
COpenFoamFeatures::~COpenFoamFeatures() = default;

double COpenFoamFeatures::LogGamma(double x) { return Algo::OpenFoam::LogGamma(x); }

// Fills o in the order that CalculateLengthDensity passes on to FromStrutLength, so a reordering
// must be made in both places. Types 0 and 2 are computed by the model code, the others are
// tabulated.
void COpenFoamFeatures::StrutLengthConstants(int type, double o[8]) {
    switch (type) {
        case 0:
        case 2: {
            const Algo::OpenFoam::StStrutModel m =
                type == 0 ? Algo::OpenFoam::PoissonVoronoi() : Algo::OpenFoam::PentagonalDodecahedron();
            const double v[8] = {m.edges3, m.faces, m.nodes4, m.L, m.S, m.b, m.A, m.P};
            // The size must come from the local array: o is a pointer here, and sizeof o would
            // copy only a pointer's worth of bytes.
            std::memcpy(o, v, sizeof v);
            return;
        }
        // The mean breadth is kept as its cube, and the root is about 1.4405. The Euler method has
        // its own value for this type, 1.432, so the constants of the two methods are not
        // interchangeable.
        case 1: {
            const double v[8] = {12.5, 15.335, 6.25, 5.726, 5.702, std::cbrt(2.9888252223830114),
                                 0.37182914900554287, 2.2403651776980764};
            std::memcpy(o, v, sizeof v);
            return;
        }
        case 3: {
            const double v[8] = {11.5, 13.5, 5.75, 5.350152001630619, 5.296950417263705, c_dWeairePhelanBreadth,
                                 0.394199747035602, 2.384155204932811};
            std::memcpy(o, v, sizeof v);
            return;
        }
        // In a cell with three edges at each node, E/3 is twice V/4 and, by Euler's formula, F is
        // E/3 + 2. Here 2 * 6.0782 = 12.1564 and 12.1564 + 2 = 14.1564, a quick check when these
        // numbers are edited.
        case 4: {
            const double v[8] = {12.1564, 14.1564, 6.0782, 5.436103333333333, 5.370017, 1.358829, 0.3793349, 2.30402};
            std::memcpy(o, v, sizeof v);
            return;
        }
        // CalculateLengthDensity gets here with type 5 only, as CheckType has already turned away
        // ids outside 0 to 5.
        default: {
            const double v[8] = {11.37388, 13.37388, 5.68694, 5.059646666666667, 4.902362, 1.264785, 0.3665625,
                                 2.269938};
            std::memcpy(o, v, sizeof v);
            return;
        }
    }
}

// Fits the model through the Euler density and needs no mean curvature. Three constants per type
// are enough: mean breadth, surface and face count of a cell.
void COpenFoamFeatures::CalculateEulerNumberDensity(const StFieldFeaturesData3d& field, int type,
                                                    StOpenFoamFeaturesData3d& out) const {
    const char* const function = "TELV::COpenFoamFeatures::CalculateEulerNumberDensity";
    const double VV = field.m_dVolumeDensity, SV = field.m_dSurfaceDensity, chiV = field.m_dEulerDensity;
    CheckType(type, VV, function);
    Progress().Start(1, "Calculating open foam features ... ");
    out.nOpenFoamType = type;
    if (type == 2)
        throw CException(TELV_EXLOC0(function), "open foam type 'ePentagonalDodecahedra' not supported by Euler "
                                                "number based 3d open foam features.");
    // Rows are indexed by type id. The zero row holds the place of type 2, which has thrown above,
    // and keeps the later rows at their ids: type 4 reads 1.359, 5.368 and 14.145.
    static const double table[6][3] = {{1.458, 5.821, 15.535}, {1.432, 5.703, 15.335}, {0, 0, 0},
                                       {1.338, 5.297, 13.5},   {1.359, 5.368, 14.145}, {1.266, 4.908, 13.371}};
    const double b = table[type][0], S = table[type][1], F = table[type][2];
    Progress().Step(1, nullptr);
    Algo::OpenFoam::StFoamValues v;
    Algo::OpenFoam::FromEulerDensity({b, S, F}, VV, SV, chiV, v);
    Take(v, out);
    Progress().Finish();
}

// Works like the Euler method but takes the mean curvature density instead of the Euler density,
// and accepts all six types, the pentagonal dodecahedra included.
void COpenFoamFeatures::CalculateLengthDensity(const StFieldFeaturesData3d& field, int type,
                                               StOpenFoamFeaturesData3d& out) const {
    const char* const function = "TELV::COpenFoamFeatures::CalculateLengthDensity";
    const double VV = field.m_dVolumeDensity, SV = field.m_dSurfaceDensity, MV = field.m_dMeanCurvatureDensity;
    CheckType(type, VV, function);
    Progress().Start(1, "Calculating open foam features ... ");
    out.nOpenFoamType = type;
    double k[8];
    StrutLengthConstants(type, k);
    Progress().Step(1, nullptr);
    Algo::OpenFoam::StFoamValues v;
    Algo::OpenFoam::FromStrutLength({k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]}, VV, SV, MV, v);
    Take(v, out);
    Progress().Finish();
}

// Chooses the calculation only; the foam type is checked in the method called. An unknown method
// id throws before out is touched.
void COpenFoamFeatures::Calculate(const StFieldFeaturesData3d& field, int type, int method,
                                  StOpenFoamFeaturesData3d& out) const {
    if (method == 0)
        CalculateEulerNumberDensity(field, type, out);
    else if (method == 1)
        CalculateLengthDensity(field, type, out);
    else
        throw CException(TELV_EXLOC0("TELV::COpenFoamFeatures::Calculate"),
                         CString("invalid open foam type id '%1'").Arg(method).c_str());
}

void COpenFoamFeatures::Calculate(const IImage& image, int type, int method, StOpenFoamFeaturesData3d& out) const {
    CFieldFeatures field("Field features", this);
    StFieldFeaturesData3d data(StFieldFeaturesData3d::StandardParameter());
    field.Calculate(image, StFieldFeaturesParameter(), data);
    Calculate(data, type, method, out);
}

// Stores both the field features and the foam features, in the given map or, for NullValueMap, in
// the image's attributes, which is why the image is not const here.
void COpenFoamFeatures::Calculate(IImage& image, int type, int method, CValueMap& map) const {
    CFieldFeatures field("Field features", this);
    StFieldFeaturesData3d data(StFieldFeaturesData3d::StandardParameter());
    // The cast offers the image as const, so overload resolution cannot pick a version that takes
    // a modifiable image.
    field.Calculate(static_cast<const IImage&>(image), StFieldFeaturesParameter(), data);
    StOpenFoamFeaturesData3d foam;
    Calculate(data, type, method, foam);
    // The target is chosen only after both calculations have succeeded, so one that throws leaves
    // the map and the attributes unchanged.
    CValueMap* target = &map;
    if (&map == &NullValueMap) {
        CValueMap& attributes = image.Attributes();
        const CValue_Key key(CZarnHeaderTools::c_sTagFeatures.c_str());
        // Creates the features map when the tag is absent or its entry is not a map. An existing
        // map is kept, with the other entries in it.
        if (!attributes.HasEntry(key) || attributes.Entry(key, true)->Map() == nullptr)
            attributes.SetEntry(key, new CValueMap);
        target = attributes.Entry(key, true)->Map();
    }
    target->SetEntry(CValue_Key(CFieldFeatures::s_szTagFieldFeatures), new CValueMap(static_cast<CValueMap>(data)));
    target->SetEntry(CValue_Key(s_szTagFeatures.c_str()), new CValueMap(static_cast<CValueMap>(foam)));
}

}  // namespace TELV
