/*
 * Defines the virtual destructor out of line, in one object file.
 */
#include "DORV/DorvException.h"

DorvException::~DorvException() = default;
