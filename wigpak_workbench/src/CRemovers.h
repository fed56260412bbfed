// The document and view removers: tools that answer the focused document
// (or, with "RemoveAll", every document after a confirmation) under
// "output/documents/remove", and the active view under "output/views/remove".
// An unsaved document is closed only after a question that names it; the
// confirmation of "RemoveAll" names every unsaved document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV::Workbench {

class CDocumentRemover : public CPluginBase {
public:
    CDocumentRemover();
    ~CDocumentRemover() override;
    void GetPluginSetup(CValueMap&) override {}
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override { m_pDocuments.reset(); }
    void GetData(CValueMap& data) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    // The caption labels of the unsaved documents that the next run removes.
    std::vector<std::string> UnsavedLabels() const;

    std::unique_ptr<CValueVector> m_pDocuments;
    bool m_bRemoveAll = false;
};

class CViewRemover : public CPluginBase {
public:
    CViewRemover();
    ~CViewRemover() override;
    void GetPluginSetup(CValueMap&) override {}
    using CPluginBase::Init;
    void Init(const void*, const CValueMap&) override {}
    void DeleteData() override { m_pViews.reset(); }
    void GetData(CValueMap& data) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    std::unique_ptr<CValueVector> m_pViews;
};

}  // namespace TELV::Workbench
