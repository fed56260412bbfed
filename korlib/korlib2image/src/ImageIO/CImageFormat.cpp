#include "ImageIO/CImageFormat.h"

namespace TELV {

CImageFormat::~CImageFormat() = default;

}  // namespace TELV
