#include "ZarnUtils/Cooccurrence.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

namespace {
constexpr double kEps = 2.220446049250313e-16;
constexpr std::size_t L = 256;

[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), message);
}

double XLogX(double x) { return x > 0.0 ? x * std::log(x) : 0.0; }

const std::int32_t kOffsets[13][3] = {{1, 0, 0},  {1, 1, 0},  {0, 1, 0},   {1, -1, 0}, {1, 0, 1},
                                      {1, 1, 1},  {0, 1, 1},  {1, -1, 1},  {1, 0, -1}, {1, 1, -1},
                                      {0, 1, -1}, {1, -1, -1}, {0, 0, 1}};

template <class T, int Shift>
void CountPairs(std::uint32_t* k, const unsigned char* base, const CSize& stride, const std::int64_t lo[3],
           const std::int64_t hi[3], const std::int64_t d[3]) {
    const std::int64_t shift = d[0] * stride[0] + d[1] * stride[1] + d[2] * stride[2];
    for (std::int64_t z = lo[2]; z < hi[2]; ++z)
        for (std::int64_t y = lo[1]; y < hi[1]; ++y) {
            const unsigned char* row = base + y * stride[1] + z * stride[2];
            for (std::int64_t x = lo[0]; x < hi[0]; ++x) {
                const unsigned char* p = row + x * stride[0];
                const auto a = static_cast<std::size_t>(*reinterpret_cast<const T*>(p) >> Shift);
                const auto b = static_cast<std::size_t>(*reinterpret_cast<const T*>(p + shift) >> Shift);
                ++k[a * L + b];
            }
        }
}
}  // namespace

CCooccurrence::CCooccurrence(const char* name, const IObject* parent)
    : CAlgorithm(name, parent),
      m_counts(L * L, 0),
      m_p(L * L, 0.0),
      m_pSum(2 * L - 1, 0.0),
      m_pDiff(L, 0.0),
      m_px(L, 0.0),
      m_py(L, 0.0) {}

CCooccurrence::~CCooccurrence() = default;

void CCooccurrence::ProcessMatrix(const IImage& in, const CTriple<std::int32_t>& offset) {
    const char* fn = "TELV::CCooccurrence::ProcessMatrix";
    const CSize& size = in.Size();
    const auto dim = size.Dim();
    if (dim != 2 && dim != 3) Fail(fn, "Images must be 2d or 3d.");
    const std::int64_t ext[3] = {size[0], size[1], dim == 3 ? size[2] : 1};
    // A 2-D image has one plane: a z component there is ignored.
    const std::int64_t d[3] = {offset.x, offset.y, dim == 3 ? offset.z : 0};
    for (int a = 0; a < 3; ++a)
        if (std::llabs(d[a]) > ext[a]) Fail(fn, "offset exceeds the image extent");
    std::unique_ptr<const IImage::IAccess> access(in.CreateAccess(false));
    if (dim == 3)
        access->Acquire(CPos(0, 0, 0), CPos(ext[0] - 1, ext[1] - 1, ext[2] - 1), IImage::IAccess::MODE_READ);
    else
        access->Acquire(CPos(0, 0), CPos(ext[0] - 1, ext[1] - 1), IImage::IAccess::MODE_READ);
    struct Releaser {
        const IImage::IAccess* a;
        ~Releaser() { a->Release(); }
    } releaser{access.get()};
    std::fill(m_counts.begin(), m_counts.end(), 0u);
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max<std::int64_t>(0, -d[a]);
        hi[a] = ext[a] - std::max<std::int64_t>(0, d[a]);
    }
    const unsigned char* base = access->Ptr();
    const CSize stride = access->Stride();
    const IImage::CType& type = in.Type();
    if (type == IMAGE_GREY_8)
        CountPairs<std::uint8_t, 0>(m_counts.data(), base, stride, lo, hi, d);
    else if (type == IMAGE_GREY_16)
        CountPairs<std::uint16_t, 8>(m_counts.data(), base, stride, lo, hi, d);
    else if (type == IMAGE_GREY_32)
        CountPairs<std::uint32_t, 24>(m_counts.data(), base, stride, lo, hi, d);
    else
        Fail(fn, "input image type does not match");
}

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

void CCooccurrence::PrepareArrays(double n) {
    if (std::fabs(n) < kEps) Fail("TELV::CCooccurrence::PrepareArrays", "Cooccurrence::PrepareArrays: division by null/epsilon!");
    std::fill(m_p.begin(), m_p.end(), 0.0);
    std::fill(m_pSum.begin(), m_pSum.end(), 0.0);
    std::fill(m_pDiff.begin(), m_pDiff.end(), 0.0);
    std::fill(m_px.begin(), m_px.end(), 0.0);
    std::fill(m_py.begin(), m_py.end(), 0.0);
    for (std::size_t i = 0; i < L; ++i)
        for (std::size_t j = 0; j < L; ++j) {
            const std::uint32_t k = m_counts[i * L + j];
            if (k == 0) continue;
            const double q = double(k) / n;
            m_p[i * L + j] += q;
            m_pSum[i + j] += q;
            m_pDiff[i > j ? i - j : j - i] += q;
            m_px[i] += q;
            m_py[j] += q;
        }
    m_muX = m_muY = m_muDiff = 0.0;
    for (std::size_t i = 0; i < L; ++i) {
        m_muX += double(i) * m_px[i];
        m_muY += double(i) * m_py[i];
        m_muDiff += double(i) * m_pDiff[i];
    }
    m_muX /= 256.0;
    m_muY /= 256.0;
    m_muDiff /= 256.0;
}

