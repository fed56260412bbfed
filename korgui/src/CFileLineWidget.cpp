/*
 * Builds a row of line edit and browse button and runs the dialog that the mode given at
 * construction calls for. The line edit's text is the one place where the choice is kept:
 * filename() reads it, while setFilename() and a successful dialog overwrite it. A dialog call
 * that reports no choice leaves the text as it was.
 */
#include "korgui/CFileLineWidget.h"

#include <exception>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/CException.h"

namespace TELV {

CFileLineWidget::CFileLineWidget(const QString& fileName, const QString& filter, EnDialogMode mode, QWidget* parent,
                                 const char* name)
    : QWidget(parent), dialogMode(mode), fileFilter(filter) {
    if (name) setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lineEdit = new QLineEdit(this);
    layout->addWidget(lineEdit, 0);
    browseButton = new QPushButton(QStringLiteral("..."), this);
    // A small button beside the name, not a full-width push button.
    browseButton->setMaximumWidth(browseButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 2 + 16);
    layout->addWidget(browseButton, 0);
    connect(browseButton, &QPushButton::clicked, this, &CFileLineWidget::SlotOpenFileDialog);
    lineEdit->setText(fileName);
}

CFileLineWidget::~CFileLineWidget() = default;

// In OPEN_MULTIPLE_FILES mode this is the whole comma-joined list, so a caller has to split it.
QString CFileLineWidget::filename() const { return lineEdit ? lineEdit->text() : QString(); }

void CFileLineWidget::setFilename(QString fileName) { lineEdit->setText(fileName); }

void CFileLineWidget::SlotOpenFileDialog() {
    // The slot runs from the button's signal: nothing may travel on into the
    // event loop, so a failure of the dialog (a malformed type list) is shown.
    try {
        CFileDialog dialog(this);
        const std::string filter = fileFilter.toStdString();
        switch (dialogMode) {
            case OPEN_FILE:
                if (dialog.GetOpenFileName(filter, CFileDialog::UseWorkingDir))
                    lineEdit->setText(QString::fromStdString(dialog.FilePath()));
                break;
            case SAVE_FILE:
                // Only saving hands the current text to the dialog, as the proposed name; both
                // open modes pass just the filter and the working directory flag.
                if (dialog.GetSaveFileName(lineEdit->text().toStdString(), filter, CFileDialog::SAVE_OVERWRITE))
                    lineEdit->setText(QString::fromStdString(dialog.FilePath()));
                break;
            case OPEN_MULTIPLE_FILES:
                // This call reports a count, not a bool: 0 leaves the text alone, while two files
                // "a" and "b" become "a,b".
                if (dialog.GetOpenFileNames(filter, CFileDialog::UseWorkingDir) != 0)
                    lineEdit->setText(dialog.FilePathsAsQStringList().join(QLatin1Char(',')));
                break;
        }
    } catch (const CException& ex) {
        // CException has its own handler because its message comes from FormattedWhat(), not from
        // what().
        CDialogHook::Message(this, QMessageBox::Warning, QStringLiteral("File selection failed"),
                             QString::fromUtf8(ex.FormattedWhat()), QMessageBox::Ok, QMessageBox::Ok);
    } catch (const std::exception& ex) {
        CDialogHook::Message(this, QMessageBox::Warning, QStringLiteral("File selection failed"),
                             QString::fromUtf8(ex.what()), QMessageBox::Ok, QMessageBox::Ok);
    }
}

} // namespace TELV
