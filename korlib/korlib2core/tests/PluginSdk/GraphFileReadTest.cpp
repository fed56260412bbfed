// The graph file reader against the same text parsed from memory, for files
// cut at every byte of their head; against memory that runs out at each
// allocation of a read: it then fails as the reader, with nothing half-built
// left in the graph or the temporary graph storage and nothing left on the
// heap; and against files larger than the memory there is, whose refusal
// names that cause.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CRapidxmlGraphParser.h"
#include "korlib2core/PluginSdk/PGraphHelpers.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"
#include "../AllocationHook.h"
#include "../RuntimeTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FileRaces.h"
#include "telvtest/TestUtil.h"

namespace graphfilereadtest {

using namespace TELV;

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The file reader's outcome for the bytes: the first line of its failure, or
// "built" and the nodes of the graph.
std::string FileReadOutcome(const std::string& path, const std::string& bytes) {
    telvtest::WriteFile(path, bytes);
    CPGraph graph(10);
    const telvtest::ThrownEx thrown = telvtest::Capture([&] { Impl::DeserializeAsCPGraph(graph, path.c_str()); });
    if (!thrown.thrown) return "built " + std::to_string(graph.NodeCount());
    if (!thrown.family) return "not a CException: " + thrown.other;
    return FirstLine(thrown.what);
}

// The same bytes parsed from memory as the file reader hands them to the
// parser (followed by a NUL), in the reader's words.
std::string MemoryParseOutcome(const std::string& path, const std::string& bytes) {
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');
    CPGraph graph(10);
    const telvtest::ThrownEx thrown = telvtest::Capture([&] { Impl::CRapidxmlGraphParser().Parse(graph, text.data()); });
    if (!thrown.thrown) return "built " + std::to_string(graph.NodeCount());
    if (!thrown.family) return "not a CException: " + thrown.other;
    return FirstLine("Could not parse contents of file '" + path + "': '" + thrown.what + "'");
}

// RapidXML's white space, in turn.
std::string Blanks(std::size_t n) {
    static const char blanks[] = {' ', '\t', '\n', '\r'};
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += blanks[i % 4];
    return text;
}

class GraphFileRead : public telvtest::CoreTest {
protected:
    void SetUp() override { KorInit(0); }
};

}  // namespace

// The reader looks at a file's first bytes before it reads the rest: a file
// whose first bytes already fail fails with the parse error of its whole text,
// wherever in the head the failing byte stands (first, last, just past it) and
// for a document cut after each of its bytes; a file whose head holds only
// blanks is read further. Parsing one byte too few of the head gave "No valid
// graph data found in file!" instead.
TEST_F(GraphFileRead, FilesCutAtEveryByteOfTheHeadFailAsTheirTextParsedFromMemory) {
    telvtest::TempDir dir;
    const std::string path = dir.File("cut.xml");
    const std::size_t head = CInputFile::c_nHeadBytes;
    // The failing byte after so many blanks: the first bytes, every 509th,
    // and the last bytes of the head and the first past it.
    std::vector<std::size_t> positions;
    for (std::size_t blanks = 0; blanks <= head + 1; ++blanks)
        if (blanks < 6 || blanks % 509 == 0 || blanks + 3 >= head) positions.push_back(blanks);
    std::vector<std::string> texts;
    for (const std::size_t blanks : positions) {
        texts.push_back(Blanks(blanks) + "x<graph/>");
        texts.push_back(Blanks(blanks) + "<graph/>");
        texts.push_back("\xEF\xBB\xBF" + Blanks(blanks) + "x");
        texts.push_back(Blanks(blanks) + std::string(1, '\0') + "<graph/>");
        if (blanks > 0) texts.push_back(Blanks(blanks));
    }
    // A document cut after each of its bytes.
    const std::string document =
        "\xEF\xBB\xBF \r\n<?xml version=\"1.0\"?>\n<!-- cut -->\n"
        "<graph><stack_in>0</stack_in><stack_out>0</stack_out>\n"
        "  <node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node>\n"
        "  <node id=\"1\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node>\n"
        "  <edge from=\"0\" to=\"1\"/>\n"
        "</graph>\n";
    for (std::size_t n = 1; n <= document.size(); ++n) texts.push_back(document.substr(0, n));

    std::size_t built = 0;
    std::size_t noGraph = 0;
    for (const std::string& text : texts) {
        const std::string fromFile = FileReadOutcome(path, text);
        const std::string fromMemory = MemoryParseOutcome(path, text);
        EXPECT_EQ(fromFile, fromMemory) << text.size() << " bytes: "
                                        << telvtest::ShellQuote(text.substr(0, 40) + "..." +
                                                                text.substr(text.size() > 40 ? text.size() - 40 : 0));
        if (fromMemory.rfind("built", 0) == 0) ++built;
        if (fromMemory.find("No valid graph data found in file!") != std::string::npos) ++noGraph;
    }
    // The cases above hold documents that are read, texts without a graph and
    // texts that fail to parse.
    EXPECT_GT(built, 10u);
    EXPECT_GE(noGraph, positions.size());
    EXPECT_LT(built + noGraph, texts.size() / 2);
}

