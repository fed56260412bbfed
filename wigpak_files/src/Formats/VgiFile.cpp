#include "wigpak_files/Formats/VgiFile.h"

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace TELV {

namespace {
const char* const c_szFunction = "VolumeGraphicsVgiFile";

[[noreturn]] void Fail(const std::string& message) { throw CException(c_szFunction, message.c_str(), nullptr); }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

CValue_Key TextKey(const std::string& text) { return CValue_Key(text.c_str(), true, true); }

// A copy of the map whose text keys are lower-cased at every level; a later
// key that lower-cases to an existing one replaces it.
void CopyLowered(const CValueMap& from, CValueMap& to, int depth) {
    if (depth > VolumeGraphicsVgiFile::c_nMaxDepth) throw CException(c_szFunction, "Sections nested too deeply.", nullptr);
    for (auto it = from.begin(); it != from.end(); ++it) {
        const CValue_Key& key = it->first;
        const CValue* value = it->second;
        if (value == nullptr) continue;
        const CValue_Key lowered = key.IsNumeric() ? key : TextKey(Lower(key.ToString()));
        if (value->Type() == typeid(CValueMap) || value->GenericType() == CValue::VALTYPE_MAP) {
            auto copy = std::make_unique<CValueMap>();
            CopyLowered(*const_cast<CValue*>(value)->Map(), *copy, depth + 1);
            to.SetEntry(lowered, copy.release());
        } else {
            to.SetEntry(lowered, value->Clone(CValue::TF_NONE));
        }
    }
}

// The section text of one block as a map; null when it holds nothing that
// parses.
std::unique_ptr<CValueMap> ParseBlock(const std::string& text) {
    if (text.empty()) return nullptr;
    try {
        CTextSerializer serializer(true, false);
        CValue* value = nullptr;
        std::string copy = text;
        serializer.Deserialize(reinterpret_cast<unsigned char*>(copy.data()), copy.size(), value);
        std::unique_ptr<CValue> owned(value);
        if (!owned || owned->GenericType() != CValue::VALTYPE_MAP) return nullptr;
        return std::unique_ptr<CValueMap>(static_cast<CValueMap*>(owned.release()));
    } catch (const CException&) {
        return nullptr;  // a block that does not parse contributes nothing
    }
}

// Three numbers read in turn from the text of a key; those that are missing
// keep their value. Each number is read whole: a word that is no number of
// the kind ("12abc", "nan", "1e30" for a whole number) is refused.
template <class T>
void ReadThree(const std::string& path, const std::string& key, const std::string& text, T values[3]) {
    std::istringstream in(text);
    std::string word;
    for (int a = 0; a < 3 && in >> word; ++a) {
        std::optional<T> v;
        if constexpr (std::is_integral_v<T>) v = Files::WholeNumber(word);
        else v = Files::DecimalNumber(word);
        if (!v)
            Fail(CString(std::is_integral_v<T>
                             ? "Error while reading VGI file '%1'.\n File key '%2' holds '%3', which is no whole number."
                             : "Error while reading VGI file '%1'.\n File key '%2' holds '%3', which is no finite decimal number.")
                     .Arg(path)
                     .Arg(key)
                     .Arg(word)
                     .Str());
        values[a] = *v;
    }
}

double UnitFactor(const std::string& unit) {
    if (unit == "um") return 0.000001;
    if (unit == "mm") return 0.001;
    if (unit == "m" || unit == "units") return 1.0;
    throw CException(c_szFunction, CString("Unit '%1' not supported yet.").Arg(unit).Str(), nullptr);
}
}  // namespace

// ---------------------------------------------------------------------------
const CValue* VolumeGraphicsVgiFile::Map::Find(const std::string& key) const {
    const CValueMap* map = this;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = key.find('/', start);
        const std::string part = key.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const CValue* value = map->Entry(TextKey(part), false);
        if (value == nullptr || slash == std::string::npos) return value;
        if (value->GenericType() != CValue::VALTYPE_MAP) return nullptr;
        map = const_cast<CValue*>(value)->Map();
        start = slash + 1;
    }
}

const CValue* VolumeGraphicsVgiFile::Map::Require(const std::string& key, const std::type_info& type) const {
    const CValue* value = Find(key);
    if (value == nullptr)
        Fail(CString("Error while reading VGI file '%1'.\n File key '%2' not found.").Arg(path).Arg(key).Str());
    if (value->Type() != type)
        Fail(CString("Error while reading VGI file '%1'.\n File key '%2' has improper type.").Arg(path).Arg(key).Str());
    return value;
}

const std::string& VolumeGraphicsVgiFile::Map::RequireString(const std::string& key) const {
    m_text = Require(key, typeid(CValueString))->String().Str();
    return m_text;
}

std::int32_t VolumeGraphicsVgiFile::Map::RequireLong(const std::string& key) const {
    return Require(key, typeid(CValueLong))->Long();
}

double VolumeGraphicsVgiFile::Map::RequireDouble(const std::string& key) const {
    return Require(key, typeid(CValueDouble))->Double();
}

// ---------------------------------------------------------------------------
VolumeGraphicsVgiFile::VolumeGraphicsVgiFile(const std::string& path) : m_path(path) {
    const std::unique_ptr<std::istream> in = Files::OpenInput(path, false, c_szFunction);
    if (!in) Fail(CString("Error while opening VGI file '%1', file not existant?").Arg(path).Str());
    Read(*in);
}

VolumeGraphicsVgiFile::VolumeGraphicsVgiFile(const std::string& path, std::istream& in) : m_path(path) { Read(in); }

