// Labeling data: the record, its value map and the extraction from a label
// image (see the header).
#include "Xelo/Algorithm/Labeling/LabelingData.h"

#include <memory>
#include <string>

#include "korlib2algo/Measurement/LabelBoxes.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {

// Set looks these keys up exactly as GetValueMapGeneral writes them, so a changed spelling makes
// maps stored earlier unreadable.
const char* const c_szNoOfLabels = "no. of labels";
const char* const c_szMaxLabel = "maximum label";
const char* const c_szDim = "dim";

// A label count or a 64-bit number as a map value: its low 32 bits.
TELV::CValue* Long(std::uint64_t v) { return new TELV::CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(v))); }
// Signed sizes and offsets take the same way through the low 32 bits. An offset of -1 becomes
// 0xFFFFFFFF, is stored as the 32-bit value -1 and comes back from ReadLong as -1.
TELV::CValue* Long(std::int64_t v) { return Long(static_cast<std::uint64_t>(v)); }

// The path may lead through nested maps, as in "object 3/size/x". The 32-bit value is widened to
// 64 bits with its sign.
std::int64_t ReadLong(const TELV::CValueMap& map, const std::string& path) {
    return static_cast<std::int64_t>(map.Entry(TELV::CValue_Key(path), true)->Long());
}

}  // namespace

// Pads the label with zeros to the digit count of maxLabel, so that the keys of one record sort as
// text in label order: label 7 with maxLabel 120 gives "object 007". Writer and reader must pass
// the same maxLabel, or the keys do not match.
std::string StLabelingData::ObjectKey(std::uint64_t label, std::uint64_t maxLabel) {
    std::size_t digits = 1;
    for (std::uint64_t m = maxLabel; m >= 10; m /= 10) ++digits;
    std::string number = std::to_string(label);
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    return "object " + number;
}

bool StLabelingData::operator==(const StLabelingData& o) const {
    return uDim == o.uDim && uNoOfLabels == o.uNoOfLabels && uMaxLabel == o.uMaxLabel && vNoOfPixels == o.vNoOfPixels &&
           vBoxSizeX == o.vBoxSizeX && vBoxSizeY == o.vBoxSizeY && vBoxSizeZ == o.vBoxSizeZ &&
           vBoxOffsetX == o.vBoxOffsetX && vBoxOffsetY == o.vBoxOffsetY && vBoxOffsetZ == o.vBoxOffsetZ &&
           vOnBorder == o.vOnBorder;
}

// The largest label is n - 1 because label 0, the background, counts too. For n = 0 it wraps to
// 0xFFFFFFFF, so loops over labels must also check the length of the sequences. Entries already
// there keep their values and only added ones start at 0 or false; a caller who wants a fresh
// record clears the sequences first.
void StLabelingData::Resize(std::uint32_t n) {
    uNoOfLabels = n;
    uMaxLabel = n - 1;
    vNoOfPixels.resize(n, 0);
    vBoxSizeX.resize(n, 0);
    vBoxSizeY.resize(n, 0);
    vBoxSizeZ.resize(n, 0);
    vBoxOffsetX.resize(n, 0);
    vBoxOffsetY.resize(n, 0);
    vBoxOffsetZ.resize(n, 0);
    vOnBorder.resize(n, false);
}

void StLabelingData::GetValueMapGeneral(TELV::CValueMap& map) const {
    map.SetEntry(TELV::CValue_Key(c_szNoOfLabels), Long(std::uint64_t{uNoOfLabels}));
    map.SetEntry(TELV::CValue_Key(c_szMaxLabel), Long(std::uint64_t{uMaxLabel}));
    map.SetEntry(TELV::CValue_Key(c_szDim), Long(std::uint64_t{uDim}));
}

