// Helpers of the subfield features (see the header).
#include "Xelo/Algorithm/Measurement/SubfieldHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"

namespace Xelo {

namespace {

// The type is compared exactly, so a value of a class derived from CValueMap fails as well as a
// null. The code below tests with this before it calls Map().
bool IsMap(const TELV::CValue* v) { return v != nullptr && v->Type() == typeid(TELV::CValueMap); }

// The value of a numeric leaf as a double; false for any other value.
bool Number(const TELV::CValue* v, double& out) {
    // On false, out keeps what the caller preset: FillFeatureList relies on this to leave size and
    // step at 0 when their entries are not numeric.
    if (v == nullptr) return false;
    if (v->Type() == typeid(TELV::CValueDouble)) {
        out = v->Double();
        return true;
    }
    if (v->Type() == typeid(TELV::CValueLong)) {
        out = static_cast<double>(v->Long());
        return true;
    }
    return false;
}

// Shared body of both fill_featurelist overloads; lookup takes the map of one box and returns the
// feature's value or null. The lists grow in pairs, so the n-th value belongs to the n-th origin,
// which draw_subfield_feature needs.
template <class Lookup>
void FillFeatureList(std::list<double>& values, std::list<std::list<int>>& origins, const TELV::CValueMap& record,
                     double& size, double& step, Lookup lookup) {
    // Clearing first means a feature found in no box leaves the lists empty, which
    // MapMeasurementToImage reports as an error.
    values.clear();
    origins.clear();
    size = step = 0;
    for (auto it = record.begin(); it != record.end(); ++it) {
        const std::string key = it.Key().ToString();
        if (key == CSubfieldFeatures::c_sSubfieldSizeId) {
            Number(it.Value(), size);
        } else if (key == CSubfieldFeatures::c_sSubfieldStepId) {
            Number(it.Value(), step);
        } else if (IsMap(it.Value())) {
            std::list<int> origin = CSubfieldHelpers::text2coord(key);
            // This sorts out maps that are no boxes: for "statistics", text2coord skips the "s",
            // finds no number in the rest and returns an empty list.
            if (origin.size() != 2 && origin.size() != 3) continue;
            double v = 0;
            // A box without a numeric value for the feature adds neither value nor origin, so the
            // pairing holds.
            if (!Number(lookup(it.Value()->Map()), v)) continue;
            values.push_back(v);
            origins.push_back(std::move(origin));
        }
    }
}

}  // namespace

// A length of 10 at spacing 4 gives 2.5 + 0.5 = 3 pixels. A length of 1 gives 0.75, cut to 0, so
// callers must check for at least one pixel.
std::int64_t CSubfieldHelpers::ToPixel(double length, double spacing) {
    if (spacing <= 0) spacing = 1.0;
    return static_cast<std::int64_t>(length / spacing + 0.5);
}

TELV::CSize* CSubfieldHelpers::gen_subfieldsize(std::int64_t ex, std::int64_t ey, std::int64_t ez, int dimension) {
    return dimension == 2 ? new TELV::CSize(ex, ey) : new TELV::CSize(ex, ey, ez);
}

// The subfield must come with its size set and the source's pixel type, and its box must lie
// inside the source; neither is tested here.
void CSubfieldHelpers::get_subfield(TELV::CImage& subfield, const TELV::CImage& source, std::int64_t x0,
                                    std::int64_t y0, std::int64_t z0) {
    const TELV::CSize& n = subfield.Size();
    const std::uint64_t dim = n.Dim();
    if (dim != 2 && dim != 3) return;
    const std::int64_t depth = dim == 3 ? n.z : 1;
    const std::size_t pixel = static_cast<std::size_t>(source.Type().BytesPerPixel());
    const TELV::CSize& ss = source.Stride();
    const TELV::CSize& ds = subfield.Stride();
    const unsigned char* from = source.Access().Ptr();
    unsigned char* to = subfield.Access().Ptr();
    // With a z stride of 0, z0 does not move the address in a source that is not 3D.
    const std::int64_t sz = source.Size().Dim() == 3 ? ss.z : 0;
    for (std::int64_t k = 0; k < depth; ++k)
        for (std::int64_t j = 0; j < n.y; ++j) {
            // Strides count bytes. With x0 = 2, y0 = 1, j = 3 and strides of 1 and 100, the row
            // starts at 2 + 4 * 100 = 402.
            const unsigned char* s = from + x0 * ss.x + (y0 + j) * ss.y + (z0 + k) * sz;
            unsigned char* d = to + j * ds.y + (dim == 3 ? k * ds.z : 0);
            // A whole row can be copied at once only if the pixels lie without gaps in both
            // images; otherwise each pixel is copied by its own stride.
            if (ss.x == static_cast<std::int64_t>(pixel) && ds.x == static_cast<std::int64_t>(pixel)) {
                std::memcpy(d, s, pixel * static_cast<std::size_t>(n.x));
            } else {
                for (std::int64_t i = 0; i < n.x; ++i) std::memcpy(d + i * ds.x, s + i * ss.x, pixel);
            }
        }
}

const TELV::CValue* CSubfieldHelpers::getvalue_path(const TELV::CValueMap* map, const TELV::CValue_Path& path) {
    if (map == nullptr || !map->HasEntry(path)) return nullptr;
    return map->Entry(path, false);
}

// An entry's map is searched before its next sibling, so a match deep in an earlier entry wins
// over one at the top level further on. The match may itself be a map; Number then rejects it and
// the box is skipped.
const TELV::CValue* CSubfieldHelpers::getvalue_recursive(const TELV::CValueMap* map, const char* name) {
    if (map == nullptr || name == nullptr) return nullptr;
    for (auto it = map->begin(); it != map->end(); ++it) {
        if (std::strcmp(it.Key().ToString(), name) == 0) return it.Value();
        if (IsMap(it.Value()))
            if (const TELV::CValue* found = getvalue_recursive(it.Value()->Map(), name)) return found;
    }
    return nullptr;
}

// With width 3, x = 5, y = 40 and z = -1 give "(005,040)". A number longer than the width is kept
// whole.
std::string CSubfieldHelpers::coord2text(int x, int y, int z, int width) {
    auto pad = [&](int v) {
        std::string s = std::to_string(v);
        if (width > 0 && static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
        return s;
    };
    return "(" + pad(x) + "," + pad(y) + (z < 0 ? "" : "," + pad(z)) + ")";
}

// Reverses coord2text: in "(005,040)" the bracket is skipped and 5 read, then the comma is skipped
// and 40 read; after the closing bracket no number follows and the loop ends.
std::list<int> CSubfieldHelpers::text2coord(const std::string& text) {
    std::list<int> out;
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        if (*p == '\0') break;
        ++p;  // one character
        char* end = nullptr;
        // strtol signals overflow through errno but never resets it, so an old error would
        // otherwise end the list early.
        errno = 0;
        // Base 10 must be explicit, because base 0 would read the padded "010" as octal 8.
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno != 0) break;
        out.push_back(static_cast<int>(v));
        p = end;
    }
    return out;
}

