#include "wigpak_valuepanes/ViewCommon.h"

#include <QPixmap>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelTypeWord.h"
#include "wigpak_valuepanes/BinderIconXpm.h"

namespace TELV::ValuePanes {

QPixmap* ViewIcon(int which) {
    // Kept until the process ends: a pixmap must not outlive the application
    // object's clean-up order, so it is never destroyed.
    static QPixmap* icons[2] = {nullptr, nullptr};
    QPixmap*& icon = icons[which == 0 ? 0 : 1];
    if (!icon) icon = new QPixmap(kBinderIconXpm);
    return icon;
}

std::string ImageDescription(const CImage& image) {
    const CSize& size = image.Size();
    std::string text = std::to_string(size.x);
    if (size.Dim() >= 2) text += "x" + std::to_string(size.y);
    if (size.Dim() >= 3) text += "x" + std::to_string(size.z);
    const IImage::CType& type = image.Type();
    text += " ";
    text += PixelTypeWord(type);
    text += " " + std::to_string(type.BytesPerPixel() * 8) + "bpp";
    const std::string& model = type.ColorModel();
    text += " ";
    if (!model.empty()) text += model.substr(0, 1);
    return text;
}

}  // namespace TELV::ValuePanes
