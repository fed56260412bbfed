// A tool plug-in driven directly on a focused document over an image, with
// the data map kept for the test to read (the answer documents and the view
// requests stay in it, unadopted).
//
//   telvtest::StDirectRun run(image.get(), "scan");
//   run.Parameters().SetEntry(CValue_Key("mode"), new CValueString("fast"));
//   ASSERT_TRUE(run.Run(tool));   // TestParameters, then UpdateParameters and GetData
//   ... run.data.Entry("output/documents/add/0") ...
//
// The document is {"label": label (left out for null), "content": a
// non-owning pointer to the image}; the data map points to it as
// "input/documents/focused".
#pragma once

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"

namespace telvtest {

struct StDirectRun {
    TELV::CValueMap document;
    TELV::CValueMap data;

    StDirectRun(TELV::CImage* image, const char* label) {
        using namespace TELV;
        if (label) document.SetEntry(CValue_Key("label"), new CValueString(label));
        document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image));
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    }
    StDirectRun(const StDirectRun&) = delete;
    StDirectRun& operator=(const StDirectRun&) = delete;

    // The "parameters" map of the data (made empty when missing).
    TELV::CValueMap& Parameters() {
        using namespace TELV;
        if (!data.HasEntry(CValue_Key("parameters"))) data.SetEntry(CValue_Key("parameters"), new CValueMap());
        return *data.Entry(CValue_Key("parameters"))->Map();
    }
    // False (and nothing run) when the tool refuses the data.
    bool Run(TELV::CPluginBase& tool) {
        if (!tool.TestParameters(data)) return false;
        tool.UpdateParameters(data);
        tool.GetData(data);
        return true;
    }
};

}  // namespace telvtest
