// The walk of the point-operation engine and its per-image extractor.
//
//   TELV::CPointOperations ops;                         // owns the progress sink
//   TELV::visitors::CAnalyzerMinMax<float> minmax{};
//   TELV::Impl::VisitorHelper<0>::VisitImageData<const float>(image, minmax, ops.Progress());
//   TELV::visitors::CCast<unsigned char, unsigned int> cast;
//   TELV::Impl::VisitorHelper<0>::VisitImageData<unsigned char, const unsigned int>(out, in, cast, ops.Progress());
//
// The template arguments are the pixel types of the images, in image order;
// the image classes (TELV::CImage or TELV::IImage, const or not) are deduced.
// An image whose class or pixel type is const is acquired read-only and its
// pixel reaches the visitor as a value; any other image is acquired for
// reading and writing and its pixel reaches the visitor as a reference.
// VisitorHelper<0> hands the pixels only, VisitorHelper<2> the pixels
// followed by x, y and z (signed 64-bit; 0 beyond the image's dimension), or
// by x and y alone to a visitor that takes only those (CDrawCircle).
//
// The walk calls visitor.preprocess() once before the first pixel, the
// visitor once per pixel in raster order (x fastest, then y, then z) and
// visitor.postprocess() after the last pixel, also after a cancellation but
// not after an exception. Progress: Start(2 | y+1 | y*z+1, caption), Step(1)
// per pixel, IsCanceled before every row (2-D) and every slice and row (3-D),
// never in 1-D; Finish; the result is !IsCanceled(). Each image's trace line
// goes to standard output. Volumes are acquired one slice at a time.
//
// A parentless TELV::CProgressProxy (the front's own sink) takes the steps of
// a row as one Step call: nobody can observe the difference, and the walk
// then costs no more than a hand-written loop. So do a TELV::CCancelOnlyProgress
// (it drops steps) and a sink derived from CRowStepsProgress (it asks for
// them per row).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "algpak_zarnlib/Utils/TypeNames.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV::Impl {

// Refusals of the extractor, thrown with the location record of the caller.
[[noreturn]] void ThrowExtractorDim(const std::string& function, int line, std::uint64_t dim);
[[noreturn]] void ThrowExtractorInterleaved(const std::string& function, int line, const char* role);
[[noreturn]] void ThrowExtractorPixelType(const std::string& function, int line, const char* role,
                                          const std::type_info& pixel, const IImage::CType& type);
[[noreturn]] void ThrowExtractorRecordedType(const std::string& function, int line, const char* role,
                                             const std::type_info& supposed, const std::type_info* recorded);
[[noreturn]] void ThrowExtractorDims(const std::string& function, int line, const char* role, const char* otherRole,
                                     int dim, int otherDim);
[[noreturn]] void ThrowExtractorSizes(const std::string& function, int line, const char* role, const char* otherRole,
                                      const std::string& size, const std::string& otherSize);
// "(x," "(x,y," or "(x,y,z," followed by ")".
std::string SizeText(int dim, std::int64_t x, std::int64_t y, std::int64_t z);

// Whether the image's pixel type is one that the sample type reads.
bool AcceptsPixelType(const std::type_info& sample, const IImage::CType& type);

// One trace line on standard output.
void PrintTraceLine(const char* prefix, bool readOnly, const std::type_info& visitor, const std::type_info& image,
                    const std::type_info& pixel);

// A sink that takes the steps of a row as one Step call: a walk given one
// batches its steps per row, as for a parentless proxy.
class CRowStepsProgress : public IProgress {};

// A sink for a walk inside a longer run: the walk's questions before its
// rows reach the run only once 2^22 pixels have been walked since the last
// one (a small image is never asked about, so the run's questions stay those
// of its other steps), and once one has answered the cancel every later
// question answers it without asking again. The walk's own Start, steps and
// Finish are not the run's.
class CSparseCancel final : public CRowStepsProgress {
public:
    static constexpr std::int64_t c_nPixels = std::int64_t(1) << 22;
    explicit CSparseCancel(IProgress& run) : m_run(run) {}
    void Start(int, const char*) override {}
    void SetCaption(const char*) override {}
    void Step(int steps, const char*) override { m_nPixels += steps; }
    void Set(int, const char*) override {}
    void Finish() override {}
    void Cancel() override { m_run.Cancel(); }
    bool IsCanceled() override {
        if (!m_bStopped && m_nPixels >= c_nPixels) {
            m_nPixels = 0;
            m_bStopped = m_run.IsCanceled();
        }
        return m_bStopped;
    }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}
    bool Stopped() const { return m_bStopped; }

private:
    IProgress& m_run;
    std::int64_t m_nPixels = 0;
    bool m_bStopped = false;
};

