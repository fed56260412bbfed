/*
 * Gathers pixel count, bounding box and border flag per label of a label image, and converts that
 * record to a value map and back. Extract checks the image's attributes and type, lets Scan
 * collect raw minima and maxima in a local record, turns these into offsets and sizes, and only
 * then hands the record over. The conversion operator writes general entries and one group per
 * occurring label; Set reads the same keys, so key names, label padding and dimension have to
 * agree on both sides. The vectors are indexed by label value and share one length.
 */
#include "ZarnMeasurement/LabelingData.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

namespace {

// Keeps the low 32 bits, so 3000000000 is stored as -1294967296; Set gets the voxel count back by
// casting through uint32_t.
CValueLong* Low32(std::int64_t v) { return new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(v))); }

// Pads to the digit count of the largest label: for 250, log10 gives 2.39, hence 3 digits, the
// format "object %03lu" and "object 007" for label 7. The same label gets another name under
// another maximum, so writer and reader must pass the same one. Zero is handled apart because its
// logarithm is not finite.
std::string ObjectName(std::uint32_t label, std::uint32_t maxLabel) {
    const unsigned digits = maxLabel == 0 ? 1u : static_cast<unsigned>(std::log10(double(maxLabel))) + 1u;
    const std::string format = CStringTools::Printf("%s %%0%ulu", "object", digits);
    return CStringTools::Printf(format.c_str(), static_cast<unsigned long>(label));
}

// The key depends on the dimension, so Set has to know the dimension before it can read a count.
const char* CountKey(std::uint32_t dim) { return dim == 3 ? "no. of voxels" : "no. of pixels"; }

// The largest slot count the extraction accepts for an image of that many pixels.
std::uint64_t SlotCap(std::uint64_t pixels) { return std::max<std::uint64_t>(pixels + 1, std::uint64_t(1) << 20); }

// Adds the pixels to the record run by run along x. While it runs, the vBoxSize vectors hold the
// largest coordinate seen, not a size, and nNoOfLabels is the number of slots; Extract converts
// both afterwards. Axes at or beyond d are left at their start values, and the border flags are
// not set here.
template <class T>
void Scan(const unsigned char* base, const std::int64_t n[3], const std::int64_t stride[3], int d,
          std::uint64_t pixels, StLabelingData& r) {
    // Checks the limit before any vector is resized. Only new slots get the fill values, so labels
    // already counted keep their data.
    auto grow = [&](std::uint64_t slots) {
        if (slots > SlotCap(pixels))
            throw CException(TELV_EXLOC0("TELV::CExtractorLabelData::Extract"),
                             CString("label %1 is far beyond the %2 pixels of the image.")
                                 .Arg(static_cast<unsigned long long>(slots - 1))
                                 .Arg(static_cast<unsigned long long>(pixels))
                                 .c_str());
        const std::size_t old = r.vNoOfVoxels.size();
        const std::size_t s = static_cast<std::size_t>(slots);
        r.vNoOfVoxels.resize(s, 0);
        r.vBoxSizeX.resize(s, 0);
        r.vBoxSizeY.resize(s, 0);
        r.vBoxSizeZ.resize(s, 0);
        // Offsets start one past the last coordinate, so the first pixel of a label lowers them.
        r.vBoxOffsetX.resize(s, n[0]);
        r.vBoxOffsetY.resize(s, n[1]);
        r.vBoxOffsetZ.resize(s, n[2]);
        r.vOnBorder.resize(s, false);
        (void)old;
    };
    grow(r.nNoOfLabels);
    for (std::int64_t z = 0; z < n[2]; ++z)
        for (std::int64_t y = 0; y < n[1]; ++y) {
            const unsigned char* row = base + z * stride[2] + y * stride[1];
            std::int64_t x = 0;
            while (x < n[0]) {
                const T v = *reinterpret_cast<const T*>(row + x * stride[0]);
                // The run of equal values from x on.
                std::int64_t e = x + 1;
                while (e < n[0] && *reinterpret_cast<const T*>(row + e * stride[0]) == v) ++e;
                // Widened to 64 bits so that label + 1 cannot wrap to 0 for a 32-bit label of
                // 4294967295.
                const std::uint64_t label = v;
                if (label >= r.nNoOfLabels) {
                    grow(label + 1);
                    r.nNoOfLabels = static_cast<std::uint32_t>(label + 1);
                    r.nMaxLabel = static_cast<std::uint32_t>(label);
                }
                const std::size_t i = static_cast<std::size_t>(label);
                // e is one past the run. For the row 5 5 5 0 the first run has x 0 and e 3: label
                // 5 gains 3 pixels, minimum 0 and maximum 2.
                r.vNoOfVoxels[i] += static_cast<std::uint64_t>(e - x);
                if (x < r.vBoxOffsetX[i]) r.vBoxOffsetX[i] = x;
                if (e - 1 > r.vBoxSizeX[i]) r.vBoxSizeX[i] = e - 1;
                if (d >= 2) {
                    if (y < r.vBoxOffsetY[i]) r.vBoxOffsetY[i] = y;
                    if (y > r.vBoxSizeY[i]) r.vBoxSizeY[i] = y;
                }
                if (d == 3) {
                    if (z < r.vBoxOffsetZ[i]) r.vBoxOffsetZ[i] = z;
                    if (z > r.vBoxSizeZ[i]) r.vBoxSizeZ[i] = z;
                }
                x = e;
            }
        }
}

}  // namespace

