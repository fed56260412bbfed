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
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"

using namespace TELV;

namespace zarn {

namespace {

const char* const c_szFunction = "CalculateAveragedProfile";

struct StAxis {
    std::map<std::int32_t, int> counts;
    std::map<std::int32_t, Xelo::CValueMapWithOperators> sums;
};

bool IsValid(const CValueMap& subfield) {
    const CValue* status = subfield.Entry(CValue_Key("Status"));
    if (status == nullptr || status->GenericType() != CValue::VALTYPE_STRING) return true;
    return status->String() == CString("ok");
}

void AccumulateSubfield(const CValueMap& subfield, const std::vector<std::string>& excluded,
                        Xelo::CValueMapWithOperators& sum, int& count) {
    if (!IsValid(subfield)) return;
    if (count == 0) sum = Xelo::CValueMapWithOperators(subfield, excluded);
    else sum += subfield;
    ++count;
}

void Accumulate(StAxis& axis, const CValueMap& subfield, const char* startKey,
                const std::vector<std::string>& excluded) {
    const std::int32_t start = subfield.Entry(CValue_Path(startKey), true)->Long();
    if (start < 0)
        throw CException(c_szFunction,
                         CString("The subfield start %1 = %2 is negative.").Arg(startKey).Arg(start).c_str(), nullptr);
    int& count = axis.counts[start];
    Xelo::CValueMapWithOperators& sum = axis.sums[start];
    AccumulateSubfield(subfield, excluded, sum, count);
}

void AverageSlices(StAxis& axis, const Xelo::CValueMapWithOperators& zero) {
    for (auto& [start, sum] : axis.sums) {
        const int n = axis.counts[start];
        if (n > 0) sum /= static_cast<double>(n);
        else sum = zero;
        sum.SetEntry(CValue_Key("Number of subfields", true, true), new CValueLong(n));
        if (n == 0) sum.SetEntry(CValue_Key("Status"), new CValueString("no valid subfields"));
    }
}

CValueMap* MakeSliceMap(const StAxis& axis, double spacing) {
    auto slices = std::make_unique<CValueMap>();
    const std::int32_t largest = axis.sums.empty() ? 0 : axis.sums.rbegin()->first;
    const unsigned digits =
        largest > 0 ? static_cast<unsigned>(static_cast<std::int64_t>(std::log10(static_cast<double>(largest))) + 1) : 1u;
    const std::string format = CStringTools::Printf("%s %%0%ulu", "slice", digits);
    for (const auto& [start, sum] : axis.sums) {
        auto slice = std::make_unique<CValueMap>(static_cast<const CValueMap&>(sum));
        slice->SetEntry(CValue_Key("slice position", true, true),
                        new CValueDouble(static_cast<double>(start) * spacing));
        const std::string key = CStringTools::Printf(format.c_str(), static_cast<unsigned long>(start));
        slices->SetEntry(CValue_Key(key.c_str(), true, true), slice.release());
    }
    return slices.release();
}

}  // namespace

CValueMap* CalculateAveragedProfile(const CValueMap& subfields, double spacingX, double spacingY, double spacingZ,
                                    int dimensions, IProgress* progress) {
    const std::vector<std::string> excluded = {"total volume", "neighorhood", "Evaluated area"};
    StAxis axes[3];
    CValueMap zeroTemplate;
    bool haveTemplate = false;
    std::size_t seen = 0;
    for (auto it = subfields.begin(); it != subfields.end(); ++it) {
        if (progress != nullptr && (seen++ & 63) == 0 && progress->IsCanceled())
            throw CException(c_szFunction, "The run was cancelled.", nullptr);
        const CValue* value = it.Value();
        if (value == nullptr || value->Type() != typeid(CValueMap)) continue;
        const CValueMap& subfield = *value->Map();
        const CValue* area = subfield.Entry(CValue_Key("Evaluated area", true, true));
        if (area == nullptr || area->Type() != typeid(CValueMap)) continue;
        if (!haveTemplate) {
            const CValue* status = subfield.Entry(CValue_Key("Status"));
            if (status != nullptr && status->GenericType() == CValue::VALTYPE_STRING &&
                status->String() == CString("ok")) {
                zeroTemplate = subfield;
                haveTemplate = true;
            }
        }
        Accumulate(axes[0], subfield, "Evaluated area/x0", excluded);
        Accumulate(axes[1], subfield, "Evaluated area/y0", excluded);
        if (dimensions == 3) Accumulate(axes[2], subfield, "Evaluated area/z0", excluded);
    }
    Xelo::CValueMapWithOperators zero;
    if (haveTemplate) {
        zero = Xelo::CValueMapWithOperators(zeroTemplate, excluded);
        for (const std::string& key : zero.m_OperandKeys) zero.SetEntry(CValue_Key(key), new CValueDouble(0.0));
    }
    const int used = dimensions == 3 ? 3 : 2;
    for (int a = 0; a < used; ++a) AverageSlices(axes[a], zero);

    auto result = std::make_unique<CValueMap>();
    result->SetEntry(CValue_Key("x-Direction"), MakeSliceMap(axes[0], spacingX));
    result->SetEntry(CValue_Key("y-Direction"), MakeSliceMap(axes[1], spacingY));
    if (dimensions == 3) result->SetEntry(CValue_Key("z-Direction"), MakeSliceMap(axes[2], spacingZ));
    return result.release();
}

}  // namespace zarn
