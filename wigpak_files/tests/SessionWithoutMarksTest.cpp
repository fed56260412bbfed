// Sessions in a folder whose file system keeps no extended attributes (a
// ramfs, as vfat sticks and many network shares are): no file can carry the
// mark of the session file it was written for, and saves killed half way
// still leave nothing behind the next save of the same session file, while
// the files of another session file of the folder stay.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "FilesTestUtil.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/MarklessDisk.h"
#include "wigpak_files/Formats/SessionNames.h"

using namespace filestest;
using namespace TELV;
namespace fs = std::filesystem;

// A namespace of its own: the suite is compiled in one unit with the others.
namespace markless {

struct StSet {
    std::vector<std::unique_ptr<Doc>> docs;
    CValueVector available;
    void Add(CImage* image, const char* label) {
        docs.push_back(std::make_unique<Doc>(image, label));
        available.PushBack(new CValuePointer<CValueMap>(&docs.back()->map));
    }
};

// Four documents, one of each file a session writes (a plane in a TIFF
// file, volumes in svif files, a complex volume in a PEXA file), told apart
// by `variant`.
void FourDocuments(StSet& set, int variant) {
    const auto v = [variant](std::int64_t x, std::int64_t y, std::int64_t z) { return x + 3 * y + 7 * z + 40 * variant; };
    set.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 6, 5, 0, [&](auto x, auto y, auto z) { return static_cast<std::uint8_t>(v(x, y, z)); }), "plane.tif");
    set.Add(Volume<std::uint16_t>(IMAGE_GREY_16, 4, 3, 3, [&](auto x, auto y, auto z) { return static_cast<std::uint16_t>(900 + v(x, y, z)); }), "head");
    set.Add(Volume<float>(IMAGE_GREY_F, 3, 3, 2, [&](auto x, auto y, auto z) { return 0.25f * static_cast<float>(v(x, y, z)); }), "cells");
    auto* fft = new CImage(IMAGE_COMPLEX_F, CSize(2, 2, 2));
    float* p = reinterpret_cast<float*>(fft->Access().Ptr());
    for (int i = 0; i < 16; ++i) p[i] = static_cast<float>(i + variant) - 0.5f;
    set.Add(fft, "fft");
}

std::unique_ptr<CPluginBase> SetSaverFor(StSet& set, const std::string& file) {
    std::unique_ptr<CPluginBase> saver = Create("SessionSaver");
    saver->Init(nullptr, CValueMap());
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/available"), set.available.Clone(CValue::TF_NONE));
    saver->UpdateParameters(context);
    CValueMap parameters;
    parameters.SetEntry(CValue_Path("parameters/filename"), new CValueString(file));
    parameters.SetEntry(CValue_Path("parameters/extension"), new CValueString(".svif.gz"));
    parameters.SetEntry(CValue_Path("parameters/overwrite existing"), new CValueBool(true));
    saver->UpdateParameters(parameters);
    return saver;
}

// "" when the save went through, else what it raised or reported.
std::string SaveSet(StSet& set, const std::string& file) {
    CBoxes boxes;
    std::unique_ptr<CPluginBase> saver = SetSaverFor(set, file);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CValueMap data;
    const Raised raised = Catch([&] { saver->GetData(data); });
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (!raised.what.empty()) return raised.what;
    return boxes.seen.empty() ? "" : boxes.seen.front() + "\n" + err;
}

void SaveSetInChild(StSet& set, const std::string& file) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    CBoxes boxes;
    std::unique_ptr<CPluginBase> saver = SetSaverFor(set, file);
    CValueMap data;
    saver->GetData(data);
}

// Whether the session loads back as the set: labels, pixels and count.
bool LoadsAs(const std::string& file, StSet& set) {
    CBoxes boxes;
    std::unique_ptr<CPluginBase> loader = Create("SessionLoader");
    loader->Init(nullptr, CValueMap());
    loader->UpdateParameters(Params(file, "filename"));
    CValueMap data;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Raised raised = Catch([&] { loader->GetData(data); });
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (!raised.what.empty() || !boxes.seen.empty() || !data.HasEntry(CValue_Path("output/documents/add"))) return false;
    CValueVector* added = data.Entry(CValue_Path("output/documents/add"), true)->Vector();
    if (added->Size() != set.docs.size()) return false;
    bool same = true;
    for (std::size_t i = 0; i < added->Size(); ++i) {
        std::unique_ptr<CValueMap> document(UnwrapPointer<CValueMap>(added->Entry(CValue_Key(static_cast<int>(i)), true)));
        const CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content")));
        same = same && document->Entry(CValue_Key("label"))->String().Str() == set.docs[i]->Label() &&
               SameBytes(*image, set.docs[i]->Image());
    }
    return same;
}

// The names the session file names.
std::vector<std::string> FilesNamedBy(const std::string& file) {
    std::vector<std::string> names;
    std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false), file.c_str(), true));
    const CValueMap& session = *read->Map();
    for (auto it = session.begin(); it != session.end(); ++it)
        if (it->second->GenericType() == CValue::VALTYPE_MAP)
            for (const char* key : {"image file", "attributes file"})
                names.push_back(it->second->Map()->Entry(CValue_Key(key), true)->String().Str());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace markless

