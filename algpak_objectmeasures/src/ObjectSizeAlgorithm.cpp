/*
 * Selects labelled objects by volume, sphericity and position, clears the others from the image
 * and closes the gaps in the numbering. The constructor turns the object feature map into tables
 * indexed by label, and UpdateAccepted combines them with the current limits into one flag per
 * label, m_accepted. The filter passes and RenumberLabels look pixels up through these flags and
 * do not test the limits themselves. New limits therefore have to go through SetParameters before
 * the next pass. Pixel access is instantiated for elements of one, two and four bytes.
 */
#include "algpak_objectmeasures/ObjectSizeAlgorithm.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"

using namespace TELV;

namespace zarn {

namespace {

const char* const c_szFilterLabels = "CObjectSizeAlgotithm::FilterLabels";
const char* const c_szRenumberLabels = "CObjectSizeAlgotithm::RenumberLabels";
const char* const c_szConstructor = "CObjectSizeAlgotithm::CObjectSizeAlgotithm";
const char* const c_szObjectPrefix = "object ";

// The label of an object key ("object 0012" -> 12): false when the key does
// not compare greater than "object ", when the rest is not a decimal number,
// or when that number is 0. Numbers beyond 32 bits give UINT64 values that
// the caller finds out of range.
bool ObjectLabel(const char* key, std::uint64_t& label) {
    // The length test keeps key + 7 inside the string and ensures at least one character to parse:
    // a key such as "size" compares greater than the prefix but is too short.
    if (std::strcmp(key, c_szObjectPrefix) <= 0 || std::strlen(key) <= 7) return false;
    std::uint64_t value = 0;
    for (const char* p = key + 7; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Digits stop being added once the value reaches 2^40, though they are still checked. The
        // result stays below about 1.1 * 10^13, so a very long number cannot wrap round to a valid
        // label.
        if (value < (std::uint64_t(1) << 40)) value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (value == 0) return false;
    label = value;
    return true;
}

// Kept in a list during the walk over the features, because the minus-sampling bounds are known
// only after the last object.
struct StObjectCentre {
    std::uint32_t label;
    double centre[3];
};

// Returns 0 for an image without pixels. The running maximum lives in a local during a line, and
// contiguous lines have their own loop without the step multiplication.
template <class T>
std::uint32_t LargestOf(const IImage& image) {
    T largest = 0;
    ForEachLine<T>(image, [&](const T* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
        T m = largest;
        if (step == 1) {
            for (std::int64_t i = 0; i < n; ++i) m = std::max(m, line[i]);
        } else {
            for (std::int64_t i = 0; i < n; ++i) m = std::max(m, line[i * step]);
        }
        largest = m;
    });
    return largest;
}

std::uint16_t ElementWidth(const IImage& image) { return image.Type().BytesPerPixel(); }

}  // namespace

const char* EObjectType::IdToString(std::uint32_t id) {
    switch (id) {
        case All: return "all";
        case Border: return "border";
        case NonBorder: return "non-border";
        case MinusSampled: return "minus-sampled";
        default: return "invalid id";
    }
}

StObjectSizeParameters StObjectSizeParameters::FromMap(const CValueMap& map) {
    StObjectSizeParameters p;
    p.MinVolume = static_cast<std::uint32_t>(map.EntryLong(CValue_Key("MinVolume"), 0));
    // The default of -1 becomes 4294967295 in the unsigned field, which means no upper limit.
    p.MaxVolume = static_cast<std::uint32_t>(map.EntryLong(CValue_Key("MaxVolume"), -1));
    p.ObjectType = static_cast<std::uint32_t>(map.EntryLong(CValue_Key("ObjectType"), 0));
    p.MinSphericity = map.EntryDouble(CValue_Key("MinSphericity"), 0.0);
    p.MaxSphericity = map.EntryDouble(CValue_Key("MaxSphericity"), 1.0);
    return p;
}

// Volumes above 2147483647 are stored as negative numbers and regained by the cast in FromMap:
// 3000000000 is written as -1294967296. The caller owns the returned map.
CValueMap* StObjectSizeParameters::ToMap() const {
    auto* map = new CValueMap();
    map->SetEntry(CValue_Key("MinVolume"), new CValueLong(static_cast<std::int32_t>(MinVolume)));
    map->SetEntry(CValue_Key("MaxVolume"), new CValueLong(static_cast<std::int32_t>(MaxVolume)));
    map->SetEntry(CValue_Key("ObjectType"), new CValueLong(static_cast<std::int32_t>(ObjectType)));
    map->SetEntry(CValue_Key("MinSphericity"), new CValueDouble(MinSphericity));
    map->SetEntry(CValue_Key("MaxSphericity"), new CValueDouble(MaxSphericity));
    return map;
}

std::string StObjectSizeParameters::ToText() const {
    std::ostringstream s;
    // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
    // global locale is.
    s.imbue(std::locale::classic());
    s << "vol=[" << MinVolume << "," << MaxVolume << ")" << ",type=" << EObjectType::IdToString(ObjectType)
      << ",spher=[" << MinSphericity << "," << MaxSphericity << ")";
    return s.str();
}

std::uint32_t CObjectSizeAlgotithm::LargestLabel(const IImage& labels) {
    switch (ElementWidth(labels)) {
        case 1: return LargestOf<std::uint8_t>(labels);
        case 2: return LargestOf<std::uint16_t>(labels);
        case 4: return LargestOf<std::uint32_t>(labels);
        default: return 0;
    }
}

CObjectSizeAlgotithm::CObjectSizeAlgotithm(const IImage& labels, const StObjectSizeParameters& parameters)
    : m_parameters(parameters) {
    // Voxel volume: the product of the spacing components the image has (an
    // image of fewer than three dimensions gets the area or length of a
    // pixel), each of them positive.
    double spacing[3] = {0.0, 0.0, 0.0};
    const int dim = static_cast<int>(labels.Size().Dim());
    const bool haveSpacing = CZarnHeaderTools::GetSpacing(labels, spacing[0], spacing[1], spacing[2]);
    bool positive = haveSpacing;
    double product = 1.0;
    for (int a = 0; a < dim && a < 3; ++a) {
        // Written as a negation so that NaN fails too. One unusable component is enough to make
        // the voxel volume 1.0 instead of a scaled product.
        if (!(spacing[a] > 0.0)) positive = false;
        product *= spacing[a];
    }
    m_dVoxelVolume = positive ? product / 9.999999999999999e-19 : 1.0;

    const CValueMap* features =
        labels.Attributes().Entry(CValue_Key("Features", true, true), true)->Map();
    const CValueMap* objects = features->Entry(CValue_Key("Object Features", true, true), true)->Map();
    const std::uint32_t maximum =
        static_cast<std::uint32_t>(objects->Entry(CValue_Key("maximum label", true, true), true)->Long());

    // The label count sizes every table: bound it by what the image can hold
    // before allocating.
    const CSize& size = labels.Size();
    const std::uint64_t voxels =
        static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y) * static_cast<std::uint64_t>(size.z);
    std::uint64_t limit = 0;
    switch (ElementWidth(labels)) {
        case 1: limit = 255; break;
        case 2: limit = 65535; break;
        // For 32-bit labels the features may name more labels than the pixels still show, for
        // instance after objects were cleared. With 100^3 voxels and largest label 40 the limit is
        // 1000000.
        default: limit = std::max<std::uint64_t>(LargestLabel(labels), voxels); break;
    }
    // Leaves room for the + 1 below, which would otherwise wrap to 0 and give empty tables.
    limit = std::min<std::uint64_t>(limit, 4294967294u);
    if (maximum > limit)
        throw CException(c_szConstructor,
                         CString("The maximum label %1 of the object features exceeds the labels the image can "
                                 "hold (%2).")
                             .Arg(static_cast<std::uint64_t>(maximum))
                             .Arg(limit)
                             .c_str(),
                         nullptr);
    // Counts label 0 as well, so a label is a valid table index exactly when it is below
    // m_nLabels.
    m_nLabels = maximum + 1;

