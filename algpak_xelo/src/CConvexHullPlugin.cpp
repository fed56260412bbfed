/*
 * Marks the discrete convex hull of an 8-bit image by intersecting slabs, one per direction of an
 * integer table. Run checks the focused image, copies it as the output and hands both to
 * DiscreteConvexHull, which reads the pixels twice. The first pass collects the lowest and highest
 * foreground projection per direction in lo and hi; the second needs these bounds complete,
 * because it turns them into one x interval per row. The level selects how long a prefix of the
 * table is used, so the table's order and HullDirectionCount must agree.
 */
#include "algpak_xelo/CConvexHullPlugin.h"

#include "Xelo/Utils/RunSteps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "ConvexHullPlugin";

// Appends the 12 directions with one zero component and moves the caller's cursor past them. With
// a = 1, b = 2 the first four are (1,2,0), (-1,2,0), (2,1,0) and (-2,1,0). Opposites such as
// (-1,-2,0) are left out because a slab bounds its direction from both sides.
void PlanarFamily(StHullDirection*& d, std::int32_t a, std::int32_t b) {
    const StHullDirection family[12] = {{a, b, 0},  {-a, b, 0}, {b, a, 0},  {-b, a, 0},  {a, 0, b},  {a, 0, -b},
                                        {b, 0, a},  {b, 0, -a}, {0, a, b},  {0, -a, b}, {0, b, a},  {0, -b, a}};
    for (const StHullDirection& f : family) *d++ = f;
}

// Appends 24 directions without a zero component: four sign patterns times six orders of a and b.
// At most one sign is negative, since two negative signs give the opposite of a pattern already
// listed.
void SpatialFamily(StHullDirection*& d, std::int32_t a, std::int32_t b) {
    const std::int32_t signs[4][3] = {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}};
    const std::int32_t triples[6][3] = {{b, a, a}, {a, b, a}, {a, a, b}, {b, b, a}, {a, b, b}, {b, a, b}};
    for (const auto& s : signs)
        for (const auto& t : triples) *d++ = {s[0] * t[0], s[1] * t[1], s[2] * t[2]};
}

// Floor and ceiling of a / b for b != 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Integer division cuts towards zero, so a negative quotient with a remainder is one too high:
    // -7 / 2 gives -3 and becomes -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

// Each level appends to the one before: 13 directions, then 36 for every odd a below 2^k. That is
// 1, 2 and 4 values of a for k = 1, 2, 3, giving 13 + 36 = 49, 49 + 72 = 121 and 121 + 144 = 265,
// which fills the array exactly.
std::array<StHullDirection, c_nHullDirections> HullDirections() {
    std::array<StHullDirection, c_nHullDirections> table{};
    StHullDirection* d = table.data();
    const StHullDirection level0[13] = {{1, 0, 0}, {0, 1, 0},  {0, 0, 1},  {1, 1, 0},  {-1, 1, 0},
                                        {1, 0, 1}, {1, 0, -1}, {0, 1, 1},  {0, -1, 1}, {1, 1, 1},
                                        {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}};
    for (const StHullDirection& f : level0) *d++ = f;
    for (std::int32_t k = 1; k <= 3; ++k) {
        const std::int32_t m = 1 << k;
        for (std::int32_t a = 1; a < m; a += 2) PlanarFamily(d, a, m);
        for (std::int32_t a = 1; a < m; a += 2) SpatialFamily(d, a, m);
    }
    return table;
}

// These are prefix lengths of the table and must change together with the loops in HullDirections.
std::size_t HullDirectionCount(std::int32_t level) {
    switch (level) {
        case 0: return 13;
        case 1: return 49;
        case 2: return 121;
        case 3: return 265;
        default: return 0;
    }
}

