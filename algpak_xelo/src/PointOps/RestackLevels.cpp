#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "algpak_xelo/PointOps/RestackOperators.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

namespace {

// An unsigned key in the restack order: floats by their bits, made
// monotonic, -0 as +0 and every NaN as the largest key.
inline std::uint32_t Key(std::uint32_t v) { return v; }
inline std::uint32_t Key(float v) {
    if (std::isnan(v)) return 0xFFFFFFFFu;
    if (v == 0.0f) v = 0.0f;
    const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
    return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

template <class T>
bool IsContiguous(const TELV::CImage& image) {
    const auto& s = image.Size();
    const auto& st = image.Stride();
    std::int64_t expect = sizeof(T);
    for (std::uint64_t d = 0; d < s.Dim(); ++d) {
        if (s[int(d)] > 1 && st[int(d)] != expect) return false;
        expect *= s[int(d)];
    }
    return true;
}

std::uint64_t Count(const TELV::CImage& image) {
    std::uint64_t n = 1;
    for (std::uint64_t d = 0; d < image.Size().Dim(); ++d) n *= static_cast<std::uint64_t>(image.Size()[int(d)]);
    return n;
}

// 8- and 16-bit sources: a table of levels.
template <class T>
std::uint64_t ByTable(const TELV::CImage& source, TELV::CImage& levels) {
    visitors::CLevelCensus<T> census;
    CPointOperations::Analyse<T>(source, census);
    std::vector<std::uint32_t> table(std::size_t(std::numeric_limits<T>::max()) + 1, 0u);
    const auto& keys = census.Keys();
    for (std::size_t i = 0; i < keys.size(); ++i) table[keys[i]] = static_cast<std::uint32_t>(i);
    struct StLookup {
        const std::uint32_t* table;
        void operator()(std::uint32_t& t, T v) const { t = table[v]; }
    } lookup{table.data()};
    CPointOperations::Transform<std::uint32_t, T>(levels, source, lookup);
    return keys.size();
}

// The number of set bits, inline (the build targets processors that may
// lack a population count instruction, and the library call costs more).
inline std::uint32_t Ones(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((v * 0x0101010101010101ull) >> 56);
}

// 32-bit and float sources: the keys present are marked in bit sets, one of
// 2^16 bits for each group of keys that share their top 16 bits, and each
// pixel's level is the number of marked keys below its own: the count of the
// words before its word (kept per word) plus the bits below it in its word.
// Groups are taken in ascending order, in batches of `groups` non-empty
// groups (12 KiB each); each batch takes two passes over the image, marking
// and numbering, so the work memory stays small whatever the values.
template <class T>
std::uint64_t ByBitSets(const T* src, std::uint32_t* dst, std::uint64_t n, std::uint64_t groups) {
    constexpr std::size_t c_groups = 1u << 16;
    constexpr std::size_t c_words = (1u << 16) / 64;
    std::vector<std::uint64_t> population(c_groups, 0u);
    for (std::uint64_t i = 0; i < n; ++i) ++population[Key(src[i]) >> 16];
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw XELO_EXCEPTION("Xelo::RestackLevels")("image too large to restack (%llu pixels)",
                                                    static_cast<unsigned long long>(n));
    std::size_t present = 0;
    for (auto p : population) present += p != 0;
    const std::size_t batch = static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(groups, present)));
    constexpr std::uint32_t c_none = 0xFFFFFFFFu;
    constexpr std::size_t c_noWord = ~std::size_t(0);
    std::vector<std::uint32_t> slot(c_groups, c_none);
    std::vector<std::uint64_t> bits(batch * c_words);
    std::vector<std::uint32_t> below(batch * c_words);
    std::uint64_t level = 0;
    for (std::size_t first = 0; first < c_groups;) {
        // The next batch of non-empty groups, first .. last-1.
        std::fill(slot.begin(), slot.end(), c_none);
        std::uint32_t used = 0;
        std::size_t last = first;
        for (; last < c_groups && used < batch; ++last)
            if (population[last]) slot[last] = used++;
        if (used == 0) break;
        std::fill(bits.begin(), bits.end(), 0u);
        // The word of pixel i's key, c_noWord for keys outside the batch. The
        // words are spread over the batch's bit sets: they are fetched a few
        // pixels ahead of their use.
        const auto word = [&](std::uint64_t i, std::uint32_t& k) -> std::size_t {
            k = Key(src[i]);
            const std::uint32_t s = slot[k >> 16];
            return s == c_none ? c_noWord : std::size_t(s) * c_words + ((k >> 6) & (c_words - 1));
        };
        constexpr std::uint64_t c_ahead = 16;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint32_t k;
            if (i + c_ahead < n) {
                const std::size_t next = word(i + c_ahead, k);
                if (next != c_noWord) __builtin_prefetch(&bits[next], 1);
            }
            const std::size_t w = word(i, k);
            if (w != c_noWord) bits[w] |= std::uint64_t(1) << (k & 63u);
        }
        for (std::size_t w = 0; w < std::size_t(used) * c_words; ++w) {
            below[w] = static_cast<std::uint32_t>(level);
            level += Ones(bits[w]);
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint32_t k;
            if (i + c_ahead < n) {
                const std::size_t next = word(i + c_ahead, k);
                if (next != c_noWord) __builtin_prefetch(&bits[next]), __builtin_prefetch(&below[next]);
            }
            const std::size_t w = word(i, k);
            if (w == c_noWord) continue;
            const std::uint64_t lower = bits[w] & ((std::uint64_t(1) << (k & 63u)) - 1u);
            dst[i] = below[w] + Ones(lower);
        }
        first = last;
    }
    return level;
}