// Writes one label straight into the top-level map by full path, such as "Objects/object
// 3/size/x". A label out of range or without pixels leaves the map untouched.
void StLabelingData::GetValueMapOfObject(std::uint32_t label, TELV::CValueMap& map) const {
    if (label > uMaxLabel || label >= vNoOfPixels.size()) return;
    if (vNoOfPixels[label] == 0) return;
    const std::string prefix = std::string(CExtractorLabelData::KeyToLabelData()) + "/" + ObjectKey(label, uMaxLabel) + "/";
    auto set = [&](const char* key, TELV::CValue* value) { map.SetEntry(TELV::CValue_Key(prefix + key), value); };
    const std::string name = label == 0 ? std::string("Background") : std::to_string(label);
    set("object", new TELV::CValueString(name.c_str(), name.size()));
    set(uDim == 3 ? "no. of voxels" : "no. of pixels", Long(vNoOfPixels[label]));
    // The cases fall through from the highest axis down: dimension 3 writes z, y and x, dimension
    // 2 writes y and x, dimension 1 only x.
    switch (uDim) {
        case 3:
            set("size/z", Long(vBoxSizeZ[label]));
            set("offset/z", Long(vBoxOffsetZ[label]));
            [[fallthrough]];
        case 2:
            set("size/y", Long(vBoxSizeY[label]));
            set("offset/y", Long(vBoxOffsetY[label]));
            [[fallthrough]];
        case 1:
            set("size/x", Long(vBoxSizeX[label]));
            set("offset/x", Long(vBoxOffsetX[label]));
            break;
        default:
            throw XELO_EXCEPTION("Xelo::StLabelingData::GetValueMapOfObject")("unsupported dimension '")(
                static_cast<std::int32_t>(uDim))("', only 1, 2 or 3 is supported.");
    }
    set("on border", new TELV::CValueBool(vOnBorder[label]));
}

// Builds the entries of one label with keys relative to the label's own map, using real submaps
// for size and offset where GetValueMapOfObject uses paths. The two must list the same keys. False
// means that the label has no pixels or is out of range, and that nothing was written.
bool StLabelingData::FillObjectMap(std::uint32_t label, TELV::CValueMap& object) const {
    if (label > uMaxLabel || label >= vNoOfPixels.size() || vNoOfPixels[label] == 0) return false;
    // Checked before the first entry is set, so a refused dimension leaves the object empty. Below
    // this point the dimension is 1, 2 or 3, which is why x needs no test.
    if (uDim < 1 || uDim > 3)
        throw XELO_EXCEPTION("Xelo::StLabelingData::GetValueMapOfObject")("unsupported dimension '")(
            static_cast<std::int32_t>(uDim))("', only 1, 2 or 3 is supported.");
    const std::string name = label == 0 ? std::string("Background") : std::to_string(label);
    object.SetEntry(TELV::CValue_Key("object"), new TELV::CValueString(name.c_str(), name.size()));
    object.SetEntry(TELV::CValue_Key(uDim == 3 ? "no. of voxels" : "no. of pixels"), Long(vNoOfPixels[label]));
    // The submaps are attached while still empty and filled afterwards through the kept pointers.
    // This relies on SetEntry holding the very object it is given.
    auto* size = new TELV::CValueMap();
    object.SetEntry(TELV::CValue_Key("size"), size);
    auto* offset = new TELV::CValueMap();
    object.SetEntry(TELV::CValue_Key("offset"), offset);
    if (uDim == 3) {
        size->SetEntry(TELV::CValue_Key("z"), Long(vBoxSizeZ[label]));
        offset->SetEntry(TELV::CValue_Key("z"), Long(vBoxOffsetZ[label]));
    }
    if (uDim >= 2) {
        size->SetEntry(TELV::CValue_Key("y"), Long(vBoxSizeY[label]));
        offset->SetEntry(TELV::CValue_Key("y"), Long(vBoxOffsetY[label]));
    }
    size->SetEntry(TELV::CValue_Key("x"), Long(vBoxSizeX[label]));
    offset->SetEntry(TELV::CValue_Key("x"), Long(vBoxOffsetX[label]));
    object.SetEntry(TELV::CValue_Key("on border"), new TELV::CValueBool(vOnBorder[label]));
    return true;
}

