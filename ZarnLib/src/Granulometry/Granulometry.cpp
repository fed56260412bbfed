/*
 * Forwards both entry points to a CGranulometryImpl created for the call, so the only thing kept
 * between runs is what the base class holds. The caller's map is cleared first and receives the
 * local counts by swap after the procedure has returned, so an exception or a cancelled run leaves
 * it empty and never half filled.
 */
#include "ZarnGranulometry/Granulometry.h"

#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnGranulometry/GranulometryImpl.h"

namespace TELV {

CGranulometry::CGranulometry() : CAlgorithm(nullptr, nullptr) {}
CGranulometry::CGranulometry(const CGranulometry& other) = default;
CGranulometry& CGranulometry::operator=(const CGranulometry& other) = default;
CGranulometry::~CGranulometry() = default;

void CGranulometry::DoSphereGranulometry(const IImage& in, IImage& out, std::map<float, std::uint64_t>& result,
                                         bool medialAxisFiltered, int onForeground) {
    result.clear();
    std::map<float, std::uint64_t> counts;
    Impl::CGranulometryImpl impl;
    // The step width -1.0 selects exact mode, as every width not above 0 does, and any non-zero
    // onForeground, 2 as well as 1, becomes true.
    impl.DoSphereGranulometryImpl(Progress(), in, out, counts, -1.0, medialAxisFiltered, onForeground != 0,
                                  EEdgeTreatment::Embedded);
    result.swap(counts);
}

void CGranulometry::DoSphereGranulometryBinned(const IImage& in, IImage& out, std::map<float, std::uint64_t>& result,
                                               double stepWidth, bool medialAxisFiltered, bool onForeground,
                                               int edgeTreatment) {
    result.clear();
    std::map<float, std::uint64_t> counts;
    Impl::CGranulometryImpl impl;
    impl.DoSphereGranulometryImpl(Progress(), in, out, counts, stepWidth, medialAxisFiltered, onForeground,
                                  edgeTreatment);
    result.swap(counts);
}

}  // namespace TELV