// The default batch: non-empty groups whose bit sets and word counts take
// about an eighth of the source image's bytes, at least 4 MiB.
std::uint64_t DefaultGroups(std::uint64_t n, std::size_t pixelBytes) {
    const std::uint64_t bytes = std::max<std::uint64_t>(n * pixelBytes / 8, std::uint64_t(4) << 20);
    return std::max<std::uint64_t>(1, bytes / (1024 * (8 + 4)));
}

template <class T>
std::uint64_t Wide(const TELV::CImage& source, TELV::CImage& levels, std::uint64_t groups) {
    const std::uint64_t n = Count(source);
    // The engine's checks first: types, sizes, dimension.
    struct StNone {
        void operator()(std::uint32_t&, T) const {}
    } none;
    CPointOperations::Transform<std::uint32_t, T>(levels, source, none);
    if (groups == 0) groups = DefaultGroups(n, sizeof(T));
    const bool levelsContiguous = IsContiguous<std::uint32_t>(levels);
    auto* direct = reinterpret_cast<std::uint32_t*>(levels.Buffer().Ptr());
    if (IsContiguous<T>(source) && levelsContiguous)
        return ByBitSets<T>(reinterpret_cast<const T*>(source.Buffer().Ptr()), direct, n, groups);
    // Other layouts through contiguous copies, in the engine's pixel order.
    std::vector<T> copy;
    copy.reserve(n);
    struct StGather {
        std::vector<T>* out;
        void operator()(std::uint32_t&, T v) const { out->push_back(v); }
    } gather{&copy};
    CPointOperations::Transform<std::uint32_t, T>(levels, source, gather);
    if (levelsContiguous) return ByBitSets<T>(copy.data(), direct, n, groups);
    std::vector<std::uint32_t> out(n);
    const std::uint64_t count = ByBitSets<T>(copy.data(), out.data(), n, groups);
    std::vector<T>().swap(copy);
    std::size_t i = 0;
    struct StScatter {
        const std::uint32_t* in;
        std::size_t* i;
        void operator()(std::uint32_t& t, T) const { t = in[(*i)++]; }
    } scatter{out.data(), &i};
    CPointOperations::Transform<std::uint32_t, T>(levels, source, scatter);
    return count;
}

}  // namespace

std::uint64_t RestackLevels(const TELV::CImage& source, TELV::CImage& levels) {
    return Impl::RestackLevelsInBatches(source, levels, 0);
}

std::uint64_t Impl::RestackLevelsInBatches(const TELV::CImage& source, TELV::CImage& levels, std::uint64_t groups) {
    std::uint64_t count = 0;
    TELV::DispatchPixelType<TELV::PixelTypes::Grey>(source.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>)
            count = ByTable<T>(source, levels);
        else
            count = Wide<T>(source, levels, groups);
    });
    return count;
}

}  // namespace Xelo
