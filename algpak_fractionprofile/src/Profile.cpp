/*
 * Reduces an image to one number per slice along each axis and stores them in three maps keyed by
 * the printed slice position. CalculateProfile checks its input, fixes the spacing and the key
 * format, and hands the pixel type to Run. Run picks the accumulator for the statistic, Walk feeds
 * it rows so that one pass fills all three axes, and the slots are written out in the order z, y,
 * x. Distinct counts of 32-bit and float images go through the image once per axis instead. The
 * key format has to come before Run, since finding it can change the spacing the keys are printed
 * with.
 */
#include "algpak_fractionprofile/Profile.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/System/Moments.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"

using namespace TELV;

namespace zarn {

namespace {

const char* const c_szFunction = "CalculateProfile";

using ProfileTypes =
    PixelTypeSet<StPixelCase<IMAGE_GREY_F, float>, StPixelCase<IMAGE_GREY_32, std::uint32_t>,
                 StPixelCase<IMAGE_GREY_16, std::uint16_t>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                 StPixelCase<IMAGE_BINARY_FG, std::uint8_t>>;

// Mean, Sum and the Sdev of whole numbers share TMoments, Min and Max share TExtremes; the Sdev of
// floats and Count have ways of their own.
enum class EnStatistic { Mean, Sum, Sdev, Min, Max, Count };

// Exact, case-sensitive match. On false the output is left as it was, so the caller must not read
// it then.
bool StatisticOf(const std::string& name, EnStatistic& statistic) {
    static const struct {
        const char* name;
        EnStatistic statistic;
    } names[] = {{"mean", EnStatistic::Mean}, {"sum", EnStatistic::Sum}, {"sdev", EnStatistic::Sdev},
                 {"min", EnStatistic::Min},   {"max", EnStatistic::Max}, {"count", EnStatistic::Count}};
    for (const auto& n : names)
        if (name == n.name) {
            statistic = n.statistic;
            return true;
        }
    return false;
}

// The spacing used for positions: the image's, each component that is not
// finite or not positive taken as 1.
void SpacingOf(const IImage& image, double spacing[3]) {
    spacing[0] = spacing[1] = spacing[2] = 1.0;
    // Whatever a failed read left in the three values is discarded.
    if (!CZarnHeaderTools::GetSpacing(image, spacing[0], spacing[1], spacing[2]))
        spacing[0] = spacing[1] = spacing[2] = 1.0;
    for (int a = 0; a < 3; ++a)
        if (!(std::isfinite(spacing[a]) && spacing[a] > 0.0)) spacing[a] = 1.0;
}

// Builds one printf format for all axes, from the finest precision and the largest position among
// the first dim axes. Example: 100 slices at 0.5 reach 49.5, which needs 2 digits, the point and 4
// decimals, so the format is "slice %07.4lf" and slice 1 becomes "slice 00.5000". The padding with
// zeros makes the keys sort as text in slice order.
std::string FormatFor(const std::int64_t extent[3], const double spacing[3], int dim) {
    double precision = 0.0, largest = 0.0;
    for (int a = 0; a < dim && a < 3; ++a) {
        const double s = spacing[a];
        const double f = s - std::floor(s);
        // Three or more decimals beyond the leading zeros of the fraction: 0.5 gives 4 places,
        // 0.05 gives 5. A whole spacing gives 0, and the test also keeps log10 away from 0.
        const double d = f > DBL_EPSILON ? 3.0 - std::ceil(std::log10(f) - 1.0) : f;
        // The 1 on top leaves room for a last position that rounds up when printed: 9.99999 shown
        // as 10.0000 needs two digits before the point.
        const double e = std::floor(static_cast<double>(extent[a] - 1) * s) + 1.0;
        if (a == 0 || d > precision) precision = d;
        if (a == 0 || e > largest) largest = e;
    }
    const unsigned p = static_cast<unsigned>(std::max(0.0, std::trunc(precision)));
    // The lower limit of 1 keeps the logarithm from going below 0; 50 gives 2 digits, 100 gives 3.
    const double digitsD = std::trunc(std::log10(std::max(largest, 1.0)) + 1.0);
    const unsigned digits = static_cast<unsigned>(std::max(0.0, digitsD));
    const unsigned width = digits + (digits > 0 ? 1u : 0u) + p;
    // The doubled percent sign survives this print as a single one, as the result is itself a
    // format for KeyOf.
    return CStringTools::Printf("%s %%0%u.%ulf", "slice", width, p);
}

// Both the collision test in KeyFormat and the keys written by Run come from here, so the test
// sees exactly the texts that are stored.
std::string KeyOf(const std::string& format, std::int64_t k, double spacing) {
    return CStringTools::Printf(format.c_str(), static_cast<double>(k) * spacing);
}

// The format, after making every axis whose positions would print alike
// count in slice numbers.
std::string KeyFormat(const IImage& image, double spacing[3]) {
    const CSize& size = image.Size();
    const std::int64_t extent[3] = {size.x, size.y, size.z};
    const int dim = static_cast<int>(size.Dim());
    // An axis set to spacing 1 prints whole numbers, which differ at any precision, so it cannot
    // collide again. Each colliding round settles at least one axis; after at most three such
    // rounds a further one finds no collision and returns.
    for (int round = 0; round < 4; ++round) {
        const std::string format = FormatFor(extent, spacing, dim);
        bool collide = false;
        for (int a = 0; a < 3; ++a) {
            // Comparing neighbours is enough: positions grow with k and rounding keeps their
            // order, so equal texts lie side by side.
            for (std::int64_t k = 1; k < extent[a]; ++k)
                if (KeyOf(format, k, spacing[a]) == KeyOf(format, k - 1, spacing[a])) {
                    collide = true;
                    // Changes the caller's array, which then belongs to the returned format. A
                    // spacing of 1e-17, for example, counts as having no fraction and prints every
                    // position as 0; with 1 the slices print as 0, 1, 2 and so on.
                    spacing[a] = 1.0;
                    break;
                }
        }
        if (!collide) return format;
    }
    return FormatFor(extent, spacing, dim);
}

// A pixel value as a double. A float goes through the packed conversion, which
// writes its whole register: the scalar one keeps the register's upper half
// and so waits for whatever last wrote it, chaining the iterations of a row
// loop into one long dependency (the float sums took up to 1.6 times as long).
template <class T>
inline double Widen(T v) {
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, float>) return _mm_cvtsd_f64(_mm_cvtps_pd(_mm_set_ss(v)));
#endif
    return static_cast<double>(v);
}

// Per-slice accumulators of the three axes; each statistic fills its slots
// from whole rows in one pass over the image.
struct StExtents {
    std::int64_t nx, ny, nz;
};

// Sums, sums of squares and pixel numbers per slice. Whole numbers are summed exactly: the square
// of a 16-bit value is below 2^32, so 64 bits hold the squares of 2^32 pixels, while two squares
// of 32-bit values can already exceed 64 bits and need 128.
template <class T>
struct TMoments {
    using Sum = std::conditional_t<std::is_floating_point_v<T>, double, std::uint64_t>;
    using Square = std::conditional_t<std::is_floating_point_v<T>, double,
                                      std::conditional_t<(sizeof(T) > 2), unsigned __int128, std::uint64_t>>;
    struct Slot {
        Sum sum = 0;
        Square square = 0;
        // Pixels that passed the mask; 0 marks an empty slice, which gets the fill value.
        std::uint64_t n = 0;
    };
    std::vector<Slot> x, y, z;

