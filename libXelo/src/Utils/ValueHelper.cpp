/*
 * Turns nested value maps of measured features into flat lists of path keys such as "a/b/0", and
 * builds arithmetic, statistics and a feature image on those lists. CreateKeyListRecursivly walks
 * maps and vectors depth first, and ExtractKeys starts it at a map's root. The operator map keeps
 * the numeric keys of its source as operands and adds or divides entry by entry, while
 * CFeatureMapStatistics treats the numeric keys of a template map as columns and gathers sums
 * until Store writes mean and deviation. The feature image takes its rows from the keys of the
 * first object and its columns from the labels. These parts rely on the walk visiting entries in
 * the same order each time, because values are matched to keys by position.
 */
#include "Xelo/Utils/ValueHelper.h"

#include <algorithm>
#include <cstring>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace Xelo {

namespace {

using TELV::CValue;
using TELV::CValueMap;
using TELV::CValueVector;

// Compares the reported type for equality, so a derived class that reports its own type, as
// CValueMapWithOperators does, is not taken for a map by IsMap.
bool IsKind(const CValue& value, const std::type_info& type) { return value.Type() == type; }
bool IsMap(const CValue& value) { return IsKind(value, typeid(TELV::CValueMap)); }
bool IsVector(const CValue& value) { return IsKind(value, typeid(TELV::CValueVector)); }
bool IsLong(const CValue& value) { return IsKind(value, typeid(TELV::CValueLong)); }
bool IsDouble(const CValue& value) { return IsKind(value, typeid(TELV::CValueDouble)); }
bool IsBool(const CValue& value) { return IsKind(value, typeid(TELV::CValueBool)); }
bool IsString(const CValue& value) { return IsKind(value, typeid(TELV::CValueString)); }
bool IsNumeric(const CValue& value) { return IsLong(value) || IsDouble(value) || IsBool(value); }

// The numeric value of a leaf for the arithmetic: other kinds count as 0.
double NumericValue(const CValue& value) {
    if (IsDouble(value)) return value.Double();
    // A long beyond 2^53 can lose its last digits in the double.
    if (IsLong(value)) return static_cast<double>(value.Long());
    if (IsBool(value)) return value.Bool() ? 1.0 : 0.0;
    return 0.0;
}

// Modes 0 and 3 list every leaf and differ only in the empty containers that mode 3 adds. Mode 2
// takes numbers and strings; 1 and every other number take numeric leaves, bools included.
bool ModeListsLeaf(std::int32_t mode, const CValue& value) {
    switch (mode) {
        case 0:
        case 3: return true;
        case 2: return IsNumeric(value) || IsString(value);
        default: return IsNumeric(value);
    }
}

// Joins "a" and "b" to "a/b". At the root the key stands alone, so paths built from an empty start
// have no leading slash.
std::string ChildPath(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "/" + key;
}

// A text shorter than the start yields a shorter view and compares unequal. An empty start matches
// every text.
bool StartsWith(const char* text, const std::string& start) {
    return std::string_view(text).substr(0, start.size()) == start;
}

// False both for a missing entry and for one of another type, so callers need no null test of
// their own.
bool HasKind(const CValueMap& map, const char* key, const std::type_info& type) {
    const CValue* value = map.Entry(key);
    return value != nullptr && value->Type() == type;
}

// The first entry, in key order, whose key begins with the text and whose
// value is exactly a map; null when there is none.
const CValueMap* FirstSubMap(const CValueMap& map, const std::string& start) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* value = it.Value();
        if (value != nullptr && IsMap(*value) && StartsWith(it.Key().ToString(), start)) return value->Map();
    }
    return nullptr;
}

}  // namespace

namespace {

// Lists the entries of a map (the map's own emptiness is the caller's matter).
void ListMapEntries(const CValueMap& map, const std::string& path, std::vector<std::string>& keys, std::int32_t mode,
                    const std::vector<std::string>& excluded) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        const std::string child = ChildPath(path, it.Key().ToString());
        // A null entry is reported and passed over; the remaining entries are still listed.
        if (it.Value() == nullptr) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            continue;
        }
        CreateKeyListRecursivly(*it.Value(), child, keys, mode, excluded);
    }
}

// Matches the whole path, not its beginning: excluding "a" does not touch "ab". What lies below
// "a" goes too, because the walk stops at the excluded container.
bool IsExcluded(const std::string& path, const std::vector<std::string>& excluded) {
    return std::find(excluded.begin(), excluded.end(), path) != excluded.end();
}

// Empty maps and vectors are listed by their own path in mode 3 only.
void ListEmptyContainer(const std::string& path, std::vector<std::string>& keys, std::int32_t mode) {
    // The root has no name to list, so an empty root adds nothing even in mode 3.
    if (mode == 3 && !path.empty() && path != "/") keys.push_back(path);
}

}  // namespace