StLabelingData::operator TELV::CValueMap() const {
    TELV::CValueMap map;
    GetValueMapGeneral(map);
    // The same entries as GetValueMapOfObject for every label, each label's
    // map built on its own and handed over (a record sized for no label, its
    // maximum label all ones, lists none).
    std::unique_ptr<TELV::CValueMap> objects;
    // The counter has 64 bits because uMaxLabel may be 0xFFFFFFFF, which a 32-bit counter could
    // never exceed. In that case the length of the sequences ends the loop.
    for (std::uint64_t n = 0; n <= uMaxLabel && n < vNoOfPixels.size(); ++n) {
        auto object = std::make_unique<TELV::CValueMap>();
        if (!FillObjectMap(static_cast<std::uint32_t>(n), *object)) continue;
        // Made at the first label that has pixels, so a record without such a label gets no
        // objects entry at all rather than an empty map.
        if (!objects) objects = std::make_unique<TELV::CValueMap>();
        // The key keeps the label's own number, so skipped labels leave gaps and the others are
        // not renumbered.
        objects->SetEntry(TELV::CValue_Key(ObjectKey(n, uMaxLabel).c_str(), true, true), object.release());
    }
    if (objects) map.SetEntry(TELV::CValue_Key(CExtractorLabelData::KeyToLabelData()), objects.release());
    return map;
}

// Reads back a map in the form the conversion operator writes. Each label from 0 to the maximum
// must be listed, with all entries of its dimension. The checks run before the record is touched,
// so a map they refuse leaves it as it was. The number of labels must be present, but its value is
// not read: Resize sets it to the maximum label plus 1.
void StLabelingData::Set(const TELV::CValueMap& map) {
    static const char* const function = "Xelo::StLabelingData::Set";
    const char* const objects = CExtractorLabelData::KeyToLabelData();
    if (!map.HasEntry(TELV::CValue_Key(c_szNoOfLabels), typeid(TELV::CValueLong)))
        throw XELO_EXCEPTION(function)("map labels entry '%s' not found / not of type integer!", c_szNoOfLabels);
    if (!map.HasEntry(TELV::CValue_Key(c_szMaxLabel), typeid(TELV::CValueLong)))
        throw XELO_EXCEPTION(function)("map labels entry '%s' not found / not of type integer!", c_szMaxLabel);
    if (!map.HasEntry(TELV::CValue_Key(objects), typeid(TELV::CValueMap)))
        throw XELO_EXCEPTION(function)("map labels entry '%s' not found / not of type map!", objects);
    // A map without a dimension is read as 3-D and must then hold the z entries and "no. of
    // voxels".
    std::uint32_t dim = 3;
    if (map.HasEntry(TELV::CValue_Key(c_szDim), typeid(TELV::CValueLong))) {
        const std::int32_t d = map.Entry(TELV::CValue_Key(c_szDim), true)->Long();
        if (d < 1 || d > 3)
            throw XELO_EXCEPTION(function)("map labels entry '%s' contains invalid dimension ')", c_szDim)(d)(
                "', only 1, 2 or 3 is supported.");
        dim = static_cast<std::uint32_t>(d);
    }
    // A maximum label sizes eight sequences before the labels are read. A
    // negative one is refused; one beyond the listed objects leaves a label
    // unlisted, whose first entry is looked up before anything is sized (the
    // value model's missing-entry error, as the reading would give).
    const std::int32_t maxLabel = map.Entry(TELV::CValue_Key(c_szMaxLabel), true)->Long();
    if (maxLabel < 0)
        throw XELO_EXCEPTION(function)("map labels entry '%s' holds ", c_szMaxLabel)(maxLabel)(
            ": a negative maximum label is not supported.");
    const TELV::CValueMap& objectMap = *map.Entry(TELV::CValue_Key(objects), true)->Map();
    // Labels 0 to maxLabel need maxLabel + 1 objects. With a maximum of 5 and five objects listed,
    // 5 >= 5 holds and at least one label must be missing. The keys are padded for this maximum,
    // so an object stored with another number of digits counts as missing.
    if (static_cast<std::uint64_t>(maxLabel) >= objectMap.Size()) {
        const auto last = static_cast<std::uint32_t>(maxLabel);
        for (std::uint32_t n = 0; n <= last; ++n) {
            const std::string key = ObjectKey(n, last);
            if (!objectMap.HasEntry(TELV::CValue_Key(key)))
                objectMap.Entry(TELV::CValue_Key(key + "/" + (dim == 3 ? "no. of voxels" : "no. of pixels")), true);
        }
    }
    // The dimension is set before the reading loop, which chooses its keys and axes by it.
    uDim = dim;
    Resize(static_cast<std::uint32_t>(maxLabel) + 1);
    // The maximum came from a non-negative 32-bit signed value, so it is at most 2147483647 and n
    // cannot wrap before the loop ends.
    for (std::uint32_t n = 0; n <= uMaxLabel; ++n) {
        const std::string base = ObjectKey(n, uMaxLabel) + "/";
        vNoOfPixels[n] = static_cast<std::uint64_t>(ReadLong(objectMap, base + (uDim == 3 ? "no. of voxels" : "no. of pixels")));
        if (uDim == 3) {
            vBoxSizeZ[n] = ReadLong(objectMap, base + "size/z");
            vBoxOffsetZ[n] = ReadLong(objectMap, base + "offset/z");
        }
        if (uDim >= 2) {
            vBoxSizeY[n] = ReadLong(objectMap, base + "size/y");
            vBoxOffsetY[n] = ReadLong(objectMap, base + "offset/y");
        }
        vBoxSizeX[n] = ReadLong(objectMap, base + "size/x");
        vBoxOffsetX[n] = ReadLong(objectMap, base + "offset/x");
        vOnBorder[n] = objectMap.Entry(TELV::CValue_Key(base + "on border"), true)->Bool();
    }
}

