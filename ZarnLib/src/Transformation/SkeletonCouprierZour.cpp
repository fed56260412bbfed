/*
 * Computes a skeleton of a 3-d binary image in six stages: squared distance map, medial axis,
 * bisector test, constrained set, Euclidean thinning and ultimate thinning.
 * RunSkeletonCouprierZour chains them, and later stages read the images of earlier ones, so the
 * order is fixed; the stages can also be called singly on the caller's images. After each stage it
 * checks for a cancel and only then takes one of its six steps. The look-up tables are found
 * through class-wide names: when asked to, the medial-axis and bisector stages first write their
 * table under the name in force, then run with an empty name, which keeps that name.
 */
#include "ZarnTransformation/SkeletonCouprierZour.h"

#include <cstring>
#include <memory>
#include <typeinfo>

#include "ZarnBase/CProgressProxy.h"
#include "ZarnBase/ENeighborhood.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/EuclideanSkeleton.h"
#include "ZarnTransformation/ExactBisector.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "ZarnTransformation/LutFiles.h"
#include "ZarnTransformation/SkeletonThinning.h"
#include "ZarnTransformation/UltimateSkeleton.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageFactory.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV {

namespace {

// The distance transform's sink: every call goes on to the caller's proxy
// but the Finish that the transform sends also when it was cancelled (a
// cancelled stage leaves the caller's bar where it stopped).
class CStageSink : public IProgress {
public:
    explicit CStageSink(IProgress& caller) : m_caller(caller) {}
    void Start(int steps, const char* caption) override { m_caller.Start(steps, caption); }
    void SetCaption(const char* caption) override { m_caller.SetCaption(caption); }
    void Step(int steps, const char* caption) override { m_caller.Step(steps, caption); }
    void Set(int step, const char* caption) override { m_caller.Set(step, caption); }
    void Finish() override {
        if (!m_caller.IsCanceled()) m_caller.Finish();
    }
    void Cancel() override { m_caller.Cancel(); }
    bool IsCanceled() override { return m_caller.IsCanceled(); }
    void Hide() override { m_caller.Hide(); }
    void Show() override { m_caller.Show(); }
    void SetUserCancelMode(bool enabled) override { m_caller.SetUserCancelMode(enabled); }

private:
    // Only referred to, so the caller's proxy must outlive the transform that holds this sink.
    IProgress& m_caller;
};

const char* const c_szMaCaption =
    "Medial Axis... Computing look up table. This will take a while, please stay patient.";
const char* const c_szBsCaption = "Bisector... Computing look up table. This will take a while, please stay patient.";
// Passed to Bisector3dTable for every image, whereas the size of the medial-axis table follows the
// largest distance found in the map.
const std::uint64_t c_nBisectorEntries = 3000;

// The neighbourhood id of a text, checked against the reference image.
int ResolveNeighborhood(const std::string& text, const IImage& reference, const char* function, const IObject* self) {
    // The text is tried as an id name first and as an abbreviation second. The checks then go from
    // the text to the image: a known id, a full neighbourhood, the dimension of the reference. The
    // returned id is what the callers switch on.
    int id = ENeighborhood::StringToId(text.c_str());
    if (!ENeighborhood::IsValidId(id)) id = ENeighborhood::AbbrToId(text.c_str());
    if (!ENeighborhood::IsValidId(id))
        throw CException(TELV_EXLOC(function, self), CString("Invalid neighborhood %1.").Arg(text).c_str());
    if (ENeighborhood::Type(id) != 0)
        throw CException(TELV_EXLOC(function, self),
                         CString("Invalid neighborhood %1, only full neighborhoods supported.").Arg(text).c_str());
    if (ENeighborhood::Dim(id) != static_cast<int>(reference.Size().Dim()))
        throw CException(TELV_EXLOC(function, self), CString("Image and neighborhood dimension do not match: %1 vs %2.")
                                                         .Arg(static_cast<int>(reference.Size().Dim()), 0)
                                                         .Arg(ENeighborhood::Dim(id), 0)
                                                         .c_str());
    return id;
}

[[noreturn]] void ThrowDispatch(const std::string& text, const char* function, const IObject* self) {
    // Reached when an id passes ResolveNeighborhood but has no case in the switch of a thinning
    // stage.
    throw CException(TELV_EXLOC(function, self), CString("Invalid neighborhood %1.").Arg(text).c_str());
}

// Writes the saved spacing back to the image when it goes.
struct CSpacingGuard {
    IImage& image;
    double x, y, z;
    // Runs on a normal return and on a throw alike, so the image gets its spacing back also when
    // the transform fails.
    ~CSpacingGuard() { CZarnHeaderTools::SetSpacing(image, x, y, z); }
};

void CheckType(const IImage& image, const IImage::CType& type, const char* text, const char* function,
               const IObject* self) {
    if (!(image.Type() == type))
        throw CException(TELV_EXLOC(function, self), CString(text).Arg(image.Type().ToString()).c_str());
}

void CheckSizes(const IImage& a, const IImage& b, const char* function, const IObject* self) {
    if (!(a.Size() == b.Size()))
        throw CException(TELV_EXLOC(function, self),
                         CString("Image sizes do not match: %1 vs %2.").Arg(a.Size().ToString()).Arg(b.Size().ToString()).c_str());
}

// An intermediate image of the pipeline. With the in-memory factory
// installed, its pixels live in a working block (huge pages, faulted in at
// once) that the image uses without owning; any other factory makes it.
struct CStageImage {
    // Must stay declared before the image: members are destroyed in reverse order, so the image
    // goes while its pixels still exist. Swapping the two would free the memory under a living
    // image.
    Impl::Thinning::WorkBlock<unsigned char> memory;
    std::unique_ptr<IImage> image;
    CStageImage(const IImage::CType& type, const CSize& size) {
        CKorImageFactory& factory = CKorImageFactory::Obj();
        const IImageFactory* held = factory.Get();
        // typeid compares the exact dynamic type, so a factory derived from CImageFactory counts
        // as another factory and makes its own image.
        if (held != nullptr && typeid(*held) == typeid(CImageFactory)) {
            memory = Impl::Thinning::NewWorkBlock<unsigned char>(CImage::CalcBufferSize(type, size));
            image = std::make_unique<CImage>(type, size, memory.get(), nullptr, nullptr, CSize(0, 0, 0));
        } else {
            image.reset(factory.Create(type, size));
        }
    }
    // Stages are held by unique_ptr, so **p gives the image itself.
    IImage& operator*() { return *image; }
};

// The bisector stage: the table when asked for, then the angle map, or,
// with minAngle given, whether each value reaches it (a byte image).
void RunBisector(const IImage& sedt, const IImage& medialAxis, IImage& out, CProgressProxy& progress, bool computeLut,
                 const float* minAngle) {
    CProgressProxy local;
    if (computeLut) {
        // The stage takes one step of the caller's proxy, split here into two halves, the table
        // and the passes. The proxy is detached again before each return.
        progress.AddChildProxyForOneStep(local);
        local.Start(2, c_szBsCaption);
        // The empty name changes nothing: TakeLutName just returns a copy of the class-wide name,
        // read under the lock.
        CExactBisector::Bisector3dTable(Impl::TakeLutName(CExactBisector::Lut(), ""), c_nBisectorEntries);
        if (local.IsCanceled()) {
            local.RemoveParent();
            return;
        }
        local.Step(1, nullptr);
    }
    // Without a table to build, the passes report straight to the caller's proxy.
    IProgress& sink = computeLut ? static_cast<IProgress&>(local) : static_cast<IProgress&>(progress);
    // The choice also decides what the output must be: one byte per voxel with minAngle, a float
    // angle per voxel without it.
    if (minAngle != nullptr)
        CExactBisector().BisectorPasses(sink, sedt, medialAxis, out, *minAngle, "");
    else
        CExactBisector().ExactBisector(sink, sedt, medialAxis, out, 0.0f, "");
    if (computeLut) {
        local.Step(1, nullptr);
        local.RemoveParent();
    }
}

// The constrained set: the medial-axis voxels whose squared distance is not
// below minRadius squared and whose bisector value passes (pass(row, x)).
template <class Pass>
void ConstrainedSetOf(const IImage& medialAxis, const IImage& sedt, const IImage& bisector, IImage& constrainedSet,
                      std::int64_t minRadius, CProgressProxy& progress, Pass pass) {
    // A negative radius counts as 0, and the distance test then lets every voxel through.
    // Distances are compared squared: with minRadius 3 the threshold is 9, so a voxel with value 9
    // stays and one with 8 is dropped.
    const std::uint64_t r = minRadius < 0 ? 0 : minRadius > 4294967295LL ? 4294967295ULL : static_cast<std::uint64_t>(minRadius);
    const std::uint32_t t = static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(r);
    const CSize s = medialAxis.Size();
    CProgressProxy local;
    progress.AddChildProxyForOneStep(local);
    local.Start(static_cast<int>(s.z), "Constraining wrt. distance and bisector map.");
    // Detaches the local proxy on every way out, including a throw from the walk.
    struct CDetach {
        CProgressProxy& p;
        ~CDetach() { p.RemoveParent(); }
    } detach{local};
    // The step of a slice is taken before the next slice's cancel check (and
    // after the last slice), as a loop that steps at the end of each slice.
    auto before = [&local](std::int64_t z) {
        if (z > 0) local.Step(1, nullptr);
        return !local.IsCanceled();
    };
    // The bisector row is taken as bytes and pass receives the address of the voxel's first byte.
    // One walk thus serves both float angles and byte flags, with pass alone knowing which it
    // reads.
    auto row = [&](std::int64_t n, std::int64_t, std::int64_t, TLine<const std::uint8_t> m,
                   TLine<const std::uint32_t> d, TLine<const std::uint8_t> b, TLine<std::uint8_t> o) {
        // The step of the bisector row is not tested, since its values are reached by address in
        // both loops. In the packed loop & does not short-circuit, so pass is called for voxels
        // off the axis too and must cope with whatever value stands there.
        if (m.step == 1 && d.step == 1 && o.step == 1) {
            // Packed rows without a branch per voxel.
            for (std::int64_t x = 0; x < n; ++x)
                o.p[x] = static_cast<unsigned char>((m.p[x] != 0) & (d.p[x] >= t) & pass(&b[x]));
            return;
        }
        for (std::int64_t x = 0; x < n; ++x) o[x] = (m[x] != 0 && d[x] >= t && pass(&b[x])) ? 1 : 0;
    };
    // With three slices, two steps are taken before slices 1 and 2 and the third here. A walk that
    // stopped early takes no last step, and neither does an image without slices.
    if (ForEachLineOf(before, row, WalkRead<std::uint8_t>(medialAxis), WalkRead<std::uint32_t>(sedt),
                      WalkRead<std::uint8_t>(bisector),
                      WalkWrite<std::uint8_t>(constrainedSet, IImage::IAccess::MODE_READWRITE)) &&
        s.z > 0)
        local.Step(1, nullptr);
}

const char* const c_szInBinary = "Input image is not of type 'TELV::IMAGE_MONO_BINARY' but of type '%1'.";
const char* const c_szOutBinary = "Output image is not of type 'TELV::IMAGE_MONO_BINARY' but of type '%1'.";
const char* const c_szInGrey32 = "Input image is not of type 'TELV::IMAGE_GREY_32' but of type '%1'.";
const char* const c_szOutGrey32 = "Output image is not of type 'TELV::IMAGE_GREY_32' but of type '%1'.";

}  // namespace

