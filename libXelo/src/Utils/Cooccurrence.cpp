// Co-occurrence matrices and Haralick features (see the header).
#include "Xelo/Utils/Cooccurrence.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

namespace {

// Reported by the checks that run on behalf of a constructor, including those in helper functions.
const char* const c_szConstructor = "Xelo::CCooccurrence::CCooccurrence";

enum class EnElement { U8, U16, U32, Other };

// Sorts the pixel type by its C++ element type. Whatever is not one of the three unsigned types
// becomes Other, which the callers refuse.
EnElement Element(const TELV::CImage& image) {
    const std::type_info& t = image.Type().CppTypeInfo();
    if (t == typeid(std::uint8_t)) return EnElement::U8;
    if (t == typeid(std::uint16_t)) return EnElement::U16;
    if (t == typeid(std::uint32_t)) return EnElement::U32;
    return EnElement::Other;
}

// Half of a pixel's neighbours: 26 / 2 = 13 in 3-D, 8 / 2 = 4 in 2-D and 2 / 2 = 1 in 1-D. The
// opposite displacement would give the same pairs with their levels swapped.
std::int64_t Directions(const TELV::CImage& input) {
    switch (input.Size().Dim()) {
        case 3: return 13;
        case 2: return 4;
        case 1: return 1;
        default: throw XELO_EXCEPTION(c_szConstructor)("image dimension does not match");
    }
}

}  // namespace

// The order matters: the first entry moves along x only and the first four have z = 0, so a 1-D or
// 2-D image uses the first 1 or 4 rows. Reordering also changes which matrix layer belongs to
// which direction.
const std::int32_t CCooccurrence::c_Directions[13][3] = {{1, 0, 0},  {1, 1, 0},  {0, 1, 0},  {1, -1, 0}, {1, 0, 1},
                                                         {1, 1, 1},  {0, 1, 1},  {1, -1, 1}, {1, 0, -1}, {1, 1, -1},
                                                         {0, 1, -1}, {1, -1, -1}, {0, 0, 1}};

bool CCooccurrence::IsLabelImage(const TELV::IImage& image) {
    return image.Attributes().HasEntry(TELV::CValue_Key(TELV::CZarnHeaderTools::c_sTagLabels), typeid(TELV::CValueLong));
}

// Returns 256 when there is no count or it is at most 255, the count itself when it fits a signed
// 32-bit number, and otherwise -1, which Init must reject before using it as a size. A count of
// 200 gives 256, one of 300 gives 300.
std::int32_t CCooccurrence::GetLabelCount(const TELV::IImage& image) {
    std::uint64_t n = 0;
    if (!TELV::CZarnHeaderTools::GetNumberOfLabels(image, n) || n <= 255) return 256;
    // The attribute is a signed 32-bit long: a negative count reads as a
    // number beyond it and is refused with the matrices that would not fit.
    return n > 0x7FFFFFFFu ? -1 : static_cast<std::int32_t>(n);
}

// Has to run first in each constructor: it fixes the mode and N, on which the count array, the
// level scaling and the matrix size check depend.
void CCooccurrence::Init(const TELV::CImage& input, bool useLabels) {
    m_bLabelMode = useLabels && IsLabelImage(input);
    m_nLevels = m_bLabelMode ? GetLabelCount(input) : 256;
    // N x N counts and as many doubles, and a matrix image of up to 13 such
    // layers: a label count from an attribute file must not ask for more
    // than the machine holds.
    const double levels = m_nLevels < 0 ? 4294967296.0 : double(m_nLevels);
    // Each of the N x N cells is charged 4 + 8 + 52 = 64 bytes, so 256 levels need 4 MiB and 65536
    // levels 256 GiB. Computing in double keeps the product from overflowing.
    const double bytes = levels * levels * (4.0 + 8.0 + 4.0 * 13.0);
    const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
    if (m_nLevels < 0 || bytes > memory)
        throw XELO_EXCEPTION(c_szConstructor)("co-occurrence matrices of %.0f levels do not fit into memory", levels);
    m_Counts.assign(static_cast<std::size_t>(m_nLevels) * static_cast<std::size_t>(m_nLevels), 0u);
}

CCooccurrence::~CCooccurrence() = default;

// The number of positions p for which p + d is also inside, as a product over the axes. A 10 x 8
// image with d = (1, -1) has 9 * 7 = 63 pairs; the sign of a component does not matter.
double CCooccurrence::NumberOfPairs(const TELV::CImage& input, const CTriple<std::int32_t>* d) {
    const TELV::CSize& s = input.Size();
    const std::int64_t c[3] = {d->x, d->y, d->z};
    const auto dim = s.Dim();
    if (dim < 1 || dim > 3) throw XELO_EXCEPTION(c_szConstructor)("image dimension does not match");
    double pairs = 1;
    for (int a = 0; a < static_cast<int>(dim); ++a) {
        // A displacement beyond the extent leaves no pair.
        const std::int64_t f = s[a] - std::llabs(c[a]);
        // Without the clamp, two negative factors would multiply to a positive number of pairs.
        pairs *= f > 0 ? double(f) : 0.0;
    }
    return pairs;
}

