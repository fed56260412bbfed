/*
 * Imports a raw volume by guessing its layout from the file, letting the user correct it in a
 * dialog and reading the chosen region. GetData opens the file, stores the guess in Parameters()
 * and has FillForm show it before the dialog runs. Edits return through GuessFromForm, which
 * guesses anew around the values the user fixed and fills the form again; each fill ends in the
 * memory estimate, the error markers and the preview. Import finally takes the region from the
 * sliders. The methods share Parameters(), the m_nState bits and m_pForm, which is null outside
 * GetData, so most of them test it first.
 */
#include "wigpak_files/Plugins/RawImageLoader.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include "Xelo/Utils/PointOperationsImpl.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CHeaderFieldsWidget.h"
#include "korgui/CMainWidget.h"
#include "korgui/CNoNewLinesTextEdit.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CNavigator3dWidget.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "wigpak_files/Common/FileFrame.h"
#include "wigpak_files/Common/LargeFile.h"
#include "wigpak_files/Plugins/RawForm.h"

namespace TELV {

namespace {

const char* const c_szFilter = "Raw binary data (*.raw *.bin *.vol *.rec *.rek *.dat);;Raw binary data (*.*)";

// Values above 1 become 1, all others 0.
template <class T>
struct StBinaryNormaliser {
    // For bytes, 0 and 1 give 0, while 2 and 255 give 1.
    void operator()(T& target, T source) const { target = source > T(1) ? T(1) : T(0); }
};
// No bool exceeds 1, so the same rule gives false for either input.
template <>
struct StBinaryNormaliser<bool> {
    void operator()(bool& target, bool) const { target = false; }
};

// The parameters as the form shows them.
struct StShown {
    std::int32_t width = 0, height = 0, depth = 0, offset = 0, type = 0, locality = 0;
    bool widthFirst = true, ascii = false, isSigned = false, swap = false;

    // Takes a snapshot: a later change to the map is not seen here, so each method builds its own
    // StShown when it needs current values.
    explicit StShown(const CValueMap& p) {
        RawParams::Long(p, "ImageWidth", width);
        RawParams::Long(p, "ImageHeight", height);
        RawParams::Long(p, "ImageDepth", depth);
        RawParams::Long(p, "DataOffset", offset);
        RawParams::Long(p, "ImageType", type);
        RawParams::Long(p, "ImageLocality", locality);
        RawParams::Bool(p, "WidthFirst", widthFirst);
        RawParams::Bool(p, "isASCII", ascii);
        RawParams::Bool(p, "isSigned", isSigned);
        RawParams::Bool(p, "SwapEndianess", swap);
    }
};

// Empty text, text that is no integer and numbers beyond 64 bits all give 0. Larger than 32 bits
// is clamped, so 3000000000 becomes 2147483647.
std::int32_t ReadNumber(const QLineEdit* field) {
    bool ok = false;
    const qlonglong v = field->text().trimmed().toLongLong(&ok);
    if (!ok) return 0;
    return static_cast<std::int32_t>(std::max<qlonglong>(INT32_MIN, std::min<qlonglong>(v, INT32_MAX)));
}

// Clamps to 0..INT32_MAX, so the last index of an empty axis, 0 - 1, becomes 0 and not a negative
// widget maximum.
int ToInt(std::int64_t v) { return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(v, INT32_MAX))); }

