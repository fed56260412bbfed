// The file logger: settings, writing, rotation by size, day and week with both
// naming strategies, compression of rotated files, observers and failures;
// lines in the file as soon as they are logged, from many threads at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CFileLogger.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/Regex.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// A logger whose clock the test sets; until then it reads the real one.
class CClockedLogger : public CFileLogger {
public:
    explicit CClockedLogger(const CValueMap* settings) : CFileLogger(settings) {}
    // Without a time of day the clock stands at noon, far from midnight, so tests that care only
    // about the date need not think about it.
    void SetNow(int day, int month, int year, int h = 12, int m = 0, int s = 0) {
        m_set = true;
        m_date = CDate(day, month, year);
        m_time = CTime(static_cast<std::uint64_t>(h), static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(s), 0);
    }

protected:
    void CurrentDateTime(CDate& date, CTime& time) const override {
        // Before SetNow() the real clock is used. A call made while the base constructor runs gets
        // there anyway, since the override is not yet in place then; the day of construction is
        // therefore the real one whatever the test sets later.
        if (!m_set) return CFileLogger::CurrentDateTime(date, time);
        date = m_date;
        time = m_time;
    }

private:
    bool m_set = false;
    CDate m_date;
    CTime m_time;
};

// Keeps what each notification says. The names are copied into strings, so the checks do not
// depend on how long the message lives. The lists have no lock, so a test reads them after
// WaitForCompression().
class CRecorder : public INotifiable {
public:
    void Notify(CMessage* message) override {
        ids.push_back(message->Id());
        oldFiles.push_back(message->Data()->Map()->Entry("OldFile", true)->String().c_str());
        newFiles.push_back(message->Data()->Map()->Entry("NewFile", true)->String().c_str());
    }
    std::vector<int> ids;
    std::vector<std::string> oldFiles, newFiles;
};

// Builds the settings map with the file name under "LogFileName". The values in more are made with
// new at the call and handed to the map; the list does not delete them.
CValueMap Settings(const std::string& file, std::vector<std::pair<const char*, CValue*>> more = {}) {
    CValueMap m;
    m.SetEntry("LogFileName", new CValueString(file.c_str()));
    for (auto& e : more) m.SetEntry(CValue_Key(e.first), e.second);
    return m;
}

bool Exists(const std::string& p) {
    struct stat st {};
    // True for whatever stat() can reach, directories included; an error such as a missing parent
    // directory counts as absent.
    return stat(p.c_str(), &st) == 0;
}

// An 80-byte line (79 characters and the line end).
std::string Line(char c) { return std::string(79, c); }

}  // namespace

// The logger is built inside each lambda, because these errors come from the constructor.
TEST(FileLogger, InvalidSettings) {
    telvtest::TempDir dir;
    const std::string f = dir.File("a.log");
    telvtest::ExpectExceptionTable({
        {"size without limit",
         [&] {
             CValueMap s = Settings(f, {{"RotationInterval", new CValueString("RI_SIZE")}});
             CFileLogger l(&s);
         },
         {telvtest::ExKind::BadParam, "Max. size strategy has been selected, but 'MaxSize' is unspecified!",
          "TELV::CFileLogger::Init"}},
        {"interval in other letter case",
         [&] {
             // The interval names are compared with regard to letter case, and the message repeats
             // the text as it was given.
             CValueMap s = Settings(f, {{"RotationInterval", new CValueString("ri_size")}});
             CFileLogger l(&s);
         },
         {telvtest::ExKind::BadParam, "Invalid parameter 'RotationInterval': 'ri_size'!"}},
        {"unknown strategy",
         [&] {
             CValueMap s = Settings(f, {{"RotationStrategy", new CValueString("RS_ZIP")}});
             CFileLogger l(&s);
         },
         {telvtest::ExKind::BadParam, "Invalid parameter 'RotationStrategy': 'RS_ZIP'!"}},
        {"no file name",
         [&] {
             // The map is not empty but names no file under either accepted key; the error
             // mentions "FileName", the second of the two.
             CValueMap s;
             s.SetEntry("Prefix", new CValueString(""));
             CFileLogger l(&s);
         },
         {telvtest::ExKind::NoData, "No entry found for key 'FileName'."}},
        {"wrong kind", [&] {
             // A text is not converted to a truth value: "yes" fails as a wrong type and does not
             // count as true.
             CValueMap s = Settings(f, {{"LogAppend", new CValueString("yes")}});
             CFileLogger l(&s);
         },
         {telvtest::ExKind::BadType, "A wrong type was assumed for .*", "", true}},
    });
}

