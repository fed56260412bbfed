// The readers of named files refuse a folder or a FIFO before opening it: a
// FIFO without a writer would block the open for ever, a folder opens on some
// paths and reads as nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/PGraphHelpers.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ExKind;

// Each reader is run once per kind of path, and three things are checked: it did not block, it
// raised an Io exception, and the text is its own.
TEST(RegularFile, EveryReaderRefusesAFolderAndAFifoWithoutAWriter) {
    telvtest::TempDir dir;
    const std::string fifo = dir.File("pipe");
    telvtest::WriteFile(dir.File("plain.xml"), "<config><long id=\"a\">1</long></config>");
    EXPECT_FALSE(IsNonRegularFile(dir.File("plain.xml").c_str()));
    // A missing name, an empty one and null all give false, so a false result does not prove that
    // the file exists.
    EXPECT_FALSE(IsNonRegularFile(dir.File("none").c_str()));
    EXPECT_FALSE(IsNonRegularFile(""));
    EXPECT_FALSE(IsNonRegularFile(nullptr));
    EXPECT_TRUE(IsNonRegularFile(dir.Path().c_str()));
    // A character device opens without blocking, yet it counts as non-regular: the check covers
    // more than folders and FIFOs.
    EXPECT_TRUE(IsNonRegularFile("/dev/null"));

    struct Reader {
        const char* name;
        std::function<void(const std::string&)> read;
        // The reader's own message for a file it cannot open; %1 the name.
        std::string message;
    };
    // Declared before the readers because the last one captures it by reference.
    CPGraph graph(4);
    // The deletes matter only if a reader wrongly returns an object instead of raising.
    const std::vector<Reader> readers = {
        {"RequireRegularFile", [](const std::string& n) { RequireRegularFile(n.c_str(), "TELV::Test"); },
         "Could not open file '%1': not a regular file!"},
        {"DeserializeFile, XML", [](const std::string& n) { delete DeserializeFile(new CXmlSerializer2(), n.c_str(), true); },
         "Could not open file '%1'."},
        {"CXmlSerializer2::DeserializeFile", [](const std::string& n) { delete CXmlSerializer2::DeserializeFile(n.c_str()); },
         "Could not open file '%1'!"},
        {"CTextSerializer::DeserializeFile", [](const std::string& n) { delete CTextSerializer::DeserializeFile(n.c_str()); },
         "Could not open file!"},
        {"graph file", [&](const std::string& n) { Impl::DeserializeAsCPGraph(graph, n.c_str()); },
         "Could not open file \"%1\" for reading."},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        for (const std::string& name : {dir.Path(), fifo}) {
            SCOPED_TRACE(name);
            std::string expected = r.message;
            // In "Could not open file '%1'!" the placeholder is found at 21 and its two characters
            // give way to the name; the text serializer's message has none and stays as it is.
            if (const auto at = expected.find("%1"); at != std::string::npos) expected.replace(at, 2, name);
            telvtest::ThrownEx thrown;
            // Capture turns the exception into a value inside the callable, so the outcome reaches
            // the checks below through `thrown`, while the return value tells only whether the
            // reader blocked.
            const bool blocked = telvtest::BlockedOnFifo(fifo, [&] { thrown = telvtest::Capture([&] { r.read(name); }); });
            EXPECT_FALSE(blocked) << "the reader opened the FIFO";
            EXPECT_EQ(thrown.kind, ExKind::Io);
            EXPECT_EQ(thrown.what, expected);
        }
    }
}
