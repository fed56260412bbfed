// The view-factory daemon: gives every new document a view from the first of
// its own view factories that accepts it, handing the view to the repository
// with ADD_VIEW.
#pragma once

#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"

class QLabel;

namespace TELV::Workbench {

class CViewFactoryPlugin : public CPluginBase {
public:
    CViewFactoryPlugin();
    ~CViewFactoryPlugin() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& data) override;
    void UpdateParameters(const CValueMap& params) override;

    void AddCreateView(CValueMap* document);
    std::size_t FactoryCount() const { return m_factories.size(); }

private:
    std::vector<CPluginBase*> m_factories;
    QLabel* m_pOrphanage = nullptr;
};

}  // namespace TELV::Workbench
