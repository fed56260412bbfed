/*
 * Keeps a one-line text of system figures current and lets the user change its format, refresh
 * interval and memory threshold. A timer drives SlotUpdate, which refreshes the probes, expands
 * the placeholders of the format and colours the line by the free memory. A click on the label
 * runs the settings dialog, which writes straight into the widget; once it is accepted,
 * SlotParaDialog reads the values back from the widget and stores them in the registry. The widget
 * thus holds the settings in force, while the registry is read at construction and on a reset.
 */
#include "wigpak_sysinfo/CSystemInfoWidget.h"

#include <cmath>
#include <memory>
#include <span>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "korgui/CDialogHook.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV::SysInfo {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to this source.
const char* const kSettingsPath = "main/globalsettings/systeminfosettingsTrunk";

namespace {

// One row ties a placeholder, written with its percent sign, to the figure whose text replaces it.
// No placeholder is the beginning of another, so a shorter one cannot eat part of a longer one.
struct StPlaceholder {
    const char* text;
    EnFigure figure;
};

// The order of replacement: operating system, processor, memory, graphics.
const StPlaceholder kOsRows[] = {{"%OS_NAME", EnFigure::OS_NAME}, {"%OS_ARCH", EnFigure::OS_ARCH}};
const StPlaceholder kCpuRows[] = {
    {"%CPU_MODEL", EnFigure::CPU_MODEL}, {"%CPU_CORES", EnFigure::CPU_CORES}, {"%CPU_USAGE", EnFigure::CPU_USAGE}};
const StPlaceholder kMemRows[] = {{"%FREE_RAM", EnFigure::FREE_RAM},
                                  {"%FREE_SWAP", EnFigure::FREE_SWAP},
                                  {"%FREE_PHYS_RAM", EnFigure::FREE_PHYS_RAM},
                                  {"%TOTAL_RAM", EnFigure::TOTAL_RAM},
                                  {"%TOTAL_SWAP", EnFigure::TOTAL_SWAP},
                                  {"%TOTAL_PHYS_RAM", EnFigure::TOTAL_PHYS_RAM},
                                  {"%RAM_USAGE", EnFigure::RAM_USAGE},
                                  {"%SWAP_USAGE", EnFigure::SWAP_USAGE},
                                  {"%PHYS_RAM_USAGE", EnFigure::PHYS_RAM_USAGE}};
const StPlaceholder kGpuRows[] = {{"%FREE_GPU_MEM", EnFigure::FREE_GPU_MEM},
                                  {"%TOTAL_GPU_MEM", EnFigure::TOTAL_GPU_MEM},
                                  {"%GPU_VENDOR", EnFigure::GPU_VENDOR},
                                  {"%GPU_RENDERER", EnFigure::GPU_RENDERER},
                                  {"%GPU_DRIVER", EnFigure::GPU_DRIVER}};

// The threshold double cut toward zero into 32 bits (negative and
// non-finite values give 0).
std::uint32_t ThresholdKb(double kb) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(kb > 0.0)) return 0;
    // Converting a double beyond the target's range is undefined, so large values, plus infinity
    // among them, stop at the 32-bit maximum before the cast. 262144.9 passes and becomes 262144.
    if (kb >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(kb);
}

}  // namespace

QString DefaultDisplayFormat() {
    return QStringLiteral(
        "CPU Usage: %CPU_USAGE | RAM: %FREE_RAM free / %TOTAL_RAM ( Swap: %FREE_SWAP free | Phys. Ram: "
        "%FREE_PHYS_RAM ) ");
}

StSystemInfoSettings DefaultSystemInfoSettings() {
    StSystemInfoSettings s;
    s.updateIntervalMs = 1000;
    // 262144 KB are 256 MB, which is the number the settings dialog shows for it.
    s.ramThresholdKb = 262144.0;
    s.formatString = DefaultDisplayFormat();
    return s;
}

namespace {

// Stored values of another kind than written give the key's default: a
// damaged registry file must not cost the status line.
std::int32_t StoredLong(const CValueMap& map, const char* key, std::int32_t fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (!v) return fallback;
    if (v->Type() == typeid(CValueLong)) return v->Long();
    if (v->Type() == typeid(CValueDouble)) {
        const double d = v->Double();
        // The range test comes before the cast because an out-of-range conversion is undefined.
        // 1500.7 gives 1500, while 3000000000.0 and NaN fail the test and give the fallback.
        if (d >= -2147483648.0 && d <= 2147483647.0) return static_cast<std::int32_t>(d);
    }
    return fallback;
}

double StoredDouble(const CValueMap& map, const char* key, double fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    // A whole number stored as a long is accepted as well and widened to double.
    if (v && (v->Type() == typeid(CValueDouble) || v->Type() == typeid(CValueLong))) return v->Double();
    return fallback;
}

QString StoredText(const CValueMap& map, const char* key, const QString& fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    // Latin-1 here mirrors the toLatin1 in SaveSystemInfoSettings; the two must change together or
    // stored formats with accented letters come back garbled.
    if (v && v->Type() == typeid(CValueString)) return QString::fromLatin1(v->String().Str());
    return fallback;
}

}  // namespace

