// The file-compression thread: gzip beside the file, deletion of the
// original, message -70 to the observers, and the runs that must not happen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CCompressThread.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/Value/CValueMap.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// Copies what it is told; never deletes the message (it lives only during the call).
class CRecorder : public INotifiable {
public:
    // Both arguments are optional: without the shared vector a recorder only fills its own lists.
    // Two recorders given the same vector write their names into it in turn, which shows who was
    // told first.
    explicit CRecorder(std::vector<std::string>* order = nullptr, std::string name = "") : m_order(order), m_name(name) {}
    void Notify(CMessage* message) override {
        ids.push_back(message->Id());
        const CValueMap* m = message->Data()->Map();
        // The three lists grow together, one element a message, so the same index in each belongs
        // to the same message.
        oldFiles.push_back(m->Entry("OldFile", true)->String().c_str());
        newFiles.push_back(m->Entry("NewFile", true)->String().c_str());
        if (m_order) m_order->push_back(m_name);
    }
    std::vector<int> ids;
    std::vector<std::string> oldFiles, newFiles;

private:
    std::vector<std::string>* m_order;
    std::string m_name;
};

// A directory counts as existing too, since only the success of stat is looked at.
bool Exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// The content of a gzip file as python's gzip module reads it.
std::string Gunzip(const std::string& file) {
    // The name goes in as an argument, not into the script text, so it needs no quoting. Writing
    // to stdout.buffer passes the bytes on without any text encoding.
    const auto r = telvtest::RunPython("import gzip,sys\nsys.stdout.buffer.write(gzip.open(sys.argv[1]).read())\n",
                                       {file});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// The start value is fixed, so the same n gives the same bytes each time. Tests rely on this to
// build the expected content again instead of keeping it.
std::string SampleBytes(std::size_t n) {
    std::string s(n, '\0');
    unsigned x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // In each run of 97 bytes the first 60 are letters, which compress well, and the other 37
        // come from the generator, which hardly do. So i = 59 gives 'h' (59 % 26 = 7), i = 60 a
        // generated byte, and i = 97 a letter again, 't'. The shift is there because the low bits
        // of such a generator repeat after short periods.
        s[i] = static_cast<char>((i % 97 < 60) ? 'a' + (i % 26) : (x >> 16));
    }
    return s;
}

}  // namespace

