// The system information page: form names and texts, the value lines with
// their separators, the 500 ms refresh, the plug-in that shows and hides it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_sysinfo/CSystemInfoDialog.h"
#include "wigpak_sysinfo/SysInfoPlugins.h"

using namespace TELV;
using namespace TELV::SysInfo;

namespace {

// A label that isn't found comes back as text such as "<missing textLabelGPU>", so a renamed label
// fails the comparison with its name in the output instead of crashing on a null pointer.
QString LabelText(QWidget& dialog, const char* name) {
    QLabel* label = dialog.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Either whole megabytes or gigabytes with exactly three decimals: "512 MB" and "1.500 GB" match,
// "1.5 GB" doesn't. The pattern has no anchors of its own, so callers put it between "^" and "$".
const QString kSize = QStringLiteral("\\d+(\\.\\d{3} GB| MB)");

}  // namespace

TEST(SystemInfoDialog, FormNamesCaptionsAndLabels) {
    CSystemInfoDialog d;
    EXPECT_EQ(d.objectName(), "Form_SystemInfo");
    EXPECT_EQ(d.windowTitle(), "System Information");
    EXPECT_FALSE(d.isModal());
    // Tabs and line breaks are compared exactly, because they place each caption's colon.
    const struct {
        const char* name;
        const char* text;
    } captions[] = {{"textLabelTitle", "System Information"},
                    {"textLabelOS", "OS\n\tVersion\t\t:\n\tArchitecture\t:"},
                    {"textLabelCPU", "CPU\n\tModel Name\t:\n\tCores\t\t:\n\tUsage\t\t:"},
                    {"textLabelRAM", "RAM\n\tPhysical RAM\t:\n\tSwap\t\t:\n\tTotal\t\t:"},
                    {"textLabelGPU", "GPU\n\tVendor\t\t:\n\tName\t\t:\n\tDriver\t\t:\n\tMemory\t\t:"}};
    for (const auto& c : captions) EXPECT_EQ(LabelText(d, c.name).toStdString(), c.text) << c.name;
    EXPECT_EQ(d.findChild<QLabel*>("textLabelTitle")->font().pointSize(), 14);
    EXPECT_EQ(d.findChild<QPushButton*>("pushButton_ok")->text(), "OK");
    // The timer runs from construction on; the dialog hasn't been shown here.
    EXPECT_TRUE(d.Timer()->isActive());
    EXPECT_EQ(d.Timer()->interval(), 500);
}

TEST(SystemInfoDialog, ValueLinesBeginWithALineBreakAndUseTheirSeparators) {
    CSystemInfoDialog d;
    const QString os = LabelText(d, "textLabelOsInfo");
    const QString cpu = LabelText(d, "textLabelCpuInfo");
    const QString mem = LabelText(d, "textLabelMemInfo");
    const QString gpu = LabelText(d, "textLabelGpuInfo");
    // The leading break leaves the first row blank, beside the heading row of the caption ("OS",
    // "CPU" and so on).
    for (const QString& v : {os, cpu, mem, gpu}) EXPECT_TRUE(v.startsWith('\n')) << v.toStdString();
    EXPECT_EQ(os.count('\n'), 2);
    EXPECT_EQ(cpu.count('\n'), 3);
    // Splitting at the breaks makes element 0 the empty text before the first one, so the values
    // start at 1: model name, cores, usage.
    const QStringList cpuLines = cpu.split('\n');
    // The machine's processors, not the ones this process may run on.
    EXPECT_EQ(cpuLines[2].toUInt(), static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
    // One decimal is required even for whole values: "7.0%" and "100.0%" match, "7%" doesn't.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d%$").match(cpuLines[3]).hasMatch()) << cpuLines[3].toStdString();
    // Three memory lines with two blanks before the slash; the total line
    // is the sum of the other two.
    const QRegularExpression memLine("^" + kSize + " free  / " + kSize + "$");
    const QStringList memLines = mem.split('\n');
    // ASSERT stops the test here, since the loop below reads up to element 3. The four parts are
    // the empty one and the physical, swap and total lines.
    ASSERT_EQ(memLines.size(), 4);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(memLine.match(memLines[i]).hasMatch()) << memLines[i].toStdString();
    const QStringList gpuLines = gpu.split('\n');
    ASSERT_EQ(gpuLines.size(), 5);
    // Element 4 is the memory line, after vendor, name and driver. It has one blank before the
    // slash where the RAM lines have two.
    EXPECT_TRUE(QRegularExpression("^" + kSize + " free / " + kSize + "$").match(gpuLines[4]).hasMatch())
        << gpuLines[4].toStdString();
}

TEST(SystemInfoDialog, TheTimerRefreshesTheValuesAndOkHides) {
    CSystemInfoDialog d;
    d.show();
    // The marker is text that a refresh wouldn't write, so its disappearance proves that the timer
    // has rewritten the label.
    d.findChild<QLabel*>("textLabelCpuInfo")->setText("stale");
    // 800 ms leaves room for one 500 ms tick. The wait has to be qWait, which keeps the event loop
    // running; a plain sleep would hold the timer back as well.
    QTest::qWait(800);
    EXPECT_NE(LabelText(d, "textLabelCpuInfo"), "stale");
    EXPECT_TRUE(d.isVisible());
    d.findChild<QPushButton*>("pushButton_ok")->click();
    EXPECT_FALSE(d.isVisible());
    // The refresh goes on while hidden.
    d.findChild<QLabel*>("textLabelCpuInfo")->setText("stale");
    QTest::qWait(800);
    EXPECT_NE(LabelText(d, "textLabelCpuInfo"), "stale");
}

TEST(SystemInfoDialog, FormSlotsOnlyWarn) {
    Form_SystemInfo form;
    // Each message is registered before the call that prints it, as only later output is matched.
    QTest::ignoreMessage(QtWarningMsg, "Form_SystemInfo::SlotUpdate(): Not implemented yet");
    form.SlotUpdate();
    QTest::ignoreMessage(QtWarningMsg, "Form_SystemInfo::HideDialog(): Not implemented yet");
    form.findChild<QPushButton*>("pushButton_ok")->click();
    // The label exists but is empty in the bare form; a missing one would give the marker text of
    // LabelText instead.
    EXPECT_EQ(LabelText(form, "textLabelMemInfo"), "");
}

TEST(SystemInfoDialogPlugin, InitMakesItHiddenGetDataShowsItOkHidesIt) {
    // The registry is shared by the whole test program, so the entry is set before Init and taken
    // out again at the end of the test.
    CRegistry::Obj().SetEntry(CValue_Key("tmp/messageidfactory"),
                              new CValuePointer<CMessageIdFactory>(&CMessageIdFactory::Obj()));
    // Declared before the plug-in and so destroyed after it. A QWidget deletes its children, and
    // in the other order the dialog would go while the plug-in still existed.
    QWidget parent;
    CValueMap params;
    params.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(&parent));
    params.SetEntry(CValue_Key("name"), new CValueString("SystemInfoDialog"));
    CSystemInfoDialogPlugin plugin;
    plugin.Init(nullptr, params);
    ASSERT_NE(plugin.Dialog(), nullptr);
    EXPECT_FALSE(plugin.Dialog()->isVisible());
    EXPECT_EQ(plugin.Dialog()->parent(), &parent);
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)), plugin.Dialog());
    EXPECT_EQ(setup.EntryString(CValue_Key("PluginType")), CString("QtWidget"));
    // The two entries checked above are the whole setup.
    EXPECT_EQ(setup.Size(), 2u);
    EXPECT_TRUE(plugin.TestParameters(CValueMap()));
    // The second round shows that OK merely hides the dialog: the next GetData brings it up again.
    for (int round = 0; round < 2; ++round) {
        CValueMap out;
        plugin.GetData(out);
        // GetData hands nothing back; showing the dialog is its whole effect.
        EXPECT_EQ(out.Size(), 0u);
        EXPECT_TRUE(plugin.Dialog()->isVisible());
        QTest::qWait(50);
        if (round == 0) {
            EXPECT_TRUE(plugin.Dialog()->grab().save(QStringLiteral(TELV_BUILD_DIR) + "/sysinfo_dialog.png", "PNG"));
        }
        plugin.Dialog()->findChild<QPushButton*>("pushButton_ok")->click();
        EXPECT_FALSE(plugin.Dialog()->isVisible());
    }
    CRegistry::Obj().RemoveEntry(CValue_Path("tmp/messageidfactory"));
}
