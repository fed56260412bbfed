/*
 * Wraps std::recursive_mutex so that CCriticalSectionGuard can pair Enter with Leave over a scope;
 * the guard keeps only a pointer, so the section must outlive it.
 */
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

CCriticalSection::CCriticalSection() = default;

CCriticalSection::~CCriticalSection() = default;

void CCriticalSection::Enter() { m_cs.lock(); }

void CCriticalSection::Leave() { m_cs.unlock(); }

bool CCriticalSection::TryEnter() { return m_cs.try_lock(); }

CCriticalSectionGuard::CCriticalSectionGuard(CCriticalSection& lock) : m_pSection(&lock) { m_pSection->Enter(); }

CCriticalSectionGuard::~CCriticalSectionGuard() { m_pSection->Leave(); }

}  // namespace TELV