std::string FormatG(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
CRawImageLoader::CRawImageLoader() = default;

// The filter is not part of DeletePreview, because it outlives single previews; it is freed here,
// in Init or when CreatePreview installs another.
CRawImageLoader::~CRawImageLoader() {
    DeletePreview();
    delete m_pPreviewFilter;
}

// The order matters: the drawer lets go first, then the iterator is freed, then the image that the
// iterator was built on. The pointers are set to null so that the method can run repeatedly, as it
// does in GetData and later in the destructor.
void CRawImageLoader::DeletePreview() {
    if (m_pForm != nullptr) m_pForm->PreviewSlice->ResetWidget();
    delete m_pPreviewIterator;
    m_pPreviewIterator = nullptr;
    delete m_pPreviewImage;
    m_pPreviewImage = nullptr;
}

void CRawImageLoader::GetPluginSetup(CValueMap& setup) { setup = m_Setup; }

// Both arguments are ignored. The drawer drops the filter before it is deleted, so it is not left
// with a dangling pointer.
void CRawImageLoader::Init(const void*, const CValueMap&) {
    DeletePreview();
    if (m_pForm != nullptr) m_pForm->PreviewSlice->ResetFilter();
    delete m_pPreviewFilter;
    m_pPreviewFilter = nullptr;
}

// Counts the installed memory, not what is free at the moment: 4194304 pages of 4096 bytes give
// 16384. If sysconf fails the result is 0, and UpdateMemoryRequirements then takes any positive
// size as too large.
std::uint64_t CRawImageLoader::PhysicalMemoryMB() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 1048576u;
}

// Works in place, with the image as both source and target. Whatever is not stored as bool is
// accessed as bytes, so callers must pass binary images only.
void CRawImageLoader::NormaliseBinary(CImage* image) {
    if (image == nullptr) return;
    if (image->Type().CppTypeInfo() == typeid(bool)) {
        StBinaryNormaliser<bool> rule;
        Xelo::CPointOperations::Transform<bool, bool>(*image, *image, rule);
    } else {
        StBinaryNormaliser<std::uint8_t> rule;
        Xelo::CPointOperations::Transform<std::uint8_t, std::uint8_t>(*image, *image, rule);
    }
}

// ---------------------------------------------------------------------------
void CRawImageLoader::GetData(CValueMap& result) {
    // Deletes the form on every way out of the try block, whether by cancel, success or exception,
    // and before the catch handler runs. Setting m_pForm to null turns later calls of the form
    // methods into no-ops.
    struct StFormReset {
        CRawImageLoader& loader;
        ~StFormReset() {
            if (loader.m_pForm != nullptr) loader.m_pForm->PreviewSlice->ResetWidget();
            delete loader.m_pForm;
            loader.m_pForm = nullptr;
        }
    };
    std::string path;
    try {
        CFileDialog dialog(CMainWidget::Get());
        if (!dialog.GetOpenFileName(c_szFilter, CFileDialog::UseWorkingDir)) return;
        path = dialog.FilePath();
        if (path.empty()) return;
        // One open, without blocking on a FIFO; the guesses, the preview and
        // the import read that descriptor.
        OpenFile(path);
        m_bUpdating = false;
        CValueMap guess;
        // The map goes in empty, so nothing counts as fixed by the user; GuessFromForm calls the
        // same function with the fixed values already entered.
        GuessParameters(guess, m_nFileSize, m_sFileName);
        Parameters() = guess;
        // Must be known before FillForm, whose memory estimate compares against it.
        m_nMemoryMB = PhysicalMemoryMB();

        // Declared before the form is created, so that an exception during the setup below still
        // releases it.
        StFormReset reset{*this};
        m_pForm = new CRawForm(nullptr, path.c_str(), true);
        m_pForm->setWindowTitle(QString::fromStdString(path));
        m_pForm->SetLoader(this);
        m_pForm->SetHeaderLimit(m_nFileSize);
        m_pForm->PreviewSlice->ResetWidget();
        m_pForm->headerFieldsWidget->historyText->setPlainText(
            QString::fromStdString(CString("Raw Data File Name: %1").Arg(Files::FileNameOf(path)).Str()));
        m_pForm->headerFieldsWidget->SetSpacings(1, 1, 1);
        FillForm();
        // Blocks until the dialog closes; meanwhile the slots of the form call back into this
        // loader and change Parameters().
        const int answer = CDialogHook::Exec(*m_pForm);
        // The preview goes before the import, so its slice takes no memory while the volume loads.
        // The form must stay, since Import still reads its sliders and header fields.
        DeletePreview();
        if (answer != QDialog::Accepted) return;
        Import(result);
    } catch (const CException& e) {
        // The path is still empty here if the file dialog itself failed. Exceptions of other types
        // pass through without this text.
        const std::string text = std::string(CString("Could not load image '%1'").Arg(path).Str()) + "\nWhy: " + std::string(e.what());
        std::cerr << "RawImage Load Error: " << text << std::endl;
        throw CException("RawImage Load Error", text.c_str(), nullptr);
    }
}

