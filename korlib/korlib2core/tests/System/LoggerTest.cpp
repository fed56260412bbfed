// Loggers: the prefix pattern, data-type words, streaming, LogVar's
// mini-format, the kinds' own behaviour and texts, the system log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CNullLogger.h"
#include "korlib2core/System/CStreamLogger.h"
#include "korlib2core/System/CStringLogger.h"
#include "korlib2core/System/CSyslog.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/Regex.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::WhatOf;

namespace {

// A logger kind that overrides nothing but the size hook: the base behaviour.
class CBareLogger : public CLogger {
protected:
    void HandleMaxSize(std::uint64_t) override {}
};

// A serializer that writes a fixed text (or fails) and counts its deletions.
class CCountingSerializer : public CSerializer {
public:
    // The counter belongs to the test and is held by reference, so it can still be read after the
    // serializer has been deleted. It must outlive the object, because the destructor increments
    // it.
    CCountingSerializer(int& deleted, bool fail) : m_deleted(deleted), m_fail(fail) {}
    ~CCountingSerializer() override { ++m_deleted; }
    bool Serialize(const CValue*, CBuffer& buffer) override {
        // Thrown before the buffer is touched, so the failing case has no output and shows only
        // what happens to the serializer.
        if (m_fail) throw CExIo(TELV_EXLOC0("CCountingSerializer::Serialize"), "cannot write");
        static const char text[] = "<serialized/>";
        // sizeof counts the terminating zero of the array, 14 bytes here, so one is taken off to
        // copy just the 13 characters of the text.
        buffer.Copy(reinterpret_cast<const unsigned char*>(text), sizeof text - 1, 0);
        return true;
    }
    bool Deserialize(unsigned char*, std::size_t, CValue*&) override { return true; }
    using CSerializer::Serialize;

private:
    int& m_deleted;
    bool m_fail;
};

// A null logger that counts its deletions.
class CCountedLogger : public CNullLogger {
public:
    explicit CCountedLogger(int& deleted) : m_deleted(deleted) {}
    ~CCountedLogger() override { ++m_deleted; }

private:
    int& m_deleted;
};

}  // namespace

// FormatPrefix takes the day before the month (3, 2), while "%d" writes the month first, hence
// "02/03/2016". Fields are zero-padded: the last argument, 7 ms, becomes "007" in "%tm".
TEST(LoggerTest, PrefixPattern) {
    // The cases fix how ambiguous patterns are read. "%tm" wins over "%t" followed by an m, while
    // "%tx" is the time and a plain x. "%%" gives one percent sign, a lone percent at the end is
    // dropped, and an unknown letter loses its percent but is kept, so "%x%D%T" becomes "xDT".
    // Letters are case-sensitive, since "%D" is not a date.
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%d", "02/03/2016"},      {"%tm", "09:05:03.007"}, {"%t", "09:05:03"},
        {"%tx", "09:05:03x"},      {"%%", "%"},             {"100%", "100"},
        {"%x%D%T", "xDT"},         {"", ""},                {"[%d %tm] ", "[02/03/2016 09:05:03.007] "},
        {"%t%tm%d", "09:05:0309:05:03.00702/03/2016"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLogger::FormatPrefix(c.pattern, 3, 2, 2016, 9, 5, 3, 7), c.expected) << c.pattern;
}

TEST(LoggerTest, LivePrefixReadsTheClock) {
    std::ostringstream os;
    CStreamLogger logger(os);
    logger.SetLinePrefix("[%d %tm] ");
    const CDate today(true);
    logger.Log("line", true);
    const std::string out = os.str();
    EXPECT_TRUE(telvtest::RegexMatch(out, R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}\] line\n)")) << out;
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", today.Month(), today.Day(), today.Year());
    // Position 0 is the literal bracket of the pattern; the ten characters after it are the date.
    EXPECT_EQ(out.substr(1, 10), date);
    // The last five characters are "line" and the newline, so the rest is the prefix as written.
    // The equality holds to the millisecond because GetCurrentPrefix returns the prefix already
    // formed for that line and does not read the clock again.
    EXPECT_EQ(logger.GetCurrentPrefix(), out.substr(0, out.size() - 5));
}

