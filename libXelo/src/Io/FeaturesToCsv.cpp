/*
 * Writes feature trees, axis profiles and feature images as CSV text to a stream the caller
 * supplies. The tree writers pick out top-level entries by key or by value kind and pass them to
 * the cell, row and table writers of CsvOstream.h, which flatten them. Several of those writers
 * are often open on one stream, each with its own line-start flag, so a cell put on the stream
 * directly must bring its own delimiter. Constructing a lineariser already writes its header row,
 * so the order of construction is also the order of output. The CException refusals are raised
 * before the first byte is written.
 */
#include "Xelo/Io/FeaturesToCsv.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Xelo/Io/CsvOstream.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/NumberText.h"
#include "Xelo/Utils/ValueHelper.h"
#include "korlib2core/Value/CValueString.h"

namespace Xelo {

namespace {

using TELV::CValue;
using TELV::CValueMap;
using TELV::CValueVector;

// The locations of the refusals, as the library reports them.
constexpr const char* c_szFeaturesToCsvFile = "libXelo/src/Io/FeaturesToCsv.cpp";
// Fixed numbers rather than __LINE__, so the location an exception reports stays the same when
// code in this file moves.
constexpr std::int32_t c_nSaveObjectFeaturesLine = 105;
constexpr std::int32_t c_nSaveSubfieldFeaturesLine = 250;
constexpr std::int32_t c_nSaveTortuosityFeaturesLine = 430;
constexpr std::int32_t c_nSaveFeatureImageLine = 577;

constexpr char c_cValue = CCsvOStream::s_cValueDelimiter;
constexpr char c_cString = CCsvOStream::s_cStringDelimiter;

// Null answers false here and in IsVector, so the result of a lookup that may find nothing can be
// passed in unchecked, as SaveTortuosityFeatures does.
bool IsMap(const CValue* value) { return value != nullptr && value->Type() == typeid(TELV::CValueMap); }
bool IsVector(const CValue* value) { return value != nullptr && value->Type() == typeid(TELV::CValueVector); }

// The prefixes passed in carry their own separator where it matters: "object " accepts "object 12"
// but not "objects". A text shorter than the prefix simply fails to match.
bool StartsWith(const char* text, const char* start) { return std::strncmp(text, start, std::strlen(start)) == 0; }

// The value of the first entry, in key order, whose key begins with the text
// and whose value is a map; null when there is none.
const CValueMap* FirstMap(const CValueMap& map, const char* start) {
    // Text keys are ordered by length before bytes, so "object 2" is found before "object 10". The
    // result points into the given map and is valid only while that entry exists.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (IsMap(it.Value()) && StartsWith(it.Key().ToString(), start)) return it.Value()->Map();
    return nullptr;
}

// "text"; written to the stream directly.
void PutLabelCell(std::ostream& stream, const std::string& text) {
    // Bypasses every writer's line-start flag, hence the delimiter at the end: a writer still at
    // the start of its line puts none before its first cell. Label "a" followed by a row 1;2 gives
    // "a";1;2.
    stream.put(c_cString);
    stream << text;
    stream.put(c_cString);
    stream.put(c_cValue);
}

std::unique_ptr<CValueMap> CopyOf(const CValueMap& map) {
    return std::unique_ptr<CValueMap>(static_cast<CValueMap*>(map.Clone(CValue::TF_REFERENCE)));
}

}  // namespace

void CFeaturesToCsv::SaveImageFeatures(std::ostream& stream, const CValueMap& features) {
    // The last argument switches off the header row, so only the values are written; the index
    // step of 1 matters for vectors only.
    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f, false);
    table << features;
}

