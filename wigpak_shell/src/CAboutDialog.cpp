/*
 * Builds the about dialog in two stages. The base constructor creates the widgets and the three
 * fixed tabs and fills in general texts through languageChange(); the derived constructor then
 * overwrites some of them with the application name and version from the registry, the build text
 * and the licence file. This order matters, because the later texts replace the earlier ones in
 * the same labels. AddPluginPage() can be called afterwards and appends further tabs behind the
 * fixed ones.
 */
#include "wigpak_shell/CAboutDialog.h"

#include <iostream>

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueString.h"

#ifndef TELV_SHELL_REVISION
// Used when the build defines no revision; BuildText() recognises this word and then leaves the
// revision out.
#define TELV_SHELL_REVISION "exported"
#endif

namespace TELV::Shell {

namespace {

// The product logo, drawn once.
QPixmap MakeLogo() {
    // A QPixmap needs an existing QGuiApplication, so this function must not be used to initialise
    // a static object.
    QPixmap logo(160, 96);
    // A new pixmap has undefined contents. The transparent fill keeps the area outside the rounded
    // corners see-through.
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 160, 96);
    g.setColorAt(0, QColor(0, 149, 215));
    g.setColorAt(1, QColor(0, 70, 120));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    // A margin of 4 pixels on each side leaves 160 - 8 = 152 by 96 - 8 = 88. The text below uses
    // the same rectangle and is therefore centred on the badge.
    p.drawRoundedRect(4, 4, 152, 88, 14, 14);
    // drawText() paints with the pen, which was switched off above to draw the badge without an
    // outline.
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(4, 4, 152, 88), Qt::AlignCenter, QStringLiteral("TELV"));
    return logo;
}

// The fallback is returned if the entry is missing, null or not exactly a CValueString; a number,
// for example, is not converted. An entry that holds an empty string counts as present and is
// returned empty.
QString RegistryString(const char* key, const QString& fallback) {
    CRegistry& registry = CRegistry::Obj();
    const CValue_Path path(key);
    if (!registry.HasEntry(path)) return fallback;
    const CValue* v = registry.Entry(path, false);
    return v && v->Type() == typeid(CValueString) ? QString::fromStdString(v->String().Str()) : fallback;
}

}  // namespace

