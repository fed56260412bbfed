#include "ZarnIo/CFeaturesToCsv.h"

#include <algorithm>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "ZarnIo/CCsvOStream.h"
#include "ZarnIo/CCsvOStreamAsTable.h"
#include "ZarnIo/CCsvOStreamValueMapLineariser.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

constexpr char c_cValue = ';';
constexpr char c_cString = '"';

bool IsMap(const CValue* value) {
    return value && AreTypesEqual(value->Type(), typeid(CValueMap));
}

bool IsVector(const CValue* value) {
    return value && AreTypesEqual(value->Type(), typeid(CValueVector));
}

bool StartsWith(const char* text, const char* prefix) {
    const std::string t(text);
    const std::string p(prefix);
    return t.compare(0, p.size(), p) == 0;
}

// A copy that the functions may change; pointer values are referred to, not
// taken over.
std::unique_ptr<CValueMap> CopyOf(const CValueMap& map) {
    return std::unique_ptr<CValueMap>(static_cast<CValueMap*>(map.Clone(CValue::TF_REFERENCE)));
}

// The first map-valued entry whose key begins with the prefix, or null.
const CValueMap* FirstMapWithPrefix(const CValueMap& map, const char* prefix) {
    for (auto it = map.begin(); it != map.end(); ++it)
        if (IsMap(it.Value()) && StartsWith(it.Key().ToString(), prefix)) return it.Value()->Map();
    return nullptr;
}

// The sub-map under the key (demanded: CExNoData when missing, CExBadType when
// not a map).
const CValueMap& SubMap(const CValueMap& map, const char* key) {
    const CValue* value = map.Entry(CValue_Key(key, true, true), true);
    return *value->Map();
}

// A profile position: the key text from its seventh character on, read as a
// decimal number (its leading numeric part; 0 when there is none).
double ProfilePosition(const std::string& key) {
    const std::string rest = key.substr(6);  // std::out_of_range for a key shorter than six
    std::istringstream in(rest);
    in.imbue(std::locale::classic());
    double position = 0.0;
    in >> position;
    return in.fail() ? 0.0 : position;
}

// Writes "key/suffix"; and the row of the sub-map under suffix.
void WriteStatisticsRow(std::ostream& os, CCsvOStreamValueMapLineariser& table, const CValueMap& statistics,
                        const std::string& key, const char* suffix) {
    os << c_cString << key << "/" << suffix << c_cString << c_cValue;
    table << SubMap(statistics, suffix);
}

// A titled small table: the key as a text cell, the value as a table, an
// empty line.
void WriteTitledTable(CCsvOStream& cells, CCsvOStreamAsTable& table, const char* key, const CValue& value) {
    cells << key << std::endl;
    table << value;
    cells << std::endl;
}

}  // namespace

void CFeaturesToCsv::SaveImageFeatures(std::ostream& stream, const CValueMap& features) {
    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f);
    table << features;
}

void CFeaturesToCsv::SaveTortuosityFeatures(std::ostream& stream, const CValueMap& features) {
    std::unique_ptr<CValueMap> copy = CopyOf(features);
    CValueMap* reference = nullptr;
    for (const char* key : {"x-Direction", "y-Direction", "z-Direction"}) {
        CValue* value = copy->Entry(CValue_Key(key, true, true));
        if (!IsMap(value)) continue;
        value->Map()->SetEntry("Direction", new CValueString(key, CString::NPOS));
        reference = value->Map();
    }
    if (!reference)
        throw CException(TELV_EXLOC0("TELV::CFeaturesToCsv::SaveTortuosityFeatures"),
                         "no data found in geometric tortuosity features value map!");

    CCsvOStreamValueMapLineariser table(*reference, stream, "Direction", c_cValue, c_cString);
    const std::list<CValue_Key> keys = copy->Keys();
    for (const CValue_Key& key : keys) {
        const CValue* value = copy->Entry(key);
        if (IsMap(value)) table << *value->Map();
        copy->RemoveEntry(key);
    }
    table << std::endl;
    CCsvOStreamAsTable rest(stream, c_cValue, c_cString, 1.0f);
    rest << *copy;
}

void CFeaturesToCsv::SaveAxisProfiles(std::ostream& stream, const CValueMap& profiles, const char* profileName) {
    const CValueMap* axes[3] = {&SubMap(profiles, "x-Direction"), &SubMap(profiles, "y-Direction"),
                                &SubMap(profiles, "z-Direction")};
    const std::string name = profileName ? profileName : "";
    stream << c_cString << "x" << c_cString << c_cValue << c_cString << name << "_x" << c_cString << c_cValue
           << c_cString << "y" << c_cString << c_cValue << c_cString << name << "_y" << c_cString << c_cValue
           << c_cString << "z" << c_cString << c_cValue << c_cString << name << "_z" << c_cString << "\n";

    CValueMap::const_iterator it[3] = {axes[0]->begin(), axes[1]->begin(), axes[2]->begin()};
    for (;;) {
        bool any = false;
        for (int a = 0; a < 3; ++a) any = any || it[a] != axes[a]->end();
        if (!any) break;
        for (int a = 0; a < 3; ++a) {
            if (a) stream << c_cValue;
            if (it[a] == axes[a]->end()) {
                stream << c_cValue;  // two empty fields
                continue;
            }
            const double position = ProfilePosition(it[a].Key().ToString());
            const double value = it[a].Value()->Double();
            Impl::PutNumber(stream, position);
            stream << c_cValue;
            Impl::PutNumber(stream, value);
            ++it[a];
        }
        stream << "\n";
    }
    stream << std::endl;
}

