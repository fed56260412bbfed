// Stamps of stored value maps: through the XML serializer to a file and back,
// the checks with their boxes and error-stream lines, and the version order.
#include <gtest/gtest.h>

#include <memory>

#include "KorguiTestUtil.h"
#include "korgui/CValueMapFileVersionHandling.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using korguitest::CScriptedAnswers;

namespace {

std::unique_ptr<CValueMap> Stamped(const char* id, const char* version) {
    auto map = std::make_unique<CValueMap>();
    map->SetEntry(CValue_Key("payload"), new CValueLong(7));
    if (id) map->SetEntry(CValue_Key("id"), new CValueString(id));
    if (version) map->SetEntry(CValue_Key("version"), new CValueString(version));
    return map;
}

} // namespace

TEST(FileVersion, StampWriteReadCheckAndRemove) {
    telvtest::TempDir dir;
    const std::string file = dir.File("table.ct");
    const CValueMapFileVersionHandling stamps("graphics:TransferFunction", "1.0");
    CValueMap map;
    map.SetEntry(CValue_Key("colortable/points"), new CValueLong(3));
    map.SetEntry(CValue_Key("id"), new CValueLong(1));  // replaced by the stamp
    stamps.AddIdVersion(map);
    EXPECT_EQ(std::string(map.EntryString(CValue_Key("id")).c_str()), "graphics:TransferFunction");
    EXPECT_EQ(std::string(map.EntryString(CValue_Key("version")).c_str()), "1.0");
    SerializeFile(new CXmlSerializer2(false, false, nullptr), &map, file.c_str(), true);
    EXPECT_NE(telvtest::ReadFile(file).find("graphics:TransferFunction"), std::string::npos);

    std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false, nullptr), file.c_str(), true));
    ASSERT_TRUE(read && read->Map());
    CValueMap& loaded = *read->Map();
    EXPECT_TRUE(stamps.IsIdAvailable(loaded));
    EXPECT_TRUE(stamps.IsIdOk(loaded));
    EXPECT_FALSE(stamps.IsAFutureFormatVersion(loaded));
    CScriptedAnswers answers;
    testing::internal::CaptureStderr();
    CValueMapFileVersionHandling reader("graphics:TransferFunction", "1.0");
    EXPECT_TRUE(reader.VerifyLoadedMapWithErrorMessageBox(loaded, file.c_str(), "colortable", "Reader"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_FALSE(loaded.HasEntry(CValue_Key("id")));
    EXPECT_FALSE(loaded.HasEntry(CValue_Key("version")));
    EXPECT_EQ(loaded.EntryLong(CValue_Key("colortable/points")), 3);
    // Removing again changes nothing.
    reader.RemoveIdVersion(loaded);
    EXPECT_EQ(loaded.Size(), 1u);
}

TEST(FileVersion, VersionsCompareByComponent) {
    struct Case {
        const char* own;
        const char* loaded;
        bool future;
    };
    const Case cases[] = {
        {"1.0", "1.1", true},   {"0.91", "0.9", false}, {"1.9", "1.10", true}, {"1.10", "1.9", false},
        {"0.91", "1.0", true},  {"1.0", "1.0", false},  {"1", "1.0", false},   {"1.0", "1.0.1", true},
        {"2.0", "10.0", true},  {"1.0", "abc", false},  {"abc", "0.1", true},  {"1.0", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " vs " + c.loaded);
        const CValueMapFileVersionHandling h("image:attributes", c.own);
        EXPECT_EQ(h.IsAFutureFormatVersion(*Stamped("image:attributes", c.loaded)), c.future);
    }
    const CValueMapFileVersionHandling h("image:attributes", "1.0");
    EXPECT_FALSE(h.IsAFutureFormatVersion(*Stamped("image:attributes", nullptr)));
    auto numeric = Stamped("image:attributes", nullptr);
    numeric->SetEntry(CValue_Key("version"), new CValueLong(5));
    EXPECT_FALSE(h.IsAFutureFormatVersion(*numeric));
}

TEST(FileVersion, IdFamilies) {
    EXPECT_EQ(CValueMapFileVersionHandling("graphics:viewsettings:2d", "0.91").typeIdFamily, "graphics:viewsettings");
    EXPECT_EQ(CValueMapFileVersionHandling("ZARN:session", "0.9").typeIdFamily, "ZARN:session");
    const CValueMapFileVersionHandling view("graphics:viewsettings:2d", "0.91");
    EXPECT_TRUE(view.IsIdCompatible(*Stamped("graphics:viewsettings:3d", "0.91")));
    EXPECT_FALSE(view.IsIdCompatible(*Stamped("graphics:other:2d", "0.91")));
    const CValueMapFileVersionHandling attrs("image:attributes", "1.0");
    EXPECT_FALSE(attrs.IsIdCompatible(*Stamped("ZARN:session", "0.9")));
    EXPECT_TRUE(attrs.IsIdOk(*Stamped("image:attributes", "7")));
    EXPECT_FALSE(attrs.IsIdOk(*Stamped("image:Attributes", "1.0")));
    // GetId of a map without an id fails with the map's missing-entry error.
    EXPECT_TELV_THROW(attrs.GetId(*Stamped(nullptr, nullptr)), NoData, "No entry found for key 'id'.");
    auto numeric = Stamped(nullptr, nullptr);
    numeric->SetEntry(CValue_Key("id"), new CValueLong(3));
    EXPECT_FALSE(attrs.IsIdAvailable(*numeric));
}

TEST(FileVersion, ChecksOfLoadedMaps) {
    CValueMapFileVersionHandling attrs("image:attributes", "1.0");
    {
        // No id (even with a version) or a non-string id: accepted unchanged.
        CScriptedAnswers answers;
        auto noId = Stamped(nullptr, "9.0");
        EXPECT_TRUE(attrs.VerifyLoadedMapWithErrorMessageBox(*noId, "a.xml", "image attributes", "S"));
        EXPECT_TRUE(noId->HasEntry(CValue_Key("version")));
        auto numeric = Stamped(nullptr, nullptr);
        numeric->SetEntry(CValue_Key("id"), new CValueLong(3));
        EXPECT_TRUE(attrs.VerifyLoadedMapWithErrorMessageBox(*numeric, "a.xml", "image attributes", "S"));
        EXPECT_TRUE(numeric->HasEntry(CValue_Key("id")));
        EXPECT_TRUE(answers.seen.empty());
    }
    {
        // A session file given to the image-attribute reader.
        CScriptedAnswers answers({"OK"});
        auto session = Stamped("ZARN:session", "0.9");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(attrs.VerifyLoadedMapWithErrorMessageBox(*session, "s.ses", "image attributes", "AttrLoader"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "AttrLoader: Failed to load s.ses: not a image attributes file, but of type 'ZARN:session'.\n");
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Format error of image attributes");
        EXPECT_EQ(answers.seen[0].text, "Failed to load s.ses: not a image attributes file, but of type 'ZARN:session'.");
        EXPECT_TRUE(session->HasEntry(CValue_Key("id")));
        EXPECT_TRUE(session->HasEntry(CValue_Key("version")));
    }
    CValueMapFileVersionHandling view("graphics:viewsettings:2d", "0.91");
    {
        // A compatible id: Cancel refuses, OK loads.
        CScriptedAnswers answers({"Cancel", "OK"});
        auto other = Stamped("graphics:viewsettings:3d", "0.91");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(view.VerifyLoadedMapWithErrorMessageBox(*other, "v.xml", "VodovOzerid settings", "Viewer"));
        EXPECT_TRUE(other->HasEntry(CValue_Key("id")));
        EXPECT_TRUE(view.VerifyLoadedMapWithErrorMessageBox(*other, "v.xml", "VodovOzerid settings", "Viewer"));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Viewer: File v.xml: not a VodovOzerid settings file, but of type "
                           "'graphics:viewsettings:3d'. Load anyway?\n"),
                  std::string::npos);
        ASSERT_EQ(answers.seen.size(), 2u);
        EXPECT_EQ(answers.seen[0].title, "Format error of VodovOzerid settings");
        EXPECT_EQ(answers.seen[0].text,
                  "File v.xml: not a VodovOzerid settings file, but of type 'graphics:viewsettings:3d'. Load anyway?");
        EXPECT_FALSE(other->HasEntry(CValue_Key("id")));
        EXPECT_FALSE(other->HasEntry(CValue_Key("version")));
    }
    {
        // A future version: one notice, then loaded.
        CScriptedAnswers answers({"OK"});
        auto newer = Stamped("image:attributes", "1.1");
        testing::internal::CaptureStderr();
        EXPECT_TRUE(attrs.VerifyLoadedMapWithErrorMessageBox(*newer, "n.xml", "image attributes", "S"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "S: File n.xml: Future version of image attributes file format  detected.\nSome features my be "
                  "unsupported\n");
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Future version of image attributes file format  detected");
        EXPECT_EQ(answers.seen[0].text,
                  "File n.xml: Future version of image attributes file format  detected.\nSome features my be unsupported");
        EXPECT_EQ(newer->Size(), 1u);
        // Older versions load without a word.
        auto older = Stamped("graphics:viewsettings:2d", "0.9");
        EXPECT_TRUE(view.VerifyLoadedMapWithErrorMessageBox(*older, "o.xml", "settings", "S"));
        EXPECT_EQ(answers.seen.size(), 1u);
    }
}
