#include "algpak_xelo/Utils/ExecuteZarnPlugin.h"

#include <functional>
#include <memory>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

namespace {

// The plug-in object of one run, deleted through its virtual destructor.
struct StPluginDeleter {
    void operator()(TELV::IPluginObject* p) const { delete p; }
};
using PluginPtr = std::unique_ptr<TELV::IPluginObject, StPluginDeleter>;

// One run up to GetData; `run` holds the answer afterwards. The run map
// refers to the focused document by a non-owning pointer, so the document
// (owned here) outlives every use of the run map.
void Drive(const std::string& plugin, const char* function, TELV::CValueMap* parameters, TELV::CImage* image,
           const std::string& label, TELV::CValueMap& run, std::unique_ptr<TELV::CValueMap>& document,
           const std::function<void(TELV::CValueMap&)>& take) {
    PluginPtr object(TELV::GetPluginObject(nullptr, plugin.c_str(), nullptr));
    if (!object) {
        throw TELV::CException(TELV_EXLOC0(function),
                               TELV::CString("Class '%1' not found!").Arg(plugin.c_str()).Str());
    }
    if (!object->TestInterface("CPluginBase"))
        throw TELV::CExBadType(TELV_EXLOC0(function), "The object does not support the 'CPluginBase' interface!");
    auto* base = static_cast<TELV::CPluginBase*>(object.get());

    TELV::CValueMap init;
    if (parameters != nullptr) init.Move(*parameters);
    base->Init(nullptr, init);

    if (image != nullptr) {
        document = std::make_unique<TELV::CValueMap>();
        document->SetEntry("content", new TELV::CValuePointer<TELV::CImage>(image));
        document->SetEntry("label", new TELV::CValueString(label.c_str()));
        TELV::CValueMap documents;
        documents.SetEntry("focused", new TELV::CValuePointer<TELV::CValueMap>(document.get()));
        TELV::CValueMap input;
        input.SetEntry("documents", documents.Clone(TELV::CValue::TF_REFERENCE));
        run.SetEntry("input", input.Clone(TELV::CValue::TF_REFERENCE));
    }

    // Tools whose check depends on their parameters (the unary tool accepts a
    // binary image for "Complement" only) see them only with UpdateParameters:
    // a refusal is asked again once the parameters are in, and only a second
    // refusal stops the run before GetData.
    const bool accepted = base->TestParameters(run);

    // The run protocol's parameter map: the caller's, moved over whole (this
    // is the host's side, which builds the map the tool's declarations read).
    const char* const parametersKey = TELV::CToolPlugin::c_szParametersKey;
    auto params = std::make_unique<TELV::CValueMap>();
    if (TELV::CValue* given = init.Entry(parametersKey)) {
        if (given->Map() == nullptr) throw TELV::CExBadType(TELV_EXLOC0(function), given);
        params->Move(*given->Map());
    }
    run.SetEntry(parametersKey, params.release());

    base->UpdateParameters(run);
    if (!accepted && !base->TestParameters(run)) {
        throw TELV::CException(TELV_EXLOC0(function),
                               TELV::CString("The plug-in '%1' does not accept its input.").Arg(plugin.c_str()).Str());
    }
    base->GetData(run);
    take(run);
}

// Frees the documents a plug-in handed over under "output/documents/add",
// except the image taken out of the first.
void FreeAnswers(TELV::CValueMap& run) {
    TELV::CValue* add = run.Entry("output/documents/add");
    if (add == nullptr || add->Vector() == nullptr) return;
    TELV::CValueVector* v = add->Vector();
    for (std::size_t i = 0; i < v->Size(); ++i) {
        TELV::CValue* entry = v->Entry(TELV::CValue_Key(i));
        if (entry == nullptr || entry->GenericType() != TELV::CValue::VALTYPE_POINTER) continue;
        delete TELV::UnwrapPointer<TELV::CValueMap>(entry);
    }
    run.RemoveEntry("output");
}

}  // namespace

TELV::CImage* CExecuteZarnPlugin::RunPluginImage(const std::string& plugin, TELV::CValueMap* parameters,
                                                 TELV::CImage* image, const std::string& label) {
    TELV::CValueMap run;
    std::unique_ptr<TELV::CValueMap> document;
    std::unique_ptr<TELV::CImage> result;
    try {
        Drive(plugin, "CExecuteZarnPlugin::RunPluginImage", parameters, image, label, run, document,
              [&](TELV::CValueMap& answer) {
                  TELV::CValue* first = answer.Entry("output/documents/add/0");
                  if (first == nullptr) return;
                  TELV::CValueMap* added = TELV::UnwrapPointer<TELV::CValueMap>(first);
                  if (added == nullptr) return;
                  TELV::CValue* content = added->Entry("content");
                  if (content == nullptr) return;
                  TELV::CImage* produced = TELV::UnwrapPointer<TELV::CImage>(content);
                  if (produced == nullptr || produced == image) return;
                  // The document gives the image up; the caller owns it now.
                  if (auto* p = dynamic_cast<TELV::CValuePointerBase*>(content); p && p->IsOwned()) {
                      p->Release();
                      result.reset(produced);
                  }
              });
    } catch (...) {
        FreeAnswers(run);
        throw;
    }
    FreeAnswers(run);
    return result.release();
}

TELV::CValueMap* CExecuteZarnPlugin::RunPluginMap2(const std::string& plugin, TELV::CValueMap* parameters,
                                                   TELV::CImage* image, const std::string& label) {
    TELV::CValueMap run;
    std::unique_ptr<TELV::CValueMap> document;
    std::unique_ptr<TELV::CValueMap> result;
    try {
        Drive(plugin, "CExecuteZarnPlugin::RunPluginMap2", parameters, image, label, run, document,
              [&](TELV::CValueMap& answer) {
                  TELV::CValue* named = answer.Entry("output/views/create/0/document");
                  if (named == nullptr) return;
                  const TELV::CValueMap* map = TELV::UnwrapPointer<TELV::CValueMap>(named);
                  if (map != nullptr) result.reset(static_cast<TELV::CValueMap*>(map->Clone(TELV::CValue::TF_REFERENCE)));
              });
    } catch (...) {
        FreeAnswers(run);
        throw;
    }
    FreeAnswers(run);
    return result.release();
}

}  // namespace Xelo
