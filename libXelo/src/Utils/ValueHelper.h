// Helpers over feature maps: value trees with numeric leaves (the features)
// and text leaves (labels, status), one sub-map per object, grey value or
// subfield.
//
// Kind tests compare a value's exact class: a value of a derived class (a
// CValueMapWithOperators among them) does not count as a map, vector or
// scalar of its base kind. Key paths join the keys of nested maps and the
// decimal indices of vector elements with "/" (no leading "/"). All lists
// follow the core's key order of the maps (integer keys first, then text keys
// by length, then by bytes) and increasing vector indices.
//
//   std::vector<std::string> keys;
//   Xelo::ExtractKeys(features, keys, 2, {});          // numeric and text leaves
//
//   Xelo::CValueMapWithOperators sum(first, {"status"}); // average of maps
//   sum += second;
//   sum /= 2.0;
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Path.h"

namespace Xelo {

// Modes of the key listing:
//   0  every leaf, whatever its kind
//   1  long integers, doubles, booleans (also any mode not listed here)
//   2  long integers, doubles, booleans, texts
//   3  every leaf, and empty maps and vectors by their own path
// A path equal to an excluded path is skipped with everything below it.
// Structural problems (a null entry) are reported on the standard error
// stream and the listing goes on.
void CreateKeyListRecursivly(const TELV::CValue& value, const std::string& path, std::vector<std::string>& keys,
                             std::int32_t mode, const std::vector<std::string>& excluded);
// Empties the key list, then lists the map's leaves with the empty path.
void ExtractKeys(const TELV::CValueMap& map, std::vector<std::string>& keys, std::int32_t mode,
                 const std::vector<std::string>& excluded);

// Sets in the destination, under prefix + key (no separator added), a deep
// copy of every entry of the source whose value is a map; other entries are
// ignored, existing destination entries replaced.
void CopyMapEntries(TELV::CValueMap& destination, const TELV::CValueMap& source, const std::string& prefix);

// True for a map with the long entries "maximum label" and "no. of objects"
// whose first sub-map under a key beginning with prefix + " " (any key for an
// empty prefix) holds the texts "object" and "status" and one of the long
// entries "pixel", "no. of voxels", "no. of pixels", "volume [px]".
bool IsObjectBasedFeaturesMap(const TELV::CValueMap& map, const std::string& prefix);
// True for a map with the long entry "no. of grayvalues" whose first sub-map
// under a key beginning with prefix + " " (a single blank for an empty
// prefix) holds the texts "grayvalue" and "status".
bool IsGrayvalueBasedFeaturesMap(const TELV::CValueMap& map, const std::string& prefix);

// A value map that adds and divides the numeric leaves of feature maps key by
// key. Built from a map, it holds a double for every numeric leaf (long,
// double, bool) that is not under an excluded path; those paths are its
// operand keys. Other maps are added through the operand keys only (a missing
// one raises the value map's missing-entry exception, after the keys before
// it have been updated).
//
// Adding and dividing find the operands of both maps in one walk of each
// (the operand keys are in the walk's order) and update a double in place;
// nothing is allocated once the first add has sized the scratch lists. When a
// walk does not find every operand (a missing key, a key that holds '/',
// containers of another class), the operands are looked up key by key as
// above. An operand whose entry is no longer a double (set by the caller)
// gets a new double. m_OperandKeys may be changed by the caller; the next
// operation takes the new keys.
struct CValueMapWithOperators : public TELV::CValueMap {
    CValueMapWithOperators();
    CValueMapWithOperators(const TELV::CValueMap& map, const std::vector<std::string>& excluded);
    CValueMapWithOperators(const CValueMapWithOperators& other);
    CValueMapWithOperators& operator=(const CValueMapWithOperators& other);
    ~CValueMapWithOperators() override;

    CValueMapWithOperators& operator+=(const TELV::CValueMap& other);
    // No test of the divisor: 0 gives infinities or NaN.
    CValueMapWithOperators& operator/=(double divisor);

    // The entries of a map at the operand keys, in their order, found in one
    // walk as the arithmetic finds them; false when the walk does not find
    // every operand (then the entries are to be looked up key by key).
    bool FindOperands(const TELV::CValueMap& map, std::vector<const TELV::CValue*>& found);

    std::vector<std::string> m_OperandKeys;
    std::vector<std::string> m_ExcludedKeys;

private:
    // The operand keys taken apart at '/' for the walks (false when a key has
    // an empty part), made again when m_OperandKeys changes.
    bool WalkPaths();