// The projections are integers and are computed exactly in 64 bits. The
// extreme projections of the foreground over one row lie at its first and
// last foreground pixel, and the pixels of a row that lie inside every slab
// form one interval, so each pass costs one sweep over the pixels plus one
// step per direction and row.
// With a sink, a step per slice of each pass, the sink asked after each.
void DiscreteConvexHull(CImage& output, const CImage& input, std::int32_t level, TELV::IProgress* progress) {
    const TELV::CSize& size = input.Size();
    const std::int64_t nx = size.x;
    // A missing axis counts as one layer with stride 0, so 2-D images run through the same loops;
    // with z = 0 the dz part of a direction has no effect.
    const std::int64_t ny = size.Dim() > 1 ? size.y : 1;
    const std::int64_t nz = size.Dim() > 2 ? size.z : 1;
    const TELV::CSize& stride = input.Stride();
    const std::int64_t sx = stride.x, sy = size.Dim() > 1 ? stride.y : 0, sz = size.Dim() > 2 ? stride.z : 0;
    const auto table = HullDirections();
    const std::size_t n = HullDirectionCount(level);
    std::array<std::int64_t, c_nHullDirections> hi{}, lo{};
    for (std::size_t k = 0; k < n; ++k) {
        const StHullDirection& d = table[k];
        const std::int64_t comps[3] = {d.dx, d.dy, d.dz};
        const std::int64_t ext[3] = {nx, ny, nz};
        hi[k] = lo[k] = 0;
        // Starts each slab inverted, with hi at or below and lo at or above every possible
        // projection. For (1,-1,0) on 10 x 8 pixels hi starts at -8 and lo at 10, while x - y runs
        // from -7 to 9. Without any foreground the slabs stay inverted and no pixel counts as
        // inside.
        for (int a = 0; a < 3; ++a) (comps[a] < 0 ? hi[k] : lo[k]) += ext[a] * comps[a];
    }
    const unsigned char* in = input.Buffer().Ptr();
    unsigned char* out = output.Buffer().Ptr();

    CRunSteps steps(progress, 2 * nz, "Convex hull ...", "Xelo::DiscreteConvexHull");
    // First pass: the extreme projections of the foreground.
    for (std::int64_t z = 0; z < nz; ++z) {
        for (std::int64_t y = 0; y < ny; ++y) {
            const unsigned char* row = in + z * sz + y * sy;
            std::int64_t first = -1, last = -1;
            for (std::int64_t x = 0; x < nx; ++x)
                if (row[x * sx] != 0) {
                    first = x;
                    break;
                }
            if (first < 0) continue;
            for (std::int64_t x = nx - 1; x >= first; --x)
                if (row[x * sx] != 0) {
                    last = x;
                    break;
                }
            for (std::size_t k = 0; k < n; ++k) {
                const StHullDirection& d = table[k];
                const std::int64_t c = y * d.dy + z * d.dz;
                // A projection is linear in x, so the row's two outer foreground pixels give its
                // extremes; which one is larger depends on the sign of dx.
                const std::int64_t p0 = first * d.dx + c, p1 = last * d.dx + c;
                const std::int64_t pmax = std::max(p0, p1), pmin = std::min(p0, p1);
                if (pmax > hi[k]) hi[k] = pmax;
                if (pmin < lo[k]) lo[k] = pmin;
            }
        }
        steps.Step();
    }

    // Second pass: per row the interval of x inside every slab.
    for (std::int64_t z = 0; z < nz; ++z) {
        for (std::int64_t y = 0; y < ny; ++y) {
            std::int64_t xa = 0, xb = nx - 1;
            for (std::size_t k = 0; k < n && xa <= xb; ++k) {
                const StHullDirection& d = table[k];
                const std::int64_t c = y * d.dy + z * d.dz;
                // Moves the part that is constant along the row to the bounds, leaving a condition
                // on x alone.
                const std::int64_t l = lo[k] - c, h = hi[k] - c;  // l <= x*dx <= h
                if (d.dx == 0) {
                    // Without an x component the whole row is inside or outside; an empty interval
                    // also ends the loop over the directions.
                    if (l > 0 || h < 0) xb = xa - 1;
                } else if (d.dx > 0) {
                    // Rounds inwards to whole pixels: 3 <= 2x <= 7 gives x from 2 to 3.
                    xa = std::max(xa, CeilDiv(l, d.dx));
                    xb = std::min(xb, FloorDiv(h, d.dx));
                } else {
                    // Dividing by a negative dx swaps the bounds: -7 <= -2x <= -3 also gives x
                    // from 2 to 3.
                    xa = std::max(xa, CeilDiv(h, d.dx));
                    xb = std::min(xb, FloorDiv(l, d.dx));
                }
            }
            const unsigned char* src = in + z * sz + y * sy;
            // The output is addressed with the input's strides, so both images must have the same
            // memory layout.
            unsigned char* dst = out + z * sz + y * sy;
            for (std::int64_t x = 0; x < nx; ++x) {
                const unsigned char v = src[x * sx];
                dst[x * sx] = v != 0 ? 255 : (x >= xa && x <= xb ? 128 : 0);
            }
        }
        steps.Step();
    }
    steps.Finish();
}

CConvexHullPlugin::CConvexHullPlugin()
    : CXeloToolFrame(c_sName, REPORT_REFUSALS, TELV::EnParamUpdate::EachOrDefault) {}
CConvexHullPlugin::~CConvexHullPlugin() = default;

bool CConvexHullPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    return image != nullptr && image->Type() == TELV::IMAGE_GREY_8;
}

void CConvexHullPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    // The hull is made of 8-bit pixels; wider ones would be read in part.
    if (input->Type().CppTypeInfo() != typeid(std::uint8_t) || input->Type().ColorChannels() != 1)
        TELV::RefusePixelType(input->Type(), Function());
    auto output = std::make_unique<CImage>(*input);
    TELV::CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    DiscreteConvexHull(*output, *input, m_modus(), &Progress());
    PublishImage(data, document, std::move(output), "ConvexHull");
}

}  // namespace Xelo
