// The status line: its format and placeholders, the timer, the settings in
// the registry, the settings dialog, and the "MemInfo" plug-in.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "korgui/CDialogHook.h"
#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PluginExports.h"
#include "wigpak_sysinfo/CSystemInfoDialog.h"
#include "wigpak_sysinfo/CSystemInfoWidget.h"
#include "wigpak_sysinfo/SysInfoPlugins.h"

// C linkage carries no parameter types in the symbol, so the linker does not notice a signature
// that differs from the exported one. These two lines have to be kept in step by hand.
extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);
extern "C" TELV::IPluginObject* CreatePluginInstance();

using namespace TELV;
using namespace TELV::SysInfo;

namespace {

// The registry is shared by all tests of the process. Tests that expect defaults call this first,
// because an earlier test that stopped at a failed ASSERT did not reach its own clean-up.
void ClearStoredSettings() {
    try {
        CRegistry::Obj().RemoveEntry(CValue_Path(kSettingsPath));
    } catch (const CException&) {
        // "main/globalsettings" does not exist yet
    }
}

// Stores through the real save function, so the entries have the kinds that the load expects. The
// ASSERT leaves only this helper, not the test that called it.
void StoreSettings(std::int32_t interval, double threshold, const char* format) {
    StSystemInfoSettings s;
    s.updateIntervalMs = interval;
    s.ramThresholdKb = threshold;
    s.formatString = QString::fromLatin1(format);
    ASSERT_TRUE(SaveSystemInfoSettings(s));
}

// Probes with planted figures. The constructors have already read the machine, so fields that are
// not set here, such as the processor model, differ between machines and must not appear in
// expected texts.
struct StProbeSet {
    COsInfo os;
    CCpuInfo cpu;
    CMemInfo mem;
    CGpuInfo gpu;
    StProbeSet() {
        os.name = "OS";
        os.architecture = "64 bit";
        cpu.load = 25;
        cpu.processors = 4;
        mem.totalPhysical = 2048u * 1024u;
        mem.freePhysical = 512u * 1024u;
        // Without swap the sums of RAM and swap equal the physical figures, and the swap usage
        // takes the path for a total of 0.
        mem.totalSwap = 0;
        mem.freeSwap = 0;
        gpu.vendor = "Mesa";
    }
    // Expands without calling Update on a probe, so the planted figures are the ones shown.
    QString Expand(const char* format) { return ExpandPlaceholders(QString::fromLatin1(format), os, cpu, mem, gpu); }
};

// Registers the global message-id factory under "tmp/messageidfactory" for
// the plug-ins' Init, and takes it away again.
class CIdsInRegistry {
public:
    // Ties the registry entry to a scope. The destructor also runs when an ASSERT returns early,
    // so the entry does not leak into the next test. The object has to exist before a plug-in's
    // Init is called.
    CIdsInRegistry() {
        CRegistry::Obj().SetEntry(CValue_Key("tmp/messageidfactory"),
                                  new CValuePointer<CMessageIdFactory>(&CMessageIdFactory::Obj()));
    }
    ~CIdsInRegistry() { CRegistry::Obj().RemoveEntry(CValue_Path("tmp/messageidfactory")); }
};

// A null argument leaves its key out of the map instead of storing a null value. The tests for a
// missing "name" and for a widget without a parent depend on that.
CValueMap PluginParams(QWidget* parent, const char* name) {
    CValueMap params;
    if (parent) params.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(parent));
    if (name) params.SetEntry(CValue_Key("name"), new CValueString(name));
    return params;
}

}  // namespace

// The length catches a change in the middle of the text that the checks of its start and end would
// miss.
TEST(SysInfoFormat, DefaultFormatIsPinned) {
    const QString f = DefaultDisplayFormat();
    EXPECT_EQ(f.size(), 111);
    EXPECT_TRUE(f.startsWith("CPU Usage: %CPU_USAGE | RAM: "));
    EXPECT_TRUE(f.endsWith(") "));
}