void CSubfieldHelpers::add_subfield_limits(TELV::CValueMap* map, const TELV::CBox& box, int dimension) {
    // Tested before the new map is allocated, so the exception leaks nothing.
    if (map == nullptr)
        throw TELV::CException(TELV_EXLOC0("Xelo::CSubfieldHelpers::add_subfield_limits"), "Invalid subfield map pointer.");
    static const char* const names[3][2] = {{"x0", "x1"}, {"y0", "y1"}, {"z0", "z1"}};
    auto* area = new TELV::CValueMap();
    const TELV::CPos p0 = box.Point0(), p1 = box.Point1();
    for (int a = 0; a < dimension && a < 3; ++a) {
        area->SetEntry(TELV::CValue_Key(names[a][0]), new TELV::CValueLong(static_cast<std::int32_t>(p0[a])));
        area->SetEntry(TELV::CValue_Key(names[a][1]), new TELV::CValueLong(static_cast<std::int32_t>(p1[a])));
    }
    map->SetEntry(TELV::CValue_Key("Evaluated area"), area);
}

void CSubfieldHelpers::fill_featurelist(std::list<double>& values, std::list<std::list<int>>& origins,
                                        const TELV::CValueMap& record, const TELV::CValue_Path& feature, double& size,
                                        double& step) {
    FillFeatureList(values, origins, record, size, step,
                    [&](const TELV::CValueMap* m) { return getvalue_path(m, feature); });
}