TEST(FileLogger, WritesLinesWithPrefixAndAppendsOnRequest) {
    telvtest::TempDir dir;
    const std::string f = dir.File("a.log");
    // Without an append setting the logger starts an empty file, so this line must not turn up in
    // the text matched below.
    telvtest::WriteFile(f, "old line\n");
    {
        // "%t" becomes the time of day, while the square brackets and the blank are copied as they
        // are.
        CValueMap s = Settings(f, {{"Prefix", new CValueString("[%t] ")}});
        CFileLogger log(&s);
        EXPECT_TRUE(log.IsStatusOk());
        log.Log("one");
        // LogIncremental() writes no prefix, and its second argument says whether the line ends.
        // The two calls together give the single line "two more".
        log.LogIncremental("two", false);
        log.LogIncremental(" more", true);
        // LogVar() writes the prefix but adds no line end, so the streamed "!" and 5 land on the
        // same line: "n=7 s=x!5".
        log.LogVar("n=%d s=%s", 7, "x");
        log << "!" << 5L << std::endl;
        // Each Log reaches the file at once.
        EXPECT_TRUE(telvtest::RegexMatch(telvtest::ReadFile(f), "\\[\\d\\d:\\d\\d:\\d\\d\\] one\ntwo more\n"
                                                                         "\\[\\d\\d:\\d\\d:\\d\\d\\] n=7 s=x!5\n"))
            << telvtest::ReadFile(f);
    }
    {
        // "Append" and "LogAppend" are both accepted; the size test below uses the other one.
        CValueMap s = Settings(f, {{"Append", new CValueBool(true)}});
        CFileLogger log(&s);
        log.Log("appended");
    }
    // The time stamps differ from run to run, so only the end of the file is matched: the old last
    // line followed by the new one, which has no prefix because these settings give none.
    EXPECT_TRUE(telvtest::RegexSearch(telvtest::ReadFile(f), "n=7 s=x!5\nappended\n$"));
    {
        CValueMap s;
        s.SetEntry("FileName", new CValueString(f.c_str()));  // the second key works too
        CFileLogger log(&s);
        log.Log("fresh");
    }
    // An exact comparison, which shows that opening without the append setting has removed all
    // earlier lines.
    EXPECT_EQ(telvtest::ReadFile(f), "fresh\n");
}

TEST(FileLogger, SizeRotationSwapsToOld) {
    telvtest::TempDir dir;
    const std::string f = dir.File("a.log");
    telvtest::WriteFile(f + ".old", "an older rotation\n");
    CValueMap s = Settings(f, {{"MaxSize", new CValueLong(100)}, {"RotationInterval", new CValueString("RI_SIZE")}});
    CFileLogger log(&s);
    log.Log(Line('1').c_str());
    // The size is checked before a line is written: the file holds 80 bytes here, not more than
    // 100, so the line still goes in. A file can therefore grow past the limit, to 160 bytes in
    // this case.
    log.Log(Line('2').c_str());
    EXPECT_EQ(telvtest::ReadFile(f).size(), 160u);
    EXPECT_EQ(telvtest::ReadFile(f + ".old"), "an older rotation\n");
    log.Log(Line('3').c_str());  // 160 > 100: rotate first
    // There is one ".old" name, so a rotation replaces what an earlier one left there.
    EXPECT_EQ(telvtest::ReadFile(f + ".old"), Line('1') + "\n" + Line('2') + "\n");
    EXPECT_EQ(telvtest::ReadFile(f), Line('3') + "\n");
    log.Log(Line('4').c_str());
    log.LogIncremental(Line('5').c_str(), true);  // incremental lines rotate as well
    EXPECT_EQ(telvtest::ReadFile(f + ".old"), Line('3') + "\n" + Line('4') + "\n");
    EXPECT_EQ(telvtest::ReadFile(f), Line('5') + "\n");

    // An appended file counts what it already holds.
    CValueMap more = Settings(f, {{"MaxSize", new CValueLong(50)},
                                  {"RotationInterval", new CValueString("RI_SIZE")},
                                  {"LogAppend", new CValueBool(true)}});
    CFileLogger second(&more);
    second.Log("x");
    EXPECT_EQ(telvtest::ReadFile(f), "x\n");
    EXPECT_EQ(telvtest::ReadFile(f + ".old"), Line('5') + "\n");
}