TEST(LoggerTest, DataTypeWordsAreWrittenOnChange) {
    // The last case casts 9, a value without a word of its own: it is stored and returned like the
    // others but writes nothing.
    const struct {
        CLogger::EnLogdataType type;
        const char* word;
    } cases[] = {{CLogger::LDT_INIT, "INIT: "},       {CLogger::LDT_SHUTDOWN, "SHUTDOWN: "},
                 {CLogger::LDT_WARNING, "WARNING: "}, {CLogger::LDT_ERROR, "ERROR: "},
                 {CLogger::LDT_CRITICAL, "CRITICAL: "}, {static_cast<CLogger::EnLogdataType>(9), ""}};
    for (const auto& c : cases) {
        std::ostringstream os;
        CStreamLogger logger(os);
        logger.SetDataType(c.type);
        // Setting the type that is already set writes nothing, so after both calls the stream
        // holds the word once, such as "ERROR: ".
        logger.SetDataType(c.type);
        EXPECT_EQ(os.str(), c.word);
        EXPECT_EQ(logger.GetDataType(), c.type);
        // Going back to LDT_NONE makes the same type count as a change again. The manipulator
        // below therefore writes the word a second time, giving "ERROR: ERROR: ".
        logger.UnsetDataType();
        EXPECT_EQ(logger.GetDataType(), CLogger::LDT_NONE);
        logger << type(c.type);
        EXPECT_EQ(os.str(), std::string(c.word) + c.word);
    }
}

TEST(LoggerTest, StreamingValues) {
    std::ostringstream os;
    CStreamLogger logger(os);
    CValueBool vb(false);
    CValueLong vl(-42);
    CValueDouble vd(0.25);
    CValueString vs("text");
    const std::string str = "std";
    // Characters, signed or not, are streamed as their numeric codes, so 'A' gives 65, and a bool
    // gives a word. A pointer to a value object writes the value it holds, not the address.
    logger << 'A' << "|" << static_cast<unsigned char>(200) << "|" << true << "|" << static_cast<short>(-3) << "|"
           << 4000000000u << "|" << 5000000000000L << "|" << -1 << "|" << 1.5 << "|" << 2.5f << "|" << str << "|"
           << static_cast<unsigned short>(65535) << "|" << &vb << "|" << &vl << "|" << &vd << "|" << &vs << std::endl;
    EXPECT_EQ(os.str(), "65|200|true|-3|4000000000|5000000000000|-1|1.5|2.5|std|65535|false|-42|0.25|text\n");
}

TEST(LoggerTest, LogVarMiniFormat) {
    // The rules differ from those of the prefix pattern. "%%" writes nothing, and an unknown
    // conversion vanishes together with its letter and takes no argument: in "%lx%d" the 7 is
    // still there for "%d", and "a%lbc" gives "ac". An l before d, u or f changes nothing, so a
    // plain int may go with "%ld". A null string is written as "(null)".
    const struct {
        std::function<void(CLogger&)> call;
        const char* expected;
    } cases[] = {
        {[](CLogger& l) { l.LogVar("%d%%", 5); }, "P:5"},
        {[](CLogger& l) { l.LogVar("%lx%d", 7); }, "P:7"},
        {[](CLogger& l) { l.LogVar("%u|%d", 4000000000u, -1); }, "P:4000000000|-1"},
        {[](CLogger& l) { l.LogVar("%f %s", 1.25, "abc"); }, "P:1.25 abc"},
        {[](CLogger& l) { l.LogVar("%ld %lu %lf", -2, 3u, 0.5); }, "P:-2 3 0.5"},
        {[](CLogger& l) { l.LogVar("100%"); }, "P:100"},
        {[](CLogger& l) { l.LogVar("a%lbc"); }, "P:ac"},
        {[](CLogger& l) { l.LogVar("x%l"); }, "P:x"},
        {[](CLogger& l) { l.LogVar("%q%s|", "s"); }, "P:s|"},
        {[](CLogger& l) { l.LogVar("%s", static_cast<const char*>(nullptr)); }, "P:(null)"},
    };
    for (const auto& c : cases) {
        // Each case gets a new stream and logger, so that "P:" is due exactly once, before the
        // first output.
        std::ostringstream os;
        CStreamLogger logger(os);
        logger.SetLinePrefix("P:");
        c.call(logger);
        EXPECT_EQ(os.str(), c.expected);
    }
}

