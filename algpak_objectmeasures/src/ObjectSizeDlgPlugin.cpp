/*
 * Lets the user tune object limits on live previews and stores the accepted ones in the caller's
 * map. GetData wraps Run, which borrows the slice iterator and colour filter of the active view's
 * drawer, or makes its own when there is no drawer. Both previews share that iterator and those
 * colours, but the filtered one also runs the size filter. The filters are attached before the
 * widget ranges and values are set, and the limits are read back before the dialog is destroyed.
 */
#include "algpak_objectmeasures/ObjectSizeDlgPlugin.h"

#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <iostream>
#include <memory>

#include "algpak_objectmeasures/ObjectSizeDialog.h"
#include "algpak_objectmeasures/ObjectSizePlugin.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "sectionkit/CVodovOzeridWidget.h"

using namespace TELV;

namespace zarn {

namespace {

// False for a null value; the kind is tested before the element type is asked for.
bool IsPointerTo(const CValue* value, const std::type_info& element) {
    return value && value->GenericType() == CValue::VALTYPE_POINTER && AreTypesEqual(value->ElementType(), element);
}

}  // namespace

// Null covers no view, no "WidgetPtr" of the right kind, a widget of another class and an
// exception alike. Run then falls back to its own iterator and colours, so the dialog still opens.
SectionKit::CSliceDrawerWidget* CObjectSizeDlgPlugin::GetActiveSliceDrawer() const {
    CPluginBase* view = Context().view;
    if (!view) return nullptr;
    try {
        CValueMap setup;
        view->GetPluginSetup(setup);
        const CValue* widget = setup.Entry(CValue_Key("WidgetPtr"), false);
        if (!IsPointerTo(widget, typeid(QWidget))) return nullptr;
        auto* viewer =
            qobject_cast<SectionKit::CVodovOzeridWidget*>(const_cast<QWidget*>(UnwrapPointer<QWidget>(widget)));
        return viewer ? viewer->GetActiveWidget() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void CObjectSizeDlgPlugin::GetData(CValueMap& data) {
    RunReportingFailures("CObjectSizeDlgPlugin::GetData catched", [&] { Run(data); });
}

void CObjectSizeDlgPlugin::Run(CValueMap& data) {
    const CImage* image = Context().Image();
    if (!image) return;
    if (image->Size().Dim() != 3)
        throw CException("CObjectSizeDlgPlugin", "The object-size filter works on three-dimensional label images only.",
                         nullptr);
    // Qt widgets must be created and used on the GUI thread, so this comes before the dialog is
    // built.
    RequireGuiThread("CObjectSizeDlgPlugin");

    // Everything the previews use lives until the dialog is gone (members are
    // destroyed in reverse order: the dialog first).
    std::unique_ptr<SectionKit::CSliceIterator> ownIterator;
    std::unique_ptr<SectionKit::CFilterOperation> ownColors;
    std::unique_ptr<CObjectSizeFilter> sizeFilter;
    std::unique_ptr<SectionKit::CCombinedFilter> combined;
    auto dialog = std::make_unique<CObjectSizeDialog>(nullptr, "Object Filter...", true);

    SectionKit::CSliceDrawerWidget* drawer = GetActiveSliceDrawer();
    SectionKit::CSliceIterator* iterator = drawer ? drawer->IteratorPtr() : nullptr;
    SectionKit::CFilterOperation* colors = drawer ? drawer->GetFilterOperation() : nullptr;
    unsigned int first = drawer && iterator ? drawer->Slice() : 0;
    m_bOwnIterator = !iterator;
    if (!iterator) {
        ownIterator = std::make_unique<SectionKit::CMemSliceIteratorXY>(const_cast<CImage*>(image));
        iterator = ownIterator.get();
        first = 0;
    }
    // The test is on the drawer, not on its filter: a drawer without a filter leaves colors null,
    // and the previews then get no colour filter.
    m_bOwnColorTable = !drawer;
    if (!drawer) {
        ownColors = std::make_unique<SectionKit::CChangeColorTableFilter>(
            2, static_cast<unsigned char>(image->Type().BytesPerPixel()));
        colors = ownColors.get();
    }
    sizeFilter = std::make_unique<CObjectSizeFilter>(image);
    combined = std::make_unique<SectionKit::CCombinedFilter>();
    // The size filter goes in ahead of the colours because it looks up label values, which a
    // colour mapping would replace.
    combined->AddFilter(sizeFilter.get());
    combined->AddFilter(colors);  // a drawer without a filter adds nothing
    CObjectSizeDialog& d = *dialog;
    d.originalSlice->DrawSlice(iterator);
    d.filteredSlice->DrawSlice(iterator);
    if (colors) d.originalSlice->SetFilterOperation(colors);
    d.filteredSlice->SetFilterOperation(combined.get());
    d.SetFilter(sizeFilter.get());
    for (SectionKit::CSliceDrawerWidget* w : {d.originalSlice, d.filteredSlice}) {
        w->SetDrawAxisLabels(true);
        w->SlotDrawScale(false);
        w->Update();
    }
    // One voxel of room on either side of the real volumes. With objects of 10 to 90 voxels the
    // range is 9 to 91, and since the upper limit is exclusive, 91 still keeps the object of 90.
    const int lo = static_cast<int>(sizeFilter->GetMinVolume() - 1u);
    const int hi = static_cast<int>(sizeFilter->GetMaxVolume() + 1u);
    d.minVolumeSlider->setRange(lo, hi);
    d.maxVolumeSlider->setRange(lo, hi);
    // Set after the range, because Qt clamps a value to the range in force at that moment.
    d.minVolumeSlider->setValue(lo);
    d.maxVolumeSlider->setValue(hi);
    d.SliceSlider->setMaximum(static_cast<int>(iterator->Size()) - 1);
    d.spinBoxSlice->setRange(0, static_cast<int>(iterator->Size()) - 1);  // as the slider: a slice past it is refused
    d.SliceSlider->setValue(static_cast<int>(first));
    // Called directly because a Qt slider emits no value change when it already holds the value,
    // as with slice 0.
    d.SliderMovedSignal(static_cast<int>(first));
    d.spinBoxMinVolume->setRange(lo, hi);
    d.spinBoxMaxVolume->setRange(lo, hi);
    d.spinBoxMinVolume->setValue(lo);
    d.spinBoxMaxVolume->setValue(hi);
    d.VolumeChangedSignal();

    d.show();
    const int answer = CDialogHook::Exec(d);
    // Copied, since Parameters() refers to a member of the dialog that is destroyed below.
    const StObjectSizeParameters parameters = d.Parameters();
    // The drawers of the active view keep their own iterator and filter.
    d.filteredSlice->ResetFilter();
    dialog.reset();
    m_bOwnIterator = m_bOwnColorTable = false;
    // On cancel the caller's map stays untouched.
    if (answer != QDialog::Accepted) return;
    // The answer in the form the tool declares it reads.
    data.SetEntry(CValue_Key(CToolPlugin::c_szParametersKey), CObjectSizePlugin::ParametersOf(parameters));
}

}  // namespace zarn