// Appends to keys without clearing them, as the recursion shares one list. Vector elements are
// named by their index: a vector of three numbers under "v" gives "v/0", "v/1" and "v/2".
void CreateKeyListRecursivly(const CValue& value, const std::string& path, std::vector<std::string>& keys,
                             std::int32_t mode, const std::vector<std::string>& excluded) {
    // Tested before the kind of the value, so that an excluded map or vector is dropped with its
    // whole subtree.
    if (IsExcluded(path, excluded)) return;
    if (IsMap(value)) {
        const CValueMap* map = value.Map();
        if (map == nullptr) {
            std::cerr << "Error: could not instantiate the object map!" << std::endl;
            return;
        }
        if (map->IsEmpty())
            ListEmptyContainer(path, keys, mode);
        else
            ListMapEntries(*map, path, keys, mode, excluded);
    } else if (IsVector(value)) {
        const CValueVector* vector = value.Vector();
        if (vector == nullptr) return;
        if (vector->IsEmpty()) {
            ListEmptyContainer(path, keys, mode);
            return;
        }
        for (unsigned int i = 0; i < vector->Size(); ++i) {
            // A gap in the vector is skipped but keeps its number: with element 1 missing, the
            // paths are "v/0" and "v/2".
            if (!vector->HasEntry(i)) {
                std::cerr << "Error: could not non-existent TELV::CValueVector::item detected: #" << i << std::endl;
                continue;
            }
            const CValue* element = vector->Entry(i, true);
            if (element == nullptr) {
                std::cerr << "Error: could not instantiate the TELV::CValueVector::item #" << i << std::endl;
                continue;
            }
            CreateKeyListRecursivly(*element, ChildPath(path, std::to_string(i)), keys, mode, excluded);
        }
    } else if (ModeListsLeaf(mode, value)) {
        // One leading slash, which comes from a start path like "/x", is removed from the listed
        // key. Exclusion was already tested on the path with the slash.
        keys.push_back(!path.empty() && path[0] == '/' ? path.substr(1) : path);
    }
}

// Lists the paths relative to the map's root, in the order of the walk. An empty map gives an
// empty list in every mode.
void ExtractKeys(const CValueMap& map, std::vector<std::string>& keys, std::int32_t mode,
                 const std::vector<std::string>& excluded) {
    // Cleared before the exclusion test, so that an early return leaves an empty list and not the
    // keys of an earlier call.
    keys.clear();
    // The map is walked whatever its class: it is given as a map.
    if (IsExcluded(std::string(), excluded)) return;
    ListMapEntries(map, std::string(), keys, mode, excluded);
}

// Copies the entries that are exactly maps and skips the others. The prefix is put before the key
// without a separator, so a blank between them must be part of the prefix. The entries are cloned,
// and the source keeps its own.
void CopyMapEntries(CValueMap& destination, const CValueMap& source, const std::string& prefix) {
    for (auto it = source.begin(); it != source.end(); ++it) {
        const CValue* value = it.Value();
        if (value == nullptr || !IsMap(*value)) continue;
        const std::string key = prefix + it.Key().ToString();
        destination.SetEntry(TELV::CValue_Key(key), value->Map()->Clone(CValue::TF_NONE));
    }
}

// Judges by the two counts and the first matching sub-map; further objects are not looked at. The
// kinds must match exactly: a CValueMapWithOperators built from such a map does not pass, since
// its numbers are doubles and its strings were left out.
bool IsObjectBasedFeaturesMap(const CValueMap& map, const std::string& prefix) {
    if (!HasKind(map, "maximum label", typeid(TELV::CValueLong)) ||
        !HasKind(map, "no. of objects", typeid(TELV::CValueLong)))
        return false;
    // The blank keeps prefix "object" from matching a key like "objects". With no prefix, the
    // first sub-map of whatever name is the sample.
    const std::string start = prefix.empty() ? std::string() : prefix + " ";
    const CValueMap* object = FirstSubMap(map, start);
    if (object == nullptr) return false;
    if (!HasKind(*object, "object", typeid(TELV::CValueString)) ||
        !HasKind(*object, "status", typeid(TELV::CValueString)))
        return false;
    // One of these names with a long value is enough.
    for (const char* size : {"pixel", "no. of voxels", "no. of pixels", "volume [px]"})
        if (HasKind(*object, size, typeid(TELV::CValueLong))) return true;
    return false;
}

bool IsGrayvalueBasedFeaturesMap(const CValueMap& map, const std::string& prefix) {
    // As with the objects, the count must be a long, and the first sub-map stands for the rest.
    if (!HasKind(map, "no. of grayvalues", typeid(TELV::CValueLong))) return false;
    const CValueMap* entry = FirstSubMap(map, prefix + " ");
    if (entry == nullptr) return false;
    return HasKind(*entry, "grayvalue", typeid(TELV::CValueString)) &&
           HasKind(*entry, "status", typeid(TELV::CValueString));
}

