/*
 * Averages the features of single subfields into one profile per axis, where subfields with the
 * same start voxel along an axis form a slice. The walk over the record hands each measured
 * subfield to Accumulate once per axis, which picks the slice and adds to its sums. After the walk
 * AverageSlices turns sums into means, and only then does MakeSliceMap copy the slices into the
 * result. One CFeatureValues is shared by the axes, so a subfield's features are converted once
 * for slices with the same feature list.
 */
#include "algpak_fieldmeasures/SubfieldProfile.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Xelo/Utils/ValueHelper.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"

using namespace TELV;

namespace zarn {

namespace {

const char* const c_szFunction = "CalculateAveragedProfile";

// A slice's running mean: its map with arithmetic, made from its first valid
// subfield (which fixes the slice's features, the map's operand keys), the
// sums of those features in that order, and the slice's count.
struct StSlice {
    Xelo::CValueMapWithOperators map;
    std::vector<double> sums;
    int count = 0;
    std::size_t keys = 0;  // the slice's feature list among the run's lists
};

// Keyed by start voxel in ascending order, which lets MakeSliceMap read the largest start from the
// last entry.
struct StAxis {
    std::map<std::int32_t, StSlice> slices;
};

// The feature lists of a run (usually one: all subfields alike) and, for the
// subfield at hand, its features of each list, taken once for all its slices.
class CFeatureValues {
public:
    // Returns the index of an equal list or appends a new one; the order of the keys counts in the
    // comparison. Lists are never removed, so an index held by a slice stays valid. The three
    // vectors grow together and share that index.
    std::size_t List(const std::vector<std::string>& keys) {
        for (std::size_t l = 0; l < m_lists.size(); ++l)
            if (m_lists[l] == keys) return l;
        m_lists.push_back(keys);
        m_values.emplace_back();
        m_subfield.push_back(nullptr);
        return m_lists.size() - 1;
    }

    // The subfield's features of the slice's list, in its order, each taken as
    // a double (a long converts, a truth value counts 0 or 1, anything else
    // 0); a subfield without one of them raises the value model's error.
    const std::vector<double>& Of(const CValueMap& subfield, StSlice& slice) {
        std::vector<double>& values = m_values[slice.keys];
        // The same subfield arrives once per axis, so its address is enough to recognise values
        // already converted. This relies on the record staying unchanged during the run.
        if (m_subfield[slice.keys] == &subfield) return values;
        const std::vector<std::string>& keys = m_lists[slice.keys];
        values.resize(keys.size());
        if (slice.map.FindOperands(subfield, m_found)) {
            for (std::size_t k = 0; k < keys.size(); ++k) values[k] = Number(*m_found[k]);
        } else {
            for (std::size_t k = 0; k < keys.size(); ++k)
                values[k] = Number(*subfield.Entry(CValue_Key(keys[k]), true));
        }
        // Noted only after the values are complete, so an error on a missing feature does not
        // leave half-filled values marked as current.
        m_subfield[slice.keys] = &subfield;
        return values;
    }

private:
    static double Number(const CValue& value) {
        if (value.Type() == typeid(CValueDouble)) return value.Double();
        if (value.Type() == typeid(CValueLong)) return static_cast<double>(value.Long());
        if (value.Type() == typeid(CValueBool)) return value.Bool() ? 1.0 : 0.0;
        return 0.0;
    }