    explicit TMoments(const StExtents& e) : x(e.nx), y(e.ny), z(e.nz) {}

    // Each pixel goes to its own x slot and to the row's totals; the totals reach the y and z
    // slots once, at the end of the row. As masked is a template parameter, the unmasked loop
    // carries no mask test. The image step counts elements, the mask step bytes.
    template <bool masked>
    void Row(const T* line, std::int64_t step, const std::uint8_t* mask, std::int64_t mstep, std::int64_t n,
             std::int64_t yi, std::int64_t zi) {
        Sum rs = 0;
        Square rq = 0;
        std::uint64_t rn = 0;
        Slot* xs = x.data();
        for (std::int64_t i = 0; i < n; ++i) {
            if constexpr (masked)
                if (mask[i * mstep] == 0) continue;
            const T v = line[i * step];
            Sum s;
            if constexpr (std::is_floating_point_v<T>) s = Widen(v);
            else s = static_cast<Sum>(v);
            const Square q = static_cast<Square>(s) * static_cast<Square>(s);
            xs[i].sum += s;
            xs[i].square += q;
            xs[i].n += 1;
            rs += s;
            rq += q;
            rn += 1;
        }
        y[yi].sum += rs, y[yi].square += rq, y[yi].n += rn;
        z[zi].sum += rs, z[zi].square += rq, z[zi].n += rn;
    }
};

// The deviation of float slices: per slot the moments shifted by its first
// value (korlib2core/System/Moments.h), so that values far from 0 keep the
// digits of their spread; a row's moments are merged into its y and z slots.
// In an unmasked walk the first row gives every x slot its shift and the
// rows are counted once, so its row loop has no test per pixel; there the x
// slots lie two by two (shifts, sums, squares of a pair side by side), so
// that packed rows go two pixels at a time, and the row's sums run in two
// lanes, even and odd pixels, instead of one chain from pixel to pixel.
struct StShiftedMoments {
    // Holds the x slots 2j and 2j + 1: pixel 5 of a row belongs to pair 2, lane 1.
    struct StPair {
        double shift[2] = {0, 0};
        double sum[2] = {0, 0};
        double squares[2] = {0, 0};
    };
    // The x slots serve masked walks only, an unmasked walk fills pairs instead; y and z serve
    // both. One object must not be given rows of both kinds, as X reads from just one of the two.
    std::vector<Moments::CShifted> x, y, z;
    std::vector<StPair> pairs;       // the x slots of an unmasked walk
    std::uint64_t unmaskedRows = 0;  // pixels of every x slot of an unmasked walk

