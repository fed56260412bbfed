/*
 * Runs the fibre-direction dialog for the focused image and turns the accepted answer into a
 * parameter map. OnParameters first collects the mask candidates for the focused image. Run then
 * fills a fresh dialog with geometry, masks and start values, executes it, checks the answer once
 * more and writes the map. Both steps share m_masks: its keys are the names offered in the dialog
 * and later lead back to the chosen image. The accepted values also go into a process-wide record
 * that prefills the next dialog, whichever plug-in instance opens it.
 */
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsDialogPlugin.h"

#include <exception>
#include <iostream>

#include <QtWidgets/QLineEdit>

#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsDialog.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsPlugin.h"
#include "korgui/CTypedFields.h"
#include "korgui/CAvailableImages.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/Values.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace zarn {

using namespace TELV;

namespace {

// The values of the last accepted dialog, for the whole process.
struct StLastValues {
    // False until a dialog has been accepted; while it is false, Run ignores the other members and
    // fills in the tool's default radius instead.
    bool present = false;
    double radius = 0;
    bool subfields = false;
    // Holds 0 when the last accepted answer did not use subfields.
    double subfieldSize = 0;
    bool advanced = false;
    bool outputDirections = false;
    double otsuFactor = 0;
};
StLastValues g_last;

}  // namespace

CLocalFiberDirectionsDialogPlugin::CLocalFiberDirectionsDialogPlugin()
    : CZarnToolPlugin("CLocalFiberDirectionsDialogPlugin") {}

CLocalFiberDirectionsDialogPlugin::~CLocalFiberDirectionsDialogPlugin() { m_masks.clear(); }

// Assigning a default-constructed record also clears present, so the next dialog starts from the
// default radius.
void CLocalFiberDirectionsDialogPlugin::ForgetLastValues() { g_last = StLastValues(); }

bool CLocalFiberDirectionsDialogPlugin::TestParameters(const CValueMap&) { return true; }

// The mask candidates: the open binary images of the focused image's size.
void CLocalFiberDirectionsDialogPlugin::OnParameters(const CValueMap& data) {
    // Without a focused entry the call returns before the clear below, so the candidates of the
    // previous call stay.
    const CValue* focused = data.Entry(CValue_Key("input/documents/focused"), false);
    if (focused == nullptr) return;
    // Cleared before the checks that follow, so that a document without a usable image does not
    // keep the masks of another one.
    m_masks.clear();
    const CValueMap* document = FocusedDocument();
    if (document == nullptr) return;
    const CValue* content = document->Entry(CValue_Key("content"), false);
    // The content has to be exactly an image pointer value before it is unwrapped; any other type
    // leaves the candidates empty.
    if (content == nullptr || !AreTypesEqual(content->Type(), typeid(CValuePointer<CImage>))) return;
    const CImage* image = UnwrapPointer<CImage>(content);
    if (image == nullptr) return;
    CAvailableImages masks(true, true);
    masks.addAllowedType(IMAGE_BINARY_FG);
    masks.addAllowedSize(image->Size());
    // The images are borrowed, not owned: the map holds plain pointers under the names the dialog
    // shows.
    m_masks = masks(data);
}

void CLocalFiberDirectionsDialogPlugin::UpdateParameters(const CValueMap& data) {
    // The handlers only add a line to the error stream; the bare throw passes the same exception
    // on to the caller.
    try {
        CZarnToolPlugin::UpdateParameters(data);
    } catch (const CException& e) {
        std::cerr << "CLocalFiberDirectionsDialogPlugin::UpdateParameters caught " << e.what() << std::endl;
        throw;
    } catch (const std::exception& e) {
        std::cerr << "CLocalFiberDirectionsDialogPlugin::UpdateParameters caught " << e.what() << std::endl;
        throw;
    } catch (...) {
        std::cerr << "CLocalFiberDirectionsDialogPlugin::UpdateParameters caught unknown exception" << std::endl;
        throw;
    }
}

void CLocalFiberDirectionsDialogPlugin::GetData(CValueMap& result) {
    try {
        CZarnToolPlugin::GetData(result);
    } catch (const CException& e) {
        std::cerr << "CLocalFiberDirectionsDialogPlugin::GetData caught " << e.what() << std::endl;
        throw;
    } catch (const std::exception& e) {
        std::cerr << "CLocalFiberDirectionsDialogPlugin::GetData caught " << e.what() << std::endl;
        throw;
    } catch (...) {
        std::cerr << "CLocalFiberDirectionsDialogPlugin::GetData caught an exception of another kind" << std::endl;
        throw;
    }
}

