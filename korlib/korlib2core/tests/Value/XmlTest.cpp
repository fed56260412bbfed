// The XML value format: the writer's exact text, the reader's lenient forms,
// external entities and the reader's defences.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueMapFifo.h"
#include "korlib2core/Value/CValueNull.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "../ValueTreeTestUtil.h"
#include "korlib2core/Value/CSerializer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FullDisk.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::WhatOf;

namespace {

// Head of a document whose root is a map without meta data and without a document type. Roots with
// attributes have further text after "<config", so their tests compare against their own text.
const std::string kFrameStart =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
    "<config\n"
    "  xmlns:schema=\"urn:telv:value-format:schema\"\n"
    "  xmlns:val=\"urn:telv:value-format:validator\"\n"
    "  xmlns:ser=\"urn:telv:value-format:serializer\">\n";

// Takes the writer from outside so that a test can use one with options, and use it more than
// once.
std::string ToXml(const CValue* value, CXmlSerializer2& writer) {
    std::ostringstream out;
    writer.Serialize(value, out);
    return out.str();
}

std::string ToXml(const CValue* value, bool compact = false) {
    CXmlSerializer2 writer(false, compact);
    return ToXml(value, writer);
}

// The part between the namespace lines and "</config>".
std::string Body(const std::string& xml) {
    // The function returns a value, so a fatal assertion cannot be used here: a wrong head is
    // reported with the whole text and the cut is made anyway. The line feed before the closing
    // tag is cut off and the one before the first element stays, so expected bodies start with a
    // line feed and an empty map has an empty body.
    EXPECT_EQ(xml.compare(0, kFrameStart.size(), kFrameStart), 0) << xml;
    const std::size_t end = xml.rfind("\n</config>");
    return xml.substr(kFrameStart.size(), end - kFrameStart.size());
}

// A new reader for each text keeps settings and state of one document away from the next.
std::unique_ptr<CValue> FromXml(const std::string& text) {
    CXmlSerializer2 reader;
    return valuetest::ReadTree(reader, text);
}

// The attributes are put directly behind the tag name, so they must bring their own leading blank,
// as in " type='vector'". Nothing is added around the body, which would otherwise count as text of
// the root.
std::string Doc(const std::string& body, const std::string& configAttributes = "") {
    return "<?xml version=\"1.0\"?>\n<config" + configAttributes + ">" + body + "</config>";
}

// The "What" chain of an exception as one text.


// Every kind the XML format carries, with texts and numbers that survive it
// (no tabs, no double blanks, doubles with at most six significant digits).
std::unique_ptr<CValueMap> XmlTree(bool withHoles) {
    auto root = std::make_unique<CValueMap>();
    root->SetEntry("flag", new CValueBool(true));
    root->SetEntry("off", new CValueBool(false));
    // The smallest 32-bit number is written as a difference because 2147483648 does not fit an int
    // before the minus sign is applied.
    root->SetEntry("count", new CValueLong(-2147483647 - 1));
    root->SetEntry("ratio", new CValueDouble(0.125));
    root->SetEntry("big", new CValueDouble(1.5e20));
    root->SetEntry("whole", new CValueDouble(3.0));
    root->SetEntry("inf", new CValueDouble(-std::numeric_limits<double>::infinity()));
    root->SetEntry("nan", new CValueDouble(std::numeric_limits<double>::quiet_NaN()));
    // Holds the characters that need escaping, a line feed, and a byte above 127 that has to match
    // the iso-8859-1 encoding named in the document head.
    root->SetEntry("text", new CValueString("quote \" amp & lt < gt > line\nfeed \xe4"));
    root->SetEntry("empty", new CValueString());
    root->SetEntry(42, new CValueLong(42));
    auto* list = new CValueVector();
    list->PushBack(new CValueLong(1));
    // Quotation marks inside strings do not survive the compact text lists.
    list->PushBack(new CValueString(withHoles ? "two, \"three\"" : "two, three"));
    // Growing from two to four slots leaves 2 and 3 empty, so the 2.5 added next lands in slot 4.
    // Without holes it lands in slot 2.
    if (withHoles) list->Resize(4);
    list->PushBack(new CValueDouble(2.5));
    auto* nested = new CValueVector();
    nested->PushBack(new CValueBool(false));
    list->PushBack(nested);
    auto* inVector = new CValueMap();
    inVector->SetEntry("k", new CValueLong(9));
    list->PushBack(inVector);
    root->SetEntry("list", list);
    auto* sub = new CValueMap();
    sub->SetEntry("deeper", new CValueMap());
    sub->Meta().SetEntry("kind", new CValueString("section"));
    root->SetEntry("sub", sub);
    // Has to run before the meta data is set below, because the entry "u16" comes from here.
    valuetest::AddArraysOfEveryElementType(*root);
    // An array without memory and without elements still has a type that must survive the round
    // trip.
    root->SetEntry("nodata", new CValuePointer<float>(nullptr, 0));
    CValue* count = root->Entry("count");
    count->Meta().SetEntry("unit", new CValueString("mm"));
    // The path puts a map "val" into the meta data, which the writer turns into attributes with
    // the prefix "val:". One such level and a flat vector, like "tags" below, are as deep as meta
    // data may go.
    count->Meta().SetEntry("val/min", new CValueLong(0));
    count->Meta().SetEntry("val/max", new CValueDouble(2.5));
    root->Entry("u16")->Meta().SetEntry("scale", new CValueDouble(4.0));
    root->Entry("list")->Meta().SetEntry("tags", new CValueVector(new CValueLong(1), new CValueString("b")));
    return root;
}

}  // namespace

// ---------------------------------------------------------------- writer

TEST(XmlWriter, WorkedExampleMatchesTheGoldenFile) {
    CValueMap root;
    root.SetEntry("count", new CValueLong(5));
    root.SetEntry("name", new CValueString("a<b"));
    // The map "sub" is created on the way to "x".
    root.SetEntry("sub/x", new CValueDouble(2.5));
    auto* v = new CValueVector();
    for (int i = 1; i <= 3; ++i) v->PushBack(new CValueLong(i));
    root.SetEntry("v", v);

    const std::string golden = telvtest::ReadFile(std::string(TELV_TEST_SOURCE_DIR) + "/golden/xml_worked_example.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ToXml(&root, true), golden);

    // Tagged vectors: a start tag with its size, one element per line.
    EXPECT_EQ(Body(ToXml(&root, false)),
              "\n"
              "  <vector id=\"v\" size=\"3\">\n"
              "    <long>1</long>\n"
              "    <long>2</long>\n"
              "    <long>3</long>\n"
              "  </vector>\n"
              "  <map id=\"sub\">\n"
              "    <double id=\"x\">2.5</double>\n"
              "  </map>\n"
              "  <string id=\"name\">a&lt;b</string>\n"
              "  <long id=\"count\">5</long>");

    // The buffer form writes the same text, without a terminating zero.
    CXmlSerializer2 writer(false, true);
    CBuffer buffer;
    EXPECT_TRUE(writer.Serialize(&root, buffer));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Ptr()), buffer.Size()), golden);
}