void CFeaturesToCsv::SaveObjectFeatures(std::ostream& stream, const CValueMap& features) {
    const CValueMap* reference = FirstMapWithPrefix(features, "object ");
    if (!reference)
        throw CException(TELV_EXLOC0("TELV::CFeaturesToCsv::SaveObjectFeatures"),
                         "CRITICAL: no objects found in object features value map!");
    // The entries that are neither object nor statistics records, written
    // last (a copy of the map without those records).
    CValueMap rest;

    CCsvOStreamValueMapLineariser objects(*reference, stream, "object", c_cValue, c_cString);
    std::vector<std::string> statistics;
    for (auto it = features.begin(); it != features.end(); ++it) {
        const char* key = it.Key().ToString();
        if (IsMap(it.Value()) && StartsWith(key, "object ")) {
            objects << *it.Value()->Map();
        } else if (IsMap(it.Value()) && StartsWith(key, "statistics ")) {
            statistics.emplace_back(key);
        } else if (it.Value()) {
            rest.SetEntry(it.Key(), it.Value()->Clone(CValue::TF_REFERENCE));
        }
    }
    objects << std::endl;

    if (!statistics.empty()) {
        stream << c_cString << "statistics" << c_cString << c_cValue;
        const CValueMap& first = SubMap(SubMap(features, statistics.front().c_str()), "mean values");
        CCsvOStreamValueMapLineariser table(first, stream, c_cValue, c_cString);
        for (const std::string& key : statistics) {
            const CValueMap& entry = SubMap(features, key.c_str());
            WriteStatisticsRow(stream, table, entry, key, "mean values");
            WriteStatisticsRow(stream, table, entry, key, "std deviations");
        }
        table << std::endl;
    }

    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f);
    table << rest;
}

void CFeaturesToCsv::SaveFieldFeatures(std::ostream& stream, const CValueMap& features) {
    CCsvOStream cells(stream, c_cValue, c_cString);
    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f);
    std::vector<CValueMap::const_iterator> scalars;
    for (auto it = features.begin(); it != features.end(); ++it) {
        const CValue* value = it.Value();
        if (IsMap(value) || IsVector(value))
            WriteTitledTable(cells, table, it.Key().ToString(), *value);
        else
            scalars.push_back(it);
    }
    cells << std::endl;
    for (const auto& it : scalars) cells << it.Key().ToString();
    cells << std::endl;
    for (const auto& it : scalars)
        if (it.Value()) cells << *it.Value();
    cells << std::endl;
    cells << std::endl;
}

void CFeaturesToCsv::SaveSubfieldFeatures(std::ostream& stream, const CValueMap& features) {
    const CValueMap* reference = FirstMapWithPrefix(features, "(");
    if (!reference)
        throw CException(TELV_EXLOC0("TELV::CFeaturesToCsv::SaveSubfieldFeatures"),
                         "CRITICAL: no objects found in object features value map!");
    const double size = features.EntryDouble(CValue_Key("Subfield size", true, true));
    const double step = features.EntryDouble(CValue_Key("Subfield step", true, true));
    stream << "# " << "Subfield size: ";
    Impl::PutNumber(stream, size);
    stream << ", " << "Subfield step: ";
    Impl::PutNumber(stream, step);
    stream << std::endl;

    CCsvOStream cells(stream, c_cValue, c_cString);
    cells << "subfield";
    stream << c_cValue;
    CCsvOStreamValueMapLineariser table(*reference, stream, "subfield", c_cValue, c_cString);
    for (auto it = features.begin(); it != features.end(); ++it) {
        if (!IsMap(it.Value())) continue;
        const char* key = it.Key().ToString();
        if (StartsWith(key, "(")) {
            stream << c_cString << key << c_cString << c_cValue;
            table << *it.Value()->Map();
        } else if (StartsWith(key, "statistics")) {
            const CValueMap& entry = *it.Value()->Map();
            WriteStatisticsRow(stream, table, entry, key, "mean values");
            WriteStatisticsRow(stream, table, entry, key, "std deviations");
        }
    }
    table << std::endl;
}

void CFeaturesToCsv::SaveOpenFoamFeatures(std::ostream& stream, const CValueMap& features) {
    std::unique_ptr<CValueMap> scalars = CopyOf(features);
    for (auto it = features.begin(); it != features.end(); ++it)
        if (IsMap(it.Value()) || IsVector(it.Value())) scalars->RemoveEntry(it.Key());
    CCsvOStream cells(stream, c_cValue, c_cString);
    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f);
    table << *scalars;
    cells << std::endl;
    for (auto it = features.begin(); it != features.end(); ++it)
        if (IsMap(it.Value()) || IsVector(it.Value())) WriteTitledTable(cells, table, it.Key().ToString(), *it.Value());
    cells << std::endl;
}

}  // namespace TELV
