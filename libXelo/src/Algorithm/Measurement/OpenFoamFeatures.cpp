// Open-foam features (see the header).
#include "Xelo/Algorithm/Measurement/OpenFoamFeatures.h"

#include <cmath>
#include <cstring>

#include "korlib2algo/Measurement/OpenFoamModel.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/XeloConstants.h"

namespace Xelo {

namespace {

constexpr double c_dPi = 3.141592653589793;
const char* const c_szWarning = "one ore more features are not finite numbers -- model assumptions on image do not match!";

// The position in this table is the foam id, and the same numbering runs through the cases of
// StrutModel and the coefficient tables of the Euler number route, so an insertion or reordering
// here has to be made there too. The last entry, index 6, is no foam but the text for an id out of
// range.
const char* const c_FoamNames[7] = {"Poisson Voronoi",
                                    "Hardcore Voronoi",
                                    "Pentagonal Dodecahedra",
                                    "Weaire Phelan",
                                    "Laguerre Force Biased CV = 0.2",
                                    "Laguerre Force Biased CV = 2.0",
                                    "undefined open foam id"};
// Indexed by route id: 0 takes the Euler number route and 1 the strut length route, which is the
// value both Compute methods compare with. Index 2 is the text for an id out of range.
const char* const c_RouteNames[3] = {"Euler number density based", "strut length density based",
                                     "undefined open foam feature type id"};

// Looks for an exact, case-sensitive match and returns its index, or -1 for null, empty or unknown
// text. The closing "undefined" entry takes part in the search as well, so its text comes back as
// index 6 or 2, which the matching IsValidId rejects; a result other than -1 is therefore not yet
// a valid id.
std::int32_t Find(const char* const* names, int count, const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], text) == 0) return i;
    return -1;
}

// Model constants of the strut route: edges R, nodes O, faces N per cell, edge
// length L, surface S, diameter B, face area A and face diameter D factors.
struct StModel {
    // The structure is filled by position in StrutModel, so the order of the members matters:
    // nodes O stand before faces N here, while the call to FromStrutLength takes the faces first.
    double R, O, N, L, S, B, A, D;
};

// Expects an id already checked to be 0 to 5. Models 0 and 2 come from the shared library, the
// others are literal rows in the member order of StModel. In each literal row the nodes are half
// the edges (11.5 and 5.75 for id 3), since four edges meet at a node and each edge has two ends.
StModel StrutModel(std::int32_t id) {
    switch (id) {
        case 0: {
            const TELV::Algo::OpenFoam::StStrutModel m = TELV::Algo::OpenFoam::PoissonVoronoi();
            // Copied member by member because the shared model uses other names and its values
            // must land in the right position: m.b becomes B and m.P becomes D.
            return {m.edges3, m.nodes4, m.faces, m.L, m.S, m.b, m.A, m.P};
        }
        case 1:
            // The exponent is written 1.0 / 3 to get a floating-point division; 1 / 3 would be 0
            // and make the diameter factor 1 instead of about 1.44.
            return {12.5, 6.25, 15.335, 5.726, 5.702, std::pow(2.9888252223830114, 1.0 / 3), 0.37182914900554287,
                    2.2403651776980764};
        case 2: {
            const TELV::Algo::OpenFoam::StStrutModel m = TELV::Algo::OpenFoam::PentagonalDodecahedron();
            return {m.edges3, m.nodes4, m.faces, m.L, m.S, m.b, m.A, m.P};
        }
        case 3:
            return {11.5, 5.75, 13.5, 5.3501520016306, 5.2969504172637, 1.5036786503337, 0.39419974703560,
                    2.3841552049328};
        case 4:
            return {12.1564, 6.0782, 14.1564, 5.436103333333333, 5.370017, 1.358829, 0.3793349, 2.30402};
        // Reached for id 5 only, because the caller has thrown for ids outside 0 to 5. A new model
        // id needs its own case, or it would silently get these constants.
        default:
            return {11.37388, 5.68694, 13.37388, 5.059646666666667, 4.902362, 1.264785, 0.3665625, 2.269938};
    }
}

