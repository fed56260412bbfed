#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QLineEdit;
class QPushButton;

namespace TELV {

// A row that asks for one file name (or a list of them): a line edit with the
// name and a "..." button that opens CFileDialog and puts the choice into the
// line edit. Typed text is taken unchecked.
class CFileLineWidget : public QWidget {
    Q_OBJECT
public:
    enum EnDialogMode { OPEN_FILE = 0, SAVE_FILE = 1, OPEN_MULTIPLE_FILES = 2 };

    CFileLineWidget(const QString& fileName, const QString& filter, EnDialogMode mode, QWidget* parent = nullptr,
                    const char* name = nullptr);
    ~CFileLineWidget() override;

    QString filename() const;
    void setFilename(QString fileName);

    QLineEdit* LineEdit() const { return lineEdit; }
    QPushButton* BrowseButton() const { return browseButton; }

protected Q_SLOTS:
    void SlotOpenFileDialog();

private:
    QLineEdit* lineEdit = nullptr;
    QPushButton* browseButton = nullptr;
    EnDialogMode dialogMode;
    QString fileFilter;
};

} // namespace TELV
