// The watershed's histogram-and-pixel-sort step: a counting walk, then a
// placing walk (8 and 16 bit), or a listing walk and a radix sort (32 bit and
// float), all on one count of pieces reported to the caller's sink.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

namespace {

template <class T>
constexpr bool c_byHistogram = std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>;

template <class T>
constexpr std::uint64_t c_bins = sizeof(T) == 1 ? 256 : 65536;

// The number of pixels of the input: x * y for two coordinates, x * y * z for three.
template <int N>
std::uint64_t PixelCount(const IImage& image) {
    const CSize& size = image.Size();
    const std::uint64_t dim = size.Dim();
    std::uint64_t n = static_cast<std::uint64_t>(size.x);
    if (dim >= 2) n *= static_cast<std::uint64_t>(size.y);
    if (N == 3 && dim >= 3) n *= static_cast<std::uint64_t>(size.z);
    return n;
}

// The elements of a pass of the radix sort between two questions.
constexpr std::uint64_t c_nDefaultSortBlock = std::uint64_t(1) << 22;
std::atomic<std::uint64_t> g_nSortBlock{c_nDefaultSortBlock};

std::uint64_t Blocks(std::uint64_t n, std::uint64_t block) { return (n + block - 1) / block; }

// The rows of a walk over the image (the walk asks before each).
std::int64_t Rows(const IImage& image) {
    const CSize& size = image.Size();
    const std::uint64_t dim = size.Dim();
    if (dim < 2) return 1;
    return size.y * (dim >= 3 ? size.z : 1);
}

std::int64_t Voxels(const IImage& image) {
    const CSize& size = image.Size();
    const std::uint64_t dim = size.Dim();
    return size.x * (dim >= 2 ? size.y : 1) * (dim >= 3 ? size.z : 1);
}

// The sort's sink. The run's questions pass through until one answers the
// cancel; from then on every question answers it without asking again. The
// sort's pieces of work (a row of a walk, the end of a walk, a block of a
// radix pass or of the final listing) count as one position each of the
// sort's own bar, reported with Start(total, caption) first and
// Set(position) after each piece, never after the cancel. The walks' own
// Start and Finish are not the run's: a walk's row step is a piece.
class CSortSteps final : public Impl::CRowStepsProgress {
public:
    CSortSteps(IProgress* run, std::int64_t total) : m_pRun(run), m_nTotal(total) {
        if (m_pRun) m_pRun->Start(Clamped(total), "Sorting ...");
    }
    void Start(int, const char*) override {}
    void SetCaption(const char*) override {}
    void Step(int, const char*) override { MoveTo(m_nDone + 1); }
    void Set(int, const char*) override {}
    void Finish() override {}
    void Cancel() override {
        if (m_pRun) m_pRun->Cancel();
    }
    bool IsCanceled() override {
        if (!m_bStopped && m_pRun != nullptr) m_bStopped = m_pRun->IsCanceled();
        return m_bStopped;
    }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}

    std::int64_t Done() const { return m_nDone; }
    // The bar at position k (never back, never beyond the total).
    void MoveTo(std::int64_t k) {
        k = std::min(k, m_nTotal);
        if (m_bStopped || k <= m_nDone) return;
        m_nDone = k;
        if (m_pRun) m_pRun->Set(Clamped(k), nullptr);
    }
    // The sort is done: the bar full, then Finish.
    void End() {
        if (m_bStopped) return;
        MoveTo(m_nTotal);
        if (m_pRun) m_pRun->Finish();
    }
    // Whether a question answered the cancel.
    bool Stopped() const { return m_bStopped; }

private:
    static int Clamped(std::int64_t k) { return static_cast<int>(std::min<std::int64_t>(k, std::numeric_limits<int>::max())); }

    IProgress* m_pRun;
    std::int64_t m_nTotal;
    std::int64_t m_nDone = 0;
    bool m_bStopped = false;
};