// The values of the shared model into the record.
void Take(const TELV::Algo::OpenFoam::StFoamValues& v, StOpenFoamFeaturesData3d& r) {
    r.porosity = v.porosity;
    r.cells = v.cellDensity;
    r.cellVolume = v.cellVolume;
    r.cellSurface = v.cellSurface;
    r.cellDiameter = v.cellDiameter;
    r.cellChord = v.cellChord;
    r.cellsPerLength = v.cellsPerLength;
    r.faces = v.faceDensity;
    r.faceArea = v.faceArea;
    r.faceDiameter = v.faceDiameter;
    r.edges = v.edgeDensity;
    // This is the strut length per unit volume, not the length of a single edge.
    r.edgeLength = v.edgeLengthDensity;
    r.edgeSection = v.edgeCrossSection;
    r.edgeCircumference = v.edgeCircumference;
    r.edgeDiameter = v.edgeDiameter;
    r.nodes = v.nodeDensity;
    r.euler = v.eulerDensity;
}

void Put(TELV::CValueMap& map, const char* key, double v) {
    map.SetEntry(TELV::CValue_Key(key), new TELV::CValueDouble(v));
}
void PutText(TELV::CValueMap& map, const char* key, const char* text) {
    map.SetEntry(TELV::CValue_Key(key), new TELV::CValueString(text));
}

}  // namespace

void StOpenFoamFeaturesData3d::CalcOpenFoamEulerNumberDensity(double VV, double SV, double chiV) {
    static const char* const function = "StOpenFoamFeaturesData3d::CalcOpenFoamEulerNumberDensity";
    // The cast turns a negative id into a large number, -1 into 4294967295, so one comparison
    // rejects both ends of the range. It has to come before the tables below are indexed.
    if (static_cast<std::uint32_t>(nFoamId) > 5) throw XELO_EXCEPTION(function)("invalid open foam id");
    // Only a density of exactly 1.0 is refused; a value just below it goes on into the model.
    if (VV == 1.0) throw XELO_EXCEPTION(function)("calculated volume density is 1.0 (divide by zero error)");
    // Per-model coefficients indexed by foam id: F for faces, S for surface, B for diameter. The
    // zeros at index 2 only keep the later ids in place; the check below throws before they could
    // be used.
    static const double F[6] = {15.535, 15.335, 0, 13.5, 14.145, 13.371};
    static const double S[6] = {5.821, 5.703, 0, 5.297, 5.368, 4.908};
    static const double B[6] = {1.458, 1.432, 0, 1.338, 1.359, 1.266};
    if (nFoamId == 2)
        throw XELO_EXCEPTION(function)(
            "open foam type 'ePentagonalDodecahedra' not supported by Euler number based 3d open foam features.");
    TELV::Algo::OpenFoam::StFoamValues v;
    // The braces are positional: diameter, surface, faces, which is the reverse of the order in
    // which the tables are declared. The record is written only after this call, so an exception
    // up to here leaves it as it was.
    TELV::Algo::OpenFoam::FromEulerDensity({B[nFoamId], S[nFoamId], F[nFoamId]}, VV, SV, chiV, v);
    Take(v, *this);
}

void StOpenFoamFeaturesData3d::CalcOpenFoamLengthDensity(double VV, double SV, double MV) {
    static const char* const function = "StOpenFoamFeaturesData3d::CalcOpenFoamLengthDensity";
    if (static_cast<std::uint32_t>(nFoamId) > 5) throw XELO_EXCEPTION(function)("invalid open foam id");
    if (VV == 1.0) throw XELO_EXCEPTION(function)("calculated volume density is 1.0 (divide by zero error)");
    const StModel c = StrutModel(nFoamId);
    TELV::Algo::OpenFoam::StFoamValues v;
    // Faces N go before nodes O here, unlike in StModel. All members are doubles, so a swap would
    // compile without a message; for id 3 the first three values are 11.5, 13.5, 5.75.
    TELV::Algo::OpenFoam::FromStrutLength({c.R, c.N, c.O, c.L, c.S, c.B, c.A, c.D}, VV, SV, MV, v);
    Take(v, *this);
}

