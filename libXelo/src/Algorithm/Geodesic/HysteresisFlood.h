// Hysteresis thresholding as one flood: the output (IMAGE_BINARY_FG, any
// strides) is 1 exactly on the components of {low(v)} - connected in the
// neighbourhood N - that hold a pixel with high(v), 0 elsewhere. The same
// set as the reconstruction by dilation of the high threshold image under
// the low one, without the two threshold images and the raster passes.
//
//   Xelo::HysteresisFlood<Xelo::CNeighborhood3dDiffN6, std::uint8_t>(out, in,
//       [](std::uint8_t v) { return v >= 10; }, [](std::uint8_t v) { return v >= 200; });
//
// high(v) must imply low(v). Sizes must agree (checked). N is any table of
// unit steps (every dx, dy, dz in -1, 0, 1).
//
// The work happens in one byte per pixel: the output itself when its pixels
// lie side by side, else a buffer copied out at the end. A classifying pass
// writes each pixel's state into the two low bits (0 below low, 2 low only,
// 3 high) and the image borders it lies on into the six high bits, so that
// no neighbour step needs coordinates: a step is allowed unless the pixel's
// border bits forbid it. A forward and a backward raster pass then reach
// most of the components in sequence; what they leave is flooded from a flat
// stack of linear indices. A last pass keeps the reached pixels (state 1).
// Time is linear in the pixels.
//
// Progress: with a sink, Start("Hysteresis threshold ...") with the run's
// total, one Step per block of work (pixelsPerStep pixels of the raster
// passes and of the flood, the rows that hold them in the classifying and
// the keeping pass), the sink asked after each step; the flood, whose length
// is not known before, reports what it did not use at its end, so that the
// steps add up to the total. A cancel throws TELV::CException("The run was
// cancelled.") at that question, and the output is left as it was then.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Geodesic/ReconstructionBase.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