CSkeletonCouprierZour::CSkeletonCouprierZour() : CAlgorithm(nullptr, nullptr) {}
CSkeletonCouprierZour::CSkeletonCouprierZour(const CSkeletonCouprierZour& other) = default;
CSkeletonCouprierZour& CSkeletonCouprierZour::operator=(const CSkeletonCouprierZour& other) = default;
CSkeletonCouprierZour::~CSkeletonCouprierZour() = default;

// Both names belong to the table classes, not to this object: a change through the reference
// affects every later user of those classes in the process.
std::string& CSkeletonCouprierZour::MaLut() { return CExactMedialAxis::Lut(); }
std::string& CSkeletonCouprierZour::BsLut() { return CExactBisector::Lut(); }

void CSkeletonCouprierZour::SquaredEdt(const IImage& input, IImage& sedt, CProgressProxy& progress) {
    const char* const function = "TELV::CSkeletonCouprierZour::SquaredEdt";
    CheckType(input, IMAGE_BINARY_FG, c_szInBinary, function, this);
    CheckType(sedt, IMAGE_GREY_32, c_szOutGrey32, function, this);
    CheckSizes(input, sedt, function, this);
    double sx = 1.0, sy = 1.0, sz = 1.0;
    // An image without a spacing is taken as 1 in each direction, and that is also what the guard
    // writes at the end.
    if (!CZarnHeaderTools::GetSpacing(input, sx, sy, sz)) sx = sy = sz = 1.0;
    // The transform runs in voxel units; the caller's spacing comes back.
    IImage& writable = const_cast<IImage&>(input);
    // The guard must exist before the spacing is changed, so that no way out skips the restore.
    // The input is const for the caller, yet its spacing differs while the transform runs, so no
    // other thread should use its header meanwhile.
    CSpacingGuard guard{writable, sx, sy, sz};
    CZarnHeaderTools::SetSpacing(writable, 1.0, 1.0, 1.0);
    // The transform reports its slices and rows through the caller's proxy
    // and stops at the next one once that is cancelled.
    CEuclideanDistanceTransformation edt;
    // The sink is created for this transform and not deleted here; it refers to the caller's
    // proxy, which outlives the local edt.
    edt.SetProgress(new CStageSink(progress));
    edt.SquaredEdt(sedt, input, 0, true);
}