    // Rounded up, so that an odd width gets a pair for its last pixel.
    explicit StShiftedMoments(const StExtents& e) : x(e.nx), y(e.ny), z(e.nz), pairs((e.nx + 1) / 2) {}

    // An unmasked walk has to begin with row 0 of slice 0, which sets the shifts of the x slots,
    // and its rows must all have the same length, since they are counted once for all x slots.
    // Walk keeps to both.
    template <bool masked, class T>
    void Row(const T* line, std::int64_t step, const std::uint8_t* mask, std::int64_t mstep, std::int64_t n,
             std::int64_t yi, std::int64_t zi) {
        Moments::CShifted row;
        if constexpr (masked) {
            Moments::CShifted* xs = x.data();
            for (std::int64_t i = 0; i < n; ++i) {
                if (mask[i * mstep] == 0) continue;
                const double v = Widen(line[i * step]);
                xs[i].Add(v);
                row.Add(v);
            }
        } else {
            // The row's shift is read from its first pixel, which an empty row does not have.
            if (n == 0) return;
            StPair* ps = pairs.data();
            if (yi == 0 && zi == 0)
                for (std::int64_t i = 0; i < n; ++i) ps[i / 2].shift[i % 2] = Widen(line[i * step]);
            // The row is shifted by its own first pixel, not by those of the x slots, so each
            // pixel is taken as two differences below: d for its x slot, e for the row.
            row.shift = Widen(line[0]);
            double rs[2] = {0, 0}, rq[2] = {0, 0};
            std::int64_t i = 0;
#if defined(__SSE2__)
            // The packed loop reads neighbouring floats from memory, so it needs pixels without
            // gaps; any other step is left to the loop after it.
            if constexpr (std::is_same_v<T, float>)
                if (step == 1) {
                    const __m128d r = _mm_set1_pd(row.shift);
                    __m128d s2 = _mm_setzero_pd(), q2 = _mm_setzero_pd();
                    // Stops before an odd last pixel, and i carries over to the scalar loop: of 5
                    // pixels, 0 to 3 go here and pixel 4 follows there in lane 0.
                    for (; i + 2 <= n; i += 2) {
                        StPair& p = ps[i / 2];
                        // Loads just 8 bytes, the two floats, so the last pair does not reach
                        // beyond the row; the address needs no alignment.
                        const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + i)));
                        const __m128d v = _mm_cvtps_pd(two);
                        const __m128d d = _mm_sub_pd(v, _mm_loadu_pd(p.shift));
                        _mm_storeu_pd(p.sum, _mm_add_pd(_mm_loadu_pd(p.sum), d));
                        _mm_storeu_pd(p.squares, _mm_add_pd(_mm_loadu_pd(p.squares), _mm_mul_pd(d, d)));
                        const __m128d e = _mm_sub_pd(v, r);
                        s2 = _mm_add_pd(s2, e);
                        q2 = _mm_add_pd(q2, _mm_mul_pd(e, e));
                    }
                    // The lanes go back to rs and rq, so the scalar loop adds to them rather than
                    // starting anew.
                    _mm_storeu_pd(rs, s2);
                    _mm_storeu_pd(rq, q2);
                }
#endif
            for (; i < n; ++i) {
                StPair& p = ps[i / 2];
                const std::int64_t k = i % 2;
                const double v = Widen(line[i * step]);
                const double d = v - p.shift[k];
                p.sum[k] += d, p.squares[k] += d * d;
                const double e = v - row.shift;
                rs[k] += e, rq[k] += e * e;
            }
            row.sum = rs[0] + rs[1], row.squares = rq[0] + rq[1], row.n = static_cast<std::uint64_t>(n);
            // Each row adds one pixel to every x slot, so the number of rows is the pixel number
            // of each of them.
            ++unmaskedRows;
        }
        y[yi].Merge(row);
        z[zi].Merge(row);
    }
    // The moments of one x slice, whichever kind of walk filled them: from x if no unmasked row
    // was seen, otherwise put together from the pair's lane and the row count.
    Moments::CShifted X(std::int64_t i) const {
        if (unmaskedRows == 0) return x[i];
        const StPair& p = pairs[i / 2];
        Moments::CShifted m;
        m.shift = p.shift[i % 2], m.sum = p.sum[i % 2], m.squares = p.squares[i % 2], m.n = unmaskedRows;
        return m;
    }
};