TEST(FileLogger, DailyRotationWithTimeStampedNames) {
    telvtest::TempDir dir;
    const std::string f = dir.File("log.txt");
    // The size limit is far out of reach, yet it must be there: without "MaxSize" no interval
    // rotates, as the second half of this test shows.
    CValueMap s = Settings(f, {{"MaxSize", new CValueLong(1000000)},
                               {"RotationInterval", new CValueString("RI_DAILY")},
                               {"RotationStrategy", new CValueString("RS_PREFIX")}});
    CClockedLogger log(&s);
    log.Log("today");  // the real date: the day of construction
    // This date lies before the day of construction, and the log rotates all the same: what counts
    // is that the date differs, not that it is later.
    log.SetNow(3, 2, 2016, 19, 0, 48);
    log.Log("next day");
    // The name carries the moment of the rotation, year first, and not the day of the lines
    // inside: "today" was logged earlier than the stamp's clock setting.
    EXPECT_EQ(telvtest::ReadFile(dir.File("16-02-03_19-00-48_log.txt")), "today\n");
    log.SetNow(3, 2, 2016, 23, 59, 59);
    log.Log("same day");
    // Two seconds after the last line, but past midnight. The day changes at the date and not
    // after 24 hours, so this line starts a new file.
    log.SetNow(4, 2, 2016, 0, 0, 1);
    log.Log("day after");
    EXPECT_EQ(telvtest::ReadFile(dir.File("16-02-04_00-00-01_log.txt")), "next day\nsame day\n");
    EXPECT_EQ(telvtest::ReadFile(f), "day after\n");
    // The logger remembers the date of its last rotation; further lines on that date stay in the
    // same file.
    EXPECT_EQ(log.RotationDate(), CDate(4, 2, 2016));

    // Without a size limit nothing rotates, whatever the interval.
    const std::string g = dir.File("never.txt");
    CValueMap n = Settings(g, {{"RotationInterval", new CValueString("RI_DAILY")}});
    CClockedLogger never(&n);
    never.Log("a");
    never.SetNow(1, 1, 2000);
    never.Log("b");
    // The date changed between the two lines, but they are still together in one file.
    EXPECT_EQ(telvtest::ReadFile(g), "a\nb\n");
    EXPECT_FALSE(Exists(g + ".old"));
}

TEST(FileLogger, WeeklyRotationOnTheFirstLineOfAMonday) {
    telvtest::TempDir dir;
    const std::string f = dir.File("w.log");
    CValueMap s = Settings(f, {{"MaxSize", new CValueLong(1000000)}, {"RotationInterval", new CValueString("RI_WEEKLY")}});
    CClockedLogger log(&s);
    log.SetNow(2, 2, 2016);  // Tuesday
    log.Log("tue");
    // The clock goes back by one day, which does not matter: the line rotates because its date is
    // a Monday on which the log has not rotated yet.
    log.SetNow(1, 2, 2016);  // Monday
    log.Log("mon");
    EXPECT_EQ(telvtest::ReadFile(f + ".old"), "tue\n");
    // The same Monday again: the rotation has already been done for this date, so the line joins
    // "mon".
    log.Log("mon again");
    log.SetNow(7, 2, 2016);  // Sunday
    // A new date but not a Monday, so the week's file goes on. With daily rotation this line would
    // have started a new one.
    log.Log("sun");
    log.SetNow(8, 2, 2016);  // the next Monday
    log.Log("next mon");
    // The second rotation replaced "tue", so ".old" holds just the week from Monday to Sunday.
    EXPECT_EQ(telvtest::ReadFile(f + ".old"), "mon\nmon again\nsun\n");
    EXPECT_EQ(telvtest::ReadFile(f), "next mon\n");
}

