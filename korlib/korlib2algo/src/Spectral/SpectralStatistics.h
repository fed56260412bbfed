// Pieces of the Fourier-based statistics that the Xelo and the Zarn spectral
// libraries share: the memory a transform may still take, and the radial
// binning of a rotation mean.
//
//   if (bytes > TELV::Algo::AvailableMemory()) throw ...;   // refuse before allocating
//
//   TELV::Algo::CRadialBins bins(count, step);
//   bins.Add(std::sqrt(r2), value);          // bin trunc(r / step + 0.5)
//   bins.Add(std::sqrt(r2), 2 * value, 2);   // a sample standing for two (its value doubled by the caller)
//   float mean = bins.Mean(b, inserted);     // float sum / float count, or inserted
//
// Both libraries bin the same way: single-precision sums, 32-bit counts, a
// sample at distance r in bin trunc(r / step + 0.5). How the bin width and
// the bin count are derived differs between them and stays with each.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace TELV::Algo {

// Bytes of memory the machine can still give this process: the available
// memory of the system, capped by the address-space and data limits.
inline std::uint64_t AvailableMemory() {
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t vmSize = 0, vmData = 0;
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key, unit;
        std::uint64_t kb = 0;
        while (meminfo >> key >> kb) {
            std::getline(meminfo, unit);
            if (key == "MemAvailable:") {
                available = kb * 1024;
                break;
            }
        }
        std::ifstream status("/proc/self/status");
        while (status >> key) {
            if (key == "VmSize:") status >> vmSize;
            else if (key == "VmData:") status >> vmData;
            std::getline(status, unit);
        }
    }
    const auto cap = [&](int resource, std::uint64_t usedKb) {
        rlimit lim{};
        if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
        const std::uint64_t used = usedKb * 1024;
        available = std::min<std::uint64_t>(available, lim.rlim_cur > used ? lim.rlim_cur - used : 0);
    };
    cap(RLIMIT_AS, vmSize);
    cap(RLIMIT_DATA, vmData);
    return available;
}

// Sums and counts of the rings of a rotation mean.
class CRadialBins {
public:
    CRadialBins() = default;
    CRadialBins(std::size_t count, double step) { Reset(count, step); }

    void Reset(std::size_t count, double step) {
        m_step = step;
        m_sum.assign(count, 0.0f);
        m_hits.assign(count, 0);
    }
    std::size_t Count() const { return m_sum.size(); }
    double Step() const { return m_step; }

    // The bin of a distance: trunc(r / step + 0.5).
    std::size_t Bin(double r) const { return static_cast<std::size_t>(r / m_step + 0.5); }
    // A value at distance r that counts weight times (the caller passes the
    // value already multiplied by the weight).
    void Add(double r, float value, std::int32_t weight = 1) { AddTo(Bin(r), value, weight); }
    void AddTo(std::size_t bin, float value, std::int32_t weight = 1) {
        m_hits[bin] += weight;
        m_sum[bin] += value;
    }

    std::int32_t Hits(std::size_t bin) const { return m_hits[bin]; }
    float Sum(std::size_t bin) const { return m_sum[bin]; }
    // Sum over count in single precision, or inserted for an empty bin.
    float Mean(std::size_t bin, float inserted) const {
        return m_hits[bin] != 0 ? m_sum[bin] / static_cast<float>(m_hits[bin]) : inserted;
    }
    void Clear() {
        m_sum.clear();
        m_hits.clear();
    }

private:
    double m_step = 1.0;
    std::vector<float> m_sum;
    std::vector<std::int32_t> m_hits;
};

}  // namespace TELV::Algo