TEST(XmlWriter, FramesOfEmptyMapsAndRootVectors) {
    CValueMap empty;
    // Without entries only the line feed before the closing tag follows the head.
    EXPECT_EQ(ToXml(&empty), kFrameStart + "\n</config>");

    CValueVector numbers;
    for (int i = 1; i <= 3; ++i) numbers.PushBack(new CValueLong(i));
    // A root vector is marked by a type attribute that stands before the namespace lines, and in
    // compact form its elements are plain text in the root. The reader needs that attribute to
    // build a vector instead of a map.
    EXPECT_EQ(ToXml(&numbers, true),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<config type=\"vector\"\n"
              "  xmlns:schema=\"urn:telv:value-format:schema\"\n"
              "  xmlns:val=\"urn:telv:value-format:validator\"\n"
              "  xmlns:ser=\"urn:telv:value-format:serializer\">\n"
              "1, 2, 3\n</config>");

    // Root meta data goes onto the config element; meta maps and
    // insertion-ordered maps are accepted as roots.
    CValueMapFifo fifo;
    // Added in reverse alphabetical order, so that neither sorting nor chance can pass for
    // insertion order.
    fifo.SetEntry("z", new CValueLong(1));
    fifo.SetEntry("a", new CValueLong(2));
    fifo.Meta().SetEntry("origin", new CValueString("x"));
    const std::string fifoXml = ToXml(&fifo);
    EXPECT_NE(fifoXml.find("<config origin=\"x\"\n"), std::string::npos);
    // The 13 is the length of the searched text including its line feed, so the comparison starts
    // right behind the head.
    EXPECT_EQ(fifoXml.substr(fifoXml.find("serializer\">\n") + 13),
              "\n  <long id=\"z\">1</long>\n  <long id=\"a\">2</long>\n</config>");
    Impl::CValueMapMeta meta;
    EXPECT_EQ(ToXml(&meta), kFrameStart + "\n</config>");
}

// The stream's locale is switched once per document, and only when it is
// not the classic one already: a file stream flushes at every switch, and
// after a failed flush it has no code conversion left, so that the next
// write threw std::bad_cast out of the writer.
TEST(XmlWriter, TheLocaleIsSwitchedOncePerStreamAndAFullDiskIsAnError) {
    // A stream's imbue() reaches its buffer through this virtual method, so counting the calls
    // here shows how often the writer switches the locale. The call is passed on to keep the
    // buffer working as usual.
    struct CCountingBuf : std::stringbuf {
        int imbues = 0;
        void imbue(const std::locale& loc) override {
            ++imbues;
            std::stringbuf::imbue(loc);
        }
    };
    CValueMap map;
    // With 300 vectors of two elements each, a switch per element or per container would count in
    // the hundreds instead of at most one.
    for (int i = 0; i < 300; ++i) map.SetEntry(CValue_Key(i), new CValueVector(new CValueLong(i), new CValueDouble(0.5)));
    for (const bool classic : {true, false}) {
        CCountingBuf buf;
        std::ostream os(&buf);
        // A locale built with an extra facet has no name and therefore compares unequal to the
        // classic one, although it formats numbers the same way. The locale takes ownership of the
        // facet.
        if (!classic) os.imbue(std::locale(std::locale::classic(), new std::numpunct<char>()));
        // The switch made by the test itself has already been counted and must be taken out.
        buf.imbues = 0;
        CXmlSerializer2(false, false).Serialize(&map, os);
        // Exactly one also means that the writer does not switch back on the same stream, which
        // would count as a second call.
        EXPECT_EQ(buf.imbues, classic ? 0 : 1) << (classic ? "classic" : "other locale");
        EXPECT_NE(buf.str().find("<double>0.5</double>"), std::string::npos);
    }

    // A file stream that stops taking bytes half way: an error of the writer.
    telvtest::TempDir dir;
    const std::string path = dir.File("big.xml");
    std::string what;
    {
        // The document is far larger than 4096 bytes, so writing fails in the middle. Declared
        // before the stream, the limit outlasts it and still holds when the stream closes, and it
        // ends with the block before the result is checked.
        telvtest::ScopedFileSizeLimit limit(4096);
        std::ofstream out(path, std::ios::binary);
        out.imbue(std::locale(std::locale::classic(), new std::numpunct<char>()));
        out << "x";  // the stream has written before the document
        out.flush();
        try {
            SerializeStream(new CXmlSerializer2(false, false), &map, out, true);
            what = "nothing thrown";
        } catch (const CExIo& e) {
            what = e.what();
        } catch (const std::exception& e) {
            what = std::string("other: ") + e.what();
        }
    }
    EXPECT_EQ(what, "Writing to stream failed.");
}

TEST(XmlWriter, DocumentTypeOnlyWhenSwitchedOn) {
    CValueMap map;
    map.SetEntry("a", new CValueLong(1));
    EXPECT_EQ(ToXml(&map).find("DOCTYPE"), std::string::npos);
    // This switch is static and acts on every writer, so it is turned off again right after the
    // one document is written. Left on, it would put a document type into the output of later
    // tests.
    CXmlSerializer2::m_bDoValidation = true;
    const std::string xml = ToXml(&map);
    CXmlSerializer2::m_bDoValidation = false;
    // The runs of blanks inside the element lists belong to the exact text. The expected part ends
    // at the start of the root element, since the rest does not depend on the switch.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
        "<!DOCTYPE config [\n"
        "<!ELEMENT config ( map | vector | bool | long | double | string |         vec_bool | vec_double | vec_long | vec_string )*>\n"
        "<!ATTLIST config type CDATA #IMPLIED>\n"
        "<!ELEMENT map ( map | vector | bool | long | double | string | vec_bool |         vec_double | vec_long | vec_string )*>\n"
        "<!ATTLIST map id CDATA #IMPLIED>\n"
        "<!ELEMENT vector (#PCDATA | map | vector | bool | long | double | string |         vec_bool | vec_double | vec_long | vec_string )*>\n"
        "<!ATTLIST vector id CDATA #IMPLIED>\n"
        "<!ELEMENT bool (#PCDATA)>   <!ATTLIST bool id CDATA #IMPLIED>\n"
        "<!ELEMENT long (#PCDATA)>   <!ATTLIST long id CDATA #IMPLIED>\n"
        "<!ELEMENT double (#PCDATA)> <!ATTLIST double id CDATA #IMPLIED>\n"
        "<!ELEMENT string (#PCDATA)> <!ATTLIST string id CDATA #IMPLIED>\n"
        "<!ELEMENT vec_bool (#PCDATA)> <!ATTLIST vec_bool id CDATA #IMPLIED>\n"
        "<!ELEMENT vec_double (#PCDATA)> <!ATTLIST vec_double id CDATA #IMPLIED>\n"
        "<!ELEMENT vec_long (#PCDATA)> <!ATTLIST vec_long id CDATA #IMPLIED>\n"
        "<!ELEMENT vec_string (#PCDATA)> <!ATTLIST vec_string id CDATA #IMPLIED>\n"
        "]>\n"
        "<config\n";
    EXPECT_EQ(xml.substr(0, expected.size()), expected);
    // The reader takes the document type in its stride.
    EXPECT_EQ(FromXml(xml)->Map()->EntryLong("a"), 1);
}