void CSkeletonCouprierZour::MedialAxis(const IImage& sedt, IImage& medialAxis, std::int64_t minSquaredRadius,
                                       CProgressProxy& progress, bool computeLut) {
    const char* const function = "TELV::CSkeletonCouprierZour::MedialAxis";
    CheckType(sedt, IMAGE_GREY_32, c_szInGrey32, function, this);
    CheckType(medialAxis, IMAGE_BINARY_FG, c_szOutBinary, function, this);
    CheckSizes(sedt, medialAxis, function, this);
    CProgressProxy local;
    if (computeLut) {
        progress.AddChildProxyForOneStep(local);
        // Two halves again: building the table, then computing the axis.
        local.Start(2, c_szMaCaption);
        // Columns cover the squared radii below Rmax: one more than the
        // largest squared distance keeps the deepest voxels testable.
        const std::uint64_t maxRadius = CExactMedialAxis().ComputeMaxRadius(sedt);
        // If the largest squared distance is 25, the table gets 26 entries per column, for 0 to
        // 25.
        CExactMedialAxis::MedialAxis3dTable(Impl::TakeLutName(CExactMedialAxis::Lut(), ""), maxRadius + 1);
        if (local.IsCanceled()) {
            local.RemoveParent();
            return;
        }
        local.Step(1, nullptr);
    }
    // The empty name keeps the class-wide one, so this reads the table just written. Without
    // computeLut a table of that name must already exist and cover the largest squared distance of
    // this map, or the call throws.
    CExactMedialAxis().ExactMedialAxis(computeLut ? static_cast<IProgress&>(local) : static_cast<IProgress&>(progress),
                                       sedt, medialAxis, static_cast<std::uint64_t>(minSquaredRadius), "");
    if (computeLut) {
        local.Step(1, nullptr);
        local.RemoveParent();
    }
}