// A placeholder is replaced wherever its characters occur, with no check for the end of a word:
// "%CPU_USAGEX" becomes "25.0%X", and in "%%CPU_USAGE" the first percent sign stays. Unknown names
// and names in lower case are left as they are. The RAM usage is (1 - 512 / 2048) * 100 = 75%.
TEST(SysInfoFormat, PlaceholdersAreExactCaseSensitiveAndInTableOrder) {
    StProbeSet p;
    const struct {
        const char* format;
        const char* text;
    } cases[] = {{"", ""},
                 {"no placeholders, 100% sure", "no placeholders, 100% sure"},
                 {"%cpu_usage", "%cpu_usage"},
                 {"%CPU_USAGEX", "25.0%X"},
                 {"%FREE_PHYS_RAM|%FREE_RAM", "512 MB|512 MB"},
                 {"%TOTAL_PHYS_RAM %TOTAL_RAM %TOTAL_SWAP", "2.000 GB 2.000 GB 0 MB"},
                 {"%SWAP_USAGE %PHYS_RAM_USAGE %RAM_USAGE", "0.0% 75.0% 75.0%"},
                 {"%OS_NAME/%OS_ARCH/%CPU_CORES/%GPU_VENDOR", "OS/64 bit/4/Mesa"},
                 {"%%CPU_USAGE", "%25.0%"},
                 {"%UNKNOWN", "%UNKNOWN"}};
    for (const auto& c : cases) EXPECT_EQ(p.Expand(c.format).toStdString(), c.text) << c.format;
    // A figure text that contains a later placeholder is seen by that row.
    p.os.name = "%CPU_USAGE";
    // The rows of the table are applied one after another to the whole text, including what
    // earlier rows have put in. Moving the CPU_USAGE row before the OS_NAME row would leave
    // "%CPU_USAGE" here.
    EXPECT_EQ(p.Expand("%OS_NAME").toStdString(), "25.0%");
}

// Goes through the states of the registry entry in turn: absent, complete, partly filled, filled
// with other kinds, and not a map at all.
TEST(SysInfoSettings, StoredSettingsRoundTripAndFallBackPerKey) {
    ClearStoredSettings();
    StSystemInfoSettings s;
    s.updateIntervalMs = 7;
    // With nothing stored the load reports false and leaves the caller's structure alone, so
    // values set beforehand serve as the fallback.
    EXPECT_FALSE(LoadSystemInfoSettings(s));
    EXPECT_EQ(s.updateIntervalMs, 7);  // unchanged
    StoreSettings(250, 1572864.0, "CPU %CPU_USAGE");
    StSystemInfoSettings read;
    ASSERT_TRUE(LoadSystemInfoSettings(read));
    EXPECT_EQ(read.updateIntervalMs, 250);
    EXPECT_EQ(read.ramThresholdKb, 1572864.0);
    EXPECT_EQ(read.formatString, "CPU %CPU_USAGE");
    const CValueMap* stored = CRegistry::Obj().Entry(CValue_Key(kSettingsPath), true)->Map();
    // The kinds are part of the stored form: the interval is a long, while the threshold is a
    // double and can hold fractions.
    EXPECT_EQ(stored->Entry(CValue_Key("updateIntervalMs"), true)->Type(), typeid(CValueLong));
    EXPECT_EQ(stored->Entry(CValue_Key("ramThresholdKb"), true)->Type(), typeid(CValueDouble));
    EXPECT_EQ(stored->Entry(CValue_Key("formatString"), true)->Type(), typeid(CValueString));
    // Missing keys take their defaults.
    auto* partial = new CValueMap();
    partial->SetEntry(CValue_Key("updateIntervalMs"), new CValueLong(300));
    CRegistry::Obj().SetEntry(CValue_Key(kSettingsPath), partial);
    // read still holds the values of the load before. The defaults below therefore show that a
    // missing key overwrites its field and does not keep the old value.
    ASSERT_TRUE(LoadSystemInfoSettings(read));
    EXPECT_EQ(read.updateIntervalMs, 300);
    // 262144 KB is 256 * 1024, a default of 256 MB.
    EXPECT_EQ(read.ramThresholdKb, 262144.0);
    EXPECT_EQ(read.formatString, DefaultDisplayFormat());
    // Entries of another kind than written give their defaults; a long
    // threshold and a double interval are read as numbers.
    auto* mixed = new CValueMap();
    mixed->SetEntry(CValue_Key("updateIntervalMs"), new CValueString("fast"));
    mixed->SetEntry(CValue_Key("ramThresholdKb"), new CValueLong(4096));
    mixed->SetEntry(CValue_Key("formatString"), new CValueLong(5));
    CRegistry::Obj().SetEntry(CValue_Key(kSettingsPath), mixed);
    ASSERT_TRUE(LoadSystemInfoSettings(read));
    EXPECT_EQ(read.updateIntervalMs, 1000);
    EXPECT_EQ(read.ramThresholdKb, 4096.0);
    EXPECT_EQ(read.formatString, DefaultDisplayFormat());
    auto* doubled = new CValueMap();
    doubled->SetEntry(CValue_Key("updateIntervalMs"), new CValueDouble(750.9));
    CRegistry::Obj().SetEntry(CValue_Key(kSettingsPath), doubled);
    ASSERT_TRUE(LoadSystemInfoSettings(read));
    // The fraction is cut off, not rounded: 750.9 gives 750.
    EXPECT_EQ(read.updateIntervalMs, 750);
    // An entry that is no map counts as absent.
    CRegistry::Obj().SetEntry(CValue_Key(kSettingsPath), new CValueString("nonsense"));
    EXPECT_FALSE(LoadSystemInfoSettings(read));
    ClearStoredSettings();
}

