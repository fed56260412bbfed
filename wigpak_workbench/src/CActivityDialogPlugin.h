// The activity dialog: a small modal "Working..." dialog shown while a tool
// runs in its tool thread, with the run's message, a progress bar once the
// tool reports progress, and a cancel button that asks the running tool to
// stop.
#pragma once

#include <string>

#include <QDialog>
#include <QPointer>

#include "korlib2core/PluginSdk/CPluginBase.h"

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QCloseEvent;

namespace TELV::Workbench {

class CActivityDialog : public QDialog {
    Q_OBJECT
public:
    CActivityDialog(QWidget* parent, const char* name, bool modal, const char* message, const char* animation);
    ~CActivityDialog() override;

    void SetMessage(const QString& text);
    // The name of the running tool above the message; empty hides it.
    void SetTool(const QString& name);
    // Progress in percent; a negative value hides the bar.
    void SetProgress(int percent);
    QLabel* MessageLabel() const { return m_pMessage; }
    QLabel* ToolLabel() const { return m_pTool; }
    QProgressBar* ProgressBar() const { return m_pProgress; }
    QPushButton* CancelButton() const { return m_pCancel; }

    // Escape and closing the window stop the run as the cancel button does;
    // the dialog stays up until the run has ended.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void RequestCancel();

    QLabel* m_pTool = nullptr;
    QLabel* m_pMessage = nullptr;
    QLabel* m_pAnimation = nullptr;
    QMovie* m_pMovie = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_pCancel = nullptr;
};

class CActivityDialogPlugin : public CPluginBase {
public:
    CActivityDialogPlugin();
    ~CActivityDialogPlugin() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap& data) override;
    void UpdateParameters(const CValueMap& params) override;

    CActivityDialog* Dialog() const { return m_pDialog; }

private:
    void ShowOverMainWindow();
    // Goes with the plug-in (or with GetData); a parent that goes first takes
    // it along.
    QPointer<CActivityDialog> m_pDialog;
    std::string m_animation;
    std::string m_message = "Please wait";
};

}  // namespace TELV::Workbench
