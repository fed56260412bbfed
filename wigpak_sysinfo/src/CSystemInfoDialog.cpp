/*
 * Builds the system information dialog and refreshes its figures from a timer. The base form lays
 * out caption and value labels in a grid and sets the translated captions; the derived dialog
 * fills the value labels. On each tick it updates the probes and turns their figures into text
 * through FigureText. The operating-system, processor and memory probes are shared by the dialogs
 * of the process, while each dialog has its own graphics probe.
 */
#include "wigpak_sysinfo/CSystemInfoDialog.h"

#include <memory>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtGlobal>

#include "wigpak_sysinfo/SystemProbes.h"

namespace TELV::SysInfo {

// ---------------------------------------------------------------------------
// Form_SystemInfo

Form_SystemInfo::Form_SystemInfo(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "Form_SystemInfo"));
    setModal(modal);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(12);
    const auto makeLabel = [this](const char* objectName) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(objectName));
        // Plain text keeps the tabs and line breaks of the captions and shows a probe's text
        // literally, even if it looks like markup.
        label->setTextFormat(Qt::PlainText);
        // Top alignment starts a caption and its values at the same height, so their lines pair
        // up.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };
    textLabelTitle = makeLabel("textLabelTitle");
    QFont titleFont = textLabelTitle->font();
    titleFont.setPointSize(14);
    textLabelTitle->setFont(titleFont);
    textLabelTitle->setAlignment(Qt::AlignCenter);
    grid->addWidget(textLabelTitle, 0, 0, 1, 2);
    textLabelOS = makeLabel("textLabelOS");
    textLabelOsInfo = makeLabel("textLabelOsInfo");
    textLabelCPU = makeLabel("textLabelCPU");
    textLabelCpuInfo = makeLabel("textLabelCpuInfo");
    textLabelRAM = makeLabel("textLabelRAM");
    textLabelMemInfo = makeLabel("textLabelMemInfo");
    textLabelGPU = makeLabel("textLabelGPU");
    textLabelGpuInfo = makeLabel("textLabelGpuInfo");
    QLabel* rows[4][2] = {{textLabelOS, textLabelOsInfo},
                          {textLabelCPU, textLabelCpuInfo},
                          {textLabelRAM, textLabelMemInfo},
                          {textLabelGPU, textLabelGpuInfo}};
    // Row 0 holds the title, so entry r goes to grid row r + 1: the GPU pair, r = 3, lands in row
    // 4, above the button in row 5.
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(rows[r][0], r + 1, 0);
        grid->addWidget(rows[r][1], r + 1, 1);
    }
    pushButton_ok = new QPushButton(this);
    pushButton_ok->setObjectName(QStringLiteral("pushButton_ok"));
    grid->addWidget(pushButton_ok, 5, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    connect(pushButton_ok, &QPushButton::clicked, this, &Form_SystemInfo::HideDialog);
    // Needs every label and the button to exist already, so it comes last.
    languageChange();
}

// Also empties the value labels, which stay blank until the next SlotUpdate of the derived dialog
// fills them again.
void Form_SystemInfo::languageChange() {
    setWindowTitle(tr("System Information"));
    textLabelTitle->setText(tr("System Information"));
    textLabelOS->setText(tr("OS\n\tVersion\t\t:\n\tArchitecture\t:"));
    textLabelCPU->setText(tr("CPU\n\tModel Name\t:\n\tCores\t\t:\n\tUsage\t\t:"));
    textLabelRAM->setText(tr("RAM\n\tPhysical RAM\t:\n\tSwap\t\t:\n\tTotal\t\t:"));
    textLabelGPU->setText(tr("GPU\n\tVendor\t\t:\n\tName\t\t:\n\tDriver\t\t:\n\tMemory\t\t:"));
    pushButton_ok->setText(tr("OK"));
    for (QLabel* value : {textLabelOsInfo, textLabelCpuInfo, textLabelMemInfo, textLabelGpuInfo}) value->clear();
}

