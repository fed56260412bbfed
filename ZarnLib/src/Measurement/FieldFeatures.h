// Field features of binary 2-D and 3-D images: the intrinsic volumes of the
// foreground (pixel value 1 of an IMAGE_BINARY_FG image) with their
// densities, projections and direction distributions.
//
//   TELV::CFieldFeatures ff;
//   TELV::StFieldFeaturesData3d data;
//   ff.Calculate(volume, TELV::StFieldFeaturesData3d::StandardParameter(), data);
//   ff.Calculate(volume, parameter, TELV::CFieldFeatures::NullValueMap);  // map into the attributes
//
// Three stages, each public: counting (image -> configuration record, writes
// "is 3d" and the image's spacing into the parameter), features from counts
// (record of the parameter's dimension), and both in one call. The
// value-map overload stores under "Field Features" in the image's attributes
// when given NullValueMap itself (compared by address).
#pragma once

#include "ZarnBase/CAlgorithm.h"
#include "ZarnMeasurement/FieldFeaturesData.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

class IImage;

struct CFieldFeatures : public CAlgorithm {
    static CValueMap NullValueMap;
    static const char* const s_szTagFieldFeatures;              // "Field Features"
    static const char* s_szTagFieldFeaturesInImageAttributes;   // "Features/Field Features"

    explicit CFieldFeatures(const char* name = nullptr, const IObject* parent = nullptr);
    ~CFieldFeatures() override;

    void Calculate(const IImage& image, StFieldFeaturesParameter& parameter,
                   StNeighborConfiguration& configuration) const;
    void Calculate(const StNeighborConfiguration& configuration, const StFieldFeaturesParameter& parameter,
                   StFieldFeaturesData2d& data) const;
    void Calculate(const StNeighborConfiguration& configuration, const StFieldFeaturesParameter& parameter,
                   StFieldFeaturesData3d& data) const;
    void Calculate(const IImage& image, const StFieldFeaturesParameter& parameter, StFieldFeaturesData2d& data) const;
    void Calculate(const IImage& image, const StFieldFeaturesParameter& parameter, StFieldFeaturesData3d& data) const;
    void Calculate(IImage& image, const StFieldFeaturesParameter& parameter, CValueMap& map) const;
};

}  // namespace TELV
