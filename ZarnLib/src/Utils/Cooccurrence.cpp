/*
 * Counts pairs of pixels a fixed offset apart into a 256 x 256 table of grey levels and turns that
 * table into texture features. ProcessMatrix fills the shared m_counts; from there DataToImage
 * copies the counts into an output image, while PrepareArrays normalises them into m_dist and
 * ProcessMap reads the features out of m_dist. The order is therefore fixed: count first, then
 * prepare with the pair count of the same image and offset, then map. The public methods check the
 * output image before counting starts, because DataToImage writes through raw pointers without
 * checks of its own.
 */
#include "ZarnUtils/Cooccurrence.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

namespace {
// Spacing of doubles at 1.0; divisors and entropy differences at or below it are treated as zero.
constexpr double kEps = 2.220446049250313e-16;
constexpr std::size_t L = 256;

using CooccurrenceTypes = PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                                       StPixelCase<IMAGE_GREY_32, std::uint32_t>>;

[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), message);
}

// One vector from each opposite pair of the 26 spatial neighbours, hence 13, since the reversed
// offset would only give the transposed matrix. The order matters: the first four have z = 0 and
// form the planar set, so ComputeMatrixAllDirections can take a prefix of the table.
const std::int32_t kOffsets[13][3] = {{1, 0, 0},  {1, 1, 0},  {0, 1, 0},   {1, -1, 0}, {1, 0, 1},
                                      {1, 1, 1},  {0, 1, 1},  {1, -1, 1},  {1, 0, -1}, {1, 1, -1},
                                      {0, 1, -1}, {1, -1, -1}, {0, 0, 1}};
}  // namespace

CCooccurrence::CCooccurrence(const char* name, const IObject* parent)
    : CAlgorithm(name, parent), m_counts(L * L, 0) {}

CCooccurrence::~CCooccurrence() = default;

// Fills m_counts for one offset. Images that are neither 2-D nor 3-D throw, as does an offset
// longer than the image along an axis. A 2-D image is handled as a volume of depth 1 with a z
// stride of 0, so one counting routine serves both cases.
void CCooccurrence::ProcessMatrix(const IImage& in, const CTriple<std::int32_t>& offset) {
    const char* fn = "TELV::CCooccurrence::ProcessMatrix";
    const CSize& size = in.Size();
    const auto dim = size.Dim();
    if (dim != 2 && dim != 3) Fail(fn, "Images must be 2d or 3d.");
    const std::int64_t ext[3] = {size[0], size[1], dim == 3 ? size[2] : 1};
    // A 2-D image has one plane: a z component there is ignored.
    const std::int64_t d[3] = {offset.x, offset.y, dim == 3 ? offset.z : 0};
    // An offset equal to the extent passes: it leaves no pair inside the image, and the features
    // then fail in PrepareArrays on a pair count of 0.
    for (int a = 0; a < 3; ++a)
        if (std::llabs(d[a]) > ext[a]) Fail(fn, "offset exceeds the image extent");
    const CPos start = dim == 3 ? CPos(0, 0, 0) : CPos(0, 0);
    const CPos end = dim == 3 ? CPos(ext[0] - 1, ext[1] - 1, ext[2] - 1) : CPos(ext[0] - 1, ext[1] - 1);
    CAcquiredRegion region(in, start, end, IImage::IAccess::MODE_READ);
    const unsigned char* base = region->Ptr();
    const CSize stride = region->Stride();
    const std::int64_t strides[3] = {stride[0], stride[1], dim == 3 ? stride[2] : 0};
    // The grey levels are binned to 256 by their top byte.
    DispatchPixelTypeOr<CooccurrenceTypes>(
        in.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The fourth argument is the right shift that leaves the top byte: 0 for 8-bit, 8 for
            // 16-bit and 24 for 32-bit pixels. A 16-bit value of 0x1234 lands in level 0x12 = 18.
            Algo::CountCooccurrences<T>(m_counts.data(), L, 8 * (sizeof(T) - 1), base, strides, ext, d);
        },
        [&] { Fail(fn, "input image type does not match"); });
}

