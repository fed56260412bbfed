// The parameter record of the field features: dimension, connectivity of
// the Euler number, the measured part of the image (whole image, cubical
// window, or cylinder/disc inside the window), edge treatment and spacing.
//
//   TELV::StFieldFeaturesParameter p;           // 3-D, N14.1, whole image, edge treatment
//   p.nMaskId = 1; p.dMaskRadius = 2.5;
//   if (!p.IsValid()) std::cout << p.GetInvalidityReason();
//   p.CheckValidity(nullptr);                   // throws CException with the reason
//   TELV::CValueMap m = p;                      // value-map form
//
// The rules are checked in a fixed order and the first broken one is
// reported: the neighbourhood (valid, full, of the record's dimension), a
// negative start, window sizes below 2, the mask id, the cylinder (height,
// height within the window, radius above 2), the spacings and their product.
#pragma once

#include <cstdint>
#include <string>

#include "ZarnBase/CTriple.h"
#include "korlib2core/System/CException.h"

namespace TELV {

class CValueMap;

struct StFieldFeaturesParameter {
    bool bIs3d = true;
    std::int32_t nNeighborhoodId = 15;
    std::int32_t nMaskId = 2;
    bool bEdgeTreatment = true;
    CTriple<double> vPixelSpacing{1.0, 1.0, 1.0};
    CTriple<long long> vFrom{0, 0, 0};
    CTriple<long long> vTo{2, 2, 2};
    CTriple<long long> vMaskCenter{1, 1, 1};
    long long nMaskHeight = 2;
    double dMaskRadius = 2.0;
    mutable std::string sInvalidityReason;

    StFieldFeaturesParameter() = default;
    StFieldFeaturesParameter(const StFieldFeaturesParameter&) = default;
    StFieldFeaturesParameter& operator=(const StFieldFeaturesParameter&) = default;
    ~StFieldFeaturesParameter() = default;

    bool IsValid() const;
    void CheckValidity(const Impl::StExLocation* location) const;
    const std::string& GetInvalidityReason() const { return sInvalidityReason; }
    operator CValueMap() const;

private:
    explicit StFieldFeaturesParameter(const CValueMap& map);
};

}  // namespace TELV
