// Compiled as its own translation unit, not in a batch of test files: it
// includes Utils/EEdgeTreatment.h, whose enEdgeTreatment the point-process
// header Modelling/EdgeTreatment.h defines otherwise.
// The filter framework below the filter tool: buffer fillers, visitors and
// the two drivers, with the examples and refusals they must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Filter/FilterOperationVisitors.h"
#include "Xelo/Algorithm/Filter/FilterOperations.h"
#include "Xelo/Algorithm/Filter/SliceFiller.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "telvtest/ExceptionMatchers.h"

namespace {

using namespace Xelo;
using TELV::CImage;
using TELV::CSize;
using u8 = std::uint8_t;
using u16 = std::uint16_t;

// The text of the Xelo::CException a call raises ("" when none).
std::string XeloFailure(const std::function<void()>& f) { return telvtest::WhatOf<Xelo::CException>(f, ""); }

// True when text finishes with end. The size test has to come first: with a shorter text,
// text.size() - end.size() would wrap to a huge unsigned position and compare would throw
// std::out_of_range.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Checks single rows. In each call the numbers after the edge treatment are the count of data
// pixels, the source step, the buffer position of the first data pixel and the full row length. 5,
// 1, 2, 9 therefore puts five pixels at positions 2 to 6 and leaves two margin cells on each side.
TEST(SliceFiller, RowBufferMarginsByEdgeTreatment) {
    const u8 line[] = {1, 2, 3, 4, 5};
    const u16 line16[] = {1, 2, 3, 4, 5};
    struct StRow {
        int id;
        std::vector<u8> want;
    };
    // The two mirrored forms differ in whether the edge pixel is repeated. To the left of 1,
    // Reflective continues with 2, 3, while ReflectiveDoubledEdge continues with 1, 2.
    const StRow rows[] = {{Embedded, {0, 0, 1, 2, 3, 4, 5, 0, 0}},
                          {Periodic, {4, 5, 1, 2, 3, 4, 5, 1, 2}},
                          {Reflective, {3, 2, 1, 2, 3, 4, 5, 4, 3}},
                          {ReflectiveDoubledEdge, {2, 1, 1, 2, 3, 4, 5, 5, 4}}};
    for (const StRow& r : rows) {
        // 99 occurs in none of the wanted rows, so a cell the filler skips shows up as a mismatch.
        std::vector<u8> b(9, 99);
        fillRowBuffer<u8>(b.data(), line, r.id, 5, 1, 2, 9);
        EXPECT_EQ(b, r.want) << r.id;
        std::vector<u16> b16(9, 99);
        // The step counts bytes, not elements: 2 walks the 16-bit line one element at a time and
        // must give the same row as step 1 does for 8-bit data.
        fillRowBuffer<u16>(b16.data(), line16, r.id, 5, 2, 2, 9);
        EXPECT_EQ(std::vector<u8>(b16.begin(), b16.end()), r.want) << r.id;
    }
    // A right margin longer than the line keeps repeating it; a larger step reads another axis.
    std::vector<u8> b(7, 99);
    // Two data pixels starting at position 0 leave five margin cells on the right, so the pair 1,
    // 2 has to be repeated until the seventh cell is filled.
    fillRowBuffer<u8>(b.data(), line, Periodic, 2, 1, 0, 7);
    EXPECT_EQ(b, (std::vector<u8>{1, 2, 1, 2, 1, 2, 1}));
    // For 8-bit pixels step 2 picks every second one, here 1, 3, 5. They land at positions 2 to 4,
    // and the doubled edges give 3, 1 before them and 5, 3 after them.
    fillRowBuffer<u8>(b.data(), line, ReflectiveDoubledEdge, 3, 2, 2, 7);
    EXPECT_EQ(b, (std::vector<u8>{3, 1, 1, 3, 5, 5, 3}));
    // Margins longer than the data go on mirroring.
    std::vector<u8> m(8, 99);
    // With two pixels the reflection has a period of 2, because neither edge is doubled. The data
    // sit at positions 3 and 4, and 1 and 2 alternate in both directions from there.
    fillRowBuffer<u8>(m.data(), line, Reflective, 2, 1, 3, 8);
    EXPECT_EQ(m, (std::vector<u8>{2, 1, 2, 1, 2, 1, 2, 1}));
}

// Checks whole planes. The arguments come in pairs, one per axis: sizes, source steps, buffer
// starts and buffer sizes; the last flag marks a plane that lies outside the image. The source is
// the 2 x 2 plane with rows 1, 2 and 3, 4, framed by one margin cell on every side.
TEST(SliceFiller, PlaneMarginsAndOutsidePlanes) {
    const u8 plane[] = {1, 2, 3, 4};
    std::vector<u8> b(16, 99);
    // The top margin row is the wrapped last row 3, 4, itself extended to 4, 3, 4, 3, so a corner
    // cell combines the treatment of both axes.
    fillSlice<u8>(b.data(), plane, Periodic, 2, 2, 1, 2, 1, 1, 4, 4, false);
    EXPECT_EQ(b, (std::vector<u8>{4, 3, 4, 3, 2, 1, 2, 1, 4, 3, 4, 3, 2, 1, 2, 1}));
    fillSlice<u8>(b.data(), plane, ReflectiveDoubledEdge, 2, 2, 1, 2, 1, 1, 4, 4, false);
    EXPECT_EQ(b, (std::vector<u8>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    // The buffer still holds the nonzero values of the previous call, so the zeros expected in the
    // margin prove that the filler writes them rather than skipping those cells.
    fillSlice<u8>(b.data(), plane, Embedded, 2, 2, 1, 2, 1, 1, 4, 4, false);
    EXPECT_EQ(b, (std::vector<u8>{0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0}));
    // Embedded outside: all zero, the source is not read.
    std::fill(b.begin(), b.end(), 99);
    // The null source makes a read of the plane fail at once. The other arguments are the same as
    // in the calls for a plane inside the image.
    fillSlice<u8>(b.data(), nullptr, Embedded, 2, 2, 1, 2, 1, 1, 4, 4, true);
    EXPECT_EQ(b, std::vector<u8>(16, 0));
}

// Each row breaks one or more preconditions and names the function and message that must report
// it. The checks have to run before the first write, since the buffer is compared afterwards as
// well.
TEST(SliceFiller, RefusalsLeaveTheBufferUnchanged) {
    const u8 line[] = {1, 2, 3, 4, 5};
    struct StRow {
        std::function<void(u8*)> call;
        const char* function;
        const char* message;
    };
    // The order of the checks is part of what is tested. The third call has both a row length of 4
    // for 5 pixels and the unsupported treatment 4, and the length must be reported. In the second
    // call the length 6 is enough for 5 pixels, but start 2 plus 5 needs 7 cells. The later row
    // calls use start 1 and length 7, which fit, so that only the treatment is wrong.
    const StRow rows[] = {
        {[&](u8* b) { fillRowBuffer<u8>(b, line, Embedded, 5, 1, 0, 4); }, "fillRowBuffer",
         "Wrong parameter: nRowSize is smaller than nSize "},
        {[&](u8* b) { fillRowBuffer<u8>(b, line, Embedded, 5, 1, 2, 6); }, "fillRowBuffer",
         "Wrong parameter: nBuffStart is too far into row "},
        {[&](u8* b) { fillRowBuffer<u8>(b, line, 4, 5, 1, 0, 4); }, "fillRowBuffer",
         "Wrong parameter: nRowSize is smaller than nSize "},
        {[&](u8* b) { fillRowBuffer<u8>(b, line, 0, 5, 1, 1, 7); }, "fillRowBuffer",
         "EEdgeTreatment::NoEdgeTreatment not supported "},
        {[&](u8* b) { fillRowBuffer<u8>(b, line, 1, 5, 1, 1, 7); }, "fillRowBuffer",
         "EEdgeTreatment::AdaptiveFilterMask not supported "},
        {[&](u8* b) { fillRowBuffer<u8>(b, line, 4, 5, 1, 1, 7); }, "fillRowBuffer",
         "Wrong edge treatment parameter: edge treatment not supported"},
        {[&](u8* b) { fillRowBuffer<u8>(b, line, 7, 5, 1, 1, 7); }, "fillRowBuffer",
         "Wrong edge treatment parameter: edge treatment not supported"},
        {[&](u8* b) { fillSlice<u8>(b, line, Periodic, 3, 1, 1, 3, 0, 0, 2, 1, false); }, "fillSlice",
         "Wrong parameter: nSliceSize0 is smaller than nSize0 "},
        {[&](u8* b) { fillSlice<u8>(b, line, Periodic, 1, 3, 1, 1, 0, 0, 1, 2, false); }, "fillSlice",
         "Wrong parameter: nSliceSize1 is smaller than nSize1 "},
        {[&](u8* b) { fillSlice<u8>(b, line, Periodic, 2, 1, 1, 2, 1, 0, 2, 1, false); }, "fillSlice",
         "Wrong parameter: nBuffStart0 is too far into slice "},
        {[&](u8* b) { fillSlice<u8>(b, line, Periodic, 1, 2, 1, 1, 0, 1, 1, 2, false); }, "fillSlice",
         "Wrong parameter: nBuffStart1 is too far into slice "},
        {[&](u8* b) { fillSlice<u8>(b, line, 4, 1, 1, 1, 1, 0, 0, 1, 1, false); }, "fillSlice",
         "Wrong edge treatment parameter: edge treatment not supported"},
    };
    for (const StRow& r : rows) {
        // Sixteen cells exceed every row or slice size in the table, and a new buffer per row
        // keeps one refusal from affecting the next.
        std::vector<u8> b(16, 77);
        const std::string text = XeloFailure([&] { r.call(b.data()); });
        // The exception text carries the function and source file ahead of the message. The
        // message comes last, after a colon and a line break, so trailing blanks in the table are
        // significant.
        EXPECT_TRUE(EndsWith(text, std::string(":\n") + r.message)) << text;
        EXPECT_NE(text.find(std::string("Function 'Xelo::") + r.function + "'"), std::string::npos) << text;
        EXPECT_NE(text.find("libXelo/src/Algorithm/Filter/SliceFiller"), std::string::npos) << text;
        EXPECT_EQ(b, std::vector<u8>(16, 77));
    }
}

// Checks what the visitor constructors compute, without running a driver: weights, norms, trimming
// bounds, and the refusal of sizes and parameters.
TEST(FilterVisitors, MasksNormsAndSizeRefusals) {
    // The 27 weights are products of 1, 2, 1 along the three axes and sum to 4 * 4 * 4 = 64. Index
    // 13 is the centre with 2 * 2 * 2 = 8, index 4 a face centre with 2 * 2 * 1 = 4, index 1 an
    // edge with 2 and index 0 a corner with 1.
    CNonSeparableFilteringBinomialFilter<u8> bin(3, Periodic);
    EXPECT_EQ(bin.m_nNorm, 64);
    EXPECT_EQ(bin.m_aMask[13], 8);
    EXPECT_EQ(bin.m_aMask[0], 1);
    EXPECT_EQ(bin.m_aMask[4], 4);
    EXPECT_EQ(bin.m_aMask[1], 2);
    EXPECT_EQ(bin.GetAnchor().x, 1);
    EXPECT_EQ(bin.m_tUpper, 255);
    CNonSeparableFilteringHighPassFilter<u16> hp(3, Embedded);
    // The centre weight 26 balances 26 neighbours of -1, so the weights sum to 0. The norm
    // therefore cannot be that sum and is 26 instead.
    EXPECT_EQ(hp.m_nNorm, 26);
    EXPECT_EQ(hp.m_aMask[13], 26);
    EXPECT_EQ(hp.m_aMask[26], -1);
    EXPECT_EQ(hp.m_tUpper, 65535);
    EXPECT_EQ(CNonSeparableFilteringLaplaceFilter<u16>(3, 2).m_aMask,
              CNonSeparableFilteringLaplaceFilter<u8>(3, 2).m_aMask);

    struct StRow {
        std::function<void()> make;
        const char* function;
        const char* message;
    };
    // Some rows fix which check wins. The trimmed mean of size 5 also has the bad alpha 0.7, yet
    // the size is reported. Median sizes 4 and -3 get different messages, one for even and one for
    // negative. The expected names contain the template argument, unsigned char or unsigned short,
    // so a change of pixel type alters the text.
    const StRow rows[] = {
        {[] { CNonSeparableFilteringLaplaceFilter<u8>(5, 2); },
         "Xelo::CNonSeparableFilteringLaplaceFilter<unsigned char>::CNonSeparableFilteringLaplaceFilter",
         "LaplaceFilter of size 5 not supported "},
        {[] { CNonSeparableFilteringBinomialFilter<u16>(1, 2); },
         "Xelo::CNonSeparableFilteringBinomialFilter<unsigned short>::CNonSeparableFilteringBinomialFilter",
         "Nonseparable BinomialFilter of size 1 not supported "},
        {[] { CNonSeparableFilteringGaussFilter<u16>(-1, 2); },
         "Xelo::CNonSeparableFilteringGaussFilter<unsigned short>::CNonSeparableFilteringGaussFilter",
         "GaussFilter of size -1 not supported "},
        {[] { CNonSeparableFilteringMeanFilter<u8>(7, 2); },
         "Xelo::CNonSeparableFilteringMeanFilter<unsigned char>::CNonSeparableFilteringMeanFilter",
         "Nonseparable MeanFilter of size 7 not supported "},
        {[] { CNonSeparableFilteringTrimmedMeanFilter<u8>(5, 0.7, 2); },
         "Xelo::CNonSeparableFilteringTrimmedMeanFilter<unsigned char>::CNonSeparableFilteringTrimmedMeanFilter",
         "TrimmedMean Filter of size 5 not supported "},
        {[] { CNonSeparableFilteringTrimmedMeanFilter<u8>(3, -0.1, 2); },
         "Xelo::CNonSeparableFilteringTrimmedMeanFilter<unsigned char>::CNonSeparableFilteringTrimmedMeanFilter",
         "Wrong parameter: TrimmedMean parameter alpha not in [0.0,0.5] "},
        {[] { CNonSeparableFilteringMedianFilter<u16>(4, 2); },
         "Xelo::CNonSeparableFilteringMedianFilter<unsigned short>::CNonSeparableFilteringMedianFilter",
         "Median Filter of even size not supported "},
        // Sizes the window cannot take are refused before any buffer exists.
        {[] { CNonSeparableFilteringMedianFilter<u8>(-3, 2); },
         "Xelo::CNonSeparableFilteringMedianFilter<unsigned char>::CNonSeparableFilteringMedianFilter",
         "Median Filter of size -3 not supported "},
        {[] { CSeparableFilteringBinomialFilter<u16>(33, 2); },
         "Xelo::CSeparableFilteringBinomialFilter<unsigned short>::CSeparableFilteringBinomialFilter",
         "Filter of size 33 not supported, the largest size is 31 "},
        {[] { CSeparableFilteringMeanFilter<u8>(8, 2); },
         "Xelo::CSeparableFilteringMeanFilter<unsigned char>::CSeparableFilteringMeanFilter",
         "Filter of even size 8 not supported "},
    };
    for (const StRow& r : rows) {
        // Constructing the temporary is the whole call; no image takes part, so the refusal must
        // come from the constructor itself.
        const std::string text = XeloFailure(r.make);
        EXPECT_NE(text.find(std::string("Function '") + r.function + "'"), std::string::npos) << text;
        EXPECT_NE(text.find("libXelo/src/Algorithm/Filter/FilterOperationVisitors"), std::string::npos) << text;
        EXPECT_TRUE(EndsWith(text, std::string(":\n") + r.message)) << text;
    }
    // Alpha 0.0 and 0.5 are accepted; b by (N - 1) * alpha rounded half up.
    EXPECT_EQ(CNonSeparableFilteringTrimmedMeanFilter<u8>(3, 0.5, 2).m_nLowerIndex, 13);
    EXPECT_EQ(CNonSeparableFilteringTrimmedMeanFilter<u8>(3, 0.25, 2).m_nLowerIndex, 7);
    EXPECT_EQ(CNonSeparableFilteringTrimmedMeanFilter<u8>(3, 0.1, 2).m_nLowerIndex, 3);
    // Alpha 0 trims nothing. The upper index is then 27, one past the last sorted value at 26, so
    // it is an exclusive bound.
    EXPECT_EQ(CNonSeparableFilteringTrimmedMeanFilter<u8>(3, 0.0, 2).m_nUpperIndex, 27);
    // Size n uses row n - 1 of Pascal's triangle, whose sum is 2^(n - 1): 1024 for size 11.
    CSeparableFilteringBinomialFilter<u8> b11(11, 2);
    EXPECT_EQ(b11.m_aMask, (std::vector<std::int32_t>{1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1}));
    EXPECT_EQ(b11.m_nNorm, 1024);
    // Size 31 gives 2^30, which fits a signed 32-bit integer. The next odd size, 33, would need
    // 2^32, which does not.
    EXPECT_EQ(CSeparableFilteringBinomialFilter<u8>(31, 2).m_nNorm, 1 << 30);
}

TEST(FilterDrivers, RefusalsLeaveTheImageUnchanged) {
    auto image = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(6, 6, 6), {1, 50, 200});
    // One image serves all rows, so this copy is the reference after every refusal, and a write by
    // an early row would also show in the later ones.
    const auto before = telvtest::Pixels<u8>(*image);
    struct StRow {
        std::function<void()> run;
        const char* message;
    };
    // Both drivers compare the pixel type of the filter with that of the image. For the edge
    // treatment they differ: the non-separable driver has its own message for 0 and 1, while the
    // separable one answers 0 with the same text as fillRowBuffer. Treatment 4 gives the same text
    // in both.
    const StRow rows[] = {
        {[&] { CFilterOperations::NonSeparableFiltering(*image, CNonSeparableFilteringMeanFilter<u16>(3, 2)); },
         "Wrong input image type - image types don't match "},
        {[&] { CFilterOperations::NonSeparableFiltering(*image, CNonSeparableFilteringMeanFilter<u8>(3, 0)); },
         "Edge treatment not supported - supported edge treatments are ::Embedded, ::Periodic, ::Reflective and "
         "::ReflectiveDoubledEdge "},
        {[&] { CFilterOperations::NonSeparableFiltering(*image, CNonSeparableFilteringMedianFilter<u8>(3, 1)); },
         "Edge treatment not supported - supported edge treatments are ::Embedded, ::Periodic, ::Reflective and "
         "::ReflectiveDoubledEdge "},
        {[&] { CFilterOperations::NonSeparableFiltering(*image, CNonSeparableFilteringMeanFilter<u8>(3, 4)); },
         "Wrong edge treatment parameter: edge treatment not supported"},
        {[&] { CFilterOperations::SeparableFiltering(*image, CSeparableFilteringMeanFilter<u16>(7, 2)); },
         "Wrong input image type - image types don't match "},
        {[&] { CFilterOperations::SeparableFiltering(*image, CSeparableFilteringBinomialFilter<u8>(5, 0)); },
         "EEdgeTreatment::NoEdgeTreatment not supported "},
        {[&] { CFilterOperations::SeparableFiltering(*image, CSeparableFilteringBinomialFilter<u8>(5, 4)); },
         "Wrong edge treatment parameter: edge treatment not supported"},
    };
    for (const StRow& r : rows) {
        const std::string text = XeloFailure(r.run);
        EXPECT_TRUE(EndsWith(text, std::string(":\n") + r.message)) << text;
        EXPECT_EQ(telvtest::Pixels<u8>(*image), before);
    }
}

// Images thinner than the window along any axis, down to a single pixel:
// the margins keep repeating or mirroring the data, so every extent from 1
// up works under every edge treatment, and (the window being symmetric) the
// same pixels laid along x, y or z give the same values.
TEST(FilterDrivers, ThinImagesOnEveryAxisAndEdge) {
    const std::vector<u8> line = {9, 200, 3, 77, 140};
    struct StFilter {
        const char* name;
        std::function<void(CImage&, int)> run;
    };
    // The windows reach one to three pixels to each side, so on an axis of extent 1 the margin is
    // at least as long as the data. Each entry builds its filter anew because the edge treatment
    // is a constructor argument.
    const std::vector<StFilter> filters = {
        {"mean 3", [](CImage& i, int id) { CFilterOperations::NonSeparableFiltering(i, CNonSeparableFilteringMeanFilter<u8>(3, id)); }},
        {"mean 5", [](CImage& i, int id) { CFilterOperations::NonSeparableFiltering(i, CNonSeparableFilteringMeanFilter<u8>(5, id)); }},
        {"median 5", [](CImage& i, int id) { CFilterOperations::NonSeparableFiltering(i, CNonSeparableFilteringMedianFilter<u8>(5, id)); }},
        {"separable mean 7", [](CImage& i, int id) { CFilterOperations::SeparableFiltering(i, CSeparableFilteringMeanFilter<u8>(7, id)); }},
        {"separable binomial 5", [](CImage& i, int id) { CFilterOperations::SeparableFiltering(i, CSeparableFilteringBinomialFilter<u8>(5, id)); }},
    };
    // The order matters to the comparison below: entries 0 to 2 are volumes and are compared with
    // result 0, entries 3 and 4 are slices and are compared with result 3.
    const std::vector<CSize> shapes = {CSize(5, 1, 1), CSize(1, 5, 1), CSize(1, 1, 5), CSize(5, 1), CSize(1, 5)};
    for (const StFilter& f : filters)
        for (int id : {Embedded, Periodic, Reflective, ReflectiveDoubledEdge}) {
            std::vector<std::vector<u8>> results;
            for (const CSize& shape : shapes) {
                // The drivers write their result into the image they are given, so every run
                // starts from a new one.
                auto image = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, shape, line);
                EXPECT_EQ(XeloFailure([&] { f.run(*image, id); }), "") << f.name << " edge " << id;
                results.push_back(telvtest::Pixels<u8>(*image));
            }
            // Volumes against volumes, slices against slices (a separable
            // filter makes no pass across the slice of a 2-D image).
            for (std::size_t k = 1; k < results.size(); ++k)
                EXPECT_EQ(results[k], results[shapes[k].Dim() == 3 ? 0 : 3]) << f.name << " edge " << id << " shape " << k;
            // A single pixel stands for all of its margins.
            auto one = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(1, 1, 1), {123});
            EXPECT_EQ(XeloFailure([&] { f.run(*one, id); }), "") << f.name << " edge " << id;
            // Embedded is left out because its margins are zeros: a mean of 3 over the single
            // pixel would give 123 / 27 and not 123.
            if (id != Embedded) {
                EXPECT_EQ(telvtest::At<u8>(*one, 0, 0, 0), 123) << f.name << " edge " << id;
            }
        }
    // The mean of 3 of the row, mirrored at its end pixels.
    auto row = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(5, 1), line);
    CFilterOperations::NonSeparableFiltering(*row, CNonSeparableFilteringMeanFilter<u8>(3, Reflective));
    // The missing rows and planes mirror the row itself, so each 27-pixel mean reduces to the mean
    // of three neighbours, with the fraction dropped. The first pixel sees 200, 9, 200 and gives
    // 409 / 3 = 136; the second sees 9, 200, 3 and gives 212 / 3 = 70, not 71; the last sees 77,
    // 140, 77 and gives 98.
    EXPECT_EQ(telvtest::Pixels<u8>(*row), (std::vector<u8>{136, 70, 93, 73, 98}));
}

