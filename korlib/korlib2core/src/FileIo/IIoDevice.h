// The byte device of the core library: something that can be read, written and flushed.
#pragma once

#include <cstddef>

namespace TELV {

// Read copies at most count bytes into the destination and returns how many it
// copied (0: nothing is available any more). Write accepts at most count bytes
// and returns how many it accepted (the source is not changed). Flush pushes
// held output out and answers false when that failed; by default it does
// nothing and answers true.
class IIoDevice {
public:
    IIoDevice() = default;
    IIoDevice(const IIoDevice&) = default;
    IIoDevice& operator=(const IIoDevice&) = default;
    virtual ~IIoDevice();

    virtual size_t Read(unsigned char* destination, size_t count) = 0;
    virtual size_t Write(unsigned char* source, size_t count) = 0;
    virtual bool Flush();
};

}  // namespace TELV
