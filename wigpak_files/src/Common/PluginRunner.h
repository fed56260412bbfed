// Runs another plug-in of the workbench by its full name ("wigpak_files::
// PexaLoader") once, as the tool runner would, within one call: create,
// Init (the parameter map, moved out of the caller's), TestParameters (its
// answer is not looked at), UpdateParameters (the map's "parameters"),
// GetData, delete. The session plug-ins save, load and import their
// documents' files through it.
#pragma once

#include <memory>
#include <string>

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace TELV::Files {

class CPluginRunner {
public:
    CPluginRunner() = delete;

    // Runs the plug-in; with an image, the run's focused document holds it
    // (not owned) with the label. The document map the plug-in put at
    // "output/documents/add/0" is handed back (the caller owns it), or null
    // when the plug-in answered nothing.
    static std::unique_ptr<CValueMap> ExecutePlugin(const std::string& name, CValueMap& parameters, CImage* image,
                                                    const std::string& label);
    // The same on a focused image; an image the plug-in answered as new
    // document is freed with that document.
    static void RunPluginImage(const std::string& name, CValueMap& parameters, CImage* image, const std::string& label);
};

}  // namespace TELV::Files