// True when the sink's steps may be batched per row (see the header comment):
// a parentless proxy, a cancel-only sink (it drops the steps) or a
// CRowStepsProgress.
bool StepsPerRow(IProgress& progress);

template <class Img, class T>
class CImageDataExtractor {
public:
    using Sample = std::remove_const_t<T>;
    static constexpr bool c_readOnly = std::is_const_v<Img> || std::is_const_v<T>;

    CImageDataExtractor(Img& image, const char* role)
        : m_nDim(static_cast<std::uint8_t>(image.Size().Dim() > 255 ? 255 : image.Size().Dim())),
          m_bInterleaved(image.Type().IsInterleaved()),
          m_szRole(role),
          m_eMode(c_readOnly ? IImage::IAccess::MODE_READ : IImage::IAccess::MODE_READWRITE) {
        const auto extents = InitSize(image.Size());
        m_nX = extents[0];
        m_nY = extents[1];
        m_nZ = extents[2];
        CheckImageValidy();
        SetPixelTypeInfo(image);
        CheckPixelType();
    }

    static std::array<std::int64_t, 3> InitSize(const CSize& size) {
        const std::uint64_t dim = size.Dim();
        if (dim < 1 || dim > 3) ThrowExtractorDim(Function("InitSize"), __LINE__, dim);
        return {size.x, dim >= 2 ? size.y : 0, dim == 3 ? size.z : 0};
    }

    void CheckImageValidy() const {
        if (m_bInterleaved) ThrowExtractorInterleaved(Function("CheckImageValidy"), __LINE__, m_szRole);
    }

    void SetPixelTypeInfo(Img& image) {
        if (!AcceptsPixelType(typeid(Sample), image.Type()))
            ThrowExtractorPixelType(Function("SetPixelTypeInfo"), __LINE__, m_szRole, typeid(Sample), image.Type());
        m_pRecorded = &image.Type().CppTypeInfo();
    }

    // Passes after SetPixelTypeInfo: kept as the walk's last guard.
    void CheckPixelType() const {
        const bool same = m_pRecorded && (*m_pRecorded == typeid(Sample) ||
                                           (std::is_same_v<Sample, unsigned char> && *m_pRecorded == typeid(bool)));
        if (!same) ThrowExtractorRecordedType(Function("CheckPixelType"), __LINE__, m_szRole, typeid(Sample), m_pRecorded);
    }

    template <class Img2, class T2>
    void CheckImagesAgainst(const CImageDataExtractor<Img2, T2>& other) const {
        if (m_nDim != other.Dim())
            ThrowExtractorDims(Function("CheckImagesAgainst"), __LINE__, m_szRole, other.Role(), m_nDim, other.Dim());
        if (m_nX == other.X() && m_nY == other.Y() && m_nZ == other.Z()) return;
        ThrowExtractorSizes(Function("CheckImagesAgainst"), __LINE__, m_szRole, other.Role(),
                            SizeText(m_nDim, m_nX, m_nY, m_nZ), SizeText(other.Dim(), other.X(), other.Y(), other.Z()));
    }

    std::int64_t X() const { return m_nX; }
    std::int64_t Y() const { return m_nY; }
    std::int64_t Z() const { return m_nZ; }
    int Dim() const { return m_nDim; }
    const char* Role() const { return m_szRole; }
    IImage::IAccess::EnMode Mode() const { return m_eMode; }

private:
    static std::string Function(const char* member) {
        return "TELV::Impl::CImageDataExtractor<" + ExactName<Img>::Get() + "," + ExactName<T>::Get() +
               ">::" + member;
    }

    std::int64_t m_nX = 0;
    std::int64_t m_nY = 0;
    std::int64_t m_nZ = 0;
    std::uint8_t m_nDim;
    bool m_bInterleaved;
    const char* m_szRole;
    IImage::IAccess::EnMode m_eMode;
    const std::type_info* m_pRecorded = nullptr;
};

// One image of a walk: its class, its pixel type and the image itself.
template <class Img, class T>
struct StWalkImage {
    using Image = Img;
    using Pixel = T;
    using Sample = std::remove_const_t<T>;
    using Access = std::conditional_t<std::is_const_v<Img>, const IImage::IAccess, IImage::IAccess>;
    static constexpr bool c_readOnly = CImageDataExtractor<Img, T>::c_readOnly;
    Img& image;
};

// A pixel as the visitor receives it: a value for a read-only image, a
// reference for a read-and-write one.
template <class W>
using PixelArg = std::conditional_t<W::c_readOnly, typename W::Sample, typename W::Sample&>;

template <class W>
inline PixelArg<W> PixelAt(unsigned char* p) {
    return *reinterpret_cast<typename W::Sample*>(p);
}

