// The mode and pixel-type layers of the run chain (WatershedRunChain.h),
// compiled per neighbourhood by WatershedRunChain2d.cpp and
// WatershedRunChain3d.cpp.
#pragma once

#include <typeinfo>

#include "algpak_zarnlib/Watershed/WatershedRunChain.h"
#include "korlib2core/System/CException.h"
#include "ZarnBase/CProgressProxy.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2image/Image/IImage.h"
#include "ZarnSegmentation/Watershed.h"
#include "ZarnSegmentation/WatershedImpl.h"

namespace zarn {

template <class N, class R>
std::uint32_t WatershedByPixelType(const TELV::IImage& input, TELV::IImage& labels, const TELV::IImage* marker,
                                   R& record, TELV::IProgress* progress) {
    TELV::CWatershed algorithm;
    if (progress != nullptr) {
        auto* proxy = new TELV::CProgressProxy();
        proxy->SetParent(*progress);
        algorithm.SetProgress(proxy);
    }
    const std::type_info& t = input.Type().CppTypeInfo();
    if (t == typeid(unsigned char))
        return algorithm.Flood<N, unsigned char>(labels, input, marker, record);
    if (t == typeid(unsigned short))
        return algorithm.Flood<N, unsigned short>(labels, input, marker, record);
    if (t == typeid(unsigned int))
        return algorithm.Flood<N, unsigned int>(labels, input, marker, record);
    if (t == typeid(float))
        return algorithm.Flood<N, float>(labels, input, marker, record);
    throw TELV::CException("WatershedPlugin", "Image type not supported", nullptr);
}

template <class N>
std::uint32_t WatershedByFloodingMode(const TELV::IImage& input, TELV::IImage& labels, const TELV::IImage* marker,
                                      int mode, std::int32_t parameter, std::string& parameterText,
                                      TELV::IProgress* progress) {
    const std::uint32_t limit = static_cast<std::uint32_t>(parameter);
    const std::string number = TELV::CStringTools::toString(limit);
    switch (mode) {
        case 1: {
            parameterText = ",area=" + number;
            TELV::StAreaParameter record;
            record.limit = limit;
            return WatershedByPixelType<N>(input, labels, marker, record, progress);
        }
        case 2: {
            parameterText = ",height=" + number;
            TELV::StHeightParameter record;
            record.limit = limit;
            return WatershedByPixelType<N>(input, labels, marker, record, progress);
        }
        case 3: {
            parameterText = ",depth=" + number;
            TELV::StDepthParameter record;
            record.limit = limit;
            return WatershedByPixelType<N>(input, labels, marker, record, progress);
        }
        case 4: {
            TELV::StVolumeParameter record;
            record.limit = double(limit);
            return WatershedByPixelType<N>(input, labels, marker, record, progress);
        }
        default: {
            const TELV::CNoConstraint none;
            return WatershedByPixelType<N>(input, labels, marker, none, progress);
        }
    }
}

}  // namespace zarn