void CSkeletonCouprierZour::Bisector(const IImage& sedt, const IImage& medialAxis, IImage& bisector,
                                     CProgressProxy& progress, bool computeLut) {
    // The null pointer asks for the angles themselves, which ConstrainedSet compares with its own
    // minAngle later.
    RunBisector(sedt, medialAxis, bisector, progress, computeLut, nullptr);
}

void CSkeletonCouprierZour::ConstrainedSet(const IImage& medialAxis, const IImage& sedt, const IImage& bisector,
                                           IImage& constrainedSet, std::int64_t minRadius, float minAngle,
                                           CProgressProxy& progress) {
    const char* const function = "TELV::CSkeletonCouprierZour::ConstrainedSet";
    // The pixels are read with the widths of these types.
    CheckType(sedt, IMAGE_GREY_32, c_szInGrey32, function, this);
    CheckType(bisector, IMAGE_GREY_F, "Input image is not of type 'TELV::IMAGE_GREY_F' but of type '%1'.", function,
              this);
    CheckType(constrainedSet, IMAGE_BINARY_FG, c_szOutBinary, function, this);
    // The bytes are copied into a float because the row is handed over as bytes; memcpy needs no
    // alignment. An angle equal to minAngle passes, and a NaN fails the comparison, so its voxel
    // is left out.
    ConstrainedSetOf(medialAxis, sedt, bisector, constrainedSet, minRadius, progress, [minAngle](const unsigned char* p) {
        float b;
        std::memcpy(&b, p, 4);
        return b >= minAngle;
    });
}