void CCooccurrence::ProcessMap(CValueMap* features) const {
    double sx = 0, sy = 0, hx = 0, hy = 0, hxy = 0, hxy1 = 0, hxy2 = 0;
    for (std::size_t i = 0; i < L; ++i) {
        sx += (double(i) - m_muX) * (double(i) - m_muX) * m_px[i];
        sy += (double(i) - m_muY) * (double(i) - m_muY) * m_py[i];
        hx -= XLogX(m_px[i]);
        hy -= XLogX(m_py[i]);
    }
    sx = std::sqrt(sx);
    sy = std::sqrt(sy);
    double contrast = 0, ijp = 0, idm = 0, asm_ = 0, variance = 0;
    for (std::size_t i = 0; i < L; ++i)
        for (std::size_t j = 0; j < L; ++j) {
            const double p = m_p[i * L + j];
            const double di = double(i), dj = double(j);
            if (m_px[i] > 0 && m_py[j] > 0) {
                const double pxy = m_px[i] * m_py[j];
                hxy1 -= p * std::log(pxy);
                hxy2 -= pxy * std::log(pxy);
            }
            if (p == 0.0) continue;
            hxy -= XLogX(p);
            contrast += (di - dj) * (di - dj) * p;
            ijp += di * dj * p;
            idm += p / (1.0 + (di - dj) * (di - dj));
            asm_ += p * p;
            variance += (di - m_muX) * (di - m_muX) * p;
        }
    double correlation = 0.0;
    if (!(std::fabs(sx) <= kEps) && !(std::fabs(sy) <= kEps)) correlation = (ijp - m_muX * m_muY) / (sy * sx);
    double diffVar = 0, diffEnt = 0;
    for (std::size_t k = 0; k < L; ++k) {
        diffVar += (double(k) - m_muDiff) * (double(k) - m_muDiff) * m_pDiff[k];
        diffEnt -= XLogX(m_pDiff[k]);
    }
    double sa = 0, sumEnt = 0;
    for (std::size_t k = 0; k < 2 * L - 1; ++k) {
        sa += double(k) * m_pSum[k];
        sumEnt -= XLogX(m_pSum[k]);
    }
    sa /= 511.0;
    double sumVar = 0;
    for (std::size_t k = 0; k < 2 * L - 1; ++k) sumVar += (double(k) - sa) * (double(k) - sa) * m_pSum[k];
    sumVar = sumVar / 511.0 / 511.0;
    double imc1 = 0.0;
    if (hx - hy > kEps && std::fabs(hx) > kEps)
        imc1 = (hxy - hxy1) / hx;
    else if (std::fabs(hy) > kEps)
        imc1 = (hxy - hxy1) / hy;
    const double a = std::exp(2.0 * (hxy - hxy2));
    const double imc2 = 1.0 - a > 0.0 ? std::sqrt(1.0 - a) : 0.0;

    auto put = [&](const char* key, double v) { features->SetEntry(CValue_Key(key), new CValueDouble(v)); };
    put("Contrast", contrast / 65536.0);
    put("Correlation", correlation);
    put("Difference Variance", diffVar / 65536.0);
    put("Difference Entropy", diffEnt);
    put("Entropy", hxy);
    put("Inverse Difference Moment", idm);
    put("Information Measure of Correlation 1", imc1);
    put("Information Measure of Correlation 2", imc2);
    put("Second Angular Moment", asm_);
    put("Sum Average", sa);
    put("Sum Entropy", sumEnt);
    put("Sum Variance", sumVar);
    put("Variance", variance / 65536.0);
}

void CCooccurrence::DataToImage(IImage& out, std::int64_t layer) const {
    std::unique_ptr<IImage::IAccess> access(out.CreateAccess(false));
    const CSize& s = out.Size();
    access->Acquire(CPos(0, 0, 0), CPos(s[0] - 1, s[1] - 1, s[2] - 1), IImage::IAccess::MODE_READWRITE);
    unsigned char* base = access->Ptr();
    const CSize stride = access->Stride();
    for (std::size_t i = 0; i < L; ++i)
        for (std::size_t j = 0; j < L; ++j)
            *reinterpret_cast<std::uint32_t*>(base + layer * stride[0] + std::int64_t(i) * stride[1] +
                                              std::int64_t(j) * stride[2]) = m_counts[i * L + j];
    access->Release();
}

void CCooccurrence::CheckOutput(const IImage& out, std::int64_t layers, const char* function) const {
    if (!(out.Type() == IMAGE_GREY_32)) Fail(function, "output image type does not match");
    const CSize& s = out.Size();
    if (s[0] != layers || s[1] != 256 || s[2] != 256) Fail(function, "output image size does not match");
}

void CCooccurrence::ComputeMatrix(IImage& out, const IImage& in, CTriple<std::int32_t>* offset) {
    const char* fn = "TELV::CCooccurrence::ComputeMatrix";
    CheckOutput(out, 1, fn);
    if (in.Size().Dim() < 1 || in.Size().Dim() > 3) Fail(fn, "image dimension does not match");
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
        ProcessMatrix(in, CTriple<std::int32_t>(kOffsets[l][0], kOffsets[l][1], kOffsets[l][2]));
        DataToImage(out, l);
        Progress().Step(1, nullptr);
    }
    Progress().Finish();
}

}  // namespace TELV
