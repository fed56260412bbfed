// The writing side of the XML value format.
#include "korlib2core/Value/CXmlSerializer2.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/DataPipeline/CBase64Stage.h"
#include "korlib2core/DataPipeline/CDataPipeline.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Register.h"

namespace TELV {

// One flag for the whole process: Serialize prints the document type by this flag, not by the
// per-object "Validate" option, so switching it affects every writer, including the temporary one
// of the buffer overload.
bool CXmlSerializer2::m_bDoValidation = false;

namespace {

// The namespaces of the meta-data prefixes: schema, validator, serializer.
constexpr const char* kSchemaUri = "urn:telv:value-format:schema";
constexpr const char* kValidatorUri = "urn:telv:value-format:validator";
constexpr const char* kSerializerUri = "urn:telv:value-format:serializer";

// Adjacent literals without a comma between them join into one entry, and Serialize ends each
// entry with a newline, so a comma decides where an output line breaks.
constexpr const char* kDocumentType[] = {
    "<!DOCTYPE config [",
    "<!ELEMENT config ( map | vector | bool | long | double | string |         vec_bool | vec_double | vec_long | "
    "vec_string )*>",
    "<!ATTLIST config type CDATA #IMPLIED>",
    "<!ELEMENT map ( map | vector | bool | long | double | string | vec_bool |         vec_double | vec_long | "
    "vec_string )*>",
    "<!ATTLIST map id CDATA #IMPLIED>",
    "<!ELEMENT vector (#PCDATA | map | vector | bool | long | double | string |         vec_bool | vec_double | "
    "vec_long | vec_string )*>",
    "<!ATTLIST vector id CDATA #IMPLIED>",
    "<!ELEMENT bool (#PCDATA)>   <!ATTLIST bool id CDATA #IMPLIED>",
    "<!ELEMENT long (#PCDATA)>   <!ATTLIST long id CDATA #IMPLIED>",
    "<!ELEMENT double (#PCDATA)> <!ATTLIST double id CDATA #IMPLIED>",
    "<!ELEMENT string (#PCDATA)> <!ATTLIST string id CDATA #IMPLIED>",
    "<!ELEMENT vec_bool (#PCDATA)> <!ATTLIST vec_bool id CDATA #IMPLIED>",
    "<!ELEMENT vec_double (#PCDATA)> <!ATTLIST vec_double id CDATA #IMPLIED>",
    "<!ELEMENT vec_long (#PCDATA)> <!ATTLIST vec_long id CDATA #IMPLIED>",
    "<!ELEMENT vec_string (#PCDATA)> <!ATTLIST vec_string id CDATA #IMPLIED>",
    "]>",
};

// Copies unescaped runs in one write and puts a replacement between them. For "a<b" the hit at
// index 1 writes "a" and then "&lt;", start moves to 2, and the tail write adds "b". The length
// bounds the loop, so a zero byte does not end the text.
void WriteEscaped(std::ostream& os, const char* text, std::size_t length) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char* replacement = nullptr;
        switch (text[i]) {
            // An XML parser turns a literal newline inside an attribute value into a space; the
            // character reference survives, and this function serves attributes as well as element
            // text.
            case '\n': replacement = "&#xa;"; break;
            // Attribute values are written in double quotes here, so a raw quote would end the
            // value early.
            case '"': replacement = "&quot;"; break;
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            default: break;
        }
        if (replacement) {
            if (i > start) os.write(text + start, static_cast<std::streamsize>(i - start));
            os << replacement;
            start = i + 1;
        }
    }
    // Writes what follows the last replacement, or the whole text when nothing needed escaping; an
    // empty text writes nothing.
    if (length > start) os.write(text + start, static_cast<std::streamsize>(length - start));
}

void WriteEscaped(std::ostream& os, const CString& text) {
    WriteEscaped(os, text.data(), text.size());
}

