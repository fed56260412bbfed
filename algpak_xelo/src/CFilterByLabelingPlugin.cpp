#include "algpak_xelo/CFilterByLabelingPlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"
#include "Xelo/Algorithm/Labeling/RunComponents.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "FilterByLabelingPlugin";

using LabelTypes = XeloPixelTypes::Labels;

// Source values widened into the work image; returns the largest.
template <class T>
std::uint32_t CopyWidened(const CImage& source, CImage& work) {
    std::uint32_t top = 0;
    TELV::ForEachLinePair<T, std::uint32_t>(
        source, work, [&](const T* s, std::int64_t ss, std::uint32_t* w, std::int64_t ws, std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i) {
                w[i * ws] = s[i * ss];
                top = std::max<std::uint32_t>(top, s[i * ss]);
            }
        });
    return top;
}

// The table over the labels 0..top that maps the labels with fewer than
// minimum pixels to 0 and every other to itself; kept becomes the largest
// label kept, or count when nothing is removed below it.
std::vector<std::uint32_t> SmallLabelTable(const CImage& work, std::uint32_t top, std::uint64_t count,
                                           std::uint64_t minimum, std::uint64_t& kept) {
    // Label 0 is never kept, so its pixels need no count: they are spread
    // over eight spare slots behind the table, which keeps the long runs of
    // 0 from queueing on one counter.
    const std::size_t spare = static_cast<std::size_t>(top) + 1;
    std::vector<std::uint64_t> pixels(spare + 8, 0);
    TELV::ForEachLine<std::uint32_t>(
        work, [&](const std::uint32_t* s, std::int64_t n, std::int64_t ss, std::int64_t, std::int64_t) {
            std::uint64_t* count = pixels.data();
            for (std::int64_t i = 0; i < n; ++i) {
                const std::uint32_t v = s[i * ss];
                ++count[v != 0 ? v : spare + (static_cast<std::size_t>(i) & 7)];
            }
        });
    pixels.resize(spare);
    std::vector<std::uint32_t> table(pixels.size());
    kept = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = pixels[i] < minimum ? 0 : static_cast<std::uint32_t>(i);
        if (table[i] != 0) kept = i;
    }
    // Labels above the largest present have no pixels: they stay only when
    // nothing is removed, and then the largest is the count itself.
    if (minimum == 0 && count > top) kept = count;
    return table;
}

// The same for labels far above the number of pixels (a few labels near the
// top of the 32-bit range), whose table over 0..top would not fit in memory:
// ranks becomes the work labels' ranks among the labels present (1 for the
// smallest, 0 stays 0), and the table over the ranks maps each kept rank to
// its label.
std::vector<std::uint32_t> SparseLabelTable(const CImage& work, CImage& ranks, std::uint32_t top,
                                            std::uint64_t count, std::uint64_t minimum, std::uint64_t& kept) {
    std::vector<std::uint32_t> labels;
    TELV::ForEachLine<std::uint32_t>(
        work, [&](const std::uint32_t* s, std::int64_t n, std::int64_t ss, std::int64_t, std::int64_t) {
            for (std::int64_t i = 0; i < n; ++i)
                if (s[i * ss] != 0) labels.push_back(s[i * ss]);
        });
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    TELV::ForEachLinePair<std::uint32_t, std::uint32_t>(
        work, ranks, [&](const std::uint32_t* w, std::int64_t ws, std::uint32_t* r, std::int64_t rs, std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i) {
                const std::uint32_t v = w[i * ws];
                r[i * rs] = v == 0 ? 0u
                                   : static_cast<std::uint32_t>(
                                         1 + (std::lower_bound(labels.begin(), labels.end(), v) - labels.begin()));
            }
        });
    const auto present = static_cast<std::uint32_t>(labels.size());
    std::uint64_t keptRank = 0;
    std::vector<std::uint32_t> table = SmallLabelTable(ranks, present, present, minimum, keptRank);
    for (std::size_t r = 1; r < table.size(); ++r)
        if (table[r] != 0) table[r] = labels[r - 1];
    kept = keptRank > 0 ? labels[static_cast<std::size_t>(keptRank - 1)] : 0;
    if (minimum == 0 && count > top) kept = count;
    return table;
}

// The result from the work labels mapped through the table: the labels kept
// (label images), or the phase with its small components removed (binary).
template <class T>
void CopyBack(const CImage& work, const std::vector<std::uint32_t>& table, CImage& result, bool binary,
              bool onForeground) {
    const std::uint32_t* map = table.data();
    TELV::ForEachLinePair<std::uint32_t, T>(
        work, result, [&](const std::uint32_t* w, std::int64_t ws, T* t, std::int64_t ts, std::int64_t n) {
            if (binary) {
                const bool on = onForeground;
                for (std::int64_t i = 0; i < n; ++i) t[i * ts] = static_cast<T>((map[w[i * ws]] != 0) == on);
            } else {
                for (std::int64_t i = 0; i < n; ++i) t[i * ts] = static_cast<T>(map[w[i * ws]]);
            }
        });
}