// Builds a nested map with one submap each for cells, faces, edges and nodes. Porosity and the
// Euler density are not entered; of these two, Value gives access to porosity only.
StOpenFoamFeaturesData3d::operator TELV::CValueMap() const {
    TELV::CValueMap map;
    PutText(map, "geometric model", EOpenFoam::IdToString(nFoamId));
    PutText(map, "type", EOpenFoamFeaturesType::IdToString(nRouteId));
    // Each submap is filled completely before its pointer is handed to the outer map, and nothing
    // here deletes it afterwards.
    auto* c = new TELV::CValueMap();
    Put(*c, "mean number of cells per unit volume", cells);
    Put(*c, "mean volume of the cells", cellVolume);
    Put(*c, "mean surface area of the cells", cellSurface);
    Put(*c, "mean diameter of the cells", cellDiameter);
    Put(*c, "mean chord length of the cells", cellChord);
    Put(*c, "mean number of cells per unit length", cellsPerLength);
    // One inch is 0.0254 m, so the value is right when lengths are in metres: 1000 cells per metre
    // give 25.4 per inch.
    Put(*c, "ppi-value (pores per inch)", cellsPerLength * 0.0254);
    map.SetEntry(TELV::CValue_Key("Cells"), c);
    auto* f = new TELV::CValueMap();
    Put(*f, "mean number of faces per unit volume", faces);
    Put(*f, "mean area of the faces", faceArea);
    Put(*f, "mean diameter of the faces", faceDiameter);
    map.SetEntry(TELV::CValue_Key("Faces"), f);
    auto* e = new TELV::CValueMap();
    Put(*e, "mean number of edges per unit volume", edges);
    Put(*e, "length density of the edges", edgeLength);
    Put(*e, "mean area of cross sections", edgeSection);
    Put(*e, "mean circumference of the edges", edgeCircumference);
    Put(*e, "mean diameter of the edges", edgeDiameter);
    map.SetEntry(TELV::CValue_Key("Edges"), e);
    auto* n = new TELV::CValueMap();
    Put(*n, "mean number of nodes per unit volume", nodes);
    map.SetEntry(TELV::CValue_Key("Nodes"), n);
    // Holds the same fifteen values as the submaps above; a value added to a submap must be added
    // here too, or it escapes the finiteness check.
    const double all[15] = {cells, cellVolume, cellSurface, cellDiameter, cellChord, cellsPerLength, faces, faceArea,
                            faceDiameter, edges, edgeLength, edgeSection, edgeCircumference, edgeDiameter, nodes};
    // A single infinite or NaN value is enough for the warning, which is entered once. The values
    // themselves stay in the map unchanged.
    for (double v : all)
        if (!std::isfinite(v)) {
            PutText(map, "warning", c_szWarning);
            break;
        }
    return map;
}

// The Poisson-Voronoi values of a strut length density d.
void StOpenFoamFeaturesData2d::FromStrutDensity(double d) {
    nodes = d * d / 2;
    cells = d * d / 4;
    cellArea = 1 / cells;
    cellDiameter = 2.5464790894703255 / d;
    edges = 0.75 * d * d;
    edgeLength = d;
}

void StOpenFoamFeaturesData2d::CalcOpenFoamLengthDensity(double AA, double LA, double chiA) {
    static const char* const function = "StOpenFoamFeaturesData2d::CalcOpenFoamLengthDensity";
    if (static_cast<std::uint32_t>(nFoamId) > 5) throw XELO_EXCEPTION(function)("invalid open foam id");
    if (AA == 1.0) throw XELO_EXCEPTION(function)("calculated area density is 1.0 (divide by zero error)");
    // A strut has a boundary on both of its sides, so its length is half the boundary length: LA =
    // 4 gives d = 2. The relations hold for Poisson Voronoi only; for ids 1 to 5 this method sets
    // just euler and porosity.
    if (nFoamId == 0) FromStrutDensity(LA / 2);
    euler = chiA;
    porosity = 1 - AA;
}