// Writes up to three parts: a table of the objects, a table of their statistics, and the remaining
// entries. The first object's leaves define the object columns. Leaves that only other objects
// have are not written, and missing ones are not padded, so the columns line up only if all
// objects have the same leaves.
void CFeaturesToCsv::SaveObjectFeatures(std::ostream& stream, const CValueMap& features) {
    const CValueMap* reference = FirstMap(features, "object ");
    if (reference == nullptr)
        throw CException(c_szFeaturesToCsvFile, "Xelo::CFeaturesToCsv::SaveObjectFeatures", c_nSaveObjectFeaturesLine)(
            "CRITICAL: no objects found in object features value map!");
    // The entries that are neither objects nor statistics, gathered as they
    // come (a copy of the whole tree less the objects would copy every
    // object only to drop it).
    auto remainder = std::make_unique<CValueMap>();

    CCsvOStreamValueMapLineariser objects(*reference, stream, "object", c_cValue, c_cString);
    std::vector<TELV::CValue_Key> statistics;
    for (auto it = features.begin(); it != features.end(); ++it) {
        const char* key = it.Key().ToString();
        if (StartsWith(key, "object ") && IsMap(it.Value())) {
            objects << *it.Value()->Map();
        } else if (StartsWith(key, "statistics ") && IsMap(it.Value())) {
            // Only the key is kept for now: the statistics have a header row of their own and must
            // wait until the last object row is out.
            statistics.push_back(it.Key());
        } else {
            remainder->SetEntry(it.Key(), it.Value()->Clone(CValue::TF_REFERENCE));
        }
    }
    // The last row has already ended its line, so this adds the empty line that separates the
    // tables.
    objects << std::endl;

    if (!statistics.empty()) {
        // The mean values of the first statistics entry define the columns for all statistics
        // rows, including the standard deviations.
        const std::string first = std::string(statistics.front().ToString()) + "/mean values";
        const CValueMap& statisticsReference = *features.Entry(TELV::CValue_Key(first), true)->Map();
        // Must come before the lineariser is constructed, because the constructor writes the
        // header row at once and this cell is the title of its label column.
        PutLabelCell(stream, "statistics");
        CCsvOStreamValueMapLineariser rows(statisticsReference, stream, c_cValue, c_cString);
        for (const TELV::CValue_Key& key : statistics) {
            for (const char* part : {"/mean values", "/std deviations"}) {
                const std::string path = std::string(key.ToString()) + part;
                PutLabelCell(stream, path);
                rows << *features.Entry(TELV::CValue_Key(path), true)->Map();
            }
        }
        CCsvOStream cells(stream, c_cValue, c_cString);
        cells << std::endl;
    }

    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f, false);
    table << *remainder;
}

// Maps and vectors are written as they are met, each under a line with its key. The other entries
// are collected and follow as two lines, names above values: a = 1 and b = 2.5 give "a";"b" and
// then 1;2.5.
void CFeaturesToCsv::SaveFieldFeatures(std::ostream& stream, const CValueMap& features) {
    CCsvOStream cells(stream, c_cValue, c_cString);
    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f, false);
    std::vector<TELV::CValue_Key> scalars;
    for (auto it = features.begin(); it != features.end(); ++it) {
        if (IsMap(it.Value()) || IsVector(it.Value())) {
            cells << std::string(it.Key().ToString()) << std::endl;
            table << *it.Value();
            // Sent through the table, not through cells, because only the writer that receives
            // std::endl marks itself as being at a line start; otherwise the next block would
            // begin with a delimiter.
            table << std::endl;
        } else {
            scalars.push_back(it.Key());
        }
    }
    cells << std::endl;
    for (const TELV::CValue_Key& key : scalars) cells << std::string(key.ToString());
    cells << std::endl;
    // Walks the same key list as the title line, which keeps each value under its name.
    for (const TELV::CValue_Key& key : scalars) cells.putToStream(*features.Entry(key, true), std::string());
    cells << std::endl << std::endl;
}

void CFeaturesToCsv::SaveSubfieldFeatures(std::ostream& stream, const CValueMap& features) {
    const CValueMap* reference = FirstMap(features, "(");
    if (reference == nullptr)
        throw CException(c_szFeaturesToCsvFile, "Xelo::CFeaturesToCsv::SaveSubfieldFeatures",
                         c_nSaveSubfieldFeaturesLine)("CRITICAL: no objects found in object features value map!");
    // Both values are read before anything is written, so an exception raised here leaves the
    // stream untouched.
    const double size = static_cast<const CValue&>(*features.Entry("Subfield size", true)).Double();
    const double step = static_cast<const CValue&>(*features.Entry("Subfield step", true)).Double();
    stream << "# " << "Subfield size: ";
    Impl::PutDouble(stream, size);
    stream << ", " << "Subfield step: ";
    Impl::PutDouble(stream, step);
    stream << std::endl;

    CCsvOStream cells(stream, c_cValue, c_cString);
    cells << "subfield";
    // The lineariser below starts with its own fresh flag and would put no delimiter between this
    // title and its first column title.
    stream.put(c_cValue);
    CCsvOStreamValueMapLineariser rows(*reference, stream, "subfield", c_cValue, c_cString);
    for (auto it = features.begin(); it != features.end(); ++it) {
        const char* key = it.Key().ToString();
        if (StartsWith(key, "(") && IsMap(it.Value())) {
            PutLabelCell(stream, key);
            rows << *it.Value()->Map();
        } else if (StartsWith(key, "statistics") && IsMap(it.Value())) {
            // Unlike in SaveObjectFeatures, the statistics join the same table: they get no header
            // row and are filtered by the leaves of the first subfield.
            const CValueMap& statistics = *it.Value()->Map();
            PutLabelCell(stream, std::string(key) + "/mean values");
            rows << *statistics.Entry("mean values", true)->Map();
            PutLabelCell(stream, std::string(key) + "/std deviations");
            rows << *statistics.Entry("std deviations", true)->Map();
        }
    }
    rows << std::endl;
}

