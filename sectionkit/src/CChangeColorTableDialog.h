// The small modal dialog in which the user picks the colour table for the
// slices of a grey or label image.
//
//   SectionKit::CChangeColorTableDialog dlg(viewer, "color dlg", iterator);
//   if (TELV::CDialogHook::Exec(dlg) == QDialog::Accepted) {
//       filter.reset(dlg.GetFilter());      // the caller owns it from now on
//       label->setText(dlg.GetFilterType());
//   }
//
// The dialog always holds a filter, from construction on (grey scale for the
// iterator's bytes per pixel); every choice in the list replaces it. Filters
// replaced by a later choice are freed by the dialog, and so is the last one
// when the dialog ends without acceptance; after acceptance the filter is the
// caller's.
#pragma once

#include <QtWidgets/QDialog>
#include <QtCore/QString>

class QComboBox;
class QPushButton;

namespace SectionKit {

class CChangeColorTableFilter;
class CSliceIterator;

class CChangeColorTableDialog : public QDialog {
    Q_OBJECT

public:
    CChangeColorTableDialog(QWidget* parent, const char* name, CSliceIterator& iterator);
    ~CChangeColorTableDialog() override;

    // The current filter; the caller takes it over after an accepted dialog.
    CChangeColorTableFilter* GetFilter() const { return m_pFilter; }
    // The text of the chosen entry ("Grey Scale" until another is picked).
    QString GetFilterType() const { return m_strFilterType; }
    // The colour-table type of each list entry, in list order.
    static int EntryType(int entry);

    QComboBox* ComboBox() const { return m_pComboBox; }
    QPushButton* OkButton() const { return m_pOkButton; }
    QPushButton* CancelButton() const { return m_pCancelButton; }

private Q_SLOTS:
    // Builds the filter of the entry picked; when the filter refuses the
    // iterator's pixel width ("invalid bpp") the previous one stays and the
    // user is told so.
    void SlotChangeColorTable();

private:
    CSliceIterator& m_iterator;
    CChangeColorTableFilter* m_pFilter = nullptr;
    unsigned short m_nBytesPerPixel = 1;
    QPushButton* m_pCancelButton = nullptr;
    QPushButton* m_pOkButton = nullptr;
    QComboBox* m_pComboBox = nullptr;
    QString m_strFilterType;
};

}  // namespace SectionKit
