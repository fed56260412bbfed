// Creation of plug-in objects by name, and the exports every plug-in library offers.
//
// A plug-in name is "library::Class" or a library name alone. %NAME%
// references are replaced by environment values before the name is split at
// its first "::"; the library part follows the name rules of CDllFactory::Load
// (see "Plug-in names" in the project README), the class part goes unchanged
// to the library's CreatePluginInstanceEx. A library name alone calls the
// library's CreatePluginInstance.
//
//   CPluginBase* tool = GetNewPluginInstance("algpak_xelo::Gauss");   // caller owns it
//   IPluginObject* g = GetPluginObject(nullptr, "korlib2core::Graph", nullptr);
#pragma once

#include <cstdint>

namespace TELV {

class IPluginObject;
class CPluginBase;
class CValueMap;
class CValueVector;

namespace Impl {

// Creates the object named by the plug-in name; never null, owned by the
// caller, with its host library id set to the library's id. Errors:
//   CExBadParam "Parameter 'szPlugin' is missing!"                      (null or empty name)
//   CExBadParam "Shared library name must not be empty! (Input was: '%1')"
//   CExBadParam "Plugin object name must not be empty! (Input was: '%1')"  (a name ending in "::")
//   the loading errors of CDllFactory::Load, and CExIo "Error in library
//   '%1' while receiving symbol '%2'!" for a library without the entry point
//   CException "Class '%1' not found in '%2'!"    (CreatePluginInstanceEx answered null)
//   CException "No plugin created inside '%1'!"   (CreatePluginInstance answered null)
// A library loaded during a call that then fails stays loaded.
IPluginObject* GetPluginObjectLocal(const char* plugin, bool autoUnload);

}  // namespace Impl

// GetPluginObjectLocal, then the object must be a CPluginBase: otherwise it is
// destroyed and CException "The plugin '%1' was not derived from CPluginBase!"
// is raised (%1 the name as passed).
CPluginBase* GetNewPluginInstance(const char* plugin);

// The first argument is ignored. With settings, their bool "Unload" (default
// false) goes to the loading, and the object's Init (settings) runs; an
// exception from that Init destroys the object and passes on unchanged (its
// class kept). Does not check the object's class.
IPluginObject* GetPluginObject(const char* ignored, const char* plugin, const CValueMap* settings);

// Loads the library (the name as given) and returns the plug-in names it
// lists: its export GetPluginList, else ListPlugins, else an empty vector.
// The caller owns the vector; *id (when given) receives the library id.
CValueVector* GetPluginList(const char* library, int* id);

}  // namespace TELV

// The exports of a plug-in library, by their unmangled names.
extern "C" {
typedef TELV::IPluginObject* (*TelvCreatePluginInstanceExFn)(const char* className);
typedef TELV::IPluginObject* (*TelvCreatePluginInstanceFn)();
typedef TELV::CValueVector* (*TelvListPluginsFn)();
typedef TELV::CValueMap* (*TelvGetLibrarySetupFn)();
}
