#include "korlib2core/System/FftwLock.h"

namespace TELV {

std::mutex& FftwPlannerMutex()
{
    // Constructed on first use, never destroyed: plans released by static
    // objects at unload may still need it.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

} // namespace TELV