TEST(XmlWriter, RefusalsAndTheirMessages) {
    CXmlSerializer2 writer;
    std::ostringstream out;
    CValueLong notContainer(1);
    CValueMap numWidth;
    numWidth.SetEntry(7, new CValueLong(1));
    // Writer options for a single value live in its meta data under "ser". The width allowed ends
    // at 9, so 10 is the first one refused.
    numWidth.Entry(7)->Meta().SetEntry("ser/NumWidth", new CValueLong(10));
    CValueMap deepMeta;
    deepMeta.SetEntry("a", new CValueLong(1));
    // The path makes a map "x" that holds a map "y", which is one level more than a prefixed
    // attribute name can express.
    deepMeta.Entry("a")->Meta().SetEntry("x/y/z", new CValueLong(1));
    CValueMap vectorMeta;
    vectorMeta.SetEntry("a", new CValueLong(1));
    vectorMeta.Entry("a")->Meta().SetEntry("v", new CValueVector(new CValueVector()));
    CValueMap pointerMeta;
    pointerMeta.SetEntry("a", new CValueLong(1));
    pointerMeta.Entry("a")->Meta().SetEntry("p", new CValuePointer<float>(nullptr, 0));
    // A 64-bit unsigned element type is one that the writer does not know. The expected type name
    // "unsigned long" holds on platforms where that is what std::uint64_t stands for, such as
    // 64-bit Linux.
    std::uint64_t wide = 1;
    CValueMap unknownPointer;
    unknownPointer.SetEntry("p", new CValuePointer<std::uint64_t>(&wide, 1));
    CValueMap withNull;
    withNull.SetEntry("n", new Impl::CValueNull());
    using telvtest::ExKind;
    // Rows that end in true give the message as a regular expression, which is why their
    // parentheses are escaped and type names start with ".*". The other rows are compared as plain
    // text.
    telvtest::ExpectExceptionTable({
        {"null root", [&] { writer.Serialize(nullptr, out); }, {ExKind::BadParam, "Parameter 'pVal' is missing!"}},
        {"scalar root", [&] { writer.Serialize(&notContainer, out); },
         {ExKind::Io, "Cannot serialize other objects than CValueMap ot CValueVector, but value has type '.*CValueLong'!",
          "", true}},
        {"scalar root, buffer form", [&] { CBuffer b; writer.Serialize(&notContainer, b); },
         {ExKind::Io, "Cannot serialize other objects than CValueMap ot CValueVector, but value has type '.*CValueLong'!",
          "", true}},
        {"number width", [&] { writer.Serialize(&numWidth, out); },
         {ExKind::Io, "Invalid number width for key '7'(must be between 0 and 9)!"}},
        {"meta nesting", [&] { writer.Serialize(&deepMeta, out); },
         {ExKind::Io, "More than one nesting level is not allowed for XML metadata!"}},
        {"vector in vector meta", [&] { writer.Serialize(&vectorMeta, out); },
         {ExKind::Io, "Vectors inside vectors in a meta map cannot be serialized to XML format!"}},
        {"pointer meta", [&] { writer.Serialize(&pointerMeta, out); },
         {ExKind::Io, "Unsupported value type found in meta map!"}},
        {"unregistered pointer", [&] { writer.Serialize(&unknownPointer, out); },
         {ExKind::Io, "Cannot serialize pointer type '.*CValuePointer<unsigned long>'!", "", true}},
        {"null value", [&] { writer.Serialize(&withNull, out); },
         {ExKind::Unimp, "Unsupported value type '.*CValueNull' \\(Found at key: 'n'\\)!", "", true}},
        {"no value", [&] { writer.SerializeFileEntries(out, CValue_Key("k"), nullptr, 1, false, 0); },
         {ExKind::BadParam, "Parameter 'pValue' is missing!"}},
    });
    // The buffer form leaves the buffer empty on a failure.
    CBuffer buffer;
    // The buffer starts with content, so a size of 0 afterwards proves that the failed call
    // emptied it and not merely that nothing was written.
    buffer.Copy(reinterpret_cast<const unsigned char*>("old"), 3, 0);
    EXPECT_THROW(writer.Serialize(&withNull, buffer), CException);
    EXPECT_EQ(buffer.Size(), 0u);
}

TEST(XmlWriter, ElementForms) {
    // One row of the table: "fill" builds the content of a new map, and "body" is what the writer
    // must put between head and closing tag, with its leading line feed.
    struct Case {
        const char* name;
        std::function<void(CValueMap&)> fill;
        bool compact;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"skipped entry",
         [](CValueMap& m) {
             m.SetEntry("a", new CValueLong(1));
             m.SetEntry("b", new CValueLong(2));
             // The option drops the whole entry from the output, not just its value.
             m.Entry("a")->Meta().SetEntry("ser/Skip", new CValueBool(true));
         },
         false, "\n  <long id=\"b\">2</long>"},
        {"skipped vector element, the next one gets its id",
         [](CValueMap& m) {
             auto* v = new CValueVector(new CValueLong(1), new CValueLong(2));
             // Elements normally take their index from their position. With element 0 left out,
             // the next one needs id="1" or the reader would put it into slot 0. The size still
             // counts both.
             v->Entry(CValue_Key(0))->Meta().SetEntry("ser/Skip", new CValueBool(true));
             m.SetEntry("v", v);
         },
         false, "\n  <vector id=\"v\" size=\"2\">\n    <long id=\"1\">2</long>\n  </vector>"},
        {"gap in a tagged vector",
         [](CValueMap& m) {
             // After the empty slot 1 the position no longer matches the index, so the third
             // element is written with id="2". An element that directly follows its predecessor
             // goes without.
             auto* v = new CValueVector(new CValueLong(1), nullptr, new CValueLong(3));
             m.SetEntry("v", v);
         },
         false, "\n  <vector id=\"v\" size=\"3\">\n    <long>1</long>\n    <long id=\"2\">3</long>\n  </vector>"},
        {"gap in a compact vector",
         [](CValueMap& m) { m.SetEntry("v", new CValueVector(new CValueLong(1), nullptr, new CValueLong(3))); },
         true, "\n  <vector id=\"v\">1, 3</vector>"},
        {"compact vector with a map element",
         [](CValueMap& m) {
             // Scalars are written as one comma-separated text with strings in quotation marks. A
             // map cannot be part of that text, so it follows as a child element, without a comma
             // before it.
             auto* v = new CValueVector(new CValueString("s"), new CValueDouble(2.0), new CValueMap());
             m.SetEntry("v", v);
         },
         true, "\n  <vector id=\"v\">\"s\", 2.0\n    <map>\n    </map>\n  </vector>"},
        {"compact doubles keep one digit after the point",
         [](CValueMap& m) { m.SetEntry("v", new CValueVector(new CValueDouble(1.5), new CValueDouble(-2.0))); },
         true, "\n  <vector id=\"v\">1.5, -2.0</vector>"},
        {"size from the meta data wins",
         [](CValueMap& m) {
             auto* v = new CValueVector(new CValueBool(true));
             // The vector has one element, but a "size" in its meta data replaces the computed
             // number. The attribute appears once, not twice.
             v->Meta().SetEntry("size", new CValueLong(9));
             m.SetEntry("v", v);
         },
         false, "\n  <vector id=\"v\" size=\"9\">\n    <bool>true</bool>\n  </vector>"},
        {"meta sub-map and meta numbers",
         [](CValueMap& m) {
             m.SetEntry("a", new CValueLong(1));
             CValueMap& meta = m.Entry("a")->Meta();
             // The sub-map becomes the prefix of "val:min" and is written behind the plain
             // attributes.
             meta.SetEntry("val/min", new CValueLong(0));
             // In an attribute a whole double keeps its ".0", because nothing else there says
             // which type it is: the reader takes "3" for a long and "3.0" for a double.
             meta.SetEntry("w", new CValueDouble(3.0));
             meta.SetEntry("h", new CValueDouble(2.5));
             meta.SetEntry("e", new CValueDouble(1e20));
             // The empty slot stays visible as nothing between two commas, and the quotation mark
             // is escaped since it would end the attribute.
             meta.SetEntry("l", new CValueVector(new CValueLong(1), nullptr, new CValueString("x\"y")));
         },
         false, "\n  <long id=\"a\" e=\"1e+20\" h=\"2.5\" l=\"1,,x&quot;y\" w=\"3.0\" val:min=\"0\">1</long>"},
        {"whole double element, escapes",
         [](CValueMap& m) {
             // Here the element name already states the type, so 3.0 is written as a bare 3,
             // unlike in an attribute.
             m.SetEntry("d", new CValueDouble(3.0));
             // The line feed is written as a character reference, which the reader keeps. The tab
             // goes out as it is and would come back as a blank, because the reader folds white
             // space.
             m.SetEntry("s", new CValueString("a\nb\tc&"));
         },
         false, "\n  <double id=\"d\">3</double>\n  <string id=\"s\">a&#xa;b\tc&amp;</string>"},
        {"non-finite doubles",
         [](CValueMap& m) {
             m.SetEntry("p", new CValueDouble(std::numeric_limits<double>::infinity()));
             m.SetEntry("q", new CValueDouble(-std::numeric_limits<double>::infinity()));
             // The sign of an infinity is written, while that of a NaN is dropped.
             m.SetEntry("r", new CValueDouble(-std::numeric_limits<double>::quiet_NaN()));
         },
         false,
         "\n  <double id=\"p\">1.#INF</double>\n  <double id=\"q\">-1.#INF</double>\n  <double id=\"r\">1.#QNAN</double>"},
        {"zero-padded integer id",
         [](CValueMap& m) {
             m.SetEntry(7, new CValueLong(1));
             // A width of 3 turns key 7 into the id "007". The option is itself meta data and so
             // appears as an attribute too, and a reader gets it back.
             m.Entry(7)->Meta().SetEntry("ser/NumWidth", new CValueLong(3));
         },
         false, "\n  <long id=\"007\" ser:NumWidth=\"3\">1</long>"},
        {"empty pointer",
         [](CValueMap& m) {
             m.SetEntry("e", new CValuePointer<float>(nullptr, 0));
             m.SetEntry("f", new CValueLong(1));
         },
         false, "\n  <binary id=\"e\" type=\"pointer:float\"/>\n\n  <long id=\"f\">1</long>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new map per row keeps the entries of one row out of the next.
        CValueMap map;
        c.fill(map);
        EXPECT_EQ(Body(ToXml(&map, c.compact)), c.body);
    }
}