TEST(LoggerTest, StringLogger) {
    CValueMap settings;
    settings.SetEntry("MaxSize", new CValueLong(10));
    CStringLogger logger(&settings);
    EXPECT_EQ(logger.GetMaxSize(), 10);
    logger.LogIncremental("0123456789", false);
    // The text is already at its limit of 10 characters. Two more push out the two oldest, so "01"
    // goes from the front and the newest text is kept whole.
    logger.LogIncremental("ab", false);
    EXPECT_EQ(std::string(logger.GetString()), "23456789ab");

    CStringLogger all;
    all.SetLinePrefix("> ");
    all.Log("one", true);
    // Streaming adds no prefix by itself, so this line starts with 65 and not with "> ". It also
    // ends with a bare newline, whereas Log with true ends its line with a carriage return and a
    // newline.
    all << 'A' << " " << 7L << " " << 2.5 << " " << true << std::endl;
    all.Log("two", false);
    EXPECT_EQ(std::string(all.GetString()), "> one\r\n65 7 2.5 true\n> two");

    // This kind streams literals and numbers, as above, but refuses LogVar, std::string and data
    // types. The comparison after the three calls shows that a refused call leaves the collected
    // text as it was.
    EXPECT_EQ(WhatOf([&] { all.LogVar("%d", 1); }), "Variable data logging is not supported by this logger!");
    EXPECT_EQ(WhatOf([&] { all << std::string("x"); }), "Streaming is not supported by this logger!");
    EXPECT_EQ(WhatOf([&] { all.SetDataType(CLogger::LDT_ERROR); }), "Streaming is not supported by this logger!");
    EXPECT_EQ(std::string(all.GetString()), "> one\r\n65 7 2.5 true\n> two");

    // A copy takes over both the collected text and the line prefix.
    CStringLogger copy(all);
    EXPECT_EQ(std::string(copy.GetString()), std::string(all.GetString()));
    EXPECT_EQ(copy.GetLinePrefix(), "> ");
}

TEST(LoggerTest, NullLoggerDiscardsEverything) {
    CNullLogger logger;
    logger.Log("x", true);
    logger.LogIncremental("x", true);
    logger.LogVar("%d", 1);
    // Unlike CStringLogger, this kind accepts a std::string in a chain, and LogVar as well.
    logger << "x" << 1 << 2.0 << std::string("s") << std::endl << 'c' << true;
    CValueMap settings;
    settings.SetEntry("Prefix", new CValueString("%d"));
    logger.Init(&settings);
    // Init still reads the settings although nothing is written. The getter returns the pattern
    // itself, not a formatted date.
    EXPECT_EQ(logger.GetLinePrefix(), "%d");
    // Data types are the exception to discarding silently: setting one raises the same error as in
    // the string logger.
    EXPECT_EQ(WhatOf([&] { logger.SetDataType(CLogger::LDT_INIT); }), "Streaming is not supported by this logger!");
    EXPECT_TRUE(logger.IsStatusOk());
}

TEST(LoggerTest, BaseOperationsThatAKindDoesNotOffer) {
    CBareLogger logger;
    EXPECT_EQ(WhatOf([&] { logger.Log("x", true); }), "Standard logging not supported by this logger!");
    EXPECT_EQ(WhatOf([&] { logger.LogIncremental("x", true); }), "Incremental logging not supported by this logger!");
    EXPECT_EQ(WhatOf([&] { logger << 1; }), "Streaming is not supported by this logger!");
    // The base LogVar reports missing streaming, not missing variable data logging; the latter
    // text is the string logger's own.
    EXPECT_EQ(WhatOf([&] { logger.LogVar("x"); }), "Streaming is not supported by this logger!");
    std::ostringstream os;
    CStreamLogger stream(os);
    CStringLogger text;
    // The casts give the elements of the braced list one common type, without which the loop could
    // not deduce it.
    for (CLogger* l : {static_cast<CLogger*>(&logger), static_cast<CLogger*>(&stream), static_cast<CLogger*>(&text)})
        EXPECT_EQ(WhatOf([&] { l->LogStream(); }),
                  "This method is deprecated! Use operator<<() methods for streaming.");
    try {
        // The same call was shown to throw at the top of the test; here the exception's "Function"
        // entry is examined, which names the base class method with its namespace.
        logger.Log("x", true);
    } catch (const CExUnimp& e) {
        EXPECT_STREQ(e.Entry("Function")->String().c_str(), "TELV::CLogger::Log");
    }
}

TEST(LoggerTest, InitKeysAndFallbacks) {
    std::ostringstream os;
    CStreamLogger logger(os);
    CValueMap old;
    old.SetEntry("LogPrefix", new CValueString("old:"));
    old.SetEntry("LogMaxSize", new CValueLong(-5));
    // With "Prefix" and "MaxSize" absent, the keys "LogPrefix" and "LogMaxSize" are used instead.
    // A negative size is stored unchanged.
    logger.Init(&old);
    EXPECT_EQ(logger.GetLinePrefix(), "old:");
    EXPECT_EQ(logger.GetMaxSize(), -5);
    CValueMap both;
    both.SetEntry("Prefix", new CValueString("new:"));
    both.SetEntry("LogPrefix", new CValueString("old:"));
    both.SetEntry("MaxSize", new CValueLong(100));
    // When both spellings are present, "Prefix" wins over "LogPrefix".
    logger.Init(&both);
    EXPECT_EQ(logger.GetLinePrefix(), "new:");
    EXPECT_EQ(logger.GetMaxSize(), 100);
    CValueMap empty;
    // Neither an empty map nor a null pointer resets anything: absent keys keep the values of the
    // previous Init.
    logger.Init(&empty);
    logger.Init(nullptr);
    EXPECT_EQ(logger.GetLinePrefix(), "new:");
    CValueMap wrong;
    wrong.SetEntry("Prefix", new CValueLong(1));
    // A key that is present with the wrong type is an error and does not count as absent.
    EXPECT_THROW(logger.Init(&wrong), CExBadType);
}