// printf-style formatting of one double.
std::string Format(const char* format, int precision, double number) {
    // Enough for most numbers, but fixed notation can be long: 1e300 with precision 6 takes 308
    // characters and goes through the second pass below.
    char small[64];
    const int n = std::snprintf(small, sizeof small, format, precision, number);
    if (n < 0) return std::string();
    // snprintf returns the length without the terminating zero, so a result of exactly 64
    // characters was cut off and must not be taken from the small buffer.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    // One extra byte for the terminating zero, which the returned string then leaves out.
    std::vector<char> large(static_cast<std::size_t>(n) + 1);
    std::snprintf(large.data(), large.size(), format, precision, number);
    return std::string(large.data(), static_cast<std::size_t>(n));
}

// The spellings of non-finite doubles that the reader accepts.
const char* NonFinite(double number) {
    // The sign of a NaN is dropped. A null result means the number is finite, and callers use it
    // as the test for ordinary formatting.
    if (std::isnan(number)) return "1.#QNAN";
    if (std::isinf(number)) return number > 0 ? "1.#INF" : "-1.#INF";
    return nullptr;
}

// Elements begin with their line break instead of ending with one, so the writer can leave it out
// where compact values must stay on the same line. Level 2 gives a newline and four spaces.
void NewLine(std::ostream& os, std::int32_t level) {
    os << '\n';
    for (std::int32_t i = 0; i < level; ++i) os << "  ";
}

// The id attribute of an element.
void WriteKey(std::ostream& os, const CValue_Key& key, int numWidth, const IObject* writer) {
    // The width is checked before the key, so a bad "ser/NumWidth" throws even for an element that
    // would get no id.
    if (numWidth < 0 || numWidth > 9)
        throw CExIo(TELV_EXLOC("TELV::CXmlSerializer2::SerializeFileEntries", writer),
                    CString("Invalid number width for key '%1'(must be between 0 and 9)!").Arg(key.ToString()));
    // An invalid key means "no id": the root and vector elements at their expected position are
    // written this way.
    if (!key.IsValid()) return;
    // The width is a minimum: key 7 with width 3 gives id="007", while 1234 keeps its four digits.
    // Text keys ignore the width, and width 0 takes the plain text form below.
    if (key.IsNumeric() && numWidth > 0) {
        // An unsigned 64-bit number has at most 20 digits and the width is capped at 9, so 32
        // bytes hold the digits and the terminating zero.
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*llu", numWidth, key.ToLong());
        os << " id=\"" << digits << '"';
        return;
    }
    os << " id=\"";
    WriteEscaped(os, key.ToString(), key.Length());
    os << '"';
}

// The text of a meta entry inside an attribute value.
void PrintElement(std::ostream& os, const CValue* value, const IObject* writer) {
    // Handles scalars only. Maps, vectors and pointers end in the default branch, so
    // RecursivePrint has to unfold containers before it calls this.
    switch (value->GenericType()) {
        case CValue::VALTYPE_BOOL:
            os << (value->Bool() ? "true" : "false");
            return;
        case CValue::VALTYPE_LONG:
            os << value->Long();
            return;
        case CValue::VALTYPE_DOUBLE: {
            const double number = value->Double();
            if (const char* special = NonFinite(number)) {
                os << special;
                return;
            }
            // The precision is the one the stream carries at this moment. WriteEntry sets it when
            // it reaches a double element; until then it is whatever the caller's stream had. At
            // precision 6, 5.0 is printed as "5" and completed to "5.0" below.
            os << Format("%.*g", static_cast<int>(os.precision()), number);
            // A whole number keeps a point so that it reads back as a double.
            if (number == std::floor(number) && number >= -2147483648.0 && number <= 2147483647.0) {
                const std::string six = Format("%.*g", 6, number);
                if (six.find_first_of("eE") == std::string::npos) os << ".0";
            }
            return;
        }
        case CValue::VALTYPE_STRING:
            WriteEscaped(os, value->String());
            return;
        default:
            throw CExIo(TELV_EXLOC("TELV::CXmlSerializer2::SerializeFileEntries", writer),
                        "Unsupported value type found in meta map!");
    }
}

