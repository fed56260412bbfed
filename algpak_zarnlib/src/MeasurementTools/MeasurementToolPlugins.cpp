/*
 * Runs four image tools on the focused image and passes each result on in its own way. The Gauss
 * and derivative tools wrap a new image in a document, the field feature tool writes into the
 * attributes of the focused image itself, and the relation tool shows or prints a text. Each Run
 * returns without a result when there is no focused image. The calculations are done by the
 * functions called here, so the Run methods deal with preconditions, ownership and output.
 */
#include "algpak_zarnlib/MeasurementTools/MeasurementToolPlugins.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include "algpak_zarnlib/MeasurementTools/FilterDrivers.h"
#include "algpak_zarnlib/MeasurementTools/GreyValueFieldFeatures.h"
#include "algpak_zarnlib/MeasurementTools/RelationReport.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

using namespace TELV;

// ---- Gauss filter ------------------------------------------------------------------------------

CGaussFilterPlugin::CGaussFilterPlugin() : CZarnToolPlugin("GaussFilterPlugin") {}
CGaussFilterPlugin::~CGaussFilterPlugin() = default;

bool CGaussFilterPlugin::AcceptsImage(const CImage& image) {
    return HasDimension(image, 3, 3) && HasPixelTypeIn<PixelTypes::Grey>(image);
}

void CGaussFilterPlugin::Run(CValueMap& result) {
    const CImage* image = FocusedImage();
    if (image == nullptr) return;
    std::unique_ptr<CImage> smoothed = GaussFiltered(*image, m_sigma(), &Progress());
    AddDocument(result, LabelOr("unnamed"), std::move(smoothed));
}

// ---- partial derivative ------------------------------------------------------------------------

CPartialDerivativePlugin::CPartialDerivativePlugin() = default;
CPartialDerivativePlugin::~CPartialDerivativePlugin() = default;

void CPartialDerivativePlugin::Run(CValueMap& result) {
    const CImage* image = FocusedImage();
    if (image == nullptr) return;
    std::unique_ptr<CImage> derivative = PartialDerivativeOf(*image, OrderX(), OrderY(), OrderZ());
    AddDocument(result, LabelOr("unnamed"), std::move(derivative));
}

// ---- field features over grey values -----------------------------------------------------------

CFieldFeaturesGrayValueImagePlugin::CFieldFeaturesGrayValueImagePlugin()
    : CZarnToolPlugin("FieldFeaturesGrayValueImagePlugin", "FieldFeaturesGrayValueImagePlugin") {}
CFieldFeaturesGrayValueImagePlugin::~CFieldFeaturesGrayValueImagePlugin() = default;

// CheckGrayvalueCells relies on the same test, so an image accepted here also passes the check in
// Run.
bool CFieldFeaturesGrayValueImagePlugin::AcceptsImage(const CImage& image) { return HasGrayvalueCells(image); }

void CFieldFeaturesGrayValueImagePlugin::Run(CValueMap& result) {
    CImage* image = FocusedImage();
    // A maximum of 0 marks an unsupported pixel type, which ends the run quietly. A supported type
    // with a wrong shape goes on to the check below and throws: a float volume gives no result, a
    // 2-D 8-bit image an exception.
    if (image == nullptr || GrayvalueMaximum(image->Type()) == 0) return;
    CheckGrayvalueCells(*image, Function());
    // Calculated before the attributes are touched, so a cancelled measurement leaves an earlier
    // result in place.
    std::unique_ptr<CValueMap> features = MeasureFieldFeaturesOverGrayvalue(*image, &Progress());
    // The attributes take the map over (a copy of 65,536 feature maps of a
    // 16-bit volume would double the memory for nothing); an earlier result
    // of the same name is replaced.
    CValue* group = image->Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagFeatures.c_str()));
    // An existing map is kept together with its other entries. An entry of another kind cannot
    // take the features and is removed first, then an empty map takes its place.
    if (group == nullptr || group->GenericType() != CValue::VALTYPE_MAP) {
        image->Attributes().RemoveEntry(CValue_Key(CZarnHeaderTools::c_sTagFeatures.c_str()));
        image->Attributes().SetEntry(CValue_Key(CZarnHeaderTools::c_sTagFeatures.c_str()), new CValueMap());
        // Looked up again so that group points to the entry the attributes now hold.
        group = image->Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagFeatures.c_str()));
    }
    group->Map()->SetEntry(CValue_Key(c_szFeatureName), features.release());
    RequestAttributesView(result);
}

// ---- pointwise relation ------------------------------------------------------------------------

CPointwiseRelationPlugin::CPointwiseRelationPlugin() = default;
CPointwiseRelationPlugin::~CPointwiseRelationPlugin() = default;

void CPointwiseRelationPlugin::Init(const void*, const CValueMap&) { m_secondImage.Set(nullptr); }

void CPointwiseRelationPlugin::DeleteData() {
    ResetState();
}

std::string CPointwiseRelationPlugin::ImageRefusal(const std::string& key, const CImage& focused,
                                                   const CImage& second) const {
    // Any key other than "Image2" gets an empty string, which means no objection.
    return key == "Image2" ? PointwiseRelationRefusal(focused, second) : std::string();
}

namespace {
// The wait cursor for the length of a scope, when there is an application.
struct StWaitCursor {
    // Decided once, before the constructor body runs, so that both ends of the scope agree. Qt
    // stacks override cursors, and each one set needs exactly one restore.
    bool active = QGuiApplication::instance() != nullptr;
    StWaitCursor() {
        if (active) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~StWaitCursor() {
        if (active) QGuiApplication::restoreOverrideCursor();
    }
};
}  // namespace

void CPointwiseRelationPlugin::Run(CValueMap&) {
    if (FocusedDocument() == nullptr || m_secondImage() == nullptr) return;
    const CImage* a = FocusedDocument()->Entry(CValue_Key("content"), true) ? FocusedImage() : nullptr;
    if (a == nullptr) return;
    std::string message;
    {
        // The inner scope ends before the report is shown, so the user reads it with the normal
        // cursor; an exception from the comparison restores the cursor too.
        StWaitCursor wait;
        message = PointwiseRelationMessage(*a, *m_secondImage());
    }
    // The cast gives null without any application as well as with one that is not a QApplication,
    // and message boxes need a QApplication.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        CDialogHook::Message(nullptr, QMessageBox::Information, "PointwiseRelation", QString::fromStdString(message),
                             QMessageBox::Ok, QMessageBox::Ok);
    } else {
        // A host without widgets (a batch graph): the report goes to the log.
        std::cout << "PointwiseRelation\n" << message << std::flush;
    }
}

}  // namespace zarn