void CFeaturesToCsv::SaveOpenFoamFeatures(std::ostream& stream, const CValueMap& features) {
    CCsvOStream cells(stream, c_cValue, c_cString);
    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f, false);
    std::unique_ptr<CValueMap> scalars = CopyOf(features);
    std::vector<TELV::CValue_Key> blocks;
    for (auto it = features.begin(); it != features.end(); ++it) {
        if (IsMap(it.Value()) || IsVector(it.Value())) {
            blocks.push_back(it.Key());
            // Removes from the copy while the loop walks the original, so the iterator stays
            // valid.
            scalars->RemoveEntry(it.Key());
        }
    }
    table << *scalars;
    table << std::endl;
    // The blocks are looked up again in the original, since the copy no longer holds them.
    for (const TELV::CValue_Key& key : blocks) {
        cells << std::string(key.ToString()) << std::endl;
        table << *features.Entry(key, true);
        table << std::endl;
    }
    cells << std::endl;
}

void CFeaturesToCsv::SaveTortuosityFeatures(std::ostream& stream, const CValueMap& features) {
    std::unique_ptr<CValueMap> copy = CopyOf(features);
    const CValueMap* reference = nullptr;
    for (const char* name : {"x-Direction", "y-Direction", "z-Direction"}) {
        CValue* direction = copy->Entry(TELV::CValue_Key(name));
        if (!IsMap(direction)) continue;
        // Gives each row a value for the primary-key column. It has to happen before the
        // lineariser is built, so that the reference map holds the entry too.
        direction->Map()->SetEntry(TELV::CValue_Key("Direction"), new TELV::CValueString(name));
        // The last direction present wins, so with all three it is "z-Direction". The pointer
        // leads into the copy and must not be used once the loop below removes that entry.
        reference = direction->Map();
    }
    if (reference == nullptr)
        throw CException(c_szFeaturesToCsvFile, "Xelo::CFeaturesToCsv::SaveTortuosityFeatures",
                         c_nSaveTortuosityFeaturesLine)("no data found in geometric tortuosity features value map!");

    CCsvOStreamValueMapLineariser rows(*reference, stream, "Direction", c_cValue, c_cString);
    while (!copy->IsEmpty()) {
        auto first = copy->begin();
        // The key is copied because the removal below invalidates the iterator it came from; the
        // row is written before that for the same reason.
        const TELV::CValue_Key key = first.Key();
        if (IsMap(first.Value())) rows << *first.Value()->Map();
        copy->RemoveEntry(key);
    }
    rows << std::endl;
    CCsvOStreamAsTable table(stream, c_cValue, c_cString, 1.0f, false);
    table << *copy;
}

// Puts the three profiles side by side as six columns, a position and a value per axis. Name "p"
// gives the titles "x";"p_x";"y";"p_y";"z";"p_z"; a null name counts as empty and gives "_x" and
// so on.
void CFeaturesToCsv::SaveAxisProfiles(std::ostream& stream, const CValueMap& profiles, const char* name) {
    const CValueMap* directions[3] = {profiles.Entry("x-Direction", true)->Map(),
                                      profiles.Entry("y-Direction", true)->Map(),
                                      profiles.Entry("z-Direction", true)->Map()};
    std::size_t n = 0;
    std::size_t m = static_cast<std::size_t>(-1);
    for (const CValueMap* direction : directions) {
        n = std::max<std::size_t>(n, direction->Size());
        m = std::min<std::size_t>(m, direction->Size());
    }

    const std::string profile = name != nullptr ? name : "";
    const char* axes[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a) {
        if (a > 0) stream.put(c_cValue);
        stream << c_cString << axes[a] << c_cString << c_cValue << c_cString << profile << '_' << axes[a]
               << c_cString;
    }
    stream << '\n';

    // Each axis has its own iterator, moved on only by putPart, so profiles of different lengths
    // can run out independently.
    CValueMap::const_iterator at[3] = {directions[0]->begin(), directions[1]->begin(), directions[2]->begin()};
    auto putPart = [&](int a) {
        const std::string key(at[a].Key().ToString());
        // The number starts at the seventh character of the key: "abcdef2.5" passes on "2.5". A
        // key of fewer than six characters makes substr throw std::out_of_range.
        Impl::PutDouble(stream, Impl::LeadingDouble(key.substr(6).c_str()));
        stream.put(c_cValue);
        Impl::PutDouble(stream, static_cast<const CValue&>(*at[a].Value()).Double());
        ++at[a];
    };
    for (std::size_t row = 0; row < n; ++row) {
        for (int a = 0; a < 3; ++a) {
            if (a > 0) stream.put(c_cValue);
            // Keeps the six columns in place after a profile has ended. If only y has run out, the
            // row reads k;v;;;k;v.
            if (at[a] == directions[a]->end())
                stream.put(c_cValue);  // two empty fields
            else
                putPart(a);
        }
        stream << '\n';
    }
    stream << std::endl;
}