bool LoadSystemInfoSettings(StSystemInfoSettings& settings) {
    if (!CRegistry::Exists()) return false;
    CRegistry& registry = CRegistry::Obj();
    const CValue* stored = registry.Entry(CValue_Key(kSettingsPath), false);
    if (!stored || stored->Type() != typeid(CValueMap)) return false;
    const CValueMap& map = *stored->Map();
    // The values are gathered in a copy that starts from the defaults. A missing key therefore
    // costs just its own field, and the caller's struct is written once, at the end.
    StSystemInfoSettings read = DefaultSystemInfoSettings();
    read.updateIntervalMs = StoredLong(map, "updateIntervalMs", read.updateIntervalMs);
    read.ramThresholdKb = StoredDouble(map, "ramThresholdKb", read.ramThresholdKb);
    read.formatString = StoredText(map, "formatString", read.formatString);
    settings = read;
    return true;
}

bool SaveSystemInfoSettings(const StSystemInfoSettings& settings) {
    if (!CRegistry::Exists()) return false;
    // The unique_ptr owns the map until the registry has accepted it, so an exception on the way
    // frees it together with the entries already set.
    auto map = std::make_unique<CValueMap>();
    map->SetEntry(CValue_Key("updateIntervalMs"), new CValueLong(settings.updateIntervalMs));
    map->SetEntry(CValue_Key("ramThresholdKb"), new CValueDouble(settings.ramThresholdKb));
    // The byte array needs a name of its own because constData points into it. Characters outside
    // Latin-1 do not survive this conversion.
    const QByteArray format = settings.formatString.toLatin1();
    map->SetEntry(CValue_Key("formatString"), new CValueString(format.constData()));
    try {
        CRegistry::Obj().SetEntry(CValue_Key(kSettingsPath), map.get());
    } catch (const CException&) {
        return false;  // the map stays with us and goes
    }
    // Ownership passes on only after SetEntry has returned. Releasing earlier would leak the map
    // on an exception, and not releasing would leave it with two owners.
    map.release();
    return true;
}

QString ExpandPlaceholders(QString format, const COsInfo& os, const CCpuInfo& cpu, const CMemInfo& mem,
                           const CGpuInfo& gpu) {
    // The probes are passed on by pointer for the length of this call; nothing is copied.
    const StProbes probes{&os, &cpu, &mem, &gpu};
    const std::span<const StPlaceholder> tables[] = {kOsRows, kCpuRows, kMemRows, kGpuRows};
    // Every replacement runs over the text as the earlier rows left it, so an inserted value is
    // itself searched by the later rows. The format is taken by value because it is rewritten in
    // place.
    for (const auto table : tables)
        for (const StPlaceholder& row : table) format.replace(QLatin1String(row.text), FigureText(row.figure, probes));
    return format;
}

// ---------------------------------------------------------------------------
// ClickableLabel

ClickableLabel::ClickableLabel(QWidget* parent) : QLabel(parent) {}

// The event is not handed on to QLabel, and its button is not looked at.
void ClickableLabel::mousePressEvent(QMouseEvent*) { emit clicked(); }

// ---------------------------------------------------------------------------
// CSystemInfoWidget

CSystemInfoWidget::CSystemInfoWidget(QWidget* parent) : QFrame(parent) {
    // Name and architecture are queried once here; SlotUpdate does not ask for them again.
    m_os.Query();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pLabel = new ClickableLabel(this);
    // Plain text keeps a format containing something like <b> from being taken for markup.
    m_pLabel->setTextFormat(Qt::PlainText);
    m_pLabel->setWordWrap(false);
    // Maximum makes the size hint the upper limit, so the label grows no wider than its text
    // needs.
    m_pLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    layout->addWidget(m_pLabel);
    // The CGpuInfo constructor ignores its argument, so passing this hands over no ownership; the
    // destructor has to delete the object.
    m_pGpu = new CGpuInfo(this);
    // The timer must exist before Apply, which starts it through setUpdateInterval.
    m_pTimer = new QTimer(this);
    StSystemInfoSettings settings = DefaultSystemInfoSettings();
    // The result can be ignored: on false the struct still holds the defaults from the line
    // before.
    LoadSystemInfoSettings(settings);
    Apply(settings);
    connect(m_pTimer, &QTimer::timeout, this, &CSystemInfoWidget::SlotUpdate);
    connect(m_pLabel, &ClickableLabel::clicked, this, &CSystemInfoWidget::SlotParaDialog);
    // The first refresh is made by hand, so the line has its text without waiting a full interval
    // for the first timeout.
    SlotUpdate();
}

