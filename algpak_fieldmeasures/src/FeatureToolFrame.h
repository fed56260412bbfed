// The frame of the measuring tools (field, subfield and object features,
// profiles, the object-size filter and the feature mapping), on the core's
// image tool frame (korlib2image/Image/CImageToolPlugin.h). Header-only, so
// that the three feature plug-in libraries share it without linking each
// other.
//
// The document and parameter intake is the core's (TELV::CToolPlugin with
// the intake the tool names, EnDocumentIntake below); a "parameters" entry
// that is no value map is passed over. What this frame adds:
//  - the third intake, WhenPresentWithImage: the parameters are read only
//    when the document taken holds an image;
//  - GetData's report lines: a TELV::CException is written as
//    "<name> catches an TELV::CException "<formattedWhat>"" and passed on;
//    any other failure goes to OnOtherFailure (the Xelo translation of
//    XeloFailure.h, the profile tools' own handling) and then passes on;
//    failures of the other operations pass on without a line;
//  - RequestAttributeView, which asks the workbench for an attribute view of
//    the measured document, and StoreFeature, which puts a result into the
//    image's attribute map "Features".
//
//   class CMyFeatures : public zarn::CFeatureToolFrame {
//   public:
//       CMyFeatures() : CFeatureToolFrame("CMyFeaturesPlugin") {}
//   private:
//       bool AcceptsImage(const TELV::CImage& image) override;
//       void Run(TELV::CValueMap& result) override {
//           TELV::CImage* image = DocumentImage();      // null: no document
//           ... StoreFeature(*image, "My Features", map.release());
//           RequestAttributeView(result, Document());
//       }
//   };
#pragma once

#include <iostream>
#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageToolPlugin.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace zarn {

// How UpdateParameters takes the focused document (the first two are the
// core's EnDocumentIntake::Focused and ::Input).
enum class EnDocumentIntake {
    // When "input/documents/focused" is a pointer value to a value map, its
    // map becomes the document; anything else leaves the stored one.
    WhenPointer,
    // When the run map has "input", "input/documents/focused" must exist and
    // be a pointer value to a value map (the value model's errors otherwise,
    // before any parameter is read).
    WhenInput,
    // When "input/documents/focused" exists (of any kind) it is unwrapped as a
    // value map (the value model's error otherwise); the parameters are read
    // only when that document's "content" is a pointer value to an image.
    WhenPresentWithImage,
};

class CFeatureToolFrame : public TELV::CImageToolPlugin {
public:
    explicit CFeatureToolFrame(const char* name, EnDocumentIntake intake = EnDocumentIntake::WhenPointer)
        : TELV::CImageToolPlugin(name, OptionsFor(intake)), m_intake(intake) {}

    // The document the last suitable UpdateParameters named (not owned), or null.
    TELV::CValueMap* Document() const { return FocusedDocument(); }
    // The image of the document's "content": null without a document or for
    // a null pointer; the value model's errors for a missing "content" or
    // one of another kind.
    TELV::CImage* DocumentImage() const {
        if (Document() == nullptr) return nullptr;
        return TELV::UnwrapPointer<TELV::CImage>(Document()->Entry(TELV::CValue_Key("content"), true));
    }

    // "output/views/create" = [{"type": "ImageAttributesView", "document":
    // non-owning pointer to the document}], replacing an earlier request.
    static void RequestAttributeView(TELV::CValueMap& result, TELV::CValueMap* document) {
        auto request = std::make_unique<TELV::CValueMap>();
        request->SetEntry(TELV::CValue_Key("type"), new TELV::CValueString("ImageAttributesView"));
        request->SetEntry(TELV::CValue_Key("document"), new TELV::CValuePointer<TELV::CValueMap>(document));
        auto create = std::make_unique<TELV::CValueVector>();
        create->PushBack(request.release());
        result.SetEntry(TELV::CValue_Path("output/views/create"), create.release());
    }

    // Puts the value (taken over) under "Features/<name>" of the image's
    // attributes, making "Features" a map first when it is missing or of
    // another kind; an earlier entry of that name is replaced.
    static void StoreFeature(TELV::CImage& image, const std::string& name, TELV::CValue* value) {
        std::unique_ptr<TELV::CValue> owned(value);
        TELV::CValueMap& attributes = image.Attributes();
        const TELV::CValue_Key featuresKey(TELV::CZarnHeaderTools::c_sTagFeatures.c_str(), true, true);
        TELV::CValue* features = attributes.Entry(featuresKey);
        if (features == nullptr || features->Type() != typeid(TELV::CValueMap)) {
            attributes.SetEntry(featuresKey, new TELV::CValueMap());
            features = attributes.Entry(featuresKey);
        }
        features->Map()->SetEntry(TELV::CValue_Key(name.c_str(), true, true), owned.release());
    }

protected:
    bool ReadsParameters(const TELV::CValueMap& data) override {
        if (m_intake != EnDocumentIntake::WhenPresentWithImage) return true;
        return !data.HasEntry(TELV::CValue_Path(c_szFocusedPath)) || DocumentHoldsImage();
    }

    [[noreturn]] void OnFailure(const char* operation) override {
        const bool report = std::string(operation) == "GetData";
        try {
            throw;
        } catch (const TELV::CException& e) {
            if (report) LogFailure(" catches an TELV::CException ", e.formattedWhat());
            throw;
        } catch (...) {
            if (report) OnOtherFailure();
            throw;
        }
    }
    // Called inside the catch block of GetData for a failure that is no
    // TELV::CException: may write its line and throw another exception;
    // returning passes the failure on unchanged.
    virtual void OnOtherFailure() {}

private:
    static TELV::StToolOptions OptionsFor(EnDocumentIntake intake) {
        TELV::StToolOptions options;
        options.intake = intake == EnDocumentIntake::WhenPointer  ? TELV::EnDocumentIntake::Focused
                         : intake == EnDocumentIntake::WhenInput ? TELV::EnDocumentIntake::Input
                                                                  : TELV::EnDocumentIntake::WhenPresent;
        options.skipsOtherParameters = true;
        return options;
    }

    EnDocumentIntake m_intake;
};

}  // namespace zarn