TEST(SysInfoWidget, DefaultLineStartsWithABlankAndIsRefreshedByTheTimer) {
    ClearStoredSettings();
    CSystemInfoWidget w;
    const QString text = w.Label()->text();
    EXPECT_TRUE(text.startsWith(" CPU Usage: ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(") ")) << text.toStdString();
    // No placeholder of the FREE group may be left unexpanded in the line.
    EXPECT_EQ(text.indexOf('%' + QStringLiteral("FREE")), -1);
    // With plain text a format that contains "<" or "&" is shown literally and not read as markup.
    EXPECT_EQ(w.Label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.updateInterval(), 1000u);
    EXPECT_TRUE(w.Timer()->isActive());
    EXPECT_EQ(w.Timer()->interval(), 1000);
    EXPECT_EQ(w.ramThreshold(), 262144u);
    w.Label()->setText("stale");
    // Timers only fire while events are processed, which qWait does. 1300 ms is longer than one
    // period of 1000 ms and shorter than two, so one tick is enough to replace the text.
    QTest::qWait(1300);
    EXPECT_TRUE(w.Label()->text().startsWith(" CPU Usage: ")) << "the tick rewrote the line";
}

// The lower limit of 500 ms belongs to the spin box of the dialog. The widget itself takes a
// shorter stored interval as it is.
TEST(SysInfoWidget, StoredSettingsAreUsedUnchangedAlsoBelow500Ms) {
    StoreSettings(100, 1000.9, "");
    CSystemInfoWidget w;
    EXPECT_EQ(w.updateInterval(), 100u);
    EXPECT_EQ(w.Timer()->interval(), 100);
    EXPECT_EQ(w.ramThreshold(), 1000u);  // cut toward zero
    // An empty format still leaves the blank that the widget puts in front of each line.
    EXPECT_EQ(w.Label()->text(), " ");
    StoreSettings(200, -5, "plain text");
    w.applyStoredSettings();
    EXPECT_EQ(w.Timer()->interval(), 200);
    // A negative threshold becomes 0 and is not wrapped to a large unsigned number.
    EXPECT_EQ(w.ramThreshold(), 0u);
    // Long enough for two ticks of the new 200 ms period, so the new format has reached the label.
    QTest::qWait(450);
    EXPECT_EQ(w.Label()->text(), " plain text");
    ClearStoredSettings();
}

// The object names are the keys by which findChild locates the controls. A renamed control gives a
// null pointer here, and most of these lines use the result without a check.
TEST(SysInfoSettingsDialog, FormHasItsNamesTextsAndLoadedControls) {
    ClearStoredSettings();
    CSystemInfoWidget w;
    CSystemInfoSettingsDialog d(&w);
    EXPECT_EQ(d.objectName(), "Form_SystemInfo_settings");
    EXPECT_EQ(d.windowTitle(), "System Information Settings");
    // The widget is passed as the one to configure, not as the Qt parent, so Qt does not delete
    // the dialog together with the widget.
    EXPECT_EQ(d.parent(), nullptr);
    EXPECT_EQ(d.findChild<QGroupBox*>("groupBox3")->title(), "Display Format");
    EXPECT_EQ(d.findChild<QGroupBox*>("groupBox2")->title(), "Display Settings");
    EXPECT_EQ(d.findChild<QLabel*>("textLabel2")->text(), "Interval");
    EXPECT_EQ(d.findChild<QLabel*>("textLabel1_2")->text(), "ms");
    EXPECT_EQ(d.findChild<QLabel*>("textLabel3")->text(), "RAM threshold");
    EXPECT_TRUE(d.findChild<QLabel*>("textLabel2_2")->text().startsWith("Values:\n OS_NAME,  \t          OS_ARCH, \n"));
    EXPECT_TRUE(d.findChild<QLabel*>("textLabel2_2")->text().endsWith("  FREE_GPU_MEM, TOTAL_GPU_MEM"));
    EXPECT_EQ(d.findChild<QLabel*>("textLabel2_2")->palette().color(QPalette::WindowText), QColor(134, 134, 134));
    EXPECT_EQ(d.findChild<QPushButton*>("pushButton_reset")->text(), "Reset");
    EXPECT_EQ(d.findChild<QPushButton*>("pushButton_accept")->text(), "OK");
    EXPECT_EQ(d.findChild<QPushButton*>("pushButton_cancel")->text(), "Cancel");
    QSpinBox* spin = d.findChild<QSpinBox*>("spinBox_interval");
    // QSpinBox forces its value into this range, so it cannot show a shorter stored interval
    // unchanged.
    EXPECT_EQ(spin->minimum(), 500);
    EXPECT_EQ(spin->maximum(), 10000000);
    EXPECT_EQ(spin->singleStep(), 100);
    EXPECT_EQ(spin->value(), 1000);
    QComboBox* unit = d.findChild<QComboBox*>("comboBox_thresholdUnit");
    ASSERT_EQ(unit->count(), 3);
    EXPECT_EQ(unit->itemText(0), "KB");
    EXPECT_EQ(unit->itemText(1), "MB");
    EXPECT_EQ(unit->itemText(2), "GB");
    EXPECT_FALSE(unit->isEditable());
    EXPECT_EQ(unit->currentText(), "MB");
    // The threshold of 262144 KB is shown in megabytes: 262144 / 1024 = 256.
    EXPECT_EQ(d.findChild<QLineEdit*>("lineEdit_ramThreshold")->text(), "256");
    EXPECT_EQ(d.findChild<QTextEdit*>("textEdit")->toPlainText(), DefaultDisplayFormat());
}

// The number is multiplied by its unit and then cut to whole kilobytes: 1.5 GB is 1.5 * 1048576 =
// 1572864, and 77.9 KB is 77. Text without a number and negative values give 0. 5000 GB is
// 5242880000 KB, of which the low 32 bits remain: 5242880000 - 4294967296 = 947912704.
TEST(SysInfoSettingsDialog, ThresholdTextsAndUnitsGiveKilobytes) {
    ClearStoredSettings();
    CSystemInfoWidget w;
    const struct {
        const char* text;
        const char* unit;
        std::uint32_t kb;
    } cases[] = {{"1.5", "GB", 1572864u}, {"300", "MB", 307200u}, {"77.9", "KB", 77u},
                 {"no number", "MB", 0u}, {"-5", "GB", 0u},       {"5000", "GB", 947912704u}};
    for (const auto& c : cases) {
        CSystemInfoSettingsDialog d(&w);
        d.lineEdit_ramThreshold->setText(c.text);
        d.comboBox_thresholdUnit->setCurrentIndex(d.comboBox_thresholdUnit->findText(c.unit));
        // Hands the controls to the widget directly, without a click on OK, so the conversion is
        // tested by itself.
        d.setSettings();
        EXPECT_EQ(w.ramThreshold(), c.kb) << c.text << " " << c.unit;
    }
    w.setRamThreshold(1572864u);
    CSystemInfoSettingsDialog again(&w);
    // The unit chosen when the value was entered is not remembered. What was 1.5 GB comes back as
    // 1572864 / 1024 = 1536 MB.
    EXPECT_EQ(again.lineEdit_ramThreshold->text(), "1536");
    EXPECT_EQ(again.comboBox_thresholdUnit->currentText(), "MB");
}

// The hook's handler takes the place of the user: it receives the dialog that SlotParaDialog
// opens, fills in the controls and clicks a button.
TEST(SysInfoSettingsDialog, OkAppliesAndStoresCancelKeepsAndStoresNothing) {
    ClearStoredSettings();
    CSystemInfoWidget w;
    CDialogHook::SetHandler([](QDialog& dialog) {
        // A cast to a reference throws if some other dialog arrives, so the handler cannot go on
        // with the wrong one.
        auto& d = dynamic_cast<CSystemInfoSettingsDialog&>(dialog);
        d.spinBox_interval->setValue(2500);
        d.textEdit->setPlainText("CPU: %CPU_USAGE");
        d.lineEdit_ramThreshold->setText("1.5");
        d.comboBox_thresholdUnit->setCurrentIndex(2);
        // click() runs the connected slots before it returns, so result() on the next line already
        // has the outcome of the button.
        d.pushButton_accept->click();
        return dialog.result();
    });
    w.SlotParaDialog();
    // The handler is global to the process and would otherwise also answer dialogs opened by later
    // tests.
    CDialogHook::ClearHandler();
    EXPECT_EQ(w.updateInterval(), 2500u);
    EXPECT_EQ(w.Timer()->interval(), 2500);
    EXPECT_EQ(w.displayFormat(), "CPU: %CPU_USAGE");
    EXPECT_EQ(w.ramThreshold(), 1572864u);
    StSystemInfoSettings stored;
    ASSERT_TRUE(LoadSystemInfoSettings(stored));
    EXPECT_EQ(stored.updateIntervalMs, 2500);
    EXPECT_EQ(stored.ramThresholdKb, 1572864.0);
    EXPECT_EQ(stored.formatString, "CPU: %CPU_USAGE");

    // Cancel: the widget keeps its settings and nothing is stored.
    CDialogHook::SetHandler([](QDialog& dialog) {
        auto& d = dynamic_cast<CSystemInfoSettingsDialog&>(dialog);
        // This value must turn up neither in the widget nor in the registry after Cancel.
        d.spinBox_interval->setValue(9000);
        d.pushButton_cancel->click();
        return dialog.result();
    });
    w.SlotParaDialog();
    CDialogHook::ClearHandler();
    EXPECT_EQ(w.updateInterval(), 2500u);
    ASSERT_TRUE(LoadSystemInfoSettings(stored));
    EXPECT_EQ(stored.updateIntervalMs, 2500);
    ClearStoredSettings();
}

// Reset acts on the widget itself and not only on the controls. A Cancel afterwards therefore does
// not bring back the settings from before the dialog was opened.
TEST(SysInfoSettingsDialog, ResetAppliesTheStoredSettingsAtOnceAlsoWhenCancelled) {
    StoreSettings(1500, 2097152.0, "stored %CPU_USAGE");
    CSystemInfoWidget w;
    // The two setters change only the widget. The registry keeps 1500 ms and the stored format,
    // which is what Reset brings back.
    w.setUpdateInterval(4000);
    w.setDisplayFormat("changed");
    CDialogHook::SetHandler([](QDialog& dialog) {
        auto& d = dynamic_cast<CSystemInfoSettingsDialog&>(dialog);
        d.comboBox_thresholdUnit->setCurrentIndex(2);  // GB
        d.pushButton_reset->click();
        EXPECT_EQ(d.comboBox_thresholdUnit->currentText(), "MB");
        // 2097152 KB is 2048 MB. Reset loads the unit together with the number, so the GB chosen
        // just before does not stay beside a figure meant in MB.
        EXPECT_EQ(d.lineEdit_ramThreshold->text(), "2048");
        EXPECT_EQ(d.spinBox_interval->value(), 1500);
        d.pushButton_cancel->click();
        return dialog.result();
    });
    w.SlotParaDialog();
    CDialogHook::ClearHandler();
    EXPECT_EQ(w.updateInterval(), 1500u);
    EXPECT_EQ(w.displayFormat(), "stored %CPU_USAGE");
    StSystemInfoSettings stored;
    ASSERT_TRUE(LoadSystemInfoSettings(stored));
    EXPECT_EQ(stored.updateIntervalMs, 1500);
    ClearStoredSettings();
}

// Either mouse button opens the dialog. The handler only counts and returns 0, the value of
// QDialog::Rejected, so no real dialog has to be closed by hand.
TEST(SysInfoSettingsDialog, AClickOnTheLineOpensTheDialog) {
    ClearStoredSettings();
    CSystemInfoWidget w;
    int opened = 0;
    CDialogHook::SetHandler([&opened](QDialog& dialog) {
        ++opened;
        EXPECT_EQ(dialog.windowTitle(), "System Information Settings");
        return 0;
    });
    QTest::mouseClick(w.Label(), Qt::RightButton);
    QTest::mouseClick(w.Label(), Qt::LeftButton);
    // The handler holds a reference to the local counter and has to be gone before the test
    // returns.
    CDialogHook::ClearHandler();
    EXPECT_EQ(opened, 2);
}

// The flag tells whether a name must produce an object. Names are compared whole and with their
// case: "meminfo" and "SystemInfo" give none.
TEST(SysInfoPlugins, ExportNamesAreExact) {
    telvtest::ExpectExportsExactly(
        CreatePluginInstanceEx, CreatePluginInstance,
        {{"MemInfo", true}, {"SystemInfoDialog", true}, {"meminfo", false}, {"", false}, {"SystemInfo", false}});
    // The export hands over a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<IPluginObject> status(CreatePluginInstanceEx("MemInfo"));
    EXPECT_NE(dynamic_cast<CSystemInfoPlugin*>(status.get()), nullptr);
}

TEST(SysInfoPlugins, StatusPluginPublishesItsWidget) {
    ClearStoredSettings();
    CIdsInRegistry ids;
    // Declared before the plug-in and so destroyed after it: the plug-in goes first while its
    // widget still has its parent, and the bar then deletes the widget as its child.
    QWidget bar;
    CSystemInfoPlugin plugin;
    CValueMap before;
    plugin.GetPluginSetup(before);
    // Before Init the key is already there but holds a null pointer, so a reader has to check the
    // pointer and not just the presence of the key.
    EXPECT_EQ(UnwrapPointer<QWidget>(before.Entry(CValue_Key("WidgetPtr"), true)), nullptr);
    plugin.Init(nullptr, PluginParams(&bar, "wigpak_sysinfo::MemInfo"));
    EXPECT_EQ(plugin.InstanceName(), "wigpak_sysinfo::MemInfo");
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    std::vector<std::string> keys;
    for (auto it = setup.begin(); it != setup.end(); ++it) keys.push_back(it.Key().ToString());
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginType")), CString("QtWidget"));
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginSubType")), CString("MessageWindow"));
    EXPECT_FALSE(setup.HasEntry(CValue_Key("Version")));
    QWidget* widget = UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget, plugin.Widget());
    EXPECT_EQ(widget->parent(), &bar);
}