// Turns one meta entry into attributes. A map prints nothing itself but passes its name on as a
// prefix, so a sub-map ser with the entry NumWidth 3 becomes ser:NumWidth="3", and an empty
// sub-map leaves no trace.
void RecursivePrint(std::ostream& os, const std::string& name, const CValue* value, int depth,
                    const IObject* writer) {
    // Top entries come in at depth 0 and entries of a sub-map at depth 1. For a/b/c the call for c
    // arrives with depth 2 and throws, by which time the start of the element is already in the
    // stream.
    if (depth >= 2)
        throw CExIo(TELV_EXLOC("TELV::CXmlSerializer2::SerializeFileEntries", writer),
                    "More than one nesting level is not allowed for XML metadata!");
    switch (value->GenericType()) {
        case CValue::VALTYPE_MAP: {
            const CValueMap* map = value->Map();
            for (auto it = map->begin(); it != map->end(); ++it)
                RecursivePrint(os, name + ":" + it->first.ToString(), it->second, depth + 1, writer);
            return;
        }
        case CValue::VALTYPE_VECTOR: {
            const CValueVector* vector = value->Vector();
            os << ' ' << name << "=\"";
            for (std::size_t i = 0; i < vector->size(); ++i) {
                if (i > 0) os << ',';
                const CValue* element = (*vector)[i];
                // The comma is already written, so a null or invalid element leaves an empty place
                // and the later ones keep their position: 1, null, 3 becomes "1,,3".
                if (!element || !element->IsValid()) continue;
                if (element->GenericType() == CValue::VALTYPE_VECTOR)
                    throw CExIo(TELV_EXLOC("TELV::CXmlSerializer2::SerializeFileEntries", writer),
                                "Vectors inside vectors in a meta map cannot be serialized to XML format!");
                PrintElement(os, element, writer);
            }
            os << '"';
            return;
        }
        default:
            os << ' ' << name << "=\"";
            PrintElement(os, value, writer);
            os << '"';
            return;
    }
}

// The meta entries of a value as attributes, in the meta map's key order.
void WriteMeta(std::ostream& os, const CValue* value, const IObject* writer) {
    // Nothing is filtered out, so the steering entries for the writer are written as attributes
    // too.
    const CValueMap& meta = value->Meta();
    for (auto it = meta.begin(); it != meta.end(); ++it) RecursivePrint(os, it->first.ToString(), it->second, 0, writer);
}

bool HasMetaEntries(const CValue* value) {
    return value->Meta().Size() > 0;
}

bool IsPresent(const CValue* value) {
    return value && value->IsValid();
}

// Simple vector elements go into the compact comma-separated form.
bool IsSimple(const CValue* value) {
    // Must agree with the compact test in WriteEntry: an element with meta data needs a tag to
    // carry its attributes, so it is not simple. If the two tests differed, WriteVector would put
    // separators next to tags or leave them out between bare values.
    if (!IsPresent(value) || HasMetaEntries(value)) return false;
    const CValue::EnValType kind = value->GenericType();
    // These kinds are written with tags even in compact mode.
    return kind != CValue::VALTYPE_MAP && kind != CValue::VALTYPE_VECTOR && kind != CValue::VALTYPE_POINTER;
}

// Numbers go out in the classic locale. A stream is switched once, before
// the document: switching the locale of a file stream that has written
// flushes it, and after a failed flush the stream has no code conversion
// left (the next write throws std::bad_cast).
void UseClassicLocale(std::ostream& os) {
    // The comparison makes repeated calls harmless, as when Serialize has switched the stream and
    // SerializeFileEntries asks again. The old locale is not restored, so the caller's stream
    // stays in the classic one.
    if (os.getloc() != std::locale::classic()) os.imbue(std::locale::classic());
}

