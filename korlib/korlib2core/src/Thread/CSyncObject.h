// Common base of waitable objects and the result type of every wait.
#pragma once

namespace TELV {

class CSyncObject {
public:
    enum EnState {
        SO_SIGNALED = 0,      // the object was signalled, or the wait succeeded
        SO_NOT_SIGNALED = 1,  // a poll found it not signalled
        SO_TIMEOUT = 2        // the time limit of a wait ran out
    };

    CSyncObject() = default;
    virtual ~CSyncObject();

    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;
};

}  // namespace TELV
