// The image side of the hull computer: pixels of an image object become the
// point set, and a computed hull is painted back into an image. The pixel
// buffer is read and written directly through the image's strides.
#include "ZarnNumeric/CConvexHullComputer.h"

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnNumeric/helpers/NumericError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace TELV {

namespace {

constexpr double kEps = CFacet::eps;

// Whole pixel rows to scan: x from x0 (included) to x1 (excluded), for each y
// in [y0, y1) and z in [z0, z1).
struct StScan {
    std::int64_t x0, y0, z0, x1, y1, z1;
};

template <class T>
T PixelAt(const unsigned char* base, std::int64_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

// Adds the first and the last matching pixel of every row of the scan to
// the front of points; widens box with each point when box is given.
template <class T, class Match>
void ScanRows(std::size_t dim, const CImage& image, const Match& match, const StScan& scan,
              std::list<CMatrix<double>>& points, CConvexHullComputer::CBox* box) {
    const unsigned char* base = image.Buffer().Ptr();
    const CSize& stride = image.Stride();
    const std::int64_t sx = stride[0], sy = stride[1], sz = stride[2];
    CMatrix<double> point(dim, 1);
    auto add = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        double* p = point.Data();
        p[0] = static_cast<double>(x);
        p[1] = static_cast<double>(y);
        if (dim == 3) p[2] = static_cast<double>(z);
        points.push_front(point);
        if (box) {
            box->x0 = std::min<std::int32_t>(box->x0, static_cast<std::int32_t>(x));
            box->y0 = std::min<std::int32_t>(box->y0, static_cast<std::int32_t>(y));
            box->x1 = std::max<std::int32_t>(box->x1, static_cast<std::int32_t>(x));
            box->y1 = std::max<std::int32_t>(box->y1, static_cast<std::int32_t>(y));
            if (dim == 3) {
                box->z0 = std::min<std::int32_t>(box->z0, static_cast<std::int32_t>(z));
                box->z1 = std::max<std::int32_t>(box->z1, static_cast<std::int32_t>(z));
            }
        }
    };
    for (std::int64_t z = scan.z0; z < scan.z1; ++z)
        for (std::int64_t y = scan.y0; y < scan.y1; ++y) {
            const std::int64_t row = y * sy + z * sz;
            std::int64_t first = scan.x0;
            while (first < scan.x1 && !match(PixelAt<T>(base, row + first * sx))) ++first;
            if (first == scan.x1) continue;
            add(first, y, z);
            for (std::int64_t x = scan.x1 - 1; x > first; --x)
                if (match(PixelAt<T>(base, row + x * sx))) {
                    add(x, y, z);
                    break;
                }
        }
}

// The scan of a whole image (one plane for a two-dimensional computer).
template <class T, class Match>
void typed_loadPointsFromImage(std::size_t dim, const CImage& image, const Match& match,
                               std::list<CMatrix<double>>& points, CConvexHullComputer::CBox& box) {
    if (dim != 2 && dim != 3)
        ZARN_NUMERIC_THROW("TELV::" TELV_ANONYMOUS_NAMESPACE "::typed_loadPointsFromImage", CString("1d not implemented"));
    const CSize& size = image.Size();
    const StScan scan{0, 0, 0, size[0], size[1], dim == 3 ? size[2] : 1};
    ScanRows<T>(dim, image, match, scan, points, &box);
}

// The scan of a box, upper corner excluded and cut to the image.
template <class T, class Match>
void typed_loadPointsFromImageBox(std::size_t dim, const CImage& image, const Match& match, StScan scan,
                                  std::list<CMatrix<double>>& points) {
    if (dim != 2 && dim != 3)
        ZARN_NUMERIC_THROW("TELV::" TELV_ANONYMOUS_NAMESPACE "::typed_loadPointsFromImageBox", CString("1d not implemented"));
    const CSize& size = image.Size();
    scan.x0 = std::max<std::int64_t>(scan.x0, 0);
    scan.y0 = std::max<std::int64_t>(scan.y0, 0);
    scan.z0 = std::max<std::int64_t>(scan.z0, 0);
    scan.x1 = std::min<std::int64_t>(scan.x1, size[0]);
    scan.y1 = std::min<std::int64_t>(scan.y1, size[1]);
    // A two-dimensional computer reads the plane at the lower z bound.
    scan.z1 = dim == 3 ? std::min<std::int64_t>(scan.z1, size[2]) : (scan.z0 < size[2] ? scan.z0 + 1 : scan.z0);
    ScanRows<T>(dim, image, match, scan, points, nullptr);
}

// The x interval of a pixel row inside every half-space, exactly as the
// point test of isInside decides it pixel by pixel. Along a row the sum of
// the test grows (or falls) monotonically with x in floating point too, so
// each half-space passes a prefix or a suffix of the row: the two ends tell
// whether it binds, and a binary search finds where.
class CRowClipper {
public:
    CRowClipper(std::size_t dim, const std::list<CMatrix<double>>& A, const std::list<double>& b) : m_dim(dim) {
        auto offset = b.begin();
        for (const CMatrix<double>& normal : A) {
            StPlane plane{normal.Data()[0], normal.Data()[1], dim == 3 ? normal.Data()[2] : 0.0, *offset++};
            m_planes.push_back(plane);
        }
    }

    // Narrows [lo, hi] to the inside pixels of row (y, z); false when none.
    bool Clip(double y, double z, std::int64_t& lo, std::int64_t& hi) const {
        for (const StPlane& plane : m_planes) {
            const bool atLo = Passes(plane, lo, y, z);
            const bool atHi = Passes(plane, hi, y, z);
            if (atLo && atHi) continue;
            if (!atLo && !atHi) return false;
            // Exactly one end passes: search the last passing pixel from it.
            std::int64_t pass = atLo ? lo : hi, fail = atLo ? hi : lo;
            while (pass + 1 != fail && fail + 1 != pass) {
                const std::int64_t mid = pass + (fail - pass) / 2;
                (Passes(plane, mid, y, z) ? pass : fail) = mid;
            }
            (atLo ? hi : lo) = pass;
        }
        return true;
    }

private:
    struct StPlane {
        double a0, a1, a2, b;
    };

    // The half-space test of isInside for the point (x, y[, z]).
    bool Passes(const StPlane& plane, std::int64_t x, double y, double z) const {
        double sum = 0.0;
        sum += static_cast<double>(x) * plane.a0;
        sum += y * plane.a1;
        if (m_dim == 3) sum += z * plane.a2;
        return !(sum - plane.b > kEps);
    }

    std::size_t m_dim;
    std::vector<StPlane> m_planes;
};

template <class T>
void typed_paintConvexHullToImage(std::size_t dim, CImage& image, CConvexHullComputer::CBox box, T value,
                                  const std::list<CMatrix<double>>& A, const std::list<double>& b) {
    if (dim > 3)
        ZARN_NUMERIC_THROW("TELV::" TELV_ANONYMOUS_NAMESPACE "::typed_paintConvexHullToImage",
                           CString("The paintConvexHullToImage(...) functionality is only provided in 3-space, but "
                                   "was called with a ConvexHullComputer in %1-space")
                               .Arg(dim));
    if (dim < 2) ZARN_NUMERIC_THROW("TELV::" TELV_ANONYMOUS_NAMESPACE "::typed_paintConvexHullToImage", CString("1d not impl"));
    const CSize& size = image.Size();
    // The box, cut to the image; a two-dimensional computer paints plane 0.
    const std::int64_t x0 = std::max<std::int64_t>(box.x0, 0), x1 = std::min<std::int64_t>(box.x1, size[0] - 1);
    const std::int64_t y0 = std::max<std::int64_t>(box.y0, 0), y1 = std::min<std::int64_t>(box.y1, size[1] - 1);
    const std::int64_t z0 = dim == 3 ? std::max<std::int64_t>(box.z0, 0) : 0;
    const std::int64_t z1 = dim == 3 ? std::min<std::int64_t>(box.z1, size[2] - 1) : std::min<std::int64_t>(0, size[2] - 1);
    if (x0 > x1) return;
    unsigned char* base = image.Buffer().Ptr();
    const CSize& stride = image.Stride();
    const std::int64_t sx = stride[0], sy = stride[1], sz = stride[2];
    const CRowClipper clipper(dim, A, b);
    for (std::int64_t z = z0; z <= z1; ++z)
        for (std::int64_t y = y0; y <= y1; ++y) {
            std::int64_t first = x0, last = x1;
            if (!clipper.Clip(static_cast<double>(y), static_cast<double>(z), first, last)) continue;
            unsigned char* row = base + y * sy + z * sz;
            for (std::int64_t x = first; x <= last; ++x) std::memcpy(row + x * sx, &value, sizeof(T));
        }
}

// The pixel types whose pixels become points (the inverted binary type counts
// its 0 pixels), and those a hull is painted into.
using StLoadTypes = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                                 StPixelCase<IMAGE_BINARY_BG, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                                 StPixelCase<IMAGE_GREY_32, std::uint32_t>>;
using StPaintTypes = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                                  StPixelCase<IMAGE_GREY_16, std::uint16_t>, StPixelCase<IMAGE_GREY_32, std::uint32_t>>;

bool IsBinary(const IImage::CType& type) { return type == IMAGE_BINARY_FG || type == IMAGE_BINARY_BG; }

[[noreturn]] void ThrowUnsupportedLoad(const char* function) {
    ZARN_NUMERIC_THROW(function, CString("The loadPointsFromImage(...) functionality is only provided for BINARY_FG, "
                                         "8bit, 16bit and 32bit unsigned integer data."));
}

void CheckLoadDimension(std::size_t dim) {
    if (dim >= 4)
        ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::loadPointsFromImage",
                           CString("The loadPointsFromImage(...) functionality is only provided in 3-space, but was "
                                   "called with a ConvexHullComputer in %1-space")
                               .Arg(dim));
}

template <class T>
struct StEquals {
    T colour;
    bool operator()(T v) const { return v == colour; }
};

template <class T>
struct StNotZero {
    bool operator()(T v) const { return v != 0; }
};

CConvexHullComputer::CBox EmptyBox(const CImage& image, std::size_t dim) {
    const CSize& size = image.Size();
    return CConvexHullComputer::CBox{static_cast<std::int32_t>(size[0]), static_cast<std::int32_t>(size[1]),
                                     dim == 3 ? static_cast<std::int32_t>(size[2]) : 0, 0, 0, 0};
}

}  // namespace

