/*
 * Reads and writes the descriptive attributes of an image, all held in the map that
 * image.Attributes() returns. Setters create value objects and hand them to that map; getters for
 * fixed keys accept an entry only when its class is exactly the expected one. File-local helpers
 * do the shared work of finding entries by class, building texts and handling the named groups.
 * Apart from the key constants and two dummy outputs no state is kept here, so calls on different
 * images do not affect each other. A separate function picks a metric unit for a length.
 */
#include "korlib2image/Image/CZarnHeaderTools.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

// The key constants are built right after the predefined pixel types, before
// the library's other static objects, so that those may use them.
#define TELV_KEY_INIT __attribute__((init_priority(210)))

namespace TELV {

TELV_KEY_INIT const CString CZarnHeaderTools::c_sMetaMinMax("MINMAX");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sMetaMinMaxImag("MINMAXIMAG");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagMeta("MetaInfo");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagImage("Image");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagFeatures("Features");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagRotMean("RotationMeans");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sSpacing("Spacing");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sOffset("Offset");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sHistory("History");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sCreator("Creator");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sDescription("Description");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sFilename("Filename");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sContentType("ContentType");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sContentTypeLabeled("Labeled");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sLabels("No. of Labels");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sMaxLabel("Max. Label");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sContentTypeDistances("Distances");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sMaxDistance("Max. distance");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sContentTypeSemantic("Semantic");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sSemanticInfo("Semantic Info Key");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sContentTypeSpectral("SpectralData");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sContentTypeAutocovariance("Autocovariance");
TELV_KEY_INIT const CString CZarnHeaderTools::c_sContentTypeGradient("Gradient");
// These keys are joined from the constants above, here to "Image/Creator". Objects of equal
// priority are built in the order they are defined in a file, so the parts must stay above the
// joined keys.
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagCreator(c_sTagImage + "/" + c_sCreator);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagDescription(c_sTagImage + "/" + c_sDescription);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagHistory(c_sTagImage + "/" + c_sHistory);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagSpacing(c_sTagImage + "/" + c_sSpacing);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagOffset(c_sTagImage + "/" + c_sOffset);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagContentType(c_sTagImage + "/" + c_sContentType);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagLabels(c_sTagImage + "/" + c_sLabels);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagSemanticInfo(c_sTagImage + "/" + c_sSemanticInfo);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagMaxLabel(c_sTagImage + "/" + c_sMaxLabel);
TELV_KEY_INIT const CString CZarnHeaderTools::c_sTagDistances(c_sTagImage + "/" + c_sMaxDistance);

// Callers that leave out y or z share these two variables, so their values carry no meaning
// between calls.
double CZarnHeaderTools::g_dSpacingDummy = 0.0;
std::uint32_t CZarnHeaderTools::g_nOffsetDummy = 0;

namespace {

// The entry at key when it is exactly of class T, else null.
template <class T>
const CValue* ExactEntry(const CValueMap& map, const CValue_Key& key) {
    const CValue* e = map.Entry(key, false);
    // The class must match exactly: an entry of a class derived from T is turned away like a
    // missing one.
    if (e == nullptr || e->Type() != typeid(T)) return nullptr;
    return e;
}

// The same test for a map that may be changed; GroupMap, EmptyMapAt and AddToHistory edit the
// entry they find.
template <class T>
CValue* ExactEntry(CValueMap& map, const CValue_Key& key) {
    CValue* e = map.Entry(key, false);
    if (e == nullptr || e->Type() != typeid(T)) return nullptr;
    return e;
}

// Length 0 turns into NPOS, which stands for the whole text: ("abcdef", 3) gives "abc" and
// ("abcdef", 0) gives "abcdef". The caller must give the new object an owner, either an attribute
// map or a smart pointer.
CValueString* NewText(const char* text, std::uint32_t length) {
    return new CValueString(text, length == 0 ? CString::NPOS : static_cast<std::size_t>(length));
}

// The map at key when it is exactly a CValueMap, else a new empty map stored there.
CValueMap* GroupMap(CValueMap& attributes, const CString& key) {
    CValue* e = ExactEntry<CValueMap>(attributes, CValue_Key(key));
    if (e != nullptr) return e->Map();
    auto* m = new CValueMap();
    // The map keeps this very object, not a copy, which is why m can be returned and filled
    // afterwards.
    attributes.SetEntry(CValue_Key(key), m);
    return m;
}

// Empties the map at key when it is exactly a CValueMap, else stores a new empty one.
CValueMap* EmptyMapAt(CValueMap& attributes, const CString& key) {
    CValue* e = ExactEntry<CValueMap>(attributes, CValue_Key(key));
    if (e != nullptr) {
        // Old axes have to go before new ones are written. On a two-dimensional image SetSpacing
        // writes only x and y, so a z from earlier would otherwise stay in the map.
        e->Map()->Clear();
        return e->Map();
    }
    auto* m = new CValueMap();
    attributes.SetEntry(CValue_Key(key), m);
    return m;
}

// Stores one named value in a group and creates the group on first use. The clone leaves the
// caller's value independent of the image.
void SetGroupEntry(IImage& image, const CString& group, const char* name, const CValue& value) {
    CValueMap* g = GroupMap(image.Attributes(), group);
    g->SetEntry(CValue_Key(name), value.Clone(CValue::TF_NONE));
}

// Counterpart of SetGroupEntry that never creates the group. A null or empty name counts as not
// found and is turned away before a key is built from it.
bool GetGroupEntry(const IImage& image, const CString& group, const char* name, CValue& value) {
    if (name == nullptr || *name == '\0') return false;
    const CValue* g = ExactEntry<CValueMap>(image.Attributes(), CValue_Key(group));
    if (g == nullptr) return false;
    const CValue* e = g->Map()->Entry(CValue_Key(name), false);
    if (e == nullptr) return false;
    // The entry may be of any class here, unlike in the getters for fixed keys, since the group
    // stores whatever value it was given.
    value.Copy(*e, CValue::TF_NONE, true);
    return true;
}

// Shared by GetNumberOfLabels and GetMaxLabel. A number stored as a double or as text is reported
// as absent, because only a CValueLong is accepted.
bool ReadLong(const IImage& image, const CString& key, std::uint64_t& out) {
    const CValue* e = ExactEntry<CValueLong>(image.Attributes(), CValue_Key(key));
    if (e == nullptr) return false;
    out = static_cast<std::uint64_t>(static_cast<std::int64_t>(e->Long()));
    return true;
}

// One row of the unit table. The range includes lower and excludes upper, and lower is also the
// size of one unit in metres, by which GetUnitSymbol divides.
struct StUnit {
    const char* symbol;
    double lower;
    double upper;
};

// The rows run from large to small, and each upper equals the lower of the row before, so there
// are no gaps between units. The smallest unit must stay last, because GetUnitSymbol falls back to
// the last row.
const StUnit c_units[] = {
    {"km", 1000.0, DBL_MAX}, {"m", 1.0, 1000.0},     {"cm", 0.01, 1.0},     {"mm", 0.001, 0.01},
    {"um", 1e-6, 0.001},     {"nm", 1e-9, 1e-6},     {"pm", 1e-12, 1e-9},   {"fm", 1e-15, 1e-12},
    {"am", 1e-18, 1e-15},    {"zm", 1e-21, 1e-18},
};

}  // namespace

void CZarnHeaderTools::SetCreator(IImage& image, const char* text, std::uint32_t length) {
    image.Attributes().SetEntry(CValue_Key(c_sTagCreator), NewText(text, length));
}

void CZarnHeaderTools::SetDescription(IImage& image, const char* text, std::uint32_t length) {
    image.Attributes().SetEntry(CValue_Key(c_sTagDescription), NewText(text, length));
}

// Writes the type text alone. SetNumberOfLabels, SetSemanticInfo and SetMaxDistance write their
// own content type along with their data, so they need no call to this.
void CZarnHeaderTools::SetContentType(IImage& image, const char* text, std::uint32_t length) {
    image.Attributes().SetEntry(CValue_Key(c_sTagContentType), NewText(text, length));
}

// Unlike AddToHistory, this drops the text stored so far.
void CZarnHeaderTools::ReplaceHistory(IImage& image, const char* text, std::uint32_t length) {
    image.Attributes().SetEntry(CValue_Key(c_sTagHistory), NewText(text, length));
}

void CZarnHeaderTools::AddToHistory(IImage& image, const CValueString& text) {
    CValue* e = ExactEntry<CValueString>(image.Attributes(), CValue_Key(c_sTagHistory));
    if (e != nullptr) {
        // This is a reference to the stored string, so the changes below take effect in the image
        // without another SetEntry.
        CString& h = e->String();
        // An empty history takes the text as it is, so that it does not start with a space. With
        // "load" stored, adding "scale" gives "load scale".
        if (h.empty()) {
            h = text.String();
        } else {
            h.append(" ");
            h.append(text.String());
        }
        return;
    }
    // Reached when there is no history yet or when the entry is not exactly a CValueString; in the
    // second case the new text takes its place.
    image.Attributes().SetEntry(CValue_Key(c_sTagHistory), new CValueString(text.String()));
}

void CZarnHeaderTools::AddToHistory(IImage& image, const char* text, std::uint32_t length) {
    // The other overload only copies the characters, so this temporary object still belongs here
    // and is freed on return, even if an exception is thrown.
    const std::unique_ptr<CValueString> s(NewText(text, length));
    AddToHistory(image, *s);
}

// The text getters all end here. Their CString keys convert to the plain character pointer this
// takes.
bool CZarnHeaderTools::TryReadAttribute(const IImage& image, const char* key, std::string& text) {
    const CValue* e = ExactEntry<CValueString>(image.Attributes(), CValue_Key(key));
    if (e == nullptr) return false;
    // Passing the size copies the full string, even if it holds a zero character.
    text.assign(e->String().data(), e->String().size());
    return true;
}

bool CZarnHeaderTools::GetCreator(const IImage& image, std::string& text) {
    return TryReadAttribute(image, c_sTagCreator, text);
}

bool CZarnHeaderTools::GetHistory(const IImage& image, std::string& text) {
    return TryReadAttribute(image, c_sTagHistory, text);
}

bool CZarnHeaderTools::GetDescription(const IImage& image, std::string& text) {
    return TryReadAttribute(image, c_sTagDescription, text);
}

bool CZarnHeaderTools::GetContentType(const IImage& image, std::string& text) {
    return TryReadAttribute(image, c_sTagContentType, text);
}

// Writes one double for each axis the image has. For a two-dimensional image the z argument is
// ignored and no "z" entry is made, which matches what GetSpacing asks for.
void CZarnHeaderTools::SetSpacing(IImage& image, double x, double y, double z) {
    CValueMap* m = EmptyMapAt(image.Attributes(), c_sTagSpacing);
    const std::uint64_t d = image.Size().Dim();
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::CZarnHeaderTools::SetSpacing"),
                         (std::string("unsupported image dimension = ") + std::to_string(d)).c_str());
    if (d == 3) m->SetEntry(CValue_Key("z"), new CValueDouble(z));
    if (d >= 2) m->SetEntry(CValue_Key("y"), new CValueDouble(y));
    m->SetEntry(CValue_Key("x"), new CValueDouble(x));
}