void CSkeletonCouprierZour::EuclideanSkeleton(const IImage& input, const IImage& sedt, const IImage& medialAxis,
                                              IImage& output, const std::string& neighborhood,
                                              CProgressProxy& progress) {
    const char* const function = "TELV::CSkeletonCouprierZour::EuclideanSkeleton";
    // Resolved before the output is touched, so an unusable name leaves it unchanged.
    const int id = ResolveNeighborhood(neighborhood, input, function, this);
    {
        // The thinning works on the output in place and therefore starts from a copy of the whole
        // object.
        visitors::CCopy<unsigned char> copy;
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<unsigned char, const unsigned char>(output, input, copy, ops.Progress());
    }
    CEuclideanSkeleton thin;
    // Turns the id known at run time into the neighbourhood type that the template needs.
    // UltimateSkeleton has the same list, so a further neighbourhood needs a case in both.
    switch (id) {
        case 12: thin.EuclideanSkeleton<CNeighborhood3dDiffN6>(progress, sedt, medialAxis, output); break;
        case 15: thin.EuclideanSkeleton<CNeighborhood3dDiffN14_1>(progress, sedt, medialAxis, output); break;
        case 18: thin.EuclideanSkeleton<CNeighborhood3dDiffN14_2>(progress, sedt, medialAxis, output); break;
        case 21: thin.EuclideanSkeleton<CNeighborhood3dDiffN26>(progress, sedt, medialAxis, output); break;
        default: ThrowDispatch(neighborhood, function, this);
    }
}

void CSkeletonCouprierZour::UltimateSkeleton(const IImage& sedt, const IImage& constrainedSet, IImage& output,
                                             const std::string& neighborhood, CProgressProxy& progress) {
    const char* const function = "TELV::CSkeletonCouprierZour::UltimateSkeleton";
    const int id = ResolveNeighborhood(neighborhood, sedt, function, this);
    // Nothing is copied into the output here, unlike in EuclideanSkeleton: it is handed on with
    // what it holds, which in the pipeline is the Euclidean skeleton.
    CUltimateSkeleton thin;
    switch (id) {
        case 12: thin.UltimateSkeleton<CNeighborhood3dDiffN6>(progress, sedt, constrainedSet, output); break;
        case 15: thin.UltimateSkeleton<CNeighborhood3dDiffN14_1>(progress, sedt, constrainedSet, output); break;
        case 18: thin.UltimateSkeleton<CNeighborhood3dDiffN14_2>(progress, sedt, constrainedSet, output); break;
        case 21: thin.UltimateSkeleton<CNeighborhood3dDiffN26>(progress, sedt, constrainedSet, output); break;
        default: ThrowDispatch(neighborhood, function, this);
    }
}

