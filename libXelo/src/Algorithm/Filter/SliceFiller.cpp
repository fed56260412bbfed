#include "Xelo/Algorithm/Filter/SliceFiller.h"

#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/EEdgeTreatment.h"

namespace Xelo {

namespace {

bool IsInside(std::int64_t result, std::int64_t size) { return result >= 0 && result < size; }

}  // namespace

std::int64_t sliceindex(std::int64_t index, std::int64_t margin, std::int64_t size, std::int32_t id) {
    std::int64_t result = 0;
    switch (id) {
        case Periodic: result = index - margin + size; break;
        case Reflective: result = margin - index; break;
        case ReflectiveDoubledEdge: result = margin - index - 1; break;
        default: result = 0; break;
    }
    if (!IsInside(result, size)) throw XELO_EXCEPTION("Xelo::sliceindex")("Invalid index ");
    return result;
}

std::int64_t extsliceindex(std::int64_t index, std::int64_t size, std::int32_t id) {
    std::int64_t result = 0;
    switch (id) {
        case Periodic:
            // No slice can stand in for anything in an empty image.
            result = size != 0 ? index % size : -1;
            break;
        case Reflective:
            result = size == 1 ? 0 : size - (index % (size - 1)) - 1;
            break;
        case ReflectiveDoubledEdge:
            result = size == 1 ? 0 : size - (index % (size - 1));
            break;
        default: result = 0; break;
    }
    if (!IsInside(result, size)) throw XELO_EXCEPTION("Xelo::extsliceindex")("Invalid index ");
    return result;
}

std::int64_t extrasliceindex(std::int64_t index, std::int64_t size, std::int32_t id) {
    std::int64_t result = 0;
    switch (id) {
        case Periodic: result = index; break;
        case Reflective: result = size - index - 2; break;
        case ReflectiveDoubledEdge: result = size - index - 1; break;
        default: result = 0; break;
    }
    if (!IsInside(result, size)) throw XELO_EXCEPTION("Xelo::extrasliceindex")("Invalid index ");
    return result;
}

}  // namespace Xelo