CConvexHullComputer::CBox CConvexHullComputer::loadPointsFromImage(const CImage& image) {
    CheckLoadDimension(m_dimSpace);
    m_points.clear();
    const IImage::CType& type = image.Type();
    CBox box = EmptyBox(image, m_dimSpace);
    DispatchPixelTypeOr<StLoadTypes>(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (type == IMAGE_BINARY_BG)
                typed_loadPointsFromImage<T>(m_dimSpace, image, StEquals<T>{0}, m_points, box);
            else
                typed_loadPointsFromImage<T>(m_dimSpace, image, StNotZero<T>{}, m_points, box);
        },
        [] { ThrowUnsupportedLoad("TELV::CConvexHullComputer::loadPointsFromImage"); });
    return box;
}

CConvexHullComputer::CBox CConvexHullComputer::loadPointsFromImage(const CImage& image, std::size_t colour) {
    CheckLoadDimension(m_dimSpace);
    m_points.clear();
    const IImage::CType& type = image.Type();
    CBox box = EmptyBox(image, m_dimSpace);
    if (!IsPixelTypeIn<StLoadTypes>(type)) ThrowUnsupportedLoad("TELV::CConvexHullComputer::loadPointsFromImage");
    if (IsBinary(type) && colour > 1)
        ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::loadPointsFromImage",
                           CString("For MONO-images, use colour=0 or colour=1."));
    DispatchPixelType<StLoadTypes>(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto c = static_cast<T>(std::min<std::size_t>(colour, std::numeric_limits<T>::max()));
        typed_loadPointsFromImage<T>(m_dimSpace, image, StEquals<T>{c}, m_points, box);
    });
    return box;
}