// Vectors compare by length as well as content, so records that differ only in trailing empty
// slots are unequal.
bool StLabelingData::operator==(const StLabelingData& o) const {
    return nDim == o.nDim && nNoOfLabels == o.nNoOfLabels && nMaxLabel == o.nMaxLabel && vNoOfVoxels == o.vNoOfVoxels &&
           vBoxSizeX == o.vBoxSizeX && vBoxSizeY == o.vBoxSizeY && vBoxSizeZ == o.vBoxSizeZ &&
           vBoxOffsetX == o.vBoxOffsetX && vBoxOffsetY == o.vBoxOffsetY && vBoxOffsetZ == o.vBoxOffsetZ &&
           vOnBorder == o.vOnBorder;
}

// With n 0 the maximum label would wrap to 4294967295, hence the lower limit of 1.
void StLabelingData::Resize(std::uint32_t n) {
    nNoOfLabels = n;
    nMaxLabel = n - 1;
    vNoOfVoxels.resize(n, 0);
    vBoxSizeX.resize(n, 0);
    vBoxSizeY.resize(n, 0);
    vBoxSizeZ.resize(n, 0);
    vBoxOffsetX.resize(n, 0);
    vBoxOffsetY.resize(n, 0);
    vBoxOffsetZ.resize(n, 0);
    vOnBorder.resize(n, false);
}

void StLabelingData::GetValueMapGeneral(CValueMap& map) const {
    map.SetEntry(CValue_Key("no. of labels"), Low32(nNoOfLabels));
    map.SetEntry(CValue_Key("maximum label"), Low32(nMaxLabel));
    map.SetEntry(CValue_Key("dim"), Low32(nDim));
}

