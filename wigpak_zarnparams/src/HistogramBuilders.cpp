/*
 * Builds 256-class grey-value histograms with their mean and deviation, entirely inside the
 * constructors. The slice builder copies raw bytes and counts them in its own loops, choosing the
 * layout by pixel size and, for four bytes, by type name. The two whole-image builders dispatch on
 * the image's pixel type and walk the image once per visitor through Run, then copy the figures
 * out. 16-bit counts are taken at full resolution and folded afterwards. Binary counts are spread
 * for display as the last change to the classes, so the figures never see the spread values. An
 * unsupported type ends in an exception.
 */
#include "wigpak_zarnparams/HistogramBuilders.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <typeinfo>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/Moments.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "wigpak_zarnparams/HistogramVisitors.h"
#include "Xelo/Utils/PointOperationsImpl.h"

using namespace TELV;

namespace zarn {

// The cast yields null both without an application object and with a console one, where override
// cursors do not exist. Qt keeps these cursors on a stack, so m_bSet ties each restore in the
// destructor to a push made here.
CWaitCursor::CWaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_bSet = true;
    }
}

CWaitCursor::~CWaitCursor() {
    if (m_bSet) QGuiApplication::restoreOverrideCursor();
}

namespace {

// Results may be read only after this returns: the statistics visitors form their mean and
// deviation in Finish, and the class visitor merges its extra slot there.
template <class T, class V>
void Run(const CImage& image, V& visitor) {
    Xelo::CPointOperations::Analyse<T>(image, visitor);
    visitor.Finish();
}

// Folds 65536 counters into 256 classes of 256 consecutive values.
std::vector<std::uint32_t> Fold16(const std::vector<std::uint32_t>& full) {
    std::vector<std::uint32_t> classes(256, 0u);
    // Class j takes the values 256 * j to 256 * j + 255, so value 1000 is counted in class 3 (768
    // to 1023). The input must hold all 65536 counters.
    for (std::size_t j = 0; j < 256; ++j) {
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < 256; ++k) sum += full[256 * j + k];
        classes[j] = static_cast<std::uint32_t>(sum);
    }
    return classes;
}

// Classes 128-255 show the count of value 1, classes 1-127 that of value 0.
void SpreadBinary(std::vector<std::uint32_t>& h) {
    // Saved first because h[1] is itself overwritten below. With 700 zeros and 300 ones, classes
    // 0-127 all read 700 and classes 128-255 all read 300, so the classes no longer add up to the
    // pixel count.
    const std::uint32_t ones = h[1];
    for (std::size_t i = 128; i < 256; ++i) h[i] = ones;
    for (std::size_t i = 1; i < 128; ++i) h[i] = h[0];
}

using StatisticsTypes =
    PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                 StPixelCase<IMAGE_GREY_16, std::uint16_t>, StPixelCase<IMAGE_GREY_32, std::uint32_t>,
                 StPixelCase<IMAGE_GREY_F, float>>;

}  // namespace