// 32-bit and float input: the levels are the distinct values in ascending
// order. Instead of a value-count map (one tree node per distinct value, a
// lookup per pixel and walk) the pixels to sort are listed as (key, scan
// index) pairs and ordered by key with a stable radix sort; the result is
// the map's: ascending levels, scan order within a level, -0.0 with +0.0 and
// every NaN in one last level. Images of 2^32 pixels or more take the map.
template <class T>
struct CKeyOf {
    static std::uint32_t Key(T v) {
        if constexpr (std::is_same_v<T, float>) {
            if (v != v) return 0xFFFFFFFFu;  // NaN: one level above +infinity
            if (v == 0.0f) v = 0.0f;         // -0.0 and +0.0 are one level
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
        } else {
            return static_cast<std::uint32_t>(v);
        }
    }
};

// Lists (key << 32 | scan index) of every pixel, or of those whose seed is 0.
template <class T, class S>
struct CKeyLister {
    std::vector<std::uint64_t>* m_pPairs = nullptr;
    std::uint64_t m_nIndex = 0;
    std::uint64_t m_nMaxSeed = 0;
    void preprocess() {
        m_nIndex = 0;
        m_nMaxSeed = 0;
    }
    void operator()(T v) { m_pPairs->push_back(std::uint64_t(CKeyOf<T>::Key(v)) << 32 | m_nIndex++); }
    void operator()(T v, S seed) {
        if (seed == 0)
            m_pPairs->push_back(std::uint64_t(CKeyOf<T>::Key(v)) << 32 | m_nIndex);
        else if (std::uint64_t(seed) > m_nMaxSeed)
            m_nMaxSeed = seed;
        ++m_nIndex;
    }
    void postprocess() {}
};

