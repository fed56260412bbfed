/*
 * Asks for the contents and then the target of a CSV export in two dialogs, and writes the focused
 * image there. OnParameters keeps a pointer to the focused document, and Run works from that
 * pointer rather than from the map it is handed, so the parameters have to arrive before a run. A
 * missing document, text label or image, or a cancelled dialog, ends the run quietly, while a file
 * that fails to open or close throws. WriteImageCsv uses no dialog or plugin state and takes the
 * name to put into its exceptions from the caller.
 */
#include "algpak_xelo/CImageToCsvPlugin.h"

#include <string>
#include <typeinfo>

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

#include "algpak_xelo/Savers/COverrideCursorGuard.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Io/CsvOstream.h"

namespace Xelo {

namespace {

constexpr const char* c_sName = "ImageToCsvPlugin";

// The options dialog.
class CDialogParameter : public QDialog {
public:
    // The widgets get a parent and the button row is handed to the outer layout, so Qt deletes
    // them with the dialog and the three member pointers own nothing.
    explicit CDialogParameter(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("CDialogParameter"));
        setModal(true);
        setWindowTitle(QStringLiteral("Image To Csv File"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(11, 11, 11, 11);
        layout->setSpacing(6);
        auto* group = new QGroupBox(this);
        auto* column = new QVBoxLayout(group);
        column->setContentsMargins(11, 11, 11, 11);
        column->setSpacing(6);
        m_pImageData = new QCheckBox(QStringLiteral("Include Image Data?"), group);
        m_pBackground = new QCheckBox(QStringLiteral("Include Background Voxel?"), group);
        m_pAttributes = new QCheckBox(QStringLiteral("Include Image Attributes?"), group);
        for (QCheckBox* box : {m_pImageData, m_pBackground, m_pAttributes}) column->addWidget(box, 0, Qt::AlignTop);
        // Each dialog starts from these values; an earlier choice kept in m_options is not fed
        // back.
        m_pImageData->setChecked(true);
        m_pBackground->setChecked(true);
        m_pAttributes->setChecked(false);
        layout->addWidget(group);
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addItem(new QSpacerItem(250, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto* ok = new QPushButton(QStringLiteral("&Ok"), this);
        ok->setShortcut(QKeySequence(QStringLiteral("Alt+O")));
        ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
        cancel->setShortcut(QKeySequence(QStringLiteral("Alt+C")));
        row->addWidget(ok);
        row->addWidget(cancel);
        layout->addLayout(row);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // Takes the larger value in each direction: a hint of 300 x 200 gives 458 x 200.
        resize(minimumSizeHint().expandedTo(QSize(458, 159)));
    }

    // The values follow the field order of StImageCsvOptions, attributes before background, not
    // the order of the boxes on screen. All three are bool, so a swap would compile unnoticed.
    StImageCsvOptions Options() const {
        return {m_pImageData->isChecked(), m_pAttributes->isChecked(), m_pBackground->isChecked()};
    }

private:
    QCheckBox* m_pImageData;
    QCheckBox* m_pBackground;
    QCheckBox* m_pAttributes;
};

}  // namespace

void WriteImageCsv(const std::string& path, const TELV::CImage& image, const StImageCsvOptions& options,
                   const char* function) {
    // The old file stays until the new one is written whole (a device such
    // as a terminal is written as it is).
    TELV::CAtomicOStream file(path, TELV::CAtomicOStream::c_writeDevicesInPlace);
    if (!file.is_open())
        throw TELV::CException(function, TELV::CString("Can't open file '%1'.").Arg(TELV::CString(path)).Str(),
                               nullptr);
    CCsvOStreamImage writer(file, CCsvOStream::s_cValueDelimiter, CCsvOStream::s_cStringDelimiter);
    // Either state is sent explicitly for each option, so the writer's own defaults do not matter,
    // and all of them go in before the image does.
    if (options.imageData)
        writer << CCsvOStreamImage::ImageData();
    else
        writer << CCsvOStreamImage::NoImageData();
    if (options.imageAttributes)
        writer << CCsvOStreamImage::ImageAttributes();
    else
        writer << CCsvOStreamImage::NoImageAttributes();
    if (options.backgroundVoxels)
        writer << CCsvOStreamImage::IncludeBackgroundVoxel();
    else
        writer << CCsvOStreamImage::NoBackgroundVoxel();
    writer << image;
    // Buffered output may reach the disk only on closing, so a write error can first show here.
    if (!file.Close())
        throw TELV::CException(
            function,
            TELV::CString("Error while writing file '%1'. No space left on device?").Arg(TELV::CString(path)).Str(),
            nullptr);
}

std::string ImageCsvSuggestedName(const std::string& label) {
    // The size test comes first because size() - 3 would wrap around for shorter labels. The match
    // is case-sensitive and ignores the dot: "cells.csv" and "cellscsv" stay, "cells.CSV" becomes
    // "cells.CSV.csv".
    const bool csv = label.size() >= 3 && label.compare(label.size() - 3, 3, "csv") == 0;
    return csv ? label : label + ".csv";
}

CImageToCsvPlugin::CImageToCsvPlugin() : CXeloToolFrame(c_sName) {}
CImageToCsvPlugin::~CImageToCsvPlugin() = default;

// Both arguments are ignored. The document is only pointed to, so forgetting it here deletes
// nothing.
void CImageToCsvPlugin::Init(const void*, const TELV::CValueMap&) {
    m_pDocument = nullptr;
    m_options = StImageCsvOptions{true, true, true};
}

void CImageToCsvPlugin::DeleteData() { Init(nullptr, TELV::CValueMap()); }

bool CImageToCsvPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    // Any image: neither its dimensions nor its pixel type are tested here.
    return FocusedImageForTest(data) != nullptr;
}

void CImageToCsvPlugin::OnParameters(const TELV::CValueMap& data) {
    const TELV::CValue_Path focused(c_szFocusedPath);
    // Without a focused entry, or with one that holds no value map, m_pDocument stays as it was.
    if (!data.HasEntry(focused)) return;
    if (TELV::CValueMap* document = TELV::UnwrapPointer<TELV::CValueMap>(data.Entry(focused)))
        m_pDocument = document;
}

void CImageToCsvPlugin::Run(TELV::CValueMap&) {
    if (m_pDocument == nullptr) return;
    const TELV::CValue* label = m_pDocument->Entry("label");
    // The null test has to come first, as Type() is called on the entry.
    if (label == nullptr || label->Type() != typeid(TELV::CValueString)) return;
    const TELV::CValue* content = m_pDocument->Entry("content");
    const TELV::CImage* image = content ? TELV::UnwrapPointer<TELV::CImage>(content) : nullptr;
    if (image == nullptr) return;
    const std::string name = ImageCsvSuggestedName(label->String().Str());

    QWidget* main = TELV::CMainWidget::Get();
    StImageCsvOptions options;
    {
        // The inner scope destroys the options dialog before the file dialog opens; only the plain
        // options struct outlives it.
        CDialogParameter dialog(main);
        if (TELV::CDialogHook::Exec(dialog) != QDialog::Accepted) return;
        options = dialog.Options();
    }
    // Stored once the dialog is accepted, even if no file follows; a cancelled dialog leaves the
    // previous options.
    m_options = options;
    // Background voxels only qualify the image data, so that box alone gives nothing to write.
    if (!options.imageData && !options.imageAttributes) return;
    TELV::CFileDialog files(main);
    if (!files.GetSaveFileName(name, "Comma Separated Values (*.csv)", TELV::CFileDialog::SAVE_OVERWRITE)) return;
    // Created after both dialogs are done, and destroyed on leaving Run even when the writing
    // throws.
    COverrideCursorGuard wait;
    WriteImageCsv(files.FilePath(), *image, options, c_sName);
}

void CImageToCsvPlugin::OnFailure(const char*) { ReportFailure(); }

}  // namespace Xelo