// Works like SetSpacing but stores CValueLong entries, the only class GetOffset accepts.
void CZarnHeaderTools::SetOffset(IImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    CValueMap* m = EmptyMapAt(image.Attributes(), c_sTagOffset);
    const std::uint64_t d = image.Size().Dim();
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::CZarnHeaderTools::SetOffset"), "Unsupported image dimension!");
    // The cast to signed keeps the bit pattern and GetOffset casts back: 3000000000 is stored as
    // -1294967296 and read as 3000000000 again.
    if (d == 3) m->SetEntry(CValue_Key("z"), new CValueLong(static_cast<std::int32_t>(z)));
    if (d >= 2) m->SetEntry(CValue_Key("y"), new CValueLong(static_cast<std::int32_t>(y)));
    m->SetEntry(CValue_Key("x"), new CValueLong(static_cast<std::int32_t>(x)));
}

// Needs an entry for every axis the image has and fails if one is absent or not a CValueDouble.
// Outputs for axes the image lacks keep the caller's values, so they can be preset with a default.
bool CZarnHeaderTools::GetSpacing(const IImage& image, double& x, double& y, double& z) {
    const CValue* e = ExactEntry<CValueMap>(image.Attributes(), CValue_Key(c_sTagSpacing));
    if (e == nullptr) return false;
    const CValueMap& m = *e->Map();
    const std::uint64_t d = image.Size().Dim();
    // This test comes after the lookup, so an image without spacing gives false whatever its
    // dimension, and only one that has a spacing map can throw.
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::CZarnHeaderTools::GetSpacing"), "Unsupported image dimension!");
    // A null pointer here means either that the axis is not needed or that its entry is unusable;
    // the test of d on the next line tells the two apart.
    const CValue* ez = d == 3 ? ExactEntry<CValueDouble>(m, CValue_Key("z")) : nullptr;
    if (d == 3 && ez == nullptr) return false;
    const CValue* ey = d >= 2 ? ExactEntry<CValueDouble>(m, CValue_Key("y")) : nullptr;
    if (d >= 2 && ey == nullptr) return false;
    const CValue* ex = ExactEntry<CValueDouble>(m, CValue_Key("x"));
    if (ex == nullptr) return false;
    // Outputs are written only once all needed entries are found. Moving an assignment up would
    // leave half-updated results when a later axis is missing.
    x = ex->Double();
    if (d >= 2) y = ey->Double();
    if (d == 3) z = ez->Double();
    return true;
}