// Every widget has a parent, and the inner layouts and spacers are handed to an outer layout, so
// Qt deletes them all with the dialog and the destructor has nothing to do.
CAboutDialogBase::CAboutDialogBase(QWidget* parent, const char* name, bool modal) : QDialog(parent) {
    setObjectName(name);
    setModal(modal);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("CAboutDialogBaseLayout");
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(6);

    m_TabWidget = new QTabWidget(this);
    m_TabWidget->setObjectName("m_TabWidget");
    m_AboutPage = new QWidget(m_TabWidget);
    m_AboutPage->setObjectName("m_AboutPage");
    auto* aboutLayout = new QVBoxLayout(m_AboutPage);
    aboutLayout->setObjectName("m_AboutPageLayout");
    aboutLayout->setContentsMargins(11, 11, 11, 11);
    aboutLayout->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setObjectName("layout8");
    row->setSpacing(6);
    row->addItem(new QSpacerItem(200, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_logo = MakeLogo();
    pixmapLabel1 = new QLabel(m_AboutPage);
    pixmapLabel1->setObjectName("pixmapLabel1");
    pixmapLabel1->setPixmap(m_logo);
    pixmapLabel1->setScaledContents(false);
    row->addWidget(pixmapLabel1);
    aboutLayout->addLayout(row);
    auto* column = new QVBoxLayout();
    column->setObjectName("layout2");
    column->setSpacing(6);
    textLabelApplicatioName = new QLabel(m_AboutPage);
    textLabelApplicatioName->setObjectName("textLabelApplicatioName");
    textLabel2 = new QLabel(m_AboutPage);
    textLabel2->setObjectName("textLabel2");
    textLabel2->setOpenExternalLinks(true);
    column->addWidget(textLabelApplicatioName);
    column->addWidget(textLabel2);
    aboutLayout->addLayout(column);
    // The tabs are added without a title. languageChange() sets the titles by index 0, 1 and 2, so
    // the order of the three addTab() calls must match the indices there.
    m_TabWidget->addTab(m_AboutPage, QString());

    m_Creditspage = new QWidget(m_TabWidget);
    m_Creditspage->setObjectName("m_Creditspage");
    auto* creditsLayout = new QVBoxLayout(m_Creditspage);
    m_CreditsLabel = new QLabel(m_Creditspage);
    m_CreditsLabel->setObjectName("m_CreditsLabel");
    m_CreditsLabel->setWordWrap(true);
    textLabel1 = new QLabel(m_Creditspage);
    textLabel1->setObjectName("textLabel1");
    textLabel1->setWordWrap(true);
    m_ThirdpartyBox = new QTextEdit(m_Creditspage);
    m_ThirdpartyBox->setObjectName("m_ThirdpartyBox");
    m_ThirdpartyBox->setReadOnly(true);
    creditsLayout->addWidget(m_CreditsLabel);
    creditsLayout->addWidget(textLabel1);
    creditsLayout->addWidget(m_ThirdpartyBox);
    m_TabWidget->addTab(m_Creditspage, QString());

    TabPage = new QWidget(m_TabWidget);
    TabPage->setObjectName("TabPage");
    auto* grid = new QGridLayout(TabPage);
    grid->setObjectName("TabPageLayout");
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);
    textLabel1_2 = new QLabel(TabPage);
    textLabel1_2->setObjectName("textLabel1_2");
    m_VersionLabel = new QLabel(TabPage);
    m_VersionLabel->setObjectName("m_VersionLabel");
    m_VersionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(textLabel1_2, 0, 0);
    grid->addWidget(m_VersionLabel, 1, 0);
    // The expanding spacer in the last row takes up the spare height and keeps the two labels at
    // the top.
    grid->addItem(new QSpacerItem(20, 210, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    m_TabWidget->addTab(TabPage, QString());
    layout->addWidget(m_TabWidget);

    auto* bottom = new QHBoxLayout();
    bottom->setObjectName("Layout1");
    bottom->setSpacing(6);
    bottom->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_OkBtn = new QPushButton(this);
    m_OkBtn->setObjectName("m_OkBtn");
    m_OkBtn->setDefault(true);
    m_OkBtn->setAutoDefault(true);
    bottom->addWidget(m_OkBtn);
    layout->addLayout(bottom);
    connect(m_OkBtn, &QPushButton::clicked, this, &QDialog::accept);

    // Must come after the last widget is created, since it uses them without a null check. Called
    // from this constructor, the virtual call runs this class's version even if a derived class
    // overrides it.
    languageChange();
    // Asked for only now because the texts influence the hint. The dialog starts at 542 x 650 or
    // larger: a hint of 600 x 400 gives 600 x 650.
    const QSize hint = minimumSizeHint();
    resize(std::max(542, hint.width()), std::max(650, hint.height()));
}

CAboutDialogBase::~CAboutDialogBase() = default;

// Calling this again on a finished CAboutDialog puts the general texts back over the window title,
// credits and version set by its constructor.
void CAboutDialogBase::languageChange() {
    setWindowTitle(QStringLiteral("About ZARN"));
    textLabel2->setText(QStringLiteral(
        "<h3>Contact</h3>TELV workbench developers<br>"
        "Image Analysis Group<br>Germany<br>"
        "<a href=\"https://github.com/\">project pages</a>"));
    m_TabWidget->setTabText(0, QStringLiteral("About"));
    m_CreditsLabel->setText(QStringLiteral("<h3>Credits</h3>Icons from the Crystal icon theme by Everaldo Coelho."));
    textLabel1->setText(QStringLiteral(
        "<b>ZARN</b> uses several open source third party libraries. In the text box below, you will find their "
        "individual license terms and conditions."));
    m_TabWidget->setTabText(1, QStringLiteral("Credits"));
    textLabel1_2->setText(QStringLiteral("<h3>Version information</h3>"));
    m_VersionLabel->setText(QStringLiteral("Version: XXX"));
    m_TabWidget->setTabText(2, QStringLiteral("Version Info"));
    m_OkBtn->setText(QStringLiteral("OK"));
}

QString CAboutDialog::BuildText() {
    // Both macros are fixed when this source file is compiled, so the text gives the age of this
    // object file and not that of the last link.
    QString text = QStringLiteral(__DATE__) + ":" + QStringLiteral(__TIME__) + ", linux64";
    const QString revision = QStringLiteral(TELV_SHELL_REVISION);
    // The prefix alone decides: "r12" is appended as ", r12", while "exported" or "exported-r12"
    // adds nothing.
    if (!revision.startsWith("exported") && !revision.startsWith("exportiert")) text += ", " + revision;
    return text;
}

CAboutDialog::CAboutDialog(QWidget* parent, const char* name, bool modal) : CAboutDialogBase(parent, name, modal) {
    const QString application = RegistryString("main/application", "ZARN");
    const QString version = RegistryString("main/version", " ");
    textLabelApplicatioName->setText("<h1><font color=\"#0095d7\">" + application + " </font><font size=\"+1\">v." +
                                     version + "</font></h1><h2>TELV volume image workbench</h2>");
    setWindowTitle("About " + application);
    const QString build = BuildText();
    m_VersionLabel->setText("Version: " + application + " " + version + ", build: " + build);
    // Written each time a dialog is constructed, so the version can also be read from the
    // program's standard output.
    std::cout << ("version info: " + application + " " + version + ", build: " + build).toStdString() << std::endl;
    m_CreditsLabel->setText(
        QStringLiteral("<h3>Credits</h3>Icons from the Crystal icon theme<br>by Everaldo Coelho."));

    // The temporary string behind c_str() lives until the end of this statement, and the result is
    // kept in a std::string of its own.
    const std::string path =
        CStringTools::UnwrapEnvVars(
        RegistryString("main/thirdparty-license", "%TELVDIR%/share/license-thirdparty.txt").toStdString().c_str());
    QFile file(QString::fromStdString(path));
    m_ThirdpartyBox->setReadOnly(false);
    // The file is read as UTF-8, with line ends converted to "\n". If it cannot be opened, the
    // dialog still appears and the box names the path that was tried.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        m_ThirdpartyBox->setPlainText(QString::fromUtf8(file.readAll()));
    else
        m_ThirdpartyBox->setPlainText("Unable to read license texts from \"" + QString::fromStdString(path) +
                                      "\". Please contact the support of the TELV workbench to fix this issue.");
    m_ThirdpartyBox->setReadOnly(true);
}

CAboutDialog::~CAboutDialog() = default;

// Each call adds another tab, even for an empty map. A setup becomes one line, for example "key --
// 'Name' 1.2"; name and version are left out if they are missing or not strings, and a value that
// is no map leaves just the key.
void CAboutDialog::AddPluginPage(const CValueMap* setups) {
    if (!setups) return;
    QString text;
    for (auto it = setups->begin(); it != setups->end(); ++it) {
        text += QString::fromStdString(it.Key().ToString());
        if (const CValue* v = it->second; v && v->GenericType() == CValue::VALTYPE_MAP) {
            // The cast only serves to call Map() on a const value; the result is held as const and
            // merely read.
            const CValueMap* setup = const_cast<CValue*>(v)->Map();
            const CValue* name = setup->Entry(CValue_Key("PluginName"), false);
            if (name && name->Type() == typeid(CValueString))
                text += " -- '" + QString::fromStdString(name->String().Str()) + "'";
            const CValue* version = setup->Entry(CValue_Key("Version"), false);
            if (version && version->Type() == typeid(CValueString))
                text += " " + QString::fromStdString(version->String().Str());
        }
        text += "\n";
    }
    auto* page = new QTextEdit(this);
    // addTab() makes the tab widget the page's parent. The new page goes behind the existing ones,
    // so the fixed indices in languageChange() stay valid.
    m_TabWidget->addTab(page, QStringLiteral("Plugins (experimental)"));
    page->setPlainText(text);
    page->setReadOnly(true);
}

}  // namespace TELV::Shell