// Slots start inside out, with the largest value as minimum and the lowest as maximum, so that the
// first ordinary pixel replaces both. lowest() matters for floats, where min() is the smallest
// positive number.
template <class T>
struct TExtremes {
    struct Slot {
        T min = std::numeric_limits<T>::max();
        T max = std::numeric_limits<T>::lowest();
        std::uint64_t n = 0;
    };
    std::vector<Slot> x, y, z;

    explicit TExtremes(const StExtents& e) : x(e.nx), y(e.ny), z(e.nz) {}

    template <bool masked>
    void Row(const T* line, std::int64_t step, const std::uint8_t* mask, std::int64_t mstep, std::int64_t n,
             std::int64_t yi, std::int64_t zi) {
        Slot row;
        Slot* xs = x.data();
        for (std::int64_t i = 0; i < n; ++i) {
            if constexpr (masked)
                if (mask[i * mstep] == 0) continue;
            const T v = line[i * step];
            // NaN changes neither, as the comparisons say.
            if (v > xs[i].max) xs[i].max = v;
            if (xs[i].min > v) xs[i].min = v;
            xs[i].n += 1;
            if (v > row.max) row.max = v;
            if (row.min > v) row.min = v;
            row.n += 1;
        }
        // A row masked out completely still holds its starting values, which win neither
        // comparison, so it leaves the slots as they were.
        for (Slot* s : {&y[yi], &z[zi]}) {
            if (row.max > s->max) s->max = row.max;
            if (s->min > row.min) s->min = row.min;
            s->n += row.n;
        }
    }
};

// Distinct values of 8- and 16-bit images: one bit per value and slice.
template <class T>
struct TValueSets {
    // 4 words per slice for 8 bits and 1024 for 16 bits, which is 8 KiB. The sets of an axis lie
    // one after another in one array, slice k starting at word k * c_nWords.
    static constexpr std::size_t c_nWords = (std::size_t(1) << (8 * sizeof(T))) / 64;
    std::vector<std::uint64_t> x, y, z;
    std::vector<std::uint64_t> nx, ny, nz;

    explicit TValueSets(const StExtents& e)
        : x(e.nx * c_nWords), y(e.ny * c_nWords), z(e.nz * c_nWords), nx(e.nx), ny(e.ny), nz(e.nz) {}

