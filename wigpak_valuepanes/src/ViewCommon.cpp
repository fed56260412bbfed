#include "wigpak_valuepanes/ViewCommon.h"

#include <QPixmap>

#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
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

namespace {

const char* TypeWord(const IImage::CType& t) {
    if (t == IMAGE_BINARY_FG || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 || t == IMAGE_GREY_32) return "int";
    if (t == IMAGE_GREY_F) return "float";
    if (t == IMAGE_COMPLEX_F) return "complex";
    if (t == IMAGE_RGB_8) return "rgb";
    if (t == IMAGE_BINARY_BG) return "int";
    if (t == IMAGE_BOOL) return "bool";
    if (t == IMAGE_GREY_D) return "float";
    if (t == IMAGE_RGB_16 || t == IMAGE_RGB_F || t == IMAGE_RGB_8I || t == IMAGE_RGBA_8I || t == IMAGE_BGRA_8I)
        return "rgb";
    return "unknown";
}

}  // namespace

std::string ImageDescription(const CImage& image) {
    const CSize& size = image.Size();
    std::string text = std::to_string(size.x);
    if (size.Dim() >= 2) text += "x" + std::to_string(size.y);
    if (size.Dim() >= 3) text += "x" + std::to_string(size.z);
    const IImage::CType& type = image.Type();
    text += " ";
    text += TypeWord(type);
    text += " " + std::to_string(type.BytesPerPixel() * 8) + "bpp";
    const std::string& model = type.ColorModel();
    text += " ";
    if (!model.empty()) text += model.substr(0, 1);
    return text;
}

}  // namespace TELV::ValuePanes
