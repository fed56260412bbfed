// The watershed's pixel sort under cancel, for every path: the histogram
// sort of 8- and 16-bit input (a counting walk, then a placing walk) and
// the radix sort of 32-bit and float input (a listing walk, then three
// passes), without and with seeds, 2-D and 3-D. An uncancelled sort asks
// before every row (and slice) of its walks and once after each walk, once
// between the two walks, before every radix pass and once after the passes:
// a question left out shows in the count. Cancelled at each of those
// questions in turn, the sort ends (it may ask again on its way out),
// answers 0 levels and lists no more than the uncancelled sort had
// listed at that question (a walk that
// starts after the cancel, or a sorted list built anyway, shows there).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"

using namespace TELV;

namespace sortcancel {

struct StLists {
    std::uint32_t maxSeed = 0;
    std::vector<std::int16_t> xs, ys, zs;
    std::vector<std::uint64_t> starts;
    std::size_t Listed() const { return xs.size() + ys.size() + zs.size() + starts.size(); }
};

struct StCase {
    std::string name;
    std::int64_t rows;  // questions of one walk: rows and slices, and the one after it
    bool histogram;     // 8- or 16-bit: two walks; else one walk and three passes
    std::function<std::int32_t(StLists&, IProgress*)> sort;
};

template <class T, int N>
StCase Case(const CSize& size, bool seeded) {
    const std::int64_t nx = size.x, ny = size.y, nz = N == 3 ? size.z : 1;
    std::vector<T> values;
    std::vector<std::uint8_t> seeds;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x) {
                const std::int64_t i = (z * ny + y) * nx + x;
                if constexpr (std::is_same_v<T, float>)
                    values.push_back(static_cast<float>((i * 37) % 101) * 0.25f - 3.0f);
                else
                    values.push_back(static_cast<T>((i * 2654435761u) >> (32 - 8 * int(sizeof(T) < 4 ? sizeof(T) : 3))));
                seeds.push_back((x + 2 * y + z) % 7 == 0 ? std::uint8_t(1 + x % 5) : std::uint8_t(0));
            }
    std::shared_ptr<CImage> grey = telvtest::MakeImage<T>(telvtest::PixelTypeOf<T>(), size, values);
    std::shared_ptr<CImage> seedImage = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, size, seeds);
    StCase c;
    c.name = std::string(telvtest::PixelTypeOf<T>().ToString()) + " " + size.ToString() + (seeded ? " seeded" : "");
    c.rows = (N == 3 ? nz : 0) + ny * nz + 1;
    c.histogram = sizeof(T) <= 2;
    c.sort = [grey, seedImage, seeded](StLists& l, IProgress* p) {
        return seeded ? CPointOperations::GetHistogramAndPixelSort<T, N>(l.maxSeed, l.xs, l.ys, l.zs, l.starts, *grey,
                                                                          *seedImage, p)
                      : CPointOperations::GetHistogramAndPixelSort<T, N>(l.maxSeed, l.xs, l.ys, l.zs, l.starts, *grey, p);
    };
    return c;
}

std::vector<StCase> Cases() {
    std::vector<StCase> cases;
    for (bool seeded : {false, true}) {
        cases.push_back(Case<std::uint8_t, 2>(CSize(40, 12), seeded));
        cases.push_back(Case<std::uint16_t, 2>(CSize(40, 12), seeded));
        cases.push_back(Case<std::uint32_t, 2>(CSize(40, 12), seeded));
        cases.push_back(Case<float, 2>(CSize(40, 12), seeded));
        cases.push_back(Case<std::uint16_t, 3>(CSize(9, 5, 4), seeded));
        cases.push_back(Case<float, 3>(CSize(9, 5, 4), seeded));
    }
    return cases;
}

}  // namespace sortcancel

using namespace sortcancel;

TEST(SortCancel, EveryQuestionEndsTheSortThereWithNothingSorted) {
    for (const StCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        StLists whole;
        telvtest::RecordingProgress all;
        std::vector<std::size_t> listedAt{0};
        all.OnCheck([&](int) { listedAt.push_back(whole.Listed()); });
        const std::int32_t levels = c.sort(whole, &all);
        ASSERT_GT(levels, 0);
        ASSERT_FALSE(whole.xs.empty());
        const int questions = static_cast<int>(c.histogram ? 2 * c.rows + 1 : c.rows + 3 + 1);
        EXPECT_EQ(all.Checks(), questions);

        StLists part;
        std::int32_t partLevels = 0;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink) {
                part = StLists();
                partLevels = c.sort(part, &sink);
            },
            [&](telvtest::RecordingProgress&, int n) {
                EXPECT_EQ(partLevels, 0) << "levels of a cancelled sort";
                // The stopped walks and the sort may ask again on their way out
                // (the answer stays true), but do nothing in between.
                EXPECT_LE(part.Listed(), listedAt[std::size_t(n)]) << "listed after the question";
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}