CHistorizerSingleSlice::CHistorizerSingleSlice(const std::vector<unsigned char>& slice, std::uint16_t bytesPerPixel,
                                               const std::string& pixelTypeName, float rangeMin, float rangeMax)
    : m_bytes(slice), m_nBytesPerPixel(bytesPerPixel), m_fMin(rangeMin), m_fMax(rangeMax) {
    CWaitCursor cursor;
    // Points into the object's own copy, so the pixels stay readable after the caller's slice is
    // gone.
    m_pFirst = m_bytes.data();
    m_histogram.assign(256, 0u);
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4)
        throw CException("CHistorizerSingleSlice::constructor", "unimplemented image type", nullptr);
    // Whole pixels only: 10 bytes at 4 bytes per pixel give 2 pixels, and the last 2 bytes are not
    // read.
    m_nPixels = static_cast<std::uint32_t>(m_bytes.size() / bytesPerPixel);
    const std::size_t n = m_nPixels;
    // Exact sums of the values (or class indices), so that the deviation of
    // values far from 0 keeps its digits.
    Moments::Wide sum = 0, sumSq = 0;
    std::uint32_t* h = m_histogram.data();
    // A count c of value v adds c * v and c * v * v; three pixels of value 5 add 15 and 75.
    // Widening the count first keeps the whole product in the wide type.
    auto addCounts = [&](const std::uint32_t* counts, std::size_t values) {
        for (std::size_t v = 0; v < values; ++v)
            if (counts[v]) sum += Moments::Wide(counts[v]) * v, sumSq += Moments::Wide(counts[v]) * v * v;
    };
    if (bytesPerPixel == 1) {
        // Counted first; the sums come from the counts.
        for (std::size_t i = 0; i < n; ++i) ++h[m_pFirst[i]];
        addCounts(h, 256);
    } else if (bytesPerPixel == 2) {
        std::vector<std::uint32_t> full(65536, 0u);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t v;
            // Copied bytewise because a byte buffer promises no alignment for wider types; the
            // bytes are taken in the machine's own order.
            std::memcpy(&v, m_pFirst + 2 * i, 2);
            ++full[v];
        }
        // Summed before folding, so mean and deviation come from the exact values and not from
        // classes 256 wide. The assignment that follows replaces the buffer h points to; h must
        // not be used after it in this branch.
        addCounts(full.data(), 65536);
        m_histogram = Fold16(full);
    } else {
        // The size alone cannot tell integers from floats. Names from typeid depend on the
        // compiler, so the caller has to pass the string typeid gives, not a spelled-out type
        // name.
        const bool isU32 = pixelTypeName == typeid(std::uint32_t).name();
        const bool isFloat = pixelTypeName == typeid(float).name();
        if (!isU32 && !isFloat) throw CException("CHistorizerSingleSlice::constructor", "unknown 32bit type", nullptr);
        if (isU32) {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t v;
                std::memcpy(&v, m_pFirst + 4 * i, 4);
                // The top 8 bits are the class: 50331648 is 3 * 2^24 and goes to class 3.
                ++h[v >> 24];
            }
        } else {
            const float range = std::fabs(rangeMax - rangeMin);
            // A range wider than the largest float ([-FLT_MAX, FLT_MAX]) is
            // classed in double; any other as it always was, in float.
            const bool wide = !std::isfinite(range) && std::isfinite(rangeMin) && std::isfinite(rangeMax);
            const double wideRange = std::fabs(double(rangeMax) - double(rangeMin));
            for (std::size_t i = 0; i < n; ++i) {
                float v;
                std::memcpy(&v, m_pFirst + 4 * i, 4);
                // Outside the range: the end classes; no finite quotient: class 0.
                std::size_t c = 0;
                if (wide) {
                    const double q = (double(v) - double(rangeMin)) / wideRange * 255.0;
                    if (std::isfinite(q)) c = q <= 0.0 ? 0 : (q >= 255.0 ? 255 : static_cast<std::size_t>(q));
                } else {
                    // With the range 0 to 1000, 500 gives 127.5 and class 127, and 1200 gives 306
                    // and class 255. The factor is 255, so class 255 holds just the values at or
                    // above the maximum.
                    const float q = (v - rangeMin) / range * 255.0f;
                    if (std::isfinite(q)) c = q <= 0.0f ? 0 : (q >= 255.0f ? 255 : static_cast<std::size_t>(q));
                }
                ++h[c];
            }
        }
        // Here the index stands in for the value: the figures come out in class units and are
        // scaled back to grey values at the end.
        addCounts(h, 256);
    }
    // Without pixels the division by n would give no number, so both figures are still 0 after
    // this step.
    if (n > 0) {
        m_dMean = Moments::Mean(n, sum);
        m_dStdDev = std::sqrt(Moments::CentredSquares(n, sum, sumSq) / double(n));
    }
    if (bytesPerPixel == 4) {
        if (pixelTypeName == typeid(std::uint32_t).name()) {
            // A mean class of 3 becomes 50331648, the lower edge of that class.
            m_dMean *= 16777216.0;
            m_dStdDev *= 16777216.0;
        } else {
            const double range = std::fabs(double(rangeMax) - double(rangeMin));
            // With the range 0 to 1000, a mean class of 127 becomes about 498. The deviation is a
            // distance and takes the factor without the offset.
            m_dMean = m_dMean / 255.0 * range + rangeMin;
            m_dStdDev = m_dStdDev / 255.0 * range;
        }
    }
}

