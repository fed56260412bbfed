// The window statistics of the exact local thresholding: a first-in
// first-out queue of regions (boxes of the input, each held through an
// access object of its own) with their sums and sums of squares. In 2-D the
// queue holds the whole clipped window, in 3-D one region per x-plane of it.
// A region is released when it leaves the queue, and every region still
// queued when the window goes; the access objects of regions that left are
// kept for the next ones.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <type_traits>

#include "korlib2core/System/Moments.h"

#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV {

template <class T>
class CLocalThresholdingImpl {
public:
    explicit CLocalThresholdingImpl(const IImage& input) : m_input(input) {}

    // Queues the clipped 2-D window of (x, y).
    void PushWindow2d(std::int64_t x, std::int64_t y, int w, const CSize& size);
    // Queues the y-z square of the x-plane x (not clipped in x).
    void PushWindow3d(std::int64_t x, std::int64_t y, std::int64_t z, int w, const CSize& size);
    // Releases the oldest region; false when the queue is empty.
    bool Pop();
    // Releases every region.
    void Clear() {
        while (Pop()) {
        }
    }

    // Window mean and variance over all queued regions.
    void Statistics(double& mean, double& variance) const;

private:
    // Whole numbers are summed exactly, floats shifted by the region's first
    // value (korlib2core/System/Moments.h): the variance q / n - m m of values
    // far from 0 would lose the digits of their spread.
    static constexpr bool c_bWhole = std::is_integral_v<T>;
    struct StRegion {
        std::unique_ptr<const IImage::IAccess> access;
        std::optional<CHeldRegion> held;
        Moments::Wide sum = 0;
        Moments::Wide squares = 0;
        Moments::CShifted shifted;
        double plainSum = 0.0, plainSquares = 0.0;  // for a window with NaN or infinity
        std::int64_t count = 0;
    };

    void Push(const CPos& from, const CPos& to);

    const IImage& m_input;
    std::list<StRegion> m_regions;
    std::list<StRegion> m_spare;  // released, their access objects kept
    std::int64_t m_nCount = 0;
};

}  // namespace TELV
