// The document repository: the janitor plug-in that owns every document and
// view of the workbench. It adopts documents, numbers them, removes them and
// frees them once their INVALID_DOCUMENT has reached it (last of all plug-ins);
// it creates views through view-factory plug-ins, adopts, focuses, refreshes,
// removes and deletes them, and reports the enabled state of view actions.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/Value/CValueMap.h"

class QLabel;

namespace TELV::Workbench {

class CRepositoryPlugin : public CPluginBase {
public:
    CRepositoryPlugin();
    ~CRepositoryPlugin() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& data) override;
    void UpdateParameters(const CValueMap& params) override;

    // Documents
    void AddDocument(CValueMap* document);
    // Applies the document's "update" flags, hands the document to its views
    // again, and then drops the "update" sub-map: the flags describe that
    // one update, for the views open at that moment.
    void UpdateDocument(CValueMap* document);
    void RemoveDocument(CValueMap* document);
    void FreeDocument(CValueMap* document);
    void ClearDocumentUpdate(CValueMap* document);
    void FocusDocument(CValueMap* document);
    std::int32_t NextDocumentIndex(const std::string& label);

    // Views
    void CreateView(CValueMap* document, CPluginBase* factory);
    void CreateStandardView(CValueMap* document);
    void CreateViewOnAction(const std::string& action);
    void CreateViewOnType(CValueMap* document, const std::string& type);
    void AddView(CValueMap* document, CPluginBase* view, const CValueMap* settings);
    void FocusView(CPluginBase* view);
    void UpdateView(CPluginBase* view, bool announce);
    void RemoveView(CPluginBase* view, bool autoremove);
    void DetachView(CPluginBase* view);
    void KillView(CPluginBase* view);
    void UpdateControls();

    // Read access for the owner and tests.
    const std::list<CValueMap*>& Documents() const { return m_documents; }
    const std::list<CPluginBase*>& Views() const { return m_views; }
    CValueMap* FocusedDocument() const { return m_pFocusedDocument; }
    CPluginBase* ActiveView() const { return m_pActiveView; }
    bool IsRetired(const CValueMap* document) const { return m_retiredDocuments.count(const_cast<CValueMap*>(document)) != 0; }
    bool IsRetired(const CPluginBase* view) const { return m_retiredViews.count(const_cast<CPluginBase*>(view)) != 0; }

private:
    void LoadFactories(const CValueMap& params);
    bool HoldsDocument(const CValueMap* document) const;
    bool HoldsView(const CPluginBase* view) const;
    CValueMap* DocumentOfView(CPluginBase* view, const char* function, bool focus);

    CLogger* m_pLogger = nullptr;
    std::string m_name = "CRepositoryPlugin";
    std::list<CValueMap*> m_documents;
    std::set<CValueMap*> m_retiredDocuments;
    CValueMap* m_pFocusedDocument = nullptr;
    std::map<std::string, std::int32_t> m_labelCounters;
    std::list<CPluginBase*> m_views;
    std::set<CPluginBase*> m_retiredViews;
    CPluginBase* m_pActiveView = nullptr;
    std::set<CPluginBase*> m_factories;
    QLabel* m_pOrphanage = nullptr;
    std::vector<CPluginBase*> m_autocreateFactories;
    std::map<std::string, CPluginBase*> m_actionFactories;
    std::map<std::string, bool> m_actionStates;
    std::map<std::string, CPluginBase*> m_typeFactories;
    bool m_bAutoremoveDoc = true;
    bool m_bAutoselectDoc = true;
    bool m_bAutoselectView = true;
};

}  // namespace TELV::Workbench