// ---- CValueMapWithOperators ------------------------------------------------------------------

CValueMapWithOperators::CValueMapWithOperators() : CValueMap(&typeid(CValueMapWithOperators)) {}

// Takes over the numeric leaves that are not excluded, each as a double: a long 3 becomes 3.0,
// true becomes 1.0. Strings and excluded entries are not copied. The key list made here fixes
// which entries the operators work on.
CValueMapWithOperators::CValueMapWithOperators(const CValueMap& map, const std::vector<std::string>& excluded)
    : CValueMap(&typeid(CValueMapWithOperators)), m_ExcludedKeys(excluded) {
    ExtractKeys(map, m_OperandKeys, 1, m_ExcludedKeys);
    for (const std::string& key : m_OperandKeys) {
        const CValue* value = map.Entry(TELV::CValue_Key(key), true);
        SetEntry(TELV::CValue_Key(key), new TELV::CValueDouble(NumericValue(*value)));
    }
}

// The cached walk and the pointer lists are not taken over: the pointers lead into the entries of
// the other map.
CValueMapWithOperators::CValueMapWithOperators(const CValueMapWithOperators& other)
    : CValueMap(&typeid(CValueMapWithOperators)),
      m_OperandKeys(other.m_OperandKeys),
      m_ExcludedKeys(other.m_ExcludedKeys) {
    Copy(other, TF_NONE, true);
}

CValueMapWithOperators& CValueMapWithOperators::operator=(const CValueMapWithOperators& other) {
    if (this == &other) return *this;
    // The cached walk may still belong to the old keys afterwards. WalkPaths notices this by
    // comparing its key list with the operand keys.
    CValueMap::operator=(other);
    m_OperandKeys = other.m_OperandKeys;
    m_ExcludedKeys = other.m_ExcludedKeys;
    return *this;
}

CValueMapWithOperators::~CValueMapWithOperators() = default;

namespace {

using WalkItems = std::vector<std::pair<int, TELV::CValue_Key>>;

// The entries at the operand paths of a map, found in one depth-first walk
// in key order (the order of ExtractKeys, so of the operand keys) that goes
// only into the containers on the operands' paths. Fails when an operand is
// not met or when a key of the map itself holds '/' (the key-by-key lookup
// would take such a key whole; below it every path is taken apart at each
// '/').
class COperandWalk {
public:
    // Keeps references, so the tables and the result list must outlive the walk.
    COperandWalk(const WalkItems& containers, const WalkItems& operands, std::vector<const CValue*>& found)
        : m_containers(containers), m_operands(operands), m_found(found) {
        m_found.clear();
    }

    // True when every operand was met, and then found is parallel to the operands. After false it
    // may hold the first few pointers, which must not be used.
    bool Run(const CValueMap& map) {
        Children(map, 0);
        return m_bOk && m_nNext == m_operands.size();
    }

private:
    // The container below `container` under `key`, or -1 when no operand
    // lies below it.
    int Container(int container, const TELV::CValue_Key& key) const {
        // Containers are numbered from 1 because 0 stands for the root map; hence the index plus
        // one.
        for (std::size_t c = 0; c < m_containers.size(); ++c)
            if (m_containers[c].first == container && m_containers[c].second == key) return static_cast<int>(c) + 1;
        return -1;
    }

    void Visit(const CValue& value, const TELV::CValue_Key& key, int container) {
        // Only the next expected operand is compared, not the whole list, which works because walk
        // and operands share one order. If an operand is missing or out of order, the cursor stays
        // on it, and Run returns false.
        if (m_nNext < m_operands.size() && m_operands[m_nNext].first == container &&
            m_operands[m_nNext].second == key) {
            // The pointer is borrowed from the map and holds only as long as this entry is not
            // replaced.
            m_found.push_back(&value);
            ++m_nNext;
        }
        // The generic kind first: most entries are numbers, and the class
        // test compares type names.
        const CValue::EnValType kind = value.GenericType();
        if (kind == CValue::VALTYPE_MAP && IsMap(value)) {
            const int below = Container(container, key);
            if (below > 0) Children(*value.Map(), below);
        } else if (kind == CValue::VALTYPE_VECTOR && IsVector(value)) {
            const CValueVector* vector = value.Vector();
            const int below = vector == nullptr ? -1 : Container(container, key);
            // No operand lies below this vector, so its elements need no visit.
            if (below < 0) return;
            for (unsigned int i = 0; i < vector->Size() && m_bOk; ++i) {
                if (!vector->HasEntry(i)) continue;
                // The index is made into a key so that it can be compared with the path part from
                // the operand's text.
                const TELV::CValue_Key index(static_cast<int>(i));
                if (const CValue* element = vector->Entry(index, true)) Visit(*element, index, below);
            }
        }
    }