CSystemInfoWidget::~CSystemInfoWidget() { delete m_pGpu; }

void CSystemInfoWidget::Apply(const StSystemInfoSettings& settings) {
    // A negative stored interval turns into a large unsigned number here, which setUpdateInterval
    // then caps for the timer.
    setUpdateInterval(static_cast<std::uint32_t>(settings.updateIntervalMs));
    m_format = settings.formatString;
    m_mem.ramThreshold = ThresholdKb(settings.ramThresholdKb);
}

void CSystemInfoWidget::setUpdateInterval(std::uint32_t ms) {
    m_interval = ms;
    // QTimer takes an int, so the timer gets at most 2147483647 ms while m_interval keeps the full
    // value. A stored -1 arrives as 4294967295 and makes the timer wait nearly 25 days. Starting a
    // running timer restarts its countdown.
    m_pTimer->start(static_cast<int>(std::min<std::uint32_t>(ms, 0x7FFFFFFFu)));
}

void CSystemInfoWidget::applyStoredSettings() {
    StSystemInfoSettings settings = DefaultSystemInfoSettings();
    LoadSystemInfoSettings(settings);
    // Interval and threshold are set at once, but the label keeps its old text until the next
    // SlotUpdate.
    Apply(settings);
}

void CSystemInfoWidget::SlotUpdate() {
    // The memory and processor probes are read before the text is built. The processor load is an
    // average since the previous Update, so the timer's interval is also the span it is measured
    // over.
    m_mem.Update();
    m_cpu.Update();
    // The graphics figures follow only while the line is hidden: reading
    // them switches contexts, which a visible status line need not pay for.
    if (isHidden()) m_pGpu->Update();
    // While the line is visible, the graphics placeholders show the values of the last reading, at
    // the earliest the one made by the CGpuInfo constructor.
    m_pLabel->setText(QLatin1Char(' ') + ExpandPlaceholders(m_format, m_os, m_cpu, m_mem, *m_pGpu));
    // The line turns red while the free RAM (swap and physical) does not
    // exceed the threshold.
    const std::uint64_t freeKb = static_cast<std::uint64_t>(m_mem.freeSwap) + m_mem.freePhysical;
    // The sum is formed in 64 bits, so two large 32-bit figures cannot wrap. With a threshold of
    // 262144, free swap of 200000 and free physical memory of 62144 add up to exactly 262144,
    // which still counts as low.
    const bool low = freeKb <= m_mem.ramThreshold;
    // The palette is touched only when the state changes, not at every tick.
    if (low != m_lowMemory) {
        m_lowMemory = low;
        QPalette palette = m_pLabel->palette();
        // A default-constructed QPalette carries the application's colours, so leaving the low
        // state brings back the normal text colour.
        palette.setColor(QPalette::WindowText, low ? QColor(Qt::red) : QPalette().color(QPalette::WindowText));
        m_pLabel->setPalette(palette);
    }
}

void CSystemInfoWidget::SlotParaDialog() {
    // The dialog gets the widget as the object to edit, not as its Qt parent, and lives on the
    // stack until the slot returns.
    CSystemInfoSettingsDialog dialog(this);
    dialog.setModal(false);
    if (CDialogHook::Exec(dialog) == QDialog::Accepted) {
        StSystemInfoSettings settings;
        // By now setSettings has run within the click on OK, so the widget's members already hold
        // the new values. They are saved from there, which stores the interval and threshold as
        // the widget took them over.
        settings.updateIntervalMs = static_cast<std::int32_t>(m_interval);
        settings.ramThresholdKb = static_cast<double>(m_mem.ramThreshold);
        settings.formatString = m_format;
        SaveSystemInfoSettings(settings);
    }
}

// ---------------------------------------------------------------------------
// Form_SystemInfo_settings