TEST(XmlWriter, PrecisionAndWrappedBinaryContent) {
    CValueMap map;
    map.SetEntry("d", new CValueDouble(0.1234567891));
    CValueMap options;
    options.SetEntry("DoublePrecision", new CValueLong(10));
    options.SetEntry("WrapBinary", new CValueBool(true));
    // With options given as a map, the keys left out keep their defaults, as the check for
    // skipping white space shows.
    CXmlSerializer2 writer(&options);
    EXPECT_EQ(writer.GetDoublePrecision(), 10);
    EXPECT_TRUE(writer.GetWrapBinary());
    EXPECT_TRUE(writer.GetSkipWs());
    // Ten digits keep the number whole. With six it is rounded to 0.123457, as the buffer form
    // shows below.
    EXPECT_EQ(Body(ToXml(&map, writer)), "\n  <double id=\"d\">0.1234567891</double>");
    // The buffer form always writes six significant digits.
    CBuffer buffer;
    writer.Serialize(&map, buffer);
    EXPECT_EQ(Body(std::string(reinterpret_cast<const char*>(buffer.Ptr()), buffer.Size())),
              "\n  <double id=\"d\">0.123457</double>");
    // A copy carries the options.
    CXmlSerializer2 copy(writer);
    EXPECT_EQ(copy.GetDoublePrecision(), 10);

    // 60 bytes of payload (count + 56 bytes) give one full line and a line feed.
    unsigned char bytes[56];
    for (int i = 0; i < 56; ++i) bytes[i] = static_cast<unsigned char>(i);
    CValueMap binary;
    binary.SetEntry("b", new CValuePointer<unsigned char>(bytes, 56));
    const std::string body = Body(ToXml(&binary, writer));
    const std::string startTag = "\n  <binary id=\"b\" type=\"pointer:uint8\">\n";
    EXPECT_EQ(body.substr(0, startTag.size()), startTag);
    // Leads to the first character of the encoded text, since the start tag is the first place
    // where ">" is followed by a line feed.
    const std::size_t start = body.find(">\n") + 2;
    // Base64 turns 60 bytes into 80 characters, which is exactly one line. After them come the
    // line feed of the wrapping, a second one before the end tag, and its indentation: 13
    // characters in all.
    EXPECT_EQ(body.substr(start + 80, 13), "\n\n  </binary>");
    std::unique_ptr<CValue> back = FromXml(ToXml(&binary, writer));
    // The reader has to skip the line feeds inside the encoded text to get the same 56 bytes back.
    EXPECT_EQ(std::memcmp(back->Map()->Entry("b")->VoidPointer(), bytes, 56), 0);

    // Options of the wrong kind fail with the value's own type error.
    CValueMap wrong;
    // The option is a bool, and a long 1 is not converted to one.
    wrong.SetEntry("CompactVectors", new CValueLong(1));
    EXPECT_THROW(CXmlSerializer2 bad(&wrong), CExBadType);
}

TEST(XmlWriter, XmllintAcceptsWhatWeWrite) {
    TELV_REQUIRE_PROGRAM("xmllint");
    telvtest::TempDir dir;
    std::unique_ptr<CValueMap> tree = XmlTree(true);
    std::vector<std::string> files;
    // The two lowest bits of the counter select compact vectors and wrapped binary text, so four
    // rounds cover all combinations. The last one also writes the document type.
    for (int variant = 0; variant < 4; ++variant) {
        CValueMap options;
        options.SetEntry("CompactVectors", new CValueBool(variant & 1));
        options.SetEntry("WrapBinary", new CValueBool(variant & 2));
        CXmlSerializer2::m_bDoValidation = variant == 3;
        const std::string file = dir.File("tree" + std::to_string(variant) + ".xml");
        SerializeFile(new CXmlSerializer2(&options), tree.get(), file.c_str(), true);
        // The switch is static and must be off again before the next document.
        CXmlSerializer2::m_bDoValidation = false;
        files.push_back(file);
    }
    // A vector as root gives a different start of the root element, so it needs a file of its own.
    CValueVector rootVector(new CValueLong(1), new CValueString("x"));
    files.push_back(dir.File("vector.xml"));
    SerializeFile(new CXmlSerializer2(false, true), &rootVector, files.back().c_str(), true);
    for (const std::string& file : files) {
        // Run this way, xmllint checks that the file is well-formed and prints no document. It
        // does not compare the elements with the document type.
        const auto result = telvtest::RunCommand("xmllint --noout " + telvtest::ShellQuote(file));
        EXPECT_EQ(result.exitCode, 0) << file << "\n" << result.output;
    }
}

