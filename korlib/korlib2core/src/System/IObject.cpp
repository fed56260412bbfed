#include "korlib2core/System/IObject.h"

namespace TELV {

IObject::IObject(const char* instance) : m_strInstance(instance) {}

IObject::IObject(const IObject& other) : m_nDebugLevel(other.m_nDebugLevel), m_strInstance(other.m_strInstance) {}

IObject& IObject::operator=(const IObject& other) {
    m_nDebugLevel = other.m_nDebugLevel;
    m_strInstance = other.m_strInstance;
    return *this;
}

IObject::~IObject() = default;

void IObject::SetInstance(const char* name) { m_strInstance = name; }

void IObject::DebugObj(const char*, unsigned, unsigned, const char*) const {}

}  // namespace TELV