void CLocalFiberDirectionsDialogPlugin::Run(CValueMap& result) {
    {
        // Without a focused image there is nothing to configure.
        const CValueMap* document = FocusedDocument();
        // Each early return in this method leaves result without a parameters entry, which is how
        // a cancelled or refused dialog looks to the caller.
        if (document == nullptr) return;
        CImage* image = UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true));
        if (image == nullptr) return;

        // The old dialog is destroyed before the new one is built; assigning alone would keep both
        // alive for a moment. The new one stays in the member after Run, where Dialog() finds it.
        m_pDialog.reset();
        m_pDialog = std::make_unique<CLocalFiberDirectionsDialog>(nullptr, nullptr, false, Qt::WindowFlags());
        double sx = 1, sy = 1, sz = 0;
        if (image->Size().Dim() == 3) {
            sz = 1;
            // When the spacing can't be read, all three values are set back to 1, since the call
            // may have changed some of them.
            if (!CZarnHeaderTools::GetSpacing(*image, sx, sy, sz)) sx = sy = sz = 1;
        } else {
            // A planar image has no third spacing to pass on: the value read is dropped and sz
            // stays 0, as SetImageGeometry expects.
            double unused = 0;
            if (!CZarnHeaderTools::GetSpacing(*image, sx, sy, unused)) sx = sy = 1;
            sz = 0;
        }
        m_pDialog->SetImageGeometry(sx, sy, sz, image->Size());
        for (const auto& candidate : m_masks) m_pDialog->AddMaskImage(QString::fromStdString(candidate.first));
        if (g_last.present)
            m_pDialog->SetLastValues(g_last.radius, g_last.subfields, g_last.subfieldSize, g_last.advanced,
                                     g_last.outputDirections, g_last.otsuFactor);
        else
            m_pDialog->radius_edit->setText(QString::number(CLocalFiberDirectionsPlugin::c_dDefaultFiberRadius));
        // The dialog is modal for this call although it was built with modal false; any result but
        // Accepted ends the run and leaves the remembered values alone.
        if (CDialogHook::Exec(*m_pDialog) != QDialog::Accepted) return;
        // An answer accepted past Ok's check (a hook) is refused here the same
        // way: the tool does not run with it.
        {
            QWidget* field = nullptr;
            const QString refusal = m_pDialog->Refusal(&field);
            if (!refusal.isEmpty()) {
                ShowRefusal(*m_pDialog, refusal, field);
                return;
            }
        }

        CLocalFiberDirectionsDialog& dlg = *m_pDialog;
        const double radius = dlg.FiberRadius();
        const bool subfields = dlg.UseSubfields();
        std::int64_t px = 0, py = 0, pz = 0;
        double mx = 0, my = 0, mz = 0;
        if (subfields) {
            dlg.SubfieldSizeInPixels(px, py, pz);
            dlg.SubfieldSize(mx, my, mz);
        }
        // Stored only after the refusal check, so a refused answer never becomes the start value
        // of the next dialog.
        g_last.present = true;
        g_last.radius = radius;
        g_last.subfields = subfields;
        // The subfield is a cube, so the x edge is enough to restore it.
        g_last.subfieldSize = subfields ? mx : 0.0;
        g_last.advanced = dlg.Advanced();
        g_last.outputDirections = dlg.OutputDirections();
        g_last.otsuFactor = dlg.OtsuFactor();

        auto parameters = std::make_unique<CValueMap>();
        parameters->SetEntry(CValue_Key("fiber_radius"), new CValueDouble(radius));
        parameters->SetEntry(CValue_Key("use_subfields"), new CValueBool(subfields));
        if (subfields) {
            // Long values are 32 bits; larger pixel counts saturate.
            auto clamp = [](std::int64_t v) {
                // For example 3000000000 pixels become 2147483647, while 200 passes unchanged.
                return static_cast<std::int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
            };
            parameters->SetEntry(CValue_Key("subfield_x"), new CValueLong(clamp(px)));
            parameters->SetEntry(CValue_Key("subfield_y"), new CValueLong(clamp(py)));
            parameters->SetEntry(CValue_Key("subfield_z"), new CValueLong(clamp(pz)));
        }
        // Without the advanced section neither the Otsu factor nor the mask choice is handed over.
        if (dlg.Advanced()) {
            auto* advanced = new CValueMap();
            // The map is attached while still empty, so parameters already owns it if a later step
            // throws; the local pointer is only used to fill it.
            parameters->SetEntry(CValue_Key("advanced"), advanced);
            advanced->SetEntry(CValue_Key("output_directions"), new CValueBool(dlg.OutputDirections()));
            advanced->SetEntry(CValue_Key("otsu_factor"), new CValueDouble(dlg.OtsuFactor()));
            advanced->SetEntry(CValue_Key("use_otsu"), new CValueBool(dlg.UseOtsu()));
            // Stays null with Otsu, and also when the chosen name is not among the candidates; the
            // mask_image entry is written in either case.
            CImage* mask = nullptr;
            if (!dlg.UseOtsu()) {
                auto it = m_masks.find(dlg.MaskImageName().toStdString());
                // The candidates are held as const, but the pointer value takes a non-const image.
                if (it != m_masks.end()) mask = const_cast<CImage*>(it->second);
            }
            advanced->SetEntry(CValue_Key("mask_image"), new CValuePointer<CImage>(mask));
        }
        // The answer under the entry the tool reads its declared parameters from.
        result.SetEntry(CValue_Key(CToolPlugin::c_szParametersKey), parameters.release());
    }
}

}  // namespace zarn
