// The dialog plug-in frame: the dialogs it keeps for a plug-in (published,
// freed by DeleteData and by the frame's end), the dialog shown during a run,
// the set-up with and without version and sub-type, and the context.
#include <gtest/gtest.h>

#include <memory>

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include "korgui/CDialogPluginFrame.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"

using namespace TELV;

namespace {

// A plug-in that keeps two dialogs from Init on, as the structuring-element
// dialogs do, and shows a third one during GetData.
class CKeepingPlugin : public CDialogPluginFrame {
public:
    CKeepingPlugin() : CDialogPluginFrame("KeepingDlg") {}
    using CPluginBase::Init;
    void Init(const void*, const CValueMap&) override {
        DeleteData();
        first = KeepDialog(std::make_unique<QDialog>());
        second = KeepDialog(std::make_unique<QDialog>());
    }
    void GetData(CValueMap& data) override {
        QDialog run;
        const auto shown = ShowDialog(&run);
        GetPluginSetup(data);
    }
    QDialog* Kept(std::size_t index) const { return KeptDialog<QDialog>(index); }

    QPointer<QDialog> first;
    QPointer<QDialog> second;
};

QWidget* Published(CDialogPluginFrame& plugin) {
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    return const_cast<QWidget*>(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)));
}

std::string Text(const CValueMap& map, const char* key) { return map.EntryString(CValue_Key(key)).Str(); }

}  // namespace

TEST(DialogPluginFrame, KeptDialogsArePublishedAndFreedByDeleteData) {
    CKeepingPlugin plugin;
    EXPECT_EQ(Published(plugin), nullptr) << "nothing kept before Init";
    plugin.Init(nullptr, CValueMap());
    ASSERT_TRUE(plugin.first && plugin.second);
    EXPECT_EQ(plugin.Kept(0), plugin.first.data());
    EXPECT_EQ(plugin.Kept(1), plugin.second.data());
    EXPECT_EQ(plugin.Kept(2), nullptr);
    EXPECT_EQ(Published(plugin), plugin.first.data()) << "the first kept dialog stands for the plug-in";

    // While a run shows its own dialog, that one is published; afterwards the kept one again.
    CValueMap during;
    plugin.GetData(during);
    QWidget* shown = const_cast<QWidget*>(UnwrapPointer<QWidget>(during.Entry(CValue_Key("WidgetPtr"), true)));
    EXPECT_NE(shown, nullptr);
    EXPECT_NE(shown, plugin.first.data());
    EXPECT_EQ(Published(plugin), plugin.first.data());

    // A second Init frees the earlier dialogs before it keeps new ones.
    QPointer<QDialog> oldFirst = plugin.first;
    plugin.Init(nullptr, CValueMap());
    EXPECT_TRUE(oldFirst.isNull());
    ASSERT_TRUE(plugin.first);
    EXPECT_EQ(plugin.Kept(0), plugin.first.data());
    EXPECT_EQ(plugin.Kept(2), nullptr);

    plugin.DeleteData();
    EXPECT_TRUE(plugin.first.isNull());
    EXPECT_TRUE(plugin.second.isNull());
    EXPECT_EQ(plugin.Kept(0), nullptr);
    EXPECT_EQ(Published(plugin), nullptr) << "no freed dialog is published";
    plugin.DeleteData();  // twice is harmless
}

TEST(DialogPluginFrame, TheFramesEndFreesWhatDeleteDataDidNot) {
    QPointer<QDialog> first;
    QPointer<QDialog> second;
    {
        auto plugin = std::make_unique<CKeepingPlugin>();
        plugin->Init(nullptr, CValueMap());
        first = plugin->first;
        second = plugin->second;
        ASSERT_TRUE(first && second);
    }
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST(DialogPluginFrame, TheSetUpFollowsVersionAndSubType) {
    struct Case {
        const char* subType;
        const char* version;
        bool hasVersion;
        bool hasWidget;
    };
    for (const Case& c : {Case{"CropDlg", CDialogPluginFrame::c_szVersion, true, true},
                          Case{nullptr, "version 0.0.1", true, false}, Case{"Statistics", nullptr, false, true},
                          Case{nullptr, nullptr, false, false}}) {
        CDialogPluginFrame frame(c.subType, c.version);
        CValueMap setup;
        frame.GetPluginSetup(setup);
        EXPECT_EQ(setup.HasEntry(CValue_Key("Version")), c.hasVersion) << c.subType << " " << c.version;
        if (c.hasVersion) {
            EXPECT_EQ(Text(setup, "Version"), c.version);
        }
        EXPECT_EQ(setup.HasEntry(CValue_Key("WidgetPtr")), c.hasWidget);
        if (c.hasWidget) {
            EXPECT_EQ(Text(setup, "PluginType"), "QtWidget");
            EXPECT_EQ(Text(setup, "PluginSubType"), c.subType);
        } else {
            EXPECT_FALSE(setup.HasEntry(CValue_Key("PluginType")));
        }
        EXPECT_EQ(setup.IsEmpty(), !c.hasVersion && !c.hasWidget);
    }
}

TEST(DialogPluginFrame, ClearContextForgetsTheFocusedDocument) {
    class CForgetting : public CDialogPluginFrame {
    public:
        using CDialogPluginFrame::ClearContext;
    } plugin;
    CValueMap document;
    CValueMap message;
    message.SetEntry(CValue_Key("input"), new CValueMap());
    message.SetEntry(CValue_Path("input/documents"), new CValueMap());
    message.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    plugin.UpdateParameters(message);
    EXPECT_EQ(plugin.Context().document, &document);
    // A message without "input" keeps it; ClearContext forgets it.
    plugin.UpdateParameters(CValueMap());
    EXPECT_EQ(plugin.Context().document, &document);
    plugin.ClearContext();
    EXPECT_EQ(plugin.Context().document, nullptr);
    EXPECT_EQ(plugin.Context().view, nullptr);
}