    // Setting a bit twice changes nothing, so repeated values count once, while nx, ny and nz
    // count every pixel.
    template <bool masked>
    void Row(const T* line, std::int64_t step, const std::uint8_t* mask, std::int64_t mstep, std::int64_t n,
             std::int64_t yi, std::int64_t zi) {
        std::uint64_t* ys = &y[yi * c_nWords];
        std::uint64_t* zs = &z[zi * c_nWords];
        std::uint64_t rn = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            if constexpr (masked)
                if (mask[i * mstep] == 0) continue;
            const unsigned v = line[i * step];
            // The low 6 bits choose the bit, the rest the word: value 200 is bit 8 of word 3.
            const std::uint64_t bit = std::uint64_t(1) << (v & 63);
            x[i * c_nWords + (v >> 6)] |= bit;
            ys[v >> 6] |= bit;
            zs[v >> 6] |= bit;
            nx[i] += 1;
            ++rn;
        }
        ny[yi] += rn;
        nz[zi] += rn;
    }
    // Takes the start of one slice's words and reads c_nWords from there.
    static std::uint64_t Distinct(const std::uint64_t* words) {
        std::uint64_t c = 0;
        for (std::size_t w = 0; w < c_nWords; ++w) c += static_cast<std::uint64_t>(std::popcount(words[w]));
        return c;
    }
};

// One pass over the image (and the mask) row by row.
template <class T, class Acc>
void Walk(const IImage& image, const IImage* mask, Acc& acc) {
    // The second corner is inclusive, hence the sizes less 1.
    CAcquiredRegion region(image, CPos(0, 0, 0),
                           CPos(image.Size().x - 1, image.Size().y - 1, image.Size().z - 1),
                           IImage::IAccess::MODE_READ);
    const unsigned char* base = region->Ptr();
    const CSize stride = region->Stride();
    const CSize& size = image.Size();
    // Strides are in bytes, while Row steps through elements of T. Pixels without gaps give 1,
    // which opens the packed loop of StShiftedMoments.
    const std::int64_t step = stride.x / static_cast<std::int64_t>(sizeof(T));
    // Slices outside, rows inside, both from 0: StShiftedMoments takes its shifts from the very
    // first row and depends on this order.
    if (mask == nullptr) {
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                acc.template Row<false>(reinterpret_cast<const T*>(base + y * stride.y + z * stride.z), step, nullptr,
                                        0, size.x, y, z);
        return;
    }
    // Addressed with the image's extents, so the mask must have the image's size; CalculateProfile
    // checks that.
    CAcquiredRegion mregion(*mask, CPos(0, 0, 0), CPos(size.x - 1, size.y - 1, size.z - 1),
                            IImage::IAccess::MODE_READ);
    const unsigned char* mbase = mregion->Ptr();
    const CSize mstride = mregion->Stride();
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            acc.template Row<true>(reinterpret_cast<const T*>(base + y * stride.y + z * stride.z), step,
                                   mbase + y * mstride.y + z * mstride.z, mstride.x, size.x, y, z);
}

// Distinct values of 32-bit and float slices: the slice's values sorted
// (NaN counting as one value).
template <class T>
std::uint64_t DistinctOf(std::vector<T>& values) {
    // NaN has to go before the sort, as it has no place in the order std::sort requires, and
    // std::unique would keep every NaN, none being equal to another. Example: 1, NaN, 1, 2, NaN
    // leaves 1, 2 and counts 3. The caller's vector is shortened and reordered on the way.
    std::uint64_t nan = 0;
    if constexpr (std::is_floating_point_v<T>) {
        auto end = std::remove_if(values.begin(), values.end(), [](T v) { return std::isnan(v); });
        nan = end != values.end() ? 1 : 0;
        values.erase(end, values.end());
    }
    std::sort(values.begin(), values.end());
    return static_cast<std::uint64_t>(std::unique(values.begin(), values.end()) - values.begin()) + nan;
}