void CheckRoot(const CValue* value, const IObject* writer) {
    if (!value) throw CExBadParam(TELV_EXLOC("TELV::CXmlSerializer2::Serialize", writer), "Parameter 'pVal' is missing!");
    const std::type_info& type = value->Type();
    // Compares exact types, so a class derived from a listed one does not pass by inheritance. A
    // new root type has to be added here, and Serialize must then choose its type attribute.
    if (type != typeid(CValueMap) && type != typeid(CValueVector) && type != typeid(Impl::CValueMapMeta))
        throw CExIo(TELV_EXLOC("TELV::CXmlSerializer2::Serialize", writer),
                    CString("Cannot serialize other objects than CValueMap ot CValueVector, but value has type '%1'!")
                        .Arg(Impl::TypeName(type)));
}

}  // namespace

CXmlSerializer2::CXmlSerializer2(bool validate, bool compactVectors, const char* instance)
    : CSerializer(instance), m_bValidate(validate), m_bCompactVectors(compactVectors) {}

// The two flags set here have no default in the class, and Init leaves fields alone when the map
// is null or lacks the entry, so they need a value before it runs.
CXmlSerializer2::CXmlSerializer2(const CValueMap* options, const char* instance)
    : CSerializer(instance), m_bValidate(false), m_bCompactVectors(false) {
    Init(options);
}

// Memberwise copy. The entity budget pointer is copied but not owned, so both objects then refer
// to the same budget, which has to outlive their use of it.
CXmlSerializer2::CXmlSerializer2(const CXmlSerializer2& other) = default;

CXmlSerializer2& CXmlSerializer2::operator=(const CXmlSerializer2& other) = default;

CXmlSerializer2::~CXmlSerializer2() = default;

void CXmlSerializer2::Init(const CValueMap* options) {
    if (!options) return;
    // A missing entry keeps the current value, so Init can be called again with a partial map to
    // change single options.
    auto flag = [options](const char* key, bool& field) {
        const CValue* entry = options->Entry(CValue_Key(key));
        if (entry) field = entry->Bool();
    };
    flag("Validate", m_bValidate);
    flag("CompactVectors", m_bCompactVectors);
    flag("SkipWs", m_bSkipWs);
    flag("WrapBinary", m_bWrapBinary);
    const CValue* precision = options->Entry(CValue_Key("DoublePrecision"));
    if (precision) m_nDoublePrecision = precision->Long();
}

std::ostream& CXmlSerializer2::Serialize(const CValue* value, std::ostream& os) {
    // Runs before the first byte is written, so a missing or unsuitable root leaves the stream
    // untouched.
    CheckRoot(value, this);
    UseClassicLocale(os);
    os << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" << '\n';
    if (m_bDoValidation)
        for (const char* line : kDocumentType) os << line << '\n';
    os << "<config";
    // The root gets no tag of its own, so this attribute is what tells a vector document from a
    // map document.
    if (value->Type() == typeid(CValueVector)) os << " type=\"vector\"";
    // For the same reason the root's meta entries go on the config tag; WriteMap and WriteVector
    // write meta data only above level 0.
    WriteMeta(os, value, this);
    os << '\n';
    os << "  xmlns:schema=\"" << kSchemaUri << "\"\n";
    os << "  xmlns:val=\"" << kValidatorUri << "\"\n";
    os << "  xmlns:ser=\"" << kSerializerUri << "\">\n";
    // Level 0 and an invalid key make the root write just its children, at level 1. A root whose
    // meta data asks to be skipped leaves config empty.
    SerializeFileEntries(os, CValue_Key(CValue_Key::INVALID_KEY), value, 0, false, 0);
    os << '\n' << "</config>";
    os.flush();
    return os;
}