// Stable least-significant-digit radix sort of the pairs by their high 32
// bits; false when cancel stopped it. The sink is asked before every pass
// and, within a pass, before every block of `block` pairs after the first;
// the counting and the placing of a block are a piece each, at positions
// base + (2 pass + 0 or 1) passBlocks + its index.
inline bool RadixSortByKey(std::vector<std::uint64_t>& pairs, CSortSteps& steps, std::uint64_t block,
                           std::int64_t base, std::int64_t passBlocks) {
    const std::size_t n = pairs.size();
    std::vector<std::uint64_t> other(n);
    std::vector<std::uint64_t> count;
    for (int shift = 32, pass = 0; shift < 64; shift += 11, ++pass) {
        if (steps.IsCanceled()) return false;
        const int bits = std::min(11, 64 - shift);
        const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
        const std::int64_t countAt = base + 2 * pass * passBlocks, placeAt = countAt + passBlocks;
        count.assign(std::size_t(mask) + 2, 0);
        for (std::size_t b0 = 0, j = 0; b0 < n; b0 += block, ++j) {
            if (b0 > 0 && steps.IsCanceled()) return false;
            const std::size_t b1 = std::min<std::size_t>(n, b0 + block);
            for (std::size_t i = b0; i < b1; ++i) ++count[std::size_t((pairs[i] >> shift) & mask) + 1];
            steps.MoveTo(countAt + std::int64_t(j) + 1);
        }
        if (count[std::size_t(((n == 0 ? 0 : pairs[0]) >> shift) & mask) + 1] == n) {
            // One digit for all: the pass would keep the order.
            steps.MoveTo(placeAt + passBlocks);
            continue;
        }
        for (std::size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
        for (std::size_t b0 = 0, j = 0; b0 < n; b0 += block, ++j) {
            if (b0 > 0 && steps.IsCanceled()) return false;
            const std::size_t b1 = std::min<std::size_t>(n, b0 + block);
            for (std::size_t i = b0; i < b1; ++i) {
                const std::uint64_t p = pairs[i];
                other[count[std::size_t((p >> shift) & mask)]++] = p;
            }
            steps.MoveTo(placeAt + std::int64_t(j) + 1);
        }
        pairs.swap(other);
    }
    return true;
}

// The pieces of a radix sort of the image: the listing walk's rows and its
// end, the counting and placing blocks of three passes, the blocks of the
// lists and those of the final listing.
std::int64_t RadixSortPieces(const IImage& input, std::uint64_t block) {
    return Rows(input) + 1 + 8 * std::int64_t(Blocks(std::uint64_t(Voxels(input)), block));
}

// Sizes the three lists to n zeros, block by block: the first touch of that
// much fresh memory costs about as much as a walk. The sink is asked before
// every block after the first; each block is a piece, at positions
// at + its index. False when cancel stopped it.
bool SizeLists(std::uint64_t n, std::vector<std::int16_t>& xs, std::vector<std::int16_t>& ys,
               std::vector<std::int16_t>& zs, CSortSteps& steps, std::uint64_t block, std::int64_t at) {
    for (auto* a : {&xs, &ys, &zs}) {
        a->clear();
        a->reserve(n);
    }
    for (std::uint64_t b0 = 0, j = 0; b0 < n; b0 += block, ++j) {
        if (b0 > 0 && steps.IsCanceled()) return false;
        const std::uint64_t b1 = std::min(n, b0 + block);
        for (auto* a : {&xs, &ys, &zs}) a->resize(b1, 0);
        steps.MoveTo(at + std::int64_t(j) + 1);
    }
    return true;
}

std::uint64_t SortBlock() { return std::max<std::uint64_t>(1, g_nSortBlock.load()); }

// The pieces of a sort by walks: the rows and the end of the counting walk,
// the blocks of the lists, the rows and the end of the placing walk.
std::int64_t WalkPieces(const IImage& input) {
    return 2 * (Rows(input) + 1) + std::int64_t(Blocks(std::uint64_t(Voxels(input)), SortBlock()));
}

template <class T, int N, class S = std::uint8_t>
std::int32_t SortByKeys(std::uint32_t* maxSeedLabel, std::vector<std::int16_t>& xs, std::vector<std::int16_t>& ys,
                        std::vector<std::int16_t>& zs, std::vector<std::uint64_t>& levelStart, const IImage& input,
                        const IImage* seeds, IProgress* run) {
    const std::uint64_t block = std::max<std::uint64_t>(1, g_nSortBlock.load());
    const std::int64_t rows = Rows(input) + 1;
    const std::int64_t passBlocks = std::int64_t(Blocks(std::uint64_t(Voxels(input)), block));
    CSortSteps steps(run, RadixSortPieces(input, block));
    const CSize& size = input.Size();
    const std::uint64_t X = std::uint64_t(size.x), Y = size.Dim() >= 2 ? std::uint64_t(size.y) : 1;
    std::vector<std::uint64_t> pairs;
    CKeyLister<T, S> lister;
    lister.m_pPairs = &pairs;
    bool listed;
    if (seeds == nullptr) {
        pairs.reserve(PixelCount<N>(input));
        listed = Impl::VisitorHelper<0>::VisitImageData<const T>(input, lister, steps);
    } else {
        listed = Impl::VisitorHelper<0>::VisitImageData<const T, const S>(input, *seeds, lister, steps);
        *maxSeedLabel = static_cast<std::uint32_t>(lister.m_nMaxSeed);
    }
    if (!listed) return 0;
    steps.MoveTo(rows);
    if (!RadixSortByKey(pairs, steps, block, rows, passBlocks) || steps.IsCanceled()) return 0;
    const std::size_t n = pairs.size();
    if (!SizeLists(n, xs, ys, zs, steps, block, rows + 6 * passBlocks)) return 0;
    levelStart.assign(1, 0);
    const std::int64_t listAt = rows + 7 * passBlocks;
    for (std::size_t b0 = 0, j = 0; b0 < n; b0 += block, ++j) {
        if (b0 > 0 && steps.IsCanceled()) {
            xs.clear();
            ys.clear();
            zs.clear();
            levelStart.clear();
            return 0;
        }
        const std::size_t b1 = std::min<std::size_t>(n, b0 + block);
        for (std::size_t i = b0; i < b1; ++i) {
            if (i > 0 && (pairs[i] >> 32) != (pairs[i - 1] >> 32)) levelStart.push_back(i);
            const std::uint64_t index = pairs[i] & 0xFFFFFFFFu;
            xs[i] = static_cast<std::int16_t>(index % X);
            ys[i] = static_cast<std::int16_t>((index / X) % Y);
            if constexpr (N == 3) zs[i] = static_cast<std::int16_t>(index / (X * Y));
        }
        steps.MoveTo(listAt + std::int64_t(j) + 1);
    }
    if (n > 0) levelStart.push_back(n);
    steps.End();
    return static_cast<std::int32_t>(levelStart.size() - 1);
}

template <int N>
bool FitsScanIndex(const IImage& image) {
    return PixelCount<N>(image) < (std::uint64_t(1) << 32);
}

template <class Sort>
void Wire(Sort& sort, std::uint64_t pixels, std::vector<std::int16_t>& xs, std::vector<std::int16_t>& ys,
          std::vector<std::int16_t>& zs, std::vector<std::uint64_t>& levelStart) {
    sort.m_nPixels = pixels;
    sort.m_pX = &xs;
    sort.m_pY = &ys;
    sort.m_pZ = &zs;
    sort.m_pOffsets = &levelStart;
}

template <class T, class S, int N>
std::int32_t SortWithSeeds(std::uint32_t& maxSeedLabel, std::vector<std::int16_t>& xs, std::vector<std::int16_t>& ys,
                           std::vector<std::int16_t>& zs, std::vector<std::uint64_t>& levelStart,
                           const IImage& input, const IImage& seeds, IProgress* run) {
    if constexpr (c_byHistogram<T>) {
        CSortSteps steps(run, WalkPieces(input));
        std::vector<std::uint64_t> histogram;
        CAnalyzerHistogramOnlyInUnlabeledRegions<T, S> count;
        count.m_nBins = c_bins<T>;
        count.m_pHistogram = &histogram;
        Impl::VisitorHelper<0>::VisitImageData<const T, const S>(input, seeds, count, steps);
        maxSeedLabel = static_cast<std::uint32_t>(count.m_nMaxLabel);
        if (steps.IsCanceled()) return 0;
        steps.MoveTo(Rows(input) + 1);
        if (!SizeLists(count.m_nCount, xs, ys, zs, steps, SortBlock(), Rows(input) + 1)) return 0;
        steps.MoveTo(WalkPieces(input) - Rows(input) - 1);
        CDistributivePixelSortByHistogramOnlyInUnlabeledRegions<T, S, N> sort;
        Wire(sort, count.m_nCount, xs, ys, zs, levelStart);
        sort.m_pHistogram = &histogram;
        sort.m_slots.m_bPresized = true;
        if (!Impl::VisitorHelper<2>::VisitImageData<const T, const S>(input, seeds, sort, steps)) return 0;
        steps.End();
        return static_cast<std::int32_t>(histogram.size());
    } else if (FitsScanIndex<N>(input)) {
        return SortByKeys<T, N, S>(&maxSeedLabel, xs, ys, zs, levelStart, input, &seeds, run);
    } else {
        CSortSteps steps(run, WalkPieces(input));
        CAnalyzerCountValuesOnlyInUnlabeledRegions<T, S> count;
        Impl::VisitorHelper<0>::VisitImageData<const T, const S>(input, seeds, count, steps);
        maxSeedLabel = static_cast<std::uint32_t>(count.m_nMaxLabel);
        if (steps.IsCanceled()) return 0;
        steps.MoveTo(Rows(input) + 1);
        CDistributivePixelSortByValueCountOnlyInUnlabeledRegions<T, S, N> sort(count.m_nCount, &count.m_mapCounts,
                                                                              &xs, &ys, &zs, &levelStart);
        if (!Impl::VisitorHelper<2>::VisitImageData<const T, const S>(input, seeds, sort, steps)) return 0;
        steps.End();
        return static_cast<std::int32_t>(count.m_mapCounts.size());
    }
}

}  // namespace