// Follows the same steps as GetSpacing, with CValueLong entries: all lookups first, then the
// outputs.
bool CZarnHeaderTools::GetOffset(const IImage& image, std::uint32_t& x, std::uint32_t& y, std::uint32_t& z) {
    const CValue* e = ExactEntry<CValueMap>(image.Attributes(), CValue_Key(c_sTagOffset));
    if (e == nullptr) return false;
    const CValueMap& m = *e->Map();
    const std::uint64_t d = image.Size().Dim();
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::CZarnHeaderTools::GetOffset"), "Unsupported image dimension!");
    const CValue* ez = d == 3 ? ExactEntry<CValueLong>(m, CValue_Key("z")) : nullptr;
    if (d == 3 && ez == nullptr) return false;
    const CValue* ey = d >= 2 ? ExactEntry<CValueLong>(m, CValue_Key("y")) : nullptr;
    if (d >= 2 && ey == nullptr) return false;
    const CValue* ex = ExactEntry<CValueLong>(m, CValue_Key("x"));
    if (ex == nullptr) return false;
    // Undoes the signed cast made by SetOffset.
    x = static_cast<std::uint32_t>(ex->Long());
    if (d >= 2) y = static_cast<std::uint32_t>(ey->Long());
    if (d == 3) z = static_cast<std::uint32_t>(ez->Long());
    return true;
}

