// The core library's own plug-in exports.
//
// The core library is itself a plug-in library: "korlib2core::<name>" creates
//   BasicResultCollector (CBasicResultCollector)   RemoveStackEntries (CRemoveStackEntries)
//   Graph (CPGraph, stack size 0)                  ValueMap (CValueMap)
//   MessageIdFactory (CMessageIdFactory, ids 1..999999)
//   LongValidator, DoubleValidator, StringValidator (and their class names)
//   SimpleIncrement (CSimpleIncrement)             MoveElement (CMoveElement)
// None of them is a CPluginBase: create them with GetPluginObject. The core
// library exports no CreatePluginInstance.
#pragma once

namespace TELV {
class IPluginObject;
class CValueMap;
class CValueVector;
}  // namespace TELV

extern "C" {
// A new object for one of the names above (whole text, case-sensitive), as its
// IPluginObject part; null for a null, empty or unknown name.
TELV::IPluginObject* CreatePluginInstanceEx(const char* className);
// A new vector (caller-owned) of the nine listed names; "MoveElement" is not listed.
TELV::CValueVector* ListPlugins();
// One map owned by the core library describing an image file format; filled
// from its XML text whenever it is empty on entry. Callers must not delete it.
TELV::CValueMap* GetLibrarySetup();
}