// Needs a live m_pForm. Any failure is thrown, and result is written only by the last statement.
void CRawImageLoader::Import(CValueMap& result) {
    CRawForm& form = *m_pForm;
    CSize crop(form.xCropSlider->value(), form.yCropSlider->value(), form.zCropSlider->value());
    CSize offset(form.xOffsetSlider->value(), form.yOffsetSlider->value(), form.zOffsetSlider->value());
    CWaitCursor cursor;
    CStatusMessageGuard guard(false, "RawImageLoader", m_sFileName.c_str());

    const StShown p(Parameters());
    // The sliders follow the axes as displayed, and FillForm shows depth as x when WidthFirst is
    // false. Swapping returns to width, height, depth: with width 100 and depth 30, a full crop of
    // x = 30 and z = 100 becomes x = 100 and z = 30.
    if (!p.widthFirst) {
        std::swap(crop.x, crop.z);
        std::swap(offset.x, offset.z);
    }
    // The dialog offers "&Open" only for consistent parameters; a caller that
    // accepts it anyway gets the reason instead of a load.
    if (State() & (c_nInvalidGeometry | c_nHeaderTooLong))
        throw CException(TELV_EXLOC0("CRawImageLoader::GetData"),
                         "The raw parameters are inconsistent: check the marked entries.");
    const CSize extents(p.width, p.height, p.depth);
    // The result is compared as a count of numbers for an ASCII file and as a count of bytes for a
    // binary one.
    const std::int64_t needed = RequiredFileUnits(offset, crop, extents);
    if (m_bASCII) {
        IImage::CType detected(IMAGE_UNKNOWN);
        // Type 2 stands in when no ASCII type was detected. The length divided by the bytes per
        // pixel gives the count of numbers, so 2000 bytes at 2 per pixel are 1000; the lower bound
        // of 1 prevents a division by zero.
        TypeFromID(m_nAsciiType != 0 ? m_nAsciiType : 2, detected);
        const std::int64_t numbers = m_nAsciiLength / std::max<std::int64_t>(1, detected.BytesPerPixel());
        if (needed > numbers)
            throw CException(TELV_EXLOC0("CRawImageLoader::GetData"),
                             CString("The selected region needs %1 numbers, but the file holds only %2.")
                                 .Arg(std::to_string(needed))
                                 .Arg(std::to_string(numbers))
                                 .c_str());
    } else if (needed > m_nFileSize) {
        throw CException(TELV_EXLOC0("CRawImageLoader::GetData"),
                         CString("The selected region needs %1 bytes, but the file holds only %2.")
                             .Arg(std::to_string(needed))
                             .Arg(std::to_string(m_nFileSize))
                             .c_str());
    }

    // Mirrors the menu item when depth comes first, so item 1 becomes 4. SetLocality uses the same
    // rule for the navigator, and the two must stay in step or the import differs from the
    // orientation shown.
    const unsigned int orientation = p.widthFirst ? static_cast<unsigned>(p.locality) : 5u - static_cast<unsigned>(p.locality);
    IImage::CType type(IMAGE_UNKNOWN);
    TypeFromID(p.type, type);
    std::unique_ptr<CImage> image(
        LoadImage(type, offset, crop, extents, GetOrientationFromID(orientation), p.isSigned, p.swap));
    if (image->Type() == IMAGE_BINARY_FG || image->Type() == IMAGE_BOOL) NormaliseBinary(image.get());
    // A non-null result replaces the loaded image, which is then freed; null means the loaded
    // image is kept.
    if (CImage* processed = CImageFormatPexa3d::ImageLoadingPostProcessing(*image, 0)) image.reset(processed);

    // Reached only after loading and post-processing; an exception before this point leaves the
    // guard without success.
    guard.SetSuccess();
    const std::string label = Files::FileNameOf(m_sFileName);
    form.headerFieldsWidget->WriteAttributesToImage(*image);
    image->Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(label));
    Files::AnswerLoaded(result, label, std::move(image));
}