// The binary filter on the runs of the phase: no label image. Answers false
// (nothing written) for images whose rows are not contiguous; kept becomes
// the largest number, in the labeling's raster order, of a kept component.
bool FilterBinaryOnRuns(const CImage& source, CImage& result, int neighborhood, bool onForeground,
                        std::uint64_t minimum, std::uint64_t& kept) {
    const TELV::CSize& size = source.Size();
    const std::int64_t nx = size.x, ny = size.y, nz = size.Dim() == 3 ? size.z : 1;
    if (source.Stride().x != 1 || result.Stride().x != 1 || nx <= 0 || ny <= 0 || nz <= 0) return false;
    CRunComponents runs;
    const auto* in = source.Buffer().Ptr();
    WithNeighborhood(neighborhood, size.Dim(), [&](auto tag) {
        using N = typename decltype(tag)::type;
        if constexpr (std::is_same_v<N, CNeighborhood3dDiffN6>)
            runs.Find<CNeighborhood3dDiffN6_Backward>(in, nx, ny, nz, source.Stride().y, source.Stride().z, onForeground);
        else if constexpr (std::is_same_v<N, CNeighborhood3dDiffN14_1>)
            runs.Find<CNeighborhood3dDiffN14_1_Backward>(in, nx, ny, nz, source.Stride().y, source.Stride().z, onForeground);
        else if constexpr (std::is_same_v<N, CNeighborhood3dDiffN14_2>)
            runs.Find<CNeighborhood3dDiffN14_2_Backward>(in, nx, ny, nz, source.Stride().y, source.Stride().z, onForeground);
        else if constexpr (std::is_same_v<N, CNeighborhood3dDiffN26>)
            runs.Find<CNeighborhood3dDiffN26_Backward>(in, nx, ny, nz, source.Stride().y, source.Stride().z, onForeground);
        else if constexpr (std::is_same_v<N, CNeighborhood2dDiffN4>)
            runs.Find<CNeighborhood2dDiffN4_Backward>(in, nx, ny, nz, source.Stride().y, source.Stride().z, onForeground);
        else if constexpr (std::is_same_v<N, CNeighborhood2dDiffN6_1>)
            runs.Find<CNeighborhood2dDiffN6_1_Backward>(in, nx, ny, nz, source.Stride().y, source.Stride().z, onForeground);
        else if constexpr (std::is_same_v<N, CNeighborhood2dDiffN6_2>)
            runs.Find<CNeighborhood2dDiffN6_2_Backward>(in, nx, ny, nz, source.Stride().y, source.Stride().z, onForeground);
        else
            runs.Find<CNeighborhood2dDiffN8_Backward>(in, nx, ny, nz, source.Stride().y, source.Stride().z, onForeground);
    });
    // Everything outside the kept components is the other phase; a kept
    // component stays.
    const std::uint8_t on = onForeground ? 1 : 0, off = onForeground ? 0 : 1;
    auto* out = result.Buffer().Ptr();
    kept = 0;
    std::uint64_t number = 0;  // of the component in raster order
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            std::uint8_t* row = out + z * result.Stride().z + y * result.Stride().y;
            std::memset(row, off, static_cast<std::size_t>(nx));
            for (std::size_t r = runs.RowBegin(y, z), e = runs.RowEnd(y, z); r < e; ++r) {
                const bool first = runs.IsFirst(r);
                number += first;
                if (runs.Size(r) < minimum) continue;
                if (first) kept = number;
                for (std::int32_t x = runs.Start(r), end = runs.End(r); x < end; ++x) row[x] = on;
            }
        }
    return true;
}

}  // namespace

CFilterByLabelingPlugin::CFilterByLabelingPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CFilterByLabelingPlugin::~CFilterByLabelingPlugin() = default;

bool CFilterByLabelingPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const int dim = image->Size().Dim();
    return TELV::IsPixelTypeIn<LabelTypes>(image->Type()) && (dim == 2 || dim == 3);
}

void CFilterByLabelingPlugin::OnParameters(const TELV::CValueMap&) {
    if (!ParametersGiven()) return;
    // Entries a "parameters" map leaves out take these values (an entry of
    // another kind keeps the value before).
    if (!m_onForeground.Given()) m_onForeground.Set(true);
    if (!m_markAsLabelImage.Given()) m_markAsLabelImage.Set(true);
    if (!m_minPixel.Given()) m_minPixel.Set(2);
}

void CFilterByLabelingPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    const std::string label = document->Entry("label", true)->String().String();
    auto result = NewImage(source->Type(), source->Size(), TELV::CSize(0, 0, 0));
    const bool binary = source->Type() == TELV::IMAGE_BINARY_FG;
    const bool onForeground = m_onForeground();
    const std::uint64_t minimum = static_cast<std::uint32_t>(m_minPixel());
    if (binary) {
        const int index = NeighborhoodIndex(m_neighborhood());
        if (index < 0) Throw("Neighborhood not supported");
        const int dim = source->Size().Dim();
        if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
        std::uint64_t kept = 0;
        bool done = false;
        GuardedStep([&] { done = FilterBinaryOnRuns(*source, *result, index, onForeground, minimum, kept); });
        if (done) {
            Finish(data, label, *source, std::move(result), true, onForeground, minimum, 0, kept);
            return;
        }
    }
    auto work = NewImage(TELV::IMAGE_GREY_32, source->Size(), TELV::CSize(0, 0, 0));

    std::uint64_t count = 0;
    std::uint32_t top = 0;
    if (binary) {
        const int index = NeighborhoodIndex(m_neighborhood());
        if (index < 0) Throw("Neighborhood not supported");
        const int dim = source->Size().Dim();
        if (dim != 2 && dim != 3) Throw("Image Dimension not supported");
        GuardedStep([&] {
            WithNeighborhood(index, dim, [&](auto tag) {
                CLabelingReconstruct<typename decltype(tag)::type> labeling;
                count = labeling.DoLabeling(*work, *source, onForeground);
            });
        });
        // The labels are 1..count (dense, in raster order).
        top = static_cast<std::uint32_t>(count);
    } else {
        top = TELV::DispatchPixelType<LabelTypes>(
            source->Type(), [&](auto tag) { return CopyWidened<typename decltype(tag)::type>(*source, *work); },
            "FilterByLabelingPlugin:Copy()");
        std::uint64_t recorded = 0;
        if (TELV::CZarnHeaderTools::GetNumberOfLabels(*source, recorded)) {
            if (recorded > (std::uint64_t(1) << 32))
                Throw("Recorded number of labels " + std::to_string(recorded) + " is out of range.");
            count = std::max<std::uint64_t>(recorded, std::uint64_t(top) + 1);
        } else {
            count = std::uint64_t(top) + 1;
        }
    }
    TELV::CZarnHeaderTools::SetNumberOfLabels(*work, count + 1);
    std::uint64_t kept = 0;
    std::vector<std::uint32_t> table;
    if (std::uint64_t(top) > 4 * source->Size().Elements() + 65536) {
        auto ranks = NewImage(TELV::IMAGE_GREY_32, source->Size(), TELV::CSize(0, 0, 0));
        table = SparseLabelTable(*work, *ranks, top, count, minimum, kept);
        work = std::move(ranks);
    } else {
        table = SmallLabelTable(*work, top, count, minimum, kept);
    }

    TELV::DispatchPixelType<LabelTypes>(
        result->Type(),
        [&](auto tag) { CopyBack<typename decltype(tag)::type>(*work, table, *result, binary, onForeground); },
        "CopyDataBack/copy");
    work.reset();

    Finish(data, label, *source, std::move(result), binary, onForeground, minimum, count, kept);
}

void CFilterByLabelingPlugin::Finish(TELV::CValueMap& data, const std::string& label, const CImage& source,
                                     std::unique_ptr<CImage> result, bool binary, bool onForeground,
                                     std::uint64_t minimum, std::uint64_t count, std::uint64_t kept) {
    const TELV::CString history =
        HistoryText(binary ? "FilterByLabeling({on},minsize={minsize},N={Neighborhood})"
                           : "FilterByLabeling(#labelsbefore={count},minsize={minsize})<{kept}>",
                    {{"on", onForeground ? "foreground" : "background"},
                     {"minsize", std::to_string(minimum).c_str()},
                     {"count", std::to_string(count).c_str()},
                     {"kept", std::to_string(kept).c_str()}});
    TELV::CZarnHeaderTools::SetAttributes(*result, source.Attributes());
    if (m_markAsLabelImage()) TELV::CZarnHeaderTools::SetNumberOfLabels(*result, kept + 1);
    TELV::CZarnHeaderTools::AddToHistory(*result, history.c_str());
    AddDocument(data, TELV::CString(label.c_str()), std::move(result));
}

}  // namespace Xelo
