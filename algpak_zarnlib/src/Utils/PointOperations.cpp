/*
 * Passes name and parent on to CAlgorithm and adds no state.
 */
#include "algpak_zarnlib/Utils/PointOperations.h"

namespace TELV {

CPointOperations::CPointOperations(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CPointOperations::~CPointOperations() = default;

}  // namespace TELV