bool CXmlSerializer2::Serialize(const CValue* value, CBuffer& buffer) {
    // Checked before the buffer is freed, so a bad root keeps the old content. An error later in
    // the writing leaves the buffer already emptied.
    CheckRoot(value, this);
    buffer.Free();
    // A fresh writer keeps the default precision of 6. The options are copied over by hand, so a
    // new writer option has to be added here as well.
    CXmlSerializer2 writer(m_bValidate, m_bCompactVectors);
    writer.m_bSkipWs = m_bSkipWs;
    writer.m_bWrapBinary = m_bWrapBinary;
    std::ostringstream text;
    writer.Serialize(value, text);
    const std::string bytes = text.str();
    if (!bytes.empty())
        buffer.Copy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
    return true;
}

void CXmlSerializer2::SerializeSingleValue(std::ostream& os, const CValue_Key& key, const CValue* value,
                                           std::int32_t level) {
    // This is an entry point of its own, without Serialize before it, so the stream's locale has
    // to be switched here.
    UseClassicLocale(os);
    // With inVector false the value gets its full element even when compact vectors are on. At
    // level 0 a map or vector writes only its children, so a container needs level 1 or more to
    // get its own tag.
    WriteEntry(os, key, value, level, false, 0);
}

void CXmlSerializer2::SerializeFileEntries(std::ostream& os, const CValue_Key& key, const CValue* value,
                                           std::int32_t level, bool inVector, int numWidth) {
    UseClassicLocale(os);
    // The result of WriteEntry is dropped, so a caller cannot tell from this call that the value
    // was skipped.
    WriteEntry(os, key, value, level, inVector, numWidth);
}

// Chooses the form for one value and recurses through WriteMap and WriteVector. The result matters
// to WriteVector, which counts positions by it.
bool CXmlSerializer2::WriteEntry(std::ostream& os, const CValue_Key& key, const CValue* value, std::int32_t level,
                                 bool inVector, int numWidth) {
    if (!value)
        throw CExBadParam(TELV_EXLOC("TELV::CXmlSerializer2::SerializeFileEntries", this),
                          "Parameter 'pValue' is missing!");

    const bool hasMeta = HasMetaEntries(value);
    if (hasMeta) {
        const CValueMap& meta = value->Meta();
        const CValue* skip = meta.Entry(CValue_Key("ser/Skip"));
        // Only a bool that is true skips; an entry of another type is ignored. Nothing has been
        // written yet, so a skipped value leaves no trace.
        if (skip && skip->GenericType() == CValue::VALTYPE_BOOL && skip->Bool()) return false;
        const CValue* width = meta.Entry(CValue_Key("ser/NumWidth"));
        // The value's own meta data wins over the parameter. It pads this value's id only, since
        // the containers pass 0 on to their children.
        if (width) numWidth = width->Long();
    }
    // Compact scalars are bare text without tag or id, so this form is limited to vector elements
    // that have no attributes to carry.
    const bool compact = m_bCompactVectors && inVector && !hasMeta;

    switch (value->GenericType()) {
        case CValue::VALTYPE_MAP:
            WriteMap(os, key, value, level, numWidth);
            break;
        case CValue::VALTYPE_VECTOR:
            WriteVector(os, key, value, level, inVector, numWidth);
            break;
        case CValue::VALTYPE_STRING:
            if (compact) {
                // The quotes mark where a bare string begins and ends, so a ", " inside the text
                // differs from the separator between elements.
                os << '"';
                WriteEscaped(os, value->String());
                os << '"';
            } else {
                NewLine(os, level);
                os << "<string";
                WriteKey(os, key, numWidth, this);
                WriteMeta(os, value, this);
                os << '>';
                WriteEscaped(os, value->String());
                os << "</string>";
            }
            break;
        case CValue::VALTYPE_LONG:
            if (compact) {
                os << value->Long();
            } else {
                NewLine(os, level);
                os << "<long";
                WriteKey(os, key, numWidth, this);
                WriteMeta(os, value, this);
                os << '>' << value->Long() << "</long>";
            }
            break;
        case CValue::VALTYPE_BOOL:
            if (compact) {
                os << (value->Bool() ? "true" : "false");
            } else {
                NewLine(os, level);
                os << "<bool";
                WriteKey(os, key, numWidth, this);
                WriteMeta(os, value, this);
                os << (value->Bool() ? ">true</bool>" : ">false</bool>");
            }
            break;
        case CValue::VALTYPE_DOUBLE:
            // This is for the meta doubles written by PrintElement, which read the stream's
            // precision; WriteDouble uses the member directly. The setting stays on the stream
            // afterwards.
            os.precision(m_nDoublePrecision);
            if (compact) {
                WriteDouble(os, value->Double(), true);
            } else {
                NewLine(os, level);
                os << "<double";
                WriteKey(os, key, numWidth, this);
                WriteMeta(os, value, this);
                os << '>';
                WriteDouble(os, value->Double(), false);
                os << "</double>";
            }
            break;
        case CValue::VALTYPE_POINTER:
            WriteBinary(os, key, value, level, numWidth);
            break;
        default:
            throw CExUnimp(TELV_EXLOC("TELV::CXmlSerializer2::SerializeFileEntries", this),
                           CString("Unsupported value type '%1' (Found at key: '%2')!")
                               .Arg(Impl::TypeName(value->Type()))
                               .Arg(key.ToString()));
    }
    return true;
}

