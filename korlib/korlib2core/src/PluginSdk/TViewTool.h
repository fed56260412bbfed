// The tool that opens a view of the focused document: it keeps the view
// parameters it was initialised with, accepts a focused document whose
// "content" the tool class accepts, and answers a new view of it, which the
// workbench adopts ("output/views/add").
//
//   class CSurfaceTool : public TViewTool<CSurfaceTool, CSurfaceView> {
//   public:
//       CSurfaceTool() : TViewTool("version devel") {}
//       static bool AcceptsContent(const CValue& content);   // an image it can show?
//   };
//
// The protocol as the frame answers it:
//   GetPluginSetup    "Version" when a version was given, else nothing;
//   Init              keeps a copy of the parameters (the views' Init map);
//   TestParameters    "input/documents/focused" a document map pointer whose
//                     "content" passes AcceptsContent; never throws;
//   UpdateParameters  keeps that document (not owned) when the test passes,
//                     else changes nothing;
//   GetData           a new view, Init with the kept parameters, answered
//                     with the kept document (null before any); a failing
//                     Init frees the view and passes the exception on;
//   DeleteData        nothing.
#pragma once

#include <memory>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {

template <class Tool, class View>
class TViewTool : public CPluginBase {
public:
    explicit TViewTool(const char* version = nullptr) : m_version(version) {}

    void GetPluginSetup(CValueMap& setup) override {
        if (m_version) setup.SetEntry(CValue_Key("Version"), new CValueString(m_version));
    }
    using CPluginBase::Init;
    void Init(const void*, const CValueMap& params) override { m_params = params; }
    void DeleteData() override {}
    void GetData(CValueMap& out) override {
        auto view = std::make_unique<View>();
        view->Init(nullptr, m_params);
        AnswerNewView(out, m_pDocument, view.release());
    }
    bool TestParameters(const CValueMap& params) override { return FocusedDocument(params) != nullptr; }
    void UpdateParameters(const CValueMap& params) override {
        if (CValueMap* document = FocusedDocument(params)) m_pDocument = document;
    }

    // The document the next view shows; null before one was accepted.
    CValueMap* Document() const { return m_pDocument; }

private:
    // The focused document when its content passes the tool's test; null otherwise.
    CValueMap* FocusedDocument(const CValueMap& params) {
        try {
            const CValue* focused = params.Entry(CValue_Path("input/documents/focused"), false);
            if (!focused) return nullptr;
            auto* document = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(focused));
            if (!document) return nullptr;
            const CValue* content = document->Entry(CValue_Key("content"), false);
            if (!content || !static_cast<Tool&>(*this).AcceptsContent(*content)) return nullptr;
            return document;
        } catch (...) {
            return nullptr;
        }
    }

    const char* m_version;
    CValueMap* m_pDocument = nullptr;
    CValueMap m_params;
};

}  // namespace TELV
