// The status-bar line of system figures: a label whose text, refreshed by a
// timer, is a user-chosen format with placeholders ("%CPU_USAGE",
// "%FREE_RAM", ...) replaced by current figures. A click opens the settings
// dialog; the settings persist in the registry under
// "main/globalsettings/systeminfosettingsTrunk".
#pragma once

#include <cstdint>

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QString>

#include "wigpak_sysinfo/SystemProbes.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QTimer;

namespace TELV::SysInfo {

// A label that emits clicked() for a press of any mouse button.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

struct StSystemInfoSettings {
    std::int32_t updateIntervalMs = 1000;
    double ramThresholdKb = 262144.0;
    QString formatString;
};

// The registry path of the stored settings.
extern const char* const kSettingsPath;
// The default format (111 characters, ending in a blank).
QString DefaultDisplayFormat();
StSystemInfoSettings DefaultSystemInfoSettings();

// Fills settings from the registry; false (settings unchanged) when there is
// no stored map.
bool LoadSystemInfoSettings(StSystemInfoSettings& settings);
// Stores the settings in the registry; false when the registry refuses them.
bool SaveSystemInfoSettings(const StSystemInfoSettings& settings);
// The format with every placeholder replaced, in the table's order.
QString ExpandPlaceholders(QString format, const COsInfo& os, const CCpuInfo& cpu, const CMemInfo& mem,
                           const CGpuInfo& gpu);

class CSystemInfoWidget : public QFrame {
    Q_OBJECT
public:
    explicit CSystemInfoWidget(QWidget* parent = nullptr);
    ~CSystemInfoWidget() override;

    void setDisplayFormat(const QString& format) { m_format = format; }
    QString displayFormat() const { return m_format; }
    void setRamThreshold(std::uint32_t kb) { m_mem.ramThreshold = kb; }
    std::uint32_t ramThreshold() const { return m_mem.ramThreshold; }
    // Stores the interval and restarts the timer with it.
    void setUpdateInterval(std::uint32_t ms);
    std::uint32_t updateInterval() const { return m_interval; }
    // Whether the last refresh found the free RAM at or below the threshold
    // (the line is then shown in red).
    bool LowMemory() const { return m_lowMemory; }
    // The stored (or default) settings, taking effect at once.
    void applyStoredSettings();

    ClickableLabel* Label() const { return m_pLabel; }
    QTimer* Timer() const { return m_pTimer; }

public slots:
    void SlotUpdate();
    void SlotParaDialog();

private:
    void Apply(const StSystemInfoSettings& settings);

    QTimer* m_pTimer = nullptr;
    ClickableLabel* m_pLabel = nullptr;
    COsInfo m_os;
    CCpuInfo m_cpu;
    CMemInfo m_mem;
    CGpuInfo* m_pGpu = nullptr;
    QString m_format;
    std::uint32_t m_interval = 1000;
    bool m_lowMemory = false;
};

// The settings form, built in code with the object names of its design.
class Form_SystemInfo_settings : public QDialog {
    Q_OBJECT
public:
    explicit Form_SystemInfo_settings(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                      Qt::WindowFlags flags = Qt::WindowFlags());

    QGroupBox* groupBox3;
    QTextEdit* textEdit;
    QLabel* textLabel1;
    QLabel* textLabel2_2;
    QPushButton* pushButton_reset;
    QGroupBox* groupBox2;
    QLabel* textLabel2;
    QSpinBox* spinBox_interval;
    QLabel* textLabel1_2;
    QLabel* textLabel3;
    QLineEdit* lineEdit_ramThreshold;
    QComboBox* comboBox_thresholdUnit;
    QPushButton* pushButton_accept;
    QPushButton* pushButton_cancel;

public slots:
    virtual void languageChange();
};

class CSystemInfoSettingsDialog : public Form_SystemInfo_settings {
    Q_OBJECT
public:
    explicit CSystemInfoSettingsDialog(CSystemInfoWidget* widget);
    void loadControls();

public slots:
    void resetSettings();
    void closeDialog();
    void setSettings();

private:
    CSystemInfoWidget* m_pWidget;
};

}  // namespace TELV::SysInfo