namespace binarize {

CHistorizerWholeImage::CHistorizerWholeImage(const CImage& image) {
    CWaitCursor cursor;
    m_histogram.assign(256, 0u);
    const IImage::CType& type = image.Type();
    // These two types are refused ahead of the dispatch to give messages of their own; other
    // unlisted types reach the general one.
    if (type == IMAGE_GREY_32)
        throw CException("CHistorizerWholeImage::constructor", "32 bit integer image type not yet implemented", nullptr);
    if (type == IMAGE_GREY_F)
        throw CException("CHistorizerWholeImage::constructor", "float image type not yet implemented", nullptr);
    // 8-bit values counted in 256 bins, 16-bit ones in 65536 folded to 256.
    using Counted = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                                 StPixelCase<IMAGE_GREY_16, std::uint16_t>>;
    DispatchPixelTypeOr<Counted>(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // Used by 16-bit images only; for 8-bit pixels the counter writes straight into
            // m_histogram.
            std::vector<std::uint32_t> full;
            CHistogramCounter<T> count(sizeof(T) == 1 ? &m_histogram : &full, sizeof(T) == 1 ? 256 : 65536);
            Run<T>(image, count);
            // A second walk over the pixels themselves: 300 ones among 1000 binary pixels give the
            // mean 0.3, whatever the spread classes show.
            CAnalyzerMeanStdDev<T> stats;
            Run<T>(image, stats);
            m_dMean = stats.m_dMean;
            m_dStdDev = stats.m_dStdDev;
            if constexpr (sizeof(T) == 1) {
                if (type == IMAGE_BINARY_FG) SpreadBinary(m_histogram);
            } else {
                m_histogram = Fold16(full);
            }
        },
        [] { throw CException("CHistorizerWholeImage::constructor", "unimplemented image type", nullptr); });
}

}  // namespace binarize

namespace statistics {

namespace {

template <class T>
void Compute(CHistorizerWholeImage& out, const CImage& image) {
    const bool binary = image.Type() == IMAGE_BINARY_FG;
    CAnalyzerStatistics<T> stats;
    // Makes Reset start with crossed extremes, so the first value taken sets both minimum and
    // maximum.
    stats.m_bPreset = false;
    if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>) {
        if constexpr (sizeof(T) == 1) {
            CHistogramCounter<T> count(&out.m_counts, 256);
            Run<T>(image, count);
        } else {
            std::vector<std::uint32_t> full;
            CHistogramCounter<T> count(&full, 65536);
            Run<T>(image, count);
            out.m_counts = Fold16(full);
        }
        Run<T>(image, stats);
        if (binary) SpreadBinary(out.m_counts);
        out.m_sType = binary ? "MONO 8bit integer" : (sizeof(T) == 1 ? "GRAY 8bit integer" : "GRAY 16bit integer");
        out.m_sInterval = sizeof(T) == 1 ? "Interval Width = 1" : "Interval Width = 256";
        out.m_dClassWidth = sizeof(T) == 1 ? 1.0 : 256.0;
    } else {
        // Must come before the classing, which needs the extremes as its bounds.
        Run<T>(image, stats);
        // A walk over no pixel leaves the extremes crossed: then there is
        // nothing to class.
        const T lo = stats.m_nCount ? stats.m_min : T(0);
        const T hi = stats.m_nCount ? stats.m_max : T(0);
        // The factor is 1/256. Extremes 0 and 512 give the width 2; the value 512 itself lands one
        // past class 255 and is merged into it by Finish.
        float width = static_cast<float>((static_cast<double>(hi) - static_cast<double>(lo)) * 0.00390625);
        // An image of one value has no spread, and the class visitor throws on a zero width. With
        // width 1 it falls back to 256 classes and counts everything in class 0.
        if (width == 0.0f) width = 1.0f;
        std::vector<std::uint32_t> classes;
        Xelo::visitors::CAnalyzerHistogramByClasses<T, std::uint32_t> byClass(&classes, lo, hi, width);
        Run<T>(image, byClass);
        out.m_counts = classes;
        // Holds the result at 256 entries whatever class count the visitor derived from the
        // rounded width.
        out.m_counts.resize(256, 0u);
        std::ostringstream text;
        // The stream prints six significant digits, so the text may be rounded where m_dClassWidth
        // is not.
        text << "Histogram between\nminimum and maximum value.\nInterval Width = " << width;
        out.m_sInterval = text.str();
        out.m_sType = std::is_same_v<T, float> ? "GRAY 32bit float" : "GRAY 32bit integer";
        out.m_dClassWidth = width;
    }
    // Without counted values the extremes are still crossed and would show as the type's limits.
    out.m_dMin = stats.m_nCount ? static_cast<double>(stats.m_min) : 0.0;
    out.m_dMax = stats.m_nCount ? static_cast<double>(stats.m_max) : 0.0;
    out.m_dMean = stats.m_dMean;
    out.m_dStdDev = stats.m_dStdDev;
    out.m_nCount = stats.m_nCount;
    out.m_nLeftOut = stats.m_nLeftOut;
}

}  // namespace

CHistorizerWholeImage::CHistorizerWholeImage(const CImage& image) {
    m_counts.assign(256, 0u);
    CWaitCursor cursor;
    DispatchPixelTypeOr<StatisticsTypes>(
        image.Type(), [&](auto tag) { Compute<typename decltype(tag)::type>(*this, image); },
        [] { throw CException("CHistorizerWholeImage::constructor", "unimplemented image type", nullptr); });
}

}  // namespace statistics

}  // namespace zarn
