// The view factory of a view plug-in of the workbench: it keeps the view
// parameters it was initialised with, makes views initialised with them, and
// accepts a document whose "content" the factory class accepts.
//
//   class CTextViewFactory : public TViewFactory<CTextViewFactory, CTextView> {
//   public:
//       static bool AcceptsContent(const CValue& content);
//   };
//
// A factory may also state, by hiding the frame's (they are looked up by
// name, not through the virtual table):
//   bool AcceptsContent(const CValue&)   non-static, when the test of a
//                                        document leaves a choice behind;
//   bool CanMakeViews()                  asked before any document is looked
//                                        at: whether views can be made at all
//                                        (false refuses every document);
//   bool ChooseEngine(CValueMap& params) before each new view: writes the
//                                        factory's choice for it (an engine, a
//                                        method) into the kept parameters,
//                                        which the view's Init reads; false
//                                        when the user cancelled, and no view
//                                        is made.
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
    // After ChooseEngine agreed: a new view (out["view plugin"], the receiver
    // owns it), initialised with the kept parameters; a failing Init frees it
    // and passes the exception on, out stays as it was.
    void GetData(CValueMap& out) override {
        if (!Self().ChooseEngine(m_params)) return;
        auto view = std::make_unique<View>();
        view->Init(nullptr, m_params);
        out.SetEntry(CValue_Key("view plugin"), new CValuePointer<CPluginBase>(view.get()));
        view.release();  // the receiver owns it now
    }
    // When CanMakeViews: accepts a document (in["document"], a map pointer)
    // whose "content" passes AcceptsContent; never throws.
    bool TestParameters(const CValueMap& in) override {
        try {
            if (!Self().CanMakeViews()) return false;
            const CValue* entry = in.Entry(CValue_Key("document"), false);
            if (!entry) return false;
            const CValueMap* document = UnwrapPointer<CValueMap>(entry);
            if (!document) return false;
            const CValue* content = document->Entry(CValue_Key("content"), false);
            return content && Self().AcceptsContent(*content);
        } catch (...) {
            return false;
        }
    }
    void UpdateParameters(const CValueMap&) override {}

    // The parameters the next view is initialised with.
    const CValueMap& Parameters() const { return m_params; }

    // The frame's hooks: views can always be made, and need no choice.
    bool CanMakeViews() { return true; }
    bool ChooseEngine(CValueMap&) { return true; }

private:
    Factory& Self() { return static_cast<Factory&>(*this); }

    CValueMap m_params;
};

}  // namespace TELV