    void Children(const CValueMap& map, int container) {
        for (auto it = map.begin(); it != map.end() && m_bOk; ++it) {
            const TELV::CValue_Key& key = it.Key();
            // Example: a root key "a/b" and an entry "b" in a sub-map "a" are both listed as
            // "a/b", so the path alone does not tell which is meant. The walk gives up and leaves
            // the choice to the lookup by key.
            if (container == 0 && !key.IsNumeric() && std::memchr(key.ToString(), '/', key.Length()) != nullptr) {
                m_bOk = false;
                return;
            }
            if (it.Value() != nullptr) Visit(*it.Value(), key, container);
        }
    }

    const WalkItems& m_containers;
    const WalkItems& m_operands;
    std::vector<const CValue*>& m_found;
    // Index of the operand expected next, and so also the number found so far.
    std::size_t m_nNext = 0;
    bool m_bOk = true;
};

}  // namespace

// Splits the operand paths into tables for COperandWalk, where each item holds the number of its
// parent container and its own key. The keys "a", "b/x", "b/y" give the container (0, b) and the
// operands (0, a), (1, x), (1, y). False means that the paths cannot be walked and have to be
// looked up one by one.
bool CValueMapWithOperators::WalkPaths() {
    // The tables depend on the operand keys alone, so they are kept until that list changes, and
    // repeated additions do not split the paths again.
    if (m_walkKeys == m_OperandKeys) return m_bWalkable;
    m_walkKeys = m_OperandKeys;
    m_walkContainers.clear();
    m_walkOperands.clear();
    m_bWalkable = true;
    for (const std::string& key : m_OperandKeys) {
        int container = 0;
        for (std::size_t from = 0;;) {
            const std::size_t to = key.find('/', from);
            const std::string text = key.substr(from, to == std::string::npos ? std::string::npos : to - from);
            // An empty part comes from a path like "a//b", from a slash at either end or from an
            // empty key. The tables are still filled, but the result is refused as a whole.
            if (text.empty()) m_bWalkable = false;
            const TELV::CValue_Key part(text);
            if (to == std::string::npos) {
                m_walkOperands.emplace_back(container, part);
                break;
            }
            int below = -1;
            // A container shared by several operands must keep one number: "b/y" finds the entry
            // that "b/x" made.
            for (std::size_t c = 0; c < m_walkContainers.size() && below < 0; ++c)
                if (m_walkContainers[c].first == container && m_walkContainers[c].second == part)
                    below = static_cast<int>(c) + 1;
            if (below < 0) {
                m_walkContainers.emplace_back(container, part);
                // The size after the insertion is the new index plus one, the same numbering that
                // COperandWalk::Container returns.
                below = static_cast<int>(m_walkContainers.size());
            }
            container = below;
            from = to + 1;
        }
    }
    return m_bWalkable;
}

// After true, found[i] is the entry of m_OperandKeys[i]; the operators rely on this match.
bool CValueMapWithOperators::FindOperands(const CValueMap& map, std::vector<const CValue*>& found) {
    if (!WalkPaths()) {
        found.clear();
        return false;
    }
    return COperandWalk(m_walkContainers, m_walkOperands, found).Run(map);
}

CValueMapWithOperators& CValueMapWithOperators::operator+=(const CValueMap& other) {
    // Both maps are searched completely before the first sum is written. If one walk fails,
    // nothing has changed yet, and the loop further down starts from the old values.
    if (FindOperands(*this, m_mine) && FindOperands(other, m_theirs)) {
        for (std::size_t i = 0; i < m_mine.size(); ++i) {
            // Both values are read before the write, so adding a map to itself doubles its
            // operands.
            const double sum = NumericValue(*m_mine[i]) + NumericValue(*m_theirs[i]);
            // A double is overwritten in place, which spares an allocation and a lookup; the
            // const_cast reaches an entry of this map, which is not const here. Another kind is
            // replaced by a new double, after which m_mine[i] is no longer used.
            if (IsDouble(*m_mine[i])) const_cast<CValue*>(m_mine[i])->Double() = sum;
            else SetEntry(TELV::CValue_Key(m_OperandKeys[i]), new TELV::CValueDouble(sum));
        }
        return *this;
    }
    // The way by key, for maps the walk could not handle. An operand missing in either map raises
    // an exception here, and sums stored before it stay stored.
    for (const std::string& key : m_OperandKeys) {
        const TELV::CValue_Key k(key);
        const double sum = NumericValue(*static_cast<const CValueMap&>(*this).Entry(k, true)) +
                           NumericValue(*other.Entry(k, true));
        SetEntry(k, new TELV::CValueDouble(sum));
    }
    return *this;
}

