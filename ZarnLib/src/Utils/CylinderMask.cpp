/*
 * Blanks the voxels outside a cylinder that is described by a record in the image's own meta
 * information. The setters and CopyMetaInfo only write that record; no pixel changes until
 * MaskImageWithMetaInfoCylinder is called. That call rasterises the circle once with BuildSlice
 * and applies the resulting 2-D mask along the whole axis through DoMaskImage. The orientation of
 * the slice is the contract between those two: u and v are chosen per axis in BuildSlice, and the
 * indexing in DoMaskImage has to match.
 */
#include "ZarnUtils/CylinderMask.h"

#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

namespace {

// True only when the entry exists and has exactly this kind; no conversion is tried, so a number
// stored as text is refused.
bool HasKind(const CValueMap& m, const char* key, CValue::EnValType kind) {
    const CValue* v = m.Entry(CValue_Key(key), false);
    return v != nullptr && v->GenericType() == kind;
}

// Removes the slice entry from the nested meta map and does nothing when the image has no such
// map.
void DropSlice(CImage& image) {
    CValue* meta = image.Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagMeta), false);
    if (meta != nullptr && meta->GenericType() == CValue::VALTYPE_MAP) meta->Map()->RemoveEntry(CValue_Key(CCylinderMask::c_sSlice));
}

// Rows between two progress steps on a plane image (a volume steps per slice).
constexpr std::int64_t c_nRowsPerStep = 64;

// Overwrites the pixels whose slice byte is 0. T must be the pixel type of the image, because rows
// are addressed in bytes and cast to T. The extents must be positive, since the region ends at
// extent - 1.
template <class T>
void DoMaskImage(CImage& image, const CCylinderMask::Slice& slice, T value, IProgress& progress) {
    const CSize& size = image.Size();
    const std::int64_t nx = size[0], ny = size[1], nz = size[2];
    CAcquiredRegion region(image, CPos(0, 0, 0), CPos(nx - 1, ny - 1, nz - 1), IImage::IAccess::MODE_READWRITE);
    unsigned char* base = region->Ptr();
    if (base == nullptr)
        throw CException(TELV_EXLOC0("TELV::CylinderMaskImpl::DoMaskImage"), "unable to write to output image");
    const CSize stride = region->Stride();
    const std::uint8_t* in = slice.inside.data();
    // One step per slice, or per block of rows of a plane.
    const std::int64_t block = nz > 1 ? ny : c_nRowsPerStep;
    // Rounds up so that a partial last block counts. A plane of 200 rows gives (200 + 63) / 64 = 4
    // steps, reported at rows 64, 128 and 192 and after the last row. In a volume the block is a
    // full slice, which gives nz steps.
    const std::int64_t blocks = nz * ((ny + block - 1) / block);
    auto cancelled = [&] {
        if (progress.IsCanceled())
            throw CException(TELV_EXLOC0("TELV::CCylinderMask::MaskImageWithMetaInfoCylinder"), "The run was cancelled.");
    };
    // Asked before the first write, so a run cancelled in advance leaves the pixels as they were.
    cancelled();
    progress.Start(static_cast<int>(blocks), "Masking ...");
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y) {
            if (y > 0 && y % block == 0) {
                progress.Step(1, nullptr);
                cancelled();
            }
            unsigned char* row = base + y * stride[1] + z * stride[2];
            // Across the x axis the slice is indexed by (y, z), so one byte decides a whole row.
            // In the other cases x is the fast slice coordinate and a slice line is tested pixel
            // by pixel, picked by z for axis Y and by y for axis Z.
            if (slice.axis == 'X') {
                if (!in[y + z * slice.u])
                    for (std::int64_t x = 0; x < nx; ++x) *reinterpret_cast<T*>(row + x * stride[0]) = value;
            } else {
                const std::uint8_t* line = slice.axis == 'Y' ? in + z * slice.u : in + y * slice.u;
                for (std::int64_t x = 0; x < nx; ++x)
                    if (!line[x]) *reinterpret_cast<T*>(row + x * stride[0]) = value;
            }
            if (y + 1 == ny) {
                progress.Step(1, nullptr);
                cancelled();
            }
        }
    progress.Finish();
}

}  // namespace