// ---- Otsu threshold ---------------------------------------------------------------------------

std::uint64_t COtsu::CalculateThreshold(const std::vector<std::uint32_t>& h) {
    // Tries each split k into bins 0 to k - 1 and bins k to n - 1, and returns the k with the
    // largest variance between the two classes, that is, the first bin of the upper class. For h =
    // {4, 0, 0, 4} the total mean is 1.5; k = 1 gives class means 0 and 3 and a variance of 2.25.
    // k = 2 and k = 3 give the same value, so the result is 1.
    const std::size_t n = h.size();
    std::uint64_t total = 0;
    for (std::uint32_t c : h) total += c;
    std::vector<float> p(n);
    // With all counts 0 this divides 0 by 0 and gives NaN. It does no harm to the result, since
    // every split is then skipped for its empty lower class and 0 is returned.
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<float>(h[i]) / static_cast<float>(total);
    float meanTotal = 0;
    for (std::size_t i = 0; i < n; ++i) meanTotal += static_cast<float>(i) * p[i];
    float best = 0;
    std::uint64_t t = 0;
    for (std::size_t k = 1; k < n; ++k) {
        std::uint64_t c0 = 0, c1 = 0;
        for (std::size_t i = 0; i < k; ++i) c0 += h[i];
        // An empty lower class has no mean, but a larger k may still fill it, so the search goes
        // on.
        if (c0 == 0) continue;
        for (std::size_t i = k; i < n; ++i) c1 += h[i];
        // Once the upper class is empty it stays empty for every larger k, so the search can end.
        // A histogram with a single filled bin therefore yields 0.
        if (c1 == 0) break;
        float mean0 = 0, mean1 = 0;
        for (std::size_t i = 0; i < k; ++i)
            mean0 += static_cast<float>(h[i]) * static_cast<float>(i) / static_cast<float>(c0);
        for (std::size_t i = k; i < n; ++i)
            mean1 += static_cast<float>(h[i]) * static_cast<float>(i) / static_cast<float>(c1);
        // Summed bin by bin, this is each class's share of the pixels times the squared distance
        // of its mean from the total mean. The sums are in float, so regrouping the terms can
        // change the rounding and move the threshold where two splits nearly tie.
        float sigma = 0;
        for (std::size_t i = 0; i < k; ++i) sigma += (mean0 - meanTotal) * p[i] * (mean0 - meanTotal);
        for (std::size_t i = k; i < n; ++i) sigma += (mean1 - meanTotal) * p[i] * (mean1 - meanTotal);
        // The strict comparison keeps the lowest of several equally good splits.
        if (sigma > best) {
            best = sigma;
            t = k;
        }
    }
    return t;
}