// Counts of 32-bit and float images, slice by slice: per axis the values of
// each slice are gathered and sorted. Returns counts and pixel numbers.
template <class T>
void CountSlices(const IImage& image, const IImage* mask, int axis, std::vector<std::uint64_t>& counts,
                 std::vector<std::uint64_t>& pixels) {
    const CSize& size = image.Size();
    CAcquiredRegion region(image, CPos(0, 0, 0), CPos(size.x - 1, size.y - 1, size.z - 1), IImage::IAccess::MODE_READ);
    const unsigned char* base = region->Ptr();
    const CSize stride = region->Stride();
    std::unique_ptr<CAcquiredRegion> mregion;
    const unsigned char* mbase = nullptr;
    CSize mstride;
    if (mask != nullptr) {
        // Held by pointer because the mask is optional, and at function level because the loops
        // below read through its address.
        mregion = std::make_unique<CAcquiredRegion>(*mask, CPos(0, 0, 0), CPos(size.x - 1, size.y - 1, size.z - 1),
                                                    IImage::IAccess::MODE_READ);
        mbase = (*mregion)->Ptr();
        mstride = (*mregion)->Stride();
    }
    const std::int64_t n[3] = {size.x, size.y, size.z};
    const std::int64_t st[3] = {stride.x, stride.y, stride.z};
    const std::int64_t ms[3] = {mstride.x, mstride.y, mstride.z};
    // The two axes inside a slice.
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    counts.assign(n[axis], 0);
    pixels.assign(n[axis], 0);
    // Shared by all slices: clear() keeps the memory, so it grows only to the fullest slice.
    std::vector<T> values;
    for (std::int64_t k = 0; k < n[axis]; ++k) {
        values.clear();
        for (std::int64_t j = 0; j < n[v]; ++j)
            for (std::int64_t i = 0; i < n[u]; ++i) {
                // The mask is addressed with its own strides, which need not match those of the
                // image.
                if (mbase != nullptr && mbase[k * ms[axis] + i * ms[u] + j * ms[v]] == 0) continue;
                T value;
                // Copied byte by byte, so the address does not have to be aligned for T.
                std::memcpy(&value, base + k * st[axis] + i * st[u] + j * st[v], sizeof(T));
                values.push_back(value);
            }
        // Taken before DistinctOf, which removes the NaN values from the vector; they count as
        // pixels too.
        pixels[k] = values.size();
        counts[k] = values.empty() ? 0 : DistinctOf(values);
    }
}

// Applied to means and deviations, so a slice with a NaN or an infinity gets a mean of 0. Sums are
// stored without it and keep such values.
double Clean(double v) {
    if (!std::isfinite(v) || std::fabs(v) <= DBL_MIN) return 0.0;
    return v;
}

// The fill value reduced to the pixel type as a whole number: truncated
// toward zero to 64 bits (NaN as 0, out of range clamped), its low bits kept.
template <class T>
T FillAs(double fill) {
    // Examples for 8 bits: -1.5 becomes -1 and is kept as 255, 300 is kept as 44.
    std::int64_t whole = 0;
    // NaN and values outside the 64-bit range are sorted out before the cast, since converting
    // them to an integer is undefined.
    if (std::isnan(fill)) whole = 0;
    else if (fill >= 9.2233720368547758e18) whole = std::numeric_limits<std::int64_t>::max();
    else if (fill <= -9.2233720368547758e18) whole = std::numeric_limits<std::int64_t>::min();
    else whole = static_cast<std::int64_t>(fill);
    return static_cast<T>(static_cast<std::uint64_t>(whole));
}

// A minimum or maximum as stored: float and 32-bit values as doubles (exact),
// 8- and 16-bit values as longs.
template <class T>
CValue* ExtremeValue(T v) {
    // CValueLong is given a signed 32-bit number here, which cannot hold the upper half of the
    // unsigned 32-bit values; a double holds them all exactly.
    if constexpr (std::is_floating_point_v<T> || sizeof(T) == 4) return new CValueDouble(static_cast<double>(v));
    else return new CValueLong(static_cast<std::int32_t>(v));
}

// The deviations of float slices from their shifted moments.
template <class T, class Put>
void FloatDeviations(const IImage& image, const IImage* mask, const StExtents& e, double fill, Put& put) {
    StShiftedMoments acc(e);
    Walk<T>(image, mask, acc);
    for (int a = 0; a < 3; ++a)
        put(a, [&](std::int64_t k) -> CValue* {
            // Axes are numbered as in Run, 0 for z, 1 for y, 2 for x. The x slice goes through X,
            // as an unmasked walk keeps it in pairs.
            const Moments::CShifted s = a == 0 ? acc.z[k] : a == 1 ? acc.y[k] : acc.X(k);
            if (s.n == 0) return new CValueDouble(fill);
            // One pixel, or a NaN or an infinity in the slice: no deviation.
            if (s.n < 2 || !std::isfinite(s.sum) || !std::isfinite(s.squares)) return new CValueDouble(0.0);
            // Divided by n - 1. Example: 1000 and 1002 with shift 1000 have the sum 2 and the
            // squares 4, centred 4 - 2 * 2 / 2 = 2, so the deviation is the root of 2 / 1, about
            // 1.414.
            return new CValueDouble(Clean(std::sqrt(s.CentredSquares() / static_cast<double>(s.n - 1))));
        });
}

