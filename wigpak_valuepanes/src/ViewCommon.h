// What the value and attribute views share: the views' icon and the image
// description (the view titles are korlib2core/PluginSdk/ViewTitles.h).
#pragma once

#include <string>

class QPixmap;

namespace TELV {
class CValueMap;
class CImage;
}  // namespace TELV

namespace TELV::ValuePanes {

// The icon of the value views (which = 0) and of the attribute views
// (which = 1): two instances of one picture, made on first use.
QPixmap* ViewIcon(int which);

// "<w>x<h>[x<d>] <type word> <bits>bpp <colour-model letter>", as
// "256x256x128 int 8bpp G". An image of fewer than 2 dimensions gives the
// width alone.
std::string ImageDescription(const TELV::CImage& image);

}  // namespace TELV::ValuePanes