void CSubfieldHelpers::fill_featurelist(std::list<double>& values, std::list<std::list<int>>& origins,
                                        const TELV::CValueMap& record, const char* feature, double& size,
                                        double& step) {
    FillFeatureList(values, origins, record, size, step,
                    [&](const TELV::CValueMap* m) { return getvalue_recursive(m, feature); });
}

void CSubfieldHelpers::draw_subfield_feature(TELV::CImage& map, const std::list<std::list<int>>& origins,
                                             const std::list<double>& values, int ex, int ey, int ez, int, int, int) {
    static const char* const function = "Xelo::CSubfieldHelpers::draw_subfield_feature";
    // The loop below moves both iterators together but tests only the end of origins, so the
    // counts must match.
    if (origins.size() != values.size())
        throw XELO_EXCEPTION(function)("Inconsistent subfield features and coordinates detected.");
    if (map.Type() != TELV::IMAGE_GREY_F) throw XELO_EXCEPTION(function)("Subfield features map must be a float-type image.");
    const TELV::CSize& n = map.Size();
    const std::uint64_t dim = n.Dim();
    if (dim != 2 && dim != 3) return;
    const TELV::CSize& s = map.Stride();
    unsigned char* base = map.Access().Ptr();
    auto value = values.begin();
    // Boxes are painted in list order, so where they overlap the later one wins: with extent 10
    // and origins 0 and 5, pixels 5 to 9 hold the second value.
    for (auto origin = origins.begin(); origin != origins.end(); ++origin, ++value) {
        const float v = static_cast<float>(*value);
        auto c = origin->begin();
        // Each origin must hold at least x; a missing y counts as 0, and z is read only for a 3D
        // map.
        const std::int64_t ox = *c++, oy = c != origin->end() ? *c++ : 0;
        const std::int64_t oz = dim == 3 && c != origin->end() ? *c : 0;
        // Boxes are clipped to the map (a border may move them before it).
        const std::int64_t x0 = std::max<std::int64_t>(ox, 0), x1 = std::min<std::int64_t>(n.x, ox + ex);
        // An origin moved to -5 by the border, with extent 10, fills 0 to 4. A box wholly outside
        // the map gives an empty range and paints nothing.
        const std::int64_t y0 = std::max<std::int64_t>(oy, 0), y1 = std::min<std::int64_t>(n.y, oy + ey);
        const std::int64_t z0 = dim == 3 ? std::max<std::int64_t>(oz, 0) : 0;
        const std::int64_t z1 = dim == 3 ? std::min<std::int64_t>(n.z, oz + ez) : 1;
        for (std::int64_t z = z0; z < z1; ++z)
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = x0; x < x1; ++x)
                    std::memcpy(base + x * s.x + y * s.y + (dim == 3 ? z * s.z : 0), &v, sizeof v);
    }
}

// Size is a length along x only. Boxes of 10 pixels on every axis at spacing 1, 1, 5 have size 10,
// from which z would come out as 2, so stored extents take precedence, axis by axis.
void CSubfieldHelpers::BoxExtents(const TELV::CValueMap& record, double size, const double spacing[3],
                                  std::int64_t out[3]) {
    static const char* const axes[3] = {"x", "y", "z"};
    const TELV::CValue* stored = record.Entry(TELV::CValue_Key(CSubfieldFeatures::c_sSubfieldExtentId.c_str(), true, true));
    for (int a = 0; a < 3; ++a) {
        out[a] = ToPixel(size, spacing[a]);
        double v = 0;
        if (IsMap(stored) && Number(stored->Map()->Entry(TELV::CValue_Key(axes[a])), v))
            out[a] = static_cast<std::int64_t>(v);
    }
}

// Joins the keys of the path for the message about a feature that was not found; an empty path
// gives an empty text.
std::string CSubfieldHelpers::FeatureText(const TELV::CValue_Path& feature) {
    std::string text;
    for (unsigned i = 0; i < feature.Size(); ++i) {
        if (i) text += TELV::CValue_Path::DELIMITER;
        text += feature.Key(i).ToString();
    }
    return text;
}

}  // namespace Xelo
