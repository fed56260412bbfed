// The window statistics of the exact local thresholding: a first-in
// first-out queue of regions (input accesses acquired on boxes of the input)
// with their sums and sums of squares. In 2-D the queue holds the whole
// clipped window, in 3-D one region per x-plane of it.
#pragma once

#include <cstdint>
#include <list>

#include "korlib2image/Image/IImage.h"

namespace TELV {

template <class T>
class CLocalThresholdingImpl {
public:
    using Access = const IImage::IAccess;

    // Acquires the access for reading on the clipped 2-D window of (x, y).
    static void GetWindow2d(Access* access, std::int64_t x, std::int64_t y, int w, const CSize& size);
    // Acquires the access on the y-z square of the x-plane x (not clipped in x).
    static void GetWindow3d(Access* access, std::int64_t x, std::int64_t y, std::int64_t z, int w, const CSize& size);

    void Push(Access* access);
    // The oldest region, still acquired, or null when the queue is empty.
    Access* Pop();

    // Window mean and variance over all listed regions.
    void Statistics(double& mean, double& variance) const;

private:
    static std::int64_t Count(Access* access);

    std::list<Access*> m_accesses;
    std::list<double> m_sums;
    std::list<double> m_squareSums;
    std::int64_t m_nCount = 0;
};

}  // namespace TELV
