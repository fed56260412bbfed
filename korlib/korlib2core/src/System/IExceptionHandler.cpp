#include "System/IExceptionHandler.h"

namespace TELV {

IExceptionHandler::~IExceptionHandler() = default;

}  // namespace TELV
