#include "korlib2core/System/IObject.h"

namespace TELV {

IObject::IObject(const char* instance) : m_strInstance(instance) {}

IObject::IObject(const IObject& other) = default;
IObject& IObject::operator=(const IObject& other) = default;

IObject::~IObject() = default;

void IObject::SetInstance(const char* name) { m_strInstance = name; }

void IObject::DebugObj(const char*, unsigned, unsigned, const char*) const {}

}  // namespace TELV