TEST(FilterDrivers, ExamplesOfTheRoundingAndTheEdges) {
    // The embedded 3x3x3 mean of a constant 27: the corner gets 8.
    auto cube = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(4, 4, 4), {27});
    CFilterOperations::NonSeparableFiltering(*cube, CNonSeparableFilteringMeanFilter<u8>(3, Embedded));
    // Only 2 * 2 * 2 = 8 voxels of the corner window lie inside the cube, and the norm stays 27: 8
    // * 27 / 27 = 8. At 1, 1, 1 the window lies fully inside and the constant survives.
    EXPECT_EQ(telvtest::At<u8>(*cube, 0, 0, 0), 8);
    EXPECT_EQ(telvtest::At<u8>(*cube, 1, 1, 1), 27);
    // Called directly, the driver keeps the cubic window on a 2-D image:
    // embedded gives the in-plane sum / 27.
    auto flat = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(5, 5), {27});
    CFilterOperations::NonSeparableFiltering(*flat, CNonSeparableFilteringMeanFilter<u8>(3, Embedded));
    // Nine pixels in the plane sum to 243, the planes above and below add zeros, and 243 / 27 = 9.
    EXPECT_EQ(telvtest::At<u8>(*flat, 2, 2), 9);
    // 16-bit windows of 65535 stay 65535.
    auto full = telvtest::MakeImage<u16>(TELV::IMAGE_GREY_16, CSize(5, 5, 5), {65535});
    // The sum of 125 such pixels is 8191875, far beyond 16 bits, so it must be accumulated in a
    // wider type before the division.
    CFilterOperations::NonSeparableFiltering(*full, CNonSeparableFilteringMeanFilter<u16>(5, Periodic));
    EXPECT_EQ(telvtest::Pixels<u16>(*full), std::vector<u16>(125, 65535));
    // Laplace and high-pass of a single 255 voxel.
    std::vector<u8> dot(125, 0);
    // Index 62 is 2 * 25 + 2 * 5 + 2, the centre of the 5 x 5 x 5 volume.
    dot[62] = 255;
    auto lap = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(5, 5, 5), dot);
    CFilterOperations::NonSeparableFiltering(*lap, CNonSeparableFilteringLaplaceFilter<u8>(3, Embedded));
    EXPECT_EQ(telvtest::At<u8>(*lap, 2, 2, 2), 255);
    // Centre and neighbour weights have opposite signs, so the raw value beside the dot is
    // negative and has to end up as 0 instead of wrapping into the 8-bit range.
    EXPECT_EQ(telvtest::At<u8>(*lap, 1, 2, 2), 0);
    auto gauss = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(5, 5, 5), dot);
    CFilterOperations::NonSeparableFiltering(*gauss, CNonSeparableFilteringGaussFilter<u8>(3, Embedded));
    // The dot is the only nonzero voxel, so the result shows the share of the centre weight in the
    // norm: 102 / 255 = 0.4.
    EXPECT_EQ(telvtest::At<u8>(*gauss, 2, 2, 2), 102);
    // Separable mean of 7, embedded, on a 20 x 20 image of 70.
    auto square = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(20, 20), {70});
    CFilterOperations::SeparableFiltering(*square, CSeparableFilteringMeanFilter<u8>(7, Embedded));
    // At the corner each pass sees 4 of its 7 pixels. The first gives 4 * 70 / 7 = 40, the second
    // 4 * 40 / 7 = 22.86, cut to 22.
    EXPECT_EQ(telvtest::At<u8>(*square, 0, 0), 22);
    // Positions 3 and 16 are the first and last whose window of 7 fits into 20 pixels. Along x
    // nothing is lost, along y only 4 of 7 pixels count, which gives 40. At 3, 16 both windows fit
    // and 70 remains.
    EXPECT_EQ(telvtest::At<u8>(*square, 3, 0), 40);
    EXPECT_EQ(telvtest::At<u8>(*square, 16, 0), 40);
    EXPECT_EQ(telvtest::At<u8>(*square, 3, 16), 70);
    // Binomial of 31 on 16-bit 65535: the weighted sums reach 65535 * 2^30 exactly.
    auto big = telvtest::MakeImage<u16>(TELV::IMAGE_GREY_16, CSize(32, 32, 32), {65535});
    // The sums come to about 7 * 10^13, so a 32-bit accumulator would overflow. Dividing by the
    // norm 2^30 must return the constant after each of the three passes.
    CFilterOperations::SeparableFiltering(*big, CSeparableFilteringBinomialFilter<u16>(31, Periodic));
    EXPECT_EQ(telvtest::Pixels<u16>(*big), std::vector<u16>(32 * 32 * 32, 65535));
    // Median of 1 keeps every pixel; 14 x 10 and 13 x 200 give 10.
    std::vector<u8> mixed(27, 200);
    // The indices run over the even numbers 0 to 26, all distinct, which makes exactly 14 of the
    // 27 voxels 10.
    for (int i = 0; i < 14; ++i) mixed[static_cast<std::size_t>(i * 2 % 27)] = 10;
    auto m = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(3, 3, 3), mixed);
    auto m1 = telvtest::MakeImage<u8>(TELV::IMAGE_GREY_8, CSize(3, 3, 3), mixed);
    CFilterOperations::NonSeparableFiltering(*m1, CNonSeparableFilteringMedianFilter<u8>(1, Embedded));
    EXPECT_EQ(telvtest::Pixels<u8>(*m1), mixed);
    // On a 3 x 3 x 3 image the periodic window covers every voxel exactly once, so the median is
    // the 14th of the sorted values, the last of the 14 tens.
    CFilterOperations::NonSeparableFiltering(*m, CNonSeparableFilteringMedianFilter<u8>(3, Periodic));
    EXPECT_EQ(telvtest::At<u8>(*m, 1, 1, 1), 10);
}