// Number of positions whose partner is also inside the image, found from the extents alone. The
// sign of the offset does not matter: a 100 x 80 image with offset (1, -1, 0) has 99 * 79 = 7821
// pairs. A z component is ignored for a 2-D image, matching ProcessMatrix. An offset beyond the
// extent gives a meaningless product here, but ProcessMatrix throws before the callers use it.
double CCooccurrence::PairCount(const IImage& in, const CTriple<std::int32_t>& o) const {
    const CSize& s = in.Size();
    const std::int64_t dx = std::llabs(o.x), dy = std::llabs(o.y), dz = std::llabs(o.z);
    switch (s.Dim()) {
        case 3: return double((s[0] - dx) * (s[1] - dy) * (s[2] - dz));
        case 2: return double((s[0] - dx) * (s[1] - dy));
        case 1: return double(s[0] - dx);
        default: Fail("TELV::CCooccurrence::ComputeFeatures", "image dimension does not match");
    }
}

// Turns the counts into probabilities by dividing by n, so m_counts must already belong to the
// image and offset that n was computed from.
void CCooccurrence::PrepareArrays(double n) {
    if (std::fabs(n) < kEps) Fail("TELV::CCooccurrence::PrepareArrays", "Cooccurrence::PrepareArrays: division by null/epsilon!");
    m_dist.Prepare(m_counts.data(), L, n);
}

void CCooccurrence::ProcessMap(CValueMap* features) const {
    const Algo::StHaralickSums h = m_dist.Features();
    double correlation = 0.0;
    // A matrix with all its weight in one row or column has no spread, so the correlation stays 0
    // instead of dividing by zero. Written as negated comparisons, the test lets a NaN sigma
    // through to the result rather than hiding it as 0.
    if (!(std::fabs(h.sigmaX) <= kEps) && !(std::fabs(h.sigmaY) <= kEps))
        correlation = (h.ijp - h.muX * h.muY) / (h.sigmaY * h.sigmaX);
    double imc1 = 0.0;
    // The divisor is the larger of the two marginal entropies: with hx = 2 and hy = 1.5 it is 2.
    // When they are equal within kEps, hy is used, and when both vanish, as for a uniform image,
    // the value stays 0.
    if (h.hx - h.hy > kEps && std::fabs(h.hx) > kEps)
        imc1 = (h.entropy - h.hxy1) / h.hx;
    else if (std::fabs(h.hy) > kEps)
        imc1 = (h.entropy - h.hxy1) / h.hy;

    // The key texts are what callers look the features up by, so changing one breaks its readers.
    auto put = [&](const char* key, double v) { features->SetEntry(CValue_Key(key), new CValueDouble(v)); };
    put("Contrast", h.contrast);
    put("Correlation", correlation);
    put("Difference Variance", h.differenceVariance);
    put("Difference Entropy", h.differenceEntropy);
    put("Entropy", h.entropy);
    put("Inverse Difference Moment", h.inverseDifferenceMoment);
    put("Information Measure of Correlation 1", imc1);
    put("Information Measure of Correlation 2", h.imc2);
    put("Second Angular Moment", h.secondAngularMoment);
    put("Sum Average", h.sumAverage);
    put("Sum Entropy", h.sumEntropy);
    put("Sum Variance", h.sumVariance);
    put("Variance", h.variance);
}

