// A configuration plug-in for tools that take a file name from their
// parameters and bring no file question of their own (the ESRF loader, the
// slice-stack saver, the attribute import): it asks for the file and answers
// it, with the tool's own "parameters" of its settings entry, as the
// "parameters" map of the configuration step.
//
// Settings (the tool's entry of the tool box):
//   "key"        the parameter that receives the path (default "filepath")
//   "filter"     the type list of the question (Qt's filter syntax)
//   "save"       bool: a save question proposing the focused document's name
//                without its file ending (default false: an open question)
//   "parameters" a map copied into the answer beside the path
// A cancelled question answers nothing, so the tool does not run.
#pragma once

#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::Workbench {

class CFileQuestionPlugin : public CPluginBase {
public:
    CFileQuestionPlugin();
    ~CFileQuestionPlugin() override;
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap& data) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    std::string m_key = "filepath", m_filter;
    bool m_save = false;
    CValueMap m_parameters;
    std::string m_proposed = "untitled";
};

}  // namespace TELV::Workbench
