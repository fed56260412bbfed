#include "korlib2core/System/IExceptionHandler.h"

namespace TELV {

IExceptionHandler::~IExceptionHandler() = default;

}  // namespace TELV
