// Seg-length lines, regions and region lists: lengths and index sums,
// merging rules (first sharing run only, touching is not sharing), combining,
// bounding boxes, wrapping 16-bit moves, the largest-region cache and the
// value-vector forms.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korlib2image/Image/CPixelLineseg.h"
#include "korlib2image/Image/CPixelRegion.h"
#include "korlib2image/Image/CPixelRegionList.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::ExKind;

namespace {

using Seg = CPixelLineseg;

// Copies the runs in stored order, so that they can be compared by index and a later change to the
// region does not affect the copy.
std::vector<Seg> Runs(const CPixelRegion& r) {
    return std::vector<Seg>(r.Linesegs().begin(), r.Linesegs().end());
}

// Builds one run in row 0 from column 0 to count - 1, so 9 gives columns 0 to 8. A count of 0
// would wrap the last column to 65535. The caller owns the result until a list takes it over.
CPixelRegion* RegionOfCount(std::uint32_t count) {
    auto* r = new CPixelRegion();
    r->AddLinesegFast(Seg(0, 0, static_cast<std::uint16_t>(count - 1)));
    return r;
}

// Compares position by position, so the tests fix the order of the runs as well as their content.
bool SameRuns(const std::vector<Seg>& a, const std::vector<Seg>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

TEST(PixelLineseg, LengthSumsComparisonAndVectorForm) {
    // Both ends are inclusive: 9 - 5 + 1 = 5 pixels, and the column sum is 5 + 6 + 7 + 8 + 9 = 35.
    const Seg r(3, 5, 9);
    EXPECT_EQ(r.Length(), 5);
    EXPECT_EQ(r.SumIndices(), 35u);
    EXPECT_EQ(Seg(0, 65535, 65535).SumIndices(), 65535u);
    // The full row sums to 2147450880, which fits an unsigned 32-bit result. The product before
    // halving, 4294901760, is already beyond the signed 32-bit range.
    EXPECT_EQ(Seg(0, 0, 65535).SumIndices(), static_cast<std::uint32_t>(65535ull * 65536ull / 2));
    // For a run whose first column lies behind its last, the sum is 0 while the length wraps: 5 -
    // 9 + 1 = -3 becomes 65533. The two results must not be combined for such runs.
    EXPECT_EQ(Seg(0, 9, 5).SumIndices(), 0u);
    EXPECT_EQ(Seg(0, 9, 5).Length(), static_cast<std::uint16_t>(65533));  // wraps
    EXPECT_EQ(Seg(0, 0, 65535).Length(), 0);                            // wraps
    EXPECT_EQ(r == Seg(3, 5, 9), 1);
    EXPECT_EQ(r != Seg(3, 5, 9), 0);
    EXPECT_EQ(r == Seg(3, 5, 8), 0);
    EXPECT_EQ(r != Seg(4, 5, 9), 1);

    // The vector form holds row, first and last column in this order; the caller owns the returned
    // vector.
    std::unique_ptr<CValueVector> v(r.Vectorize());
    ASSERT_EQ(v->Size(), 3u);
    EXPECT_EQ(v->EntryLong(CValue_Key(0)), 3);
    EXPECT_EQ(v->EntryLong(CValue_Key(1)), 5);
    EXPECT_EQ(v->EntryLong(CValue_Key(2)), 9);
    // Longs are cut to 16 bits on reading.
    CValueVector big(new CValueLong(65536 + 7), new CValueLong(-1), new CValueLong(70000));
    Seg read;
    // Reduced modulo 65536: 65543 becomes 7, -1 becomes 65535 and 70000 becomes 4464. Out-of-range
    // input is accepted without an error.
    read.Devectorize(&big);
    EXPECT_EQ(read.Row(), 7);
    EXPECT_EQ(read.First(), 65535);
    EXPECT_EQ(read.Last(), 70000 - 65536);
}

TEST(PixelRegion, MergingRules) {
    // One AddLineseg call with its expected return value, the complete run list afterwards and the
    // pixel count. Steps build on each other within a case.
    struct Step {
        Seg run;
        bool merged;
        std::vector<Seg> runs;
        std::uint32_t count;
    };
    struct Case {
        const char* name;
        std::vector<Seg> start;  // appended without merging
        std::vector<Step> steps;
    };
    // In the first case 4..7 shares column 4 with 2..4 and extends it to 2..7, while 10..12 merely
    // touches 9 and is appended. In the third, 1..6 extends 0..2 to 0..6 and leaves 5..7 alone, so
    // columns 5 and 6 count twice: 7 + 3 = 10.
    const Case cases[] = {
        {"grow, swallow, touch",
         {},
         {{Seg(0, 2, 4), false, {Seg(0, 2, 4)}, 3},
          {Seg(0, 4, 7), true, {Seg(0, 2, 7)}, 6},
          {Seg(0, 1, 9), true, {Seg(0, 1, 9)}, 9},
          {Seg(0, 10, 12), false, {Seg(0, 1, 9), Seg(0, 10, 12)}, 12}}},
        {"inside changes nothing", {Seg(0, 2, 4)}, {{Seg(0, 3, 3), true, {Seg(0, 2, 4)}, 3}}},
        {"only the first sharing run grows",
         {Seg(0, 0, 2), Seg(0, 5, 7)},
         {{Seg(0, 1, 6), true, {Seg(0, 0, 6), Seg(0, 5, 7)}, 10}}},
        {"other rows are not looked at",
         {Seg(1, 0, 9)},
         {{Seg(2, 0, 9), false, {Seg(1, 0, 9), Seg(2, 0, 9)}, 20}}},
        {"touching on the left is not merged",
         {Seg(4, 5, 8)},
         {{Seg(4, 2, 4), false, {Seg(4, 5, 8), Seg(4, 2, 4)}, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPixelRegion r;
        for (const Seg& s : c.start) r.AddLinesegFast(s);
        for (const Step& s : c.steps) {
            // The return value is true when the run went into an existing one, even if nothing
            // changed, and false when it was appended.
            EXPECT_EQ(r.AddLineseg(s.run), s.merged);
            EXPECT_TRUE(SameRuns(Runs(r), s.runs));
            EXPECT_EQ(r.Pixels(), s.count);
        }
    }
}

TEST(PixelRegion, CombineAndCombineFast) {
    CPixelRegion a;
    a.AddLineseg(Seg(0, 0, 4));
    CPixelRegion b;
    b.AddLinesegFast(Seg(0, 3, 6));
    b.AddLinesegFast(Seg(1, 0, 0));
    // The run 3..6 extends 0..4 to 0..6 and the run in row 1 is appended, giving 7 + 1 = 8 pixels.
    // One merged run is enough for a true result.
    EXPECT_TRUE(a.Combine(b));
    EXPECT_TRUE(SameRuns(Runs(a), {Seg(0, 0, 6), Seg(1, 0, 0)}));
    EXPECT_EQ(a.Pixels(), 8u);
    EXPECT_EQ(b.Pixels(), 5u);  // unchanged
    EXPECT_EQ(b.Linesegs().size(), 2u);

    CPixelRegion c;
    c.AddLinesegFast(Seg(5, 0, 1));
    EXPECT_FALSE(c.Combine(CPixelRegion()));
    // Combining a region with itself merges every run into itself.
    EXPECT_TRUE(c.Combine(c));
    EXPECT_TRUE(SameRuns(Runs(c), {Seg(5, 0, 1)}));
    EXPECT_EQ(c.Pixels(), 2u);

    // Moves the runs over without looking for shared pixels: 3..6 is already covered by 0..6 but
    // counts again, so 8 + 5 = 13. The source is left empty.
    a.CombineFast(b);
    EXPECT_TRUE(SameRuns(Runs(a), {Seg(0, 0, 6), Seg(1, 0, 0), Seg(0, 3, 6), Seg(1, 0, 0)}));
    EXPECT_EQ(a.Pixels(), 13u);
    EXPECT_TRUE(b.Linesegs().empty());
    EXPECT_EQ(b.Pixels(), 0u);
    // Source and target are the same object here; the runs must be neither doubled nor lost when
    // the source is emptied.
    a.CombineFast(a);
    EXPECT_EQ(a.Pixels(), 13u);
    EXPECT_EQ(a.Linesegs().size(), 4u);
}

TEST(PixelRegion, BoundingBoxSizesMoveAndScale) {
    CPixelRegion r;
    r.AddLinesegFast(Seg(2, 5, 9));
    r.AddLinesegFast(Seg(4, 1, 3));
    // The box is given as left, top, right, bottom with inclusive ends, hence sizes of 9 - 1 + 1 =
    // 9 and 4 - 2 + 1 = 3.
    EXPECT_EQ(r.BoundingBox(), CRect(1, 2, 9, 4));
    EXPECT_EQ(r.SizeX(), 9);
    EXPECT_EQ(r.SizeY(), 3);
    const CPixelRegion none;
    // An empty region gives an inverted box and sizes of 10000, not 0, so a size cannot be used to
    // detect emptiness.
    EXPECT_EQ(none.BoundingBox(), CRect(9999, 9999, 0, 0));
    EXPECT_EQ(none.SizeX(), 10000);
    EXPECT_EQ(none.SizeY(), 10000);

    // Rows: 2 + 65535 = 65537 wraps to 1. Columns: 1 - 2 wraps to 65535 while 3 - 2 is 1, which
    // leaves a run whose first column is larger than its last.
    r.Move(-2, 65535);  // 16-bit arithmetic: one row up
    EXPECT_TRUE(SameRuns(Runs(r), {Seg(1, 3, 7), Seg(3, 65535, 1)}));
    // Rows are multiplied by 3 and columns by 2, again modulo 65536: 65535 * 2 becomes 65534. The
    // pixel count remains 8 although 6..14 now spans nine columns.
    r.Scale(2, 3);
    EXPECT_TRUE(SameRuns(Runs(r), {Seg(3, 6, 14), Seg(9, 65534, 2)}));
    EXPECT_EQ(r.Pixels(), 8u);
}

TEST(PixelRegion, CopiesCloneAndVectorForm) {
    CPixelRegion r;
    r.AddLineseg(Seg(1, 2, 5));
    // Entry 0 is the pixel count, followed by one nested vector per run.
    std::unique_ptr<CValueVector> v(r.Vectorize());
    ASSERT_EQ(v->Size(), 2u);
    EXPECT_EQ(v->EntryLong(CValue_Key(0)), 4);
    const CValueVector* run = v->Entry(CValue_Key(1), true)->Vector();
    EXPECT_EQ(run->EntryLong(CValue_Key(0)), 1);
    EXPECT_EQ(run->EntryLong(CValue_Key(1)), 2);
    EXPECT_EQ(run->EntryLong(CValue_Key(2)), 5);

    const CPixelRegion back(v.get());
    EXPECT_EQ(back.Pixels(), 4u);
    EXPECT_TRUE(SameRuns(Runs(back), {Seg(1, 2, 5)}));

    // Reading appends without merging and takes the stored count as it is.
    CValueVector odd(new CValueLong(100), Seg(0, 0, 3).Vectorize(), Seg(0, 2, 5).Vectorize());
    CPixelRegion o;
    // This run has to disappear: reading replaces the old content. The runs read stay separate
    // although they share columns 2 and 3, and the count of 100 is kept although their lengths add
    // up to 8.
    o.AddLinesegFast(Seg(7, 7, 7));
    o.Devectorize(&odd);
    EXPECT_EQ(o.Pixels(), 100u);
    EXPECT_TRUE(SameRuns(Runs(o), {Seg(0, 0, 3), Seg(0, 2, 5)}));

    std::unique_ptr<CPixelRegion> clone(o.Clone());
    CPixelRegion assigned;
    assigned = o;
    // Changing the source after both copies were made shows that clone and assigned region have
    // runs and a count of their own.
    o.AddLinesegFast(Seg(9, 0, 0));
    for (const CPixelRegion* c : {clone.get(), &assigned}) {
        EXPECT_EQ(c->Pixels(), 100u);
        EXPECT_TRUE(SameRuns(Runs(*c), {Seg(0, 0, 3), Seg(0, 2, 5)}));
    }

    // A run entry that is not a vector fails; what was read stays.
    CValueVector bad(new CValueLong(3), Seg(0, 0, 1).Vectorize(), new CValueString("x", CString::NPOS));
    CPixelRegion partial;
    // The count and the first run are taken over before the string entry fails, and nothing is
    // rolled back. A caller that catches the exception holds a partly filled region.
    EXPECT_THROW(partial.Devectorize(&bad), CExBadType);
    EXPECT_EQ(partial.Pixels(), 3u);
    EXPECT_TRUE(SameRuns(Runs(partial), {Seg(0, 0, 1)}));
    CValueVector missing;
    EXPECT_TELV_THROW(partial.Devectorize(&missing), NoData, "Entry '0' is missing or NULL.");
}

TEST(PixelRegionList, LargestRegionCache) {
    CPixelRegionList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.MaxRegion(), nullptr);
    // The raw pointers serve to check identity. The list owns the regions once they are added, so
    // a pointer must not be followed after Remove or Clear.
    CPixelRegion* r5 = RegionOfCount(5);
    CPixelRegion* r9a = RegionOfCount(9);
    CPixelRegion* r9b = RegionOfCount(9);
    list.Add(r5);
    list.Add(r9a);
    list.Add(r9b);
    // Of two regions with nine pixels the one added first wins.
    EXPECT_EQ(list.MaxRegion(), r9a);
    // Remove deletes the region, so r9a dangles from here on. The maximum must be found again
    // among the regions left.
    list.Remove(r9a);
    EXPECT_EQ(list.Regions().size(), 2u);
    EXPECT_EQ(list.MaxRegion(), r9b);

    // A region that grows becomes the largest one once checked.
    r5->AddLineseg(Seg(1, 0, 9));
    // The region now has 5 + 10 = 15 pixels, but the list does not notice growth by itself.
    // Whoever enlarges a listed region has to call CheckGrownMaxRegion.
    EXPECT_EQ(list.MaxRegion(), r9b);
    list.CheckGrownMaxRegion(r5);
    EXPECT_EQ(list.MaxRegion(), r5);

    // After a removal the cache is stale: checking determines it anew first
    // and never refers to the removed region.
    std::unique_ptr<CPixelRegion> taken(r5);
    // The region removed is the cached maximum. RemoveNoDelete leaves it alive, which is why
    // `taken` has to own it; after a plain Remove it would be deleted twice.
    list.RemoveNoDelete(r5);
    list.CheckGrownMaxRegion(r9b);
    EXPECT_EQ(list.MaxRegion(), r9b);
    list.Remove(taken.get());  // not listed: nothing happens
    EXPECT_EQ(list.Regions().size(), 1u);

    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.MaxRegion(), nullptr);
    // An empty list must throw here and not adopt the region passed in, which it does not own.
    EXPECT_TELV_THROW(list.CheckGrownMaxRegion(taken.get()), Generic, "The list is empty: Can't grow a region!");
    CPixelRegion* r2 = RegionOfCount(2);
    list.Add(r2);
    EXPECT_EQ(list.MaxRegion(), r2);
}

TEST(PixelRegionList, VectorFormAndCopies) {
    CPixelRegionList list;
    list.Add(RegionOfCount(3));
    list.Add(RegionOfCount(7));
    list.Add(RegionOfCount(7));
    list.Add(RegionOfCount(1));
    std::unique_ptr<CValueVector> v(list.Vectorize());
    ASSERT_EQ(v->Size(), 4u);

    CPixelRegionList read;
    // Reading has to discard this region; if it survived, its 50 pixels would make it the maximum
    // instead of the expected 7.
    read.Add(RegionOfCount(50));
    read.Devectorize(v.get());
    ASSERT_EQ(read.Regions().size(), 4u);
    auto it = read.Regions().begin();
    EXPECT_EQ((*it)->Pixels(), 3u);
    ++it;
    EXPECT_EQ(read.MaxRegion(), *it);  // the earliest of the largest, at once
    EXPECT_EQ((*it)->Pixels(), 7u);

    // The copy is deep: it has its own regions, and its maximum has to point at its own second
    // region. A copied pointer would dangle after read.Clear() below.
    CPixelRegionList copy(read);
    ASSERT_EQ(copy.Regions().size(), 4u);
    EXPECT_NE(copy.Regions().front(), read.Regions().front());
    EXPECT_EQ(copy.MaxRegion(), *std::next(copy.Regions().begin()));
    read.Clear();
    EXPECT_EQ(copy.Regions().front()->Pixels(), 3u);

    CValueVector empty;
    // An empty vector is valid input: it empties the list and resets the cached maximum.
    copy.Devectorize(&empty);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.MaxRegion(), nullptr);
}
