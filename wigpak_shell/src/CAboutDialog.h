// The about dialog: application name and version with the logo and the
// contact block, the credits with the licence texts of the open-source
// libraries, the build of the shell library, and one "Plugins (experimental)"
// page per delivery of the plug-in setups.
#pragma once

#include <QDialog>
#include <QPixmap>

#include "korlib2core/Value/CValueMap.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace TELV::Shell {

// The form (built in code).
class CAboutDialogBase : public QDialog {
    Q_OBJECT
public:
    CAboutDialogBase(QWidget* parent, const char* name, bool modal);
    ~CAboutDialogBase() override;
    virtual void languageChange();

    QTabWidget* m_TabWidget = nullptr;
    QWidget* m_AboutPage = nullptr;
    QWidget* m_Creditspage = nullptr;
    QWidget* TabPage = nullptr;
    QLabel* pixmapLabel1 = nullptr;
    QLabel* textLabelApplicatioName = nullptr;
    QLabel* textLabel2 = nullptr;
    QLabel* m_CreditsLabel = nullptr;
    QLabel* textLabel1 = nullptr;
    QTextEdit* m_ThirdpartyBox = nullptr;
    QLabel* textLabel1_2 = nullptr;
    QLabel* m_VersionLabel = nullptr;
    QPushButton* m_OkBtn = nullptr;

protected:
    QPixmap m_logo;
};

class CAboutDialog : public CAboutDialogBase {
    Q_OBJECT
public:
    CAboutDialog(QWidget* parent, const char* name, bool modal);
    ~CAboutDialog() override;

    // Adds a page listing the setups (null does nothing).
    void AddPluginPage(const CValueMap* setups);
    // "<date>:<time>, linux64[, <revision>]".
    static QString BuildText();
};

}  // namespace TELV::Shell