// The cells of a foam are the holes of its struts: cells = -chiA. With
// d = 2 sqrt(cells) the strut route's relations give the other counts, so
// that both routes agree on a Poisson-Voronoi foam; chiA >= 0 gives values
// that are not finite, and so the warning.
void StOpenFoamFeaturesData2d::CalcOpenFoamEulerNumberDensity(double AA, double chiA) {
    static const char* const function = "StOpenFoamFeaturesData2d::CalcOpenFoamEulerNumberDensity";
    if (static_cast<std::uint32_t>(nFoamId) > 5) throw XELO_EXCEPTION(function)("invalid open foam id");
    if (AA == 1.0) throw XELO_EXCEPTION(function)("calculated area density is 1.0 (divide by zero error)");
    if (nFoamId != 0)
        throw XELO_EXCEPTION(function)("open foam type '%s' not supported by Euler number based 2d open foam features.",
                                       EOpenFoam::IdToString(nFoamId));
    // For chiA = -1, d is 2 and FromStrutDensity returns cells = 2 * 2 / 4 = 1 = -chiA. Zero and
    // positive values are told apart so that the root is never taken of a negative number; a NaN
    // chiA also ends in the last branch.
    const double d = chiA < 0 ? 2 * std::sqrt(-chiA) : chiA == 0 ? 0.0 : std::nan("");
    FromStrutDensity(d);
    euler = chiA;
    porosity = 1 - AA;
}

StOpenFoamFeaturesData2d::operator TELV::CValueMap() const {
    TELV::CValueMap map;
    PutText(map, "geometric model", EOpenFoam::IdToString(nFoamId));
    PutText(map, "type", EOpenFoamFeaturesType::IdToString(nRouteId));
    auto* c = new TELV::CValueMap();
    Put(*c, "mean number of cells per unit area", cells);
    Put(*c, "mean area of the cells", cellArea);
    Put(*c, "mean diameter of the cells", cellDiameter);
    map.SetEntry(TELV::CValue_Key("Cells"), c);
    auto* e = new TELV::CValueMap();
    Put(*e, "mean number of edges per unit area", edges);
    Put(*e, "length density of the edges", edgeLength);
    map.SetEntry(TELV::CValue_Key("Edges"), e);
    auto* n = new TELV::CValueMap();
    Put(*n, "mean number of nodes per unit area", nodes);
    map.SetEntry(TELV::CValue_Key("Nodes"), n);
    for (double v : {cells, cellArea, cellDiameter, edges, edgeLength, nodes})
        if (!std::isfinite(v)) {
            PutText(map, "warning", c_szWarning);
            break;
        }
    return map;
}

// The implementation of one dimension: the records of the last computation.
class COpenFoamFeaturesCalculatorImpl {
public:
    // Checks the foam id before any pixel is read, with the name of the derived constructor passed
    // in for the message. The route is not checked: any value other than 1 is computed by the
    // Euler number route.
    COpenFoamFeaturesCalculatorImpl(const TELV::CImage& image, std::int32_t foam, std::int32_t route,
                                    std::int32_t neighborhood, const char* function)
        : m_image(image), m_nNeighborhoodId(neighborhood), m_nFoamId(foam), m_nRouteId(route) {
        if (static_cast<std::uint32_t>(foam) > 5)
            throw XELO_EXCEPTION(function)("invalid open foam id '")(static_cast<std::uint32_t>(foam))("'");
    }
    // Virtual because the calculator holds the 2d and 3d objects through this base class.
    virtual ~COpenFoamFeaturesCalculatorImpl() = default;
    // Field features, then the route; the map form of both.
    virtual void Compute() = 0;
    // Both map methods only convert the records as they stand, so Compute has to run first.
    virtual TELV::CValueMap FieldMap() const = 0;
    virtual TELV::CValueMap FoamMap() const = 0;

    // A reference, not a copy: the image must outlive the calculator, and each Compute reads its
    // pixels anew.
    const TELV::CImage& m_image;
    std::int32_t m_nNeighborhoodId, m_nFoamId, m_nRouteId;
};

namespace {

class COpenFoamFeaturesCalculatorImpl3d : public COpenFoamFeaturesCalculatorImpl {
public:
    COpenFoamFeaturesCalculatorImpl3d(const TELV::CImage& image, std::int32_t foam, std::int32_t route, std::int32_t id)
        : COpenFoamFeaturesCalculatorImpl(image, foam, route, id,
                                          "COpenFoamFeaturesCalculatorImpl3d::COpenFoamFeaturesCalculatorImpl3d"),
          m_field(std::make_unique<StFieldFeaturesData3d>()) {}
    void Compute() override {
        CFieldFeaturesCalculator(m_image, m_nNeighborhoodId).Calculate(*m_field);
        // The ids must be in the record before a route is called, as the route picks its model by
        // nFoamId.
        m_foam.nFoamId = m_nFoamId;
        m_foam.nRouteId = m_nRouteId;
        const StFieldFeaturesData3d& f = *m_field;
        // The routes share volume and surface density and differ in the third input: mean
        // curvature density for the strut length, Euler density otherwise.
        if (m_nRouteId == 1) m_foam.CalcOpenFoamLengthDensity(f.dVolumeDensity, f.dSurfaceDensity, f.dMeanCurvatureDensity);
        else m_foam.CalcOpenFoamEulerNumberDensity(f.dVolumeDensity, f.dSurfaceDensity, f.dEulerDensity);
    }
    TELV::CValueMap FieldMap() const override { return *m_field; }
    TELV::CValueMap FoamMap() const override { return m_foam; }