    m_voxels.assign(m_nLabels, 0);
    m_onBorder.assign(m_nLabels, 0);
    m_sphericity.assign(m_nLabels, 0.0);
    m_minusSampled.assign(m_nLabels, 0);
    // The extremes start reversed so that the first object sets both. Without objects they stay at
    // 4294967295 and 0.
    m_nMinVolume = 4294967295u;
    m_nMaxVolume = 0;

    const std::int64_t extent[3] = {size.x, size.y, size.z};
    double half[3], lower[3], upper[3];
    for (int a = 0; a < 3; ++a) {
        half[a] = static_cast<double>(extent[a]) * spacing[a] * 0.5;
        lower[a] = std::numeric_limits<double>::lowest();
        upper[a] = std::numeric_limits<double>::max();
    }
    // Keys made once: the walk visits every object entry.
    const CValue_Key voxelsKey("no. of voxels", true, true), borderKey("on border", true, true),
        shapeKey("shape factor 1", true, true), centreKey("center"), offsetKey("offset"), sizeKey("size");
    const CValue_Key axisKeys[3] = {CValue_Key("x"), CValue_Key("y"), CValue_Key("z")};
    static const char* const axisNames[3] = {"x", "y", "z"};
    // The sub-map of an object entry (the value model's missing-entry error
    // names the path when it or one of its axes is missing).
    auto axisValue = [&](const CValueMap& object, const CValue_Key& key, const char* name, int a) -> const CValue* {
        const CValue* map = object.Entry(key);
        const CValue* value = map != nullptr && map->GenericType() == CValue::VALTYPE_MAP ? map->Map()->Entry(axisKeys[a]) : nullptr;
        if (value == nullptr) return object.Entry(CValue_Key((std::string(name) + "/" + axisNames[a]).c_str()), true);
        return value;
    };
    std::vector<StObjectCentre> centres;
    std::vector<char> seen(m_nLabels, 0);
    std::uint32_t count = 0;
    for (auto it = objects->begin(); it != objects->end(); ++it) {
        const CValue* value = it.Value();
        // The map also holds entries that are no objects, such as "maximum label"; these are
        // passed over.
        if (value == nullptr || value->Type() != typeid(CValueMap)) continue;
        const CValueMap* object = value->Map();
        const CValue* voxelEntry = object->Entry(voxelsKey);
        if (voxelEntry == nullptr || voxelEntry->Type() != typeid(CValueLong)) continue;
        std::uint64_t label = 0;
        if (!ObjectLabel(it.Key().ToString(), label)) continue;
        // The tables end at the stated maximum, so with a maximum of 10 the key "object 0011" must
        // not be used as an index.
        if (label >= m_nLabels) throw std::out_of_range("invalid vector<T> subscript");
        const std::uint32_t l = static_cast<std::uint32_t>(label);
        const std::uint32_t v = static_cast<std::uint32_t>(voxelEntry->Long());
        m_voxels[l] = v;
        m_nMinVolume = std::min(m_nMinVolume, v);
        m_nMaxVolume = std::max(m_nMaxVolume, v);
        m_onBorder[l] = object->Entry(borderKey, true)->Bool() ? 1 : 0;
        m_sphericity[l] = object->Entry(shapeKey, true)->Double();
        StObjectCentre c{l, {0, 0, 0}};
        for (int a = 0; a < 3; ++a) {
            c.centre[a] = axisValue(*object, centreKey, "center", a)->Double();
            const std::int64_t offset = axisValue(*object, offsetKey, "offset", a)->Long();
            const std::int64_t extentOfBox = axisValue(*object, sizeKey, "size", a)->Long();
            // Each bound moves to the innermost centre among the objects touching that face, and
            // the half the centre lies in decides which face counts. With extent 100 and spacing
            // 1, objects at offset 0 with centres 4 and 7 give a lower bound of 7. An object at
            // offset 92 with size 8 and centre 95.5 gives an upper bound of 95.5.
            if (offset <= 0 && c.centre[a] < half[a]) lower[a] = std::max(lower[a], c.centre[a]);
            if (offset + extentOfBox >= extent[a] && c.centre[a] > half[a]) upper[a] = std::min(upper[a], c.centre[a]);
        }
        // A later entry of the same label replaces the earlier one's values.
        if (seen[l]) {
            for (StObjectCentre& e : centres)
                if (e.label == l) e = c;
        } else {
            centres.push_back(c);
        }
        seen[l] = 1;
        ++count;
    }
    // A label without an object entry counts with centre, offset and size 0
    // in the bounds: it can only raise a lower bound to 0.
    bool gap = false;
    // Label 0 is left out because the background has no object entry. The search ends at the first
    // gap, as one suffices.
    for (std::uint32_t l = 1; l < m_nLabels && !gap; ++l) gap = !seen[l];
    if (gap)
        for (int a = 0; a < 3; ++a)
            if (0.0 < half[a]) lower[a] = std::max(lower[a], 0.0);
    // A second pass, since each centre has to be compared with the final bounds. Both comparisons
    // are strict, so the object that sets a bound is itself outside. Labels without voxels or on
    // the border keep the flag 0.
    for (const StObjectCentre& c : centres) {
        if (m_voxels[c.label] == 0 || m_onBorder[c.label]) continue;
        bool inside = true;
        for (int a = 0; a < 3; ++a) inside = inside && lower[a] < c.centre[a] && c.centre[a] < upper[a];
        m_minusSampled[c.label] = inside ? 1 : 0;
    }
    m_nObjects = count;
    m_nRemoved = 0;
    m_nRemaining = count;
    // Only the flags are built here. The removed and remaining counts describe the unfiltered
    // objects until SetParameters runs, directly or at the end of a filter pass.
    UpdateAccepted();
}

// Both volume limits are inclusive and apply to voxel counts, not to physical volumes: with limits
// 100 and 200, an object of 200 voxels passes and one of 201 fails. A label without voxels is
// rejected even when the minimum is 0. This covers the background too, since ObjectLabel refuses 0
// and m_voxels[0] stays 0.
bool CObjectSizeAlgotithm::IsLabelAccepted(std::uint32_t label) const {
    if (label >= m_nLabels) return false;
    const std::uint32_t v = m_voxels[label];
    if (v == 0 || v < m_parameters.MinVolume || v > m_parameters.MaxVolume) return false;
    const double s = m_sphericity[label];
    // The negated form also rejects a sphericity that is NaN.
    if (!(m_parameters.MinSphericity <= s && s <= m_parameters.MaxSphericity)) return false;
    switch (m_parameters.ObjectType) {
        case EObjectType::All: return true;
        case EObjectType::Border: return m_onBorder[label] != 0;
        case EObjectType::NonBorder: return m_onBorder[label] == 0;
        case EObjectType::MinusSampled: return m_minusSampled[label] != 0;
        default: return false;
    }
}

// Has to run after every change of the limits, because the pixel loops read only these flags.
void CObjectSizeAlgotithm::UpdateAccepted() {
    m_accepted.assign(m_nLabels, 0);
    for (std::uint32_t l = 0; l < m_nLabels; ++l) m_accepted[l] = IsLabelAccepted(l) ? 1 : 0;
}

// Returns the number of removed objects: of 10 objects with 7 accepted, 3 are removed. No pixel is
// touched; the new flags take effect in the next pass.
std::uint32_t CObjectSizeAlgotithm::SetParameters(const StObjectSizeParameters& parameters) {
    m_parameters = parameters;
    UpdateAccepted();
    std::uint32_t remaining = 0;
    for (std::uint32_t l = 1; l < m_nLabels; ++l) remaining += m_accepted[l] ? 1u : 0u;
    m_nRemaining = remaining;
    m_nRemoved = m_nObjects - remaining;
    return m_nRemoved;
}

template <class T>
void CObjectSizeAlgotithm::Filter(const T* in, T* out, std::uint64_t count) {
    // With the background as the only label nothing is written, so the output keeps its previous
    // content.
    if (m_nLabels <= 1) return;
    const std::uint64_t n = m_nLabels;
    const char* accepted = m_accepted.data();
    for (std::uint64_t i = 0; i < count; ++i) {
        const T v = in[i];
        // A value beyond the tables is not written at all: the output element keeps what it held.
        // When in and out are the same buffer, such a value therefore survives.
        if (v < n) out[i] = accepted[v] ? v : T(0);
    }
    // Brings the counts in line with the pass just made. It comes after the loop because it
    // refills the table that accepted points to.
    SetParameters(m_parameters);
}

void CObjectSizeAlgotithm::FilterLabelBuffer(const std::uint8_t* in, std::uint8_t* out, std::uint64_t count) {
    Filter(in, out, count);
}
void CObjectSizeAlgotithm::FilterLabelBuffer(const std::uint16_t* in, std::uint16_t* out, std::uint64_t count) {
    Filter(in, out, count);
}
void CObjectSizeAlgotithm::FilterLabelBuffer(const std::uint32_t* in, std::uint32_t* out, std::uint64_t count) {
    Filter(in, out, count);
}

// Sizes and types must agree, as one element type serves both images. As in Filter, pixels with
// labels beyond the tables are skipped, so the output should already hold defined values there.
void CObjectSizeAlgotithm::FilterLabels(const IImage& in, IImage& out) {
    if (!(in.Size() == out.Size())) throw CException(c_szFilterLabels, "Image Sizes do not match!", nullptr);
    if (in.Type() != out.Type()) throw CException(c_szFilterLabels, "Image Types do not match!", nullptr);
    if (m_nLabels <= 1) return;
    auto walk = [&](auto tag) {
        using T = typename decltype(tag)::type;
        const std::uint64_t n = m_nLabels;
        const char* accepted = m_accepted.data();
        ForEachLinePair<T, T>(in, out, [&](const T* s, std::int64_t ss, T* t, std::int64_t ts, std::int64_t count) {
            // Input and output may have different steps, so the simple loop needs both to be
            // contiguous.
            if (ss == 1 && ts == 1) {
                for (std::int64_t i = 0; i < count; ++i) {
                    const T v = s[i];
                    if (v < n) t[i] = accepted[v] ? v : T(0);
                }
            } else {
                for (std::int64_t i = 0; i < count; ++i) {
                    const T v = s[i * ss];
                    if (v < n) t[i * ts] = accepted[v] ? v : T(0);
                }
            }
        });
        SetParameters(m_parameters);
    };
    switch (ElementWidth(in)) {
        case 1: walk(std::type_identity<std::uint8_t>{}); break;
        case 2: walk(std::type_identity<std::uint16_t>{}); break;
        case 4: walk(std::type_identity<std::uint32_t>{}); break;
        default: break;
    }
}

// Gives the accepted labels the numbers 1, 2, 3 and so on in ascending order and clears the rest.
// If only 2 and 5 of five labels are accepted, 2 becomes 1, 5 becomes 2, and the result is 2. The
// result counts accepted labels in the tables, whether or not they occur in this image.
std::uint32_t CObjectSizeAlgotithm::RenumberLabels(IImage& image) {
    auto renumber = [&](auto tag) -> std::uint32_t {
        using T = typename decltype(tag)::type;
        // The whole image is checked before the first write. An error thus leaves it unchanged,
        // and each lookup below stays inside the table.
        const std::uint32_t largest = LargestOf<T>(image);
        if (largest >= m_nLabels)
            throw CException(c_szRenumberLabels,
                             CString("The image holds the label %1, beyond the %2 labels of its object features.")
                                 .Arg(static_cast<std::uint64_t>(largest))
                                 .Arg(static_cast<std::uint64_t>(m_nLabels))
                                 .c_str(),
                             nullptr);
        std::vector<T> table(m_nLabels, T(0));
        T k = 0;
        // A new number is never larger than the old label, because label 0 is not accepted. It
        // therefore fits T when the image has the pixel type the tables were built for.
        for (std::uint32_t l = 0; l < m_nLabels; ++l) table[l] = m_accepted[l] ? ++k : T(0);
        if (!table.empty()) table[0] = 0;
        const T* lut = table.data();
        ForEachLineWritable<T>(image, [&](T* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
            if (step == 1) {
                for (std::int64_t i = 0; i < n; ++i) line[i] = lut[line[i]];
            } else {
                for (std::int64_t i = 0; i < n; ++i) line[i * step] = lut[line[i * step]];
            }
        });
        return k;
    };
    // An unsupported element width leaves the image unchanged and reports 0 labels.
    switch (ElementWidth(image)) {
        case 1: return renumber(std::type_identity<std::uint8_t>{});
        case 2: return renumber(std::type_identity<std::uint16_t>{});
        case 4: return renumber(std::type_identity<std::uint32_t>{});
        default: return 0;
    }
}

}  // namespace zarn