void VolumeGraphicsVgiFile::Read(std::istream& in) {
    CValueMap tree;
    std::string block;     // name of the current block, "" before the first
    bool inBlock = false;
    std::string text;      // the lines collected for it
    const auto store = [&] {
        std::unique_ptr<CValueMap> parsed = ParseBlock(text);
        text.clear();
        if (!parsed) return;
        if (!inBlock) {
            tree.Merge(parsed.get());
            return;
        }
        const CValue_Key key = TextKey(block);
        if (!key.IsValid()) return;
        if (CValue* existing = tree.Entry(key, false); existing && existing->GenericType() == CValue::VALTYPE_MAP)
            existing->Map()->Merge(parsed.get());
        else
            tree.SetEntry(key, parsed.release());
    };
    char line[1024];
    while (true) {
        in.getline(line, sizeof line);
        const std::streamsize got = in.gcount();
        const bool full = in.fail() && !in.eof() && got == static_cast<std::streamsize>(sizeof line - 1);
        if (got == 0 && !in) break;
        const std::string current(line);
        if (!current.empty() && current[0] == '{') {
            store();
            const std::size_t close = current.find_last_of('}');
            block = current.substr(1, close == std::string::npos || close == 0 ? std::string::npos : close - 1);
            while (!block.empty() && (block.back() == '\r')) block.pop_back();
            inBlock = true;
        } else {
            text += current;
            text += '\n';
        }
        // A line of 1024 or more characters ends the reading after its first
        // 1023 characters; so does the end of the stream.
        if (full || !in) break;
    }
    store();
    m_map.Clear();
    CopyLowered(tree, m_map, 0);
    m_map.path = m_path;
    if (m_map.Size() == 0) Fail(CString("Error while opening '%1' -- not a valid VGI file?").Arg(m_path).Str());
}

std::string VolumeGraphicsVgiFile::DataFileFormat() const { return m_map.RequireString("volume1/file1/fileformat"); }

std::int32_t VolumeGraphicsVgiFile::SkipHeader() const {
    return m_map.Find("skipheader") ? m_map.RequireLong("skipheader") : 0;
}

std::string VolumeGraphicsVgiFile::DataFileName() const {
    if (!m_map.Find("volume1/file1/name")) return std::string();
    const std::string name = m_map.RequireString("volume1/file1/name");
    const std::size_t slash = m_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_path.substr(0, slash);
    // Names written on another computer may hold '\' or '/': only the last
    // component is used, looked for beside the VGI file.
    const std::size_t separator = name.find_last_of("/\\");
    const std::string base = separator == std::string::npos ? name : name.substr(separator + 1);
    return folder.empty() && slash == std::string::npos ? base : folder + "/" + base;
}

bool VolumeGraphicsVgiFile::IsUnsigned() const {
    const std::string type = m_map.RequireString("volume1/file1/datatype");
    return type == "unsigned integer" || type == "int";
}

const IImage::CType& VolumeGraphicsVgiFile::VoxelType() const {
    const std::string type = m_map.RequireString("volume1/file1/datatype");
    const std::int32_t bits = m_map.RequireLong("volume1/file1/bitsperelement");
    if (type == "float") {
        if (bits == 32) return IMAGE_GREY_F;
        Fail(CString("Format 'float' with bpp=%2 not supported.").Arg(bits).Str());
    }
    if (type == "unsigned integer" || type == "int" || type == "signed integer") {
        const std::int64_t bytes = (static_cast<std::int64_t>(bits) + 7) / 8;
        if (bytes == 1) return IMAGE_GREY_8;
        if (bytes == 2) return IMAGE_GREY_16;
        if (bytes == 4) return IMAGE_GREY_32;
        Fail(CString("Unkown VGI file image format '%1', bpp=%2 found.").Arg(type).Arg(bits).Str());
    }
    Fail(CString("Format '%1' not supported yet.").Arg(type).Str());
}

void VolumeGraphicsVgiFile::VolumeSize(std::int64_t size[3]) const {
    size[0] = size[1] = size[2] = 0;
    if (!m_map.Find("volume1/file1/size")) return;
    ReadThree(m_path, "volume1/file1/size", m_map.RequireString("volume1/file1/size"), size);
}

void VolumeGraphicsVgiFile::VoxelSpacing(double spacing[3]) const {
    for (auto it = m_map.begin(); it != m_map.end(); ++it) {
        if (it->first.IsNumeric()) continue;
        const std::string name = it->first.ToString();
        if (name.rfind("volumeprimitive", 0) != 0) continue;
        const double factor = UnitFactor(m_map.RequireString(name + "/geometry/unit"));
        spacing[0] = spacing[1] = spacing[2] = 1.0;
        ReadThree(m_path, name + "/geometry/resolution", m_map.RequireString(name + "/geometry/resolution"), spacing);
        for (int a = 0; a < 3; ++a) spacing[a] *= factor;
        return;
    }
    const std::string unit = m_map.RequireString("scene/resolution/unit");
    const double factor = UnitFactor(unit);
    if (unit == "units") {
        spacing[0] = spacing[1] = spacing[2] = 1.0;
        return;
    }
    const CValue* r = m_map.Find("scene/resolution/resolution");
    const double resolution = r && r->Type() == typeid(CValueLong) ? m_map.RequireLong("scene/resolution/resolution")
                                                                    : m_map.RequireDouble("scene/resolution/resolution");
    spacing[0] = spacing[1] = spacing[2] = resolution * factor;
}

bool VolumeGraphicsVgiFile::IsStack() const {
    return m_map.Find("volume1/file2") != nullptr || m_map.Find("volume2/file1") != nullptr;
}

}  // namespace TELV
