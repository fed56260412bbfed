// Runs another plug-in by its full name ("algpak_xelo::UnaryOps") on one
// focused image, as a tool runner would, within one call on the calling
// thread: create, Init (the whole parameter map), TestParameters,
// UpdateParameters (its sub-map "parameters"), GetData, take the result,
// delete the plug-in.
//
//   TELV::CValueMap p;
//   p.SetEntry("parameters/operation", new TELV::CValueString("Complement"));
//   std::unique_ptr<TELV::CImage> out(CExecuteZarnPlugin::RunPluginImage("algpak_xelo::UnaryOps", &p, &in, "scan"));
//
// The entries of `parameters` are moved into the run (the map is empty
// afterwards). The input image stays the caller's. A plug-in that rejects its
// input in TestParameters, asked before and again after UpdateParameters, is
// not run: CException "The plug-in '%1' does not accept its input." (%1 the
// name). A progress sink, when given, is the run's own (under "progress"
// of its data map, as a threaded host gives it): the plug-in reports its
// steps to it and stops when it asks for a cancel.
#pragma once

#include <string>

namespace TELV {
class CImage;
class IProgress;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CExecuteZarnPlugin {
public:
    CExecuteZarnPlugin() = delete;

    // The image of the first new document (the caller owns it), or null when
    // the plug-in answered none or one without "content".
    static TELV::CImage* RunPluginImage(const std::string& plugin, TELV::CValueMap* parameters,
                                        TELV::CImage* image, const std::string& label,
                                        TELV::IProgress* progress = nullptr);
    // A copy (the caller owns it) of the map named by
    // "output/views/create/0/document", or null when there is none. A copy,
    // because that map may be the run's own document, which is gone when the
    // call returns.
    static TELV::CValueMap* RunPluginMap2(const std::string& plugin, TELV::CValueMap* parameters,
                                          TELV::CImage* image, const std::string& label,
                                          TELV::IProgress* progress = nullptr);
};

}  // namespace Xelo