// ---- extraction --------------------------------------------------------------------------------

const char* CExtractorLabelData::KeyToLabelData() {
    static const char* const szKeyToLabelData = "Objects";
    return szKeyToLabelData;
}

namespace {

// Collects pixel count and bounding box per label in one pass over pixels of type T, then turns
// them into the record. On a label value that is not accepted it returns false with the pixel's
// position in stop; r has not been changed by then.
template <class T>
bool ExtractTyped(std::uint32_t n, std::uint32_t dim, const std::int64_t extents[3], const std::int64_t strides[3],
                  const unsigned char* data, const std::int64_t offset[3], StLabelingData& r, std::int64_t stop[3]) {
    TELV::Algo::StLabelBoxes boxes;
    boxes.Reset(n, extents);
    // The label all ones would need a count of 2^32.
    if (!TELV::Algo::AccumulateLabelBoxes<T>(data, extents, strides, static_cast<int>(dim), boxes, 0xFFFFFFFEu)) {
        for (int a = 0; a < 3; ++a) stop[a] = boxes.stop[a];
        return false;
    }
    // The record is sized from the boxes after the pass, not from the n they were started with.
    const std::size_t labels = boxes.count.size();
    r.uDim = dim;
    r.uNoOfLabels = 0;
    r.uMaxLabel = 0xFFFFFFFFu;
    // Resize keeps existing entries, so the sequences are emptied first. Otherwise a reused record
    // would show old values for labels that have no pixels now.
    r.vNoOfPixels.clear();
    r.vBoxSizeX.clear();
    r.vBoxSizeY.clear();
    r.vBoxSizeZ.clear();
    r.vBoxOffsetX.clear();
    r.vBoxOffsetY.clear();
    r.vBoxOffsetZ.clear();
    r.vOnBorder.clear();
    r.Resize(static_cast<std::uint32_t>(labels));
    std::vector<std::int64_t>* size[3] = {&r.vBoxSizeX, &r.vBoxSizeY, &r.vBoxSizeZ};
    std::vector<std::int64_t>* off[3] = {&r.vBoxOffsetX, &r.vBoxOffsetY, &r.vBoxOffsetZ};
    for (std::size_t i = 0; i < labels; ++i) {
        r.vNoOfPixels[i] = boxes.count[i];
        if (boxes.count[i] == 0) {
            // Resize counted every label up to the largest; each one without pixels is taken off
            // again, while uMaxLabel stays. Labels 0 to 4 with label 2 absent give a count of 4
            // and a maximum of 4.
            --r.uNoOfLabels;
            continue;
        }
        bool border = false;
        for (std::uint32_t a = 0; a < 3; ++a) {
            if (a < dim) {
                // The bounds are inclusive and the border test uses positions within this image,
                // before the offset is added. With lo = 3, hi = 7, an extent of 8 and an offset of
                // 10, the size is 5, the reported offset 13, and the label lies on the border
                // because 7 is the last position.
                border = border || boxes.lo[a][i] == 0 || boxes.hi[a][i] == extents[a] - 1;
                (*size[a])[i] = boxes.hi[a][i] - boxes.lo[a][i] + 1;
                (*off[a])[i] = boxes.lo[a][i] + offset[a];
            } else {
                // Axes beyond the dimension keep the walk's start values.
                (*size[a])[i] = boxes.hi[a][i];
                (*off[a])[i] = boxes.lo[a][i];
            }
        }
        r.vOnBorder[i] = border;
    }
    return true;
}

}  // namespace

