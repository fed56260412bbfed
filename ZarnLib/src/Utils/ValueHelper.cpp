/*
 * Walks nested value maps to recognise feature maps, list the paths of their leaves, and turn them
 * into an image or into a map that can be added and divided. CreateKeyListRecursivly is the shared
 * core: it yields slash-separated paths that are later used as keys to fetch the values again. The
 * image conversion takes its rows from the first object's paths and its columns from the labels,
 * then stores row names, row types and text tables as attributes. CValueMapWithOperators keeps its
 * path list beside the values, and its operators run over that list.
 */
#include "ZarnUtils/ValueHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV {

namespace {

// Compares the exact dynamic type, so an object of a derived class, such as CValueMapWithOperators
// for CValueMap, does not match. The null test must come first, because typeid on a dereferenced
// null pointer throws.
bool Is(const CValue* v, const std::type_info& t) { return v != nullptr && typeid(*v) == t; }

bool HasTyped(const CValueMap& m, const char* key, const std::type_info& t) {
    return Is(m.Entry(CValue_Key(key), false), t);
}

// The first map-valued entry whose key text begins with search.
const CValueMap* FindSubMap(const CValueMap& map, const std::string& search) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        const char* key = it.Key().ToString();
        const CValue* v = it.Value();
        // rfind with start 0 can match at the beginning only, which makes it a prefix test. An
        // empty search matches any key and so gives the first map entry.
        if (key != nullptr && std::string(key).rfind(search, 0) == 0 && Is(v, typeid(CValueMap)))
            return v->Map();
    }
    return nullptr;
}

// Long and bool are widened to double; null, text and other types read as 0.
double NumericReading(const CValue* v) {
    if (Is(v, typeid(CValueDouble))) return v->Double();
    if (Is(v, typeid(CValueLong))) return double(v->Long());
    if (Is(v, typeid(CValueBool))) return v->Bool() ? 1.0 : 0.0;
    return 0.0;
}

std::string Child(const std::string& path, const std::string& key) { return path.empty() ? key : path + "/" + key; }

}  // namespace

// Copies just the map-valued entries, as clones stored under prefix plus the old key; scalars and
// vectors are left out. Source and destination must be different maps, since destination is
// written while source is being walked.
void CopyMapEntries(CValueMap& destination, const CValueMap& source, const std::string& prefix) {
    for (auto it = source.begin(); it != source.end(); ++it) {
        const CValue* v = it.Value();
        if (v == nullptr || v->GenericType() != CValue::VALTYPE_MAP || v->Map() == nullptr) continue;
        const std::string key = prefix + it.Key().ToString();
        destination.SetEntry(CValue_Key(key.c_str(), true, true), v->Clone(CValue::TF_NONE));
    }
}

bool IsObjectBasedFeaturesMap(const CValueMap& map, const std::string& prefix) {
    if (!HasTyped(map, "maximum label", typeid(CValueLong))) return false;
    if (!HasTyped(map, "no. of objects", typeid(CValueLong))) return false;
    // With an empty prefix any map entry will do as the sample object; otherwise the blank keeps a
    // longer word that merely begins with the prefix from matching. The first match alone is
    // examined.
    const CValueMap* sub = FindSubMap(map, prefix.empty() ? std::string() : prefix + " ");
    if (sub == nullptr) return false;
    if (!HasTyped(*sub, "object", typeid(CValueString)) || !HasTyped(*sub, "status", typeid(CValueString)))
        return false;
    // One of these size entries is enough, provided it is stored as a long.
    for (const char* size : {"pixel", "no. of voxels", "no. of pixels", "volume [px]"})
        if (HasTyped(*sub, size, typeid(CValueLong))) return true;
    return false;
}

bool IsGrayvalueBasedFeaturesMap(const CValueMap& map, const std::string& prefix) {
    if (!HasTyped(map, "no. of grayvalues", typeid(CValueLong))) return false;
    // Unlike the object test, an empty prefix is not treated specially: the key would then have to
    // begin with a blank.
    const CValueMap* sub = FindSubMap(map, prefix + " ");
    return sub != nullptr && HasTyped(*sub, "grayvalue", typeid(CValueString)) &&
           HasTyped(*sub, "status", typeid(CValueString));
}