// ---------------------------------------------------------------------------
void CRawImageLoader::GuessFromForm() {
    // FillForm changes widgets while m_bUpdating is set; signals from those changes must not start
    // another guess from a half-filled form.
    if (m_bUpdating || m_pForm == nullptr) return;
    CRawForm& f = *m_pForm;
    CValueMap p;
    // Only enabled entries go into the map. A disabled one is left out, which leaves its value
    // open for GuessParameters.
    if (f.heightFld->isEnabled()) RawParams::SetLong(p, "ImageHeight", ReadNumber(f.heightFld));
    if (f.headerFld->isEnabled()) RawParams::SetLong(p, "DataOffset", ReadNumber(f.headerFld));
    // Type IDs start at 1 and menu indices at 0; FillForm does the reverse.
    if (f.colorMenu->isEnabled()) RawParams::SetLong(p, "ImageType", f.colorMenu->currentIndex() + 1);
    RawParams::SetBool(p, "isASCII", f.asciiCheck->isChecked());
    RawParams::SetBool(p, "isSigned", f.signedCheck->isChecked());
    RawParams::SetBool(p, "SwapEndianess", f.swapEndianess->isChecked());
    // Index 1 means WidthFirst. Otherwise widthFld shows the depth and depthFld the width, so the
    // two sources change places.
    const bool dhw = f.localMenu->currentIndex() == 1;
    QLineEdit* widthSource = dhw ? f.widthFld : f.depthFld;
    QLineEdit* depthSource = dhw ? f.depthFld : f.widthFld;
    // The entry that shows an axis decides whether it is known.
    if (widthSource->isEnabled()) RawParams::SetLong(p, "ImageWidth", ReadNumber(widthSource));
    if (depthSource->isEnabled()) RawParams::SetLong(p, "ImageDepth", ReadNumber(depthSource));
    // A disabled menu still decides above which entry is which, but WidthFirst is then left to the
    // guess.
    if (f.localMenu->isEnabled()) RawParams::SetBool(p, "WidthFirst", dhw);
    GuessParameters(p, m_nFileSize, m_sFileName);
    Parameters() = p;
    FillForm();
}

void CRawImageLoader::FillForm() {
    if (m_pForm == nullptr) return;
    CRawForm& f = *m_pForm;
    m_bUpdating = true;
    // Clears the flag on every exit, exceptions included; if it stayed set, GuessFromForm would
    // ignore all further edits.
    struct StUpdating {
        bool& flag;
        ~StUpdating() { flag = false; }
    } updating{m_bUpdating};

    StShown p(Parameters());
    std::int32_t x = p.width, z = p.depth;
    if (!p.widthFirst) std::swap(x, z);

    // An offset may reach extent - 1, so at least one voxel remains: extent 100 allows 0 to 99. Qt
    // lowers a current value that exceeds the new maximum.
    f.xOffsetSlider->setMaximum(ToInt(std::int64_t(x) - 1));
    f.xOffsetSpin->setMaximum(ToInt(std::int64_t(x) - 1));
    f.yOffsetSlider->setMaximum(ToInt(std::int64_t(p.height) - 1));
    f.yOffsetSpin->setMaximum(ToInt(std::int64_t(p.height) - 1));
    f.zOffsetSlider->setMaximum(ToInt(std::int64_t(z) - 1));
    f.zOffsetSpin->setMaximum(ToInt(std::int64_t(z) - 1));
    f.resetCropSizeMaxValues();

    // An entry that already reads the number keeps its text as typed.
    auto show = [](QLineEdit* field, qlonglong v) {
        bool ok = false;
        // The test of ok is needed for v = 0, because toLongLong also returns 0 for text it cannot
        // parse. With v = 512, a typed "0512" stays.
        if (field->text().trimmed().toLongLong(&ok) != v || !ok) field->setText(QString::number(v));
    };
    show(f.widthFld, x);
    show(f.heightFld, p.height);
    show(f.depthFld, z);
    f.localMenu->setCurrentIndex(p.widthFirst ? 1 : 0);
    show(f.headerFld, p.offset);
    f.dataFld->setText(QString::number(m_nDataLength));
    // An ID outside the menu leaves the current selection as it is.
    if (p.type >= 1 && p.type <= 5) f.colorMenu->setCurrentIndex(p.type - 1);
    if (p.locality >= 0 && p.locality <= 5) f.orientMenu->setCurrentIndex(p.locality);
    f.asciiCheck->setChecked(p.ascii);
    f.signedCheck->setChecked(p.isSigned);
    f.swapEndianess->setChecked(p.swap);

    // All markers are cleared first; the call below ends in UpdateDialogState, which shows those
    // that apply to the new state.
    for (QLabel* marker : {f.invWidth, f.invHeight, f.invDepth, f.invOffset, f.invType, f.invASCII, f.invSigned})
        marker->hide();

    UpdateMemoryRequirements(static_cast<unsigned>(f.xCropSlider->value()),
                             static_cast<unsigned>(f.yCropSlider->value()),
                             static_cast<unsigned>(f.zCropSlider->value()));
}