// Each failure has to reach the caller as an exception and leave the plug-in without a widget. The
// inner block keeps the factory registered, so these failures come from the parameters; after it
// the entry is gone and Init fails even with a valid name.
TEST(SysInfoPlugins, InitFailuresReachTheCallerAndMakeNoWidget) {
    {
        CIdsInRegistry ids;
        CSystemInfoPlugin plugin;
        EXPECT_TELV_THROW(plugin.Init(nullptr, PluginParams(nullptr, nullptr)), NoData, "No entry found for key 'name'.");
        EXPECT_EQ(plugin.Widget(), nullptr);
        CValueMap notAWidget;
        CValueMap params = PluginParams(nullptr, "x");
        // The entry is a pointer value, but to a type that is no QWidget. The expected message is
        // a pattern because the type names in it depend on the compiler.
        params.SetEntry(CValue_Key("parent"), new CValuePointer<CValueMap>(&notAWidget));
        EXPECT_TRUE(::telvtest::Raises(
            [&] { plugin.Init(nullptr, params); },
            {::telvtest::ExKind::BadParam, "Requested type \\('.*'\\) does not match actual type \\('.*'\\)!", "", true}));
        EXPECT_EQ(plugin.Widget(), nullptr);
        CSystemInfoDialogPlugin dialog;
        EXPECT_TELV_THROW(dialog.Init(nullptr, PluginParams(nullptr, nullptr)), NoData, "No entry found for key 'name'.");
        EXPECT_EQ(dialog.Dialog(), nullptr);
        CValueMap out;
        // After the failed Init there is no dialog to take data from, and GetData reports that by
        // throwing.
        EXPECT_ANY_THROW(dialog.GetData(out));
    }
    // Without "tmp/messageidfactory" in the registry.
    CSystemInfoPlugin plugin;
    EXPECT_TRUE(::telvtest::Raises([&] { plugin.Init(nullptr, PluginParams(nullptr, "x")); },
                                   {::telvtest::ExKind::NoData, "No entry found for key .*", "", true}));
    EXPECT_EQ(plugin.Widget(), nullptr);
}