// Appends to keys without clearing it, since the recursive calls share the one list. Maps extend
// the path by key and vectors by index, so the second element of a vector at a/b is listed as
// a/b/1.
void CreateKeyListRecursivly(const CValue& value, const std::string& path, std::vector<std::string>& keys, int mode,
                             const std::vector<std::string>& excluded) {
    // The whole path is compared, before descending: excluding a also drops a/b, but x/a stays.
    if (std::find(excluded.begin(), excluded.end(), path) != excluded.end()) return;
    auto list = [&](const std::string& p) { keys.push_back(!p.empty() && p[0] == '/' ? p.substr(1) : p); };
    if (value.GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap* m = value.Map();
        if (m == nullptr) {
            std::cerr << "Error: could not instantiate the object map!" << std::endl;
            return;
        }
        // An empty container gives the loop nothing to visit, so mode 3 lists the container's own
        // path; the root is left out as it has no name.
        if (mode == 3 && m->Size() == 0 && !path.empty() && path != "/") list(path);
        for (auto it = m->begin(); it != m->end(); ++it) {
            if (it.Value() == nullptr) {
                std::cerr << "Error: could not get the iterator item!";
                continue;
            }
            CreateKeyListRecursivly(*it.Value(), Child(path, it.Key().ToString()), keys, mode, excluded);
        }
        return;
    }
    if (value.GenericType() == CValue::VALTYPE_VECTOR) {
        const CValueVector* v = value.Vector();
        if (v == nullptr) return;
        if (mode == 3 && v->Size() == 0 && !path.empty() && path != "/") list(path);
        for (unsigned int i = 0; i < v->Size(); ++i) {
            // Gaps are passed over without renumbering, so the index in a path still addresses its
            // element.
            if (!v->HasEntry(CValue_Key(i))) continue;
            const CValue* e = v->Entry(CValue_Key(i), false);
            if (e == nullptr) {
                std::cerr << "Error: could not instantiate the TELV::CValueVector::item!";
                continue;
            }
            CreateKeyListRecursivly(*e, Child(path, std::to_string(i)), keys, mode, excluded);
        }
        return;
    }
    const bool number = Is(&value, typeid(CValueLong)) || Is(&value, typeid(CValueDouble)) ||
                        Is(&value, typeid(CValueBool));
    bool take = false;
    // Modes 0 and 3 take any leaf, mode 2 numbers and text, and other modes, such as the 1 used by
    // CValueMapWithOperators, numbers alone.
    switch (mode) {
        case 0:
        case 3: take = true; break;
        case 2: take = number || Is(&value, typeid(CValueString)); break;
        default: take = number; break;
    }
    if (take) list(path);
}

void ExtractKeys(const CValueMap& map, std::vector<std::string>& keys, int mode,
                 const std::vector<std::string>& excluded) {
    // Cleared here because the recursive walk only appends.
    keys.clear();
    CreateKeyListRecursivly(map, "", keys, mode, excluded);
}

