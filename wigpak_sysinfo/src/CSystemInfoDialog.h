// The system information page: operating system, processor, memory and
// graphics adapter in four sections, refreshed every 500 ms. The dialog is
// made hidden; OK hides it again.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace TELV::SysInfo {

class CGpuInfo;

// The page's form, built in code with the object names of its design. Its two
// slots only warn; the dialog class gives them their work.
class Form_SystemInfo : public QDialog {
    Q_OBJECT
public:
    explicit Form_SystemInfo(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                             Qt::WindowFlags flags = Qt::WindowFlags());

    QLabel* textLabelTitle;
    QLabel* textLabelOS;
    QLabel* textLabelOsInfo;
    QLabel* textLabelCPU;
    QLabel* textLabelCpuInfo;
    QLabel* textLabelRAM;
    QLabel* textLabelMemInfo;
    QLabel* textLabelGPU;
    QLabel* textLabelGpuInfo;
    QPushButton* pushButton_ok;

public slots:
    virtual void SlotUpdate();
    virtual void HideDialog();
    virtual void languageChange();
};

class CSystemInfoDialog : public Form_SystemInfo {
    Q_OBJECT
public:
    explicit CSystemInfoDialog(QWidget* parent = nullptr);
    ~CSystemInfoDialog() override;

    QTimer* Timer() const { return m_pTimer; }

public slots:
    void SlotUpdate() override;
    void HideDialog() override;

private:
    QTimer* m_pTimer = nullptr;
    CGpuInfo* m_pGpu = nullptr;
};

}  // namespace TELV::SysInfo