// Keeps a trivially copyable visitor in a local copy during a row, so that
// its members stay in registers (they cannot alias the pixels), and writes it
// back afterwards, also when the row throws.
template <class V, class Row>
inline void WithRowVisitor(V& visitor, Row&& row) {
    if constexpr (std::is_trivially_copyable_v<V> && !std::is_empty_v<V>) {
        struct CBack {
            V& to;
            V local;
            ~CBack() { std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&local), sizeof(V)); }
        } back{visitor, visitor};
        row(back.local);
    } else {
        row(visitor);
    }
}

// A visitor of the walk with positions that takes the column and the row
// only (a disc drawn into every slice alike); all others get x, y and z.
template <class V, class... W>
inline constexpr bool c_columnAndRow =
    std::is_invocable_v<V&, PixelArg<W>..., std::int64_t, std::int64_t> &&
    !std::is_invocable_v<V&, PixelArg<W>..., std::int64_t, std::int64_t, std::int64_t>;

template <int N>
struct VisitorHelper {
    static_assert(N == 0 || N == 2, "VisitorHelper<0> hands pixels, VisitorHelper<2> pixels and coordinates");

    template <class T1, class Img1, class V>
    static bool VisitImageData(Img1& image1, V& visitor, IProgress& progress) {
        return Walk(visitor, progress, StWalkImage<Img1, T1>{image1});
    }
    template <class T1, class T2, class Img1, class Img2, class V>
    static bool VisitImageData(Img1& image1, Img2& image2, V& visitor, IProgress& progress) {
        return Walk(visitor, progress, StWalkImage<Img1, T1>{image1}, StWalkImage<Img2, T2>{image2});
    }
    template <class T1, class T2, class T3, class Img1, class Img2, class Img3, class V>
    static bool VisitImageData(Img1& image1, Img2& image2, Img3& image3, V& visitor, IProgress& progress) {
        return Walk(visitor, progress, StWalkImage<Img1, T1>{image1}, StWalkImage<Img2, T2>{image2},
                    StWalkImage<Img3, T3>{image3});
    }

private:
    static constexpr const char* c_szCaption = N == 0 ? "TELV::Impl::VisitorHelper<0>::VisitImageData processing..."
                                                      : "TELV::Impl::VisitorHelper<2>::VisitImageData processing...";

    template <class V, class... W>
    static bool Walk(V& visitor, IProgress& progress, W... images) {
        constexpr std::size_t n = sizeof...(W);
        static constexpr const char* c_roles[3] = {"first image", "second image", "third image"};
        static constexpr const char* c_prefixes[3] = {"DEBUG************* access0 is ", "DEBUG************* access1 is ",
                                                      "DEBUG************* access2 is "};
        return WalkImpl(visitor, progress, std::index_sequence_for<W...>{}, n == 1 ? nullptr : c_roles,
                        n == 1 ? nullptr : c_prefixes, images...);
    }

    template <class V, std::size_t... I, class... W>
    static bool WalkImpl(V& visitor, IProgress& progress, std::index_sequence<I...>, const char* const* roles,
                         const char* const* prefixes, W... images) {
        constexpr std::size_t n = sizeof...(W);
        // 1-3: extractors (all before any trace line), trace lines, size checks.
        std::tuple<CImageDataExtractor<typename W::Image, typename W::Pixel>...> ex{
            CImageDataExtractor<typename W::Image, typename W::Pixel>(images.image,
                                                                     roles ? roles[I] : "input image")...};
        (PrintTraceLine(prefixes ? prefixes[I] : "DEBUG************* access is ", W::c_readOnly, typeid(V),
                        typeid(std::remove_const_t<typename W::Image>), typeid(typename W::Sample)),
         ...);
        if constexpr (n >= 2) std::get<0>(ex).CheckImagesAgainst(std::get<1>(ex));
        if constexpr (n >= 3) std::get<0>(ex).CheckImagesAgainst(std::get<2>(ex));
        const auto& first = std::get<0>(ex);
        const std::int64_t nx = first.X(), ny = first.Y(), nz = first.Z();
        const int dim = first.Dim();

        // 5: access objects, deleted in reverse order on every exit.
        std::tuple<typename W::Access*...> access{};
        struct CAccessGuard {
            std::tuple<typename W::Access*...>& a;
            ~CAccessGuard() { DeleteReverse(a, std::make_index_sequence<n>{}); }
        } guard{access};
        ((std::get<I>(access) = images.image.CreateAccess(false)), ...);
        // The regions of the plane being walked (released before the access
        // objects are deleted).
        std::array<std::optional<CHeldRegion>, n> held;

        visitor.preprocess();

        const bool perRow = StepsPerRow(progress);
        std::array<unsigned char*, n> row{};
        std::array<std::int64_t, n> sx{}, sy{};
        auto acquire = [&](const CPos& start, const CPos& end) {
            ((held[I].emplace(*std::get<I>(access), start, end, std::get<I>(ex).Mode())), ...);
            ((row[I] = PtrOf<W>(std::get<I>(access)), sx[I] = std::get<I>(access)->Stride().x,
              sy[I] = std::get<I>(access)->Stride().y),
             ...);
        };
        auto release = [&]() {
            for (auto& h : held) h.reset();
        };
        auto runRow = [&](std::int64_t y, std::int64_t z) {
            if (perRow) {
                RowLoop<false, W...>(visitor, progress, row, sx, nx, y, z, std::index_sequence<I...>{});
                progress.Step(static_cast<int>(nx), nullptr);
            } else {
                RowLoop<true, W...>(visitor, progress, row, sx, nx, y, z, std::index_sequence<I...>{});
            }
        };

        if (dim == 1) {
            progress.Start(2, c_szCaption);
            acquire(CPos(0, 0), CPos(nx - 1, 0));
            runRow(0, 0);
            release();
        } else if (dim == 2) {
            progress.Start(static_cast<int>(ny + 1), c_szCaption);
            acquire(CPos(0, 0), CPos(nx - 1, ny - 1));
            for (std::int64_t y = 0; y < ny; ++y) {
                if (progress.IsCanceled()) break;
                runRow(y, 0);
                ((row[I] += sy[I]), ...);
            }
            release();
        } else {
            // The row count taken to 32 bits, plus one.
            progress.Start(static_cast<int>(static_cast<std::uint32_t>(ny * nz) + 1u), c_szCaption);
            for (std::int64_t z = 0; z < nz; ++z) {
                if (progress.IsCanceled()) break;
                acquire(CPos(0, 0, z), CPos(nx - 1, ny - 1, z));
                for (std::int64_t y = 0; y < ny; ++y) {
                    if (progress.IsCanceled()) break;
                    runRow(y, z);
                    ((row[I] += sy[I]), ...);
                }
                release();
            }
        }
        visitor.postprocess();
        progress.Finish();
        return !progress.IsCanceled();
    }

