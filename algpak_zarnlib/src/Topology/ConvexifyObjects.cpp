#include "algpak_zarnlib/Topology/ConvexifyObjects.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>

#include "ZarnMeasurement/LabelingData.h"
#include "ZarnNumeric/CConvexHullComputer.h"
#include "algpak_zarnlib/Topology/LabelPointOperations.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

namespace {

// "Features/Objects": where stored label data lie in the attributes.
const std::string& LabelDataPath() {
    static const std::string path =
        std::string(TELV::CZarnHeaderTools::c_sTagFeatures.c_str()) + "/" + TELV::CExtractorLabelData::KeyToLabelData();
    return path;
}

// The largest label a pixel of the type can hold.
std::uint64_t LargestLabel(const TELV::IImage::CType& type) {
    return TELV::DispatchPixelTypeOr<TELV::PixelTypes::GreyInteger>(
        type,
        [](auto tag) -> std::uint64_t { return std::numeric_limits<typename decltype(tag)::type>::max(); },
        []() -> std::uint64_t { return 1; });
}

// The label data of the input and the last label to visit.
std::uint32_t ChooseLabelData(const TELV::CImage& input, TELV::StLabelingData& data) {
    const TELV::CValueMap& attributes = input.Attributes();
    const TELV::CValue_Key key(LabelDataPath().c_str());
    if (attributes.HasEntry(key)) {
        data.Set(*attributes.Entry(key, true)->Map());
        const std::uint64_t largest = LargestLabel(input.Type());
        if (data.nMaxLabel > largest)
            throw TELV::CException(
                "ConvexifyLabeledObjects",
                TELV::CString("Stored label data name labels up to %1, but an image of type %2 holds labels up to %3.")
                    .Arg(static_cast<long long>(data.nMaxLabel), 0)
                    .Arg(input.Type().ToString())
                    .Arg(static_cast<long long>(largest), 0)
                    .c_str(),
                nullptr);
        std::uint64_t n = 0;
        if (!TELV::CZarnHeaderTools::GetNumberOfLabels(input, n)) n = 0;
        const std::uint64_t last = n + 1;
        return static_cast<std::uint32_t>(last < data.nMaxLabel ? last : data.nMaxLabel);
    }
    const std::uint32_t maximum = GetMaximum(input);
    // A view of the input's pixels that carries the label marks, so that the
    // input need not be a marked label image.
    TELV::CImage view(input.Type(), input.Size(), const_cast<unsigned char*>(input.Access().Ptr()), nullptr, nullptr,
                      input.Stride());
    TELV::CZarnHeaderTools::SetAttributes(view, input.Attributes());
    TELV::CZarnHeaderTools::SetNumberOfLabels(view, static_cast<std::uint64_t>(maximum) + 1);
    TELV::CExtractorLabelData::Extract(view, data);
    return maximum;
}

}  // namespace

bool GetObjectBox(std::uint32_t label, const TELV::StLabelingData& data, const std::uint32_t offset[3],
                  std::int64_t boxMin[3], std::int64_t boxMax[3]) {
    const std::size_t i = label;
    if (data.vNoOfVoxels[i] == 0) return false;
    const std::int64_t o[3] = {data.vBoxOffsetX[i], data.vBoxOffsetY[i], data.vBoxOffsetZ[i]};
    const std::int64_t s[3] = {data.vBoxSizeX[i], data.vBoxSizeY[i], data.vBoxSizeZ[i]};
    for (int a = 0; a < 3; ++a) {
        boxMin[a] = o[a] - static_cast<std::int64_t>(offset[a]);
        boxMax[a] = o[a] + s[a] - static_cast<std::int64_t>(offset[a]);
    }
    return true;
}