TEST(FileLogger, RotatedFilesAreCompressedAndObserversTold) {
    telvtest::TempDir dir;
    const std::string f = dir.File("a.log");
    CValueMap s = Settings(f, {{"MaxSize", new CValueLong(100)},
                               {"RotationInterval", new CValueString("RI_SIZE")},
                               {"RotateCompressed", new CValueBool(true)}});
    CFileLogger log(&s);
    CRecorder observer;
    log.AddObserver(&observer);
    log.Log(Line('a').c_str());
    log.Log(Line('b').c_str());
    // The file holds 160 bytes, more than 100, so lines a and b are rotated out and c begins the
    // new file.
    log.Log(Line('c').c_str());
    // Compression goes on after Log() has returned. Without this wait the ".old" file might still
    // be there, the ".gz" file unfinished and the observer not yet told.
    log.WaitForCompression();
    EXPECT_FALSE(Exists(f + ".old"));
    ASSERT_TRUE(Exists(f + ".old.gz"));
    // Unpacked with an external tool, so the check does not rest on the logger's own compression
    // code. The path is quoted because it goes through a shell.
    const auto z = telvtest::RunCommand("zcat " + telvtest::ShellQuote(f + ".old.gz"));
    EXPECT_EQ(z.exitCode, 0);
    EXPECT_EQ(z.output, Line('a') + "\n" + Line('b') + "\n");
    EXPECT_EQ(observer.ids, std::vector<int>{-70});
    EXPECT_EQ(observer.oldFiles, std::vector<std::string>{f + ".old"});
    EXPECT_EQ(observer.newFiles, std::vector<std::string>{f + ".old.gz"});

    // A second rotation replaces the compressed file's source name again.
    log.Log(Line('d').c_str());
    // c and d fill the file to 160 bytes, so e rotates them out; their archive takes the place of
    // the one with a and b.
    log.Log(Line('e').c_str());
    log.WaitForCompression();
    EXPECT_EQ(observer.ids.size(), 2u);
    EXPECT_EQ(telvtest::RunCommand("zcat " + telvtest::ShellQuote(f + ".old.gz")).output,
              Line('c') + "\n" + Line('d') + "\n");
    // observer is declared after log and so is destroyed first; taking it out here keeps the
    // logger from holding a pointer to a dead object. The second call finds nothing and returns
    // false without throwing.
    EXPECT_TRUE(log.RemoveObserver(&observer));
    EXPECT_FALSE(log.RemoveObserver(&observer));
}

TEST(FileLogger, ObserverListRules) {
    // Null settings are accepted and give a logger without a file; the observer list works all the
    // same.
    CFileLogger log(nullptr);
    CRecorder a;
    EXPECT_TELV_THROW(log.AddObserver(nullptr), BadParam, "Observer to add is a null-ptr");
    log.AddObserver(&a);
    // The same observer may not be registered twice; the second attempt is refused with an
    // exception and not ignored.
    EXPECT_TELV_THROW(log.AddObserver(&a), BadParam, "The Observer to add still exists.");
    CRecorder never;
    EXPECT_FALSE(log.RemoveObserver(&never));
}

TEST(FileLogger, WithoutAFileEveryWriteFails) {
    telvtest::TempDir dir;
    // The directory does not exist, so the file cannot be opened. The constructor does not throw
    // for this: IsStatusOk() tells it at once, and each write then fails with Io.
    CValueMap s = Settings(dir.File("missing-dir/a.log"));
    CFileLogger log(&s);
    EXPECT_FALSE(log.IsStatusOk());
    EXPECT_TELV_THROW(log.Log("x"), Io, "Cannot access the log file!");
    EXPECT_TELV_THROW(log.LogIncremental("x"), Io, "Cannot access the log file!");
    EXPECT_TELV_THROW(log << "x", Io, "Cannot access the log file!");
    CFileLogger none(nullptr);
    EXPECT_TELV_THROW(none.Log("x"), Io, "Cannot access the log file!");
}