void CSkeletonCouprierZour::RunSkeletonCouprierZour(const IImage& input, IImage& output,
                                                    const std::string& neighborhood, std::int64_t minRadius,
                                                    float minAngle, CProgressProxy& progress, bool computeLuts) {
    const char* const function = "TELV::CSkeletonCouprierZour::RunSkeletonCouprierZour";
    CheckType(input, IMAGE_BINARY_FG, c_szInBinary, function, this);
    CheckType(output, IMAGE_BINARY_FG, c_szOutBinary, function, this);
    CheckSizes(input, output, function, this);
    if (input.Size().Dim() != 3)
        throw CException(TELV_EXLOC(function, this), CString("Image dimension is not 3, dimension %1 is not supported.")
                                                         .Arg(static_cast<int>(input.Size().Dim()), 0)
                                                         .c_str());
    // The id is not used here. The call makes a wrong name or dimension fail before the long
    // stages rather than after them.
    ResolveNeighborhood(neighborhood, input, function, this);

    CProgressProxy child;
    progress.AddChildProxyForOneStep(child);
    child.Start(6, "Skeleton");
    // Covers the early returns after a cancel and any throw from a stage.
    struct CDetach {
        CProgressProxy& p;
        ~CDetach() { p.RemoveParent(); }
    } detach{child};
    const CSize& size = input.Size();
    // Held by pointer so that a stage's memory can be given back before the function ends, as is
    // done with the constrained set.
    auto sedt = std::make_unique<CStageImage>(IMAGE_GREY_32, size);
    SquaredEdt(input, **sedt, child);
    // A cancelled stage leaves its image unfinished, so no later stage may read it. The output is
    // first written by the Euclidean thinning; a cancel before that leaves it as the caller passed
    // it.
    if (child.IsCanceled()) return;
    child.Step(1, nullptr);

    auto axis = std::make_unique<CStageImage>(IMAGE_BINARY_FG, size);
    const std::uint32_t m = static_cast<std::uint32_t>(static_cast<std::uint64_t>(minRadius));
    // The medial axis takes a squared radius, so a minRadius of 3 is handed on as 9.
    MedialAxis(**sedt, **axis, static_cast<std::int64_t>(m * m), child, computeLuts);
    if (child.IsCanceled()) return;
    child.Step(1, nullptr);

    // The bisector values are needed only as "reaches minAngle": the
    // constrained set's image takes those bits and then the set itself.
    auto constrained = std::make_unique<CStageImage>(IMAGE_BINARY_FG, size);
    RunBisector(**sedt, **axis, **constrained, child, computeLuts, &minAngle);
    if (child.IsCanceled()) return;
    child.Step(1, nullptr);

    // One image is both the bisector input and the output. This works because each voxel's flag is
    // read before the same voxel is written, and no other voxel is looked at.
    ConstrainedSetOf(**axis, **sedt, **constrained, **constrained, minRadius, child,
                     [](const unsigned char* p) { return *p != 0; });
    if (child.IsCanceled()) return;
    child.Step(1, nullptr);

    // The axis image carries the constrained set through the Euclidean
    // thinning (2 on the set, 1 on the rest of the axis; the thinning marks
    // every value but 0), so that the set's own image is not held beside the
    // thinning's picture and queue; then it becomes the set itself.
    ForEachLinePair<unsigned char, unsigned char>(
        **constrained, **axis, [](const unsigned char* c, std::int64_t cs, unsigned char* a, std::int64_t as, std::int64_t n) {
            // An axis voxel in the set becomes 2, an axis voxel outside it 1, and the rest stays
            // 0. The set was built from axis voxels only, so no member is lost by testing the axis
            // first.
            for (std::int64_t x = 0; x < n; ++x)
                a[x * as] = static_cast<unsigned char>(a[x * as] == 0 ? 0 : c[x * cs] != 0 ? 2 : 1);
        });
    // Possible only now that the axis image carries the set.
    constrained.reset();
    EuclideanSkeleton(input, **sedt, **axis, output, neighborhood, child);
    if (child.IsCanceled()) return;
    child.Step(1, nullptr);

    // Must wait until the Euclidean thinning is done, since that needs the whole axis. Here 2
    // becomes 1 and the plain axis voxels, 1, become 0, which leaves exactly the constrained set
    // for the last stage.
    ForEachLineWritable<unsigned char>(**axis, [](unsigned char* a, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
        for (std::int64_t x = 0; x < n; ++x) a[x * step] = a[x * step] == 2 ? 1 : 0;
    });
    // Continues on the output of the previous thinning, with the axis image now standing for the
    // constrained set.
    UltimateSkeleton(**sedt, **axis, output, neighborhood, child);
    if (child.IsCanceled()) return;
    child.Step(1, nullptr);
}

}  // namespace TELV