    std::unique_ptr<StFieldFeaturesData3d> m_field;
    StOpenFoamFeaturesData3d m_foam;
};

class COpenFoamFeaturesCalculatorImpl2d : public COpenFoamFeaturesCalculatorImpl {
public:
    COpenFoamFeaturesCalculatorImpl2d(const TELV::CImage& image, std::int32_t foam, std::int32_t route, std::int32_t id)
        : COpenFoamFeaturesCalculatorImpl(image, foam, route, id,
                                          "COpenFoamFeaturesCalculatorImpl2d::COpenFoamFeaturesCalculatorImpl2d") {}
    void Compute() override {
        CFieldFeaturesCalculator(m_image, m_nNeighborhoodId).Calculate(m_field);
        m_foam.nFoamId = m_nFoamId;
        m_foam.nRouteId = m_nRouteId;
        // In 2d the strut length comes from the boundary density; the Euler density is handed over
        // only to be stored. The Euler number route needs no boundary density at all.
        if (m_nRouteId == 1) m_foam.CalcOpenFoamLengthDensity(m_field.dAreaDensity, m_field.dBoundaryDensity, m_field.dEulerDensity);
        else m_foam.CalcOpenFoamEulerNumberDensity(m_field.dAreaDensity, m_field.dEulerDensity);
    }
    TELV::CValueMap FieldMap() const override { return m_field; }
    TELV::CValueMap FoamMap() const override { return m_foam; }

    StFieldFeaturesData2d m_field;
    StOpenFoamFeaturesData2d m_foam;
};

}  // namespace

bool EOpenFoam::IsValidId(std::int32_t id) { return static_cast<std::uint32_t>(id) <= 5; }
// An id out of range is mapped to index 6, so the result is always a readable text and never null.
const char* EOpenFoam::IdToString(std::int32_t id) { return c_FoamNames[IsValidId(id) ? id : 6]; }
std::int32_t EOpenFoam::StringToId(const char* text) { return Find(c_FoamNames, 7, text); }

bool EOpenFoamFeaturesType::IsValidId(std::int32_t id) { return static_cast<std::uint32_t>(id) <= 1; }
const char* EOpenFoamFeaturesType::IdToString(std::int32_t id) { return c_RouteNames[IsValidId(id) ? id : 2]; }
std::int32_t EOpenFoamFeaturesType::StringToId(const char* text) { return Find(c_RouteNames, 3, text); }

COpenFoamFeaturesCalculator::COpenFoamFeaturesCalculator(const TELV::CImage& image, std::int32_t foam,
                                                         std::int32_t route, std::int32_t neighborhood)
    : m_nDimension(static_cast<std::int32_t>(image.Size().Dim())) {
    if (m_nDimension == 3)
        m_pImpl = std::make_unique<COpenFoamFeaturesCalculatorImpl3d>(image, foam, route, neighborhood);
    else if (m_nDimension == 2)
        m_pImpl = std::make_unique<COpenFoamFeaturesCalculatorImpl2d>(image, foam, route, neighborhood);
    else
        throw XELO_EXCEPTION("Xelo::COpenFoamFeaturesCalculator::COpenFoamFeaturesCalculator")(
            "Open foam features only work for 2d and 3d images.");
}

// Defaulted here rather than inline, because deleting the implementation needs its complete class,
// which is defined in this source file.
COpenFoamFeaturesCalculator::~COpenFoamFeaturesCalculator() = default;

