/*
 * Collects "# label: value" lines in memory and writes them as one counted block ahead of a table.
 * Each way of adding a line, whether number, list, map, version data or image attribute, first
 * becomes text and then passes through the text overload of AddHeaderLine, which appends to
 * m_lines. Nothing reaches the stream until Finish, because the first line announces the count.
 * Finish therefore has to run after the last line is added and before table cells go to the same
 * stream.
 */
#include "ZarnIo/CCsvHeader.h"

#include <locale>
#include <sstream>
#include <typeinfo>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV {

namespace {

// A fresh, default-configured stream in the classic locale.
class CFormat : public std::ostringstream {
public:
    // A new stream takes the global locale, so without this imbue a program-wide locale could turn
    // 0.5 into "0,5" in the header.
    CFormat() { imbue(std::locale::classic()); }
};

template <typename T>
std::string Format(T value) {
    // A new stream for each value means no precision or flags carry over: 0.1234567 becomes
    // "0.123457".
    CFormat f;
    f << value;
    return f.str();
}

template <typename T>
std::string Join(const std::vector<T>& values) {
    CFormat f;
    // The separator goes before every element but the first, so {1, 2, 3} gives "1, 2, 3" and an
    // empty list gives an empty text.
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) f << ", ";
        f << values[i];
    }
    return f.str();
}

// "main/application" and "main/version" of the registry, when they hold texts.
bool RegistryText(const char* key, std::string& text) {
    if (!CRegistry::Exists()) return false;
    const CRegistry& registry = CRegistry::Obj();
    // The exact type is checked before the value is read, so an entry of another type counts as
    // absent. On each false return the caller's text is left untouched.
    if (!registry.HasEntry(CValue_Key(key), typeid(CValueString))) return false;
    const CValue* value = registry.Entry(CValue_Key(key), false);
    if (!value) return false;
    text = value->String();
    return true;
}

}  // namespace

CCsvHeader::CCsvHeader(std::ostream& stream, char valueDelimiter, char stringDelimiter)
    : CCsvOStream(stream, valueDelimiter, stringDelimiter) {}

CCsvHeader::~CCsvHeader() = default;

void CCsvHeader::AddHeaderLine(const std::string& label, const std::string& text) {
    // One physical line per header line, so that the announced count holds:
    // line breaks inside label or text become blanks.
    std::string line = "# " + label + ": " + text;
    // Each break character is replaced on its own, so "a\r\nb" ends up with two blanks between a
    // and b.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    m_lines.push_back(line);
}

void CCsvHeader::AddHeaderLine(const std::string& label, double value) {
    AddHeaderLine(label, Format(value));
}

void CCsvHeader::AddHeaderLine(const std::string& label, int value) {
    AddHeaderLine(label, Format(value));
}

void CCsvHeader::AddHeaderLine(const std::string& label, const std::vector<double>& values) {
    AddHeaderLine(label, Join(values));
}

void CCsvHeader::AddHeaderLine(const std::string& label, const std::vector<int>& values) {
    AddHeaderLine(label, Join(values));
}

namespace {
// The text with each quote character doubled.
std::string Quoted(const std::string& text, char quote) {
    // The caller adds the enclosing quotes; only the inner ones are doubled here, so a"b becomes
    // a""b.
    std::string out;
    for (char c : text) {
        if (c == quote) out += quote;
        out += c;
    }
    return out;
}
}  // namespace

void CCsvHeader::AddMap(const std::string& label, const CValueMap& map) {
    const char d = m_cStringDelimiter;
    const char s = m_cValueDelimiter;
    CFormat f;
    // An entry n = 3 followed by a text entry st = x"y gives "n"=3;"st"="x""y"; with the usual
    // delimiters. The value delimiter follows each entry, the last included. Entries that are null
    // or of another type, such as nested maps, add nothing.
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* value = it.Value();
        if (!value) continue;
        const std::type_info& type = value->Type();
        const char* key = it.Key().ToString();
        if (AreTypesEqual(type, typeid(CValueLong)))
            f << d << key << d << "=" << value->Long() << s;
        else if (AreTypesEqual(type, typeid(CValueDouble)))
            f << d << key << d << "=" << value->Double() << s;
        else if (AreTypesEqual(type, typeid(CValueBool)))
            f << d << key << d << "=" << value->Bool() << s;
        else if (AreTypesEqual(type, typeid(CValueString)))
            f << d << key << d << "=" << d << Quoted(value->String().Str(), d) << d << s;
    }
    AddHeaderLine(label, f.str());
}

void CCsvHeader::AddVersionInformation() {
    std::string application;
    if (RegistryText("main/application", application)) {
        std::string version;
        // The result is ignored on purpose of the flow: without a version text the string stays
        // empty, and the line shows the application followed by one blank.
        RegistryText("main/version", version);
        AddHeaderLine("Version", application + " " + version);
    }
    AddHeaderLine("Build", std::string(__DATE__) + ":" + __TIME__);
    const CDate date(true);
    const CTime time(true);
    AddHeaderLine("Date/Time", std::string(date.ToString('.').c_str()) + " " + time.ToString(':', '.').c_str());
}

void CCsvHeader::AddImageAttributes(const CImage& image) {
    std::string text;
    if (CZarnHeaderTools::GetCreator(image, text) && !text.empty()) AddHeaderLine("Creator", text);
    // The same string serves all four lookups, so it is emptied before each one to keep a previous
    // attribute's text from appearing under the next label.
    text.clear();
    if (CZarnHeaderTools::GetDescription(image, text) && !text.empty()) AddHeaderLine("Description", text);
    text.clear();
    if (CZarnHeaderTools::GetContentType(image, text) && !text.empty()) AddHeaderLine("Content Type", text);
    text.clear();
    if (CZarnHeaderTools::GetHistory(image, text) && !text.empty()) AddHeaderLine("History", text);

    double sx = 0, sy = 0, sz = 0;
    // The zeros above are only initial values; they are not written when the lookup reports no
    // spacing.
    if (CZarnHeaderTools::GetSpacing(image, sx, sy, sz)) AddHeaderLine("Spacing", std::vector<double>{sx, sy, sz});

    const CSize& size = image.Size();
    AddHeaderLine("Size", std::vector<int>{static_cast<std::int32_t>(size.x), static_cast<std::int32_t>(size.y),
                                           static_cast<std::int32_t>(size.z)});

    std::uint64_t labels = 0;
    if (CZarnHeaderTools::GetNumberOfLabels(image, labels))
        AddHeaderLine("No. Of Labels", static_cast<int>(static_cast<std::int32_t>(labels)));
}

void CCsvHeader::Finish() {
    m_stream << "# ZARN-CSV ";
    // The added 1 counts the announcing line itself: three collected lines give "# ZARN-CSV 4
    // lines". PutNumber keeps a grouping locale on the caller's stream from writing 1000 as
    // "1,000".
    Impl::PutNumber(m_stream, static_cast<std::int64_t>(m_lines.size()) + 1);
    m_stream << " lines" << std::endl;
    // Lines are removed as they are written, so a second Finish announces just 1 line unless more
    // were added in between. They bypass the cell writer, so its line-start state is unchanged and
    // the first table cell gets no leading delimiter.
    while (!m_lines.empty()) {
        m_stream << m_lines.front() << std::endl;
        m_lines.pop_front();
    }
}

// This acts on the stream at once and not on m_lines, so a std::endl sent before Finish lands
// ahead of the announcing line.
CCsvHeader& CCsvHeader::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    applyManipulator(manipulator);
    return *this;
}

}  // namespace TELV