// ---------------------------------------------------------------- reader

TEST(XmlReader, EveryKindRoundTrips) {
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        // Compact vectors drop the gaps of vectors.
        std::unique_ptr<CValueMap> tree = XmlTree(!compact);
        std::unique_ptr<CValue> back = FromXml(ToXml(tree.get(), compact));
        ASSERT_TRUE(back);
        EXPECT_TRUE(valuetest::SameTree(tree.get(), back.get()));
        // Pointers come back owning.
        EXPECT_TRUE(back->Map()->Entry("f64")->Pointer()->IsOwned());
    }
    // Through the file helper as well.
    telvtest::TempDir dir;
    std::unique_ptr<CValueMap> tree = XmlTree(true);
    const std::string file = dir.File("tree.xml");
    SerializeFile(new CXmlSerializer2(), tree.get(), file.c_str(), true);
    std::unique_ptr<CValue> back(DeserializeFile(new CXmlSerializer2(), file.c_str(), true));
    EXPECT_TRUE(valuetest::SameTree(tree.get(), back.get()));
    // The static method returns the map itself, so no conversion is needed. It therefore only fits
    // documents whose root is a map.
    std::unique_ptr<CValueMap> map(CXmlSerializer2::DeserializeFile(file.c_str()));
    EXPECT_TRUE(valuetest::SameTree(tree.get(), map.get()));
}