// Checks the image's attributes first, then the pixels. The record is written only after the whole
// pass has succeeded, so an exception from a check or from a refused label value leaves data as it
// was.
void CExtractorLabelData::Extract(const TELV::CImage& image, StLabelingData& data) {
    static const char* const function = "Xelo::CExtractorLabelData::Extract";
    std::string contentType;
    if (!TELV::CZarnHeaderTools::GetContentType(image, contentType) ||
        contentType != TELV::CZarnHeaderTools::c_sContentTypeLabeled.String())
        throw XELO_EXCEPTION(function)("image seems not to be a labeled image. attributes key '")(
            TELV::CZarnHeaderTools::c_sTagContentType.String())("' is missing or does not have the value '")(
            TELV::CZarnHeaderTools::c_sContentTypeLabeled.String())("'.");
    std::uint64_t count = 0;
    if (!TELV::CZarnHeaderTools::GetNumberOfLabels(image, count))
        throw XELO_EXCEPTION(function)("extracting label number failed. not a labelled image?");
    const auto n = static_cast<std::uint32_t>(count);
    // A label count sizes eight sequences: one that no image of this size can
    // need (all ones, the form of a negative count, or far beyond the pixel
    // count) is refused with the zero count.
    const TELV::CSize& s = image.Size();
    const std::uint32_t dim = static_cast<std::uint32_t>(s.Dim());
    // A missing axis gets extent 1 here and stride 0 below, so images of one and two dimensions go
    // through the same three-axis walk.
    const std::int64_t extents[3] = {s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1};
    const std::uint64_t pixels = static_cast<std::uint64_t>(extents[0] * extents[1] * extents[2]);
    // An image of 100 by 100 pixels may thus announce up to 75536 labels.
    if (n == 0 || n == 0xFFFFFFFFu || n > pixels + 65536)
        throw XELO_EXCEPTION(function)("invalid label number. (labels=")(n)(").");
    std::uint32_t o[3] = {0, 0, 0};
    // Without a stored offset the boxes are given relative to the image itself. All three values
    // are set back to 0, so none is used from a failed read.
    if (!TELV::CZarnHeaderTools::GetOffset(image, o[0], o[1], o[2])) o[0] = o[1] = o[2] = 0;
    const std::int64_t offset[3] = {o[0], o[1], o[2]};
    const std::int64_t strides[3] = {image.Stride().x, dim >= 2 ? image.Stride().y : 0, dim >= 3 ? image.Stride().z : 0};
    const unsigned char* pixelData = image.Access().Ptr();
    const TELV::IImage::CType& type = image.Type();
    std::int64_t stop[3] = {0, 0, 0};
    // Picks the instance of ExtractTyped for the pixel type. The fallback for other types throws,
    // so a false result can only mean a refused label value.
    const bool done = TELV::DispatchPixelTypeOr<TELV::PixelTypes::Labels>(
        type,
        [&](auto tag) {
            return ExtractTyped<typename decltype(tag)::type>(n, dim, extents, strides, pixelData, offset, data, stop);
        },
        [&]() -> bool {
            throw XELO_EXCEPTION(function)("invalid label image type '%s' (not mono nor gray 8/16/32 bit)",
                                           type.ToString());
        });
    if (!done)
        throw XELO_EXCEPTION(function)("invalid label value 4294967295 at (")(stop[0])(",")(stop[1])(",")(stop[2])(
            "): labels must stay below 4294967295.");
}

// The map is assigned only after the extraction has succeeded, and its earlier contents are
// replaced.
void CExtractorLabelData::Extract(const TELV::CImage& image, TELV::CValueMap& map) {
    StLabelingData data;
    Extract(image, data);
    map = static_cast<TELV::CValueMap>(data);
}

// Attaches the complete map, general entries included, to the image as features. The image is not
// changed when the extraction throws.
void CExtractorLabelData::Extract(TELV::CImage& image) {
    auto map = std::make_unique<TELV::CValueMap>();
    Extract(image, *map);
    TELV::CZarnHeaderTools::SetFeatures(image, KeyToLabelData(), *map);
}

}  // namespace Xelo
