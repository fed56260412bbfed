// The 3-D instances of the tool "countneighbors" (CountNeighborsRun.h).
#include "algpak_xelo/CountNeighborsRunImpl.h"

namespace Xelo::Impl {

template bool CountNeighborsOf<3>(int, const std::string&, const TELV::CImage&, TELV::CImage&, const char*,
                                    const char*);

}  // namespace Xelo::Impl
