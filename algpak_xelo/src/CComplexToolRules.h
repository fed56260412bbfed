// What the complex tools ("UnaryComplexOps", "UnaryComplexConjugate") share:
// the check of the focused image, the input checks of GetData, the result
// image, and reading a METAINFO range.
#pragma once

#include <memory>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace TELV {
class CValueVector;
}

namespace Xelo::ComplexRules {

// TestParameters: a focused 2-D or 3-D complex image.
bool Accepts(const TELV::CValueMap& data);
// GetData's checks of the source ("Can handle x-local 2D data, only.", "Don't
// know how to handle data in higher dimensions!", "Need complex input."),
// then a new image of the source's type, size and strides with its attributes.
std::unique_ptr<TELV::CImage> CheckedResult(const CXeloToolFrame& tool, const TELV::CImage& source);
// A range of two double entries from the source's METAINFO `name`; fails in
// the library with the given texts (`which` names the range in them) from
// `function` when it is missing, of another size or not of doubles.
void ReadRange(const TELV::CImage& source, const char* name, const char* which, const char* function,
               double& minimum, double& maximum);
// Stores a range of two doubles as METAINFO `name`.
void WriteRange(TELV::CImage& image, const char* name, double minimum, double maximum);

}  // namespace Xelo::ComplexRules
