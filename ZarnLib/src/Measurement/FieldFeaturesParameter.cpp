/*
 * Checks a set of field feature parameters before counting and turns it into a keyed value map.
 * The validity test stops at the first broken rule and leaves its message in sInvalidityReason,
 * which the throwing variant then uses as the exception text. The dimension flag bIs3d decides
 * throughout whether z values are tested and exported. Conversion runs in one direction only, from
 * parameters to map.
 */
#include "ZarnMeasurement/FieldFeaturesParameter.h"

#include <cmath>

#include "ZarnBase/ENeighborhood.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

// Lower bound for each spacing and also for their product.
constexpr double c_dFloor = 2.2250738585072014e-308;

std::string Triple(const CTriple<long long>& t) {
    return "(" + std::to_string(t.x) + "," + std::to_string(t.y) + "," + std::to_string(t.z) + ")";
}

}  // namespace

// Although const, each call rewrites sInvalidityReason: it is empty after success and holds one
// message after failure. Later checks rely on earlier ones, so their order matters.
bool StFieldFeaturesParameter::IsValid() const {
    sInvalidityReason.clear();
    // Stores the text and returns false, so that a check can record its reason and leave in one
    // statement.
    auto fail = [this](const CString& text) {
        sInvalidityReason = text.c_str();
        return false;
    };
    const int id = nNeighborhoodId;
    // Must come first, because the type, dimension and name lookups below all use this id.
    if (!ENeighborhood::IsValidId(id)) return fail(CString("Invalid neighborhood id '%1'.").Arg(id));
    if (ENeighborhood::Type(id) != 0)
        return fail(CString("Neighborhood '%1' (id '%2') is not a full neighborhood.")
                        .Arg(ENeighborhood::IdToString(id))
                        .Arg(id));
    if (bIs3d && ENeighborhood::Dim(id) != 3)
        return fail(CString("Dimension of neighborhood '%1' (id '%2') does not fit to image dimension '3'.")
                        .Arg(ENeighborhood::IdToString(id))
                        .Arg(id));
    if (!bIs3d && ENeighborhood::Dim(id) != 2)
        return fail(CString("Dimension of neighborhood '%1' (id '%2') does not fit to image dimension '2'.")
                        .Arg(ENeighborhood::IdToString(id))
                        .Arg(id));
    if (vFrom.x < 0 || vFrom.y < 0 || (bIs3d && vFrom.z < 0))
        return fail(CString("one entry of start coordinate of '%1' is negative.").Arg(Triple(vFrom)));
    // Both window ends are inclusive, hence the + 1: from 10 to 19 gives 10 pixels. These checks
    // run for every mask id, so the window must be valid even for id 2, the whole image. The z
    // size is computed in 2-D too but not tested there.
    const long long size[3] = {vTo.x - vFrom.x + 1, vTo.y - vFrom.y + 1, vTo.z - vFrom.z + 1};
    static const char* const sizeTexts[3] = {"size in direction x is '%1', must be greater than 2.",
                                             "size in direction y is '%1', must be greater than 2.",
                                             "size in direction z is '%1', must be greater than 2."};
    for (int a = 0; a < (bIs3d ? 3 : 2); ++a)
        if (size[a] < 2) return fail(CString(sizeTexts[a]).Arg(size[a]));
    if (nMaskId < 0 || nMaskId > 2) return fail(CString("Invalid mask id '%1'.").Arg(nMaskId));
    if (nMaskId == 1) {
        if (bIs3d && nMaskHeight < 2)
            return fail(CString("Invalid cylindrical mask height '%1', must be greater than 2.").Arg(nMaskHeight));
        // The cylinder starts at vFrom.z, so a height of at most the window's z size keeps its
        // last slice at or before vTo.z. With z from 5 to 14, height 10 ends at slice 14 and
        // height 11 is refused.
        if (bIs3d && nMaskHeight > size[2])
            return fail(CString("Invalid cylindrical mask height '%1' exceeds window height which is given by "
                                "'vFrom'='%2' and 'vTo'='%3'.")
                            .Arg(nMaskHeight)
                            .Arg(Triple(vFrom))
                            .Arg(Triple(vTo)));
        // The finiteness test is needed because an infinite radius would pass the comparison
        // alone.
        if (!(std::isfinite(dMaskRadius) && dMaskRadius > 2.0))
            return fail(CString("Invalid cylindrical mask radius '%1', must be greater than 2.").Arg(dMaskRadius));
    }
    static const char* const spacingTexts[3] = {"Spacing in x direction is '%1' - lower than epsilon.",
                                                "Spacing in y direction is '%1' - lower than epsilon.",
                                                "Spacing in z direction is '%1' - lower than epsilon."};
    const double sp[3] = {vPixelSpacing.x, vPixelSpacing.y, vPixelSpacing.z};
    // The negated comparison also rejects NaN, which a plain "less than" test would let through.
    for (int a = 0; a < (bIs3d ? 3 : 2); ++a)
        if (!(sp[a] >= c_dFloor)) return fail(CString(spacingTexts[a]).Arg(sp[a]));
    // Spacings that pass singly can still underflow together: 1e-200 times 1e-200 gives 0, which
    // is refused here.
    const double product = bIs3d ? sp[0] * sp[1] * sp[2] : sp[0] * sp[1];
    if (!(product >= c_dFloor)) return fail(CString("Product of spacings is '%1' - lower than epsilon.").Arg(product));
    return true;
}