namespace HysteresisImpl {

// State bits and border bits of the work image.
constexpr std::uint8_t c_nReached = 1;
constexpr std::uint8_t c_nLow = 2;
constexpr std::uint8_t c_nHigh = 3;
constexpr std::uint8_t c_nState = 3;
constexpr std::uint8_t c_nLowX = 4, c_nHighX = 8, c_nLowY = 16, c_nHighY = 32, c_nLowZ = 64, c_nHighZ = 128;

// The border bits that forbid the step (dx, dy, dz).
constexpr std::uint8_t Forbidden(std::int32_t dx, std::int32_t dy, std::int32_t dz) {
    return static_cast<std::uint8_t>((dx < 0 ? c_nLowX : 0) | (dx > 0 ? c_nHighX : 0) | (dy < 0 ? c_nLowY : 0) |
                                     (dy > 0 ? c_nHighY : 0) | (dz < 0 ? c_nLowZ : 0) | (dz > 0 ? c_nHighZ : 0));
}

// Reaches every low pixel connected to a high one: a forward raster pass
// (a pixel is reached when it is high or a reached neighbour precedes it), a
// backward pass (the same from the neighbours that follow it), and a flood
// on a flat stack from the pixels the backward pass reached next to
// unreached low pixels it had already passed.
// The pixels of a step of the raster passes and the flood.
constexpr std::int64_t c_nPixelsPerStep = std::int64_t(1) << 20;

template <class N, class Index>
void Reach(std::uint8_t* w, std::int64_t X, std::int64_t Y, std::int64_t Z, CRunSteps& steps, std::int64_t block) {
    constexpr std::size_t K = N::c_nNeighbors;
    std::int64_t offset[K];
    std::uint8_t forbid[K];
    std::size_t before[K], after[K], nBefore = 0, nAfter = 0;
    for (std::size_t i = 0; i < K; ++i) {
        offset[i] = N::dx[i] + X * (N::dy[i] + Y * static_cast<std::int64_t>(N::dz[i]));
        forbid[i] = Forbidden(N::dx[i], N::dy[i], N::dz[i]);
        // A step is "before" when it goes back in raster order (z, then y, then x).
        const bool back = N::dz[i] != 0 ? N::dz[i] < 0 : N::dy[i] != 0 ? N::dy[i] < 0 : N::dx[i] < 0;
        if (N::dx[i] == 0 && N::dy[i] == 0 && N::dz[i] == 0) continue;
        (back ? before[nBefore++] : after[nAfter++]) = i;
    }
    const auto reached = [w](std::int64_t q) { return (w[q] & c_nState) == c_nReached; };
    const std::int64_t n = X * Y * Z;
    for (std::int64_t start = 0; start < n; start += block) {
        const std::int64_t end = std::min(n, start + block);
        for (std::int64_t p = start; p < end; ++p) {
            const std::uint8_t b = w[p];
            if (!(b & c_nLow)) continue;
            bool reach = (b & c_nState) == c_nHigh;
            for (std::size_t j = 0; j < nBefore && !reach; ++j)
                reach = !(b & forbid[before[j]]) && reached(p + offset[before[j]]);
            if (reach) w[p] = static_cast<std::uint8_t>((b & ~c_nState) | c_nReached);
        }
        steps.Step();
    }
    std::vector<Index> stack;
    for (std::int64_t end = n; end > 0; end -= block) {
        const std::int64_t start = std::max<std::int64_t>(0, end - block);
        for (std::int64_t p = end - 1; p >= start; --p) {
            const std::uint8_t b = w[p];
            if (!(b & c_nLow)) continue;
            bool reach = false;
            for (std::size_t j = 0; j < nAfter && !reach; ++j)
                reach = !(b & forbid[after[j]]) && reached(p + offset[after[j]]);
            if (!reach) continue;
            w[p] = static_cast<std::uint8_t>((b & ~c_nState) | c_nReached);
            for (std::size_t j = 0; j < nAfter; ++j) {
                const std::int64_t q = p + offset[after[j]];
                if ((b & forbid[after[j]]) || !(w[q] & c_nLow)) continue;
                w[q] = static_cast<std::uint8_t>((w[q] & ~c_nState) | c_nReached);
                stack.push_back(static_cast<Index>(q));
            }
        }
        steps.Step();
    }
    // Every pixel enters the stack at most once (it is reached as it
    // enters): at most n pops, so at most n / block steps here.
    const std::int64_t floodSteps = (n + block - 1) / block;
    std::int64_t floodDone = 0, left = block;
    while (!stack.empty()) {
        if (--left < 0) {
            steps.Step();
            ++floodDone;
            left = block - 1;
        }
        const std::int64_t p = static_cast<std::int64_t>(stack.back());
        stack.pop_back();
        const std::uint8_t b = w[p];
        for (std::size_t i = 0; i < K; ++i) {
            if (b & forbid[i]) continue;
            const std::int64_t q = p + offset[i];
            if (!(w[q] & c_nLow)) continue;
            w[q] = static_cast<std::uint8_t>((w[q] & ~c_nState) | c_nReached);
            stack.push_back(static_cast<Index>(q));
        }
    }
    if (floodSteps > floodDone) steps.Step(static_cast<int>(floodSteps - floodDone));
}

}  // namespace HysteresisImpl