void ConvertObjectBasedFeaturesIntoFeatureImage(const std::string& featureName, const CValueMap& features,
                                                const std::string& prefix, CImage& image,
                                                const std::vector<std::string>& excluded) {
    // The image has one column per label from 0 to the maximum. Row 0 holds the label itself and
    // row r + 1 the feature paths[r]. The first object found decides which features exist, so a
    // feature that occurs only in other objects gets no row.
    const char* fn = "TELV::ConvertObjectBasedFeaturesIntoFeatureImage";
    if (!(image.Type() == IMAGE_GREY_F))
        throw CException(TELV_EXLOC0(fn), "Feature image type must be TELV::IMAGE_GREY_F.");
    const CValueMap* first = FindSubMap(features, prefix + " ");
    if (first == nullptr) throw CException(TELV_EXLOC0(fn), "no objects found in object features value map!");
    const CValue* maxEntry = features.Entry(CValue_Key("maximum label"), false);
    const std::uint32_t maxLabel = maxEntry != nullptr ? static_cast<std::uint32_t>(maxEntry->Long()) : 0u;
    if (maxLabel == 0)
        throw CException(TELV_EXLOC0(fn), "no entry 'maximum label' found in object features value map!");

    // The object's own entry named like the prefix is kept out of the features, because row 0
    // already carries that name in y-keys.
    std::vector<std::string> exclusions(excluded);
    exclusions.push_back(prefix);
    std::vector<std::string> paths;
    CreateKeyListRecursivly(*first, "", paths, 2, exclusions);
    const std::size_t k = paths.size();
    const std::int64_t width = std::int64_t(maxLabel) + 1;

    // A maximum label of 12 and 3 features give 13 columns and 4 rows.
    image.Resize(CSize(width, std::int64_t(k) + 1), CSize(0, 0, 0));
    // Released however the rows end (a feature of an unknown value type throws).
    std::optional<CAcquiredRegion> region(std::in_place, image, IImage::IAccess::MODE_READWRITE);
    unsigned char* base = (*region)->Ptr();
    const std::int64_t sx = (*region)->Stride()[0], sy = (*region)->Stride()[1];
    // The strides are added to a byte pointer, so they count bytes, not pixels.
    auto pixel = [&](std::int64_t x, std::int64_t y) -> float& {
        return *reinterpret_cast<float*>(base + x * sx + y * sy);
    };
    // Row 0 reaches maxLabel, so the maximum starts there and feature values can only raise it.
    double maxValue = double(maxLabel);
    for (std::int64_t x = 0; x < width; ++x) pixel(x, 0) = float(x);

    // The object entry's name: prefix, a blank and the label padded to the
    // digit count of the largest label. The feature path is appended as text,
    // never used as a format.
    const int digits = int(std::floor(std::log10(double(maxLabel)))) + 1;
    // A largest label of 120 gives floor(2.08) + 1 = 3 digits, so label 7 is looked up with the
    // number 007. Without the zeros the key would not match.
    auto objectKey = [&](std::int64_t label) {
        std::string number = std::to_string(static_cast<unsigned long long>(label));
        if (number.size() < std::size_t(digits)) number.insert(0, std::size_t(digits) - number.size(), '0');
        return prefix + " " + number;
    };

    CValueMap lookup;
    std::vector<std::string> types;
    for (std::size_t row = 0; row < k; ++row) {
        const std::string& path = paths[row];
        // The first object's value fixes the type of the whole row; values of other objects are
        // read according to it.
        const CValue* proto = first->Entry(CValue_Key(path.c_str()), false);
        const bool isText = Is(proto, typeid(CValueString));
        const bool isBool = Is(proto, typeid(CValueBool));
        const bool isDouble = Is(proto, typeid(CValueDouble));
        const bool isLong = Is(proto, typeid(CValueLong));
        // When this throws, the image is already resized and earlier rows are written, but the
        // attributes below are not yet set.
        if (!isText && !isBool && !isDouble && !isLong) {
            throw CException(TELV_EXLOC0("ConvertObjectBasedFeaturesIntoFeatureImage"),
                             CString("Value type %1 not supported.")
                                 .Arg(proto != nullptr ? typeid(*proto).name() : "null"));
        }
        types.push_back(isText ? "label" : "numeric");
        std::vector<double> values(static_cast<std::size_t>(width), 0.0);
        std::vector<std::string> texts;
        if (isText) texts.assign(static_cast<std::size_t>(width), std::string());
        for (std::int64_t x = 0; x < width; ++x) {
            const CValueMap* object = nullptr;
            // Labels may have gaps, and column 0 is looked up like the others. A column without an
            // object keeps 0 in a numeric row and gets an empty text in a text row.
            const CValue* o = features.Entry(CValue_Key(objectKey(x).c_str(), true, true), false);
            if (o != nullptr && o->GenericType() == CValue::VALTYPE_MAP) object = o->Map();
            const CValue* v = object != nullptr ? object->Entry(CValue_Key(path.c_str()), false) : nullptr;
            if (isText)
                texts[std::size_t(x)] = Is(v, typeid(CValueString)) ? v->String().c_str() : "";
            else if (v != nullptr)
                values[std::size_t(x)] = NumericReading(v);
        }
        if (isText) {
            // Texts become numbers by their position in the sorted list without duplicates. For
            // the columns empty, b, a, b the list is empty, a, b and the pixels are 0, 2, 1, 2.
            // Where a column has no text, the empty string sorts first and takes code 0.
            std::vector<std::string> distinct(texts);
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            for (std::int64_t x = 0; x < width; ++x) {
                std::cout << texts[std::size_t(x)] << "\n";
                values[std::size_t(x)] =
                    double(std::lower_bound(distinct.begin(), distinct.end(), texts[std::size_t(x)]) - distinct.begin());
            }
            auto* vec = new CValueVector();
            // Stored in code order under the feature's path, so a pixel value is the index of its
            // text in label-lookup.
            for (std::size_t i = 0; i < distinct.size(); ++i)
                vec->SetEntry(CValue_Key(static_cast<unsigned int>(i)), new CValueString(CString(distinct[i].c_str())));
            lookup.SetEntry(CValue_Key(path.c_str()), vec);
        }
        for (std::int64_t x = 0; x < width; ++x) {
            const double v = values[std::size_t(x)];
            pixel(x, std::int64_t(row) + 1) = float(v);
            // Compared as double, before the narrowing to float; a NaN is not greater and leaves
            // the maximum unchanged.
            if (v > maxValue) maxValue = v;
        }
    }
    // Ends the pixel access before the image's attributes and header are changed; base and pixel
    // must not be used after this.
    region.reset();

    CValueMap& attributes = image.Attributes();
    // Both vectors are indexed by image row, so they need k + 1 entries with the label row at 0
    // and the features shifted by one.
    auto* yKeys = new CValueVector();
    auto* yTypes = new CValueVector();
    yKeys->SetEntry(CValue_Key(0u), new CValueString(CString(prefix.c_str())));
    yTypes->SetEntry(CValue_Key(0u), new CValueString(CString("numeric")));
    for (std::size_t row = 0; row < k; ++row) {
        yKeys->SetEntry(CValue_Key(static_cast<unsigned int>(row + 1)), new CValueString(CString(paths[row].c_str())));
        yTypes->SetEntry(CValue_Key(static_cast<unsigned int>(row + 1)), new CValueString(CString(types[row].c_str())));
    }
    attributes.SetEntry(CValue_Key("Image/ContentType"), new CValueString(CString("FeatureImage")));
    attributes.SetEntry(CValue_Key("Image/featurename"), new CValueString(CString(featureName.c_str())));
    attributes.SetEntry(CValue_Key("Image/unique-id-key"), new CValueString(CString(prefix.c_str())));
    attributes.SetEntry(CValue_Key("Image/y-keys"), yKeys);
    attributes.SetEntry(CValue_Key("Image/y-types"), yTypes);
    // lookup is a local map, so the image is given a clone that outlives this call.
    attributes.SetEntry(CValue_Key("Image/label-lookup"), lookup.Clone(CValue::TF_NONE));
    CValueVector minMax(new CValueDouble(0.0), new CValueDouble(maxValue));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax);
    CZarnHeaderTools::SetFeatures(image, featureName.c_str(), features);
}

