#include "korlib2core/FileIo/IIoDevice.h"

namespace TELV {

IIoDevice::~IIoDevice() = default;

bool IIoDevice::Flush() { return true; }

}  // namespace TELV