TEST(CompressThread, CompressesBesideTheFileDeletesItAndTellsEveryObserverInOrder) {
    telvtest::TempDir dir;
    const std::string file = dir.File("x.log");
    const std::string content = SampleBytes(3 * 1024 * 1024 + 17);  // several pieces
    telvtest::WriteFile(file, content);

    // The vector, the recorders and the list are declared before the thread, so they outlive it:
    // the thread holds pointers to them.
    std::vector<std::string> order;
    CRecorder first(&order, "first"), second(&order, "second");
    std::list<INotifiable*> observers{&first, &second};
    Impl::CCompressThread thread(&observers);
    EXPECT_EQ(std::string(thread.GetInstance().c_str()), "File-compression thread");
    thread.Compress(file.c_str());
    // The run may still be going on when Compress returns, so the result, the files and the
    // recorders are looked at only after Wait.
    thread.Wait();
    EXPECT_TRUE(thread.LastResult());
    EXPECT_FALSE(Exists(file));
    ASSERT_TRUE(Exists(file + ".gz"));
    EXPECT_EQ(Gunzip(file + ".gz"), content);
    // zlib's gzip writer stores no file name.
    const std::string gz = telvtest::ReadFile(file + ".gz");
    // A gzip header has 10 bytes, so the indexes used below are in range.
    ASSERT_GT(gz.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
    // Where char is signed, 0x8b would be negative and never equal without the cast.
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
    // Byte 3 holds the header's flags, and bit 0x08 says that a file name follows.
    EXPECT_EQ(gz[3] & 0x08, 0);

    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    for (const CRecorder* r : {&first, &second}) {
        EXPECT_EQ(r->ids, std::vector<int>{-70});
        EXPECT_EQ(r->oldFiles, std::vector<std::string>{file});
        EXPECT_EQ(r->newFiles, std::vector<std::string>{file + ".gz"});
    }
}

TEST(CompressThread, EdgeFiles) {
    telvtest::TempDir dir;
    CRecorder observer;
    std::vector<INotifiable*> observers{&observer};  // the vector form of an owner's list
    Impl::CCompressThread thread(&observers);

    // An empty file becomes the gzip form of an empty stream.
    const std::string empty = dir.File("empty.txt");
    telvtest::WriteFile(empty, "");
    thread.Compress(empty.c_str());
    thread.Wait();
    EXPECT_TRUE(thread.LastResult());
    EXPECT_FALSE(Exists(empty));
    // Gunzip checks the exit code as well, so a failed read is not taken for an empty stream.
    EXPECT_EQ(Gunzip(empty + ".gz"), "");

    // "gz" (exactly) is left alone; other letter cases are compressed.
    const std::string gz = dir.File("y.gz");
    telvtest::WriteFile(gz, "not really gzip");
    thread.Compress(gz.c_str());
    thread.Wait();
    // A file left alone shows as a false result, not as an exception.
    EXPECT_FALSE(thread.LastResult());
    EXPECT_EQ(telvtest::ReadFile(gz), "not really gzip");
    EXPECT_FALSE(Exists(gz + ".gz"));
    const std::string upper = dir.File("y.GZ");
    telvtest::WriteFile(upper, "upper");
    thread.Compress(upper.c_str());
    thread.Wait();
    EXPECT_TRUE(Exists(upper + ".gz"));
    EXPECT_EQ(Gunzip(upper + ".gz"), "upper");

    // Relative names are reported by their absolute paths.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process, so it is changed back only after Wait,
    // when the run no longer needs the relative name.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    telvtest::WriteFile("rel.log", "relative");
    thread.Compress("rel.log");
    thread.Wait();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(observer.oldFiles.back(), dir.File("rel.log"));
    EXPECT_EQ(observer.newFiles.back(), dir.File("rel.log.gz"));
    // The run for y.gz sent nothing, so four runs give three messages.
    EXPECT_EQ(observer.ids.size(), 3u);  // empty.txt, y.GZ, rel.log
}

TEST(CompressThread, FailuresLeaveTheFileAndTellNobody) {
    telvtest::TempDir dir;
    CRecorder observer;
    std::list<INotifiable*> observers{&observer};
    Impl::CCompressThread thread(&observers);

    const std::string missing = dir.File("missing.log");
    // A missing file is refused in the call itself, by an exception to the caller, and no run is
    // left behind.
    EXPECT_TELV_THROW(thread.Compress(missing.c_str()), BadParam, "The file " + missing + " does not exist.");
    // A null name is reported as an empty one, hence the two spaces in the text.
    EXPECT_TELV_THROW(thread.Compress(nullptr), BadParam, "The file  does not exist.");
    EXPECT_FALSE(thread.IsRunning());

    // The compressed file cannot be opened: a directory has its name.
    const std::string blocked = dir.File("blocked.log");
    telvtest::WriteFile(blocked, "keep me");
    ASSERT_EQ(mkdir((blocked + ".gz").c_str(), 0755), 0);
    thread.Compress(blocked.c_str());
    thread.Wait();
    // Here the file exists, so Compress accepts it and the failure shows only in the result of the
    // run.
    EXPECT_FALSE(thread.LastResult());
    EXPECT_EQ(telvtest::ReadFile(blocked), "keep me");
    EXPECT_TRUE(observer.ids.empty());
}

TEST(CompressThread, FilesHandedOverBackToBackAreAllCompressed) {
    telvtest::TempDir dir;
    std::list<INotifiable*> none;  // no observers: the runs still succeed
    Impl::CCompressThread thread(&none);
    for (int i = 0; i < 5; ++i) {
        const std::string f = dir.File("part" + std::to_string(i));
        telvtest::WriteFile(f, SampleBytes(20000 + i));
        // There is no Wait between the calls: a file handed over while an earlier one is being
        // compressed must not be lost, and the one Wait after the loop has to cover all five.
        thread.Compress(f.c_str());
    }
    thread.Wait();
    for (int i = 0; i < 5; ++i) {
        const std::string f = dir.File("part" + std::to_string(i));
        EXPECT_FALSE(Exists(f)) << f;
        // The sizes run from 20000 to 20004, so content that ended up under another file's name
        // would be noticed.
        EXPECT_EQ(Gunzip(f + ".gz"), SampleBytes(20000 + i)) << f;
    }
}