// Relies on IsValid having just filled sInvalidityReason. A given location is reported as the
// place of the error; with null, this method names itself.
void StFieldFeaturesParameter::CheckValidity(const Impl::StExLocation* location) const {
    if (IsValid()) return;
    if (location != nullptr) throw CException(*location, sInvalidityReason.c_str());
    throw CException(TELV_EXLOC0("TELV::StFieldFeaturesParameter::CheckValidity"), sInvalidityReason.c_str());
}

// Does not validate first. The mask id itself is not written: only id 1 adds mask entries, so ids
// 0 and 2 yield the same keys.
StFieldFeaturesParameter::operator CValueMap() const {
    CValueMap map;
    const int n = bIs3d ? 3 : 2;
    const char* name = ENeighborhood::IdToString(nNeighborhoodId);
    map.SetEntry(CValue_Key("is 3d"), new CValueBool(bIs3d));
    // A null name for the id becomes an empty string.
    map.SetEntry(CValue_Key("neighborhood"), new CValueString(name != nullptr ? name : ""));
    map.SetEntry(CValue_Key("edge treatment"), new CValueBool(bEdgeTreatment));
    auto* spacing = new CValueVector;
    auto* from = new CValueVector;
    auto* to = new CValueVector;
    for (int a = 0; a < n; ++a) {
        spacing->SetAt(a, new CValueDouble(vPixelSpacing[a]));
        from->SetAt(a, new CValueLong(static_cast<std::int32_t>(vFrom[a])));
        to->SetAt(a, new CValueLong(static_cast<std::int32_t>(vTo[a])));
    }
    map.SetEntry(CValue_Key("spacing"), spacing);
    map.SetEntry(CValue_Key("from"), from);
    map.SetEntry(CValue_Key("to"), to);
    if (nMaskId == 1) {
        // The centre has only x and y in both dimensions; the branches below differ in key names,
        // and only 3-D adds a height.
        auto* centre = new CValueVector(new CValueLong(static_cast<std::int32_t>(vMaskCenter.x)),
                                        new CValueLong(static_cast<std::int32_t>(vMaskCenter.y)));
        if (bIs3d) {
            map.SetEntry(CValue_Key("cylinder mask center in XY"), centre);
            map.SetEntry(CValue_Key("cylinder mask height"), new CValueLong(static_cast<std::int32_t>(nMaskHeight)));
            map.SetEntry(CValue_Key("cylinder mask radius"), new CValueDouble(dMaskRadius));
        } else {
            map.SetEntry(CValue_Key("sphere mask center in XY"), centre);
            map.SetEntry(CValue_Key("sphere mask radius"), new CValueDouble(dMaskRadius));
        }
    }
    return map;
}

// Always throws, so a map cannot be read back into parameters.
StFieldFeaturesParameter::StFieldFeaturesParameter(const CValueMap&) {
    throw CException(TELV_EXLOC0("TELV::StFieldFeaturesParameter::StFieldFeaturesParameter"),
                     "Conversion constructor is not yet implemented.");
}

}  // namespace TELV