struct StAxisOut {
    const char* name;
    std::int64_t extent;
    double spacing;
};

// Fills the accumulator completely first and only then writes the three axis maps. A slice without
// pixels gets the fill value, whatever the statistic.
template <class T>
void Run(EnStatistic statistic, const IImage& image, const IImage* mask, CValueMap& result, double fill,
         const std::string& format, const double spacing[3]) {
    const CSize& size = image.Size();
    const StExtents e{size.x, size.y, size.z};
    // Slot values per axis, in the order z, y, x of the result.
    const StAxisOut axes[3] = {{"z-Direction", size.z, spacing[2]},
                               {"y-Direction", size.y, spacing[1]},
                               {"x-Direction", size.x, spacing[0]}};
    // Creates the map of one axis, hands it to result and then fills it through the plain pointer,
    // one entry per slice, with the value the caller's function returns for slice k.
    auto put = [&](int a, auto valueOf) {
        auto map = std::make_unique<CValueMap>();
        CValueMap* out = map.get();
        result.SetEntry(CValue_Key(axes[a].name, true, true), map.release());
        // The spacings are those left by KeyFormat; with the original ones two slices could print
        // the same key and would not both be kept.
        for (std::int64_t k = 0; k < axes[a].extent; ++k)
            out->SetEntry(CValue_Key(KeyOf(format, k, axes[a].spacing).c_str(), true, true), valueOf(k));
    };
    switch (statistic) {
        // Floats are done here and leave the switch; whole numbers go on into the exact sums
        // shared with Mean and Sum.
        case EnStatistic::Sdev:
            if constexpr (std::is_floating_point_v<T>) {
                FloatDeviations<T>(image, mask, e, fill, put);
                break;
            }
            [[fallthrough]];
        case EnStatistic::Mean:
        case EnStatistic::Sum: {
            TMoments<T> acc(e);
            Walk<T>(image, mask, acc);
            // Arranged z, y, x to match the axes that put writes; a different order would file the
            // values under the wrong direction.
            const std::vector<typename TMoments<T>::Slot>* slots[3] = {&acc.z, &acc.y, &acc.x};
            for (int a = 0; a < 3; ++a)
                put(a, [&](std::int64_t k) -> CValue* {
                    const auto& s = (*slots[a])[k];
                    if (s.n == 0) return new CValueDouble(fill);
                    const double sum = static_cast<double>(s.sum);
                    // Returned before Clean is applied, unlike the mean and the deviation.
                    if (statistic == EnStatistic::Sum) return new CValueDouble(sum);
                    if (statistic == EnStatistic::Mean)
                        return new CValueDouble(Clean(s.n > 1 ? sum / static_cast<double>(s.n) : sum));
                    // Whole numbers: the centred sum from the exact sums.
                    if (s.n < 2) return new CValueDouble(0.0);
                    // Example: 1, 2 and 4 have the sum 7 and the squares 21, centred 21 - 49 / 3 =
                    // 4.667; divided by 2 that gives a deviation of about 1.528.
                    const double centred = Moments::CentredSquares(s.n, s.sum, s.square);
                    return new CValueDouble(Clean(std::sqrt(centred / static_cast<double>(s.n - 1))));
                });
            break;
        }
        case EnStatistic::Min:
        case EnStatistic::Max: {
            TExtremes<T> acc(e);
            Walk<T>(image, mask, acc);
            const std::vector<typename TExtremes<T>::Slot>* slots[3] = {&acc.z, &acc.y, &acc.x};
            // A float image keeps the fraction of the fill value, a whole-number image loses it:
            // 0.5 stays 0.5 or becomes 0.
            const T empty = std::is_floating_point_v<T> ? static_cast<T>(fill) : FillAs<T>(fill);
            for (int a = 0; a < 3; ++a)
                put(a, [&](std::int64_t k) -> CValue* {
                    const auto& s = (*slots[a])[k];
                    if (s.n == 0) return ExtremeValue<T>(empty);
                    return ExtremeValue<T>(statistic == EnStatistic::Min ? s.min : s.max);
                });
            break;
        }
        case EnStatistic::Count: {
            // Truncated to 64 bits first, then the low 32 bits read as signed: 2.7 gives 2, -1
            // stays -1.
            const std::int32_t empty = static_cast<std::int32_t>(static_cast<std::uint32_t>(FillAs<std::uint64_t>(fill)));
            std::vector<std::uint64_t> counts[3], pixels[3];
            // A bit per value is affordable up to 16 bits; for 32 bits one slice alone would need
            // 2^32 bits, or 512 MiB, so those types sort their values instead.
            if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>) {
                TValueSets<T> acc(e);
                Walk<T>(image, mask, acc);
                const std::vector<std::uint64_t>* words[3] = {&acc.z, &acc.y, &acc.x};
                const std::vector<std::uint64_t>* numbers[3] = {&acc.nz, &acc.ny, &acc.nx};
                for (int a = 0; a < 3; ++a) {
                    pixels[a] = *numbers[a];
                    counts[a].resize(pixels[a].size());
                    for (std::size_t k = 0; k < pixels[a].size(); ++k)
                        counts[a][k] = TValueSets<T>::Distinct(&(*words[a])[k * TValueSets<T>::c_nWords]);
                }
            } else {
                // Here a counts z, y, x, but CountSlices numbers its axes x, y, z, hence 2 - a.
                // Each call is a pass of its own over the image.
                for (int a = 0; a < 3; ++a) CountSlices<T>(image, mask, 2 - a, counts[a], pixels[a]);
            }
            for (int a = 0; a < 3; ++a)
                put(a, [&](std::int64_t k) -> CValue* {
                    if (pixels[a][k] == 0) return new CValueLong(empty);
                    return new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(counts[a][k])));
                });
            break;
        }
    }
}

}  // namespace