void CXmlSerializer2::WriteMap(std::ostream& os, const CValue_Key& key, const CValue* value, std::int32_t level,
                               int numWidth) {
    // At level 0 the surrounding config element stands in for the map's tag.
    if (level > 0) {
        NewLine(os, level);
        os << "<map";
        WriteKey(os, key, numWidth, this);
        WriteMeta(os, value, this);
        os << '>';
    }
    const CValueMap* map = value->Map();
    // Children get inVector false, so scalars in a map keep their tags and ids even in compact
    // mode. A null entry throws in WriteEntry, while WriteVector tests its elements first.
    for (auto it = map->begin(); it != map->end(); ++it) WriteEntry(os, it->first, it->second, level + 1, false, 0);
    if (level > 0) {
        NewLine(os, level);
        os << "</map>";
    }
}

void CXmlSerializer2::WriteVector(std::ostream& os, const CValue_Key& key, const CValue* value, std::int32_t level,
                                  bool inVector, int numWidth) {
    const CValueVector* vector = value->Vector();
    const std::size_t size = vector->size();
    if (level > 0) {
        // Inside a compact vector the opening tag follows the previous text on the same line.
        if (!(m_bCompactVectors && inVector)) NewLine(os, level);
        os << "<vector";
        WriteKey(os, key, numWidth, this);
        // A meta entry named size is written by WriteMeta below; writing both would repeat an
        // attribute, which XML forbids.
        if (!m_bCompactVectors && !value->Meta().Entry(CValue_Key("size"))) os << " size=\"" << size << '"';
        WriteMeta(os, value, this);
        os << '>';
    }
    // The index that counting the written elements would give. An element that is not at this
    // index gets an explicit id: without compact mode, a, null, c writes c with id="2", because
    // expected is still 1 there.
    std::size_t expected = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const CValue* element = (*vector)[i];
        const bool present = IsPresent(element);
        if (present) {
            const CValue_Key elementKey =
                i == expected ? CValue_Key(CValue_Key::INVALID_KEY) : CValue_Key(static_cast<unsigned long long>(i));
            // A skipped element does not move expected on, so the next tagged element states its
            // index.
            if (WriteEntry(os, elementKey, element, level + 1, true, 0)) expected = i + 1;
        } else if (m_bCompactVectors) {
            os << ", ";
        }
        // A separator is needed only between two bare values, since tags delimit themselves. The
        // size test comes before the access to the next element and also prevents a trailing
        // separator.
        if (m_bCompactVectors && present && i + 1 < size && IsSimple(element) && IsSimple((*vector)[i + 1]))
            os << ", ";
    }
    if (level > 0) {
        // The size test keeps size - 1 from wrapping around for an empty vector. After a bare last
        // value the closing tag stays on the line, as in <vector>1, 2</vector>; otherwise it gets
        // its own.
        const bool lastSimple = size > 0 && IsSimple((*vector)[size - 1]);
        if (!(m_bCompactVectors && lastSimple)) NewLine(os, level);
        os << "</vector>";
    }
}