namespace Impl {

void SetPixelSortBlock(std::uint64_t elements) {
    g_nSortBlock = elements == 0 ? c_nDefaultSortBlock : elements;
}

}  // namespace Impl

template <class T, int N>
std::int64_t CPointOperations::PixelSortPieces(const IImage& inputImage) {
    if constexpr (!c_byHistogram<T>)
        if (FitsScanIndex<N>(inputImage))
            return RadixSortPieces(inputImage, std::max<std::uint64_t>(1, g_nSortBlock.load()));
    return WalkPieces(inputImage);
}

template <class T, int N>
std::int32_t CPointOperations::GetHistogramAndPixelSort(std::uint32_t&, std::vector<std::int16_t>& xs,
                                                        std::vector<std::int16_t>& ys, std::vector<std::int16_t>& zs,
                                                        std::vector<std::uint64_t>& levelStart,
                                                        const IImage& inputImage, IProgress* progress) {
    const std::uint64_t pixels = PixelCount<N>(inputImage);
    if constexpr (c_byHistogram<T>) {
        CSortSteps steps(progress, WalkPieces(inputImage));
        std::vector<std::uint64_t> histogram;
        visitors::CAnalyzerHistogram<T> count{c_bins<T>, &histogram};
        Impl::VisitorHelper<0>::VisitImageData<const T>(inputImage, count, steps);
        if (steps.IsCanceled()) return 0;
        steps.MoveTo(Rows(inputImage) + 1);
        if (!SizeLists(pixels, xs, ys, zs, steps, SortBlock(), Rows(inputImage) + 1)) return 0;
        steps.MoveTo(WalkPieces(inputImage) - Rows(inputImage) - 1);
        CDistributivePixelSortByHistogram<T, N> sort;
        Wire(sort, pixels, xs, ys, zs, levelStart);
        sort.m_pHistogram = &histogram;
        sort.m_slots.m_bPresized = true;
        if (!Impl::VisitorHelper<2>::VisitImageData<const T>(inputImage, sort, steps)) return 0;
        steps.End();
        return static_cast<std::int32_t>(histogram.size());
    } else if (FitsScanIndex<N>(inputImage)) {
        return SortByKeys<T, N>(nullptr, xs, ys, zs, levelStart, inputImage, nullptr, progress);
    } else {
        CSortSteps steps(progress, WalkPieces(inputImage));
        visitors::CAnalyzerCountValues<T> count;
        Impl::VisitorHelper<0>::VisitImageData<const T>(inputImage, count, steps);
        if (steps.IsCanceled()) return 0;
        steps.MoveTo(Rows(inputImage) + 1);
        CDistributivePixelSortByValueCount<T, N> sort(pixels, &count.m_mapCounts, &xs, &ys, &zs, &levelStart);
        if (!Impl::VisitorHelper<2>::VisitImageData<const T>(inputImage, sort, steps)) return 0;
        steps.End();
        return static_cast<std::int32_t>(count.m_mapCounts.size());
    }
}