// Marks the image as "Labeled" and stores the count together, so that the content type and the
// number agree. The entry is 32 bits wide, so only the low 32 bits of the count are kept.
void CZarnHeaderTools::SetNumberOfLabels(IImage& image, std::uint64_t count) {
    CValueMap& a = image.Attributes();
    a.SetEntry(CValue_Key(c_sTagContentType), new CValueString(c_sContentTypeLabeled));
    a.SetEntry(CValue_Key(c_sTagLabels), new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(count))));
}

// Looks at the count entry alone and does not check that the content type is "Labeled".
bool CZarnHeaderTools::GetNumberOfLabels(const IImage& image, std::uint64_t& count) {
    return ReadLong(image, c_sTagLabels, count);
}

// Sets three entries that belong together: the content type "Semantic", the highest label and a
// clone of the info map. The caller keeps its own map. As with the label count, the low 32 bits of
// maxLabel are stored.
void CZarnHeaderTools::SetSemanticInfo(IImage& image, const CValueMap& info, std::uint64_t maxLabel) {
    CValueMap& a = image.Attributes();
    a.SetEntry(CValue_Key(c_sTagContentType), new CValueString(c_sContentTypeSemantic));
    a.SetEntry(CValue_Key(c_sTagMaxLabel),
               new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(maxLabel))));
    a.SetEntry(CValue_Key(c_sTagSemanticInfo), info.Clone(CValue::TF_NONE));
}

bool CZarnHeaderTools::GetMaxLabel(const IImage& image, std::uint64_t& label) {
    return ReadLong(image, c_sTagMaxLabel, label);
}