void CCooccurrence::ProcessMatrix(const TELV::CImage& input, const CTriple<std::int32_t>* d) {
    static const char* const function = "Xelo::CCooccurrence::ProcessMatrix";
    const TELV::CSize& s = input.Size();
    const auto dim = s.Dim();
    // Axes the image lacks get extent 1 and stride 0, so one three-dimensional counting routine
    // serves all dimensions.
    const std::int64_t extents[3] = {s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1};
    const std::int64_t strides[3] = {input.Stride().x, dim >= 2 ? input.Stride().y : 0, dim >= 3 ? input.Stride().z : 0};
    const std::int64_t c[3] = {d->x, d->y, d->z};
    const unsigned char* base = input.Access().Ptr();
    const std::size_t N = static_cast<std::size_t>(m_nLevels);
    bool inside = true;
    // Grey values are reduced to 256 levels by the shift argument: a 16-bit 5000 becomes 5000 /
    // 256 = 19. Labels are used unshifted, because each label is a level of its own.
    switch (Element(input)) {
        case EnElement::U8:
            inside = TELV::Algo::CountCooccurrences<std::uint8_t>(m_Counts.data(), N, 0, base, strides, extents, c);
            break;
        case EnElement::U16:
            inside = TELV::Algo::CountCooccurrences<std::uint16_t>(m_Counts.data(), N, m_bLabelMode ? 0 : 8, base,
                                                                   strides, extents, c);
            break;
        case EnElement::U32:
            inside = TELV::Algo::CountCooccurrences<std::uint32_t>(m_Counts.data(), N, m_bLabelMode ? 0 : 24, base,
                                                                   strides, extents, c);
            break;
        default:
            throw XELO_EXCEPTION(function)("input image type does not match");
    }
    // Reachable only in label mode with 16- or 32-bit pixels: shifted grey values and 8-bit labels
    // stay below 256, and N is at least that.
    if (!inside)
        throw XELO_EXCEPTION(function)("label value at or above the number of levels (%d): labels must be below "
                                       "the number of labels of the image",
                                       m_nLevels);
}

// Turns the counts of the last ProcessMatrix call into the distributions that ProcessMap reads, so
// it belongs between the two. Zero pairs, from a displacement as long as the image or longer,
// cannot be normalised and throw.
void CCooccurrence::PrepareArrays(double pairs) {
    if (pairs == 0.0) throw XELO_EXCEPTION("Xelo::CCooccurrence::PrepareArrays")("Cooccurrence::PrepareArrays: division by null!");
    m_Distributions.Prepare(m_Counts.data(), static_cast<std::size_t>(m_nLevels), pairs);
}

void CCooccurrence::ProcessMap(TELV::CValueMap* features) const {
    const TELV::Algo::StHaralickSums h = m_Distributions.Features();
    // A standard deviation of zero occurs when one side of the pairs has a single level, as in a
    // uniform image; the correlation is then reported as 0 instead of dividing by zero.
    double correlation = 0.0;
    if (h.sigmaX != 0.0 && h.sigmaY != 0.0) correlation = (h.ijp - h.muY * h.muX) / (h.sigmaY * h.sigmaX);
    // The divisor is the larger of the two marginal entropies: hx = 2 and hy = 1.5 divide by 2. If
    // both are zero the measure stays 0.
    double imc1 = 0.0;
    if (h.hx > h.hy && h.hx != 0.0)
        imc1 = (h.entropy - h.hxy1) / h.hx;
    else if (h.hy != 0.0)
        imc1 = (h.entropy - h.hxy1) / h.hy;
    // The keys are part of the result: readers find a feature by the exact string, so a changed
    // letter makes a different entry.
    auto put = [&](const char* key, double v) { features->SetEntry(TELV::CValue_Key(key), new TELV::CValueDouble(v)); };
    put("Contrast", h.contrast);
    put("Correlation", correlation);
    put("Difference Variance", h.differenceVariance);
    put("Difference Entropy", h.differenceEntropy);
    put("Entropy", h.entropy);
    put("Inverse Differnce Moment", h.inverseDifferenceMoment);
    put("Information Measure of Correlation 1", imc1);
    put("Information Measure of Correlation 2", h.imc2);
    put("Second Angular Moment", h.secondAngularMoment);
    put("Sum Average", h.sumAverage);
    put("Sum Entropy", h.sumEntropy);
    put("Sum Variance", h.sumVariance);
    put("Variance", h.variance);
}

