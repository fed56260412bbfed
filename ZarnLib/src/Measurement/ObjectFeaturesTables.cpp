/*
 * Stores the object records in slots indexed by label value, where an empty slot means that the
 * label has no record. The 3-D and 2-D tables differ only in record type and in the names of their
 * totals, so resizing, copying and export run through shared templates. The export starts from the
 * map of the labeling data, adds the totals, joins each record to the entry of its object and
 * appends the statistics if they are present.
 */
#include "ZarnMeasurement/ObjectFeaturesTables.h"

#include <cmath>
#include <string>
#include <type_traits>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

namespace {

// What the two tables share, over the table type T (with its record type).
template <class T>
void Copy(const T& s, T& t) {
    t.nNoOfLabels = s.nNoOfLabels;
    t.nMaxLabel = s.nMaxLabel;
    t.nNoOfObjects = s.nNoOfObjects;
    t.sLabelingData = s.sLabelingData;
    t.bHasStatistics = s.bHasStatistics;
    t.sMeanAll = s.sMeanAll;
    t.sStdDevAll = s.sStdDevAll;
    t.sMeanWithoutBackground = s.sMeanWithoutBackground;
    t.sStdDevWithoutBackground = s.sStdDevWithoutBackground;
    // Clearing first frees the old records and makes every new slot empty. With resize alone, a
    // slot that is empty in s would keep the old record of t. The records are copy constructed,
    // which also takes over the weight and counts that 3-D assignment leaves out.
    t.vObjects.clear();
    t.vObjects.resize(s.vObjects.size());
    for (std::size_t i = 0; i < s.vObjects.size(); ++i)
        if (s.vObjects[i]) t.vObjects[i] = std::make_unique<std::remove_cv_t<std::remove_reference_t<decltype(*s.vObjects[i])>>>(*s.vObjects[i]);
}

template <class T>
void ResizeTable(T& t, std::uint64_t n, std::uint64_t m, const char* function) {
    // Tested before anything changes, so a refused call leaves the table as it was. The value
    // 4294967295 itself is refused because m + 1 must still fit into 32 bits.
    if (n >= 4294967295ull || m >= 4294967295ull)
        throw CException(TELV_EXLOC0(function), CString("no. of labels exceeds 32bit! (no=%1, maxlabel=%2).")
                                                    .Arg(static_cast<unsigned long long>(n))
                                                    .Arg(static_cast<unsigned long long>(m))
                                                    .c_str());
    // One slot for each value from 0 to m, so that a label is its own index. Resize(3, 5) gives 6
    // slots, nNoOfLabels 4 and nMaxLabel 5. Records in slots that remain are kept.
    t.vObjects.resize(static_cast<std::size_t>(m + 1));
    t.sLabelingData.Resize(static_cast<std::uint32_t>(m + 1));
    t.nNoOfLabels = n + 1;
    t.nMaxLabel = m;
}

std::string ObjectName(std::uint64_t label, std::uint64_t maxLabel) {
    // Pads to the width of the largest label: for maxLabel 120, log10 gives 2.08, hence 3 digits,
    // the format "object %03lu" and the name "object 007" for label 7. Zero is handled apart
    // because log10(0) is not finite.
    const unsigned digits = maxLabel == 0 ? 1u : static_cast<unsigned>(std::log10(double(maxLabel))) + 1u;
    const std::string format = CStringTools::Printf("%s %%0%ulu", "object", digits);
    return CStringTools::Printf(format.c_str(), static_cast<unsigned long>(label));
}

template <class T>
CValueMap ToMap(const T& t, const char* const totals[3], double total, std::uint64_t count, double unit,
                const char* function) {
    // The conversion yields a separate map, so detaching entries from it below does not touch the
    // table.
    CValueMap labeling = t.sLabelingData;
    const char* key = CExtractorLabelData::KeyToLabelData();
    if (!labeling.HasEntry(CValue_Key(key), CValue::VALTYPE_MAP))
        throw CException(TELV_EXLOC0(function), CString("no key '%1' found in labeling data.").Arg(key).c_str());
    CValueMap result;
    // The entries of the nested label map move up to the top level of the result, followed by the
    // remaining labeling entries. The unique_ptr frees the emptied nested map on return.
    std::unique_ptr<CValue> objects(labeling.Detach(CValue_Key(key)));
    CValueMap& o = *objects->Map();
    for (const CValue_Key& k : o.Keys()) result.SetEntry(k, o.Detach(k));
    for (const CValue_Key& k : labeling.Keys()) result.SetEntry(k, labeling.Detach(k));
    // The totals are set after the labeling entries, so these values stand under their keys.
    result.SetEntry(CValue_Key(totals[0]), new CValueDouble(total));
    result.SetEntry(CValue_Key(totals[1]), new CValueDouble(unit));
    result.SetEntry(CValue_Key(totals[2]), new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(count))));
    result.SetEntry(CValue_Key("no. of objects"),
                    new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(t.nNoOfObjects))));
    // The second bound protects the access if the public vObjects holds fewer slots than nMaxLabel
    // asks for. A label without a record adds no features.
    for (std::uint64_t i = 0; i <= t.nMaxLabel && i < t.vObjects.size(); ++i) {
        if (!t.vObjects[static_cast<std::size_t>(i)]) continue;
        CValueMap record = *t.vObjects[static_cast<std::size_t>(i)];
        CValueMap& object = *result.Entry(CValue_Key(ObjectName(i, t.nMaxLabel).c_str()), true)->Map();
        // The record's entries move into the object where it has none of
        // that key (what merging would copy); the merge takes the rest.
        for (const CValue_Key& k : record.Keys())
            if (!object.HasEntry(k)) object.SetEntry(k, record.Detach(k));
        object.Merge(&record);
    }
    if (t.bHasStatistics) {
        auto section = [](const auto& mean, const auto& deviation) {
            auto s = std::make_unique<CValueMap>();
            for (const auto* r : {&mean, &deviation}) {
                auto m = std::make_unique<CValueMap>(static_cast<CValueMap>(*r));
                // Finish does not collect centre or weight, so they carry no statistic here. The
                // status is derived from the size field, and a deviation of 0, as with a single
                // object, would produce the warning text.
                for (const char* drop : {"center", "weight Miles-Lantuejoul", "status"}) m->RemoveEntry(CValue_Key(drop));
                // The address tells which of the two records the loop is at.
                s->SetEntry(CValue_Key(r == &mean ? "mean values" : "std deviations"), m.release());
            }
            return s;
        };
        result.SetEntry(CValue_Key("statistics all objects"), section(t.sMeanAll, t.sStdDevAll).release());
        result.SetEntry(CValue_Key("statistics without background object"),
                        section(t.sMeanWithoutBackground, t.sStdDevWithoutBackground).release());
    }
    return result;
}

}  // namespace