std::uint32_t ConvexifyLabeledObjects(const TELV::CImage& input, TELV::CImage& output, const std::string& method,
                                      TELV::IProgress* progress) {
    Copy(input, output);
    TELV::StLabelingData data;
    const std::uint32_t last = ChooseLabelData(input, data);
    const std::size_t dim = static_cast<std::size_t>(input.Size().Dim());
    std::uint32_t offset[3] = {0, 0, 0};
    if (!TELV::CZarnHeaderTools::GetOffset(input, offset[0], offset[1], offset[2])) offset[0] = offset[1] = offset[2] = 0;

    // The steps of each object: its points loaded, its hull computed, and
    // one per plane of its box painted (one for a plane image). When those
    // would be more steps than a bar counts, a step per label.
    const std::int64_t slices = dim == 3 ? input.Size().z : 1;
    auto planes = [&](const std::int64_t lo[3], const std::int64_t hi[3]) -> std::int64_t {
        if (dim != 3) return 1;
        const std::int64_t z0 = std::max<std::int64_t>(lo[2], 0), z1 = std::min<std::int64_t>(hi[2], slices - 1);
        return z1 >= z0 ? z1 - z0 + 1 : 1;
    };
    std::int64_t fineSteps = 0;
    for (std::uint64_t v = 1; v <= last && fineSteps <= std::numeric_limits<int>::max(); ++v) {
        std::int64_t lo[3], hi[3];
        if (GetObjectBox(static_cast<std::uint32_t>(v), data, offset, lo, hi)) fineSteps += 2 + planes(lo, hi);
    }
    const bool fine = fineSteps <= std::numeric_limits<int>::max();
    // A step of an object's work, then the question.
    auto step = [&](int n) {
        if (progress == nullptr || !fine) return false;
        progress->Step(n, nullptr);
        return progress->IsCanceled();
    };

    std::uint32_t count = 1;
    if (progress != nullptr) {
        if (progress->IsCanceled()) return 0;
        progress->Start(static_cast<int>(fine ? fineSteps : std::min<std::uint64_t>(last, std::numeric_limits<int>::max())),
                        "Convexifying the objects ...");
    }
    for (std::uint64_t v = 1; v <= last; ++v) {
        if (progress != nullptr && !fine) {
            if (progress->IsCanceled()) return 0;
            if (v > 1) progress->Step(1, nullptr);
        }
        const std::uint32_t label = static_cast<std::uint32_t>(v);
        std::int64_t lo[3], hi[3];
        if (!GetObjectBox(label, data, offset, lo, hi)) continue;
        ++count;
        const std::int64_t nPlanes = planes(lo, hi);
        // Label data carry no z box for a plane (the extraction writes offset
        // 1, size 0); the hull of a plane is read from and painted into its
        // only z plane.
        if (dim == 2) {
            lo[2] = 0;
            hi[2] = 1;
        }
        const TELV::CConvexHullComputer::CBox box{static_cast<std::int32_t>(lo[0]), static_cast<std::int32_t>(lo[1]),
                                                  static_cast<std::int32_t>(lo[2]), static_cast<std::int32_t>(hi[0]),
                                                  static_cast<std::int32_t>(hi[1]), static_cast<std::int32_t>(hi[2])};
        TELV::CConvexHullComputer hull(dim);
        hull.loadPointsFromImageBox(input, label, box.x0, box.y0, box.z0, box.x1, box.y1, box.z1);
        if (step(1)) return 0;
        // The hull starts from randomly chosen points; a start from which the
        // lattice points of a large flat-sided object are not convex within
        // the tolerance fails (so does a hull that leaves out one of its
        // points), and another start is tried on the points loaded anew.
        constexpr int c_attempts = 3;
        bool computed = false;
        std::string failure;
        for (int attempt = 1; attempt <= c_attempts && !computed; ++attempt) {
            try {
                if (attempt > 1) hull.loadPointsFromImageBox(input, label, box.x0, box.y0, box.z0, box.x1, box.y1, box.z1);
                hull.compute();
                computed = true;
            } catch (TELV::CException& e) {
                failure = e.what();
            }
        }
        if (!computed) {
            std::cerr << "convex hull features failed for object #" << label << "\n\treason: " << failure << std::endl;
            // The object's painting is skipped as one piece.
            if (step(static_cast<int>(1 + nPlanes))) return 0;
            continue;
        }
        if (step(1)) return 0;
        if (dim != 3 || nPlanes == 1) {
            hull.paintConvexHullToImage(output, box, label);
            if (step(1)) return 0;
            continue;
        }
        // Plane by plane, each the box cut to one z.
        const std::int32_t z0 = static_cast<std::int32_t>(std::max<std::int64_t>(lo[2], 0));
        for (std::int64_t k = 0; k < nPlanes; ++k) {
            TELV::CConvexHullComputer::CBox plane = box;
            plane.z0 = plane.z1 = z0 + static_cast<std::int32_t>(k);
            hull.paintConvexHullToImage(output, plane, label);
            if (step(1)) return 0;
        }
    }
    if (progress != nullptr && !fine) {
        if (progress->IsCanceled()) return 0;
        if (last > 0) progress->Step(1, nullptr);
    }
    if (method == "OverwriteOnlyBackground" && input.Type() != TELV::IMAGE_BINARY_FG)
        RedoLabelIfWasNotBackground(input, output);
    if (progress != nullptr) progress->Finish();
    return count;
}

}  // namespace zarn
