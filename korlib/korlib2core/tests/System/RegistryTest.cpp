// The process-wide registry: section rules, the registry flag, storage in XML
// and in the binary form with compression and encryption (read back by an
// independent python reader and by a second process), and failed stores.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../RuntimeTestUtil.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::CoreTest;

namespace {

// Fixture for the tests that need a running core with its registry. The helpers form a cycle that
// many tests follow: fill known values, store them under a name, forget them, restore, and
// compare. DataDir() and m_dir come from the base fixture.
class RegistryTest : public CoreTest {
protected:
    void SetUp() override {
        KorInit(3);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test reaches Reg()
        // on a core that did not come up as expected.
        ASSERT_EQ(KorState(), 0xFF04);
    }
    CRegistry& Reg() { return CRegistry::Obj(); }
    // The registry is given a bare name and puts the file into the data directory with ".ini"
    // added, so ToStorage("settings") is checked at DataDir()/settings.ini.
    std::string File(const char* name) const { return DataDir() + "/" + name + ".ini"; }

    // Fills "main" and a further section with a little of everything.
    void FillSettings() {
        // Values are created with new and handed over. After a successful SetEntry the registry
        // owns them, so nothing here deletes them. A refused value stays with the caller instead,
        // as the section test shows.
        Reg().SetEntry("main/count", new CValueLong(42));
        Reg().SetEntry("main/label", new CValueString("volume \xc3\xa4"));
        // 0.25 has an exact binary form, so ExpectSettings can compare it with plain equality even
        // after a trip through XML text.
        Reg().SetEntry("main/nested/ratio", new CValueDouble(0.25));
        auto* list = new CValueVector();
        // Two different kinds in one vector: a restore has to bring back the type of the elements
        // as well as their order.
        list->PushBack(new CValueLong(1));
        list->PushBack(new CValueBool(true));
        Reg().SetEntry("main/list", list);
        Reg().SetEntry("mainPlugins/viewer", new CValueString("korviewer"));
        // "tmp" is a section that is not stored. This entry must still be in memory after a store,
        // yet be missing from the file and from a second process that restores it.
        Reg().SetEntry("tmp/scratch", new CValueLong(5));
    }

    // Checks the stored sections only, so it holds both before and after "tmp" is lost.
    void ExpectSettings() {
        EXPECT_EQ(Reg().Entry(CValue_Key("main/count"))->Long(), 42);
        EXPECT_EQ(std::string(Reg().Entry(CValue_Key("main/label"))->String().c_str()), "volume \xc3\xa4");
        EXPECT_EQ(static_cast<const CValue*>(Reg().Entry(CValue_Key("main/nested/ratio")))->Double(), 0.25);
        const CValueVector* list = Reg().Entry(CValue_Key("main/list"))->Vector();
        // This ends just the helper, not the calling test. It is fatal so that the two reads below
        // do not run on a vector of the wrong size.
        ASSERT_EQ(list->Size(), 2u);
        EXPECT_EQ(list->Entry(0, true)->Long(), 1);
        EXPECT_TRUE(list->Entry(1, true)->Bool());
        EXPECT_EQ(std::string(Reg().Entry(CValue_Key("mainPlugins/viewer"))->String().c_str()), "korviewer");
    }

    // Removes the stored sections from the registry.
    void ForgetSettings() {
        // The two sections are forgotten in different ways. "main" stays as an empty map, while
        // "mainPlugins" disappears altogether, so a following restore has to fill an existing
        // section and create a missing one.
        Reg().Entry(CValue_Key("main"))->Map()->Clear();
        // The qualified name calls the base class's RemoveEntry directly, without virtual
        // dispatch, so no override in CRegistry takes part.
        Reg().CValueMap::RemoveEntry(CValue_Key("mainPlugins"));
    }

    // Names come in readdir order, unsorted. The callers compare with a one-element list, so the
    // order does not matter, and a temporary file left beside the stored one would show up as a
    // second name. A directory that cannot be opened gives an empty list.
    std::vector<std::string> FilesInDataDir() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(DataDir().c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
        }
        return names;
    }
};