// ---- 3-D --------------------------------------------------------------------------------------

StAllObjectFeaturesData3d::StAllObjectFeaturesData3d(std::uint64_t labels, std::uint64_t maxLabel) {
    Resize(labels, maxLabel);
}
// Here the largest label is taken as labels + 1: for 4 the table gets 6 slots, nNoOfLabels 5 and
// nMaxLabel 5.
StAllObjectFeaturesData3d::StAllObjectFeaturesData3d(std::uint64_t labels)
    : StAllObjectFeaturesData3d(labels, labels + 1) {}
// The statistics records are copy constructed in the list because the assignment in Copy skips
// their weight and counts, which would otherwise stay zero.
StAllObjectFeaturesData3d::StAllObjectFeaturesData3d(const StAllObjectFeaturesData3d& other)
    : dTotalVolume(other.dTotalVolume),
      nTotalVoxel(other.nTotalVoxel),
      dUnitVolume(other.dUnitVolume),
      sMeanAll(other.sMeanAll),
      sStdDevAll(other.sStdDevAll),
      sMeanWithoutBackground(other.sMeanWithoutBackground),
      sStdDevWithoutBackground(other.sStdDevWithoutBackground) {
    Copy(other, *this);
}
StAllObjectFeaturesData3d& StAllObjectFeaturesData3d::operator=(const StAllObjectFeaturesData3d& other) {
    // Needed because Copy clears the target's records before it reads those of the source.
    if (this == &other) return *this;
    dTotalVolume = other.dTotalVolume;
    nTotalVoxel = other.nTotalVoxel;
    dUnitVolume = other.dUnitVolume;
    Copy(other, *this);
    return *this;
}
StAllObjectFeaturesData3d::~StAllObjectFeaturesData3d() = default;
void StAllObjectFeaturesData3d::Resize(std::uint64_t n, std::uint64_t m) {
    ResizeTable(*this, n, m, "TELV::StAllObjectFeaturesData3d::Resize");
}
StAllObjectFeaturesData3d::operator CValueMap() const {
    // The names are ordered total, unit, count, while ToMap takes the numbers as total, count,
    // unit.
    static const char* const totals[3] = {"total volume", "unit volume", "total voxel"};
    return ToMap(*this, totals, dTotalVolume, nTotalVoxel, dUnitVolume,
                 "TELV::StAllObjectFeaturesData3d::operator class TELV::CValueMap");
}

// ---- 2-D --------------------------------------------------------------------------------------

StAllObjectFeaturesData2d::StAllObjectFeaturesData2d(std::uint64_t labels, std::uint64_t maxLabel) {
    Resize(labels, maxLabel);
}
// Follows the same rule as in 3-D, with labels + 1 as the largest label.
StAllObjectFeaturesData2d::StAllObjectFeaturesData2d(std::uint64_t labels)
    : StAllObjectFeaturesData2d(labels, labels + 1) {}
StAllObjectFeaturesData2d::StAllObjectFeaturesData2d(const StAllObjectFeaturesData2d& other)
    : dTotalArea(other.dTotalArea),
      nTotalPixel(other.nTotalPixel),
      dUnitArea(other.dUnitArea),
      sMeanAll(other.sMeanAll),
      sStdDevAll(other.sStdDevAll),
      sMeanWithoutBackground(other.sMeanWithoutBackground),
      sStdDevWithoutBackground(other.sStdDevWithoutBackground) {
    Copy(other, *this);
}
StAllObjectFeaturesData2d& StAllObjectFeaturesData2d::operator=(const StAllObjectFeaturesData2d& other) {
    // As in 3-D, self-assignment would otherwise clear the records before they are copied.
    if (this == &other) return *this;
    dTotalArea = other.dTotalArea;
    nTotalPixel = other.nTotalPixel;
    dUnitArea = other.dUnitArea;
    Copy(other, *this);
    return *this;
}
StAllObjectFeaturesData2d::~StAllObjectFeaturesData2d() = default;
void StAllObjectFeaturesData2d::Resize(std::uint64_t n, std::uint64_t m) {
    ResizeTable(*this, n, m, "TELV::StAllObjectFeaturesData2d::Resize");
}
StAllObjectFeaturesData2d::operator CValueMap() const {
    // Same order of names as in 3-D: total, unit, count.
    static const char* const totals[3] = {"total area", "unit area", "total pixel"};
    return ToMap(*this, totals, dTotalArea, nTotalPixel, dUnitArea,
                 "TELV::StAllObjectFeaturesData2d::operator class TELV::CValueMap");
}

}  // namespace TELV