void Form_SystemInfo::SlotUpdate() { qWarning("Form_SystemInfo::SlotUpdate(): Not implemented yet"); }

void Form_SystemInfo::HideDialog() { qWarning("Form_SystemInfo::HideDialog(): Not implemented yet"); }

// ---------------------------------------------------------------------------
// CSystemInfoDialog

namespace {

// The operating-system, processor and memory probes of every dialog of the
// process, made by the first refresh.
struct StSharedProbes {
    COsInfo os;
    std::unique_ptr<CCpuInfo> cpu;
    std::unique_ptr<CMemInfo> mem;
};

// The static local is initialised once, on the first call. The operating system is queried only
// then; the processor and memory probes are updated again at each refresh.
StSharedProbes& SharedProbes() {
    static StSharedProbes probes = [] {
        StSharedProbes p;
        p.os.Query();
        p.cpu = std::make_unique<CCpuInfo>();
        p.mem = std::make_unique<CMemInfo>();
        return p;
    }();
    return probes;
}

}  // namespace

CSystemInfoDialog::CSystemInfoDialog(QWidget* parent) : Form_SystemInfo(parent, nullptr, false) {
    // Must exist before the SlotUpdate call below, which hands it to the figures. The destructor
    // deletes it.
    m_pGpu = new CGpuInfo(parent);
    m_pTimer = new QTimer(this);
    m_pTimer->start(500);
    connect(m_pTimer, &QTimer::timeout, this, &CSystemInfoDialog::SlotUpdate);
    connect(pushButton_ok, &QPushButton::clicked, this, &CSystemInfoDialog::HideDialog);
    // Fills the labels at once rather than after the first 500 ms. The dialog is still hidden
    // here, so the graphics probe is not updated yet.
    SlotUpdate();
}

CSystemInfoDialog::~CSystemInfoDialog() { delete m_pGpu; }

// Only hides the dialog: the timer runs on, so the processor and memory figures keep being
// refreshed.
void CSystemInfoDialog::HideDialog() { hide(); }

void CSystemInfoDialog::SlotUpdate() {
    StSharedProbes& shared = SharedProbes();
    shared.cpu->Update();
    shared.mem->Update();
    // The graphics probe is skipped while the dialog is hidden; its labels are then rewritten from
    // what the probe already holds.
    if (!isHidden()) m_pGpu->Update();
    const StProbes p{&shared.os, shared.cpu.get(), shared.mem.get(), m_pGpu};
    const auto f = [&p](EnFigure figure) { return FigureText(figure, p); };
    const QString nl = QStringLiteral("\n");
    // The leading line break leaves the first line empty beside the heading "OS", so the name
    // falls beside "Version" and the architecture beside "Architecture". The other three blocks
    // follow the same pattern, so their line order must match the captions in languageChange.
    textLabelOsInfo->setText(nl + f(EnFigure::OS_NAME) + nl + f(EnFigure::OS_ARCH));
    textLabelCpuInfo->setText(nl + f(EnFigure::CPU_MODEL) + nl + f(EnFigure::CPU_CORES) + nl + f(EnFigure::CPU_USAGE));
    const QString sep = QStringLiteral(" free  / ");
    textLabelMemInfo->setText(nl + f(EnFigure::FREE_PHYS_RAM) + sep + f(EnFigure::TOTAL_PHYS_RAM) + nl +
                              f(EnFigure::FREE_SWAP) + sep + f(EnFigure::TOTAL_SWAP) + nl + f(EnFigure::FREE_RAM) +
                              sep + f(EnFigure::TOTAL_RAM));
    textLabelGpuInfo->setText(nl + f(EnFigure::GPU_VENDOR) + nl + f(EnFigure::GPU_RENDERER) + nl +
                              f(EnFigure::GPU_DRIVER) + nl + f(EnFigure::FREE_GPU_MEM) + QStringLiteral(" free / ") +
                              f(EnFigure::TOTAL_GPU_MEM));
    update();
}

}  // namespace TELV::SysInfo
