// The object-size filter: selects the objects of a label image by volume,
// sphericity and position relative to the image border, from the object
// features that the object features tool stored in the image's attributes
// ("Features/Object Features"). It measures nothing itself: the constructor
// reads the features into per-label tables once; the filters then keep a
// label's pixels when the label passes the limits and set them to 0
// otherwise, and RenumberLabels makes the kept labels 1..k.
//
//   zarn::StObjectSizeParameters limits = zarn::StObjectSizeParameters::FromMap(parameters);
//   zarn::CObjectSizeAlgotithm filter(labels, limits);
//   filter.FilterLabels(labels, output);        // same size and type
//   std::uint32_t kept = filter.RenumberLabels(output);
//
// A slice preview filters runs of labels in place and reads the counts:
//
//   zarn::CObjectSizeAlgotithm filter(labels, zarn::StObjectSizeParameters());
//   filter.SetParameters(limits);               // recounts
//   filter.FilterLabelBuffer(slice, slice, n);  // 8-, 16- or 32-bit labels
//   filter.NumberOfRemainingObjects();
//
// Object types ("ObjectType"): 0 "all", 1 "border" (objects touching the
// image border), 2 "non-border", 3 "minus-sampled" (objects whose centre lies
// strictly inside the box spanned, per axis, by the nearest centres of the
// objects cut by the lower and by the upper face); any other id passes no
// object. Label 0 (background) never passes.
//
// The label count comes from the attributes, which may come from a file: the
// construction refuses a "maximum label" that the image's pixel type cannot
// hold (or, for 32-bit labels, that exceeds the largest label in the image)
// before it sizes any table, and an object entry beyond "maximum label".
// Pixels whose label lies beyond the tables are left unchanged by the
// filters; RenumberLabels refuses an image holding one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TELV {
class CImage;
class IImage;
class CValueMap;
}  // namespace TELV

namespace zarn {

struct EObjectType {
    enum Id : std::uint32_t { All = 0, Border = 1, NonBorder = 2, MinusSampled = 3 };
    // "all", "border", "non-border", "minus-sampled"; "invalid id" for any other.
    static const char* IdToString(std::uint32_t id);
};

// The limits of the filter; the field names are also the keys of the map form.
struct StObjectSizeParameters {
    std::uint32_t MinVolume = 0;           // voxels, inclusive
    std::uint32_t MaxVolume = 4294967295u; // voxels, inclusive
    std::uint32_t ObjectType = 0;          // EObjectType
    double MinSphericity = 0.0;            // inclusive
    double MaxSphericity = 1.0;            // inclusive

    // The five keys, each with its default when missing; the whole numbers
    // are read as 32-bit longs (so -1 gives 4294967295), the sphericities as
    // doubles. An entry of another kind raises the value model's error.
    static StObjectSizeParameters FromMap(const TELV::CValueMap& map);
    // A new map with the five keys (longs and doubles; the caller owns it).
    TELV::CValueMap* ToMap() const;
    // "vol=[0,4294967295),type=all,spher=[0,1)".
    std::string ToText() const;
};

class CObjectSizeAlgotithm {
public:
    // Reads the object features of the label image (see the header comment
    // for the checks). The parameters are kept; the counts start as "nothing
    // removed".
    CObjectSizeAlgotithm(const TELV::IImage& labels, const StObjectSizeParameters& parameters);
    CObjectSizeAlgotithm(const CObjectSizeAlgotithm& other) = default;
    CObjectSizeAlgotithm& operator=(const CObjectSizeAlgotithm& other) = default;

    // Stores the parameters, recounts; returns the number of removed objects.
    std::uint32_t SetParameters(const StObjectSizeParameters& parameters);
    const StObjectSizeParameters& Parameters() const { return m_parameters; }
    // Whether the label passes the limits; false for a label beyond the tables.
    bool IsLabelAccepted(std::uint32_t label) const;

    // out[i] = in[i] when it passes, else 0; elements at or beyond the number
    // of labels are not written. In and out may be the same buffer. Recounts
    // afterwards; does nothing at all with fewer than two labels.
    void FilterLabelBuffer(const std::uint8_t* in, std::uint8_t* out, std::uint64_t count);
    void FilterLabelBuffer(const std::uint16_t* in, std::uint16_t* out, std::uint64_t count);
    void FilterLabelBuffer(const std::uint32_t* in, std::uint32_t* out, std::uint64_t count);
    // The whole image into out: CException "CObjectSizeAlgotithm::FilterLabels"
    // "Image Sizes do not match!" or "Image Types do not match!" (sizes first);
    // element widths other than 1, 2 and 4 bytes do nothing.
    void FilterLabels(const TELV::IImage& in, TELV::IImage& out);
    // Kept labels become 1..k in the order of their values, everything else
    // 0; returns k (0 and nothing changed for other element widths). An image
    // holding a label at or beyond the number of labels is refused with
    // CException "CObjectSizeAlgotithm::RenumberLabels" before anything changes.
    std::uint32_t RenumberLabels(TELV::IImage& image);

    std::uint32_t NumberOfLabels() const { return m_nLabels; }
    std::uint32_t NumberOfObjects() const { return m_nObjects; }
    std::uint32_t MinObjectVolume() const { return m_nMinVolume; }
    std::uint32_t MaxObjectVolume() const { return m_nMaxVolume; }
    // Product of the spacing components / 9.999999999999999e-19, or 1.0.
    double VoxelVolume() const { return m_dVoxelVolume; }
    std::uint32_t NumberOfRemovedObjects() const { return m_nRemoved; }
    std::uint32_t NumberOfRemainingObjects() const { return m_nRemaining; }

    // Per-label tables, for tests and previews.
    std::uint32_t VoxelCount(std::uint32_t label) const { return label < m_nLabels ? m_voxels[label] : 0; }
    bool OnBorder(std::uint32_t label) const { return label < m_nLabels && m_onBorder[label]; }
    bool MinusSampled(std::uint32_t label) const { return label < m_nLabels && m_minusSampled[label]; }

    // The largest label of a label image (8-, 16- or 32-bit; 0 for another
    // element width or an image without pixels).
    static std::uint32_t LargestLabel(const TELV::IImage& labels);

private:
    template <class T>
    void Filter(const T* in, T* out, std::uint64_t count);
    void UpdateAccepted();

    std::uint32_t m_nLabels = 0;
    std::uint32_t m_nObjects = 0;
    std::vector<std::uint32_t> m_voxels;
    std::vector<char> m_onBorder;
    std::vector<double> m_sphericity;
    std::vector<char> m_minusSampled;
    std::uint32_t m_nMinVolume = 4294967295u;
    std::uint32_t m_nMaxVolume = 0;
    double m_dVoxelVolume = 1.0;
    StObjectSizeParameters m_parameters;
    std::uint32_t m_nRemoved = 0;
    std::uint32_t m_nRemaining = 0;
    // Whether each label passes the current parameters (kept in step with
    // them, so that the filters read one byte per pixel).
    std::vector<char> m_accepted;
};

}  // namespace zarn
