// The two ways of the fast local thresholding, for tests that hold them
// side by side.
//
// Filtered: the input cast to a float image and squared into a second one,
// both mean-filtered in place (z, y, x passes), then the per-pixel
// decision. It serves every accepted input. Its steps: the cast in blocks
// of slices of at least 2^22 pixels, each filter in pieces of 2^24 window
// samples, then every slice of decisions (one step each for the cast and
// the filters of a small image).
//
// Streamed: 8-bit input in one sweep over the slices, with running window
// sums per axis (integers along z, doubles along y and x) and no float
// images. It is taken only where every running sum is exact, i.e. equals the
// filters' ascending sums bit for bit, so both ways give the same binary
// image: 2-D windows of up to 128 samples, 3-D of up to 16 (w <= 7).
#pragma once

#include <cstdint>

namespace TELV {

class IImage;
class IProgress;

namespace Impl {

// True when Binarize takes the streamed way for an input of this pixel type
// (8-bit only), dimension and half width.
bool FastThresholdingStreams(bool grey8, int dim, std::int64_t w);

// Binarize with the checks of CFastLocalThresholding::Binarize (type is its
// rule: 0 Niblack, 1 Sauvola); allowStreamed false forces the filtered way.
// cancelFrom gets the steps of the run (as CFastLocalThresholding reports
// them) and is asked after each; a cancelled run stops there: what was
// decided until then is written, nothing else. Returns false for a run that
// was cancelled. filterWork is the window samples of a step of the filtered
// way's mean filters (0: the default, 2^24; tests make it small).
bool FastThresholdingBinarize(IImage& out, const IImage& in, int w, double k, int type, bool allowStreamed,
                              IProgress* cancelFrom = nullptr, std::int64_t filterWork = 0);

}  // namespace Impl

}  // namespace TELV