TEST(LoggerTest, LockKeepsAChainTogether) {
    std::ostringstream os;
    CStreamLogger logger(os);
    // The lock is taken here and kept across statements until the unlock manipulator, so the chain
    // may be split over several lines of code. The prefix is empty and adds nothing.
    logger << lock << prefix << "A";
    std::thread other([&] { logger.Log("B", true); });
    // Gives the other thread time to reach its Log call while the lock is held. The expected text
    // does not depend on it: a late thread writes "B" after the chain anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The line end comes before unlock, otherwise "B" could land on the same line. The unlock must
    // in turn come before the join, or the other thread would wait for the lock while this one
    // waits for the thread.
    logger << "a" << std::endl << unlock;
    other.join();
    EXPECT_EQ(os.str(), "Aa\nB\n");
}

TEST(LoggerTest, ConsoleLoggersWriteToTheStandardStreams) {
    std::ostringstream out, err;
    auto* oldOut = std::cout.rdbuf(out.rdbuf());
    auto* oldErr = std::cerr.rdbuf(err.rdbuf());
    kor_cout.Log("to stdout", true);
    kor_cerr << "to stderr" << notype << std::endl;
    // Restored before the checks, because the replacement buffers are locals and the standard
    // streams must not point to them once the test returns.
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    EXPECT_EQ(out.str(), "to stdout\n");
    EXPECT_EQ(err.str(), "to stderr\n");
    EXPECT_TRUE(kor_cout.GetLinePrefix().empty());
}

TEST(LoggerTest, SerializeManipulatorDeletesTheSerializer) {
    std::ostringstream os;
    CStreamLogger logger(os);
    CValueLong value(1);
    int deleted = 0;
    // The manipulator takes ownership of the serializer and deletes it by the end of this
    // statement, so the count is already 1 on the next line.
    logger << serialize(new CCountingSerializer(deleted, false), &value);
    EXPECT_EQ(deleted, 1);
    EXPECT_NE(os.str().find("<serialized/>"), std::string::npos) << os.str();
    // The serializer is also deleted when Serialize throws, and the exception still reaches the
    // caller.
    EXPECT_THROW(logger << serialize(new CCountingSerializer(deleted, true), &value), CException);
    EXPECT_EQ(deleted, 2);
}

TEST(LoggerTest, SystemLog) {
    CSyslog syslog;  // the process-wide instance unless the core's start made one
    int deleted = 0;
    auto* first = new CCountedLogger(deleted);
    // The second argument passes ownership: with true the system log deletes the logger when
    // another replaces it, with false the caller keeps it.
    CSyslog::SetLogger(first, true);
    EXPECT_EQ(&CSyslog::Obj(), first);
    // A null logger is refused before the current one is released, so Obj still returns the first
    // logger afterwards.
    EXPECT_EQ(WhatOf([] { CSyslog::SetLogger(nullptr, true); }), "Invalid logger specified!");
    EXPECT_EQ(&CSyslog::Obj(), first);
    std::ostringstream os;
    CStreamLogger borrowed(os);
    CSyslog::SetLogger(&borrowed, false);
    EXPECT_EQ(deleted, 1);  // the owned one went
    CSyslog::Obj() << "via syslog";
    EXPECT_EQ(os.str(), "via syslog");
    // The borrowed logger is a local that is destroyed when the test ends, so the system log must
    // be given another one before that.
    CSyslog::SetLogger(new CNullLogger(), true);  // the borrowed one stays with us
}

// Maps, vectors and the null value are written as compact XML; python reads it back.
TEST(LoggerTest, ContainerValuesAsXml) {
    std::ostringstream os;
    CStreamLogger logger(os);
    CValueMap map;
    map.SetEntry("count", new CValueLong(3));
    map.SetEntry("label", new CValueString("volume"));
    logger << &map;
    const std::string xml = os.str();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the leading XML declaration.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
    TELV_REQUIRE_PYTHON("xml.etree.ElementTree");
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("v.xml"), xml);
    // The script looks only at elements with an id attribute, where the map keys are expected, and
    // sorts them, so neither the nesting nor the order of the entries matters.
    const auto r = telvtest::RunPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "print(sorted((e.get('id'), (e.text or '').strip()) for e in root.iter() if e.get('id')))\n",
        {dir.File("v.xml")});
    ASSERT_EQ(r.exitCode, 0) << r.output << xml;
    EXPECT_EQ(r.output, "[('count', '3'), ('label', 'volume')]\n") << xml;
}