// Stores the item as selected, not the mirrored id, because Import mirrors it again from
// WidthFirst. Works without a form, in which case only the parameter changes.
void CRawImageLoader::SetLocality(unsigned int item) {
    StShown p(Parameters());
    const unsigned int id = p.widthFirst ? item : 5u - item;
    const Matrix m = GetOrientationFromID(id);
    if (m_pForm != nullptr) {
        m_pForm->prevNavigator->DrawImage3d(Reorient(CSize(p.width, p.height, p.depth), m));
        m_pForm->prevNavigator->UpdateView();
    }
    RawParams::SetLong(Parameters(), "ImageLocality", static_cast<std::int32_t>(item));
}

// The product is formed in double, since 4096 * 4096 * 4096 would already overflow 32 bits. A crop
// of 512 on each axis at 2 bytes per pixel gives 256 MB.
void CRawImageLoader::UpdateMemoryRequirements(unsigned int x, unsigned int y, unsigned int z) {
    const double required = double(x) * double(y) * double(z) * double(m_nBytesPerPixel) / 1048576.0;
    // The limit is 2^64: converting a double this large to uint64_t is undefined, so such sizes
    // are capped and shown with FormatG.
    const bool huge = required >= 18446744073709551616.0;
    const std::uint64_t truncated = huge ? UINT64_MAX : static_cast<std::uint64_t>(required);
    const std::string shown = huge ? FormatG(required) : std::to_string(truncated);
    const std::uint64_t t = m_nMemoryMB;
    double left = 0;
    // Compares the untruncated size, so 256.5 MB does not fit into 256. In the other branch
    // truncated is at most t, and the unsigned subtraction cannot wrap.
    if (required > double(t)) m_nState |= c_nOutOfMemory;
    else left = double(t - truncated);

    if (m_pForm != nullptr) {
        CRawForm& f = *m_pForm;
        f.freeMemLabel->setText(QString::fromStdString("Free Mem: " + std::to_string(t) +
                                                       "MB \nMemory Left After Load: " + FormatG(left) + "MB"));
        f.memReqLabel->setText(QString::fromStdString("Image will require " + shown + "MB of Memory"));
        f.memoryBar->setMaximum(ToInt(static_cast<std::int64_t>(std::min<std::uint64_t>(t, INT32_MAX))));
        f.memoryBar->setValue(ToInt(static_cast<std::int64_t>(std::min<std::uint64_t>(std::min(t, truncated), INT32_MAX))));
    }
    UpdateDialogState();
}