// A registry object of its own, built while the core runs without one.
class COwnRegistry : public CRegistry {
public:
    COwnRegistry() = default;
};

// Pointee for a CValuePointer that the XML writer cannot write; it serves to make a store fail
// after it has begun.
struct StUnregistered {
    int x;
};

}  // namespace

TEST_F(RegistryTest, SectionRulesOfTheGuardedAccessors) {
    auto* logger = new CValueLong(1);
    Reg().SetEntry("tmp/logger", logger);
    // Comparing pointers shows that the registry holds the very object it was given, not a copy.
    EXPECT_EQ(Reg().Entry(CValue_Key("tmp/logger")), logger);
    Reg().SetEntry("mainly/x", new CValueLong(2));  // begins with "main": a new top-level section
    EXPECT_EQ(Reg().Entry(CValue_Key("mainly/x"))->Long(), 2);
    Reg().SetEntry("System/extra", new CValueLong(3));

    struct Refusal {
        const char* key;
        const char* message;
    };
    // The check on "Global" goes by prefix: "GlobalSettings" has no slash and is a longer name,
    // but is refused in the name of 'Global'. Section names are case-sensitive, so "Main/x" is
    // unknown although "main/x" is accepted.
    const Refusal refusals[] = {
        {"foo/x", "There is no subsection with key 'foo/x'!"},
        {"Global/x", "Subsection 'Global' of the registry is not available!"},
        {"GlobalSettings", "Subsection 'Global' of the registry is not available!"},
        {"Main/x", "There is no subsection with key 'Main/x'!"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.key);
        auto* value = new CValueLong(7);
        EXPECT_TELV_THROW(Reg().SetEntry(CValue_Key(r.key), value), BadParam, r.message);
        // A null owner proves that the refusal came before the hand-over. The delete below depends
        // on it: with an owner set, the value would be freed twice.
        EXPECT_EQ(value->Owner(), nullptr);  // the caller keeps it
        delete value;
    }
    // SetEntry creates intermediate maps on the way to a nested key. The refused "foo/x" must not
    // have left an empty "foo" behind.
    EXPECT_FALSE(Reg().HasEntry(CValue_Key("foo")));

    telvtest::ExpectExceptionTable({
        {"Global", [this] { Reg().Entry(CValue_Key("Global")); },
         {telvtest::ExKind::BadParam, "The 'Global' subsection is inaccessible.", "TELV::CRegistry::Entry"}},
        {"Global path", [this] { Reg().Entry(CValue_Key("GlobalSettings/x")); },
         {telvtest::ExKind::BadParam, "The 'Global' subsection is inaccessible."}},
        {"missing", [this] { Reg().Entry(CValue_Key("main/nothing")); },
         {telvtest::ExKind::NoData, "No entry found for key 'main/nothing'."}},
    });
    // The map's own two-argument form applies no section rule.
    EXPECT_EQ(Reg().Entry(CValue_Key("Global"), false), nullptr);
    // With false as second argument a missing entry comes back as a null pointer, where the
    // one-argument form above throws NoData.
    EXPECT_EQ(Reg().Entry(CValue_Key("main/nothing"), false), nullptr);
}

TEST_F(RegistryTest, ClearThroughTheMapInterfaceKeepsEverySection) {
    Reg().SetEntry("main/x", new CValueLong(1));
    // The cast makes the call as code would that knows the registry only as a CValueMap. Even the
    // entry below "main" outlives it, not just the section maps.
    static_cast<CValueMap&>(Reg()).Clear();
    for (const char* section : {"tmp", "main", "System"}) EXPECT_TRUE(Reg().HasEntry(CValue_Key(section))) << section;
    EXPECT_TRUE(Reg().HasEntry(CValue_Key("main/x")));
}

