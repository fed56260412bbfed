// What the value and attribute views share: the view titles counted per
// document, the caption label, the views' icon and the image description.
#pragma once

#include <string>

class QPixmap;

namespace TELV {
class CValueMap;
class CImage;
}  // namespace TELV

namespace TELV::ValuePanes {

// The title of a new view of the document: "word" for the first, "word n"
// for the n-th. The document's long "counterKey" (absent counts as 1) is
// raised by one.
std::string NextViewTitle(TELV::CValueMap& document, const char* counterKey, const char* word);

// The document's "label" ("Unnamed" when absent), with a blank and its
// "index" appended when that is above 1.
std::string CaptionLabel(const TELV::CValueMap& document);

// The icon of the value views (which = 0) and of the attribute views
// (which = 1): two instances of one picture, made on first use.
QPixmap* ViewIcon(int which);

// "<w>x<h>[x<d>] <type word> <bits>bpp <colour-model letter>", as
// "256x256x128 int 8bpp G". An image of fewer than 2 dimensions gives the
// width alone.
std::string ImageDescription(const TELV::CImage& image);

}  // namespace TELV::ValuePanes
