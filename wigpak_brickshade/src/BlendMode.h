// How the render engines blend the slices of a volume into the picture:
// normal compositing, maximum-intensity projection or X-ray (sum).
#pragma once

namespace Kalo {

enum EnBlendMode { BLEND_NORMAL = 0, BLEND_MIP = 1, BLEND_XRAY = 2 };

}  // namespace Kalo
