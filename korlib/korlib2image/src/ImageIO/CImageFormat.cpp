/*
 * Defines the destructor of the abstract format base out of line.
 */
#include "korlib2image/ImageIO/CImageFormat.h"

namespace TELV {

CImageFormat::~CImageFormat() = default;

}  // namespace TELV