using namespace markless;

// Four documents saved over themselves, each save after one killed before
// a write, a rename, a removal or a flush, at every such point in turn:
// after each whole save the session folder holds the eight files its
// session file names and nothing else, and beside the session file there
// is nothing but the folder.
TEST(SessionWithoutMarks, ASaveAfterAKilledOneLeavesOnlyTheFilesOfTheSession) {
    telvtest::MarklessDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    StSet sets[2];
    FourDocuments(sets[0], 0);
    FourDocuments(sets[1], 1);
    const std::string file = disk.File("s.xml"), folder = disk.File("s");
    ASSERT_EQ(SaveSet(sets[0], file), "");
    ASSERT_EQ(FilesNamedBy(file).size(), 8u);
    const telvtest::StChangeRun whole =
        telvtest::RunAndKillAtChange([&] { SaveSetInChild(sets[1], file); }, 0, disk.Path(), std::chrono::seconds(60), true);
    if (!whole.traced) GTEST_SKIP() << whole.reason;
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
    ASSERT_GT(whole.changes, 20u);
    std::size_t mostLeft = 0;
    for (std::uint64_t at = 1; at <= whole.changes; ++at) {
        SCOPED_TRACE("killed before change " + std::to_string(at) + " of " + std::to_string(whole.changes));
        StSet& next = sets[at % 2];
        const telvtest::StChangeRun run = telvtest::RunAndKillAtChange([&] { SaveSetInChild(next, file); }, at,
                                                                       disk.Path(), std::chrono::seconds(60), true);
        ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
        mostLeft = std::max(mostLeft, telvtest::NamesIn(folder).size());
        StSet& again = sets[(at + 1) % 2];
        ASSERT_EQ(SaveSet(again, file), "");
        EXPECT_TRUE(LoadsAs(file, again));
        EXPECT_EQ(telvtest::NamesIn(folder), FilesNamedBy(file)) << "what the killed save left is gone";
        EXPECT_EQ(telvtest::NamesIn(disk.Path()), (std::vector<std::string>{"s", "s.xml"}));
    }
    EXPECT_GT(mostLeft, 8u) << "no kill left a file for the next save to remove";
}

// x.xml and x.zarn share the folder x. A save of x.zarn killed after its
// first files: a save of x.xml leaves what it left (another session file's),
// and x.zarn still loads; the next save of x.zarn removes it.
TEST(SessionWithoutMarks, ASaveLeavesWhatAKilledSaveOfAnotherSessionFileLeft) {
    telvtest::MarklessDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    StSet sets[3];
    for (int i = 0; i < 3; ++i) FourDocuments(sets[i], i);
    const std::string xml = disk.File("x.xml"), zarn = disk.File("x.zarn"), folder = disk.File("x");
    ASSERT_EQ(SaveSet(sets[0], xml), "");
    ASSERT_EQ(SaveSet(sets[1], zarn), "");
    const telvtest::StChangeRun killed = telvtest::RunAndKillAtChange([&] { SaveSetInChild(sets[2], zarn); }, 20,
                                                                      disk.Path(), std::chrono::seconds(60), true);
    ASSERT_TRUE(telvtest::KilledBySigkill(killed.status)) << killed.status;
    const std::vector<std::string> left = telvtest::NamesIn(folder);
    ASSERT_GT(left.size(), 16u);

    // The files of the killed save of x.zarn and its journal: neither
    // session file names them, and no temporary file.
    const std::vector<std::string> ofXml = FilesNamedBy(xml), ofZarn = FilesNamedBy(zarn);
    std::vector<std::string> ofKilled;
    for (const std::string& name : left)
        if (std::find(ofXml.begin(), ofXml.end(), name) == ofXml.end() &&
            std::find(ofZarn.begin(), ofZarn.end(), name) == ofZarn.end() &&
            (Session::SplitFileName(name) || name.rfind(".session-save-", 0) == 0))
            ofKilled.push_back(name);
    ASSERT_GT(ofKilled.size(), 2u);

    ASSERT_EQ(SaveSet(sets[2], xml), "");
    EXPECT_TRUE(LoadsAs(xml, sets[2]));
    EXPECT_TRUE(LoadsAs(zarn, sets[1]));
    for (const std::string& name : ofKilled) EXPECT_TRUE(fs::exists(folder + "/" + name)) << name << " went";

    ASSERT_EQ(SaveSet(sets[0], zarn), "");
    EXPECT_TRUE(LoadsAs(zarn, sets[0]));
    EXPECT_TRUE(LoadsAs(xml, sets[2]));
    std::vector<std::string> both = FilesNamedBy(xml);
    const std::vector<std::string> nowOfZarn = FilesNamedBy(zarn);
    both.insert(both.end(), nowOfZarn.begin(), nowOfZarn.end());
    std::sort(both.begin(), both.end());
    EXPECT_EQ(telvtest::NamesIn(folder), both);
}