void CXmlSerializer2::WriteDouble(std::ostream& os, double number, bool compact) {
    // Comes first because printf would spell these values in its own way, such as inf or nan.
    if (const char* special = NonFinite(number)) {
        os << special;
        return;
    }
    if (!compact) {
        // General notation with DoublePrecision significant digits (%g).
        os << Format("%.*g", m_nDoublePrecision, number);
        return;
    }
    // Fixed notation, trailing zeros removed but one digit kept after the point.
    std::string text = Format("%.*f", m_nDoublePrecision < 0 ? 6 : m_nDoublePrecision, number);
    const std::size_t point = text.find('.');
    // Keeps one digit after the point, because a bare value has no tag to show its type: 2.500000
    // becomes 2.5 and 3.000000 becomes 3.0. Text without a point stays as it is, so zeros of a
    // whole number are not cut.
    if (point != std::string::npos) {
        std::size_t last = text.size() - 1;
        while (last > point + 1 && text[last] == '0') --last;
        text.resize(last + 1);
    }
    os << text;
}

void CXmlSerializer2::WriteBinary(std::ostream& os, const CValue_Key& key, const CValue* value, std::int32_t level,
                                  int numWidth) {
    CValue_Register& reg = CValue_Register::Obj();
    // The registry is asked whether it knows the type before the id is looked up. An unknown type
    // and a type without a codec both give null and throw before the element is begun.
    IBsPlugin* codec = reg.Knows(*value) ? CBinarySerializer::GetPluginForValueId(reg.ValueToId(*value)) : nullptr;
    if (!codec)
        throw CExIo(TELV_EXLOC("TELV::CXmlSerializer2::SerializeFileEntries", this),
                    CString("Cannot serialize pointer type '%1'!").Arg(Impl::TypeName(value->Type())));
    NewLine(os, level);
    os << "<binary";
    WriteKey(os, key, numWidth, this);
    os << " type=\"" << reg.ValueToKey(*value) << '"';
    WriteMeta(os, value, this);
    // A null pointer still records its key, type and meta data in an empty element, and the codec
    // is not called for it.
    if (value->VoidPointer() == nullptr) {
        os << "/>" << '\n';
        return;
    }
    os << '>';
    if (m_bWrapBinary) os << '\n';
    CBinarySerializer context;
    // The codec is asked for the size first because it then stores into this buffer. Both calls
    // must agree, since the whole buffer is encoded, not just the part that was filled.
    CBuffer payload(codec->DoCalcSize(&context, value));
    unsigned char* cursor = payload.Ptr();
    codec->DoStoreData(&context, cursor, value);
    CDataPipeline base64(new CBase64Stage(m_bWrapBinary));
    // The encoding replaces the payload in place, so pointer and size are read again for the write
    // below: Base64 turns every 3 bytes into 4 characters.
    base64.Run(true, &payload);
    os.write(reinterpret_cast<const char*>(payload.Ptr()), static_cast<std::streamsize>(payload.Size()));
    // Wrapped text stands on lines of its own, so the closing tag is indented like the opening
    // one; unwrapped text has both tags directly around it.
    if (m_bWrapBinary) NewLine(os, level);
    os << "</binary>";
}

}  // namespace TELV
