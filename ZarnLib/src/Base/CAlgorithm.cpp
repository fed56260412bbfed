/*
 * Gives an algorithm object sole ownership of one progress sink and swaps that sink without the
 * member ever being null; library start-up and random seeding sit here too.
 */
#include "ZarnBase/CAlgorithm.h"

#include <cstdlib>
#include <ctime>

#include "ZarnBase/CProgressProxy.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/System/KorInit.h"

namespace TELV {

CAlgorithm::CAlgorithm(const char* name, const IObject* /*parent*/)
    : IObject(name), m_pProgress(new CProgressProxy()) {}

CAlgorithm::CAlgorithm(const CAlgorithm& other) : IObject(other), m_pProgress(new CProgressProxy()) {}

CAlgorithm& CAlgorithm::operator=(const CAlgorithm& other) {
    // m_pProgress is not assigned along with the base: with the pointer copied, both destructors
    // would delete the same sink.
    IObject::operator=(other);
    return *this;
}

CAlgorithm::~CAlgorithm() {
    delete m_pProgress;
}

void CAlgorithm::SetProgress(IProgress* progress) {
    if (!progress)
        throw CException(TELV_EXLOC("TELV::CAlgorithm::SetProgress", this),
                         "Algorithms must retain a valid progress at all times. A null-pointer has been passed.");
    // Without this return, the delete below would destroy the sink that was just stored.
    if (progress == m_pProgress) return;
    IProgress* old = m_pProgress;
    m_pProgress = progress;
    delete old;
}

IProgress* CAlgorithm::ReleaseProgress() {
    // Allocated before the member changes, so a throwing new leaves the algorithm with its sink.
    IProgress* fresh = new CProgressProxy();
    IProgress* current = m_pProgress;
    m_pProgress = fresh;
    return current;
}

void ZarnInit() {
    KorInit(-1);
    const auto now = static_cast<unsigned int>(std::time(nullptr));
    std::srand(now);
    kor_srand15(now);
}

}  // namespace TELV