// Writes nothing for a label that is out of range or has no pixels, so the map lists occurring
// labels only. The slashes in the keys form a path, giving entries such as "Objects/object
// 007/size/x".
void StLabelingData::GetValueMapOfObject(std::uint32_t label, CValueMap& map) const {
    if (label > nMaxLabel || label >= vNoOfVoxels.size() || vNoOfVoxels[label] == 0) return;
    const std::string base = std::string(CExtractorLabelData::KeyToLabelData()) + "/" + ObjectName(label, nMaxLabel) + "/";
    const std::string text = label == 0 ? std::string("Background") : std::to_string(label);
    map.SetEntry(CValue_Key((base + "object").c_str()), new CValueString(text.c_str(), text.size()));
    map.SetEntry(CValue_Key((base + CountKey(nDim)).c_str()), Low32(static_cast<std::int64_t>(vNoOfVoxels[label])));
    if (nDim < 1 || nDim > 3)
        throw CException(TELV_EXLOC0("TELV::StLabelingData::GetValueMapOfObject"),
                         CString("unsupported dimension '%1', only 1, 2 or 3 is supported.").Arg(nDim).c_str());
    if (nDim == 3) {
        map.SetEntry(CValue_Key((base + "size/z").c_str()), Low32(vBoxSizeZ[label]));
        map.SetEntry(CValue_Key((base + "offset/z").c_str()), Low32(vBoxOffsetZ[label]));
    }
    if (nDim >= 2) {
        map.SetEntry(CValue_Key((base + "size/y").c_str()), Low32(vBoxSizeY[label]));
        map.SetEntry(CValue_Key((base + "offset/y").c_str()), Low32(vBoxOffsetY[label]));
    }
    map.SetEntry(CValue_Key((base + "size/x").c_str()), Low32(vBoxSizeX[label]));
    map.SetEntry(CValue_Key((base + "offset/x").c_str()), Low32(vBoxOffsetX[label]));
    map.SetEntry(CValue_Key((base + "on border").c_str()), new CValueBool(vOnBorder[label]));
}

StLabelingData::operator CValueMap() const {
    CValueMap map;
    GetValueMapGeneral(map);
    // A default record has nMaxLabel 0 but no slots, so there is no object to write. The counter
    // is 64-bit because a 32-bit one could never pass a maximum of 4294967295.
    if (!vNoOfVoxels.empty())
        for (std::uint64_t l = 0; l <= nMaxLabel; ++l) GetValueMapOfObject(static_cast<std::uint32_t>(l), map);
    return map;
}

// Checks the general entries and the number of objects before changing the record, so those errors
// leave it untouched.
void StLabelingData::Set(const CValueMap& map) {
    const char* const function = "TELV::StLabelingData::Set";
    auto integer = [&](const char* key) -> std::int32_t {
        const CValue* v = map.Entry(CValue_Key(key), false);
        if (v == nullptr || !map.HasEntry(CValue_Key(key), CValue::VALTYPE_LONG))
            throw CException(TELV_EXLOC0(function),
                             CString("map labels entry '%1' not found / not of type integer!").Arg(key).c_str());
        return v->Long();
    };
    const std::int32_t labels = integer("no. of labels");
    const std::int32_t maxLabel = integer("maximum label");
    const char* objectsKey = CExtractorLabelData::KeyToLabelData();
    if (!map.HasEntry(CValue_Key(objectsKey), CValue::VALTYPE_MAP))
        throw CException(TELV_EXLOC0(function),
                         CString("map labels entry '%1' not found / not of type map!").Arg(objectsKey).c_str());
    // A map without an integer "dim" entry is read as 3-D and so needs the voxel and z keys.
    std::uint32_t dim = 3;
    if (map.HasEntry(CValue_Key("dim"), CValue::VALTYPE_LONG)) {
        const std::int32_t d = map.Entry(CValue_Key("dim"), true)->Long();
        if (d < 1 || d > 3)
            throw CException(TELV_EXLOC0(function),
                             CString("map labels entry 'dim' has the invalid value '%1' (1, 2 or 3 expected).").Arg(d).c_str());
        dim = static_cast<std::uint32_t>(d);
    }
    if (maxLabel < 0)
        throw CException(TELV_EXLOC0(function),
                         CString("map labels entry 'maximum label' has the invalid value '%1'.").Arg(maxLabel).c_str());
    const CValueMap& objects = *map.Entry(CValue_Key(objectsKey), true)->Map();
    // Every label from 0 to the maximum needs its object map, so a maximum
    // label beyond the map's size cannot be read: name the first missing
    // object (the value model's missing-entry error) before sizing anything.
    if (std::uint64_t(objects.Size()) < std::uint64_t(maxLabel) + 1)
        for (std::uint64_t l = 0;; ++l)
            objects.Entry(CValue_Key((ObjectName(static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(maxLabel)) +
                                      "/" + CountKey(dim))
                                         .c_str()),
                          true);
    nDim = dim;
    Resize(static_cast<std::uint32_t>(maxLabel) + 1);
    // Has to follow Resize, which sets this to the slot count; the stored number of occurring
    // labels may be smaller.
    nNoOfLabels = static_cast<std::uint32_t>(labels);
    nMaxLabel = static_cast<std::uint32_t>(maxLabel);
    for (std::uint64_t l = 0; l <= nMaxLabel; ++l) {
        const std::string name = ObjectName(static_cast<std::uint32_t>(l), nMaxLabel) + "/";
        auto get = [&](const char* key) { return objects.Entry(CValue_Key((name + key).c_str()), true); };
        const std::size_t i = static_cast<std::size_t>(l);
        vNoOfVoxels[i] = static_cast<std::uint64_t>(static_cast<std::uint32_t>(get(CountKey(dim))->Long()));
        if (dim == 3) {
            vBoxSizeZ[i] = get("size/z")->Long();
            vBoxOffsetZ[i] = get("offset/z")->Long();
        }
        if (dim >= 2) {
            vBoxSizeY[i] = get("size/y")->Long();
            vBoxOffsetY[i] = get("offset/y")->Long();
        }
        vBoxSizeX[i] = get("size/x")->Long();
        vBoxOffsetX[i] = get("offset/x")->Long();
        vOnBorder[i] = get("on border")->Bool();
    }
}

