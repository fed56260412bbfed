/*
 * Opens the threshold dialog on an image slice, waits for the user, and writes the accepted
 * thresholds into the result map. Both plug-ins leave early when there is no image, require the
 * GUI thread, and then build a StThresholdRun, which picks the slice iterator, the pixel range and
 * the display filter. After that they publish the dialog, run it, and read the thresholds back
 * while it still exists. A missing image or a cancelled dialog leaves the map as it was.
 */
#include "wigpak_zarnparams/BinarizePlugins.h"

#include <iostream>
#include <memory>

#include "korgui/CDialogHook.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "sectionkit/CVodovOzeridWidget.h"
#include "wigpak_zarnparams/CBinarizeDialog.h"
#include "Xelo/Utils/CException.h"

using namespace TELV;

namespace zarn {

namespace {

// A dialog over the slice the active view shows, or over the middle slice of
// an iterator of the plug-in's own; the range and display filter of the
// image's pixel type set up as the binarize plug-in does. The pointer the
// plug-in publishes under "WidgetPtr" is set while the dialog lives.
template <class OwnIterator>
struct StThresholdRun {
    // Declared before the dialog because the dialog works on this iterator by reference: members
    // are destroyed in reverse order, so the iterator goes last. Stays empty when the active view
    // supplies the iterator.
    std::unique_ptr<SectionKit::CSliceIterator> own;
    std::unique_ptr<CBinarizeDialog> dialog;

    StThresholdRun(CImage& image, CPluginBase* view, bool twoThresholds, const char* function) {
        SectionKit::CSliceDrawerWidget* drawer = ActiveDrawerOf(view);
        SectionKit::CSliceIterator* it = drawer ? drawer->IteratorPtr() : nullptr;
        if (!it) {
            own = std::make_unique<OwnIterator>(&image);
            *own += own->Size() / 2;
            it = own.get();
        }
        dialog = std::make_unique<CBinarizeDialog>(nullptr, nullptr, *it, twoThresholds, image.Type().CppTypeInfo());
        // A filter already set on the active view wins, so the dialog shows the slice as the view
        // does; only without one is a filter made from the image type below.
        const bool filterTaken = drawer && drawer->GetFilterOperation();
        if (filterTaken) dialog->SetFilterOperation(drawer->GetFilterOperation());
        if (image.Type() == IMAGE_GREY_F) {
            float lo = 0, hi = 0;
            // The scan of the pixels is only the fallback for an image whose range cannot be read.
            // A float dialog needs some range here, since its slice histogram throws without one.
            if (!ReadMinMax(image, function, lo, hi)) ScanMinMax(image, lo, hi);
            dialog->SetFloatRange(lo, hi, !filterTaken);
        } else if (image.Type() == IMAGE_GREY_32) {
            std::uint32_t lo = 0, hi = 0;
            ScanMinMax(image, lo, hi);
            dialog->SetFloatRange(static_cast<float>(lo), static_cast<float>(hi), false);
            dialog->SetIntegerRange(lo, hi);
        }
        if (!filterTaken) {
            std::unique_ptr<SectionKit::CFilterOperation> filter(
                SectionKit::CVodovOzeridWidget::CreateViewFilterWrtImageType(image));
            if (filter) dialog->SetFilterOperation(filter.get());
        }
    }
    // Shows and runs the dialog; true when it was accepted.
    bool Exec() {
        dialog->show();
        const int answer = CDialogHook::Exec(*dialog);
        // Comes before the answer is looked at, so an exception raised here keeps thresholds from
        // being reported even if the dialog was accepted.
        dialog->RethrowSlotException();
        return answer == QDialog::Accepted;
    }
};

}  // namespace

// ---------------------------------------------------------------------------

void CBinarizeDlgPlugin::GetData(CValueMap& data) {
    const char* const name = "CBinarizeDlgPlugin";
    try {
        Run(data);
    } catch (const TELV::CException& e) {
        std::cerr << name << " catched a TELV::CException \"" << e.FormattedWhat() << std::endl;
        // Rethrown as it is, while the handlers below wrap their exception into a
        // TELV::CException, so the caller has one exception type to deal with.
        throw;
    } catch (const Xelo::CException& e) {
        std::cerr << name << " catched a Xelo::CException \"" << e.what() << std::endl;
        throw TELV::CException(name, e.what(), nullptr);
    } catch (const std::exception& e) {
        std::cerr << name << " catched a std::exception \"" << e.what() << std::endl;
        throw TELV::CException(name, e.what(), nullptr);
    } catch (...) {
        std::cerr << name << " catched an unknown exception" << std::endl;
        throw TELV::CException(name, "UNKNOWN", nullptr);
    }
}

void CBinarizeDlgPlugin::Run(CValueMap& data) {
    CImage* image = Context().Image();
    if (!image) return;
    RequireGuiThread("CBinarizeDlgPlugin");
    StThresholdRun<SectionKit::CMemSliceIteratorXY> run(*image, Context().view, true, "CBinarizeDlgPlugin");
    // Held until the function ends; being declared after run, it is destroyed before the dialog it
    // refers to.
    const auto shown = ShowDialog(run.dialog.get());
    if (!run.Exec()) return;
    data.SetEntry(CValue_Path("parameters/value"), new CValueDouble(run.dialog->GetLowThreshold()));
    data.SetEntry(CValue_Path("parameters/value2"), new CValueDouble(run.dialog->GetHighThreshold()));
    data.SetEntry(CValue_Path("parameters/Otsu"), new CValueBool(run.dialog->IsOtsuThreshold()));
}

// ---------------------------------------------------------------------------

void CThresholdDlgPlugin::GetData(CValueMap& data) {
    CImage* image = Context().Image();
    if (!image) return;
    RequireGuiThread("CThresholdDlgPlugin");
    StThresholdRun<SectionKit::CMemSliceIteratorYZ> run(*image, Context().view, false, "CThresholdDlgPlugin");
    const auto shown = ShowDialog(run.dialog.get());
    if (!run.Exec()) return;
    // The one-threshold form has only the high slider, so its value is the answer; GetLowThreshold
    // would return 0 here.
    data.SetEntry(CValue_Path("parameters/value"), new CValueDouble(run.dialog->GetHighThreshold()));
}

}  // namespace zarn