template <class T, int N>
std::int32_t CPointOperations::GetHistogramAndPixelSort(std::uint32_t& maxSeedLabel, std::vector<std::int16_t>& xs,
                                                        std::vector<std::int16_t>& ys, std::vector<std::int16_t>& zs,
                                                        std::vector<std::uint64_t>& levelStart,
                                                        const IImage& inputImage, const IImage& seedImage,
                                                        IProgress* progress) {
    return DispatchPixelType<SeedLabelTypes>(
        seedImage.Type(),
        [&](auto tag) {
            using S = typename decltype(tag)::type;
            return SortWithSeeds<T, S, N>(maxSeedLabel, xs, ys, zs, levelStart, inputImage, seedImage, progress);
        },
        "GetHistogramAndPixelSort");
}

#define ZARN_PIXEL_SORT(T, N)                                                                                      \
    template std::int64_t CPointOperations::PixelSortPieces<T, N>(const IImage&);                                  \
    template std::int32_t CPointOperations::GetHistogramAndPixelSort<T, N>(                                        \
        std::uint32_t&, std::vector<std::int16_t>&, std::vector<std::int16_t>&, std::vector<std::int16_t>&,       \
        std::vector<std::uint64_t>&, const IImage&, IProgress*);                                                   \
    template std::int32_t CPointOperations::GetHistogramAndPixelSort<T, N>(                                        \
        std::uint32_t&, std::vector<std::int16_t>&, std::vector<std::int16_t>&, std::vector<std::int16_t>&,       \
        std::vector<std::uint64_t>&, const IImage&, const IImage&, IProgress*);

ZARN_PIXEL_SORT(unsigned char, 2)
ZARN_PIXEL_SORT(unsigned char, 3)
ZARN_PIXEL_SORT(unsigned short, 2)
ZARN_PIXEL_SORT(unsigned short, 3)
ZARN_PIXEL_SORT(unsigned int, 2)
ZARN_PIXEL_SORT(unsigned int, 3)
ZARN_PIXEL_SORT(float, 2)
ZARN_PIXEL_SORT(float, 3)

}  // namespace TELV