Form_SystemInfo_settings::Form_SystemInfo_settings(QWidget* parent, const char* name, bool modal,
                                                   Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "Form_SystemInfo_settings"));
    setModal(modal);
    auto* outer = new QVBoxLayout(this);

    groupBox3 = new QGroupBox(this);
    groupBox3->setObjectName(QStringLiteral("groupBox3"));
    auto* formatBox = new QVBoxLayout(groupBox3);
    textEdit = new QTextEdit(groupBox3);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    // Pasted text loses its formatting, in keeping with the format being read back with
    // toPlainText.
    textEdit->setAcceptRichText(false);
    textEdit->setLineWrapMode(QTextEdit::WidgetWidth);
    textEdit->setMinimumHeight(70);
    formatBox->addWidget(textEdit);
    textLabel1 = new QLabel(groupBox3);
    textLabel1->setObjectName(QStringLiteral("textLabel1"));
    textLabel1->setTextFormat(Qt::PlainText);
    textLabel1->setWordWrap(true);
    formatBox->addWidget(textLabel1);
    textLabel2_2 = new QLabel(groupBox3);
    textLabel2_2->setObjectName(QStringLiteral("textLabel2_2"));
    textLabel2_2->setTextFormat(Qt::PlainText);
    // The label's own palette is copied and one colour changed, so its other colours stay as they
    // were.
    QPalette grey = textLabel2_2->palette();
    grey.setColor(QPalette::WindowText, QColor(134, 134, 134));
    textLabel2_2->setPalette(grey);
    formatBox->addWidget(textLabel2_2);
    pushButton_reset = new QPushButton(groupBox3);
    pushButton_reset->setObjectName(QStringLiteral("pushButton_reset"));
    auto* resetRow = new QHBoxLayout();
    resetRow->addWidget(pushButton_reset);
    resetRow->addStretch(1);
    formatBox->addLayout(resetRow);
    outer->addWidget(groupBox3);

    groupBox2 = new QGroupBox(this);
    groupBox2->setObjectName(QStringLiteral("groupBox2"));
    auto* grid = new QGridLayout(groupBox2);
    textLabel2 = new QLabel(groupBox2);
    textLabel2->setObjectName(QStringLiteral("textLabel2"));
    grid->addWidget(textLabel2, 0, 0);
    spinBox_interval = new QSpinBox(groupBox2);
    spinBox_interval->setObjectName(QStringLiteral("spinBox_interval"));
    // QSpinBox forces values set by code into this range too, so a shorter interval in the widget
    // is shown as 500.
    spinBox_interval->setRange(500, 10000000);
    spinBox_interval->setSingleStep(100);
    grid->addWidget(spinBox_interval, 0, 1);
    textLabel1_2 = new QLabel(groupBox2);
    textLabel1_2->setObjectName(QStringLiteral("textLabel1_2"));
    grid->addWidget(textLabel1_2, 0, 2);
    textLabel3 = new QLabel(groupBox2);
    textLabel3->setObjectName(QStringLiteral("textLabel3"));
    grid->addWidget(textLabel3, 1, 0);
    lineEdit_ramThreshold = new QLineEdit(groupBox2);
    lineEdit_ramThreshold->setObjectName(QStringLiteral("lineEdit_ramThreshold"));
    grid->addWidget(lineEdit_ramThreshold, 1, 1);
    comboBox_thresholdUnit = new QComboBox(groupBox2);
    comboBox_thresholdUnit->setObjectName(QStringLiteral("comboBox_thresholdUnit"));
    comboBox_thresholdUnit->setEditable(false);
    grid->addWidget(comboBox_thresholdUnit, 1, 2);
    outer->addWidget(groupBox2);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    pushButton_accept = new QPushButton(this);
    pushButton_accept->setObjectName(QStringLiteral("pushButton_accept"));
    pushButton_accept->setDefault(true);
    buttons->addWidget(pushButton_accept);
    pushButton_cancel = new QPushButton(this);
    pushButton_cancel->setObjectName(QStringLiteral("pushButton_cancel"));
    buttons->addWidget(pushButton_cancel);
    outer->addLayout(buttons);

    // These connections are made before those of the derived class. Qt calls slots in the order of
    // connection, so accept or reject has already set the result when setSettings or closeDialog
    // runs.
    connect(pushButton_accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The controls have no captions until this call, which must come after all of them are
    // created. Called from a constructor, it runs this class's version even if a derived class
    // overrides it.
    languageChange();
}

