// Base class of every plug-in that hosts drive: initialise it with data and
// parameters, ask it to describe itself, test and take parameters, and have
// it produce data.
#pragma once

#include "korlib2core/PluginSdk/IPluginObject.h"

namespace TELV {

class CValueMap;
class CValueVector;

// The virtual operations, in slot order after those of IPluginObject:
//   5 Init (data, parameters)   does nothing
//   6 DeleteData ()             does nothing
//   7 GetData (data map)        CExUnimp "Error - Trying to access virtual base class!"
//   8 TestParameters (map)      true
//   9 UpdateParameters (map)    CExUnimp "Error - Trying to access virtual base class!"
// GetPluginSetup raises the same CExUnimp. A plug-in class overrides
// GetPluginSetup, GetData and UpdateParameters before a host may call them.
//
// Hosts drive a plug-in in this order: create it by name (GetNewPluginInstance),
// Init (null, settings), GetPluginSetup into an empty map when they need its
// self-description, then per run TestParameters, UpdateParameters and GetData
// with the same map, DeleteData to drop produced data, and delete.
//
// Plug-in classes are allocated in their own library; whoever receives one
// owns it and deletes it through the virtual destructor.
class CPluginBase : public IPluginObject {
public:
    // Empty instance name, debug level 0, host library id -1.
    CPluginBase();
    CPluginBase(const CPluginBase& other);
    CPluginBase& operator=(const CPluginBase& other);
    ~CPluginBase() override;

    using IPluginObject::Init;

    void GetPluginSetup(CValueMap& setup) override;
    // True for "CPluginBase", otherwise the answer of IPluginObject (whole
    // text, case-sensitive).
    bool TestInterface(const CString& name) override;

    virtual void Init(const void* data, const CValueMap& params);
    virtual void DeleteData();
    virtual void GetData(CValueMap& data);
    virtual bool TestParameters(const CValueMap& params);
    virtual void UpdateParameters(const CValueMap& params);

protected:
    // Maps a call by name onto the standard operations; m is the map held by
    // entry 0 of args (the value model throws when it is missing or no map).
    //   "Init"             Init (null, m)
    //   "UpdateParameters" UpdateParameters (m)
    //   "TestParameters"   results[0] := a new CValueBool with the answer
    //   "GetData"          GetData (m); results[1] := a copy of m taken after the call
    //   "DeleteData"       DeleteData ()
    //   "GetPluginSetup"   GetPluginSetup (m); results[1] := a copy of m
    // True for these six names; any other name changes nothing and gives
    // false. The three forms that write results need a results vector
    // (CExBadParam "Parameter 'pResults' is missing!" otherwise).
    bool DispatchMethodCall(const char* method, CValueVector* args, CValueVector* results);
};

}  // namespace TELV
