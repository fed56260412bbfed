// A configuration plug-in for tools that combine the focused image with other
// open images (the binary operations, append, the two-image toggle mapping):
// it asks which open image goes under each of the tool's image parameters and
// answers them, with the tool's own "parameters" of its settings entry, as
// the "parameters" map of the configuration step.
//
// Settings (the tool's entry of the tool box):
//   "images"     vector of {"key": parameter name, "text": label in the
//                question}; without it one image under "Image2"
//   "title"      the question's title (default "Choose Images")
//   "parameters" a map copied into the answer beside the images
//
// The question lists every open document but the focused one by caption
// label; with the tool the answer is for (the data map's "tool", a pointer
// value of CPluginBase, an image tool) only those its ImageRefusal takes
// under that key, and when none fits it says so ("No Fitting Image", with
// the tool's reason) and the tool does not run. With "config user" false (a
// configuration without the user) the first document of each list is taken
// without a question. With no other
// open image it says so ("Second Image Needed") and the tool does not run.
#pragma once

#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::Workbench {

class CImageQuestionPlugin : public CPluginBase {
public:
    CImageQuestionPlugin();
    ~CImageQuestionPlugin() override;
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap& data) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    struct StImage {
        std::string key, text;
    };
    std::vector<StImage> m_images;
    std::string m_title = "Choose Images";
    CValueMap m_parameters;
    // The context's documents (not owned, valid until INVALID_DOCUMENT).
    std::vector<CValueMap*> m_available;
    CValueMap* m_pFocused = nullptr;
};

}  // namespace TELV::Workbench