// Dividing an accumulated sum by the number of maps gives their mean. A divisor of 0 follows the
// floating-point rules: 6 becomes infinity and 0 becomes NaN.
CValueMapWithOperators& CValueMapWithOperators::operator/=(double divisor) {
    if (FindOperands(*this, m_mine)) {
        for (std::size_t i = 0; i < m_mine.size(); ++i) {
            const double quotient = NumericValue(*m_mine[i]) / divisor;
            if (IsDouble(*m_mine[i])) const_cast<CValue*>(m_mine[i])->Double() = quotient;
            else SetEntry(TELV::CValue_Key(m_OperandKeys[i]), new TELV::CValueDouble(quotient));
        }
        return *this;
    }
    for (const std::string& key : m_OperandKeys) {
        const TELV::CValue_Key k(key);
        // The cast makes the lookup use the const Entry; the result is stored by SetEntry
        // afterwards.
        const double quotient = NumericValue(*static_cast<const CValueMap&>(*this).Entry(k, true)) / divisor;
        SetEntry(k, new TELV::CValueDouble(quotient));
    }
    return *this;
}

// ---- statistics ------------------------------------------------------------------------------

namespace {

// The kind is settled once, from a template or first object, and then applied to the same key in
// the other maps.
enum class EnKind { Long, Double, Bool };

// Reads by the kind passed in and does not look at the value's own type, unlike NumericValue.
double ReadAs(EnKind kind, const CValue& value) {
    switch (kind) {
        case EnKind::Long: return static_cast<double>(value.Long());
        case EnKind::Double: return value.Double();
        case EnKind::Bool: return value.Bool() ? 1.0 : 0.0;
    }
    return 0.0;
}

// Magnitudes at or below the smallest normal double, and results that are
// not finite, are stored as 0.
double Clamped(double value) {
    // The bound itself, about 2.2e-308, also becomes 0. Negative values of normal size pass
    // unchanged.
    if (!std::isfinite(value) || std::fabs(value) <= DBL_MIN) return 0.0;
    return value;
}

}  // namespace

// Sorts the template's keys into numeric columns and others. m_keys, m_kinds, m_paths and the sums
// share the index k, so a column must be added to all of them together.
CFeatureMapStatistics::CFeatureMapStatistics(const CValueMap& templateMap, bool copyOthers)
    : m_template(templateMap), m_bCopyOthers(copyOthers) {
    std::vector<std::string> keys;
    // Mode 0 also lists the strings and other leaves that Store is to copy; mode 1 leaves them out
    // from the start.
    ExtractKeys(templateMap, keys, copyOthers ? 0 : 1, {});
    m_bAny = !keys.empty();
    for (const std::string& key : keys) {
        const CValue* value = templateMap.Entry(TELV::CValue_Key(key));
        if (value != nullptr && IsLong(*value)) {
            m_keys.emplace_back(key);
            m_kinds.push_back(EnKind::Long);
        } else if (value != nullptr && IsDouble(*value)) {
            m_keys.emplace_back(key);
            m_kinds.push_back(EnKind::Double);
        } else if (value != nullptr && IsBool(*value)) {
            m_keys.emplace_back(key);
            m_kinds.push_back(EnKind::Bool);
        } else {
            m_otherKeys.push_back(key);
        }
    }
    // Path keys are parsed once here, not again in every map (a missing
    // entry is looked up by its key, which raises the usual exception).
    for (const TELV::CValue_Key& key : m_keys)
        m_paths.push_back(key.IsPath() ? std::make_unique<TELV::CValue_Path>(key.ToString()) : nullptr);
    // Sized after the columns are known, one slot per numeric key.
    m_sum.assign(m_keys.size(), 0.0);
    m_sumOfSquares.assign(m_keys.size(), 0.0);
    m_shift.assign(m_keys.size(), 0.0);
}

CFeatureMapStatistics::~CFeatureMapStatistics() = default;

// Adds one map as a sample, reading each column by the kind it had in the template.
void CFeatureMapStatistics::Add(const CValueMap& map) {
    if (m_keys.empty()) return;
    auto lookup = [&](std::size_t k) -> const CValue* {
        const CValue* v = m_paths[k] ? map.Entry(*m_paths[k], false) : map.Entry(m_keys[k], false);
        return v != nullptr ? v : map.Entry(m_keys[k], true);
    };
    // The first numeric key decides whether the map counts as a sample. Without it the map is
    // skipped and not counted; with it, a missing later key raises an exception.
    if (!(m_paths[0] ? map.HasEntry(*m_paths[0]) : map.HasEntry(m_keys.front()))) return;
    // Counted before the values are added, because Accumulate recognises the first sample by a
    // count of 1.
    ++m_nCount;
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        const CValue& value = *lookup(k);
        const double v = m_kinds[k] == EnKind::Long     ? static_cast<double>(value.Long())
                         : m_kinds[k] == EnKind::Double ? value.Double()
                                                        : (value.Bool() ? 1.0 : 0.0);
        Accumulate(k, v);
    }
}