    std::vector<std::string> m_walkKeys;
    // The containers on the operands' paths, each as (its container, its
    // key), 0 standing for the map itself; the operands as (container, key).
    std::vector<std::pair<int, TELV::CValue_Key>> m_walkContainers;
    std::vector<std::pair<int, TELV::CValue_Key>> m_walkOperands;
    bool m_bWalkable = false;
    std::vector<const TELV::CValue*> m_mine, m_theirs;  // scratch of the walks
};

// The result record of GetStatisticsOfFeatureMap. The third and fourth
// members are not filled by any code of the library.
template <class T>
struct CStatisticsTemplate {
    T mean;
    T deviation;
    T extra1;
    T extra2;
};

// Mean and sample standard deviation (divisor n - 1) of every numeric leaf
// of the template map over the map entries in [first, last) that have the
// template's first numeric key; results whose magnitude is at most the
// smallest normal double, or that are not finite, become 0. One counted map
// gives its values as means and 0 as deviations; none stores nothing. With
// copyOthers the template's non-numeric leaves are copied into both results.
// A counted map that lacks a later key, or holds a value of another kind,
// ends the call with the value model's exception before anything is stored.
void GetStatisticsOfFeatureMap(TELV::CValueMap::const_iterator first, TELV::CValueMap::const_iterator last,
                               const TELV::CValueMap& templateMap, CStatisticsTemplate<TELV::CValueMap>& result,
                               bool copyOthers);

// The accumulation behind GetStatisticsOfFeatureMap, for callers that walk
// their maps themselves: built from the template (its numeric leaves in the
// order of ExtractKeys are the operands), fed map by map, either as maps or
// as the values of those leaves in that order, then stored. Fed the same
// maps in the same order it stores exactly what GetStatisticsOfFeatureMap
// stores.
//
//   Xelo::CFeatureMapStatistics statistics(templateMap, true);
//   std::vector<double> values;
//   for (const TELV::CValueMap* map : maps) {
//       Xelo::NumericLeafValues(*map, values);   // same layout as the template
//       statistics.Add(values.data());
//   }
//   statistics.Store(result);
class CFeatureMapStatistics {
public:
    CFeatureMapStatistics(const TELV::CValueMap& templateMap, bool copyOthers);
    ~CFeatureMapStatistics();
    CFeatureMapStatistics(const CFeatureMapStatistics&) = delete;
    CFeatureMapStatistics& operator=(const CFeatureMapStatistics&) = delete;

    // The number of operands (numeric leaves of the template).
    std::size_t Operands() const { return m_keys.size(); }
    // Counts a map that has the template's first numeric key; other maps are
    // skipped. A counted map that lacks a later key, or holds a value of
    // another kind there, throws the value model's exception.
    void Add(const TELV::CValueMap& map);
    // Counts one map given by the values of its numeric leaves, Operands() of
    // them in the template's order.
    void Add(const double* values);
    // Sets the means and deviations (nothing when no map was counted).
    void Store(CStatisticsTemplate<TELV::CValueMap>& result) const;

private:
    void Accumulate(std::size_t k, double v);
    enum class EnKind { Long, Double, Bool };
    const TELV::CValueMap& m_template;
    bool m_bCopyOthers;
    bool m_bAny = false;  // the template has leaves at all
    std::vector<TELV::CValue_Key> m_keys;
    std::vector<EnKind> m_kinds;
    std::vector<std::unique_ptr<TELV::CValue_Path>> m_paths;  // parsed path keys
    std::vector<std::string> m_otherKeys;
    // Sums of the values less the first map's (m_shift), so that the
    // deviation of values far from 0 keeps the digits of their spread.
    std::vector<double> m_sum, m_sumOfSquares, m_shift;
    std::int64_t m_nCount = 0;
};

// Replaces the values by the numeric leaves (long, double and bool, as
// doubles) of the map, in the order in which ExtractKeys lists them.
void NumericLeafValues(const TELV::CValueMap& map, std::vector<double>& values);

// Turns an object-based feature map into a feature image (type IMAGE_GREY_F,
// resized in place): x is the label (0 to "maximum label"), row 0 holds the
// labels, row g the g-th feature of the first object's listing (mode 2,
// without the excluded keys and the prefix itself). Text features become the
// numbers of their texts in ascending byte order. The attributes describe the
// rows: "Image/ContentType" = "FeatureImage", "Image/featurename",
// "Image/unique-id-key", "Image/y-keys", "Image/y-types", "Image/label-lookup",
// the MINMAX meta information and "Features/<name>" (a copy of the map).
// Throws TELV::CException for an image of another type, a map without an
// object, and a missing, zero or negative "maximum label".
void ConvertObjectBasedFeaturesIntoFeatureImage(const std::string& featureName, const TELV::CValueMap& features,
                                                const std::string& prefix, TELV::CImage& image,
                                                const std::vector<std::string>& excluded);

}  // namespace Xelo
