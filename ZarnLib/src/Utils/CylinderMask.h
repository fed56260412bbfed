// Restricts volume images to a circular cylinder parallel to one image axis.
//
// The cylinder is a record in the image's meta information
// ("cylinderMaskParameters": "axis" text whose first character 'X' or 'Y'
// selects that axis, any other the z axis; "s", "t" the circle centre in the
// plane across the axis; "radius"), so it travels with the image. Coordinates
// are voxel indices; a voxel is inside when (a - s)^2 + (b - t)^2 < radius^2.
//
// The 2-D mask slice is built from the record for every masking and owned by
// that call: no slice is kept in the image's attributes, so none can dangle,
// leak, be shared between images of other extents or come back from a file.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"

namespace TELV {

class CValueMap;

class CCylinderMask : public CAlgorithm {
public:
    static constexpr const char* c_sParameters = "cylinderMaskParameters";
    // The key under which earlier versions cached a slice pointer; such an
    // entry is removed whenever the record is set or the mask is applied.
    static constexpr const char* c_sSlice = "cylinderMaskSlice";

    explicit CCylinderMask(const char* name = nullptr, const IObject* parent = nullptr);
    ~CCylinderMask() override;

    void SetCylinderParameters(CImage& image, CString axis, double s, double t, double radius);
    // Stores the caller's map when it holds doubles "s", "t", "radius" and a
    // text "axis"; otherwise does nothing.
    void SetCylinderParameters(CImage& image, const CValueMap& parameters);
    // Checks the image's record (a missing entry throws the value map's
    // exception, an empty axis text std::out_of_range) and drops a stale slice entry.
    void SetCylinderSlice(CImage& image);
    // Copies the record; true when the source has one.
    bool CopyMetaInfo(const CImage& source, CImage& target);
    // Writes value into every voxel outside the cylinder; an image without a
    // record is left unchanged. Pixel types GREY_F, GREY_32, GREY_16, GREY_8
    // and BINARY_FG; others throw "Image type %1 not supported.". The
    // algorithm's progress gets one step per slice (per 64 rows of a plane)
    // and is asked before the first and after every step whether to stop: a
    // cancelled masking throws CException "The run was cancelled." and
    // leaves the image partly masked.
    void MaskImageWithMetaInfoCylinder(CImage& image, double value);

    // The slice of an image of the given size: u * v bytes, a fastest, 1 inside.
    struct Slice {
        bool present = false;  // the image has a record
        char axis = 'Z';
        std::int64_t u = 0, v = 0;
        std::vector<std::uint8_t> inside;
    };
    // present is false when the image has no record.
    static Slice BuildSlice(const CImage& image);
};

}  // namespace TELV