// Sets the translatable texts in one place, so that it can be called again for another language.
// The unit names are left out because setSettings compares them literally.
void Form_SystemInfo_settings::languageChange() {
    setWindowTitle(tr("System Information Settings"));
    groupBox3->setTitle(tr("Display Format"));
    // The sample figure agrees with FormatKb: 2048000 KB are 2000 MB, and 2000 / 1024 gives 1.953
    // GB.
    textLabel1->setText(tr("Example: \"CPU: %CPU_USAGE | free: %FREE_RAM\"\nshows: \"CPU: 12.5% | free: 1.953 GB\""));
    textLabel2_2->setText(
        tr("Values:\n OS_NAME,  \t          OS_ARCH, \n  CPU_MODEL,         CPU_CORES,             CPU_USAGE,\n  "
           "RAM_USAGE,         SWAP_USAGE,           PHYS_RAM_USAGE,\t\n  FREE_RAM,             FREE_SWAP,        "
           "      FREE_PHYS_RAM,\n  TOTAL_RAM,           TOTAL_SWAP,             TOTAL_PHYS_RAM,\n  GPU_VENDOR,      "
           "GPU_RENDERER,    GPU_DRIVER\n  FREE_GPU_MEM, TOTAL_GPU_MEM"));
    pushButton_reset->setText(tr("Reset"));
    groupBox2->setTitle(tr("Display Settings"));
    textLabel2->setText(tr("Interval"));
    textLabel1_2->setText(tr("ms"));
    textLabel3->setText(tr("RAM threshold"));
    pushButton_accept->setText(tr("OK"));
    pushButton_cancel->setText(tr("Cancel"));
}

// ---------------------------------------------------------------------------
// CSystemInfoSettingsDialog

CSystemInfoSettingsDialog::CSystemInfoSettingsDialog(CSystemInfoWidget* widget)
    : Form_SystemInfo_settings(nullptr, nullptr, false), m_pWidget(widget) {
    // The units must be in the box before loadControls looks for "MB" in it.
    comboBox_thresholdUnit->addItem(QStringLiteral("KB"));
    comboBox_thresholdUnit->addItem(QStringLiteral("MB"));
    comboBox_thresholdUnit->addItem(QStringLiteral("GB"));
    loadControls();
    connect(pushButton_reset, &QPushButton::clicked, this, &CSystemInfoSettingsDialog::resetSettings);
    connect(pushButton_cancel, &QPushButton::clicked, this, &CSystemInfoSettingsDialog::closeDialog);
    connect(pushButton_accept, &QPushButton::clicked, this, &CSystemInfoSettingsDialog::setSettings);
}

void CSystemInfoSettingsDialog::loadControls() {
    // The unit goes back to MB because the threshold below is written in MB; the two have to agree
    // or setSettings would apply the wrong factor.
    comboBox_thresholdUnit->setCurrentIndex(comboBox_thresholdUnit->findText(QStringLiteral("MB")));
    textEdit->setPlainText(m_pWidget->displayFormat());
    // The limit is applied while the value is still unsigned, so a very large interval does not
    // turn negative in the cast to int.
    spinBox_interval->setValue(static_cast<int>(std::min<std::uint32_t>(m_pWidget->updateInterval(), 10000000u)));
    // The shift divides by 1024 and drops the rest: 262144 KB shows as 256.
    lineEdit_ramThreshold->setText(QString::number(m_pWidget->ramThreshold() >> 10));
    update();
}

void CSystemInfoSettingsDialog::resetSettings() {
    // A reset changes the running widget at once, without waiting for OK, and the controls are
    // then filled from it. It brings back the stored settings, and the defaults only where nothing
    // usable is stored.
    m_pWidget->applyStoredSettings();
    loadControls();
}

void CSystemInfoSettingsDialog::closeDialog() { close(); }

void CSystemInfoSettingsDialog::setSettings() {
    int interval = spinBox_interval->value();
    if (interval < 500) interval = 1000;
    m_pWidget->setUpdateInterval(static_cast<std::uint32_t>(interval));
    const QString unit = comboBox_thresholdUnit->currentText();
    // The threshold is kept in KB, so 0.5 GB becomes 0.5 * 1048576 = 524288. Any unit other than
    // MB and GB counts as KB.
    const double factor = unit == QLatin1String("MB") ? 1024.0 : unit == QLatin1String("GB") ? 1048576.0 : 1.0;
    double value = lineEdit_ramThreshold->text().toDouble();
    if (!(value > 0.0)) value = 0.0;  // negative, no number or NaN
    const double kb = value * factor;
    const std::uint64_t whole = kb >= 18446744073709551615.0 ? ~0ull : static_cast<std::uint64_t>(kb);
    m_pWidget->setRamThreshold(static_cast<std::uint32_t>(whole & 0xFFFFFFFFull));
    m_pWidget->setDisplayFormat(textEdit->toPlainText());
    // accept has already hidden the dialog by this time, so close leaves the accepted result as it
    // is.
    close();
}

}  // namespace TELV::SysInfo
