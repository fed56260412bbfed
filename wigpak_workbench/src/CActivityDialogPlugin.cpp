/*
 * Shows a modal dialog while a tool runs, driven by the messages the plug-in receives.
 * UpdateParameters compares the message id with the start, stop, update and action ids and calls
 * the dialog's setters, show or hide to match. The message text is also kept in the plug-in, so
 * text that arrives before the start message appears when the dialog opens. In the other direction
 * the button, Escape and the window's close box meet in RequestCancel, which asks the tool threads
 * to stop but leaves hiding the dialog to the stop message.
 */
#include "wigpak_workbench/CActivityDialogPlugin.h"

#include <iostream>
#include <typeinfo>

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QAction>
#include <QMovie>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QVBoxLayout>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_workbench/CToolboxPlugin.h"
#include "wigpak_workbench/PluginGuard.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

namespace {

// The text of the main window's menu entry that starts the action, without
// its mnemonic, shortcut and trailing dots ("Euclidean distance transform");
// the action itself when no entry has it.
QString ToolName(const CValueMap& envelope) {
    // The action's name is also the object name of its QAction, which is how findChild reaches the
    // menu entry. An envelope without a string at data/action gives an empty name, and SetTool
    // then hides the label.
    const CValue* action = FindPath(envelope, "data/action");
    if (!action || action->Type() != typeid(CValueString)) return {};
    const QString name = QString::fromUtf8(action->String().Str());
    QWidget* main = CMainWidget::Get();
    const QAction* item = main ? main->findChild<QAction*>(name) : nullptr;
    if (!item) return name;
    QString text = item->text();
    // A tab parts the text from the shortcut: "&Open...\tCtrl+O" becomes "&Open..." here and
    // "Open" once the mnemonic and the dots are gone.
    text = text.left(text.indexOf(QLatin1Char('\t')) < 0 ? text.size() : text.indexOf(QLatin1Char('\t')));
    // Drops each ampersand that no other one follows: "A && &B" becomes "A & B". A run of three,
    // "&&&B", still leaves the pair "&&B", which the next line folds to "&B".
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text.trimmed();
}

}  // namespace

CActivityDialog::CActivityDialog(QWidget* parent, const char* name, bool modal, const char* message,
                                 const char* animation)
    : QDialog(parent, Qt::Dialog | Qt::Tool) {
    if (name) setObjectName(QString::fromUtf8(name));
    setModal(modal);
    setWindowTitle(QStringLiteral("Working..."));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->setObjectName(QStringLiteral("baselayout"));
    m_pTool = new QLabel(this);
    m_pTool->setObjectName(QStringLiteral("tool"));
    QFont bold = m_pTool->font();
    bold.setBold(true);
    m_pTool->setFont(bold);
    // A hidden widget takes no room in the layout, so the first size hint leaves out the tool name
    // and, further down, the progress bar.
    m_pTool->hide();
    layout->addWidget(m_pTool);
    auto* contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("contentsbox"));
    auto* row = new QHBoxLayout(contents);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    m_pMessage = new QLabel(contents);
    m_pMessage->setObjectName(QStringLiteral("message"));
    m_pAnimation = new QLabel(contents);
    m_pAnimation->setObjectName(QStringLiteral("animation"));
    row->addWidget(m_pMessage);
    row->addWidget(m_pAnimation);
    if (message) m_pMessage->setText(QString::fromUtf8(message));
    if (animation) {
        // A missing file costs only the animation: the dialog is still completed, with m_pMovie
        // left null.
        if (!QFileInfo::exists(QString::fromUtf8(animation))) {
            CDialogHook::Message(this, QMessageBox::Critical, QStringLiteral("Error..."),
                                 QStringLiteral("Can't find animation file!"), QMessageBox::Ok, QMessageBox::Ok);
        } else {
            m_pMovie = new QMovie(QString::fromUtf8(animation), QByteArray(), this);
            m_pAnimation->setScaledContents(true);
            m_pAnimation->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            m_pAnimation->setAttribute(Qt::WA_OpaquePaintEvent);
            m_pAnimation->setMovie(m_pMovie);
            m_pMovie->start();
        }
    }
    layout->addWidget(contents);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("progress"));
    m_pProgress->setRange(0, 100);
    m_pProgress->setMinimumWidth(240);
    m_pProgress->hide();
    layout->addWidget(m_pProgress);
    m_pCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(m_pCancel, 0, Qt::AlignRight);
    connect(m_pCancel, &QPushButton::clicked, this, &CActivityDialog::RequestCancel);
    // The user can't resize the dialog, so each setter that changes the contents has to fix the
    // size anew.
    setFixedSize(sizeHint());
}

CActivityDialog::~CActivityDialog() = default;

void CActivityDialog::SetMessage(const QString& text) {
    m_pMessage->setText(text);
    // expandedTo takes the larger value in each direction, so the dialog grows but never shrinks
    // here: 260x120 with a hint of 300x110 becomes 300x120. This keeps it from jumping as messages
    // change.
    setFixedSize(sizeHint().expandedTo(size()));
}

