// The auto-dialog wrapper over a stand-in dialog plug-in loaded by name:
// acceptance, cancellation, fresh defaults per run, the "ZARN" title, a
// missing library, exceptions of the subclass, and no dialog left behind.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include "KorguiTestUtil.h"
#include "korgui/CAutoDialogPluginWrapper.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

int Counter(const char* name) {
    auto fn = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, name));
    return fn ? fn() : -1;
}

int OpenDialogs() {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == "korgui_testdialog") ++n;
    return n;
}

// Asks for a sigma (double) and a mode (string with two choices).
class CAskSigma : public CAutoDialogPluginWrapper {
public:
    double sigma = 1.5;
    std::string mode = "fast";
    bool titled = true;
    bool accept = true;
    bool throwOnAccept = false;
    std::vector<std::string> calls;
    std::vector<std::string> acceptedKeys;

    CValueVector* CreateDialogDescription() override {
        calls.push_back("description");
        auto* d = new CValueVector;
        if (titled) d->SetEntry(CValue_Key(0u), new CValueString("Gauss filter"));
        else d->SetEntry(CValue_Key(0u), new CValueDouble(3.0));
        d->SetEntry(CValue_Key("1/caption"), new CValueString("Sigma"));
        d->SetEntry(CValue_Key("1/entry"), new CValueString("sigma"));
        d->SetEntry(CValue_Key("1/type"), new CValueString("double"));
        d->SetEntry(CValue_Key("1/default"), new CValueDouble(sigma));
        d->SetEntry(CValue_Key("2/caption"), new CValueString("Mode"));
        d->SetEntry(CValue_Key("2/entry"), new CValueString("mode"));
        d->SetEntry(CValue_Key("2/type"), new CValueString("string"));
        d->SetEntry(CValue_Key("2/default"), new CValueString(mode.c_str()));
        d->SetEntry(CValue_Key("2/selection/fast"), new CValueString("fast"));
        d->SetEntry(CValue_Key("2/selection/exact"), new CValueString("exact"));
        return d;
    }
    CValueMap* CreateParameters() override {
        calls.push_back("parameters");
        auto* p = new CValueMap;
        p->SetEntry(CValue_Key("sigma"), new CValueDouble(sigma));
        p->SetEntry(CValue_Key("mode"), new CValueString(mode.c_str()));
        return p;
    }
    bool AcceptParameters(const CValueMap& accepted) override {
        calls.push_back("accept");
        acceptedKeys.clear();
        for (const auto& e : accepted) acceptedKeys.push_back(e.first.ToString());
        if (throwOnAccept) throw CExBadParam("CAskSigma::AcceptParameters", "Sigma must be positive!", nullptr);
        sigma = accepted.EntryDouble(CValue_Key("sigma"));
        mode = accepted.EntryString(CValue_Key("mode")).c_str();
        return accept;
    }
};

class AutoDialogTest : public ::testing::Test {
protected:
    void SetUp() override { CAutoDialogPluginWrapper::SetDialogPluginName("korgui_testdialog::autodlg"); }
    void TearDown() override {
        CDialogHook::ClearHandler();
        CAutoDialogPluginWrapper::SetDialogPluginName(CAutoDialogPluginWrapper::c_szDialogPlugin);
    }
};

} // namespace