// Writes m_counts into one layer of out: the layer runs along axis 0, the row i along axis 1 and
// the column j along axis 2. Strides are byte distances, so the sum is formed on a byte pointer
// and cast only at the end. The type and size must have passed CheckOutput.
void CCooccurrence::DataToImage(IImage& out, std::int64_t layer) const {
    const CSize& s = out.Size();
    CAcquiredRegion region(out, CPos(0, 0, 0), CPos(s[0] - 1, s[1] - 1, s[2] - 1), IImage::IAccess::MODE_READWRITE);
    unsigned char* base = region->Ptr();
    const CSize stride = region->Stride();
    for (std::size_t i = 0; i < L; ++i)
        for (std::size_t j = 0; j < L; ++j)
            *reinterpret_cast<std::uint32_t*>(base + layer * stride[0] + std::int64_t(i) * stride[1] +
                                              std::int64_t(j) * stride[2]) = m_counts[i * L + j];
}

void CCooccurrence::CheckOutput(const IImage& out, std::int64_t layers, const char* function) const {
    if (!(out.Type() == IMAGE_GREY_32)) Fail(function, "output image type does not match");
    const CSize& s = out.Size();
    if (s[0] != layers || s[1] != 256 || s[2] != 256) Fail(function, "output image size does not match");
}

// The offset is dereferenced without a test and must not be null.
void CCooccurrence::ComputeMatrix(IImage& out, const IImage& in, CTriple<std::int32_t>* offset) {
    const char* fn = "TELV::CCooccurrence::ComputeMatrix";
    CheckOutput(out, 1, fn);
    if (in.Size().Dim() < 1 || in.Size().Dim() > 3) Fail(fn, "image dimension does not match");
    // The final stage is closed by Finish, so there is one Step fewer than the number announced.
    Progress().Start(2, "Busy...");
    ProcessMatrix(in, *offset);
    Progress().Step(1, nullptr);
    DataToImage(out);
    Progress().Finish();
}

void CCooccurrence::ComputeFeatures(const IImage& in, CTriple<std::int32_t>* offset, CValueMap* features) {
    const double n = PairCount(in, *offset);
    Progress().Start(3, "Busy...");
    ProcessMatrix(in, *offset);
    Progress().Step(1, nullptr);
    PrepareArrays(n);
    Progress().Step(1, nullptr);
    ProcessMap(features);
    Progress().Finish();
}

void CCooccurrence::ComputeMatrixAndFeatures(IImage& out, const IImage& in, CTriple<std::int32_t>* offset,
                                             CValueMap* features) {
    // Both inputs to the later stages are checked or computed before counting. The matrix is
    // written before the features are prepared, so an offset that leaves no pairs throws with out
    // already filled.
    CheckOutput(out, 1, "TELV::CCooccurrence::ComputeMatrixAndFeatures");
    const double n = PairCount(in, *offset);
    Progress().Start(4, "Busy...");
    ProcessMatrix(in, *offset);
    Progress().Step(1, nullptr);
    DataToImage(out);
    Progress().Step(1, nullptr);
    PrepareArrays(n);
    Progress().Step(1, nullptr);
    ProcessMap(features);
    Progress().Finish();
}

void CCooccurrence::ComputeMatrixAllDirections(IImage& out, const IImage& in) {
    const char* fn = "TELV::CCooccurrence::ComputeMatrixAllDirections";
    const auto dim = in.Size().Dim();
    const std::int64_t n = dim == 3 ? 13 : dim == 2 ? 4 : dim == 1 ? 1 : 0;
    if (n == 0) Fail(fn, "image dimension does not match");
    if (!(in.Type() == IMAGE_GREY_8) && !(in.Type() == IMAGE_GREY_16)) Fail(fn, "input image type not supported");
    CheckOutput(out, n, fn);
    Progress().Start(int(n), "Busy...");
    for (std::int64_t l = 0; l < n; ++l) {
        // The directions share the single m_counts, so its contents must be copied to their layer
        // before the next pass.
        ProcessMatrix(in, CTriple<std::int32_t>(kOffsets[l][0], kOffsets[l][1], kOffsets[l][2]));
        DataToImage(out, l);
        Progress().Step(1, nullptr);
    }
    Progress().Finish();
}

}  // namespace TELV
