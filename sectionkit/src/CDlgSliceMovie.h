// The dialog that asks where a slice movie goes: an AVI file or the base
// name of a numbered picture sequence, the frame duration and whether axes
// and a grid are drawn into the frames.
#pragma once

#include <QtWidgets/QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace SectionKit {

// The form: widgets, object names and texts only.
class CDlgSliceMovie_skel : public QDialog {
    Q_OBJECT
public:
    explicit CDlgSliceMovie_skel(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);
    ~CDlgSliceMovie_skel() override;

    QLabel* textLabel4 = nullptr;
    QLineEdit* m_pFileNameLineEdit = nullptr;
    QPushButton* m_pFileNameButton = nullptr;
    QPushButton* m_pCompressionButton = nullptr;
    QLabel* m_pCompressionLabel = nullptr;
    QLabel* textLabel2 = nullptr;
    QSpinBox* m_pFrameDurationSpinBox = nullptr;
    QCheckBox* m_pDrawAxisCheckBox = nullptr;
    QCheckBox* m_pDrawGridCheckBox = nullptr;
    QFrame* line2 = nullptr;
    QPushButton* buttonOk = nullptr;
    QPushButton* buttonCancel = nullptr;

protected:
    virtual void languageChange();
};

class CDlgSliceMovie_impl : public CDlgSliceMovie_skel {
    Q_OBJECT
public:
    explicit CDlgSliceMovie_impl(QWidget* parent = nullptr, const char* name = nullptr, bool modal = true);
    ~CDlgSliceMovie_impl() override;

    // The file dialog's type list: the picture sequence first, then the video.
    static const char* const c_szFileTypes;

public Q_SLOTS:
    // A save-mode file dialog for the sequence base name or the AVI file.
    void SlotSelectFile();
    // "Start" is enabled exactly while a name is given.
    void SlotFileNameChanged(const QString& text);
};

// The line "<function>: Saving '<file>' ... " shown in the main window's
// status bar while a file is written, completed with "ok" or "failed" on
// standard output and in the status bar when the report ends.
class CFileActionReport {
public:
    CFileActionReport(const QString& function, const QString& fileName, bool loading = false);
    ~CFileActionReport();
    void SetSuccess(bool ok = true) { m_bSuccess = ok; }
    QString Text() const { return m_text; }

private:
    QString m_text;
    bool m_bSuccess = false;
};

}  // namespace SectionKit
