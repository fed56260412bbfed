/*
 * Reads a log into a map of sections and derives the slice file names and voxel spacing from it. A
 * constructor passes its stream to Read, which filters the lines, has CTextSerializer parse the
 * rest and merges the result into m_map. The later queries fetch their values through the Require
 * methods, which throw when a key is missing or has another type. A log that lacks a needed key
 * can therefore be constructed and fails only when that value is asked for.
 */
#include "wigpak_files/Formats/SkyScanLog.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace TELV {

namespace {
const char* const c_szFunction = "SkyScanLogFile";

[[noreturn]] void Fail(const std::string& message) { throw CException(c_szFunction, message.c_str(), nullptr); }

CValue_Key TextKey(const std::string& text) { return CValue_Key(text.c_str(), true, true); }

std::string Upper(std::string text, bool upper) {
    // The cast to unsigned char is needed because toupper and tolower are undefined for negative
    // char values.
    for (char& c : text)
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

// ---------------------------------------------------------------------------
const CValue* SkyScanLogFile::Map::Require(const std::string& key, const std::type_info& type) const {
    // Only the first '/' separates section and key. A key without one leaves value null and is
    // reported as not found.
    const std::size_t slash = key.find('/');
    const CValue* section = Entry(TextKey(key.substr(0, slash)), false);
    const CValue* value = nullptr;
    if (section != nullptr && section->GenericType() == CValue::VALTYPE_MAP && slash != std::string::npos)
        value = const_cast<CValue*>(section)->Map()->Entry(TextKey(key.substr(slash + 1)), false);
    if (value == nullptr)
        Fail(CString("Error while reading Skyscan log file '%1'.\n File key '%2' not found.").Arg(fileName).Arg(key).Str());
    // Types are compared exactly and nothing is converted: a number held as CValueLong fails
    // RequireDouble.
    if (value->Type() != type)
        Fail(CString("Error while reading Skyscan log file '%1'.\n File key '%2' has improper type.")
                 .Arg(fileName)
                 .Arg(key)
                 .Str());
    return value;
}

std::int32_t SkyScanLogFile::Map::RequireLong(const std::string& key) const {
    return Require(key, typeid(CValueLong))->Long();
}
double SkyScanLogFile::Map::RequireDouble(const std::string& key) const {
    return Require(key, typeid(CValueDouble))->Double();
}
std::string SkyScanLogFile::Map::RequireString(const std::string& key) const {
    return Require(key, typeid(CValueString))->String().Str();
}
// Lets a caller treat a section as optional, where the Require methods would throw.
bool SkyScanLogFile::Map::HasSection(const std::string& name) const {
    const CValue* section = Entry(TextKey(name), false);
    return section != nullptr && section->GenericType() == CValue::VALTYPE_MAP;
}

// ---------------------------------------------------------------------------
SkyScanLogFile::SkyScanLogFile(const std::string& fileName) : m_fileName(fileName) {
    const std::unique_ptr<std::istream> in = Files::OpenInput(fileName, false, c_szFunction);
    if (!in) Fail(CString("Error while opening Skyscan log file '%1', file not existant?").Arg(fileName).Str());
    Read(*in);
}

SkyScanLogFile::SkyScanLogFile(const std::string& fileName, std::istream& in) : m_fileName(fileName) { Read(in); }

void SkyScanLogFile::Read(std::istream& in) {
    std::string text;
    char line[1024];
    while (true) {
        in.getline(line, sizeof line);
        const std::streamsize got = in.gcount();
        // A line longer than 1023 characters fills the buffer and sets failbit without end of
        // file. Its first 1023 characters still pass through the filter, and then reading ends.
        const bool full = in.fail() && !in.eof() && got == static_cast<std::streamsize>(sizeof line - 1);
        // An empty line counts its newline, so got is 1; zero with a failed stream means nothing
        // is left.
        if (got == 0 && !in) break;
        const std::string current(line);
        const bool slash = current.find('/') != std::string::npos;
        const bool bracket = current.find('[') != std::string::npos;
        // "[Reconstruction]" passes the first test and "First Section=0" the second, while "Size
        // [um]=5" and "Date=1/2/3" pass neither.
        if ((!current.empty() && current[0] == '[' && !slash) || (!slash && !bracket)) {
            text += current;
            text += '\n';
        }
        if (full || !in) break;
    }
    const std::string invalid = CString("Error while opening '%1' -- not a valid Skyscan log file?").Arg(m_fileName).Str();
    std::unique_ptr<CValue> parsed;
    try {
        CTextSerializer serializer(true, false);
        CValue* value = nullptr;
        // Empty text skips the parser and leaves value null, which the check below reports as an
        // invalid log.
        if (!text.empty()) serializer.Deserialize(reinterpret_cast<unsigned char*>(text.data()), text.size(), value);
        parsed.reset(value);
    } catch (const CException&) {
        // The parser's own error is replaced by one that names the log file.
        Fail(invalid);
    }
    if (!parsed || parsed->GenericType() != CValue::VALTYPE_MAP || parsed->Map()->Size() == 0) Fail(invalid);
    m_map.Merge(parsed->Map());
    // Require puts this name into its messages, so it has to be set before the first query.
    m_map.fileName = m_fileName;
}

// Also serves for values of the right type whose number is out of range, such as a step of 0.
void SkyScanLogFile::Improper(const std::string& key) const {
    Fail(CString("Error while reading Skyscan log file '%1'.\n File key '%2' has improper type.").Arg(m_fileName).Arg(key).Str());
}

std::vector<std::string> SkyScanLogFile::SliceFileNames() const {
    const std::size_t slash = m_fileName.find_last_of('/');
    const std::string base = slash == std::string::npos ? m_fileName : m_fileName.substr(slash + 1);
    // The default prefix is the log's name without its last extension: "/d/scan_rec.log" gives
    // "scan_rec".
    std::string prefix = base.find('.') == std::string::npos ? base : base.substr(0, base.find_last_of('.'));
    std::int32_t indexLength = 4;
    // Once this section exists, both of its keys are required; without it, the log's own name and
    // four digits are used.
    if (m_map.HasSection("File name convention")) {
        indexLength = m_map.RequireLong("File name convention/Filename Index Length");
        prefix = m_map.RequireString("File name convention/Filename Prefix");
        // A name written on Windows: its last component.
        const std::size_t separator = prefix.find_last_of('\\');
        if (separator != std::string::npos) prefix = prefix.substr(separator + 1);
        // A negative length would turn into a huge unsigned one when the number is padded, and the
        // upper limit bounds the padding. Zero means no padding.
        if (indexLength < 0 || indexLength > 32) Improper("File name convention/Filename Index Length");
    }
    const std::string extension = m_map.RequireString("Reconstruction/Result File Type");
    const std::int32_t step = m_map.RequireLong("Reconstruction/Section to Section Step");
    const std::int32_t count = m_map.RequireLong("Reconstruction/Sections Count");
    const std::int32_t first = m_map.RequireLong("Reconstruction/First Section");
    const std::int32_t last = m_map.RequireLong("Reconstruction/Last Section");
    // A step of zero or less would never reach the last section.
    if (step <= 0) Improper("Reconstruction/Section to Section Step");
    // Sections 0 to 2 with step 1 give (2 - 0) / 1 + 1 = 3 slices. The 64-bit difference cannot
    // overflow for any two 32-bit values. When last is below first, the check is skipped and the
    // list comes out empty.
    if (last >= first && (static_cast<std::int64_t>(last) - first) / step + 1 > c_nMaxSlices)
        Fail(CString("Error while reading Skyscan log file '%1'.\n Sections %2 to %3 name more than %4 slices.")
                 .Arg(m_fileName)
                 .Arg(first)
                 .Arg(last)
                 .Arg(static_cast<std::int64_t>(c_nMaxSlices))
                 .Str());

    std::string directory;
    if (slash == std::string::npos) directory = ".";
    else directory = m_fileName.substr(0, slash);

    std::vector<std::string> names;
    // The logged count only sizes the reservation, clamped because the file may hold any number;
    // the names themselves follow from first, last and step.
    names.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, c_nMaxSlices)));
    const std::string lower = Upper(extension, false), upper = Upper(extension, true);
    // A 64-bit n lets the last increment pass the largest 32-bit section number without overflow.
    for (std::int64_t n = first; n <= last; n += step) {
        std::string number = std::to_string(n < 0 ? -n : n);
        // With four digits, 7 becomes "0007" and -7 becomes "-0007", as the sign is added after
        // padding; 12345 stays whole.
        if (number.size() < static_cast<std::size_t>(indexLength))
            number.insert(0, static_cast<std::size_t>(indexLength) - number.size(), '0');
        if (n < 0) number.insert(0, 1, '-');
        const std::string stem = directory + "/" + prefix + number;
        const std::string lowerName = stem + "." + lower;
        // The lower-case extension wins when that file exists. Otherwise the upper-case name is
        // returned unchecked, so a returned name may belong to no file.
        names.push_back(CFile::Exists(lowerName.c_str()) ? lowerName : stem + "." + upper);
    }
    return names;
}

std::vector<double> SkyScanLogFile::VoxelSpacing() const {
    // Micrometres to metres: a logged 5.000 gives 5e-6 for each axis.
    const double size = m_map.RequireDouble("Reconstruction/Pixel Size (um)") * 1e-6;
    return {size, size, size};
}

}  // namespace TELV