TEST(XmlReader, ScalarElements) {
    struct Case {
        const char* element;
        std::string canonical;
    };
    // Expected values pass through the same conversion to text as the values read. The table thus
    // does not depend on how that conversion spells a double or a string.
    auto D = [](double d) {
        CValueDouble v(d);
        return valuetest::Canonical(&v);
    };
    // For the string rows: runs of blanks and tabs become one blank, and text made of blanks only
    // becomes empty. A line feed given as character reference stays, and reference 228 becomes the
    // two UTF-8 bytes c3 a4. A CDATA section adds nothing.
    auto S = [](const char* s) {
        CValueString v(s);
        return valuetest::Canonical(&v);
    };
    // Longs are read as far as they make sense: 010 is octal 8, 0x10 is 16, 12abc is 12 and abc is
    // 0. 4294967297 is 2^32 + 1 and keeps its low 32 bits, which is 1. Doubles are stricter, since
    // one trailing blank turns 1.5 into 0. A bool goes by its first letter, so Tralse is true.
    const std::vector<Case> cases = {
        {"<long id='x'>010</long>", "L8"},
        {"<long id='x'>0x10</long>", "L16"},
        {"<long id='x'>12abc</long>", "L12"},
        {"<long id='x'>abc</long>", "L0"},
        {"<long id='x'> -7</long>", "L-7"},
        {"<long id='x'>4294967297</long>", "L1"},
        {"<double id='x'>1.5</double>", D(1.5)},
        {"<double id='x'>1.#INF</double>", D(std::numeric_limits<double>::infinity())},
        {"<double id='x'>-infinity</double>", D(-std::numeric_limits<double>::infinity())},
        {"<double id='x'>1.5 </double>", D(0.0)},
        {"<double id='x'>abc</double>", D(0.0)},
        {"<double id='x'>-1.#IND</double>", D(0.0)},
        {"<bool id='x'>Tralse</bool>", "B1"},
        {"<bool id='x'>F</bool>", "B0"},
        {"<string id='x'>   </string>", S("")},
        {"<string id='x'>a  b</string>", S("a b")},
        {"<string id='x'>a\tb</string>", S("a b")},
        {"<string id='x'>a&#xa;b&apos;&#65;&#228;</string>", S("a\nb'A\xc3\xa4")},
        {"<string id='x'><![CDATA[ignored]]></string>", S("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::unique_ptr<CValue> doc = FromXml(Doc(c.element));
        // Fatal on purpose: the next line would otherwise work on a null pointer.
        ASSERT_TRUE(doc->Map()->Entry("x"));
        EXPECT_EQ(valuetest::Canonical(doc->Map()->Entry("x")), c.canonical);
    }
    std::unique_ptr<CValue> nan = FromXml(Doc("<double id='x'>1.#QNAN</double>"));
    // NaN is unequal even to itself, so it gets its own check instead of a comparison.
    EXPECT_TRUE(std::isnan(nan->Map()->Entry("x")->Double()));
}

TEST(XmlReader, ContainersIdsAndTextLists) {
    // Covers what the writer does not produce itself but the reader accepts: text mixed with
    // elements, ids that jump, braces for nested lists, and the vec_ elements with values
    // separated by blanks.
    std::unique_ptr<CValue> doc = FromXml(Doc(
        "<vector id='v'>1, 2<long>3</long></vector>"
        "<map id='m'>stray text<long id='a'>1</long></map>"
        "<vector id='ids'><long id='5'>5</long><long>6</long><long id='007'>7</long><long>8</long></vector>"
        "<vector id='quoted'>\"a, b\", 2.5, TRUE, {1, 2}</vector>"
        "<long id='p/q'>9</long>"
        "<vec_bool id='vb'>true f T</vec_bool><vec_long id='vl'> 010  0x10 -3 </vec_long>"
        "<vec_double id='vd'>1.5 2e3 junk 1.#INF</vec_double><vec_string id='vs'>a b</vec_string>"));
    const CValueMap* m = doc->Map();
    // The text list fills slots 0 and 1, and the element behind it is appended in slot 2.
    EXPECT_EQ(valuetest::Canonical(m->Entry("v")), "V[L1,L2,L3]");
    // Text directly inside a map has no key and is passed over, so only "a" counts.
    EXPECT_EQ(m->Entry("m")->Map()->Size(), 1u);
    // The id 5 leaves slots 0 to 4 empty. An element without id goes into the slot after the last
    // one, so the values 6 and 8 follow 5 and 7, and "007" is read as 7.
    EXPECT_EQ(valuetest::Canonical(m->Entry("ids")), "V[N,N,N,N,N,L5,L6,L7,L8]");
    const CValueVector* quoted = m->Entry("quoted")->Vector();
    // Four and not more: the commas inside the quotation marks and inside the braces do not
    // separate elements of the outer list.
    ASSERT_EQ(quoted->Size(), 4u);
    EXPECT_EQ(quoted->Entry(CValue_Key(0))->String(), "a, b");
    EXPECT_TRUE(quoted->Entry(CValue_Key(2))->Bool());
    EXPECT_EQ(valuetest::Canonical(quoted->Entry(CValue_Key(3))), "V[L1,L2]");
    EXPECT_EQ(m->EntryLong("p/q"), 9);
    EXPECT_EQ(valuetest::Canonical(m->Entry("vb")), "V[B1,B0,B1]");
    // Numbers follow the same rules as in a long element, octal and hexadecimal included, and
    // extra blanks between them do not create empty elements.
    EXPECT_EQ(valuetest::Canonical(m->Entry("vl")), "V[L8,L16,L-3]");
    const CValueVector* vd = m->Entry("vd")->Vector();
    ASSERT_EQ(vd->Size(), 4u);
    EXPECT_EQ(vd->Entry(CValue_Key(1))->Double(), 2000.0);
    // A word that is no number still takes its place as 0, so the elements behind it keep their
    // index.
    EXPECT_EQ(vd->Entry(CValue_Key(2))->Double(), 0.0);
    EXPECT_EQ(vd->Entry(CValue_Key(3))->Double(), 1.0);  // no special spellings here
    EXPECT_EQ(valuetest::Canonical(m->Entry("vs")), "V[S61,S62]");

    // Ids that would climb out of their container or start at the root are one key each.
    std::unique_ptr<CValue> climbing =
        FromXml(Doc("<map id='m'><long id='../m'>1</long><long id='/m'>2</long></map><long id='z'>3</long>"));
    const CValueMap* inner = climbing->Map()->Entry("m")->Map();
    // The further arguments make the key stand for its literal text. Given as plain text, "../m"
    // would be followed as a path and miss the entry.
    EXPECT_EQ(inner->Entry(CValue_Key("../m", true, true))->Long(), 1);
    EXPECT_EQ(inner->Entry(CValue_Key("/m", true, true))->Long(), 2);
    // Only "m" and "z" are in the root. Followed as paths, both ids would have led to the root's
    // own "m" and replaced the map being read.
    EXPECT_EQ(climbing->Map()->Size(), 2u);

    // An unknown element inside a vector leaves its slot empty.
    std::unique_ptr<CValue> vec = FromXml(Doc("<foo/><long>1</long>", " type='vector'"));
    // The unknown element uses up slot 0, so the long lands in slot 1. Inside a map the same
    // element is an error.
    EXPECT_EQ(valuetest::Canonical(vec.get()), "V[N,L1]");
}

TEST(XmlReader, AttributesBecomeMetaData) {
    // An attribute has no type of its own, so the reader derives one from the text: whole number,
    // number with a point, true or false, list with commas, and otherwise a string.
    std::unique_ptr<CValue> doc = FromXml(Doc(
        "<long id='a' x='5' y='5.0' z='TRUE' w='1,2' v='007' s='abc' e='' t=' 5' u='5 ' ser:Skip='false'"
        " val:min='-1' type='ignored' size='3'>1</long>"));
    const CValueMap& meta = doc->Map()->Entry("a")->Meta();
    EXPECT_EQ(valuetest::Canonical(meta.Entry("x")), "L5");
    EXPECT_EQ(meta.Entry("y")->GenericType(), CValue::VALTYPE_DOUBLE);
    EXPECT_EQ(valuetest::Canonical(meta.Entry("z")), "B1");
    EXPECT_EQ(valuetest::Canonical(meta.Entry("w")), "V[L1,L2]");
    EXPECT_EQ(valuetest::Canonical(meta.Entry("v")), "L7");
    EXPECT_EQ(meta.Entry("s")->String(), "abc");
    EXPECT_EQ(meta.Entry("e")->String(), "");
    // A leading blank does not stop the text from being a number, but the trailing one in "u"
    // does, and that stays a string with its blank.
    EXPECT_EQ(valuetest::Canonical(meta.Entry("t")), "L5");
    EXPECT_EQ(meta.Entry("u")->String(), "5 ");
    // The prefix before the colon becomes a map in the meta data, which is reached by a path.
    EXPECT_FALSE(meta.Entry("ser/Skip")->Bool());
    EXPECT_EQ(meta.Entry("val/min")->Long(), -1);
    EXPECT_FALSE(meta.HasEntry(CValue_Key("type")));
    EXPECT_FALSE(meta.HasEntry(CValue_Key("size")));
    // Nine plain attributes and the two maps "ser" and "val" make eleven. The attributes id, type
    // and size steer the reader and leave no meta data behind.
    EXPECT_EQ(meta.Size(), 11u);
}

TEST(XmlReader, BinaryElements) {
    // "hello" without the codec's length prefix is taken as the raw bytes.
    std::unique_ptr<CValue> raw = FromXml(Doc("<binary id='b' type='pointer:uint8'>aGVsbG8=</binary>"));
    const CValue* b = raw->Map()->Entry("b");
    ASSERT_EQ(b->Pointer()->Size(), 5u);
    EXPECT_EQ(std::string(static_cast<const char*>(b->VoidPointer()), 5), "hello");
    EXPECT_TRUE(b->Pointer()->IsOwned());
    // With the prefix: the codec's payload (count 2, then two shorts), lines broken anywhere.
    std::unique_ptr<CValue> coded = FromXml(Doc("<binary id='s' type='pointer:int16'>AgAAAP\n  //AQA=</binary>"));
    // The result lists type, count and the bytes in memory order: ffff is the short -1 and 0100
    // the short 1, low byte first. The line break and blanks inside the encoded text are skipped.
    EXPECT_EQ(valuetest::Canonical(coded->Map()->Entry("s")), "Ppointer:int16:2:ffff0100");
    std::unique_ptr<CValue> empty = FromXml(Doc("<binary id='e' type='pointer:double' unit='m'/>"));
    // An element without content gives an array of size 0 and not a missing entry, and its other
    // attributes still become meta data.
    EXPECT_EQ(empty->Map()->Entry("e")->Pointer()->Size(), 0u);
    EXPECT_EQ(empty->Map()->Entry("e")->Meta().Entry("unit")->String(), "m");
}

TEST(XmlReader, RefusalsAndTheirMessages) {
    auto cause = [](const std::string& doc) { return WhatOf([&] { FromXml(doc); }); };
    // The reader puts this line in front of the actual cause, so the rows of the table name the
    // cause alone.
    const std::string wrap = "Could not parse buffer!\n";
    struct Case {
        const char* name;
        std::string doc;
        std::string what;
    };
    // Several rows are the counterpart of something accepted elsewhere. An id may be missing in a
    // vector but not in a map, and a bool may have odd letters behind the first but no blank
    // before it. The last row stops a single short element from making the vector grow to two
    // thousand million slots.
    const std::vector<Case> cases = {
        {"no config", "<?xml version='1.0'?><other/>",
         "The XML structure must have a '<config>' tag as topmost element (was: 'other' instead)!"},
        {"only a document type", "<!DOCTYPE config [ ]>",
         "The XML structure must have a '<config>' tag as topmost element (was: '' instead)!"},
        {"config type", "<config type='list'/>", "Invalid 'type' attribute for '<config>' node: 'list'!"},
        {"map element without id", Doc("<long>1</long>"), "Required 'id' attribute is missing for node 'long'!"},
        {"unknown element in a map", Doc("<foo id='x'/>"), "Invalid value provided!"},
        {"empty bool", Doc("<bool id='b'></bool>"), "<bool> values must be either 'true' or 'false' (was: '')!"},
        {"bool with a blank", Doc("<bool id='b'> true</bool>"),
         "<bool> values must be either 'true' or 'false' (was: ' true')!"},
        {"vec tag", Doc("<vec_foo id='x'>1</vec_foo>"), "Invalid tag found: 'vec_foo'!"},
        {"binary type missing", Doc("<binary id='x'>AA==</binary>"), "<binary> tag must include a 'type' attribute!"},
        {"binary type unknown", Doc("<binary id='x' type='pointer:nope'>AA==</binary>"),
         "Unsupported datatype for <binary> tag: 'pointer:nope'!"},
        {"unknown entity", Doc("<map id='m'>&nope;</map>"), "The entity is unknown: 'nope'!"},
        {"entity definition", "<!DOCTYPE config [ <!ENTITY a \"x\"> ]><config/>", "Invalid entity definition found!"},
        {"huge vector index", Doc("<vector id='v'><long id='2000000000'>1</long></vector>"),
         "The index 2000000000 is too large for the data read!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cause(c.doc), wrap + c.what);
    }
    // A codec that returns no pointer value: a CExIo (not a bare text), wrapped like the others.
    EXPECT_TELV_THROW(FromXml(Doc("<binary id='x' type='long'>AAAAAA==</binary>")), Io,
                      CString(wrap + "Invalid value type returned during deserialization ('%1')! Must be a pointer!")
                          .Arg(Impl::TypeName(typeid(CValueLong))));

    CXmlSerializer2 reader;
    unsigned char byte = 'x';
    CValue* value = nullptr;
    CValueLong existing(1);
    // The parameter works in both directions: a value already present means that a further chunk
    // should be added to it, which this format refuses. A first call must therefore pass a null
    // pointer, as the rows above do.
    CValue* into = &existing;
    telvtest::ExpectExceptionTable({
        {"no data", [&] { reader.Deserialize(static_cast<unsigned char*>(nullptr), 3, value); },
         {telvtest::ExKind::BadParam, "Memory location is missing!"}},
        {"no size", [&] { reader.Deserialize(&byte, 0, value); },
         {telvtest::ExKind::BadParam, "Parameter 'size' is missing!"}},
        {"second chunk", [&] { reader.Deserialize(&byte, 1, into); },
         {telvtest::ExKind::Unimp, "CXmlSerializer does not support multiple chunks!"}},
    });
}

TEST(XmlReader, ParseErrorsAreShortAndWrapped) {
    // The text behind the error is made very long so that a message which quotes the rest of the
    // document would be noticed by its size.
    const std::string tail(100000, 'z');
    const std::string doc = "<config><long id='a'>1</long><<" + tail + "</config>";
    // The parse error is also printed to standard output, so that has to be captured around the
    // call and fetched before it is examined.
    testing::internal::CaptureStdout();
    const std::string what = WhatOf([&] { FromXml(doc); });
    const std::string log = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // beginning of the text.
    EXPECT_EQ(what.rfind("Could not parse buffer!\nRapidxml parse error: ", 0), 0u) << what;
    EXPECT_NE(log.find("Parse error: "), std::string::npos);
    EXPECT_LT(log.size(), 200u);  // never the rest of the document
}

TEST(XmlReader, DeepNestingIsRefusedBeforeParsing) {
    std::string deep = "<config>";
    // Deep enough that a parser which calls itself per level would run out of stack. The refusal
    // must come from a count made on the text beforehand.
    for (int i = 0; i < 100000; ++i) deep += "<map id='m'>";
    for (int i = 0; i < 100000; ++i) deep += "</map>";
    deep += "</config>";
    EXPECT_EQ(WhatOf([&] { FromXml(deep); }),
              "Could not parse buffer!\nThe XML document is nested deeper than 256 levels!");

    // Quoted '>' and comments do not confuse the count; 200 levels are fine.
    std::string fine = "<config><!-- <map> --><![CDATA[<map>]]>";
    for (int i = 0; i < 200; ++i) fine += "<map id='m' note='a>b'>";
    fine += "<long id='x'>1</long>";
    for (int i = 0; i < 200; ++i) fine += "</map>";
    fine += "<map id='e'/></config>";
    std::unique_ptr<CValue> read = FromXml(fine);
    const CValue* inner = read->Map()->Entry("m");
    // Starts at 1 because the outermost "m" is already in hand, so 199 further steps reach the
    // innermost of the 200 maps.
    for (int i = 1; i < 200; ++i) inner = inner->Map()->Entry("m");
    EXPECT_EQ(inner->Map()->EntryLong("x"), 1);
}

TEST(XmlReader, BuffersAreParsedInPlaceOnlyWhenTerminated) {
    std::string text = Doc("<long id='a'>1</long>");
    std::string copy = text;
    CXmlSerializer2 reader;
    CValue* value = nullptr;
    // The zero that std::string keeps behind its text is not part of size(), so the last byte
    // handed over is the final ">". Parsing in place would write into the buffer, which the
    // comparison below would reveal.
    reader.Deserialize(reinterpret_cast<unsigned char*>(copy.data()), copy.size(), value);
    // The caller owns the value that comes back through the parameter.
    delete value;
    EXPECT_EQ(copy, text);  // not terminated: a copy was parsed
}

TEST(XmlReader, ExternalEntitiesStayInTheDocumentsFolder) {
    telvtest::TempDir dir;
    std::filesystem::create_directory(dir.File("parts"));
    telvtest::WriteFile(dir.File("parts/part.xml"), Doc("<long id='p'>1</long>"));
    telvtest::WriteFile(dir.File("parts/list.xml"), Doc("<long>1</long><long>2</long>", " type='vector'"));
    telvtest::WriteFile(dir.File("parts/other.xml"), Doc("<long id='o'>2</long>"));
    // Names its own file as entity, so every expansion leads to the same file again.
    telvtest::WriteFile(dir.File("loop.xml"),
                        "<!DOCTYPE config [ <!ENTITY self SYSTEM \"loop.xml\"> ]>" + Doc("<map id='m'>&self;</map>"));
    telvtest::TempDir outside;
    telvtest::WriteFile(outside.File("secret.xml"), Doc("<long id='s'>1</long>"));
    // The link lies inside the folder by its name, but the file it leads to lies outside.
    std::filesystem::create_symlink(outside.File("secret.xml"), dir.File("parts/link.xml"));

    // Declares the same entity twice with different files. Were the second one to win, the map
    // would hold "o" from other.xml and not "p".
    auto document = [](const std::string& file, const std::string& body) {
        return "<!DOCTYPE config [\n  <!ENTITY part SYSTEM \"" + file + "\">\n  <!ENTITY part SYSTEM \"parts/other.xml\">\n]>" +
               Doc(body);
    };
    // The document has to be read from a file here, because the folder of that file is the one in
    // which its entities are looked up. Every call replaces main.xml.
    auto readFile = [&](const std::string& text) {
        telvtest::WriteFile(dir.File("main.xml"), text);
        return std::unique_ptr<CValue>(DeserializeFile(new CXmlSerializer2(), dir.File("main.xml").c_str(), true));
    };

    // The first definition wins; the content becomes the element's value.
    std::unique_ptr<CValue> read = readFile(document("parts/part.xml", "<map id='m' note='n'>&part;</map>"));
    // The root content of the entity file becomes the content of "m" without a level in between,
    // and the attributes of "m" are kept.
    EXPECT_EQ(read->Map()->EntryLong("m/p"), 1);
    EXPECT_EQ(read->Map()->Entry("m")->Meta().Entry("note")->String(), "n");
    std::unique_ptr<CValue> list = readFile(document("./parts/list.xml", "<vector id='v'>&part;</vector>"));
    EXPECT_EQ(valuetest::Canonical(list->Map()->Entry("v")), "V[L1,L2]");

    const std::string fileWrap = "Could not deserialize contents of file '" + dir.File("main.xml") + "'!\n";
    auto refused = [&](const std::string& entityFile) {
        return WhatOf([&] { readFile(document(entityFile, "<map id='m'>&part;</map>")); });
    };
    // An absolute path, one that climbs at once, one that climbs after a valid folder, and a link
    // that leads outside. The test creates no x.xml, and yet the message is about the folder and
    // not about a file that cannot be opened.
    for (const std::string& bad : {outside.File("secret.xml"), std::string("../x.xml"), std::string("parts/../../x.xml"),
                                   std::string("parts/link.xml")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(refused(bad), fileWrap + "Could not parse buffer!\nThe external entity '" + bad +
                                    "' must name a file inside the folder of its document!");
    }
    // The entity file has a vector as root and the reference stands in a map, so the content does
    // not fit.
    EXPECT_EQ(WhatOf([&] { readFile(document("parts/list.xml", "<map id='m'>&part;</map>")); }),
              fileWrap + "Could not parse buffer!\nExternal entity type must match destination container type!");

    // An entity that names its own file ends at the depth limit.
    const std::string loop = WhatOf([&] { DeserializeFile(new CXmlSerializer2(), dir.File("loop.xml").c_str(), true); });
    // Every level adds its own wrapping text in front of the cause, so the message is searched and
    // not compared as a whole.
    EXPECT_NE(loop.find("External entities are nested deeper than 8 levels!"), std::string::npos) << loop;

    // A document from memory resolves entities in the folder it is given.
    auto* fromMemory = new CXmlSerializer2();
    // Text from memory has no file name to derive a folder from. With "parts" as the folder, the
    // entity can name other.xml without a path.
    fromMemory->SetDocumentFolder(dir.File("parts").c_str());
    const std::string memoryDoc = "<!DOCTYPE config [ <!ENTITY o SYSTEM \"other.xml\"> ]>" + Doc("<map id='m'>&o;</map>");
    std::unique_ptr<CValue> fromString(DeserializeString(fromMemory, memoryDoc.c_str()));
    EXPECT_EQ(fromString->Map()->EntryLong("m/o"), 2);
}

// Eight small entity files, each naming the next one `fanOut` times, expand to
// fanOut^8 files: the reader stops at its budget instead of reading them all.
TEST(XmlReader, ExternalEntitiesCannotFanOut) {
    telvtest::TempDir dir;
    // Builds e0.xml to e7.xml, where each names the next one and only the last holds a value.
    // Eight files in a row just fit the depth limit, so it is the file budget that has to stop the
    // large cases. The total is the sum of fanOut^0 to fanOut^7.
    auto writeChain = [&](int fanOut) {
        for (int level = 0; level < 8; ++level) {
            const std::string file = dir.File("e" + std::to_string(level) + ".xml");
            if (level == 7) {
                telvtest::WriteFile(file, Doc("<long id='leaf'>7</long>"));
                continue;
            }
            std::string body;
            // Each reference sits in a map of its own, named a0, a1 and so on, so the expansions
            // do not overwrite one another.
            for (int i = 0; i < fanOut; ++i) body += "<map id='a" + std::to_string(i) + "'>&next;</map>";
            telvtest::WriteFile(file, "<!DOCTYPE config [ <!ENTITY next SYSTEM \"e" + std::to_string(level + 1) +
                                          ".xml\"> ]>" + Doc(body));
        }
        telvtest::WriteFile(dir.File("main.xml"),
                            "<!DOCTYPE config [ <!ENTITY first SYSTEM \"e0.xml\"> ]>" + Doc("<map id='m'>&first;</map>"));
    };
    auto read = [&] {
        return std::unique_ptr<CValue>(DeserializeFile(new CXmlSerializer2(), dir.File("main.xml").c_str(), true));
    };

    const std::string overBudget = "The external entities of the document expand to more than 1024 files!";
    // Three references per file (3^7 = 2187 leaves, 3280 files) pass the
    // budget only when counted over all documents together: each document
    // alone names three. Counted per document they are read whole within a
    // second, so a budget that does not reach the nested documents fails
    // here, before the fan-out below would run for as long as it is let.
    writeChain(3);
    const std::string nested = WhatOf([&] { read(); });
    // Fatal, so that a failure ends the test here and the far larger case below is not started.
    ASSERT_NE(nested.find(overBudget), std::string::npos) << "read whole: '" << nested << "'";

    // Ten references per file: refused after the budget of files, quickly.
    writeChain(10);
    const auto start = std::chrono::steady_clock::now();
    const std::string what = WhatOf([&] { read(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(what.find(overBudget), std::string::npos) << what;
    // A wide margin for slow machines that still separates stopping at the budget from reading
    // everything.
    EXPECT_LT(seconds, 20.0);

    // Two references per file (2^7 = 128 leaves, 255 files read) stay legal
    // and read completely.
    writeChain(2);
    std::unique_ptr<CValue> tree = read();
    // One step for each of the files e0 to e6 and then the leaf of e7. Mixing a0 and a1 shows that
    // the second reference in a file is expanded as well as the first.
    EXPECT_EQ(tree->Map()->EntryLong("m/a1/a0/a1/a0/a1/a0/a1/leaf"), 7);
    EXPECT_EQ(tree->Map()->EntryLong("m/a0/a0/a0/a0/a0/a0/a0/leaf"), 7);

    // The size budget: an entity file larger than all entities together may
    // be is refused before it is read (a sparse file of that size).
    telvtest::WriteFile(dir.File("big.xml"), Doc("<long id='x'>1</long>"));
    // One byte above the limit of 64 MiB (67108864 bytes). The file is only extended, so the test
    // need not write that much.
    std::filesystem::resize_file(dir.File("big.xml"), CXmlSerializer2::MAX_ENTITY_BYTES + 1);
    telvtest::WriteFile(dir.File("main.xml"),
                        "<!DOCTYPE config [ <!ENTITY b SYSTEM \"big.xml\"> ]>" + Doc("<map id='m'>&b;</map>"));
    EXPECT_NE(WhatOf([&] { read(); })
                  .find("The external entities of the document expand to more than 67108864 bytes!"),
              std::string::npos);
}

TEST(XmlReader, FileEntryPoints) {
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("vector.xml"), Doc("<long>1</long>", " type='vector'"));
    const std::string missing = dir.File("missing.xml");
    // The static method wants a file name and a map as root. A root vector is read but then
    // refused, and the message carries both the summary and the type error beneath it.
    telvtest::ExpectExceptionTable({
        {"no name", [] { CXmlSerializer2::DeserializeFile(""); },
         {telvtest::ExKind::BadParam, "File name parameter is missing!"}},
        {"missing file", [&] { CXmlSerializer2::DeserializeFile(missing.c_str()); },
         {telvtest::ExKind::Io, "Could not open file '" + missing + "'!"}},
        {"vector root", [&] { CXmlSerializer2::DeserializeFile(dir.File("vector.xml").c_str()); },
         {telvtest::ExKind::Io,
          "Could not initialize the CValueMap - the CValue has type '.*CValueVector'!\nA wrong type was assumed for "
          "'.*CValueVector'\\.",
          "", true}},
        {"direct, no name", [] { CXmlSerializer2().DirectFileDeserialize(nullptr); },
         {telvtest::ExKind::BadParam, "File name is missing!"}},
    });
    telvtest::WriteFile(dir.File("map.xml"), Doc("<long id='a'>1</long>"));
    CXmlSerializer2 reader;
    // The reader reports no support for reading files directly, yet the method itself does work
    // when called, as the next lines show.
    EXPECT_FALSE(reader.SupportsDirectFileDeserialize());
    std::unique_ptr<CValue> direct(reader.DirectFileDeserialize(dir.File("map.xml").c_str()));
    EXPECT_EQ(direct->Map()->EntryLong("a"), 1);
}