// The stored entry must be a map, but info may be any CValue; Copy fills it from the map.
bool CZarnHeaderTools::GetSemanticInfo(const IImage& image, CValue& info) {
    const CValue* e = ExactEntry<CValueMap>(image.Attributes(), CValue_Key(c_sTagSemanticInfo));
    if (e == nullptr) return false;
    info.Copy(*e, CValue::TF_NONE, true);
    return true;
}

// Sets the content type to "Distances" as well, replacing a type such as "Labeled" that was set
// before.
void CZarnHeaderTools::SetMaxDistance(IImage& image, double distance) {
    CValueMap& a = image.Attributes();
    a.SetEntry(CValue_Key(c_sTagContentType), new CValueString(c_sContentTypeDistances));
    a.SetEntry(CValue_Key(c_sTagDistances), new CValueDouble(distance));
}

// Only a CValueDouble is accepted, so a distance stored as a whole number is not found.
bool CZarnHeaderTools::GetMaxDistance(const IImage& image, double& distance) {
    const CValue* e = ExactEntry<CValueDouble>(image.Attributes(), CValue_Key(c_sTagDistances));
    if (e == nullptr) return false;
    distance = e->Double();
    return true;
}

// This setter and the two after it differ only in the group they pass on, so equal names in
// different groups do not collide.
void CZarnHeaderTools::SetMetaInfo(IImage& image, const char* name, const CValue& value) {
    SetGroupEntry(image, c_sTagMeta, name, value);
}

void CZarnHeaderTools::SetFeatures(IImage& image, const char* name, const CValue& value) {
    SetGroupEntry(image, c_sTagFeatures, name, value);
}

void CZarnHeaderTools::SetRotationMean(IImage& image, const char* name, const CValue& value) {
    SetGroupEntry(image, c_sTagRotMean, name, value);
}

// The getters mirror the setters above; a name stored with SetFeatures is found by GetFeatures
// alone.
bool CZarnHeaderTools::GetMetaInfo(const IImage& image, const char* name, CValue& value) {
    return GetGroupEntry(image, c_sTagMeta, name, value);
}

bool CZarnHeaderTools::GetFeatures(const IImage& image, const char* name, CValue& value) {
    return GetGroupEntry(image, c_sTagFeatures, name, value);
}

bool CZarnHeaderTools::GetRotationMean(const IImage& image, const char* name, CValue& value) {
    return GetGroupEntry(image, c_sTagRotMean, name, value);
}

void CZarnHeaderTools::SetAttributes(IImage& image, const CValueMap& attributes) {
    CValueMap& a = image.Attributes();
    a.Copy(attributes, CValue::TF_NONE, true);
    // The removals must follow the merge: this way they take out both what the image held before
    // and what the given map brought in. Keys not listed here, such as the rotation means, stay.
    a.RemoveEntry(CValue_Key(c_sTagContentType));
    a.RemoveEntry(CValue_Key(c_sTagLabels));
    // The content type and the maximum distance are removed under their bare names too, not just
    // under "Image/".
    a.RemoveEntry(CValue_Key(c_sContentType));
    a.RemoveEntry(CValue_Key(c_sTagMeta));
    a.RemoveEntry(CValue_Key(c_sTagFeatures));
    a.RemoveEntry(CValue_Key(c_sMaxDistance));
    a.RemoveEntry(CValue_Key(c_sTagDistances));
}

double CZarnHeaderTools::GetUnitSymbol(double length, std::string& symbol) {
    // NaN fails both comparisons of every row and would otherwise end up silently in the last
    // unit.
    if (!std::isfinite(length))
        throw CException(TELV_EXLOC0("TELV::CZarnHeaderTools::GetUnitSymbol"),
                         "Encountered an invalid floating point value while determining the unit symbol.");
    // Starts at the last row, "zm", which stays chosen when no range fits. Zero gives 0 zm, and
    // 5e-22 gives 0.5 zm.
    const StUnit* unit = &c_units[sizeof c_units / sizeof c_units[0] - 1];
    for (const StUnit& u : c_units) {
        // For 0.25 the rows for km and m fail, and cm fits because 0.01 <= 0.25 < 1; the result is
        // 25 with the symbol "cm".
        if (u.lower <= length && length < u.upper) {
            unit = &u;
            break;
        }
    }
    symbol = unit->symbol;
    // The lower bound is one unit in metres, so 1500 becomes 1.5 with "km".
    return length / unit->lower;
}

}  // namespace TELV