// Uses the base fixture, because RegistryTest::SetUp would already have started the core with a
// registry.
TEST_F(CoreTest, RegistryRefusesEveryStoreWhileTheFlagIsOff) {
    KorInit(0);
    ASSERT_FALSE(CRegistry::Exists());
    COwnRegistry own;
    // The three keys name different sections, yet the refusal names 'System' for all of them. With
    // the flag off, the message does not depend on the key.
    for (const char* key : {"main/x", "tmp/x", "System/x"}) {
        auto* value = new CValueLong(1);
        EXPECT_TELV_THROW(own.SetEntry(CValue_Key(key), value), BadParam,
                          "Subsection 'System' of the registry is not available!");
        EXPECT_EQ(value->Owner(), nullptr);
        delete value;
    }
}

TEST_F(RegistryTest, XmlStoreHoldsTheStoredSectionsAndRestoresThem) {
    FillSettings();
    ASSERT_TRUE(Reg().ToStorage("settings"));
    // Nothing left over beside the file.
    EXPECT_EQ(FilesInDataDir(), std::vector<std::string>{"settings.ini"});
    const std::string text = telvtest::ReadFile(File("settings"));
    EXPECT_EQ(text.compare(0, 5, "<?xml"), 0);
    // The file's map holds exactly the stored sections.
    CValue* read = DeserializeFile(new CXmlSerializer2(), File("settings").c_str(), true);
    // Fatal, because the loop below dereferences the result. The map belongs to the test, which
    // deletes it once the keys are copied out.
    ASSERT_NE(read, nullptr);
    std::vector<std::string> keys;
    for (const auto& e : *read->Map()) keys.push_back(e.first.ToString());
    delete read;
    EXPECT_EQ(keys, (std::vector<std::string>{"main", "mainPlugins"}));
    // The store put every section back.
    ExpectSettings();
    // "tmp" is not among the keys of the file, so this value can only have stayed in memory
    // throughout the store.
    EXPECT_EQ(Reg().Entry(CValue_Key("tmp/scratch"))->Long(), 5);

    ForgetSettings();
    // Added after the store and therefore not in the file. If the restore replaced "main" instead
    // of merging into it, this entry would be gone.
    Reg().SetEntry("main/survivor", new CValueLong(9));
    ASSERT_TRUE(Reg().FromStorage("settings"));
    ExpectSettings();
    EXPECT_EQ(Reg().Entry(CValue_Key("main/survivor"))->Long(), 9);  // merged, not replaced
}

TEST_F(RegistryTest, PersistenceOptionsChooseTheForm) {
    // One set of persistence options and the form it must lead to. The values are made once with
    // the table and handed to the settings in the single round that uses them.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, CValue*>> options;
        bool xml;
    };
    // The text of "main/label" appears in the file exactly when it is not
    // enciphered or compressed.
    const Case cases[] = {
        {"default", {}, true},
        {"lower-case key has no effect", {{"binary", new CValueBool(true)}}, true},
        {"no binary: encryption ignored",
         {{"Encrypted", new CValueBool(true)}, {"Password", new CValueString("other")}}, true},
        {"non-bool compressed in XML", {{"Compressed", new CValueString("no")}}, true},
        {"binary", {{"Binary", new CValueBool(true)}}, false},
    };
    FillSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the options of this round are set: "Encrypted" left over from the third
        // case, for example, would encipher the file of the last one.
        Reg().PersistenceSettings().Clear();
        for (const auto& o : c.options) Reg().PersistenceSettings().SetEntry(CValue_Key(o.first), o.second);
        ASSERT_TRUE(Reg().ToStorage("form"));
        const std::string bytes = telvtest::ReadFile(File("form"));
        // The comparison yields true for a file starting with the XML declaration, so the binary
        // case also checks that the declaration is absent.
        EXPECT_EQ(bytes.compare(0, 5, "<?xml") == 0, c.xml);
        EXPECT_NE(bytes.find("korviewer"), std::string::npos);  // plain in both forms without stages
        // Without this the check after the restore would pass on the values still in memory,
        // whatever the file held.
        ForgetSettings();
        ASSERT_TRUE(Reg().FromStorage("form"));
        ExpectSettings();
    }
    // An option of the wrong kind makes both operations fail.
    Reg().PersistenceSettings().Clear();
    // A long where a bool is expected. A wrong kind under "Binary" fails the operation, whereas
    // the wrong kind under "Compressed" above passed while the XML form was in use. Failure is
    // reported as false, and the settings in memory stay.
    Reg().PersistenceSettings().SetEntry("Binary", new CValueLong(1));
    EXPECT_FALSE(Reg().ToStorage("form"));
    EXPECT_FALSE(Reg().FromStorage("form"));
    ExpectSettings();
}

