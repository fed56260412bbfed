// The tool "Cooccurrence": the grey-level co-occurrence matrices of the
// focused 8- or 16-bit image in all 13 standard directions with their
// Haralick features (Xelo::CCooccurrence), as a new document with the
// source's label: a 32-bit image with one slice per direction. History:
// "Cooccurrence".
//
// Parameter: "bUseLabels" (false until given): with a recorded label count
// above 255 the matrices have that many levels instead of 256. An update
// error is written as one line to the standard output and not passed on.
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CCooccurrencePlugin : public CXeloToolFrame {
public:
    CCooccurrencePlugin();
    ~CCooccurrencePlugin() override;

    void UpdateParameters(const TELV::CValueMap& data) override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::TToolParam<bool> m_useLabels{*this, "bUseLabels", false};
};

}  // namespace Xelo
