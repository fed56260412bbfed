/*
 * Runs the field feature calculation for a binary image in two steps: the image is counted into a
 * neighbourhood configuration record, then the features are derived from those counts. The work
 * itself is done by CFieldFeaturesImpl; the overloads here check type and dimension, settle the
 * parameter and chain the steps. Counting has to come first, because it writes the dimension and
 * spacing that the second step reads from the same parameter. The value map overload picks the
 * record by the image's dimension and converts it at the end.
 */
#include "ZarnMeasurement/FieldFeatures.h"

#include <memory>
#include <string>

#include "ZarnMeasurement/FieldFeaturesImpl.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

namespace {
const char* const c_szFunction = "TELV::CFieldFeatures::Calculate";
const std::string s_sFieldFeaturesInAttributes = std::string(CZarnHeaderTools::c_sTagFeatures.c_str()) + "/Field Features";
}  // namespace

// Serves as a marker: Calculate compares its address and, on a match, does not write to it.
CValueMap CFieldFeatures::NullValueMap;
const char* const CFieldFeatures::s_szTagFieldFeatures = "Field Features";
// Points into the buffer of s_sFieldFeaturesInAttributes. That string is defined higher up in this
// source file and so is constructed first; moved below this line, it would be read before it
// exists.
const char* CFieldFeatures::s_szTagFieldFeaturesInImageAttributes = s_sFieldFeaturesInAttributes.c_str();

CFieldFeatures::CFieldFeatures(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}
CFieldFeatures::~CFieldFeatures() = default;

void CFieldFeatures::Calculate(const IImage& image, StFieldFeaturesParameter& parameter,
                               StNeighborConfiguration& configuration) const {
    if (!(image.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC0(c_szFunction), CString("Invalid image type '%1', must be 'BINARY_FG'.")
                                                        .Arg(image.Type().ToString())
                                                        .c_str());
    const int d = image.Size().Dim();
    if (d != 2 && d != 3)
        throw CException(TELV_EXLOC0(c_szFunction),
                         CString("Invalid image dimension '%1', 2 or 3 expected.").Arg(d).c_str());
    parameter.bIs3d = d == 3;
    // Without a usable spacing the pixels count as unit sized. For a 2-D image this fallback
    // leaves z as it is.
    if (!CZarnHeaderTools::GetSpacing(image, parameter.vPixelSpacing.x, parameter.vPixelSpacing.y,
                                      parameter.vPixelSpacing.z)) {
        parameter.vPixelSpacing.x = parameter.vPixelSpacing.y = 1.0;
        if (d == 3) parameter.vPixelSpacing.z = 1.0;
    }
    const Impl::StExLocation where = TELV_EXLOC0(c_szFunction);
    // The check comes after dimension and spacing have been written, so it sees the values that
    // the counting will use.
    parameter.CheckValidity(&where);
    CFieldFeaturesImpl::GetNeighborhoodVector(image, parameter, 1, configuration, Progress());
}

void CFieldFeatures::Calculate(const StNeighborConfiguration& configuration, const StFieldFeaturesParameter& parameter,
                               StFieldFeaturesData2d& data) const {
    if (parameter.bIs3d) throw CException(TELV_EXLOC0(c_szFunction), "Dimension in parameters is not 2.");
    const Impl::StExLocation where = TELV_EXLOC0(c_szFunction);
    parameter.CheckValidity(&where);
    // Starting from a fresh record keeps results of an earlier call out of the new ones.
    data = StFieldFeaturesData2d(StFieldFeaturesData2d::StandardParameter());
    CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(configuration, parameter, data, &Progress());
}

void CFieldFeatures::Calculate(const StNeighborConfiguration& configuration, const StFieldFeaturesParameter& parameter,
                               StFieldFeaturesData3d& data) const {
    if (!parameter.bIs3d) throw CException(TELV_EXLOC0(c_szFunction), "Dimension in parameters is not 3.");
    const Impl::StExLocation where = TELV_EXLOC0(c_szFunction);
    parameter.CheckValidity(&where);
    data = StFieldFeaturesData3d(StFieldFeaturesData3d::StandardParameter());
    CFieldFeaturesImpl::GetFeaturesFromNeighborhoodVector(configuration, parameter, data, &Progress());
}

void CFieldFeatures::Calculate(const IImage& image, const StFieldFeaturesParameter& parameter,
                               StFieldFeaturesData2d& data) const {
    // Counting changes the parameter, so it works on a copy and the caller's stays as it was. The
    // second step must get this same copy. A 3-D image given with a 2-D record is counted first
    // and rejected by the second step.
    StFieldFeaturesParameter local(parameter);
    StNeighborConfiguration counts;
    Calculate(image, local, counts);
    Calculate(counts, local, data);
}

void CFieldFeatures::Calculate(const IImage& image, const StFieldFeaturesParameter& parameter,
                               StFieldFeaturesData3d& data) const {
    StFieldFeaturesParameter local(parameter);
    StNeighborConfiguration counts;
    Calculate(image, local, counts);
    Calculate(counts, local, data);
}

void CFieldFeatures::Calculate(IImage& image, const StFieldFeaturesParameter& parameter, CValueMap& map) const {
    const int d = image.Size().Dim();
    // The result is complete before anything is stored, so an exception in the calculation leaves
    // both the map and the image's attributes unchanged.
    std::unique_ptr<CValueMap> result;
    if (d == 2) {
        StFieldFeaturesData2d data(StFieldFeaturesData2d::StandardParameter());
        Calculate(static_cast<const IImage&>(image), parameter, data);
        result = std::make_unique<CValueMap>(static_cast<CValueMap>(data));
    } else if (d == 3) {
        StFieldFeaturesData3d data(StFieldFeaturesData3d::StandardParameter());
        Calculate(static_cast<const IImage&>(image), parameter, data);
        result = std::make_unique<CValueMap>(static_cast<CValueMap>(data));
    } else {
        throw CException(TELV_EXLOC0(c_szFunction), CString("Invalid image dimension '%1'.").Arg(d).c_str());
    }
    // release() hands the new map over to the attributes; in the other branch its content is
    // copied and the unique_ptr frees it.
    if (&map == &NullValueMap)
        image.Attributes().SetEntry(CValue_Key(s_szTagFieldFeatures), result.release());
    else
        map = *result;
}

}  // namespace TELV