TEST_F(RegistryTest, BinaryCompressedEncryptedFileReadByAnIndependentReader) {
    TELV_REQUIRE_PYTHON("cryptography");
    // Only "main" is filled, so the expected output further down has no "mainPlugins": a section
    // that does not exist is left out of the file.
    Reg().SetEntry("main/count", new CValueLong(42));
    Reg().SetEntry("main/label", new CValueString("ab"));
    Reg().PersistenceSettings().SetEntry("Binary", new CValueBool(true));
    Reg().PersistenceSettings().SetEntry("Compressed", new CValueBool(true));
    Reg().PersistenceSettings().SetEntry("Encrypted", new CValueBool(true));
    ASSERT_TRUE(Reg().ToStorage("secret"));
    const std::string bytes = telvtest::ReadFile(File("secret"));
    // Key names are plain text in the uncompressed binary form, so finding one here would mean
    // that a stage had been skipped.
    EXPECT_EQ(bytes.find("label"), std::string::npos);

    // The default pass phrase keys the cipher; compression came first.
    const auto key = telvtest::RunProgram(
        {telvtest::Python(), "-c", "import hashlib;print(hashlib.md5(b\"compass;\").hexdigest(), end='')"});
    // The digest is printed with an empty end string, so no newline gets into the argument built
    // from this output below.
    ASSERT_EQ(key.exitCode, 0) << key.output;
    const auto r = telvtest::RunProgram({telvtest::Python(), std::string(TELV_TEST_SOURCE_DIR) + "/value_record.py",
                                         File("secret"), "zlib", "bf:" + key.output + ":0"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // {"main": {"count": 42, "label": "ab"}}, nothing after the record.
    EXPECT_EQ(r.output, "M{6d61696e=M{636f756e74=L42,6c6162656c=S6162}}\n0\n");
}

TEST_F(RegistryTest, PassPhraseDecidesWhetherAnEncryptedFileCanBeRead) {
    FillSettings();
    // A reference to the live settings: each change below takes effect at the next store or
    // restore, and setting "Password" again replaces the phrase before it.
    CValueMap& options = Reg().PersistenceSettings();
    options.SetEntry("Binary", new CValueBool(true));
    options.SetEntry("Compressed", new CValueBool(true));
    options.SetEntry("Encrypted", new CValueBool(true));
    options.SetEntry("Password", new CValueString("first phrase"));
    ASSERT_TRUE(Reg().ToStorage("locked"));
    ForgetSettings();

    options.SetEntry("Password", new CValueString("second phrase"));
    EXPECT_FALSE(Reg().FromStorage("locked"));
    // "main" was emptied before the attempt, so size 0 shows that nothing from the wrongly
    // deciphered data was merged.
    EXPECT_EQ(Reg().Entry(CValue_Key("main"))->Map()->Size(), 0u);
    options.SetEntry("Password", new CValueString(""));  // the digest refuses empty input
    EXPECT_FALSE(Reg().FromStorage("locked"));
    options.SetEntry("Password", new CValueString("first phrase"));
    ASSERT_TRUE(Reg().FromStorage("locked"));
    ExpectSettings();

    // Without "Password" the installation's default applies.
    options.RemoveEntry("Password");
    ASSERT_TRUE(Reg().ToStorage("default"));
    // Kept as a string of its own, because the default is process-wide and has to be put back
    // after the change. Otherwise later tests in this process would run with the changed phrase.
    const std::string old = CRegistry::DefaultPassword();
    EXPECT_EQ(old, "compass;");
    CRegistry::SetDefaultPassword("changed");
    // The file was written with the earlier default, so changing the default makes such files
    // unreadable until it is set back.
    EXPECT_FALSE(Reg().FromStorage("default"));
    CRegistry::SetDefaultPassword(old.c_str());
    EXPECT_TRUE(Reg().FromStorage("default"));
}

TEST_F(RegistryTest, StoredByOneProcessRestoredByAnother) {
    FillSettings();
    CValueMap& options = Reg().PersistenceSettings();
    options.SetEntry("Binary", new CValueBool(true));
    options.SetEntry("Compressed", new CValueBool(true));
    options.SetEntry("Encrypted", new CValueBool(true));
    ASSERT_TRUE(Reg().ToStorage("shared"));
    char exe[4096];
    // readlink adds no terminating NUL and returns the number of bytes written. One byte of the
    // buffer is held back so that exe[n] is in range even for a cut path.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    // The child process inherits this variable. It carries the name of the stored file and also
    // tells the child test to run rather than skip.
    telvtest::ScopedEnv child("TELV_REGISTRY_CHILD", std::string("shared"));
    const auto r = telvtest::RunCommand(telvtest::ShellQuote(exe) +
                                        " --gtest_filter=RegistryChild.RestoresWhatAnotherProcessStored");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The exit code alone proves little: GoogleTest also returns 0 when the filter matches no test
    // or when the test was skipped. Hence the checks for one passed test and for no skip.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("SKIPPED"), std::string::npos) << r.output;
}

// Runs only inside the process started by the test above.
TEST(RegistryChild, RestoresWhatAnotherProcessStored) {
    const char* name = std::getenv("TELV_REGISTRY_CHILD");
    // In an ordinary run of the whole program the variable is unset and the test ends here, before
    // the core is started.
    if (!name) GTEST_SKIP() << "runs as the second process of RegistryTest.StoredByOneProcessRestoredByAnother";
    KorInit(3);
    ASSERT_EQ(KorState(), 0xFF04);
    CRegistry& reg = CRegistry::Obj();
    // The new process starts without the value, so finding it later proves that it came from the
    // file.
    EXPECT_FALSE(reg.HasEntry(CValue_Key("main/count")));
    reg.PersistenceSettings().SetEntry("Binary", new CValueBool(true));
    reg.PersistenceSettings().SetEntry("Compressed", new CValueBool(true));
    EXPECT_FALSE(reg.FromStorage(name));  // the cipher stage is missing
    // Completes the two options set above, which are still in force, so the same file becomes
    // readable without storing it again.
    reg.PersistenceSettings().SetEntry("Encrypted", new CValueBool(true));
    ASSERT_TRUE(reg.FromStorage(name));
    EXPECT_EQ(reg.Entry(CValue_Key("main/count"))->Long(), 42);
    EXPECT_EQ(std::string(reg.Entry(CValue_Key("mainPlugins/viewer"))->String().c_str()), "korviewer");
    EXPECT_EQ(reg.Entry(CValue_Key("main/list"))->Vector()->Size(), 2u);
    EXPECT_FALSE(reg.HasEntry(CValue_Key("tmp/scratch")));
    // A plain TEST has no fixture to stop the core, so the test does it itself.
    KorExit();
}

TEST_F(RegistryTest, FailedStoreKeepsTheSectionsAndThePreviousFile) {
    FillSettings();
    ASSERT_TRUE(Reg().ToStorage("keep"));
    const std::string before = telvtest::ReadFile(File("keep"));

    // A value the XML writer cannot write makes the store fail half-way.
    StUnregistered object{1};
    Reg().SetEntry("main/zz_unwritable", new CValuePointer<StUnregistered>(&object));
    // Memory now holds 43 while the file was written with 42. After the failed store the file must
    // still equal the earlier bytes and memory must still hold 43, so neither side is rolled over
    // the other.
    Reg().SetEntry("main/count", new CValueLong(43));
    EXPECT_FALSE(Reg().ToStorage("keep"));
    EXPECT_EQ(telvtest::ReadFile(File("keep")), before);
    EXPECT_EQ(FilesInDataDir(), std::vector<std::string>{"keep.ini"});
    EXPECT_EQ(Reg().Entry(CValue_Key("main/count"))->Long(), 43);
    EXPECT_TRUE(Reg().HasEntry(CValue_Key("mainPlugins/viewer")));
    // Taken out again so that the failures below can come only from the directory, not from the
    // unwritable value.
    Reg().Entry(CValue_Key("main"))->Map()->RemoveEntry("zz_unwritable");

    // A data directory that cannot be created.
    const std::string plain = m_dir.File("plain");
    // A regular file where a directory would be needed: nothing can be created below it, so the
    // path "plain/below" is bound to fail.
    telvtest::WriteFile(plain, "x");
    CValue* dir = Reg().Entry(CValue_Key("System/User/AppData"));
    // A copy, not a reference, because the next line overwrites the string inside the registry. It
    // is written back once both failures have been checked.
    const CString real = dir->String();
    dir->String() = CString((plain + "/below").c_str());
    EXPECT_FALSE(Reg().ToStorage("keep"));
    EXPECT_FALSE(Reg().FromStorage("keep"));
    dir->String() = real;
    EXPECT_EQ(Reg().Entry(CValue_Key("main/count"))->Long(), 43);
    EXPECT_TRUE(Reg().HasEntry(CValue_Key("mainPlugins/viewer")));
}

TEST_F(RegistryTest, RestoreFailuresLeaveTheRegistryAlone) {
    Reg().SetEntry("main/x", new CValueLong(1));
    // Null, empty and unknown names are reported by a false result, not by an exception.
    EXPECT_FALSE(Reg().FromStorage(nullptr));
    EXPECT_FALSE(Reg().FromStorage(""));
    EXPECT_FALSE(Reg().ToStorage(nullptr));
    EXPECT_FALSE(Reg().FromStorage("never-stored"));
    telvtest::WriteFile(File("empty"), "");
    EXPECT_FALSE(Reg().FromStorage("empty"));
    telvtest::WriteFile(File("garbage"), "<?xml version=\"1.0\"?>\n<config><long id='a'>");
    EXPECT_FALSE(Reg().FromStorage("garbage"));
    // The garbage file starts like valid XML and breaks off with two elements open. The size of 1
    // shows that nothing read before the break reached the registry.
    EXPECT_EQ(Reg().Entry(CValue_Key("main"))->Map()->Size(), 1u);
    EXPECT_EQ(Reg().Entry(CValue_Key("main/x"))->Long(), 1);
}

TEST_F(RegistryTest, RestoreNeverTakesTheRunTimeSectionsFromTheFile) {
    // A file that (unlike any the registry writes) holds "System" and "tmp".
    CValueMap forged;
    // A plain CValueMap applies no section rules, so it can hold sections that the registry would
    // not put into a file.
    forged.SetEntry("System/User/AppData", new CValueString("/somewhere/else"));
    forged.SetEntry("tmp/logger", new CValueLong(1));
    forged.SetEntry("main/x", new CValueLong(2));
    SerializeFile(new CXmlSerializer2(), &forged, File("forged").c_str(), true);
    // The restore succeeds: the two run-time sections are passed over, and "main" is still merged.
    ASSERT_TRUE(Reg().FromStorage("forged"));
    // Stores go below this path, as the test with the uncreatable directory shows. A file able to
    // change it would redirect later stores.
    EXPECT_EQ(std::string(Reg().Entry(CValue_Key("System/User/AppData"))->String().c_str()), DataDir());
    EXPECT_FALSE(Reg().HasEntry(CValue_Key("tmp/logger")));
    EXPECT_EQ(Reg().Entry(CValue_Key("main/x"))->Long(), 2);
}
