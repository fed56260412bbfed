/*
 * Lays out the modal colour table chooser and keeps a CChangeColorTableFilter in step with the
 * entry the user picks. The constructor fills the list from c_entries, connects the signals and
 * makes the grey scale filter, so GetFilter has an object even when the user accepts at once. Each
 * pick runs SlotChangeColorTable, which turns the list position into a table type through
 * EntryType and swaps the filter. The dialog's result then decides who frees the last filter.
 */
#include "sectionkit/CChangeColorTableDialog.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include "korlib2core/System/CException.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CSliceIterator.h"

#if __has_include("korgui/CDialogHook.h")
#include "korgui/CDialogHook.h"
// Set where the hook header exists; SlotChangeColorTable then shows its warning through
// CDialogHook instead of a plain QMessageBox.
#define SECTIONKIT_HAVE_DIALOG_HOOK 1
#endif

namespace SectionKit {

namespace {

struct StEntry {
    const char* text;
    int type;
};

// The position in this array is the list position, and the type is the number
// CChangeColorTableFilter understands. The two differ after the first entry: position 1 is type 2.
// The filter's types 1 and 9 are not offered here.
constexpr StEntry c_entries[] = {{"Grey Scale", 0},
                                 {"125 Colors (for label images)", 2},
                                 {"Power Spectrum (blue->red)", 3},
                                 {"Power Spectrum (red->blue)", 4},
                                 {"Rainbow", 5},
                                 {"Red Scale", 6},
                                 {"Green Scale", 7},
                                 {"Blue Scale", 8}};

}  // namespace

// Returns -1 for a position outside the list, which includes the -1 a combo box reports when
// nothing is selected. Position 4 gives 5, the rainbow table.
int CChangeColorTableDialog::EntryType(int entry) {
    if (entry < 0 || entry >= int(std::size(c_entries))) return -1;
    return c_entries[entry].type;
}

CChangeColorTableDialog::CChangeColorTableDialog(QWidget* parent, const char* name, CSliceIterator& iterator)
    : QDialog(parent), m_iterator(iterator) {
    setObjectName(QString::fromUtf8(name ? name : ""));
    setModal(true);
    setWindowTitle(QStringLiteral("Change Color Table"));

    auto* base = new QVBoxLayout(this);
    base->setObjectName(QStringLiteral("baselayout"));
    base->setContentsMargins(10, 10, 10, 10);
    base->setSpacing(10);

    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("     "), this));
    row->addWidget(new QLabel(QStringLiteral("Color Table:        "), this));
    row->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pComboBox = new QComboBox(this);
    m_pComboBox->setObjectName(QStringLiteral("imagetypebox"));
    // Items must go in with the order of c_entries, because EntryType looks the type up by
    // position, not by the item data stored here.
    for (const StEntry& e : c_entries) m_pComboBox->addItem(QString::fromUtf8(e.text), e.type);
    row->addWidget(m_pComboBox);
    row->addWidget(new QLabel(QStringLiteral("     "), this));
    base->addLayout(row);

    base->addLayout(new QHBoxLayout());

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    base->addWidget(line);

    auto* buttons = new QHBoxLayout();
    buttons->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pOkButton = new QPushButton(QStringLiteral("Ok"), this);
    m_pOkButton->setObjectName(QStringLiteral("okbtn"));
    m_pOkButton->setDefault(true);
    buttons->addWidget(m_pOkButton);
    m_pCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancelButton->setObjectName(QStringLiteral("cancelbtn"));
    buttons->addWidget(m_pCancelButton);
    base->addLayout(buttons);

    connect(m_pCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pOkButton, &QPushButton::clicked, this, &QDialog::accept);
    // textActivated is emitted for a user's choice only, so the setCurrentIndex calls below and in
    // the slot do not run the slot again.
    connect(m_pComboBox, &QComboBox::textActivated, this, &CChangeColorTableDialog::SlotChangeColorTable);

    m_pComboBox->setCurrentIndex(0);
    m_strFilterType = m_pComboBox->itemText(0);
    m_nBytesPerPixel = m_iterator.GetBytesPerPixel();
    // Type 0 needs no palette, so the width check in SetPalette is not reached and this filter can
    // be built for any pixel width.
    m_pFilter = new CChangeColorTableFilter(0, static_cast<unsigned char>(m_nBytesPerPixel));
}

CChangeColorTableDialog::~CChangeColorTableDialog() {
    // After acceptance the filter belongs to the caller.
    if (result() != QDialog::Accepted) delete m_pFilter;
}

void CChangeColorTableDialog::SlotChangeColorTable() {
    const int entry = m_pComboBox->currentIndex();
    const int type = EntryType(entry);
    if (type < 0) return;
    const QString previous = m_strFilterType;
    m_strFilterType = m_pComboBox->itemText(entry);
    m_nBytesPerPixel = m_iterator.GetBytesPerPixel();
    try {
        // The new filter is complete before the old one is deleted. If the constructor throws,
        // m_pFilter still points to a live object that GetFilter can hand out.
        auto* filter = new CChangeColorTableFilter(static_cast<unsigned char>(type),
                                                   static_cast<unsigned char>(m_nBytesPerPixel));
        delete m_pFilter;
        m_pFilter = filter;
    } catch (const TELV::CException& e) {
        // Palette tables need 1, 2 or 4 bytes per pixel; the previous filter
        // stays, and so do its name and its entry in the list.
        m_strFilterType = previous;
        // Finding the entry by its text works because the texts in c_entries are all different.
        m_pComboBox->setCurrentIndex(m_pComboBox->findText(previous));
        const QString text = QString::fromUtf8(e.FormattedWhat());
#ifdef SECTIONKIT_HAVE_DIALOG_HOOK
        TELV::CDialogHook::Message(this, QMessageBox::Warning, QStringLiteral("Change Color Table"), text,
                                   QMessageBox::Ok, QMessageBox::Ok);
#else
        QMessageBox::warning(this, QStringLiteral("Change Color Table"), text);
#endif
    }
}

}  // namespace SectionKit