// ---- extraction --------------------------------------------------------------------------------

const char* CExtractorLabelData::KeyToLabelData() {
    // Used at two levels: as the key of the object groups inside a record's map, and as the name
    // under which the whole map is stored in the image's features, where
    // CObjectFeatures::Calculate looks it up.
    static const char* const szKeyToLabelData = "Objects";
    return szKeyToLabelData;
}

void CExtractorLabelData::Extract(const CImage& image, StLabelingData& data) {
    const char* const function = "TELV::CExtractorLabelData::Extract";
    std::string contentType;
    bool labelled = false;
    // An exception while reading the attribute counts as not labelled, so the caller gets the one
    // message below.
    try {
        labelled = CZarnHeaderTools::GetContentType(image, contentType) &&
                   contentType == CZarnHeaderTools::c_sContentTypeLabeled.c_str();
    } catch (...) {
        labelled = false;
    }
    if (!labelled)
        throw CException(TELV_EXLOC0(function), CString("image seems not to be a labeled image. attributes key '%1' is "
                                                        "missing or does not have the value '%2'.")
                                                    .Arg(CZarnHeaderTools::c_sTagContentType)
                                                    .Arg(CZarnHeaderTools::c_sContentTypeLabeled)
                                                    .c_str());
    std::uint64_t n = 0;
    if (!CZarnHeaderTools::GetNumberOfLabels(image, n))
        throw CException(TELV_EXLOC0(function), "extracting label number failed. not a labelled image?");
    // Keeps n, and the largest label n - 1, within 32 bits for the casts below.
    if (n < 1 || n + 1 > 4294967295ull)
        throw CException(TELV_EXLOC0(function),
                         CString("invalid label number. (labels=%1).").Arg(static_cast<unsigned long long>(n)).c_str());
    std::uint32_t ox = 0, oy = 0, oz = 0;
    if (!CZarnHeaderTools::GetOffset(image, ox, oy, oz)) ox = oy = oz = 0;
    const CSize& size = image.Size();
    const int d = size.Dim();
    // Missing axes get extent 1 and stride 0, so the loops in Scan run once over them.
    const std::int64_t ext[3] = {size[0], d >= 2 ? size[1] : 1, d >= 3 ? size[2] : 1};
    const std::int64_t stride[3] = {image.Stride()[0], d >= 2 ? image.Stride()[1] : 0, d >= 3 ? image.Stride()[2] : 0};
    const IImage::CType& type = image.Type();
    if (!IsPixelTypeIn<PixelTypes::Labels>(type))
        throw CException(TELV_EXLOC0(function),
                         CString("invalid label image type '%1' (not mono nor gray 8/16/32 bit)").Arg(type.ToString()).c_str());
    const std::uint64_t pixels = static_cast<std::uint64_t>(ext[0] * ext[1] * ext[2]);
    // Refuses the count before Scan allocates for it. A 100 x 100 image may have max(10001,
    // 1048576) = 1048576 slots, so a count of 1048577 fails here.
    if (n > SlotCap(pixels))
        throw CException(TELV_EXLOC0(function), CString("label %1 is far beyond the %2 pixels of the image.")
                                                    .Arg(static_cast<unsigned long long>(n - 1))
                                                    .Arg(static_cast<unsigned long long>(pixels))
                                                    .c_str());
    StLabelingData r;
    r.nDim = static_cast<std::uint32_t>(d);
    r.nNoOfLabels = static_cast<std::uint32_t>(n);
    r.nMaxLabel = static_cast<std::uint32_t>(n - 1);
    const unsigned char* base = image.Buffer().Ptr();
    DispatchPixelType<PixelTypes::Labels>(type, [&](auto tag) {
        Scan<typename decltype(tag)::type>(base, ext, stride, d, pixels, r);
    }, function);
    const std::int64_t offset[3] = {ox, oy, oz};
    std::vector<std::int64_t>* lo[3] = {&r.vBoxOffsetX, &r.vBoxOffsetY, &r.vBoxOffsetZ};
    std::vector<std::int64_t>* hi[3] = {&r.vBoxSizeX, &r.vBoxSizeY, &r.vBoxSizeZ};
    // Runs over the slots, not nNoOfLabels, because that number drops by one for each empty slot
    // until it counts occurring labels. With 4 slots and pixels only for 0, 1 and 3 it ends at 3,
    // while nMaxLabel stays 3.
    for (std::size_t l = 0; l < r.vNoOfVoxels.size(); ++l) {
        if (r.vNoOfVoxels[l] == 0) {
            for (int a = 0; a < 3; ++a) (*lo[a])[l] = (*hi[a])[l] = 0;
            --r.nNoOfLabels;
            continue;
        }
        bool border = false;
        for (int a = 0; a < 3; ++a) {
            if (a >= d) {
                (*hi[a])[l] = 0;
                (*lo[a])[l] = 1;
                continue;
            }
            // The border test needs raw image coordinates, so it comes before the maximum becomes
            // a size and the offset is added. A label spanning x 3 to 7 with image offset 100 ends
            // with size 5 and offset 103; in an image 8 wide it is on the border, since 7 is the
            // last column.
            if ((*lo[a])[l] == 0 || (*hi[a])[l] == ext[a] - 1) border = true;
            (*hi[a])[l] = (*hi[a])[l] - (*lo[a])[l] + 1;
            (*lo[a])[l] += offset[a];
        }
        r.vOnBorder[l] = border;
    }
    // The caller's record changes only here, after everything that can throw.
    data = std::move(r);
}

void CExtractorLabelData::Extract(const CImage& image, CValueMap& map) {
    StLabelingData r;
    Extract(image, r);
    map = static_cast<CValueMap>(r);
}

void CExtractorLabelData::Extract(CImage& image) {
    StLabelingData r;
    Extract(static_cast<const CImage&>(image), r);
    // Reached only after a successful extraction, so a failed one leaves the image's attributes
    // unchanged.
    CZarnHeaderTools::SetFeatures(image, KeyToLabelData(), static_cast<CValueMap>(r));
}

}  // namespace TELV