// Takes one value per numeric column in the order of the template's keys, the order
// NumericLeafValues delivers for a map of the same structure. No length is passed, so the caller
// must supply enough values.
void CFeatureMapStatistics::Add(const double* values) {
    if (m_keys.empty()) return;
    ++m_nCount;
    for (std::size_t k = 0; k < m_keys.size(); ++k) Accumulate(k, values[k]);
}

// Sums the distances from the first sample instead of the values themselves. Large values with a
// small spread would otherwise lose the digits that make up the deviation.
void CFeatureMapStatistics::Accumulate(std::size_t k, double v) {
    if (m_nCount == 1) m_shift[k] = v;
    const double d = v - m_shift[k];
    m_sum[k] += d;
    m_sumOfSquares[k] += d * d;
}

void CFeatureMapStatistics::Store(CStatisticsTemplate<CValueMap>& result) const {
    // Without samples the result keeps what it held before.
    if (!m_bAny || m_nCount == 0) return;
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        // One sample has no spread, and the general formula would divide by count - 1 = 0.
        if (m_nCount == 1) {
            result.deviation.SetEntry(m_keys[k], new TELV::CValueDouble(0.0));
            result.mean.SetEntry(m_keys[k], new TELV::CValueDouble(m_shift[k] + m_sum[k]));
        } else {
            const double count = static_cast<double>(m_nCount);
            const double mean = m_shift[k] + m_sum[k] / count;
            // Samples 1000001, 1000002, 1000003 have the distances 0, 1, 2, so the sum is 3 and
            // the sum of squares 5. The mean is 1000001 + 3/3 = 1000002, centred is 5 - 3 * 1 = 2,
            // and the deviation is sqrt(2 / 2) = 1.
            const double centred = m_sumOfSquares[k] - m_sum[k] * (m_sum[k] / count);
            // Rounding can push centred slightly below 0 when the samples are nearly equal; it is
            // then taken as 0 so that the root is not NaN.
            const double deviation = std::sqrt((centred > 0.0 ? centred : 0.0) / (count - 1.0));
            result.deviation.SetEntry(m_keys[k], new TELV::CValueDouble(Clamped(deviation)));
            result.mean.SetEntry(m_keys[k], new TELV::CValueDouble(Clamped(mean)));
        }
    }
    if (m_bCopyOthers) {
        // Strings and the like have no mean: the template's entry is cloned into both maps,
        // whatever the added maps held there.
        for (const std::string& key : m_otherKeys) {
            const TELV::CValue_Key k(key);
            const CValue* value = m_template.Entry(k, true);
            result.deviation.SetEntry(k, value->Clone(CValue::TF_NONE));
            result.mean.SetEntry(k, value->Clone(CValue::TF_NONE));
        }
    }
}

// Runs the statistics over a range of a map's entries, for instance the objects of a feature map.
// Entries that are not exactly maps, such as the counts beside the objects, are passed over.
void GetStatisticsOfFeatureMap(CValueMap::const_iterator first, CValueMap::const_iterator last,
                               const CValueMap& templateMap, CStatisticsTemplate<CValueMap>& result,
                               bool copyOthers) {
    CFeatureMapStatistics statistics(templateMap, copyOthers);
    for (auto it = first; it != last; ++it) {
        const CValue* entry = it.Value();
        if (entry != nullptr && IsMap(*entry)) statistics.Add(*entry->Map());
    }
    statistics.Store(result);
}

namespace {

// The walk of CreateKeyListRecursivly over the numeric leaves.
void AppendNumericLeaves(const CValue& value, std::vector<double>& values) {
    // Must keep the order and the skipping rules of the key walk in mode 1, since its values are
    // matched to keys by position. For a = 2 and b = [1, true] it appends 2, 1, 1.
    if (IsMap(value)) {
        for (auto it = value.Map()->begin(); it != value.Map()->end(); ++it)
            if (it.Value() != nullptr) AppendNumericLeaves(*it.Value(), values);
    } else if (IsVector(value)) {
        const CValueVector* vector = value.Vector();
        if (vector == nullptr) return;
        for (unsigned int i = 0; i < vector->Size(); ++i) {
            if (!vector->HasEntry(i)) continue;
            if (const CValue* element = vector->Entry(i, true)) AppendNumericLeaves(*element, values);
        }
    } else if (IsNumeric(value)) {
        values.push_back(NumericValue(value));
    }
}

}  // namespace