// Only checks that both pictures can be drawn and written to the build folder; their content is
// not compared with anything.
TEST(SysInfoScreenshot, StatusLine) {
    ClearStoredSettings();
    CSystemInfoWidget w;
    w.resize(w.sizeHint().expandedTo(QSize(200, 20)));
    w.show();
    // Lets Qt carry out the pending layout and paint events, so that the picture shows the
    // finished widget.
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QStringLiteral(TELV_BUILD_DIR) + "/sysinfo_status_line.png", "PNG"));
    CSystemInfoSettingsDialog d(&w);
    d.show();
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(QStringLiteral(TELV_BUILD_DIR) + "/sysinfo_settings_dialog.png", "PNG"));
}

TEST(SysInfoPlugins, WidgetsWithoutAParentGoWithTheirPlugin) {
    ClearStoredSettings();
    CIdsInRegistry ids;
    // A QPointer becomes null when its object is deleted, which makes the deletion visible without
    // touching freed memory.
    QPointer<QWidget> line, dialog, parented;
    // Lives outside the inner block, so its child can outlast the plug-in that made it.
    QWidget parent;
    {
        CSystemInfoPlugin status;
        status.Init(nullptr, PluginParams(nullptr, "MemInfo"));
        line = status.Widget();
        CSystemInfoDialogPlugin page;
        page.Init(nullptr, PluginParams(nullptr, "SystemInfoDialog"));
        dialog = page.Dialog();
        CSystemInfoPlugin child;
        child.Init(nullptr, PluginParams(&parent, "MemInfo"));
        parented = child.Widget();
        // Without this check a widget that was never created would pass the null tests below.
        ASSERT_TRUE(line && dialog && parented);
    }
    EXPECT_TRUE(line.isNull());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(parented.isNull()) << "a widget with a parent stays with its parent";
}

// Moves the threshold to both ends of its range, so the outcome does not depend on how much memory
// the machine has free.
TEST(SysInfoWidget, TheLineTurnsRedWhileFreeRamDoesNotExceedTheThreshold) {
    ClearStoredSettings();
    CSystemInfoWidget w;
    const QColor normal = w.Label()->palette().color(QPalette::WindowText);
    EXPECT_FALSE(w.LowMemory());  // 256 MB: this machine has more free
    // A free figure of 32 bits cannot exceed this value, so memory counts as low on every machine.
    w.setRamThreshold(0xFFFFFFFFu);
    // Calls the slot of the tick directly; the test need not wait for the timer.
    w.SlotUpdate();
    EXPECT_TRUE(w.LowMemory());
    EXPECT_EQ(w.Label()->palette().color(QPalette::WindowText), QColor(Qt::red));
    w.setRamThreshold(0);
    w.SlotUpdate();
    EXPECT_FALSE(w.LowMemory());
    // The colour from before the warning must come back, not some fixed colour that could differ
    // from the palette in use.
    EXPECT_EQ(w.Label()->palette().color(QPalette::WindowText), normal);
}