// Gives the format CalculateProfile uses for the same image, as both go through SpacingOf and
// KeyFormat. The spacings KeyFormat may have changed stay in the local array.
std::string ProfileKeyFormat(const IImage& image) {
    double spacing[3];
    SpacingOf(image, spacing);
    return KeyFormat(image, spacing);
}

void CalculateProfile(const std::string& statistic, const IImage& image, const IImage* mask, CValueMap& result,
                      double fillValue) {
    // All checks come before the first entry is put into result, so a call that throws on its
    // arguments leaves the map as it was.
    if (!IsPixelTypeIn<ProfileTypes>(image.Type())) RefusePixelType(image.Type(), c_szFunction);
    EnStatistic stat;
    if (!StatisticOf(statistic, stat))
        throw CException(c_szFunction, CString("Profile type '%1' not supported.").Arg(statistic.c_str()).c_str(),
                         nullptr);
    // An image given as its own mask is walked without one, so its zero pixels count as well and
    // the two checks below are passed over. The parameters at the end still go by the argument and
    // say masked.
    const IImage* used = mask == &image ? nullptr : mask;
    if (used != nullptr) {
        if (used->Type() != IMAGE_BINARY_FG)
            throw CException(c_szFunction,
                             CString("Mask image must be of type MONO, but is of type '%1'.")
                                 .Arg(used->Type().ToString())
                                 .c_str(),
                             nullptr);
        // The walks address the mask with the image's extents, so a smaller mask would be read
        // beyond its end.
        if (!(used->Size() == image.Size()))
            throw CException(c_szFunction,
                             CString("Mask image size does not match: image '%1', mask '%2'.")
                                 .Arg(image.Size().ToString())
                                 .Arg(used->Size().ToString())
                                 .c_str(),
                             nullptr);
    }
    double spacing[3];
    SpacingOf(image, spacing);
    const std::string format = KeyFormat(image, spacing);
    // Turns the run-time pixel type into the template argument T. Binary and 8-bit images share
    // std::uint8_t and so take the same path.
    DispatchPixelType<ProfileTypes>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            Run<T>(stat, image, used, result, fillValue, format, spacing);
        },
        c_szFunction);
    auto parameters = std::make_unique<CValueMap>();
    parameters->SetEntry(CValue_Key("masked"), new CValueBool(mask != nullptr));
    // The fill value is recorded only along with a mask, since without one no pixel is left out
    // and a slice is not emptied.
    if (mask != nullptr) parameters->SetEntry(CValue_Key("fillvalue_emptyslice"), new CValueDouble(fillValue));
    result.SetEntry(CValue_Key("parameters"), parameters.release());
}

// Without a named statistic the profile is that of the mean.
void CalculateProfile(const IImage& image, const IImage* mask, CValueMap& result, double fillValue) {
    CalculateProfile("mean", image, mask, result, fillValue);
}

}  // namespace zarn