// ---- CValueMapWithOperators ----
CValueMapWithOperators::CValueMapWithOperators(const CValueMap& map, const std::vector<std::string>& excluded)
    : m_vExcludedKeys(excluded) {
    // Mode 1 keeps numeric leaves alone, and they are stored as doubles whatever their source
    // type: a true becomes 1.0. m_vKeys must list exactly the entries the operators are to work
    // on.
    ExtractKeys(map, m_vKeys, 1, m_vExcludedKeys);
    for (const auto& key : m_vKeys)
        SetEntry(CValue_Key(key.c_str()), new CValueDouble(NumericReading(map.Entry(CValue_Key(key.c_str()), false))));
}

CValueMapWithOperators::CValueMapWithOperators(const CValueMapWithOperators& other)
    : CValueMap(other), m_vKeys(other.m_vKeys), m_vExcludedKeys(other.m_vExcludedKeys) {}

CValueMapWithOperators& CValueMapWithOperators::operator=(const CValueMapWithOperators& other) {
    if (this != &other) {
        // The key lists have to follow the values; with the old lists the operators would address
        // entries of the previous map.
        CValueMap::operator=(other);
        m_vKeys = other.m_vKeys;
        m_vExcludedKeys = other.m_vExcludedKeys;
    }
    return *this;
}

CValueMapWithOperators::~CValueMapWithOperators() = default;

// Runs over this map's own keys, so entries found only in other are ignored. A long or bool in
// other is read as a number: 2.0 plus a long 3 is stored as 5.0.
CValueMapWithOperators& CValueMapWithOperators::operator+=(const CValueMap& other) {
    for (const auto& key : m_vKeys) {
        const CValue_Key k(key.c_str());
        const double sum = NumericReading(Entry(k, true)) + NumericReading(other.Entry(k, true));
        SetEntry(k, new CValueDouble(sum));
    }
    return *this;
}

// Together with += this forms averages: 2.0 plus 4.0, divided by 2, leaves 3.0. A zero divisor
// does not throw but stores infinity or NaN, following floating-point division.
CValueMapWithOperators& CValueMapWithOperators::operator/=(double divisor) {
    for (const auto& key : m_vKeys) {
        const CValue_Key k(key.c_str());
        SetEntry(k, new CValueDouble(NumericReading(Entry(k, true)) / divisor));
    }
    return *this;
}

}  // namespace TELV