CCylinderMask::CCylinderMask(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CCylinderMask::~CCylinderMask() = default;

void CCylinderMask::SetCylinderParameters(CImage& image, CString axis, double s, double t, double radius) {
    CValueMap record;
    record.SetEntry(CValue_Key("axis"), new CValueString(axis));
    record.SetEntry(CValue_Key("s"), new CValueDouble(s));
    record.SetEntry(CValue_Key("t"), new CValueDouble(t));
    record.SetEntry(CValue_Key("radius"), new CValueDouble(radius));
    CZarnHeaderTools::SetMetaInfo(image, c_sParameters, record);
    DropSlice(image);
}

// The kinds are tested first because BuildSlice later reads these entries as doubles and text. The
// map is stored as given, including further entries.
void CCylinderMask::SetCylinderParameters(CImage& image, const CValueMap& parameters) {
    if (!HasKind(parameters, "s", CValue::VALTYPE_DOUBLE) || !HasKind(parameters, "t", CValue::VALTYPE_DOUBLE) ||
        !HasKind(parameters, "radius", CValue::VALTYPE_DOUBLE) ||
        !HasKind(parameters, "axis", CValue::VALTYPE_STRING))
        return;
    CZarnHeaderTools::SetMetaInfo(image, c_sParameters, parameters);
    DropSlice(image);
}

// Without a record in the source the target is not touched, and a record it already has stays.
bool CCylinderMask::CopyMetaInfo(const CImage& source, CImage& target) {
    CValueMap record;
    if (!CZarnHeaderTools::GetMetaInfo(source, c_sParameters, record)) return false;
    CZarnHeaderTools::SetMetaInfo(target, c_sParameters, record);
    return true;
}

// Rasterises the circle for the extents of this image, so the result must not be used with an
// image of another size.
CCylinderMask::Slice CCylinderMask::BuildSlice(const CImage& image) {
    Slice slice;
    CValueMap record;
    if (!CZarnHeaderTools::GetMetaInfo(image, c_sParameters, record)) return slice;
    slice.present = true;
    const std::string axisText = record.Entry(CValue_Key("axis"), true)->String().c_str();
    slice.axis = axisText.at(0);
    if (slice.axis != 'X' && slice.axis != 'Y') slice.axis = 'Z';
    const double s = record.Entry(CValue_Key("s"), true)->Double();
    const double t = record.Entry(CValue_Key("t"), true)->Double();
    const double radius = record.Entry(CValue_Key("radius"), true)->Double();
    const CSize& size = image.Size();
    // The slice spans (y, z) for X, (x, z) for Y and (x, y) for Z; s is measured along the first
    // of the two and t along the second.
    slice.u = slice.axis == 'X' ? size[1] : size[0];
    slice.v = slice.axis == 'Z' ? size[1] : size[2];
    slice.inside.assign(static_cast<std::size_t>(slice.u * slice.v), 0);
    const double r2 = radius * radius;
    for (std::int64_t b = 0; b < slice.v; ++b)
        for (std::int64_t a = 0; a < slice.u; ++a) {
            const double da = double(a) - s, db = double(b) - t;
            // The comparison is strict, so the rim is outside: with s = t = 10 and radius 5, (15,
            // 10) gives 25 > 25 and is masked, while (13, 13) gives 25 > 18 and is kept. Only the
            // square of the radius counts, so its sign has no effect.
            slice.inside[static_cast<std::size_t>(a + b * slice.u)] = r2 > da * da + db * db ? 1 : 0;
        }
    return slice;
}

// The slice is built only for the exceptions a broken record raises. When one is thrown, the old
// slice entry is still there.
void CCylinderMask::SetCylinderSlice(CImage& image) {
    (void)BuildSlice(image);
    DropSlice(image);
}

// The slice entry is dropped even when there is no record and no pixel changes. The record is read
// before the extents are tested, so a broken one throws for an empty image too.
void CCylinderMask::MaskImageWithMetaInfoCylinder(CImage& image, double value) {
    DropSlice(image);
    const Slice slice = BuildSlice(image);
    if (!slice.present) return;
    if (image.Size()[0] <= 0 || image.Size()[1] <= 0 || image.Size()[2] <= 0) return;
    const auto whole = static_cast<std::int64_t>(value);  // truncated toward zero
    if (image.Type() == IMAGE_BINARY_FG) {
        DoMaskImage<std::uint8_t>(image, slice, static_cast<std::uint8_t>(whole), Progress());
        return;
    }
    DispatchPixelType<PixelTypes::Grey>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // Floating-point pixels keep the fraction. Integer pixels take the truncated value
            // modulo their range: for 8 bits 3.9 becomes 3, 300 becomes 44 and -1 becomes 255.
            if constexpr (std::is_floating_point_v<T>)
                DoMaskImage<T>(image, slice, static_cast<T>(value), Progress());
            else
                DoMaskImage<T>(image, slice, static_cast<T>(static_cast<std::uint64_t>(whole)), Progress());
        },
        "CCylinderMask::MaskImageWithMetaInfoCylinder");
}

}  // namespace TELV