TEST_F(AutoDialogTest, AcceptedValuesReachTheSubclass) {
    EXPECT_STREQ(CAutoDialogPluginWrapper::c_szDialogPlugin, "wigpak_zarnparams::autodlg");
    CAskSigma ask;
    QString title, shownSigma;
    CDialogHook::SetHandler([&](QDialog& dlg) {
        title = dlg.windowTitle();
        EXPECT_TRUE(dlg.isModal() || !dlg.isVisible());
        auto* sigma = dlg.findChild<QLineEdit*>("sigma");
        auto* mode = dlg.findChild<QComboBox*>("mode");
        EXPECT_TRUE(sigma && mode);
        if (!sigma || !mode) return int(QDialog::Rejected);
        shownSigma = sigma->text();
        EXPECT_EQ(mode->count(), 2);
        sigma->setText("2.25");
        mode->setCurrentText("exact");
        dlg.resize(300, 120);
        korguitest::SaveScreenshot(dlg, "auto_dialog");
        EXPECT_TRUE(CDialogHook::PressButton(dlg, "OK"));
        return dlg.result();
    });
    // The library is loaded by the first show of the process (or was before).
    const int createdBefore = std::max(0, Counter("KorguiTestDialogCreated"));
    EXPECT_TRUE(ask.show());
    EXPECT_EQ(title, "Gauss filter");
    EXPECT_EQ(shownSigma, "1.5");
    EXPECT_EQ(ask.sigma, 2.25);
    EXPECT_EQ(ask.mode, "exact");
    EXPECT_EQ(ask.calls, (std::vector<std::string>{"description", "parameters", "accept"}));
    EXPECT_EQ(ask.acceptedKeys, (std::vector<std::string>{"mode", "sigma"}));
    EXPECT_EQ(Counter("KorguiTestDialogCreated"), createdBefore + 1);
    EXPECT_EQ(Counter("KorguiTestDialogLive"), 0);
    EXPECT_EQ(OpenDialogs(), 0);  // DeleteData freed the window

    // The second run is a new dialog object that opens on the new defaults.
    shownSigma.clear();
    EXPECT_TRUE(ask.show());
    EXPECT_EQ(shownSigma, "2.25");
    EXPECT_EQ(Counter("KorguiTestDialogCreated"), createdBefore + 2);
    EXPECT_EQ(Counter("KorguiTestDialogLive"), 0);
    EXPECT_EQ(OpenDialogs(), 0);

    // A subclass that rejects the values makes show false.
    ask.accept = false;
    EXPECT_FALSE(ask.show());
    EXPECT_EQ(ask.calls.back(), "accept");
}

TEST_F(AutoDialogTest, CancelNeverCallsAccept) {
    CAskSigma ask;
    ask.titled = false;
    QString title;
    CDialogHook::SetHandler([&](QDialog& dlg) {
        title = dlg.windowTitle();
        if (auto* sigma = dlg.findChild<QLineEdit*>("sigma")) sigma->setText("99");
        EXPECT_TRUE(CDialogHook::PressButton(dlg, "Cancel"));
        return dlg.result();
    });
    EXPECT_FALSE(ask.show());
    EXPECT_EQ(title, "ZARN");
    EXPECT_EQ(ask.calls, (std::vector<std::string>{"description", "parameters"}));
    EXPECT_EQ(ask.sigma, 1.5);
    EXPECT_EQ(Counter("KorguiTestDialogLive"), 0);
    EXPECT_EQ(OpenDialogs(), 0);
}

TEST_F(AutoDialogTest, FailuresLeaveNothingBehind) {
    CAskSigma ask;
    ask.throwOnAccept = true;
    CDialogHook::SetHandler([](QDialog& dlg) {
        CDialogHook::PressButton(dlg, "OK");
        return dlg.result();
    });
    EXPECT_TELV_THROW(ask.show(), BadParam, "Sigma must be positive!");
    EXPECT_EQ(Counter("KorguiTestDialogLive"), 0);
    EXPECT_EQ(OpenDialogs(), 0);

    // The dialog library or class is missing: nothing is shown, the subclass
    // is not asked.
    CAskSigma missing;
    int shown = 0;
    CDialogHook::SetHandler([&](QDialog&) { return ++shown, int(QDialog::Rejected); });
    CAutoDialogPluginWrapper::SetDialogPluginName("korgui_testdialog::nosuchdialog");
    EXPECT_TRUE(::telvtest::Raises([&] { missing.show(); },
                                   {telvtest::ExKind::Generic, "Class 'nosuchdialog' not found in '.*korgui_testdialog.*'!",
                                    "", true}));
    CAutoDialogPluginWrapper::SetDialogPluginName("korgui_nosuchlibrary::autodlg");
    EXPECT_THROW(missing.show(), CException);
    EXPECT_TRUE(missing.calls.empty());
    EXPECT_EQ(shown, 0);
}