// The periodic median of 3 over every voxel of values near the lowest and
// the highest of the type, against the sorted neighbourhood: the 8-bit rows
// count them in their sliding histogram, the 16-bit ones select.
template <class T>
void ExpectPeriodicMedianAtTheEndsOfTheRange(const TELV::IImage::CType& type) {
    const T top = std::numeric_limits<T>::max();
    const std::vector<T> ends = {0, 1, T(top - 1), top};
    // The fixed seed and the plain remainder below, without a library distribution, give the same
    // voxels on every platform.
    std::mt19937 rng(41);
    // The extents all differ, so mixed-up axes would show, and none is below 3, so a window does
    // not take the same voxel twice.
    const int X = 9, Y = 5, Z = 4;
    std::vector<T> v(std::size_t(X * Y * Z));
    // Mostly the two extremes, so that medians take them.
    for (T& p : v) {
        const unsigned u = rng() % 8;
        // Draws 0 to 2 give 0 and 3 to 5 give the top value, three chances in eight each; 6 gives
        // 1 and 7 gives top - 1.
        p = ends[u < 3 ? 0 : u < 6 ? 3 : u - 5];
    }
    auto image = telvtest::MakeImage<T>(type, CSize(X, Y, Z), v);
    CFilterOperations::NonSeparableFiltering(*image, CNonSeparableFilteringMedianFilter<T>(3, Periodic));
    std::vector<T> want;
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) {
                // Gathers the 27 neighbours directly from v. Adding the extent before the
                // remainder keeps the index from going negative: for z = 0 and dz = -1, (0 - 1 +
                // 4) % 4 = 3. The loops run x fastest, the order in which v is laid out, so want
                // lines up with the pixels of the image.
                std::vector<T> window;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            window.push_back(v[std::size_t((((z + dz + Z) % Z) * Y + (y + dy + Y) % Y) * X + (x + dx + X) % X)]);
                std::sort(window.begin(), window.end());
                want.push_back(window[13]);
            }
    EXPECT_EQ(telvtest::Pixels<T>(*image), want) << type.ToString();
    // Guards the test data: both extremes must occur among the expected medians, otherwise the
    // comparison above would not exercise the ends of the range.
    EXPECT_NE(std::find(want.begin(), want.end(), top), want.end()) << type.ToString();
    EXPECT_NE(std::find(want.begin(), want.end(), T(0)), want.end()) << type.ToString();
}

TEST(FilterDrivers, MedianOfValuesAtTheEndsOfTheRange) {
    // The pixel type and the image type are passed separately and must agree, as the driver
    // refuses a filter of another type.
    ExpectPeriodicMedianAtTheEndsOfTheRange<u8>(TELV::IMAGE_GREY_8);
    ExpectPeriodicMedianAtTheEndsOfTheRange<u16>(TELV::IMAGE_GREY_16);
}

}  // namespace
