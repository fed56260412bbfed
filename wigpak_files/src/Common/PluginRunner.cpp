/*
 * Creates a plug-in by class name, drives it once through Init, TestParameters, UpdateParameters
 * and GetData, and takes the first document it answers. One map, run, carries the input document
 * and the parameters in and the answers out. RunPluginImage suits plug-ins that work on the
 * caller's image in place: it drops the answered document but keeps the caller's image from being
 * deleted with it.
 */
#include "wigpak_files/Common/PluginRunner.h"

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"

namespace TELV::Files {

namespace {
struct StPluginDeleter {
    void operator()(IPluginObject* p) const { delete p; }
};

// Frees the answered documents beyond the first (which the caller takes).
void FreeFurtherAnswers(CValueMap& run) {
    if (!run.HasEntry(CValue_Path("output/documents/add"))) return;
    CValue* add = run.Entry(CValue_Path("output/documents/add"), false);
    if (add == nullptr || add->GenericType() != CValue::VALTYPE_VECTOR) return;
    CValueVector* v = add->Vector();
    // Starts at 1: of three answers, 1 and 2 are deleted and 0 is left for ExecutePlugin. The
    // entries still hold the old addresses afterwards, so they must not be followed.
    for (std::size_t i = 1; i < v->Size(); ++i) {
        CValue* entry = v->Entry(CValue_Key(static_cast<int>(i)), false);
        if (entry != nullptr && entry->GenericType() == CValue::VALTYPE_POINTER) delete UnwrapPointer<CValueMap>(entry);
    }
}
}  // namespace

std::unique_ptr<CValueMap> CPluginRunner::ExecutePlugin(const std::string& name, CValueMap& parameters, CImage* image,
                                                        const std::string& label) {
    std::unique_ptr<IPluginObject, StPluginDeleter> object(GetPluginObject(nullptr, name.c_str(), nullptr));
    if (!object)
        throw CException(TELV_EXLOC0("CExecuteZarnPlugin::ExecutePlugin"), CString("Class '%1' not found!").Arg(name).Str());
    if (!object->TestInterface("CPluginBase"))
        throw CExBadType(TELV_EXLOC0("CExecuteZarnPlugin::ExecutePlugin"),
                         "The object does not support the 'CPluginBase' interface!");
    auto* plugin = static_cast<CPluginBase*>(object.get());

    CValueMap own;
    // The entries go over to own, so the caller must fill parameters again before another call.
    own.Move(parameters);
    plugin->Init(nullptr, own);

    CValueMap run;
    std::unique_ptr<CValueMap> focused;
    if (image != nullptr) {
        // This document must live until GetData has returned, since run only points to it. It
        // likewise points to the image and leaves that to the caller.
        focused = std::make_unique<CValueMap>();
        focused->SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image));
        focused->SetEntry(CValue_Key("label"), new CValueString(label));
        run.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(focused.get()));
    }
    (void)plugin->TestParameters(run);
    const CValue* given = own.Entry(CValue_Key("parameters"), false);
    // run gets a clone, so own keeps its entry; parameters that are missing or no map become an
    // empty map.
    run.SetEntry(CValue_Key("parameters"), given != nullptr && given->GenericType() == CValue::VALTYPE_MAP
                                               ? given->Clone(CValue::TF_NONE)
                                               : new CValueMap());
    // The order matters: a CFileLoaderFrame, for one, takes its path in UpdateParameters and reads
    // the file in GetData.
    plugin->UpdateParameters(run);
    plugin->GetData(run);

    std::unique_ptr<CValueMap> document;
    if (run.HasEntry(CValue_Key("output"))) {
        FreeFurtherAnswers(run);
        CValue* first = run.HasEntry(CValue_Path("output/documents/add/0"))
                            ? run.Entry(CValue_Path("output/documents/add/0"), false)
                            : nullptr;
        if (first != nullptr) document.reset(UnwrapPointer<CValueMap>(first));
    }
    return document;
}

void CPluginRunner::RunPluginImage(const std::string& name, CValueMap& parameters, CImage* image, const std::string& label) {
    std::unique_ptr<CValueMap> answered = ExecutePlugin(name, parameters, image, label);
    // The answered document owns what it holds; an image that is the input
    // stays the caller's.
    if (answered) {
        CValue* content = answered->Entry(CValue_Key("content"), false);
        // Only the input image is released; a different image that the document owns is deleted
        // with it when the function ends.
        if (content != nullptr && UnwrapPointer<CImage>(content) == image)
            if (auto* pointer = dynamic_cast<CValuePointerBase*>(content); pointer && pointer->IsOwned()) pointer->Release();
    }
}

}  // namespace TELV::Files
