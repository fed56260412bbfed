/*
 * Carries exceptions out of dialog slots, finds the active slice drawer behind a view plug-in and
 * determines an image's grey-value range. A slot runs its body through the keeper, which closes
 * the dialog on a failure; the kept exception is thrown again later by a separate call. The drawer
 * lookup goes from the plug-in's setup map to the viewer and then to its active widget, giving
 * null where a step fails its check. For the range there is a cheap path through stored meta
 * information and a full pixel scan for when that path answers false.
 */
#include "wigpak_zarnparams/SliceDialogSupport.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CVodovOzeridWidget.h"
#include "Xelo/Utils/PointOperations.h"

using namespace TELV;

namespace zarn {

void CSlotExceptions::Run(QDialog* dialog, const std::function<void()>& body) {
    // Once a failure is kept, later bodies are skipped, so the first cause is the one reported.
    if (m_kept) return;
    try {
        body();
    } catch (...) {
        // Kept before done() is called, so that a slot triggered by the closing dialog is already
        // skipped.
        m_kept = std::current_exception();
        if (dialog) dialog->done(QDialog::Rejected);
    }
}

void CSlotExceptions::Rethrow() {
    if (!m_kept) return;
    std::exception_ptr kept = m_kept;
    // Cleared before the rethrow, since nothing after it would run; the keeper can then be used
    // for another run.
    m_kept = nullptr;
    std::rethrow_exception(kept);
}

namespace {
// The kind is tested before the element type, and null is answered with false, so callers may pass
// a lookup result unchecked.
bool IsPointerTo(const CValue* value, const std::type_info& element) {
    return value && value->GenericType() == CValue::VALTYPE_POINTER && AreTypesEqual(value->ElementType(), element);
}
}  // namespace

SectionKit::CVodovOzeridWidget* SliceViewerOf(CPluginBase* view) {
    if (!view) return nullptr;
    try {
        CValueMap setup;
        view->GetPluginSetup(setup);
        const CValue* widget = setup.Entry(CValue_Key("WidgetPtr"), false);
        if (!IsPointerTo(widget, typeid(QWidget))) return nullptr;
        return qobject_cast<SectionKit::CVodovOzeridWidget*>(const_cast<QWidget*>(UnwrapPointer<QWidget>(widget)));
    } catch (...) {
        return nullptr;
    }
}

SectionKit::CSliceDrawerWidget* ActiveDrawerOf(CPluginBase* view) {
    SectionKit::CVodovOzeridWidget* viewer = SliceViewerOf(view);
    if (!viewer) return nullptr;
    SectionKit::CSliceDrawerWidget* drawer = viewer->GetActiveWidget();
    return drawer && drawer->IteratorPtr() ? drawer : nullptr;
}

bool ReadMinMax(const CImage& image, const char* function, float& minimum, float& maximum) {
    CValueVector range;
    if (!CZarnHeaderTools::GetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.Str(), range)) return false;
    if (range.size() != 2) throw CException(function, "Received an invalid meta info (MINMAX).", nullptr);
    double lo = 0, hi = 0;
    // A conversion failure is raised again under the caller's function name, like the wrong entry
    // count above.
    try {
        lo = range.EntryDouble(CValue_Key(0));
        hi = range.EntryDouble(CValue_Key(1));
    } catch (const CException& e) {
        throw CException(function, e.what(), nullptr);
    }
    // A stored range with NaN or an infinity at either end (or beyond float)
    // is not taken: the caller scans the finite pixels instead.
    if (!(std::fabs(lo) <= 3.4028234663852886e38) || !(std::fabs(hi) <= 3.4028234663852886e38)) return false;
    // Both ends are known to fit a float here. NaN fails any <= comparison, so the negated test
    // above caught it too. Until this point the output arguments are untouched.
    minimum = static_cast<float>(lo);
    maximum = static_cast<float>(hi);
    return true;
}

namespace {
template <class T>
void Scan(const CImage& image, T& minimum, T& maximum) {
    // An empty image has no first pixel for the fallback below to read.
    if (image.Size().Elements() == 0) {
        minimum = maximum = T(0);
        return;
    }
    Xelo::visitors::CAnalyzerMinMax<T> mm;
    Xelo::CPointOperations::Analyse<T>(image, mm);
    // Every value NaN: the range of the first pixel (NaN) as the scan that
    // starts there would give.
    if (mm.m_min > mm.m_max) {
        // A minimum above the maximum means that no value was counted.
        T first;
        std::memcpy(&first, image.Buffer().Ptr(), sizeof(T));
        minimum = maximum = first;
        return;
    }
    minimum = mm.m_min;
    maximum = mm.m_max;
}
}  // namespace

void ScanMinMax(const CImage& image, float& minimum, float& maximum) { Scan(image, minimum, maximum); }
void ScanMinMax(const CImage& image, std::uint32_t& minimum, std::uint32_t& maximum) {
    Scan(image, minimum, maximum);
}

}  // namespace zarn