// Replaces the content of values, so one vector can serve for many maps. The map itself is walked
// whatever type it reports.
void NumericLeafValues(const CValueMap& map, std::vector<double>& values) {
    values.clear();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.Value() != nullptr) AppendNumericLeaves(*it.Value(), values);
}

// ---- feature image ---------------------------------------------------------------------------

namespace {

// 9 gives 1, 10 gives 2; 0 still has one digit.
int DecimalDigits(std::int64_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Pads with zeros on the left: prefix "object", label 7 and 3 digits give "object 007". A longer
// number is not cut.
std::string LabelKey(const std::string& prefix, std::int64_t label, int digits) {
    std::string number = std::to_string(label);
    if (static_cast<int>(number.size()) < digits) number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    return prefix + " " + number;
}

}  // namespace

// Builds a table as a float image: column i belongs to label i, row 0 holds the label itself, and
// each further row holds one feature. A largest label of 12 and 3 features give 13 x 4 pixels. The
// attributes name the rows and translate text codes back.
void ConvertObjectBasedFeaturesIntoFeatureImage(const std::string& featureName, const CValueMap& features,
                                                const std::string& prefix, TELV::CImage& image,
                                                const std::vector<std::string>& excluded) {
    // Checked first, because the pixels are written as floats through a raw pointer below.
    if (image.Type() != TELV::IMAGE_GREY_F)
        throw TELV::CException(TELV_EXLOC0("Xelo::ConvertObjectBasedFeaturesIntoFeatureImage"),
                               "Feature image type must be TELV::IMAGE_GREY_F.");
    // This object is the pattern for the table: its keys become the rows and its values decide
    // their kind. A feature that only later objects have gets no row.
    const CValueMap* firstObject = FirstSubMap(features, prefix + " ");
    if (firstObject == nullptr)
        throw TELV::CException(TELV_EXLOC0("Xelo::ConvertObjectBasedFeaturesIntoFeatureImage"),
                               "no objects found in object features value map!");
    const CValue* maxEntry = features.Entry("maximum label");
    if (maxEntry == nullptr)
        throw TELV::CException(TELV_EXLOC0("Xelo::ConvertObjectBasedFeaturesIntoFeatureImage"),
                               "no entry 'maximum label' found in object features value map!");
    const std::int64_t maxLabel = maxEntry->Long();
    // A negative largest label describes no image either.
    if (maxLabel <= 0)
        throw TELV::CException(TELV_EXLOC0("Xelo::ConvertObjectBasedFeaturesIntoFeatureImage"),
                               "no entry 'maximum label' found in object features value map!");

    std::vector<std::string> exclusion(excluded);
    // An entry named like the prefix gets no row of its own; row 0 carries the labels under that
    // name.
    exclusion.push_back(prefix);
    std::vector<std::string> featureKeys;
    ExtractKeys(*firstObject, featureKeys, 2, exclusion);

    // Label 0 has a column too, hence one more than the largest label.
    const std::int64_t width = maxLabel + 1;
    const std::int64_t height = static_cast<std::int64_t>(featureKeys.size()) + 1;
    image.Resize(TELV::CSize(width, height), TELV::CSize(0, 0));
    // Taken after Resize, which can give the image new memory.
    unsigned char* base = image.Access().Ptr();
    // The strides are added to a byte pointer and so count bytes, not pixels.
    const std::int64_t sx = image.Stride().x;
    const std::int64_t sy = image.Stride().y;
    auto pixel = [&](std::int64_t x, std::int64_t y) -> float& {
        return *reinterpret_cast<float*>(base + x * sx + y * sy);
    };
    for (std::int64_t i = 0; i < width; ++i) pixel(i, 0) = static_cast<float>(i);

    // All labels are padded to the width of the largest: with 12 as the largest, label 7 is looked
    // up as "object 07".
    const int digits = DecimalDigits(maxLabel);
    // Built once here, as every feature row needs the same keys again.
    std::vector<std::string> labelKeys(static_cast<std::size_t>(width));
    for (std::int64_t i = 0; i < width; ++i) labelKeys[static_cast<std::size_t>(i)] = LabelKey(prefix, i, digits);

    std::vector<std::string> rowTypes;
    auto lookup = std::make_unique<CValueMap>();
    // Starts at the largest label, which row 0 contains, and grows with the feature values.
    double largest = static_cast<double>(maxLabel);
    std::vector<double> column(static_cast<std::size_t>(width));
    for (std::size_t g = 0; g < featureKeys.size(); ++g) {
        const std::string& key = featureKeys[g];
        const CValue& firstValue = *firstObject->Entry(TELV::CValue_Key(key), true);
        // Gives null when the label or its feature is missing, which is normal for gaps in the
        // labels; such a pixel gets a default instead of an exception.
        auto entryOf = [&](std::int64_t i) -> const CValue* {
            return features.Entry(TELV::CValue_Key(labelKeys[static_cast<std::size_t>(i)] + "/" + key));
        };
        if (IsLong(firstValue) || IsDouble(firstValue) || IsBool(firstValue)) {
            const EnKind kind = IsLong(firstValue) ? EnKind::Long : IsDouble(firstValue) ? EnKind::Double : EnKind::Bool;
            for (std::int64_t i = 0; i < width; ++i) {
                const CValue* value = entryOf(i);
                column[static_cast<std::size_t>(i)] = value != nullptr ? ReadAs(kind, *value) : 0.0;
            }
            rowTypes.emplace_back("numeric");
        } else if (IsString(firstValue)) {
            std::vector<std::string> texts(static_cast<std::size_t>(width));
            for (std::int64_t i = 0; i < width; ++i) {
                const CValue* value = entryOf(i);
                // A missing entry leaves the text empty. The empty text sorts first, so it gets
                // code 0.
                if (value != nullptr) texts[static_cast<std::size_t>(i)] = value->String();
            }
            // The set sorts the texts and removes duplicates, so the codes do not depend on the
            // order of the objects. The texts "good", "bad" and one missing entry give "" = 0,
            // "bad" = 1, "good" = 2.
            const std::set<std::string> distinct(texts.begin(), texts.end());
            std::map<std::string, double> codes;
            auto names = std::make_unique<CValueVector>();
            for (const std::string& text : distinct) {
                // The size is read before the insertion, so the codes run 0, 1, 2 and equal the
                // positions in names.
                codes.emplace(text, static_cast<double>(codes.size()));
                names->PushBack(new TELV::CValueString(text.c_str(), text.size()));
            }
            for (std::int64_t i = 0; i < width; ++i)
                column[static_cast<std::size_t>(i)] = codes[texts[static_cast<std::size_t>(i)]];
            lookup->SetEntry(TELV::CValue_Key(key), names.release());
            rowTypes.emplace_back("label");
        } else {
            // Mode 2 lists numbers and strings only, so this branch catches other kinds should the
            // mode be changed.
            throw TELV::CException("ConvertObjectBasedFeaturesIntoFeatureImage",
                                   TELV::CString("Value type %1 not supported.")
                                       .Arg(TELV::Impl::TypeName(firstValue.Type()).c_str())
                                       .c_str(),
                                   nullptr);
        }
        for (std::int64_t i = 0; i < width; ++i) {
            const double v = column[static_cast<std::size_t>(i)];
            pixel(i, static_cast<std::int64_t>(g) + 1) = static_cast<float>(v);
            // Compared as a double, before the rounding to float. A NaN fails the comparison and
            // leaves the maximum as it is.
            if (v > largest) largest = v;
        }
    }

    auto yKeys = std::make_unique<CValueVector>();
    auto yTypes = std::make_unique<CValueVector>();
    // The first entry describes row 0, so that entry y of both vectors belongs to image row y.
    yKeys->PushBack(new TELV::CValueString(prefix.c_str(), prefix.size()));
    yTypes->PushBack(new TELV::CValueString("numeric"));
    for (std::size_t g = 0; g < featureKeys.size(); ++g) {
        yKeys->PushBack(new TELV::CValueString(featureKeys[g].c_str(), featureKeys[g].size()));
        yTypes->PushBack(new TELV::CValueString(rowTypes[g].c_str(), rowTypes[g].size()));
    }

    CValueMap& attributes = image.Attributes();
    attributes.SetEntry(TELV::CValue_Key("Image/ContentType"), new TELV::CValueString("FeatureImage"));
    attributes.SetEntry(TELV::CValue_Key("Image/featurename"),
                        new TELV::CValueString(featureName.c_str(), featureName.size()));
    attributes.SetEntry(TELV::CValue_Key("Image/unique-id-key"), new TELV::CValueString(prefix.c_str(), prefix.size()));
    attributes.SetEntry(TELV::CValue_Key("Image/y-keys"), yKeys.release());
    attributes.SetEntry(TELV::CValue_Key("Image/y-types"), yTypes.release());
    // Holds one list of texts per text feature; a pixel's value is the index into the list of its
    // row.
    attributes.SetEntry(TELV::CValue_Key("Image/label-lookup"), lookup.release());
    // The lower end is fixed at 0, the upper end is the largest label or feature value found.
    const CValueVector minMax(new TELV::CValueDouble(0.0), new TELV::CValueDouble(largest));
    TELV::CZarnHeaderTools::SetMetaInfo(image, TELV::CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax);
    // The complete feature map goes along as a clone, including what has no row in the image.
    attributes.SetEntry(TELV::CValue_Key("Features/" + featureName), features.Clone(CValue::TF_NONE));
}

}  // namespace Xelo
