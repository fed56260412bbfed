#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/System/CFileLogger.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CStreamLogger.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korviewer/CLogStreamBuf.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// Records every text handed to it as one piece.
class CRecordingLogger : public CLogger {
public:
    using CLogger::operator<<;
    CLogger& operator<<(const char* text) override {
        CCriticalSectionGuard guard(Lock());
        pieces.emplace_back(text);
        return *this;
    }
    std::vector<std::string> pieces;

protected:
    void HandleMaxSize(std::uint64_t) override {}
    std::ostream& Stream() override { return m_stream; }

private:
    std::ostringstream m_stream;
};

}  // namespace

TEST(LogStreamBuf, HandsOverWholeLinesAndPiecesOfAtMostTheBufferSize) {
    CRecordingLogger logger;
    {
        CLogStreamBuf buffer(&logger, 0, 100);
        std::ostream out(&buffer);
        out << "abc" << std::endl;
        ASSERT_EQ(logger.pieces, (std::vector<std::string>{"abc\n"}));

        logger.pieces.clear();
        out << std::string(250, 'x');
        EXPECT_EQ(logger.pieces, (std::vector<std::string>{std::string(100, 'x'), std::string(100, 'x')}));
        EXPECT_EQ(buffer.Pending(), 50u);
        out << std::flush;
        EXPECT_EQ(logger.pieces.back(), std::string(50, 'x'));
        EXPECT_EQ(buffer.Pending(), 0u);

        // Exactly the buffer size stays until the next character or flush.
        logger.pieces.clear();
        out << std::string(100, 'y');
        EXPECT_TRUE(logger.pieces.empty());
        out << 'z';
        EXPECT_EQ(logger.pieces, (std::vector<std::string>{std::string(100, 'y')}));

        // A flush with nothing buffered hands nothing over.
        out << std::flush;
        logger.pieces.clear();
        out << std::flush;
        EXPECT_TRUE(logger.pieces.empty());

        // Unflushed characters are lost with the buffer.
        out << "lost";
    }
    EXPECT_TRUE(logger.pieces.empty());
}

TEST(LogStreamBuf, UnbufferedHandsOverEveryCharacter) {
    CRecordingLogger logger;
    CLogStreamBuf buffer(&logger, 0, 0);
    std::ostream out(&buffer);
    out << "ab" << std::endl;
    EXPECT_EQ(logger.pieces, (std::vector<std::string>{"a", "b", "\n"}));
}

TEST(LogStreamBuf, EachHandOverCarriesTheDataTypeAndEndsIt) {
    std::ostringstream sink;
    CStreamLogger logger(sink);
    CLogStreamBuf buffer(&logger, CLogger::LDT_ERROR, 100);
    std::ostream out(&buffer);
    out << "first" << std::endl << "second" << std::endl;
    EXPECT_EQ(sink.str(), "ERROR: first\nERROR: second\n");
    EXPECT_EQ(logger.GetDataType(), CLogger::LDT_NONE);
}

TEST(LogStreamBuf, ManyThreadsWriteAtOnceWithoutLosingCharacters) {
    CRecordingLogger logger;
    CLogStreamBuf buffer(&logger, 0, 100);
    std::vector<std::thread> threads;
    constexpr int kThreads = 8, kLines = 2000;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&buffer, t] {
            std::ostream out(&buffer);  // one stream per thread, one shared buffer
            for (int i = 0; i < kLines; ++i) out << "thread " << t << " line " << i << std::endl;
        });
    for (auto& th : threads) th.join();
    std::size_t characters = 0, lineEnds = 0;
    for (const std::string& piece : logger.pieces) {
        EXPECT_LE(piece.size(), 100u);
        characters += piece.size();
        for (char c : piece) lineEnds += c == '\n';
    }
    std::size_t expected = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            expected += ("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n").size();
    EXPECT_EQ(characters, expected);
    EXPECT_EQ(lineEnds, static_cast<std::size_t>(kThreads * kLines));
}

// A line end hands the line over whether the stream is flushed or not; what
// follows it waits for the next line end or flush.
TEST(LogStreamBuf, ALineEndHandsTheLineOverWithoutAFlush) {
    CRecordingLogger logger;
    CLogStreamBuf buffer(&logger, 0, 100);
    std::ostream out(&buffer);
    out << "receiving message: Half way\n";
    EXPECT_EQ(logger.pieces, (std::vector<std::string>{"receiving message: Half way\n"}));
    out << "one\ntwo";
    EXPECT_EQ(logger.pieces, (std::vector<std::string>{"receiving message: Half way\n", "one\n"}));
    EXPECT_EQ(buffer.Pending(), 3u);
    out << std::flush;
    EXPECT_EQ(logger.pieces, (std::vector<std::string>{"receiving message: Half way\n", "one\n", "two"}));
}

// The way a tool's report takes: a standard stream, its log buffer, the file
// logger, the file. Each line is in the file as soon as it is written, with
// the logger and the buffer still alive.
TEST(LogStreamBuf, LinesReachTheLogFileAtOnce) {
    telvtest::TempDir dir;
    const std::string file = dir.File("korviewer.log");
    CValueMap settings;
    settings.SetEntry("LogFileName", new CValueString(file.c_str()));
    CFileLogger logger(&settings);
    CLogStreamBuf buffer(&logger, 0, 100);
    std::ostream out(&buffer);
    out << "Tool run long was cancelled; its output is discarded." << std::endl;
    EXPECT_EQ(telvtest::ReadFile(file), "Tool run long was cancelled; its output is discarded.\n");
    out << "receiving message: " << "Crunching numbers" << '\n';
    EXPECT_EQ(telvtest::ReadFile(file),
              "Tool run long was cancelled; its output is discarded.\nreceiving message: Crunching numbers\n");
    // A line longer than the buffer arrives in pieces, and whole at its end.
    const std::string longLine(250, 'x');
    out << longLine << '\n';
    EXPECT_NE(telvtest::ReadFile(file).find(longLine + "\n"), std::string::npos);
}