// Each x position of the image becomes a line and each y position a column, taken from the first z
// slice. Columns whose type is "label" hold indices into a text list and are written as texts, the
// others as numbers.
void CFeaturesToCsv::SaveFeatureImage(std::ostream& stream, const TELV::CImage& image) {
    const CValueMap& attributes = image.Attributes();
    const CValue* contentType = attributes.Entry(TELV::CValue_Key("Image/ContentType"));
    if (contentType != nullptr && contentType->Type() == typeid(TELV::CValueString) &&
        contentType->String() != "FeatureImage")
        throw CException(c_szFeaturesToCsvFile, "Xelo::CFeaturesToCsv::SaveFeatureImage", c_nSaveFeatureImageLine)(
            "Not a feature image, flag 'Image/ContentType' not set.");
    // The rows are read as floats: any other pixel type would be misread.
    if (image.Type() != TELV::IMAGE_GREY_F)
        throw XELO_EXCEPTION("Xelo::CFeaturesToCsv::SaveFeatureImage")(
            "Feature image type must be TELV::IMAGE_GREY_F.");

    auto texts = [&](const char* key) {
        std::vector<std::string> list;
        const CValue* value = attributes.Entry(TELV::CValue_Key(key));
        // A missing attribute gives an empty list, not an error; a null element below still takes
        // its place, so indices keep matching the image's y positions.
        if (value == nullptr) return list;
        const CValueVector& vector = *value->Vector();
        for (std::size_t i = 0; i < vector.size(); ++i)
            list.push_back(vector[i] != nullptr ? std::string(vector[i]->String()) : std::string());
        return list;
    };
    const std::vector<std::string> names = texts("Image/y-keys");
    const std::vector<std::string> kinds = texts("Image/y-types");

    // Feature name -> its texts, from the leaves "<name>/<index>" of the
    // lookup map. The index follows the last '/', so names holding '/' work.
    std::map<std::string, std::vector<std::string>> lookup;
    const CValue* lookupMap = attributes.Entry(TELV::CValue_Key("Image/label-lookup"));
    if (IsMap(lookupMap)) {
        std::vector<std::string> paths;
        ExtractKeys(*lookupMap->Map(), paths, 2, {});
        for (const std::string& path : paths) {
            // "a/b/3" splits into feature "a/b" and index 3, and the list then grows to four
            // texts; indices that never occur stay empty texts.
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string feature = path.substr(0, slash);
            const std::size_t index = static_cast<std::size_t>(std::strtoull(path.c_str() + slash + 1, nullptr, 10));
            std::vector<std::string>& list = lookup[feature];
            if (list.size() < index + 1) list.resize(index + 1);
            list[index] = attributes.Entry(TELV::CValue_Key("Image/label-lookup/" + path), true)->String();
        }
    }
    const std::vector<std::string> none;
    std::vector<const std::vector<std::string>*> columnTexts;
    for (const std::string& feature : names) {
        const auto found = lookup.find(feature);
        // Pointers to std::map values stay valid while the map is unchanged, so lookup must not be
        // modified from here on.
        columnTexts.push_back(found != lookup.end() ? &found->second : &none);
    }

    CCsvOStream cells(stream, c_cValue, c_cString);
    for (const std::string& feature : names) cells << feature;
    cells << std::endl << std::endl;

    const TELV::CSize& size = image.Size();
    const TELV::CSize& stride = image.Stride();
    const unsigned char* base = image.Access().Ptr();
    for (std::int64_t x = 0; x < size.x; ++x) {
        for (std::int64_t y = 0; y < size.y; ++y) {
            float v;
            // The strides are applied as byte offsets because base points to bytes; memcpy reads
            // the float without relying on alignment.
            std::memcpy(&v, base + x * stride.x + y * stride.y, sizeof v);
            const std::size_t column = static_cast<std::size_t>(y);
            // The type list may be shorter than the image is high; columns beyond its end are
            // written as numbers.
            if (column < kinds.size() && kinds[column] == "label") {
                // A text that the lookup does not hold is written as an empty text.
                const std::vector<std::string>* list = column < columnTexts.size() ? columnTexts[column] : &none;
                // Checked before the conversion to an index, since converting NaN or an
                // out-of-range float is undefined. Truncation goes towards zero, so -0.5 selects
                // text 0 and 2.9 text 2, while 3.0 is outside a list of three.
                const bool inside = std::isfinite(v) && v > -1.0f && std::trunc(v) < static_cast<float>(list->size());
                cells << (inside ? (*list)[static_cast<std::size_t>(std::trunc(v))] : std::string());
            } else {
                cells.PutDoubleCell(v);
            }
        }
        cells << std::endl;
    }
}

}  // namespace Xelo
