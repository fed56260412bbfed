// The writable line walk of ForEachLineWritable (LineWalk.h) one slice at a
// time on an optional progress sink: Start with one step per slice, the sink
// asked for cancel before every slice, one Step after each, Finish after the
// last. False, and no Finish, when the sink was cancelled before a slice (the
// slices walked so far stay written). A null sink walks every slice and
// reports nothing. f gets the line's y and z in image coordinates.
//
//   if (!zarn::Impl::ForEachSliceWritable<float>(result, progress, "Computing ...",
//           [&](float* out, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t z) { ... }))
//       return false;
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace zarn::Impl {

template <class T, class F>
bool ForEachSliceWritable(TELV::IImage& image, TELV::IProgress* progress, const char* caption, F&& f) {
    const TELV::CSize& s = image.Size();
    const bool slices = s.Dim() == 3 && s.x > 0 && s.y > 0 && s.z > 0;
    const std::int64_t nz = slices ? s.z : 1;
    if (progress != nullptr) {
        if (progress->IsCanceled()) return false;
        progress->Start(static_cast<int>(std::min<std::int64_t>(nz, std::numeric_limits<int>::max())), caption);
    }
    if (!slices) {
        TELV::ForEachLineWritable<T>(image, f);
        if (progress != nullptr) progress->Step(1, nullptr);
    } else {
        for (std::int64_t z = 0; z < nz; ++z) {
            if (progress != nullptr && progress->IsCanceled()) return false;
            TELV::ForEachLineWritable<T>(image, TELV::CPos(0, 0, z), TELV::CPos(s.x - 1, s.y - 1, z),
                                         [&](T* out, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t) {
                                             f(out, n, step, y, z);
                                         });
            if (progress != nullptr) progress->Step(1, nullptr);
        }
    }
    if (progress != nullptr) progress->Finish();
    return true;
}

}  // namespace zarn::Impl
