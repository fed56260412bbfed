// What the dialogs of this library share: the focused image of a context
// map, the rule that tells a 2-D image from a 3-D one, and the test of the
// tools that need an image of one of the common grey types.
#pragma once

#include <QtCore/QString>

#include <string>

namespace TELV {
class CImage;
class CValueMap;
class CValue;
}  // namespace TELV

namespace zarn {

// The image of the focused document of a context map: "input/documents/focused"
// must be a pointer value to a value map whose "content" is a pointer value to
// an image. Null when a step is missing, null or holds another kind (never
// throws).
TELV::CImage* FocusedImageOf(const TELV::CValueMap& context);

// True when the image counts as two-dimensional for the dialogs: dimension
// count 2, or 3 with a z extent of at most 1.
bool IsTwoDimensional(const TELV::CImage& image);

// True exactly when params holds under "input" a map whose "documents" map has
// "focused" as a non-null pointer value to a document map whose "content" is a
// non-null pointer value to an image of type IMAGE_BINARY_FG, IMAGE_GREY_8,
// IMAGE_GREY_16, IMAGE_GREY_32 or IMAGE_GREY_F. Never throws.
bool IsImageAvailable(const TELV::CValueMap& params);

// Text of a value-model string (UTF-8) and back.
QString ToQString(const std::string& text);
std::string ToStd(const QString& text);

// True when the value is exactly a string (map or vector entries never count).
bool IsString(const TELV::CValue* value);
bool IsBool(const TELV::CValue* value);
bool IsLong(const TELV::CValue* value);
bool IsDouble(const TELV::CValue* value);
bool IsMap(const TELV::CValue* value);
bool IsVector(const TELV::CValue* value);

}  // namespace zarn