template <class N, class T, class Low, class High>
void HysteresisFlood(TELV::CImage& output, const TELV::CImage& input, Low low, High high,
                     TELV::IProgress* progress = nullptr,
                     std::int64_t pixelsPerStep = HysteresisImpl::c_nPixelsPerStep) {
    using namespace HysteresisImpl;
    if (output.Size() != input.Size())
        throw XELO_EXCEPTION("Xelo::HysteresisFlood")("image sizes are not equal");
    if (output.Type() != TELV::IMAGE_BINARY_FG)
        throw XELO_EXCEPTION("Xelo::HysteresisFlood")("output image type has to be IMAGE_BINARY_FG");
    const auto dim = input.Size().Dim();
    const std::int64_t X = input.Size().x, Y = dim >= 2 ? input.Size().y : 1, Z = dim >= 3 ? input.Size().z : 1;
    if (X <= 0 || Y <= 0 || Z <= 0) return;
    const auto& is = input.Stride();
    const auto& os = output.Stride();
    const std::int64_t isx = is.x, isy = dim >= 2 ? is.y : 0, isz = dim >= 3 ? is.z : 0;
    const std::int64_t osx = os.x, osy = dim >= 2 ? os.y : 0, osz = dim >= 3 ? os.z : 0;
    const unsigned char* pi = input.Buffer().Ptr();
    unsigned char* po = output.Buffer().Ptr();
    const std::uint64_t n = static_cast<std::uint64_t>(X * Y * Z);
    const bool inPlace = osx == 1 && (Y == 1 || osy == X) && (Z == 1 || osz == X * Y);
    std::vector<std::uint8_t> buffer;
    if (!inPlace) buffer.resize(n);
    std::uint8_t* w = inPlace ? po : buffer.data();

    const std::int64_t block = std::max<std::int64_t>(1, pixelsPerStep);
    const std::int64_t rows = Y * Z, rowsPerStep = std::max<std::int64_t>(1, block / X);
    const std::int64_t rowSteps = (rows + rowsPerStep - 1) / rowsPerStep;
    const std::int64_t pixelSteps = (static_cast<std::int64_t>(n) + block - 1) / block;
    CRunSteps steps(progress, 2 * rowSteps + 3 * pixelSteps, "Hysteresis threshold ...", "Xelo::HysteresisFlood");
    // A step after every rowsPerStep rows and after the last one.
    const auto rowDone = [&](std::int64_t r) {
        if ((r + 1) % rowsPerStep == 0 || r + 1 == rows) steps.Step();
    };

    // Classify: state and border bits of every pixel.
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* rowIn = pi + y * isy + z * isz;
            std::uint8_t* row = w + (z * Y + y) * X;
            const auto edges = static_cast<std::uint8_t>((y == 0 ? c_nLowY : 0) | (y == Y - 1 ? c_nHighY : 0) |
                                                         (z == 0 ? c_nLowZ : 0) | (z == Z - 1 ? c_nHighZ : 0));
            const auto mark = [&](T v) -> std::uint8_t {
                return low(v) ? static_cast<std::uint8_t>((high(v) ? c_nHigh : c_nLow) | edges) : 0;
            };
            if (isx == static_cast<std::int64_t>(sizeof(T))) {
                for (std::int64_t x = 0; x < X; ++x) {
                    T v;
                    std::memcpy(&v, rowIn + x * sizeof(T), sizeof(T));
                    row[x] = mark(v);
                }
            } else {
                for (std::int64_t x = 0; x < X; ++x) {
                    T v;
                    std::memcpy(&v, rowIn + x * isx, sizeof(T));
                    row[x] = mark(v);
                }
            }
            if (row[0]) row[0] |= c_nLowX;
            if (row[X - 1]) row[X - 1] |= c_nHighX;
            rowDone(z * Y + y);
        }

    if (n <= std::numeric_limits<std::uint32_t>::max())
        Reach<N, std::uint32_t>(w, X, Y, Z, steps, block);
    else
        Reach<N, std::uint64_t>(w, X, Y, Z, steps, block);

    // Keep the reached pixels.
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y) {
            std::uint8_t* row = w + (z * Y + y) * X;
            if (inPlace) {
                for (std::int64_t x = 0; x < X; ++x) row[x] = (row[x] & c_nState) == c_nReached ? 1 : 0;
            } else {
                unsigned char* rowOut = po + y * osy + z * osz;
                for (std::int64_t x = 0; x < X; ++x) rowOut[x * osx] = (row[x] & c_nState) == c_nReached ? 1 : 0;
            }
            rowDone(z * Y + y);
        }
    steps.Finish();
}

}  // namespace Xelo
