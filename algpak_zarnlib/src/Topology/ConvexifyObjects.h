// Per-object convexification of a label image: every object (pixel value v
// != 0; labels, not connected components) is replaced by its convex hull,
// painted with v.
//
//   CImage out(labels.Type(), labels.Size());
//   std::uint32_t k = zarn::ConvexifyLabeledObjects(labels, out, "OverwriteOnlyBackground");
//
// The output starts as a copy of the input. The pixel count and bounding box
// of every label come from the label data stored in the input's attributes
// ("Features/Objects", read up to the input's number of labels + 1, never
// beyond the data's maximum label) or, without it, from one extraction pass
// over a view of the input's pixels marked with GetMaximum + 1 labels. For
// every label that occurs, in ascending order, the hull of its pixels (taken
// from the input, so earlier hulls never feed later ones) is computed and
// painted over its bounding box: a higher label wins where hulls overlap.
// With "OverwriteOnlyBackground" (exactly that text) the object pixels of a
// non-binary input are written back afterwards, so hulls fill only former
// background. The result is 1 plus the number of labels that occur.
//
// The hull starts from randomly chosen points; one that fails is tried from
// two more starts (a large flat-sided object can fail from one start: its
// flat sides are not convex within the hull's tolerance there). A hull that
// does not hold every point it was built from fails as well, so an object is
// never counted done with part of it outside its hull. An object
// whose hull fails from all three (one pixel, a line in 2-D, a plane in 3-D,
// every object of a one-slice volume) keeps its pixels and is still counted;
// its failure goes to standard error as two lines, "convex hull features
// failed for object #<v>" and "\treason: <what>" (the last start's).
// Everything else raises: pixel types other than binary and 8-, 16- and
// 32-bit unsigned ("Image type %1 not supported."), malformed stored label
// data, a failed extraction, and stored label data whose maximum label lies
// beyond the pixel type's range (which no pixel can hold), refused before
// any hull is painted.
//
// Progress on the optional sink: per object a step once its points are
// loaded, one once its hull is computed and one per plane of its box painted
// (a plane image: one), each asked for cancel after it (and once before the
// first); a step per label instead when those steps would not fit an int.
// 0 when it was cancelled (the output half painted, no Finish).
#pragma once

#include <cstdint>
#include <string>

namespace TELV {
class CImage;
class IProgress;
struct StLabelingData;
}  // namespace TELV

namespace zarn {

std::uint32_t ConvexifyLabeledObjects(const TELV::CImage& input, TELV::CImage& output, const std::string& method,
                                      TELV::IProgress* progress = nullptr);

// The bounding box of the label, shifted back by the image offset: the lower
// corner, and the upper one one past the object's last coordinate. False
// (outputs untouched) when the label has no pixel.
bool GetObjectBox(std::uint32_t label, const TELV::StLabelingData& data, const std::uint32_t offset[3],
                  std::int64_t boxMin[3], std::int64_t boxMax[3]);

}  // namespace zarn