namespace {

// A graph map with a sub-graph and a main graph of three nodes, one of them
// the sub-graph, with parameters and conditions.
const char* const c_szAllocGraph =
    "<graphmap>\n"
    "  <graph id=\"main\"><stack_in>0</stack_in><stack_out>0</stack_out>\n"
    "    <param name=\"Level\" datatype=\"long\">3</param>\n"
    "    <node id=\"0\" plugin=\"korlib2core::SimpleIncrement\" ui:label=\"first\"><stack_in>0</stack_in></node>\n"
    "    <node id=\"1\" plugin=\"korlib2core::Graph\"><stack_in>0</stack_in><stack_out>0</stack_out>"
    "<string id=\"GraphSource\">inner</string></node>\n"
    "    <node id=\"2\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in>"
    "<long id=\"Size\">5</long></node>\n"
    "    <edge from=\"0\" to=\"1\"><if_map comparison=\"equal\" entry=\"Level\" datatype=\"long\">3</if_map></edge>\n"
    "    <edge from=\"1\" to=\"2\"><if_stack comparison=\"greater\" pos=\"0\" datatype=\"long\">1</if_stack></edge>\n"
    "  </graph>\n"
    "  <graph id=\"inner\"><stack_in>0</stack_in><stack_out>0</stack_out>\n"
    "    <node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node>\n"
    "    <node id=\"1\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node>\n"
    "    <edge from=\"0\" to=\"1\"/>\n"
    "  </graph>\n"
    "</graphmap>\n";

}  // namespace

namespace {

// Whether every node the graph holds stands as in the graph read whole: the
// same parameters, and a sub-graph with its nodes. No allocation.
bool NodesAreWhole(const CPGraph& graph, const CPGraph& whole) {
    for (auto it = graph.NodesBegin(); it != graph.NodesEnd(); ++it) {
        const auto match = whole.NodesBegin() == whole.NodesEnd() ? whole.NodesEnd() : [&] {
            for (auto w = whole.NodesBegin(); w != whole.NodesEnd(); ++w)
                if (w->first == it->first) return w;
            return whole.NodesEnd();
        }();
        if (match == whole.NodesEnd() || !it->second.node || !match->second.node) return false;
        const CPNode& node = *it->second.node;
        const CPNode& wholeNode = *match->second.node;
        if (!(node.Parameters() == wholeNode.Parameters())) return false;
        const auto* sub = dynamic_cast<const CPGraph*>(&node);
        const auto* wholeSub = dynamic_cast<const CPGraph*>(&wholeNode);
        if ((sub == nullptr) != (wholeSub == nullptr)) return false;
        if (sub && (sub->NodeCount() != wholeSub->NodeCount() || !NodesAreWhole(*sub, *wholeSub))) return false;
    }
    return true;
}

// What a read under a failing allocation gave, in figures (nothing that
// allocates, so that the heap can be counted around it).
struct StFailedRead {
    bool happened = false;   // the allocation failure came
    bool thrown = false;
    bool ioFailure = false;  // a CExIo
    bool outOfMemory = false;  // its text names std::bad_alloc
    std::size_t nodes = 0;
    bool whole = false;      // every node held is whole
    bool storageEmpty = false;
};

}  // namespace

