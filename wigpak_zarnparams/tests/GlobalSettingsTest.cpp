// The global settings: the dialog opens with the values stored in the
// registry, OK merges the accepted values into "main/globalsettings[/key]",
// the registry file keeps them across a restart, Cancel changes nothing.
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>

#include "ZarnparamsTestUtil.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CRegistry.h"
#include "wigpak_zarnparams/CGlobalSettingsPlugin.h"
#include "wigpak_zarnparams/CParamAutoWidget.h"

using namespace TELV;
using namespace zarntest;

namespace {

// Builds the plugin settings. The "dialog" vector starts with the title string, followed by one
// map for each input row. A null key leaves out the "key" entry altogether, while "" stores an
// empty one, which lets the test tell the two cases apart.
CValueMap Settings(const char* key) {
    CValueMap settings;
    auto* d = new CValueVector();
    d->PushBack(new CValueString("File folders"));
    auto row = [&](const char* entry, const char* type, CValue* def) {
        auto* m = new CValueMap();
        m->SetEntry(CValue_Key("caption"), new CValueString(entry));
        m->SetEntry(CValue_Key("entry"), new CValueString(entry));
        m->SetEntry(CValue_Key("type"), new CValueString(type));
        m->SetEntry(CValue_Key("default"), def);
        d->PushBack(m);
    };
    row("loadingdir", "string", new CValueString("/home"));
    row("level", "long", new CValueLong(6));
    settings.SetEntry(CValue_Key("dialog"), d);
    if (key) settings.SetEntry(CValue_Key("key"), new CValueString(key));
    return settings;
}

// A path that is not in the registry gives nullptr, on which the check after the restart relies.
// Callers that dereference the result directly therefore need the entry to exist.
const CValue* Reg(const char* path) { return CRegistry::Obj().Entry(CValue_Key(path), false); }

// Reads the input through its Qt property "text", so the same helper serves the string row and the
// number row. This is why the level is compared with "9" and not with 9.
QString Shown(QDialog& d, const char* entry) {
    return d.findChild<zarn::CParamAutoWidget*>()->inputOf(entry)->property("text").toString();
}

}  // namespace

class GlobalSettings : public CoreFixture {};

TEST_F(GlobalSettings, OkStoresTheSectionAndARestartKeepsIt) {
    std::unique_ptr<CPluginBase> plugin(GetNewPluginInstance("wigpak_zarnparams::globalsettings"));
    auto* settings = dynamic_cast<CGlobalSettingsPlugin*>(plugin.get());
    ASSERT_NE(settings, nullptr);
    const struct {
        const char* key;
        const char* path;
    } paths[] = {{nullptr, "main/globalsettings"}, {"", "main/globalsettings"}, {"IO", "main/globalsettings/IO"}};
    // A missing key and an empty one both lead to the bare section. The order of the rows matters:
    // "IO" comes last, so the plugin stays set up for that section in the dialog runs below.
    for (const auto& p : paths) {
        plugin->Init(nullptr, Settings(p.key));
        EXPECT_EQ(settings->SettingsPath(), p.path);
    }
    CValueMap setup;
    plugin->GetPluginSetup(setup);
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginName")), "GlobalSettingsPlugin");
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginSubType")), "GlobalSettings");
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), nullptr);

    // One stored value, one not: the stored one is shown, the other its default.
    CRegistry::Obj().SetEntry(CValue_Key("main/globalsettings/IO/level"), new CValueLong(9));
    // No dialog row edits this entry. It has to survive OK, which shows that the accepted values
    // are merged into the section and do not replace it.
    CRegistry::Obj().SetEntry(CValue_Key("main/globalsettings/IO/lastimage0"), new CValueString("/kept"));
    CScript script;
    // The answer is queued before GetData, because the dialog opens and closes inside that call.
    // The checks in the callback run while it is open.
    script.Push(Press("Ok", [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "File folders");
        EXPECT_EQ(Shown(d, "loadingdir"), "/home");
        EXPECT_EQ(Shown(d, "level"), "9");
        CValueMap during;
        plugin->GetPluginSetup(during);
        // The widget pointer is published only while the dialog is open: it is null before GetData
        // and null again after it returns.
        EXPECT_EQ(UnwrapPointer<QWidget>(during.Entry(CValue_Key("WidgetPtr"))), d.findChild<zarn::CParamAutoWidget*>());
        d.findChild<zarn::CParamAutoWidget*>()->inputOf("loadingdir")->setProperty("text", "/data");
        SaveScreenshot(d, "globalsettings");
    }));
    CValueMap data;
    data.SetEntry(CValue_Key("x"), new CValueLong(1));
    plugin->GetData(data);
    EXPECT_EQ(data.Size(), 1u);  // the map stays as given
    EXPECT_EQ(Reg("main/globalsettings/IO/loadingdir")->String(), "/data");
    // The level was not touched in the dialog, so OK writes back the stored 9 it displayed, not
    // the default 6.
    EXPECT_EQ(Reg("main/globalsettings/IO/level")->Long(), 9);
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage0")->String(), "/kept");
    plugin->GetPluginSetup(setup);
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), nullptr);

    // Cancel after a change: nothing stored, and the next run shows the stored values.
    script.Push(Press("Cancel", [](QDialog& d) {
        d.findChild<zarn::CParamAutoWidget*>()->inputOf("loadingdir")->setProperty("text", "/elsewhere");
    }));
    plugin->GetData(data);
    EXPECT_EQ(Reg("main/globalsettings/IO/loadingdir")->String(), "/data");
    // The second run tells whether the dialog reads the registry again: text kept from the
    // cancelled run would show "/elsewhere".
    script.Push(Press("Cancel", [](QDialog& d) { EXPECT_EQ(Shown(d, "loadingdir"), "/data"); }));
    plugin->GetData(data);

    // A section that holds no map yet is made; nothing stored yet: exactly
    // the accepted values.
    CRegistry::Obj().SetEntry(CValue_Key("main/globalsettings/Fresh"), new CValueString("not a map"));
    plugin->Init(nullptr, Settings("Fresh"));
    script.Push(Press("Ok"));
    plugin->GetData(data);
    const CValue* fresh = Reg("main/globalsettings/Fresh");
    // An ASSERT, since the lines after it dereference the map.
    ASSERT_TRUE(fresh && fresh->GenericType() == CValue::VALTYPE_MAP);
    EXPECT_EQ(fresh->Map()->Size(), 2u);
    EXPECT_EQ(fresh->Map()->EntryString(CValue_Key("loadingdir")), "/home");
    EXPECT_EQ(script.unexpected, 0);
    EXPECT_EQ(LiveDialogs(), 0);

    // The registry file keeps the section across a restart of the core.
    ASSERT_TRUE(CRegistry::Obj().ToStorage("zarnparams-test"));
    KorExit();
    KorInit(3);
    EXPECT_EQ(Reg("main/globalsettings/IO/loadingdir"), nullptr);
    ASSERT_TRUE(CRegistry::Obj().FromStorage("zarnparams-test"));
    EXPECT_EQ(Reg("main/globalsettings/IO/loadingdir")->String(), "/data");
    EXPECT_EQ(Reg("main/globalsettings/IO/level")->Long(), 9);
    // The plugin object outlives the restart but was last set up for "Fresh", so it is pointed at
    // "IO" again before its dialog is opened.
    plugin->Init(nullptr, Settings("IO"));
    script.Push(Press("Cancel", [](QDialog& d) { EXPECT_EQ(Shown(d, "loadingdir"), "/data"); }));
    plugin->GetData(data);
}
