/*
 * Runs the crop dialog on the focused image and turns the box the user accepts into six integer
 * bounds. GetData looks for the three panels of the active slice viewer, has IteratorFor supply
 * one iterator per orientation, and hands these to the dialog by reference. The iterators are
 * locals declared before the dialog, so they outlive it. An accepted box passes through
 * CropParametersOf into the "parameters" entry.
 */
#include "wigpak_zarnparams/CCropDlgPlugin.h"

#include <memory>

#include "korgui/CDialogHook.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CCropDialog.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "sectionkit/CVodovOzeridWidget.h"

using namespace TELV;

namespace zarn {

namespace {

// Keeps the low 32 bits, so a coordinate beyond the 32-bit range wraps instead of being clamped:
// 4294967297 becomes 1.
std::int32_t Low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
std::int64_t LastKept(std::int64_t end) { return end > 0 ? end - 1 : end; }

// A memory iterator of one orientation: the panel's, cloned, when it is one;
// else a new one over the image at slice 0.
template <class It>
std::unique_ptr<It> IteratorFor(SectionKit::CSliceDrawerWidget* panel, CImage* image) {
    if (panel && panel->IteratorPtr()) {
        std::unique_ptr<SectionKit::CSliceIterator> clone(panel->IteratorPtr()->Clone());
        // A clone of another orientation fails the cast and is freed at the end of the block, and
        // a fresh iterator is made below. On a match, release comes before the new owner takes the
        // pointer, so it is deleted once.
        if (auto* same = dynamic_cast<It*>(clone.get())) {
            clone.release();
            return std::unique_ptr<It>(same);
        }
    }
    return std::make_unique<It>(image);
}

}  // namespace

CValueMap* CropParametersOf(const CBox& box) {
    auto* map = new CValueMap();
    map->SetEntry(CValue_Key("left"), new CValueLong(Low32(box.left())));
    // An exclusive right end of 10 is written as 9, the last column kept; left, top and front are
    // inclusive already.
    map->SetEntry(CValue_Key("right"), new CValueLong(Low32(LastKept(box.right()))));
    map->SetEntry(CValue_Key("top"), new CValueLong(Low32(box.top())));
    map->SetEntry(CValue_Key("bottom"), new CValueLong(Low32(LastKept(box.Point1().y))));
    map->SetEntry(CValue_Key("front"), new CValueLong(Low32(box.front())));
    map->SetEntry(CValue_Key("back"), new CValueLong(Low32(LastKept(box.Point1().z))));
    return map;
}

void CCropDlgPlugin::GetData(CValueMap& data) {
    CImage* image = Context().Image();
    if (!image) return;
    RequireGuiThread("CCropDlgPlugin");
    SectionKit::CSliceDrawerWidget *xy = nullptr, *xz = nullptr, *yz = nullptr;
    if (SectionKit::CVodovOzeridWidget* viewer = SliceViewerOf(Context().view)) {
        xy = viewer->GetSliceWidgetXY();
        xz = viewer->GetSliceWidgetXZ();
        yz = viewer->GetSliceWidgetYZ();
    }
    auto itXY = IteratorFor<SectionKit::CMemSliceIteratorXY>(xy, image);
    auto itXZ = IteratorFor<SectionKit::CMemSliceIteratorXZ>(xz, image);
    auto itYZ = IteratorFor<SectionKit::CMemSliceIteratorYZ>(yz, image);
    auto dialog = std::make_unique<CCropDialog>(nullptr, nullptr, *itXY, *itXZ, *itYZ);
    const auto shown = ShowDialog(dialog.get());
    if (xy) {
        dialog->SetFilter(xy->GetFilterOperation());
    } else {
        std::unique_ptr<SectionKit::CFilterOperation> filter(
            SectionKit::CVodovOzeridWidget::CreateViewFilterWrtImageType(*image));
        if (filter) dialog->SetFilter(filter.get());
    }
    dialog->show();
    if (CDialogHook::Exec(*dialog) != QDialog::Accepted) return;
    data.SetEntry(CValue_Key("parameters"), CropParametersOf(dialog->getBox()));
}

}  // namespace zarn
