#include "korlib2core/Messaging/CClientSocket.h"

#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

CClientSocket::CClientSocket() = default;

CClientSocket::~CClientSocket() = default;

void CClientSocket::BindSocket(std::uint64_t handle) {
    CCriticalSectionGuard guard(m_stateLock);
    if (m_bOpen) throw CException(TELV_EXLOC0("TELV::CClientSocket::BindSocket"), "Socket is already open!");
    m_eError = SE_NONE;
    m_hSocket = handle;
    m_bOpen = true;
}

void CClientSocket::Init(const CValueMap* parameters) {
    if (!parameters)
        throw CExBadParam(TELV_EXLOC0("TELV::CClientSocket::Init"), "Parameter 'pParams' is missing!");
    CSocket::Init(parameters);
    if (parameters->HasEntry("Connect")) {
        CTea endpoint;
        endpoint.Devectorize(parameters->Entry("Connect", true));
        if (endpoint.Type() != CTea::INET)
            throw CExBadParam(TELV_EXLOC0("TELV::CClientSocket::Init"),
                              "Key 'Connect' does not hold correct CTea type!");
        m_address = endpoint;
        return;
    }
    const char* key = parameters->HasEntry("ConnectToIp") ? "ConnectToIp" : "ConnectToIP";
    const CValue* address = parameters->Entry(key, true);
    const CValue::EnValType kind = address->GenericType();
    if (kind != CValue::VALTYPE_STRING && kind != CValue::VALTYPE_LONG)
        throw CExBadParam(TELV_EXLOC0("TELV::CClientSocket::Init"),
                          "'ConnectToIp' parameter must have CValueLong or CValueString type.");
    const int port = static_cast<int>(parameters->EntryLong("ConnectToPort") & 0xFFFF);
    if (kind == CValue::VALTYPE_STRING)
        m_address.SetIpAddr(address->String().c_str(), port);
    else
        m_address.SetIpAddr(static_cast<std::uint32_t>(address->Long()), port);
}

}  // namespace TELV
