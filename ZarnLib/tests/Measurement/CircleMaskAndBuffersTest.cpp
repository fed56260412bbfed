// The circle mask of the cylindrical window, the edge-treatment slice
// buffer, the run-label list of the 2-D object count and the load-time tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeasurementTestUtil.h"
#include "ZarnBase/StEdgeTreatmentBuffer.h"
#include "ZarnFilter/FilterOperations.h"
#include "ZarnMeasurement/FieldFeatures.h"
#include "ZarnMeasurement/FieldFeaturesData.h"
#include "ZarnMeasurement/FieldFeaturesImpl.h"
#include "ZarnMeasurement/OpenFoamFeatures.h"
#include "ZarnMeasurement/RunLabels.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using zarnmeasure::Message;

namespace {

// Draws the mask as text, one string for each y and one character for each x, so that a failed
// comparison prints the shape. Any non-zero byte becomes '#', so the picture alone does not prove
// that the stored value is 1.
std::vector<std::string> Rows(const CImage& img) {
    std::vector<std::string> rows;
    for (std::int64_t y = 0; y < img.Size()[1]; ++y) {
        std::string r;
        for (std::int64_t x = 0; x < img.Size()[0]; ++x) r += telvtest::At<std::uint8_t>(img, x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(CircleMask, DiscAndItsWholeCells) {
    telvtest::StreamCapture quiet(std::cout);
    CImage mask(IMAGE_BINARY_FG, CSize(12, 12));
    // Pixel (x, y) stands for the cell from (x, y) to (x+1, y+1) and is set when all four corners
    // lie in the disc. Cell (3, 4) has its farthest corner at distance sqrt(4+1) = 2.24 and is in;
    // cell (3, 3) has it at sqrt(4+4) = 2.83 and is out. That leaves 12 cells.
    DrawCircleMask(CTriple<long long>(5, 5, 0), 2.5, mask);
    const std::vector<std::string> want = {"............", "............", "............", "....##......",
                                           "...####.....", "...####.....", "....##......", "............",
                                           "............", "............", "............", "............"};
    EXPECT_EQ(Rows(mask), want);
    CImage small(IMAGE_BINARY_FG, CSize(6, 6));
    // The disc runs over the edge of the 6x6 image. Cells at x = 5 or y = 5 would need corners at
    // 6, which the image does not have, and (3, 4) reaches 2.24 > 2, so (4, 4) alone is left.
    DrawCircleMask(CTriple<long long>(5, 5, 0), 2, small);
    int count = 0;
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(small)) count += v;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(telvtest::At<std::uint8_t>(small, 4, 4), 1);
    // With radius 0.5 the disc holds just its centre point, so no cell is whole. The same image is
    // drawn on again: a count of 0 also shows that the earlier pixel was cleared and not kept.
    DrawCircleMask(CTriple<long long>(3, 3, 0), 0.5, small);
    count = 0;
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(small)) count += v;
    EXPECT_EQ(count, 0);

    CFilterClassifyCircleBorderAndReset filter;
    CFilterOperations ops;
    CImage volume(IMAGE_BINARY_FG, CSize(4, 4, 4));
    EXPECT_EQ(Message([&] { ops.FilterImage(volume, filter); }), "Filter does not support filtering three-dimensional images.");
    CImage wide(IMAGE_GREY_16, CSize(4, 4));
    EXPECT_EQ(Message([&] { ops.FilterImage(wide, filter); }), "Wrong input image type - image types don't match ");
    // Preprocess is called directly because FilterImage turns the volume down with a text of its
    // own, before this one could show.
    EXPECT_EQ(Message([&] { filter.Preprocess(3); }), "The filter does not support dimension '3', but only 2d.");
    auto grey = zarnmeasure::Binary(CSize(3, 3), [](auto, auto, auto) { return false; });
    // A binary image stores a byte per pixel, so a 2 can be written into it. The type check then
    // passes and the check of the pixel values has to catch it.
    telvtest::At<std::uint8_t>(*grey, 1, 1) = 2;
    EXPECT_EQ(Message([&] { ops.FilterImage(*grey, filter); }), "invalid grey value '2', must be '1' or '0'.");
}

TEST(EdgeTreatmentSlice, FramesByTreatment) {
    const unsigned char block[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // Arguments in order: treatment id, block size, position of the block in the slice, slice
    // size. The buffer starts at 99, a value not in the block, so an element that FillSlice leaves
    // out shows in the comparison.
    auto fill = [&](int id, std::int64_t n0, std::int64_t n1, std::int64_t b0, std::int64_t b1, std::int64_t s0,
                    std::int64_t s1, bool clear = false) {
        std::vector<unsigned char> buffer(std::size_t(s0 * s1), 99);
        // The 1 and 3 are the steps in the block to the next column and the next row. They stay
        // those of the full 3x3 array when a smaller part is used, which is why a 2x2 block reads
        // 1 2 4 5.
        StEdgeTreatmentBuffer::FillSlice(buffer.data(), block, id, n0, n1, 1, 3, b0, b1, s0, s1, clear);
        return buffer;
    };
    using B = std::vector<unsigned char>;
    // Only the block.
    for (int id : {2, 3, 5, 6}) EXPECT_EQ(fill(id, 2, 2, 0, 0, 2, 2), (B{1, 2, 4, 5})) << id;
    // Periodic 2x2 in a 4x4 slice at (1, 1): d c d c / b a b a / d c d c / b a b a.
    EXPECT_EQ(fill(3, 2, 2, 1, 1, 4, 4), (B{5, 4, 5, 4, 2, 1, 2, 1, 5, 4, 5, 4, 2, 1, 2, 1}));
    // Periodic row (a b) with a left frame of 3 in 6.
    EXPECT_EQ(fill(3, 2, 1, 3, 0, 6, 1), (B{2, 1, 2, 1, 2, 1}));
    // Reflective and double edge rows.
    EXPECT_EQ(fill(5, 3, 1, 2, 0, 7, 1), (B{3, 2, 1, 2, 3, 2, 1}));
    // Double edge repeats the border element when it mirrors: 2 1 | 1 2 3 | 3 2. Reflective turns
    // on it without repeating: 3 2 | 1 2 3 | 2 1.
    EXPECT_EQ(fill(6, 3, 1, 2, 0, 7, 1), (B{2, 1, 1, 2, 3, 3, 2}));
    // Top rows: reflective copies the second block row, double edge the first.
    auto r = fill(5, 3, 3, 0, 1, 3, 4);
    EXPECT_EQ(B(r.begin(), r.begin() + 3), (B{4, 5, 6}));
    r = fill(6, 3, 3, 0, 1, 3, 4);
    EXPECT_EQ(B(r.begin(), r.begin() + 3), (B{1, 2, 3}));
    // Embedded: the element in a frame of zeros, or all zeros.
    EXPECT_EQ(fill(2, 1, 1, 1, 1, 3, 3), (B{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // With clear set the element itself is zeroed too. The round brackets matter: B(9, 0) is nine
    // zeros, B{9, 0} would be two elements.
    EXPECT_EQ(fill(2, 1, 1, 1, 1, 3, 3, true), B(9, 0));
    // Refusals, buffer untouched.
    EXPECT_EQ(Message([&] { fill(2, 3, 1, 0, 0, 2, 1); }), "Wrong parameter: nSliceSize0='2' is smaller than nSize0='3' ");
    EXPECT_EQ(Message([&] { fill(2, 1, 3, 0, 0, 1, 2); }), "Wrong parameter: nSliceSize1='2' is smaller than nSize1='3' ");
    // The size check passes here, 2 fits into 2; it is the start that pushes the block out, as 1 +
    // 2 > 2.
    EXPECT_EQ(Message([&] { fill(2, 2, 1, 1, 0, 2, 1); }),
              "Wrong parameter: nBuffStart0='1' is too far into slice (nSize0='2', nSliceSize0='2'");
    EXPECT_EQ(Message([&] { fill(2, 1, 2, 0, 1, 1, 2); }),
              "Wrong parameter: nBuffStart1='1' is too far into slice (nSize1='2', nSliceSize1='2'");
    // Ids outside the known range, such as -1, and the gap at 4 share one text; 0 and 1 are known
    // treatments and are refused by name.
    EXPECT_EQ(Message([&] { fill(4, 1, 1, 0, 0, 1, 1); }), "Wrong edge treatment parameter: edge treatment not supported");
    EXPECT_EQ(Message([&] { fill(-1, 1, 1, 0, 0, 1, 1); }), "Wrong edge treatment parameter: edge treatment not supported");
    EXPECT_EQ(Message([&] { fill(0, 1, 1, 0, 0, 1, 1); }), "EEdgeTreatment::NoEdgeTreatment not supported ");
    EXPECT_EQ(Message([&] { fill(1, 1, 1, 0, 0, 1, 1); }), "EEdgeTreatment::AdaptiveFilterMask not supported ");
    // The fill helper loses its buffer when the call throws, so this case calls FillSlice on a
    // vector that outlives the exception.
    std::vector<unsigned char> untouched(4, 42);
    EXPECT_NE(Message([&] { StEdgeTreatmentBuffer::FillSlice(untouched.data(), block, 4, 2, 2, 1, 3, 0, 0, 2, 2, false); }),
              "no exception");
    EXPECT_EQ(untouched, B(4, 42));
}

// Steps a run-label list by transition codes. Each call may change the list and the position in
// it, and returns how many labels it closed; the codes build on one another, so the order of the
// calls matters.
TEST(RunLabels, TransitionCodes) {
    StRunLabelState s{};
    std::uint64_t labels[8] = {};
    EXPECT_EQ(UpdateRunLabels(8, s, labels), 0);
    EXPECT_EQ(UpdateRunLabels(8, s, labels), 0);
    EXPECT_EQ(labels[0], 0u);
    EXPECT_EQ(labels[1], 1u);
    EXPECT_EQ(s.position, 2u);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.nextLabel, 2u);
    // Two calls with code 8 have appended labels 0 and 1 and left the position behind them.
    // Setting it back by hand puts the next code between the two entries.
    s.position = 1;
    EXPECT_EQ(UpdateRunLabels(57, s, labels), 0);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.position, 0u);
    EXPECT_EQ(labels[0], 0u);
    // The last entry goes and no other entry carries its label, so the label is closed and the
    // call returns 1.
    EXPECT_EQ(UpdateRunLabels(4, s, labels), 1);
    EXPECT_EQ(s.closedLabels, 1u);
    EXPECT_EQ(s.count, 0u);
    // A removal whose label lives on after a split closes nothing.
    StRunLabelState t{};
    // The labels array still holds values of the first list. A zeroed state has count 0 and starts
    // over in it.
    EXPECT_EQ(UpdateRunLabels(10, t, labels), 0);
    t.position = 0;
    // The split enters label 0 a second time, so two entries now share it.
    EXPECT_EQ(UpdateRunLabels(39, t, labels), 0);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(labels[1], 0u);
    EXPECT_EQ(UpdateRunLabels(5, t, labels), 0);
    EXPECT_EQ(t.closedLabels, 0u);
    EXPECT_EQ(t.splits, 1u);
    EXPECT_EQ(t.removals, 1u);
    const StRunLabelState before = t;
    // These codes must leave every field alone, including the ones without a check of their own,
    // hence the comparison of the whole state.
    for (std::uint32_t code : {0u, 1u, 2u, 3u, 9u, 11u, 60u, 1000u}) EXPECT_EQ(UpdateRunLabels(code, t, labels), 0);
    EXPECT_EQ(std::memcmp(&before, &t, sizeof t), 0);
    EXPECT_EQ(UpdateRunLabels(13, t, labels), 0);
    EXPECT_EQ(t.position, before.position + 1);
}

TEST(MeasurementTags, LoadTimeConstants) {
    EXPECT_STREQ(CFieldFeatures::s_szTagFieldFeaturesInImageAttributes, "Features/Field Features");
    EXPECT_EQ(COpenFoamFeatures::s_szTagFeaturesInImageAttributes, "Features/Open Foam Features");
    // The empty map is a marker: passing it to Calculate asks for the result to go into the
    // image's attributes. It must stay empty.
    EXPECT_EQ(CFieldFeatures::NullValueMap.Size(), 0u);
    EXPECT_EQ(COpenFoamFeatures::NullValueMap.Size(), 0u);
    EXPECT_EQ(Impl::s_sDirectionVectorFormat, "(%6.3f,%6.3f,%6.3f)");
    // These formats make the keys of the value maps, so the blanks count: the tests look up
    // 'direction 12  ( 0.000, 0.000, 0.000) ' with two blanks after the number and one at the end.
    EXPECT_EQ(Impl::s_sDirectionLabelFormat, "direction %02d  %s ");
}