    template <class W, class A>
    static unsigned char* PtrOf(A* access) {
        // Read-only images use the const pointer; the walk never writes them.
        if constexpr (W::c_readOnly || std::is_const_v<A>)
            return const_cast<unsigned char*>(static_cast<const IImage::IAccess*>(access)->Ptr());
        else
            return access->Ptr();
    }

    template <class Tuple, std::size_t... I>
    static void DeleteReverse(Tuple& t, std::index_sequence<I...>) {
        constexpr std::size_t n = sizeof...(I);
        ((delete std::get<n - 1 - I>(t), std::get<n - 1 - I>(t) = nullptr), ...);
    }

    template <bool StepEachPixel, class... W, class V, std::size_t... I>
    static void RowLoop(V& visitor, IProgress& progress, const std::array<unsigned char*, sizeof...(W)>& row,
                        const std::array<std::int64_t, sizeof...(W)>& sx, std::int64_t nx, std::int64_t y,
                        std::int64_t z, std::index_sequence<I...>) {
        WithRowVisitor(visitor, [&](V& v) {
            using First = std::tuple_element_t<0, std::tuple<W...>>;
            constexpr bool prefetch = N == 2 && std::is_same_v<typename First::Sample, float>;
            if (((sx[I] == static_cast<std::int64_t>(sizeof(typename W::Sample))) && ...)) {
                // Packed rows: typed pointers, which the compiler can vectorise.
                std::tuple<typename W::Sample*...> p{reinterpret_cast<typename W::Sample*>(row[I])...};
                for (std::int64_t x = 0; x < nx; ++x) {
                    if constexpr (prefetch) __builtin_prefetch(std::get<0>(p) + x + 6, 0, 0);
                    if constexpr (N == 0)
                        v(static_cast<PixelArg<W>>(std::get<I>(p)[x])...);
                    else if constexpr (c_columnAndRow<V, W...>)
                        v(static_cast<PixelArg<W>>(std::get<I>(p)[x])..., x, y);
                    else
                        v(static_cast<PixelArg<W>>(std::get<I>(p)[x])..., x, y, z);
                    if constexpr (StepEachPixel) progress.Step(1, nullptr);
                }
            } else {
                std::array<unsigned char*, sizeof...(W)> p = row;
                for (std::int64_t x = 0; x < nx; ++x) {
                    if constexpr (prefetch) __builtin_prefetch(p[0] + 6 * sx[0], 0, 0);
                    if constexpr (N == 0)
                        v(PixelAt<W>(p[I])...);
                    else if constexpr (c_columnAndRow<V, W...>)
                        v(PixelAt<W>(p[I])..., x, y);
                    else
                        v(PixelAt<W>(p[I])..., x, y, z);
                    if constexpr (StepEachPixel) progress.Step(1, nullptr);
                    ((p[I] += sx[I]), ...);
                }
            }
        });
    }
};

}  // namespace TELV::Impl