// Copies the counts into layer index: x is the direction, y the level at p and z the level at p +
// d. With N = 256, the pair (2, 5) goes from m_Counts[517] to (index, 2, 5). Strides are in bytes
// and pixels are written as 32-bit values, so the image must have passed CheckMatrixImage.
void CCooccurrence::DataToImage(TELV::CImage& matrix, std::int32_t index) const {
    unsigned char* base = matrix.Access().Ptr();
    const TELV::CSize& st = matrix.Stride();
    const std::size_t N = static_cast<std::size_t>(m_nLevels);
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j)
            *reinterpret_cast<std::uint32_t*>(base + std::int64_t{index} * st.x + std::int64_t(i) * st.y +
                                              std::int64_t(j) * st.z) = m_Counts[i * N + j];
}

// Compares against m_nLevels, so it is meaningful only after Init.
void CCooccurrence::CheckMatrixImage(const TELV::CImage& matrix, std::int64_t directions) const {
    if (!(matrix.Type() == TELV::IMAGE_GREY_32)) throw XELO_EXCEPTION(c_szConstructor)("output image type does not match");
    const TELV::CSize& s = matrix.Size();
    if (s.Dim() != 3 || s.x != directions || s.y != m_nLevels || s.z != m_nLevels)
        throw XELO_EXCEPTION(c_szConstructor)("output image size does not match");
}

CCooccurrence::CCooccurrence(TELV::CImage*& matrix, const TELV::CImage& input, bool useLabels,
                             TELV::IProgress* progress) {
    Init(input, useLabels);
    // Checked before the allocation, so an image of unsupported dimension leaves the caller's
    // pointer untouched.
    const std::int64_t directions = Directions(input);
    matrix = new TELV::CImage(TELV::IMAGE_GREY_32, TELV::CSize(directions, m_nLevels, m_nLevels));
    TELV::CZarnHeaderTools::SetAttributes(*matrix, input.Attributes());
    const EnElement e = Element(input);
    // This constructor takes 8- and 16-bit input only; the single-displacement ones accept 32-bit
    // input as well.
    if (e != EnElement::U8 && e != EnElement::U16) throw XELO_EXCEPTION(c_szConstructor)("input image type not supported");
    CheckMatrixImage(*matrix, directions);
    CRunSteps steps(progress, directions, "Co-occurrence matrices ...", c_szConstructor);
    for (std::int32_t a = 0; a < static_cast<std::int32_t>(directions); ++a) {
        const CTriple<std::int32_t> d(c_Directions[a][0], c_Directions[a][1], c_Directions[a][2]);
        ProcessMatrix(input, &d);
        // The counts must be copied out before the next direction reuses m_Counts. An image one
        // pixel wide gets this far in the first direction and then throws in PrepareArrays, as (1,
        // 0, 0) leaves no pair.
        DataToImage(*matrix, a);
        PrepareArrays(NumberOfPairs(input, &d));
        TELV::CValueMap features;
        ProcessMap(&features);
        // The entry name is the same on each pass, so what remains belongs to (0, 0, 1) in 3-D,
        // (1, -1, 0) in 2-D and (1, 0, 0) in 1-D.
        TELV::CZarnHeaderTools::SetFeatures(*matrix, "Haralick", features);
        steps.Step();
    }
    steps.Finish();
}

CCooccurrence::CCooccurrence(const TELV::CImage& input, const CTriple<std::int32_t>* d, TELV::CValueMap* features,
                             bool useLabels) {
    Init(input, useLabels);
    // Comes before the counting because it also rejects dimensions other than 1 to 3, which
    // ProcessMatrix does not check.
    const double pairs = NumberOfPairs(input, d);
    ProcessMatrix(input, d);
    PrepareArrays(pairs);
    ProcessMap(features);
}

CCooccurrence::CCooccurrence(TELV::CImage& matrix, const TELV::CImage& input, const CTriple<std::int32_t>* d,
                             bool useLabels) {
    Init(input, useLabels);
    CheckMatrixImage(matrix, 1);
    // NumberOfPairs is not called here, so the dimension is tested directly. Nothing is normalised
    // either, so a displacement that leaves no pair is no error in this form.
    if (input.Size().Dim() < 1 || input.Size().Dim() > 3)
        throw XELO_EXCEPTION(c_szConstructor)("image dimension does not match");
    ProcessMatrix(input, d);
    DataToImage(matrix);
}

CCooccurrence::CCooccurrence(TELV::CImage& matrix, const TELV::CImage& input, const CTriple<std::int32_t>* d,
                             TELV::CValueMap* features, bool useLabels) {
    Init(input, useLabels);
    CheckMatrixImage(matrix, 1);
    const double pairs = NumberOfPairs(input, d);
    ProcessMatrix(input, d);
    // The matrix is stored before the pairs are tested for zero, so the caller's image has already
    // been written when PrepareArrays throws.
    DataToImage(matrix);
    PrepareArrays(pairs);
    ProcessMap(features);
}

}  // namespace Xelo