// Computes first and then enters copies of both maps, so an exception from Compute leaves the
// caller's map untouched. Although the method is const, it rewrites the records behind m_pImpl;
// calls on one calculator must not run at the same time.
void COpenFoamFeaturesCalculator::Calculate(TELV::CValueMap& map) const {
    m_pImpl->Compute();
    map.SetEntry(TELV::CValue_Key(CFieldFeatures::s_szTagFieldFeatures, true, true),
                 new TELV::CValueMap(m_pImpl->FieldMap()));
    map.SetEntry(TELV::CValue_Key(COpenFoamFeatures::c_sTagFeatures.c_str(), true, true),
                 new TELV::CValueMap(m_pImpl->FoamMap()));
}

// Runs the whole computation again on each call, so reading several values through the getters
// costs one full pass over the field features each; Calculate delivers them in one pass. For a 2d
// image the result is NaN, without any computation.
double COpenFoamFeaturesCalculator::Value(int field) const {
    if (m_nDimension != 3) return Impl::QuietNaN();
    m_pImpl->Compute();
    // The cast relies on the dimension check above: the constructor creates the 3d implementation
    // exactly when m_nDimension is 3.
    const StOpenFoamFeaturesData3d& r = static_cast<const COpenFoamFeaturesCalculatorImpl3d&>(*m_pImpl).m_foam;
    // The order is a contract with the getters below, which pass fixed indices from 0 to 15; the
    // index is not checked. New values belong at the end.
    const double values[16] = {r.porosity,   r.cells,      r.cellVolume,    r.cellSurface,       r.cellDiameter, r.cellChord,
                               r.cellsPerLength, r.faces,  r.faceArea,      r.faceDiameter,      r.edges,        r.edgeLength,
                               r.edgeSection, r.edgeCircumference, r.edgeDiameter, r.nodes};
    return values[field];
}

double COpenFoamFeaturesCalculator::Porosity() const { return Value(0); }
double COpenFoamFeaturesCalculator::DensityOfCells() const { return Value(1); }
double COpenFoamFeaturesCalculator::VolumeOfCells() const { return Value(2); }
double COpenFoamFeaturesCalculator::SurfaceAreaOfCells() const { return Value(3); }
double COpenFoamFeaturesCalculator::DiameterOfCells() const { return Value(4); }
double COpenFoamFeaturesCalculator::ChordLengthOfCells() const { return Value(5); }
// Index 6 is the number of cells per unit length, not a total count; the number per unit volume is
// DensityOfCells.
double COpenFoamFeaturesCalculator::NumberOfCells() const { return Value(6); }
double COpenFoamFeaturesCalculator::DensityOfFaces() const { return Value(7); }
double COpenFoamFeaturesCalculator::AreaOfFaces() const { return Value(8); }
double COpenFoamFeaturesCalculator::DiameterOfFaces() const { return Value(9); }
double COpenFoamFeaturesCalculator::DensityOfEdges() const { return Value(10); }
double COpenFoamFeaturesCalculator::LengthDensityOfEdges() const { return Value(11); }
double COpenFoamFeaturesCalculator::SectionalAreaOfEdges() const { return Value(12); }
double COpenFoamFeaturesCalculator::CircumferenceOfEdges() const { return Value(13); }
double COpenFoamFeaturesCalculator::DiameterOfEdges() const { return Value(14); }
double COpenFoamFeaturesCalculator::DensityOfNodes() const { return Value(15); }

void COpenFoamFeatures::Calculate(const TELV::CImage& image, TELV::CValueMap& map, std::int32_t foam,
                                  std::int32_t route, std::int32_t neighborhood) {
    COpenFoamFeaturesCalculator(image, foam, route, neighborhood).Calculate(map);
}

// Stores the results in the image's own attributes, inside the features map.
void COpenFoamFeatures::Calculate(TELV::CImage& image, std::int32_t foam, std::int32_t route,
                                  std::int32_t neighborhood) {
    TELV::CValueMap& attributes = image.Attributes();
    const TELV::CValue_Key features(TELV::CZarnHeaderTools::c_sTagFeatures.c_str(), true, true);
    // The map is created only when missing, so features entered earlier by other calculations are
    // kept. It is added before the calculation and therefore remains, possibly empty, if that
    // throws.
    if (!attributes.HasEntry(features, typeid(TELV::CValueMap))) attributes.SetEntry(features, new TELV::CValueMap());
    Calculate(image, *attributes.Entry(features, true)->Map(), foam, route, neighborhood);
}

}  // namespace Xelo
