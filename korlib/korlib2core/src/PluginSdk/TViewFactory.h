// The view factory of a view plug-in of the workbench: it keeps the view
// parameters it was initialised with, makes views initialised with them, and
// accepts a document whose "content" the factory class accepts.
//
//   class CTextViewFactory : public TViewFactory<CTextViewFactory, CTextView> {
//   public:
//       static bool AcceptsContent(const CValue& content);
//   };
#pragma once

#include <memory>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

template <class Factory, class View>
class TViewFactory : public CPluginBase {
public:
    void GetPluginSetup(CValueMap&) override {}
    using CPluginBase::Init;
    void Init(const void*, const CValueMap& params) override { m_params = params; }
    // A new view (out["view plugin"], the receiver owns it), initialised with
    // the stored parameters; a failing Init frees it and passes the exception on.
    void GetData(CValueMap& out) override {
        auto view = std::make_unique<View>();
        view->Init(nullptr, m_params);
        out.SetEntry(CValue_Key("view plugin"), new CValuePointer<CPluginBase>(view.get()));
        view.release();  // the receiver owns it now
    }
    // Accepts a document (in["document"], a map pointer) whose "content"
    // passes Factory::AcceptsContent; never throws.
    bool TestParameters(const CValueMap& in) override {
        try {
            const CValue* entry = in.Entry(CValue_Key("document"), false);
            if (!entry) return false;
            const CValueMap* document = UnwrapPointer<CValueMap>(entry);
            if (!document) return false;
            const CValue* content = document->Entry(CValue_Key("content"), false);
            return content && Factory::AcceptsContent(*content);
        } catch (...) {
            return false;
        }
    }
    void UpdateParameters(const CValueMap&) override {}

private:
    CValueMap m_params;
};

}  // namespace TELV
