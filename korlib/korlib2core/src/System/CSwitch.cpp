#include "korlib2core/System/CSwitch.h"

#include "korlib2core/System/CException.h"

namespace TELV {

CSwitch::CSwitch(const char* szSwitch, bool required, bool hasArg, EnArgType type)
    : m_bRequired(required), m_bHasArg(hasArg), m_eType(type) {
    if (!szSwitch) throw CExBadParam(TELV_EXLOC0("TELV::CSwitch::CSwitch"), "Parameter 'szSwitch' is missing!");
    m_name = szSwitch;
}

CSwitch& CSwitch::operator<<(const char* text) {
    if (text) m_help += text;
    return *this;
}

}  // namespace TELV
