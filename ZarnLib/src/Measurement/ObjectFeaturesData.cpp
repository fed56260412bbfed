/*
 * Assigns, rescales and exports the record of a single measured object. Rescale multiplies the
 * fields in place and then renews the diameter statistics from the scaled diameters, so it has to
 * run once per record and before the conversion if the map is to hold scaled values. The
 * conversions to CValueMap read the fields as they stand and leave the record unchanged.
 */
#include "ZarnMeasurement/ObjectFeaturesData.h"

#include <cstring>
#include <memory>
#include <string>

#include "ZarnMeasurement/FieldFeaturesImpl.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV {

namespace {

// The limit is the smallest normal double. Zero, a negative size and NaN all fail the comparison
// and give the warning text.
const char* Status(double size) {
    return size > 2.2250738585072014e-308 ? "ok" : "Near machine precision, result may be insignificant";
}

void Put(CValueMap& map, const std::string& key, double v) {
    map.SetEntry(CValue_Key(key.c_str()), new CValueDouble(v));
}

void PutStatus(CValueMap& map, double size) {
    const char* text = Status(size);
    map.SetEntry(CValue_Key("status"), new CValueString(text, std::strlen(text)));
}

}  // namespace

// The kept fields are saved on the stack, the whole record is overwritten and the saved fields are
// put back. A new member is therefore copied without further code, but it must be plain data that
// memcpy may duplicate.
const StObjectFeaturesData3d& StObjectFeaturesData3d::operator=(const StObjectFeaturesData3d& o) {
    if (this == &o) return *this;
    // Everything but the edge-correction weight and the two blocks of counts.
    const double weight = dWeightMilesLantuejoul;
    std::uint64_t counts[318], hull[318];
    std::memcpy(counts, vConfigurations, sizeof counts);
    std::memcpy(hull, vConfigurationsConvexHull, sizeof hull);
    std::memcpy(static_cast<void*>(this), &o, sizeof *this);
    dWeightMilesLantuejoul = weight;
    std::memcpy(vConfigurations, counts, sizeof counts);
    std::memcpy(vConfigurationsConvexHull, hull, sizeof hull);
    return *this;
}

// Lengths take m once, areas twice, volumes three times. With m = 0.5 a volume of 8 becomes 1, an
// area of 24 becomes 6 and a diameter of 2 becomes 1. Euler number, total curvature, shape factors
// and the weight stay as they are.
void StObjectFeaturesData3d::Rescale(double m) {
    dVolume *= m * m * m;
    dVolumeConvexHull *= m * m * m;
    dSurfaceArea *= m * m;
    dSurfaceAreaConvexHull *= m * m;
    dIntegralOfMeanCurvature *= m;
    dDiameterOfCorrespondingBall *= m;
    for (double& d : vDiameters) d *= m;
    for (double& c : vCenter) c *= m;
    // Must follow the scaling of the diameters; whatever sDiameters held before is overwritten.
    FieldFeatureKernels::MeanAndDeviation(vDiameters, vDiameters + 13, &sDiameters);
}

StObjectFeaturesData3d::operator CValueMap() const {
    CValueMap map;
    PutStatus(map, dVolume);
    Put(map, "volume", dVolume);
    Put(map, "surface area", dSurfaceArea);
    Put(map, "integral of mean curvature", dIntegralOfMeanCurvature);
    Put(map, "Euler number", dEulerNumber);
    Put(map, "integral of total curvature", dIntegralOfTotalCurvature);
    Put(map, "shape factor 1", dShapeFactor1);
    Put(map, "shape factor 2", dShapeFactor2);
    Put(map, "shape factor 3", dShapeFactor3);
    Put(map, "volume convex hull", dVolumeConvexHull);
    Put(map, "surface area convex hull", dSurfaceAreaConvexHull);
    Put(map, "weight Miles-Lantuejoul", dWeightMilesLantuejoul);
    // The unique_ptr frees the nested map if filling it throws; release() then hands it to the
    // outer map. Each key starts with the index k, which keeps the 13 keys distinct. For k = 3 and
    // direction (1,0,0) it reads "direction 03  ( 1.000, 0.000, 0.000) ", with the trailing space
    // as part of the key.
    auto diameters = std::make_unique<CValueMap>();
    for (int k = 0; k < 13; ++k)
        Put(*diameters,
            CStringTools::Printf("direction %02d  (%6.3f,%6.3f,%6.3f) ", k, vDirections[k][0], vDirections[k][1],
                                 vDirections[k][2]),
            vDiameters[k]);
    map.SetEntry(CValue_Key("diameters"), diameters.release());
    Put(map, "diameters mean", sDiameters.mean);
    Put(map, "diameters stddev", sDiameters.stddev);
    Put(map, "diameter of corresponding ball", dDiameterOfCorrespondingBall);
    auto centre = std::make_unique<CValueMap>();
    Put(*centre, "x", vCenter[0]);
    Put(*centre, "y", vCenter[1]);
    Put(*centre, "z", vCenter[2]);
    map.SetEntry(CValue_Key("center"), centre.release());
    return map;
}

// Unlike the 3-D record, this one takes over every field. The self test is needed because memcpy
// must not get overlapping ranges.
const StObjectFeaturesData2d& StObjectFeaturesData2d::operator=(const StObjectFeaturesData2d& o) {
    if (this != &o) std::memcpy(static_cast<void*>(this), &o, sizeof *this);
    return *this;
}

// With m = 0.5 an area of 16 becomes 4 and a boundary length of 16 becomes 8. Euler number,
// integral of curvature and the angles do not depend on the scale.
void StObjectFeaturesData2d::Rescale(double m) {
    dArea *= m * m;
    dBoundaryLength *= m;
    dMeanChordLength *= m;
    dDiameterOfCorrespondingCircle *= m;
    for (double& d : vDiameters) d *= m;
    for (double& c : vCenter) c *= m;
    FieldFeatureKernels::MeanAndDeviation(vDiameters, vDiameters + 8, &sDiameters);
}

StObjectFeaturesData2d::operator CValueMap() const {
    CValueMap map;
    PutStatus(map, dArea);
    Put(map, "area", dArea);
    Put(map, "boundary length", dBoundaryLength);
    Put(map, "Euler number", dEulerNumber);
    Put(map, "integral of curvature", dIntegralOfCurvature);
    Put(map, "mean chord length", dMeanChordLength);
    auto centre = std::make_unique<CValueMap>();
    Put(*centre, "x", vCenter[0]);
    Put(*centre, "y", vCenter[1]);
    map.SetEntry(CValue_Key("center"), centre.release());
    auto diameters = std::make_unique<CValueMap>();
    // The key is the angle alone, without an index, so the angles have to differ within six
    // decimals to give eight entries.
    for (int k = 0; k < 8; ++k) Put(*diameters, CStringTools::Printf("%.6f rad", vAngles[k]), vDiameters[k]);
    map.SetEntry(CValue_Key("diameters"), diameters.release());
    Put(map, "diameters mean", sDiameters.mean);
    Put(map, "diameters stddev", sDiameters.stddev);
    Put(map, "diameter of corresponding circle", dDiameterOfCorrespondingCircle);
    return map;
}

}  // namespace TELV
