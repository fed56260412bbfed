// Point operations on label images, for the per-object convexification:
// each is one walk of the point-operation engine under a front of its own, so
// each writes the engine's trace line and refuses mismatching images with the
// engine's messages.
//
//   std::uint32_t m = zarn::GetMaximum(labels);          // 1 for a binary image, unread
//   zarn::Copy(labels, target);                          // same type and size
//   zarn::RedoLabelIfWasNotBackground(labels, target);   // object pixels of labels back into target
//
// The pixel type that decides is the one of the image read (binary, 8-, 16-
// or 32-bit unsigned); any other raises "Image type %1 not supported." with
// the operation's name as the function text. RedoLabelIfWasNotBackground
// leaves the output of a binary input untouched.
#pragma once

#include <cstdint>

namespace TELV {
class IImage;
}

namespace zarn {

std::uint32_t GetMaximum(const TELV::IImage& image);
void Copy(const TELV::IImage& source, TELV::IImage& target);
void RedoLabelIfWasNotBackground(const TELV::IImage& input, TELV::IImage& output);

}  // namespace zarn