void CActivityDialog::SetTool(const QString& name) {
    m_pTool->setText(name);
    m_pTool->setVisible(!name.isEmpty());
    setFixedSize(sizeHint().expandedTo(size()));
}

void CActivityDialog::SetProgress(int percent) {
    // A negative value is also the reset between runs: it enables the cancel button again, without
    // which the next run could not be cancelled after a cancelled one.
    if (percent < 0) {
        m_pProgress->hide();
        m_pProgress->setValue(0);
        m_pCancel->setEnabled(true);
    } else {
        // QProgressBar ignores values outside its range, so 120 would leave the bar at its last
        // value.
        m_pProgress->setValue(percent);
        m_pProgress->show();
    }
    setFixedSize(sizeHint().expandedTo(size()));
}

void CActivityDialog::RequestCancel() {
    // The button's enabled state is the only record that a cancel was asked for, and it covers
    // Escape and the close box too.
    if (!m_pCancel->isEnabled()) return;  // asked already
    CToolThread::CancelAll();
    m_pCancel->setEnabled(false);
    SetMessage(QStringLiteral("Cancelling..."));
}

// QDialog's own reject would hide the dialog while the tool is still running.
void CActivityDialog::reject() { RequestCancel(); }

// Only the plug-in hides the dialog, when the run has ended.
void CActivityDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    RequestCancel();
}

CActivityDialogPlugin::CActivityDialogPlugin() = default;

// The QPointer turns null when a parent has already deleted the dialog, and deleting null does
// nothing.
CActivityDialogPlugin::~CActivityDialogPlugin() { delete m_pDialog.data(); }

void CActivityDialogPlugin::GetPluginSetup(CValueMap& setup) { WriteStandardSetup(setup, "DaemonPlugin", "ActivityDialog"); }

void CActivityDialogPlugin::Init(const void*, const CValueMap& params) {
    GuardOperation("CActivityDialogPlugin::Init", [&] {
        CRegistry::Obj().Entry(CValue_Path("tmp/messageidfactory"), true);
        m_message = StringEntry(params, "message", "Please wait");
        m_animation = StringEntry(params, "animation", "");
        m_pDialog = new CActivityDialog(CMainWidget::Get(), nullptr, true, m_message.c_str(),
                                        m_animation.empty() ? nullptr : m_animation.c_str());
    });
}

// Centres by the frame of the main window: a frame of 1000x800 at (100, 100) has its centre at
// (599, 499), so a 260x120 dialog moves to (469, 439). A dialog that is already visible is not
// moved.
void CActivityDialogPlugin::ShowOverMainWindow() {
    // The dialog is made before the main window exists and so has no parent;
    // it opens over the middle of the main window, where the user looks.
    if (!m_pDialog->isVisible() && !m_pDialog->parentWidget())
        if (QWidget* main = CMainWidget::Get(); main && main->isVisible())
            m_pDialog->move(main->frameGeometry().center() - QPoint(m_pDialog->width() / 2, m_pDialog->height() / 2));
    m_pDialog->show();
}

// Answers nothing in the map and ends the dialog's life instead; later messages find m_pDialog
// null.
void CActivityDialogPlugin::GetData(CValueMap&) {
    delete m_pDialog.data();
    m_pDialog = nullptr;
}

void CActivityDialogPlugin::UpdateParameters(const CValueMap& params) {
    GuardOperation(
        "CActivityDialogPlugin::UpdateParameters",
        [&] {
            if (!params.HasEntry(CValue_Key("id"))) return;
            const std::int32_t id = EnvelopeId(params);
            if (id == MessageId(ACTIVITY_START)) {
                if (!m_pDialog) return;
                m_pDialog->SetTool(ToolName(params));
                m_pDialog->SetMessage(QString::fromStdString(m_message));
                // Clears what the previous run left behind before the dialog is shown.
                m_pDialog->SetProgress(-1);
                ShowOverMainWindow();
            } else if (id == MessageId(ACTIVITY_STOP)) {
                // Reset before the dialog is tested, so the next run doesn't open with this run's
                // last message even if there is no dialog now.
                m_message = "Please wait";
                if (!m_pDialog) return;
                m_pDialog->hide();
                m_pDialog->SetMessage(QString::fromStdString(m_message));
                m_pDialog->SetProgress(-1);
            } else if (id == MessageId(ACTIVITY_UPDATE)) {
                const CValue* message = FindPath(params, "data/message");
                if (message) {
                    // Stored even without a dialog or before the start message, which shows
                    // whatever was stored last.
                    m_message = message->String().Str();
                    std::cout << "receiving message: " << m_message << std::endl;
                    if (m_pDialog) m_pDialog->SetMessage(QString::fromStdString(m_message));
                }
                const CValue* progress = FindPath(params, "data/progress");
                if (progress && m_pDialog) m_pDialog->SetProgress(progress->Long());
            } else if (id == MessageId(ON_ACTION)) {
                const CValue* data = params.Entry(CValue_Key("data"), false);
                if (data && data->Type() == typeid(CValueString) && std::string(data->String().Str()) == "popup_activity" &&
                    m_pDialog)
                    ShowOverMainWindow();
            }
        },
        "UNKNOWN EXCEPTION!");
}

}  // namespace TELV::Workbench
