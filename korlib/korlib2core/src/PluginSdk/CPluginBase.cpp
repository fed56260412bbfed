#include "korlib2core/PluginSdk/CPluginBase.h"

#include <cstring>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

namespace {

const char* const kVirtualBase = "Error - Trying to access virtual base class!";

void RequireResults(const CValueVector* results, const CPluginBase* self) {
    if (!results)
        throw CExBadParam(TELV_EXLOC("TELV::CPluginBase::DispatchMethodCall", self),
                          "Parameter 'pResults' is missing!");
}

}  // namespace

CPluginBase::CPluginBase() : IPluginObject(nullptr) {}

CPluginBase::CPluginBase(const CPluginBase& other) = default;

CPluginBase& CPluginBase::operator=(const CPluginBase& other) {
    IPluginObject::operator=(other);
    return *this;
}

CPluginBase::~CPluginBase() = default;

void CPluginBase::GetPluginSetup(CValueMap&) {
    throw CExUnimp(TELV_EXLOC("TELV::CPluginBase::GetPluginSetup", this), kVirtualBase);
}

bool CPluginBase::TestInterface(const CString& name) {
    if (name == "CPluginBase") return true;
    return IPluginObject::TestInterface(name);
}

void CPluginBase::Init(const void*, const CValueMap&) {}

void CPluginBase::DeleteData() {}

void CPluginBase::GetData(CValueMap&) {
    throw CExUnimp(TELV_EXLOC("TELV::CPluginBase::GetData", this), kVirtualBase);
}

bool CPluginBase::TestParameters(const CValueMap&) { return true; }

void CPluginBase::UpdateParameters(const CValueMap&) {
    throw CExUnimp(TELV_EXLOC("TELV::CPluginBase::UpdateParameters", this), kVirtualBase);
}

bool CPluginBase::DispatchMethodCall(const char* method, CValueVector* args, CValueVector* results) {
    if (!method) return false;
    enum { INIT, UPDATE, TEST, GETDATA, DELETE, SETUP, NONE } which = NONE;
    if (std::strcmp(method, "Init") == 0) which = INIT;
    else if (std::strcmp(method, "UpdateParameters") == 0) which = UPDATE;
    else if (std::strcmp(method, "TestParameters") == 0) which = TEST;
    else if (std::strcmp(method, "GetData") == 0) which = GETDATA;
    else if (std::strcmp(method, "DeleteData") == 0) which = DELETE;
    else if (std::strcmp(method, "GetPluginSetup") == 0) which = SETUP;
    if (which == NONE) return false;
    if (which == DELETE) {
        DeleteData();
        return true;
    }
    if (!args)
        throw CExBadParam(TELV_EXLOC("TELV::CPluginBase::DispatchMethodCall", this), "Parameter 'pArgs' is missing!");
    CValueMap& m = *args->Entry(CValue_Key(0), true)->Map();
    switch (which) {
        case INIT: Init(nullptr, m); break;
        case UPDATE: UpdateParameters(m); break;
        case TEST: {
            RequireResults(results, this);
            const bool answer = TestParameters(m);
            results->SetEntry(CValue_Key(0), new CValueBool(answer));
            break;
        }
        case GETDATA:
            RequireResults(results, this);
            GetData(m);
            results->SetEntry(CValue_Key(1), m.Clone(CValue::TF_NONE));
            break;
        case SETUP:
            RequireResults(results, this);
            GetPluginSetup(m);
            results->SetEntry(CValue_Key(1), m.Clone(CValue::TF_NONE));
            break;
        default: break;
    }
    return true;
}

}  // namespace TELV