void CConvexHullComputer::loadPointsFromImageBox(const CImage& image, std::size_t colour, int x0, int y0, int z0,
                                                 int x1, int y1, int z1) {
    m_points.clear();
    const IImage::CType& type = image.Type();
    if (!IsPixelTypeIn<StLoadTypes>(type)) ThrowUnsupportedLoad("TELV::CConvexHullComputer::loadPointsFromImageBox");
    if (IsBinary(type) && colour > 1)
        ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::loadPointsFromImageBox",
                           CString("For MONO-images, use colour=0 or colour=1."));
    StScan scan{x0, y0, z0, x1, y1, z1};
    if (x1 == 0 || y1 == 0 || z1 == 0) {
        const CSize& size = image.Size();
        scan.x1 = size[0];
        scan.y1 = size[1];
        scan.z1 = m_dimSpace == 2 ? 0 : size[2];
    }
    // The colour is compared in the pixel type's width.
    DispatchPixelType<StLoadTypes>(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        typed_loadPointsFromImageBox<T>(m_dimSpace, image, StEquals<T>{static_cast<T>(colour)}, scan, m_points);
    });
}

void CConvexHullComputer::paintConvexHullToImage(CImage& image, CBox box, std::size_t value) const {
    const IImage::CType& type = image.Type();
    DispatchPixelTypeOr<StPaintTypes>(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (value > std::numeric_limits<T>::max())
                ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::paintConvexHullToImage",
                                   CString("Grayvalue %1 exceeds range of image type.").Arg(value));
            typed_paintConvexHullToImage<T>(m_dimSpace, image, box, static_cast<T>(value), m_A, m_b);
        },
        [&] {
            ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::paintConvexHullToImage",
                               CString("Not implemented for image type %1.").Arg(type.ToString()));
        });
}

void CConvexHullComputer::paintConvexHullToImage(CImage& image, CBox box) const {
    paintConvexHullToImage(image, box, 1);
}

void CConvexHullComputer::paintConvexHullToImage(CImage& image) const {
    const CSize& size = image.Size();
    const CBox box{0,
                   0,
                   0,
                   static_cast<std::int32_t>(size[0] - 1),
                   static_cast<std::int32_t>(size[1] - 1),
                   static_cast<std::int32_t>(size[2] - 1)};
    paintConvexHullToImage(image, box, 1);
}

}  // namespace TELV