// Expects the markers hidden and the memory bit freshly set, as its callers arrange; it only shows
// markers.
void CRawImageLoader::UpdateDialogState() {
    if (m_pForm == nullptr) return;
    CRawForm& f = *m_pForm;
    const std::uint8_t state = m_nState;
    if (state & c_nInvalidGeometry) {
        // Marks just the enabled entries, which are the ones the user has fixed and can correct.
        if (f.widthFld->isEnabled()) f.invWidth->show();
        if (f.heightFld->isEnabled()) f.invHeight->show();
        if (f.depthFld->isEnabled()) f.invDepth->show();
        if (f.colorMenu->isEnabled()) f.invType->show();
    }
    if (state & c_nHeaderTooLong) f.invOffset->show();
    // Too little memory for the volume does not stop the preview, which loads a single slice, but
    // it does disable "&Open" below.
    if (!(state & (c_nInvalidGeometry | c_nHeaderTooLong))) CreatePreview();
    f.btnOpen->setEnabled(state == 0);
    // The memory bit is worked out anew on each update, so it is dropped once used; the geometry
    // and header bits stay.
    m_nState &= static_cast<std::uint8_t>(~c_nOutOfMemory);
}

void CRawImageLoader::CreatePreview() {
    if (m_pForm == nullptr) return;
    CRawForm& f = *m_pForm;
    if (!f.PreviewCheckBox->isChecked()) return;
    StShown p(Parameters());
    // Larger slices are not read, and the drawer keeps what it showed before.
    if (p.width > 5000 || p.height > 5000) return;

    IImage::CType type(IMAGE_UNKNOWN);
    TypeFromID(p.type, type);
    // The new slice is read before the old one goes, so that the drawer never
    // points to a freed iterator.
    std::unique_ptr<CImage> slice(LoadImage(type, CSize(0, 0, 0), CSize(p.width, p.height, 1),
                                            CSize(p.width, p.height, p.depth), GetOrientationFromID(0), p.isSigned,
                                            p.swap));
    // LoadImage stands before the try, so a read failure goes up to the caller, while a failure to
    // draw is only logged.
    try {
        auto iterator = std::make_unique<SectionKit::CMemSliceIteratorXY>(slice.get());
        f.PreviewSlice->DrawSlice(iterator.get());
        // The drawer already has the new iterator, so the old pair can go, iterator before image.
        // The members then take ownership of the new pair.
        delete m_pPreviewIterator;
        delete m_pPreviewImage;
        m_pPreviewIterator = iterator.release();
        m_pPreviewImage = slice.release();

        SectionKit::CFilterOperation* filter = nullptr;
        if (m_pPreviewImage->Type() == IMAGE_BINARY_FG || m_pPreviewImage->Type() == IMAGE_BOOL) {
            auto* binary = new SectionKit::CBinarizationFilter(false);
            binary->SetBounds(0, 1.0);
            binary->SetInverse(true);
            filter = binary;
        } else if (m_pPreviewImage->Type() == IMAGE_GREY_F) {
            // The range comes from this one slice, not the whole volume: values from -1 to 3 give
            // exactly these bounds to the header entry and the filter.
            Xelo::visitors::CAnalyzerMinMax<float> range;
            Xelo::CPointOperations::Analyse<float>(*m_pPreviewImage, range);
            CValueVector bounds;
            bounds.SetEntry(CValue_Key(0), new CValueDouble(range.m_min));
            bounds.SetEntry(CValue_Key(1), new CValueDouble(range.m_max));
            CZarnHeaderTools::SetMetaInfo(*m_pPreviewImage, CZarnHeaderTools::c_sMetaMinMax.c_str(), bounds);
            filter = new SectionKit::CFloatImageFilter(range.m_min, range.m_max);
        }
        if (filter != nullptr) {
            // The drawer gets the new filter before the old one is deleted, so it does not keep a
            // pointer to freed memory.
            f.PreviewSlice->SetFilterOperation(filter);
            delete m_pPreviewFilter;
            m_pPreviewFilter = filter;
        } else {
            // The drawer stops using the old filter, which stays owned by m_pPreviewFilter until
            // it is replaced or the loader frees it.
            f.PreviewSlice->ResetFilter();
        }
        f.PreviewSlice->SlotDrawScale(false);
        f.PreviewSlice->Update();
        f.PreviewSlice->update();
    } catch (const CException& e) {
        // Not rethrown, so UpdateDialogState goes on to set "&Open" and the import stays possible
        // without a preview.
        std::cerr << "INFO:  CRawImageLoader::CreatePreview() " << e.what() << std::endl;
    }
}

}  // namespace TELV
