/*
 * Lets the user edit the header of the focused image in a modal dialog. OnParameters remembers the
 * document, and Run fills the form from its image, shows it and writes the fields back into that
 * same image. Only a confirmed and successful write lists the document as updated; cancelling
 * leaves both image and result as they were. The pixels are not touched.
 */
#include "algpak_xelo/CPexaHeaderPlugin.h"

#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

#include "korgui/CDialogHook.h"
#include "korgui/CTypedFields.h"
#include "korgui/CHeaderFieldsWidget.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"

// The header dialog's form: the header-fields widget above a row of a
// spacer, "OK" (the default button) and "Cancel".
class PexaHeaderDialog : public QDialog {
public:
    // Widgets and layouts become children of the dialog and are deleted with it, so the raw
    // pointers below must not be deleted separately.
    explicit PexaHeaderDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                              Qt::WindowFlags flags = Qt::WindowFlags())
        : QDialog(parent, flags) {
        setObjectName(QString::fromLatin1(name ? name : "PexaHeaderDialog"));
        setModal(modal);
        PexaHeaderDialogLayout = new QVBoxLayout(this);
        PexaHeaderDialogLayout->setObjectName(QStringLiteral("PexaHeaderDialogLayout"));
        PexaHeaderDialogLayout->setContentsMargins(11, 11, 11, 11);
        PexaHeaderDialogLayout->setSpacing(6);
        headerFieldsWidget = new TELV::CHeaderFieldsWidget(this, "headerFieldsWidget");
        headerFieldsWidget->setObjectName(QStringLiteral("headerFieldsWidget"));
        PexaHeaderDialogLayout->addWidget(headerFieldsWidget);
        layout2 = new QHBoxLayout();
        layout2->setObjectName(QStringLiteral("layout2"));
        layout2->setContentsMargins(0, 0, 0, 0);
        layout2->setSpacing(6);
        // The expanding spacer takes up the spare width and keeps both buttons at the right edge.
        layout2->addItem(new QSpacerItem(369, 16, QSizePolicy::Expanding, QSizePolicy::Minimum));
        okButton = new QPushButton(this);
        okButton->setObjectName(QStringLiteral("okButton"));
        okButton->setDefault(true);
        layout2->addWidget(okButton);
        cancelButton = new QPushButton(this);
        cancelButton->setObjectName(QStringLiteral("cancelButton"));
        layout2->addWidget(cancelButton);
        PexaHeaderDialogLayout->addLayout(layout2);
        // The texts need existing buttons, and they must be set before the resize because the
        // minimum size depends on them.
        languageChange();
        resize(QSize(577, 579).expandedTo(minimumSizeHint()));
        connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
        // accept() is virtual, so a click on OK runs the override of the derived dialog with its
        // field check.
        connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    }

    // Kept for the form's interface; nothing is connected to it.
    void onComboUnitTextChanged(const QString&) {
        qWarning("PexaHeaderDialog::onComboUnitTextChanged(const QString&): Not implemented yet");
    }

    // Can be called again to renew the texts, but only once both buttons exist.
    void languageChange() {
        setWindowTitle(Tr("Header Fields"));
        okButton->setText(Tr("OK"));
        cancelButton->setText(Tr("Cancel"));
    }

    QVBoxLayout* PexaHeaderDialogLayout;
    TELV::CHeaderFieldsWidget* headerFieldsWidget;
    QHBoxLayout* layout2;
    QPushButton* okButton;
    QPushButton* cancelButton;

private:
    // Without an application object the text is shown untranslated.
    static QString Tr(const char* text) {
        return QCoreApplication::instance() ? QCoreApplication::translate("PexaHeaderDialog", text)
                                            : QString::fromLatin1(text);
    }
};

namespace TELV {
class CPexaHeaderDialog : public PexaHeaderDialog {
public:
    using PexaHeaderDialog::PexaHeaderDialog;
    // A spacing the field cannot hold (negative, no number) is refused with
    // its range; the dialog stays open with the text as typed.
    void accept() override {
        if (AcceptTypedFields(*this)) PexaHeaderDialog::accept();
    }
};
}  // namespace TELV

namespace Xelo {

namespace {
constexpr const char* c_sName = "HeaderEditPlugin";
}

CPexaHeaderPlugin::CPexaHeaderPlugin() : CXeloToolFrame(c_sName) {}
CPexaHeaderPlugin::~CPexaHeaderPlugin() = default;

// Any pixel type and dimension will do, since only header fields are edited.
bool CPexaHeaderPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    return FocusedImageForTest(data) != nullptr;
}

// Rethrows the exception being handled to find its type, so it may only be called from within a
// catch block; with no active exception the program would terminate. Exceptions other than
// CException are dropped silently.
void CPexaHeaderPlugin::OnRefusal() {
    try {
        throw;
    } catch (const TELV::CException& e) {
        std::cout << e.what() << std::endl;
    } catch (...) {
    }
}

// Goes straight to OnParameters without the base class's handling; the document is the only thing
// this tool takes from the map.
void CPexaHeaderPlugin::UpdateParameters(const TELV::CValueMap& data) { OnParameters(data); }

void CPexaHeaderPlugin::OnParameters(const TELV::CValueMap& data) {
    const TELV::CValue_Path focused(c_szFocusedPath);
    if (!data.HasEntry(focused)) return;
    const TELV::CValue* entry = data.Entry(focused);
    // The type must match exactly before the entry is unwrapped; otherwise the earlier document
    // stays.
    if (entry->Type() != typeid(TELV::CValuePointer<TELV::CValueMap>)) return;
    // The pointer is not owned: the document has to live until Run is done with it. The const is
    // cast away because Run edits its image in place.
    m_pDocument = const_cast<TELV::CValueMap*>(TELV::UnwrapPointer<TELV::CValueMap>(entry));
}

void CPexaHeaderPlugin::Run(TELV::CValueMap& result) {
    // No document means nothing to edit and no error, but a document without an image is refused
    // below.
    if (m_pDocument == nullptr) return;
    const TELV::CValue* content = m_pDocument->Entry("content");
    auto* image = content ? const_cast<TELV::CImage*>(TELV::UnwrapPointer<TELV::CImage>(content)) : nullptr;
    if (image == nullptr) Throw("Document contained no image.");
    auto dialog = std::make_unique<TELV::CPexaHeaderDialog>();
    try {
        dialog->headerFieldsWidget->ReadAttributesFromImage(*image);
        if (TELV::CDialogHook::Exec(*dialog) != QDialog::Accepted) return;
        // When the widget reports that it could not write, the run ends without an update entry.
        if (!dialog->headerFieldsWidget->WriteAttributesToImage(*image)) return;
    } catch (const std::string& text) {
        // The widget reports a broken unit configuration by its text.
        Throw(text);
    }
    auto* update = new TELV::CValueVector();
    // The entry points to the document that was edited, not to a new one.
    update->PushBack(new TELV::CValuePointer<TELV::CValueMap>(m_pDocument));
    result.SetEntry("output/documents/update", update);
}

}  // namespace Xelo