// Memory that runs out at the n-th allocation of a read, for every n the read
// makes: the read either builds the whole graph or fails as the reader
// (CExIo). When the reader saw the memory run out ("std::bad_alloc") the
// graph holds no node; when the failure came as another error the graph
// holds what was built up to it, but no node that was not built whole. The
// temporary graph storage holds no entry, and the heap, once the graph is
// gone, what it held before. The builder used to keep the nodes it had been
// given before the allocation failed; a sub-graph whose storage entry could
// not be listed stayed in the storage; an edge, a parameter or an attribute
// value whose store failed stayed on the heap.
TEST_F(GraphFileRead, AnAllocationFailingAnywhereInAReadLeavesNothingHalfBuilt) {
    if (!coretest::AllocationHookActive()) GTEST_SKIP() << "the sanitizer's operator new is in place here";
    telvtest::TempDir dir;
    const std::string path = dir.File("graph.xml");
    telvtest::WriteFile(path, c_szAllocGraph);
    const auto read = [&](CPGraph& graph) { Impl::DeserializeAsCPGraph(graph, path.c_str()); };

    // Once whole (what is made once per process is made here), and counted.
    CPGraph whole(10);
    read(whole);
    ASSERT_EQ(whole.NodeCount(), 3u);
    ASSERT_EQ(whole.Parameters().Entry(CValue_Key("Level"), true)->Long(), 3);
    std::int64_t allocations = 0;
    {
        CPGraph counted(10);
        const std::int64_t before = coretest::ThreadAllocations();
        read(counted);
        allocations = coretest::ThreadAllocations() - before;
        ASSERT_TRUE(NodesAreWhole(counted, whole));
    }
    ASSERT_GT(allocations, 100);

    int failed = 0;
    int outOfMemory = 0;
    int partial = 0;
    std::string message;
    for (std::int64_t n = 1; n <= allocations + 1; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
        message.assign(512, ' ');
        StFailedRead run;
        const std::int64_t heap = coretest::ThreadHeapBytes();
        {
            CPGraph graph(10);
            {
                telvtest::ThrownEx thrown;
                {
                    coretest::CAllocationFailure failure(n);
                    thrown = telvtest::Capture([&] { read(graph); });
                    run.happened = failure.Happened();
                }
                run.thrown = thrown.thrown;
                run.ioFailure = thrown.family && thrown.kind == telvtest::ExKind::Io;
                run.outOfMemory = thrown.what.find("std::bad_alloc") != std::string::npos;
                message.assign(thrown.family ? thrown.what : thrown.other, 0, 500);
            }
            run.nodes = graph.NodeCount();
            run.whole = NodesAreWhole(graph, whole);
            run.storageEmpty = Impl::TemporaryGraphStorage()->IsEmpty();
            Impl::TemporaryGraphStorage()->Clear();  // so that one fault does not reach the next reads
        }
        const std::int64_t leaked = coretest::ThreadHeapBytes() - heap;

        EXPECT_EQ(run.happened, n <= allocations);
        EXPECT_EQ(leaked, 0) << message;
        EXPECT_TRUE(run.storageEmpty) << message;
        EXPECT_TRUE(run.whole) << message;
        if (run.thrown) {
            ++failed;
            EXPECT_TRUE(run.happened) << message;
            EXPECT_TRUE(run.ioFailure) << message;
            if (run.outOfMemory) {
                ++outOfMemory;
                EXPECT_EQ(run.nodes, 0u) << message;
            } else if (run.nodes > 0) {
                ++partial;
            }
        } else {
            EXPECT_EQ(run.nodes, 3u);
        }
    }
    // Most allocations of a read are needed; both kinds of failure, with
    // nodes built before them, are among them.
    EXPECT_GT(failed, allocations / 2);
    EXPECT_GT(outOfMemory, 20);
    EXPECT_GT(partial, 5);
}

namespace {

// The available memory (KiB, as the system reports it) that the reader's
// memory check takes for the object's lifetime.
class CAvailableMemory {
public:
    explicit CAvailableMemory(std::uint64_t kib) : m_nBefore(CInputFile::SetAvailableKiBForTest(kib)) {}
    ~CAvailableMemory() { CInputFile::SetAvailableKiBForTest(m_nBefore); }
    CAvailableMemory(const CAvailableMemory&) = delete;
    CAvailableMemory& operator=(const CAvailableMemory&) = delete;

private:
    std::uint64_t m_nBefore;
};

}  // namespace

// A file whose bytes (and the NUL after them) do not fit in the memory
// available is refused with the reader's text and its cause, the figure it
// was measured against; one byte less is read; a file that cannot be opened
// keeps the text alone. The refusal for size used to read as a failure to
// open the file, which sent a user looking for a permission problem.
TEST_F(GraphFileRead, AFileLargerThanTheMemoryAvailableIsRefusedWithThatCause) {
    constexpr std::uint64_t c_nKiB = 4096;
    constexpr std::uint64_t c_nAvailable = c_nKiB * 1024;
    const CAvailableMemory memory(c_nKiB);
    telvtest::TempDir dir;
    const std::string path = dir.File("large.xml");
    const std::string document =
        "<graph><stack_in>0</stack_in><stack_out>0</stack_out>"
        "<node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node></graph>";
    const std::string refused = "Could not open file \"" + path +
                                "\" for reading. (the file is larger than the memory available: " +
                                std::to_string(c_nAvailable) + " bytes)";
    struct StCase {
        std::uint64_t size;
        bool read;
    };
    for (const StCase& c : {StCase{c_nAvailable - 2, true}, StCase{c_nAvailable - 1, false},
                            StCase{c_nAvailable, false}, StCase{std::uint64_t(1) << 40, false}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes");
        telvtest::MakeSparseFile(path, c.size, document);  // zeros after the document end its text
        CPGraph graph(4);
        const telvtest::ThrownEx thrown = telvtest::Capture([&] { Impl::DeserializeAsCPGraph(graph, path.c_str()); });
        if (c.read) {
            EXPECT_FALSE(thrown.thrown) << thrown.what << thrown.other;
            EXPECT_EQ(graph.NodeCount(), 1u);
        } else {
            EXPECT_TRUE(thrown.family) << thrown.other;
            EXPECT_EQ(thrown.kind, telvtest::ExKind::Io);
            EXPECT_EQ(thrown.what, refused);
            EXPECT_EQ(graph.NodeCount(), 0u);
        }
    }
    const std::string missing = dir.File("missing.xml");
    CPGraph graph(4);
    const telvtest::ThrownEx thrown = telvtest::Capture([&] { Impl::DeserializeAsCPGraph(graph, missing.c_str()); });
    EXPECT_TRUE(thrown.family) << thrown.other;
    EXPECT_EQ(thrown.what, "Could not open file \"" + missing + "\" for reading.");
}

}  // namespace graphfilereadtest