    std::vector<std::vector<std::string>> m_lists;
    std::vector<std::vector<double>> m_values;
    std::vector<const CValueMap*> m_subfield;
    std::vector<const CValue*> m_found;
};

// Only a status text other than "ok" excludes a subfield; one without a status, or with a status
// that is no string, counts as valid.
bool IsValid(const CValueMap& subfield) {
    const CValue* status = subfield.Entry(CValue_Key("Status"));
    if (status == nullptr || status->GenericType() != CValue::VALTYPE_STRING) return true;
    return status->String() == CString("ok");
}

// The sums run in the record's order and are divided once, at the end.
void AccumulateSubfield(const CValueMap& subfield, const std::vector<std::string>& excluded, StSlice& slice,
                        CFeatureValues& features) {
    if (!IsValid(subfield)) return;
    if (slice.count == 0) {
        slice.map = Xelo::CValueMapWithOperators(subfield, excluded);
        // The list index has to be set before features.Of, which uses it to find the keys. The
        // first subfield's values are copied as the starting sums.
        slice.keys = features.List(slice.map.m_OperandKeys);
        slice.sums = features.Of(subfield, slice);
    } else {
        // Later subfields are read by the first one's feature list: extra features are ignored, a
        // missing one raises an error.
        const std::vector<double>& values = features.Of(subfield, slice);
        for (std::size_t k = 0; k < values.size(); ++k) slice.sums[k] += values[k];
    }
    ++slice.count;
}

void Accumulate(StAxis& axis, const CValueMap& subfield, const char* startKey,
                const std::vector<std::string>& excluded, CFeatureValues& features) {
    const std::int32_t start = subfield.Entry(CValue_Path(startKey), true)->Long();
    // The start is later printed as an unsigned number and its logarithm sets the key width, so a
    // negative one is refused here.
    if (start < 0)
        throw CException(c_szFunction,
                         CString("The subfield start %1 = %2 is negative.").Arg(startKey).Arg(start).c_str(), nullptr);
    // The lookup creates the slice even if the subfield turns out invalid, so a slice without
    // valid subfields still appears in the profile, with count 0.
    AccumulateSubfield(subfield, excluded, axis.slices[start], features);
}

void AverageSlices(StAxis& axis, const Xelo::CValueMapWithOperators& zero) {
    for (auto& [start, slice] : axis.slices) {
        const int n = slice.count;
        Xelo::CValueMapWithOperators& sum = slice.map;
        if (n > 0) {
            // Two subfields with 0.2 and 0.4 give the sum 0.6 and the mean 0.3, written as a
            // double whatever kind the feature had.
            for (std::size_t k = 0; k < slice.sums.size(); ++k)
                sum.SetEntry(CValue_Key(sum.m_OperandKeys[k]), new CValueDouble(slice.sums[k] / static_cast<double>(n)));
        } else {
            // An empty slice gets the features of the template at 0, so it has entries like the
            // others. Its status is written after this copy, which would otherwise bring in the
            // template's "ok".
            sum = zero;
        }
        sum.SetEntry(CValue_Key("Number of subfields", true, true), new CValueLong(n));
        if (n == 0) sum.SetEntry(CValue_Key("Status"), new CValueString("no valid subfields"));
    }
}

CValueMap* MakeSliceMap(const StAxis& axis, double spacing) {
    auto slices = std::make_unique<CValueMap>();
    const std::int32_t largest = axis.slices.empty() ? 0 : axis.slices.rbegin()->first;
    // The digits of the largest start set the width for all keys: 120 gives log10 of about 2.08,
    // cut to 2, plus 1 = 3. The format becomes "slice %03lu" and start 5 "slice 005", so the keys
    // sort as text in the order of their positions.
    const unsigned digits =
        largest > 0 ? static_cast<unsigned>(static_cast<std::int64_t>(std::log10(static_cast<double>(largest))) + 1) : 1u;
    const std::string format = CStringTools::Printf("%s %%0%ulu", "slice", digits);
    for (const auto& [start, averaged] : axis.slices) {
        // Copies just the plain map part, so the arithmetic type does not reach the result.
        auto slice = std::make_unique<CValueMap>(static_cast<const CValueMap&>(averaged.map));
        // The position is in physical units: start voxel 20 at spacing 0.5 lies at 10.
        slice->SetEntry(CValue_Key("slice position", true, true),
                        new CValueDouble(static_cast<double>(start) * spacing));
        const std::string key = CStringTools::Printf(format.c_str(), static_cast<unsigned long>(start));
        slices->SetEntry(CValue_Key(key.c_str(), true, true), slice.release());
    }
    return slices.release();
}

}  // namespace

// The caller owns the returned map. An error or a cancelled run leaves by exception, so a partial
// profile is never returned.
CValueMap* CalculateAveragedProfile(const CValueMap& subfields, double spacingX, double spacingY, double spacingZ,
                                    int dimensions, IProgress* progress) {
    // Entries kept out of the averaging; "Evaluated area", for one, is a map of positions and has
    // no mean.
    const std::vector<std::string> excluded = {"total volume", "neighorhood", "Evaluated area"};
    StAxis axes[3];
    CFeatureValues features;
    CValueMap zeroTemplate;
    bool haveTemplate = false;
    std::size_t seen = 0;
    if (progress != nullptr) progress->Start(static_cast<int>(subfields.Size()), "Averaging the profile ...");
    for (auto it = subfields.begin(); it != subfields.end(); ++it) {
        // Reports and asks for cancellation at entries 0, 64, 128 and so on, which keeps the cost
        // per subfield low.
        if (progress != nullptr && (seen++ & 63) == 0) {
            progress->Set(static_cast<int>(seen - 1), nullptr);
            if (progress->IsCanceled()) throw CException(c_szFunction, "The run was cancelled.", nullptr);
        }
        const CValue* value = it.Value();
        if (value == nullptr || value->Type() != typeid(CValueMap)) continue;
        const CValueMap& subfield = *value->Map();
        const CValue* area = subfield.Entry(CValue_Key("Evaluated area", true, true));
        // Entries that are no map, or have no evaluated area, cannot be placed in a slice and are
        // passed over.
        if (area == nullptr || area->Type() != typeid(CValueMap)) continue;
        // The template needs an explicit "ok", which is stricter than IsValid. If no subfield has
        // one, zero stays an empty map and empty slices hold just their count, status and
        // position.
        if (!haveTemplate) {
            const CValue* status = subfield.Entry(CValue_Key("Status"));
            if (status != nullptr && status->GenericType() == CValue::VALTYPE_STRING &&
                status->String() == CString("ok")) {
                zeroTemplate = subfield;
                haveTemplate = true;
            }
        }
        Accumulate(axes[0], subfield, "Evaluated area/x0", excluded, features);
        Accumulate(axes[1], subfield, "Evaluated area/y0", excluded, features);
        if (dimensions == 3) Accumulate(axes[2], subfield, "Evaluated area/z0", excluded, features);
    }
    Xelo::CValueMapWithOperators zero;
    if (haveTemplate) {
        zero = Xelo::CValueMapWithOperators(zeroTemplate, excluded);
        for (const std::string& key : zero.m_OperandKeys) zero.SetEntry(CValue_Key(key), new CValueDouble(0.0));
    }
    // Matches the walk above, which fills the z axis only for three dimensions.
    const int used = dimensions == 3 ? 3 : 2;
    for (int a = 0; a < used; ++a) AverageSlices(axes[a], zero);

    auto result = std::make_unique<CValueMap>();
    result->SetEntry(CValue_Key("x-Direction"), MakeSliceMap(axes[0], spacingX));
    result->SetEntry(CValue_Key("y-Direction"), MakeSliceMap(axes[1], spacingY));
    if (dimensions == 3) result->SetEntry(CValue_Key("z-Direction"), MakeSliceMap(axes[2], spacingZ));
    if (progress != nullptr) {
        progress->Set(static_cast<int>(subfields.Size()), nullptr);
        progress->Finish();
    }
    return result.release();
}

}  // namespace zarn