// Whatever way a line comes, it is in the file once its line end is written,
// while the logger lives on: a process killed right after loses nothing of it.
TEST(FileLogger, EveryLineIsInTheFileAsSoonAsItsLineEndIsWritten) {
    telvtest::TempDir dir;
    const std::string f = dir.File("a.log");
    CValueMap s = Settings(f, {{"MaxSize", new CValueLong(200)}, {"RotationInterval", new CValueString("RI_SIZE")}});
    CFileLogger log(&s);
    std::string expected;
    // write is a plain function pointer, so the lambdas in the table cannot capture anything and
    // get the logger as their argument.
    struct StCase {
        const char* name;
        void (*write)(CLogger&);
        const char* line;
    };
    const StCase cases[] = {
        {"streamed text with a line end", [](CLogger& l) { l << "Tool run long was cancelled." << "\n"; },
         "Tool run long was cancelled.\n"},
        {"numbers and a string", [](CLogger& l) { l << "n=" << 42 << " x=" << 1.5 << std::string("\n"); }, "n=42 x=1.5\n"},
        {"a data type word", [](CLogger& l) { l << type(CLogger::LDT_ERROR) << "failed\n" << notype; }, "ERROR: failed\n"},
        {"LogVar with a line end", [](CLogger& l) { l.LogVar("%s catches %d\n", "Tool", 3); }, "Tool catches 3\n"},
        {"a line in pieces", [](CLogger& l) { l << "first "; l << "second"; l << "\n"; }, "first second\n"},
        {"two lines at once", [](CLogger& l) { l << "one\ntwo\n"; }, "one\ntwo\n"},
    };
    // All cases write to one file, and expected grows with them, so each comparison also shows
    // that earlier lines are intact. The texts come to 90 bytes in all, below the limit of 200;
    // cases that took them above it would cause a rotation inside the loop.
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(log);
        expected += c.line;
        EXPECT_EQ(telvtest::ReadFile(f), expected);
    }
    // After a rotation (the file holds more than 200 bytes) the new file is
    // written through as well.
    log.Log(std::string(200, 'r').c_str());
    log.LogVar("rotated");
    // LogVar() left its line open, so this text completes it. The rotation check must not split
    // the two pieces; the new file is still far below the limit.
    log << " then streamed\n";
    EXPECT_EQ(telvtest::ReadFile(f), "rotated then streamed\n");
    EXPECT_EQ(telvtest::ReadFile(f + ".old"), expected + std::string(200, 'r') + "\n");
}

// Threads that keep to the logger's lock (Log, LogVar, a locked chain) write
// whole lines, none lost, none torn, while the size rule rotates the file.
TEST(FileLogger, ThreadsWriteWholeLinesThroughRotations) {
    telvtest::TempDir dir;
    const std::string f = dir.File("t.log");
    // About 70 kB in all: one rotation, after 50 kB, to t.log.old.
    CValueMap s = Settings(f, {{"MaxSize", new CValueLong(50000)}, {"RotationInterval", new CValueString("RI_SIZE")}});
    CFileLogger log(&s);
    constexpr int kThreads = 4, kLines = 1500;
    std::vector<std::thread> threads;
    // t is captured by value, because the loop changes it while the threads are already running;
    // the logger is shared by reference.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                // The way of writing follows from i, so the check below can work out from the
                // number which word the line must begin with.
                switch (i % 3) {
                    case 0: log.Log(("log " + std::to_string(t) + " " + std::to_string(i)).c_str()); break;
                    case 1: log.LogVar("var %d %d\n", t, i); break;
                    // A chain is several separate calls. lock holds the logger across all of them,
                    // and the line end comes before unlock; otherwise pieces from other threads
                    // could land in the middle of the line.
                    default: log << lock << "chain " << t << " " << i << std::endl << unlock; break;
                }
            }
        });
    // All writers must be finished before the files are read, and before log is destroyed.
    for (auto& th : threads) th.join();
    ASSERT_TRUE(Exists(f + ".old"));
    // The rotated file comes first, which keeps the order of writing.
    const std::string all = telvtest::ReadFile(f + ".old") + telvtest::ReadFile(f);
    // One counter for each line expected: thread t and number i use slot t * kLines + i, so thread
    // 2 with number 5 has slot 3005.
    std::vector<int> seen(kThreads * kLines, 0);
    std::size_t start = 0, torn = 0;
    // Takes one line at a time up to its line end. If the text ends with a line end, start
    // finishes at all.size(); a rest without one leaves it smaller.
    for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = all.substr(start, end - start);
        char word[8] = {};
        int t = -1, i = -1, used = 0;
        // "%n" stores how many characters were read and does not add to the result, so 3 means
        // word and both numbers were found. Comparing used with the length rejects text after the
        // numbers. "%7s" leaves room for the closing zero in word[8], and the range checks keep
        // the index into seen within bounds.
        const bool whole = std::sscanf(line.c_str(), "%7s %d %d%n", word, &t, &i, &used) == 3 &&
                           used == static_cast<int>(line.size()) && t >= 0 && t < kThreads && i >= 0 && i < kLines &&
                           std::string(word) == (i % 3 == 0 ? "log" : i % 3 == 1 ? "var" : "chain");
        if (!whole) {
            ++torn;
            continue;
        }
        ++seen[t * kLines + i];
    }
    EXPECT_EQ(start, all.size()) << "a line without its end";
    EXPECT_EQ(torn, 0u);
    // Counts the slots that are exactly 1. A lost line leaves 0 and a doubled one 2, and either
    // brings the count below the 6000 expected.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kLines);
}
