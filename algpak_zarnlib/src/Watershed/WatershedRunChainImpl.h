// The mode and pixel-type layers of the run chain (WatershedRunChain.h),
// compiled per neighbourhood by WatershedRunChain2d.cpp and
// WatershedRunChain3d.cpp.
#pragma once

#include <typeinfo>

#include "algpak_zarnlib/Watershed/WatershedRunChain.h"
#include "korlib2core/System/CException.h"
#include "ZarnBase/CProgressProxy.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/System/SampleDispatch.h"
#include "korlib2image/Image/IImage.h"
#include "ZarnSegmentation/Watershed.h"
#include "ZarnSegmentation/WatershedImpl.h"

namespace zarn {

// R is deduced from the record handed in: a limit record arrives as a mutable reference,
// CNoConstraint as a const one.
template <class N, class R>
std::uint32_t WatershedByPixelType(const TELV::IImage& input, TELV::IImage& labels, const TELV::IImage* marker,
                                   R& record, TELV::IProgress* progress) {
    TELV::CWatershed algorithm;
    if (progress != nullptr) {
        // Made only when there is a sink, since SetParent takes a reference and a null pointer
        // must not be dereferenced for it.
        auto* proxy = new TELV::CProgressProxy();
        proxy->SetParent(*progress);
        algorithm.SetProgress(proxy);
    }
    // By sample type: a binary input floods as 8-bit.
    return TELV::DispatchSampleType<TELV::SampleTypes::Grey>(
        input.Type().CppTypeInfo(),
        [&](auto tag) -> std::uint32_t {
            using T = typename decltype(tag)::type;
            // The tag carries the sample type as a compile-time type, so each pixel type gets its
            // own compiled flooding; the tag's value is not used.
            return algorithm.template Flood<N, T>(labels, input, marker, record);
        },
        []() -> std::uint32_t { throw TELV::CException("WatershedPlugin", "Image type not supported", nullptr); });
}

template <class N>
std::uint32_t WatershedByFloodingMode(const TELV::IImage& input, TELV::IImage& labels, const TELV::IImage* marker,
                                      int mode, std::int32_t parameter, std::string& parameterText,
                                      TELV::IProgress* progress) {
    // The conversion wraps: -1 becomes 4294967295, and the history shows that number too.
    const std::uint32_t limit = static_cast<std::uint32_t>(parameter);
    const std::string number = TELV::CStringTools::toString(limit);
    // Each mode picks a different record type, so the choice has to end in a separate call per
    // case and cannot be merged into one after the switch.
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
        // The only limit held as a double; parameterText stays untouched, so the caller's empty
        // text adds nothing to the history.
        case 4: {
            TELV::StVolumeParameter record;
            record.limit = double(limit);
            return WatershedByPixelType<N>(input, labels, marker, record, progress);
        }
        // Mode 0 lands here like any unknown mode; the limit is then ignored and parameterText
        // again stays as the caller passed it.
        default: {
            const TELV::CNoConstraint none;
            return WatershedByPixelType<N>(input, labels, marker, none, progress);
        }
    }
}

}  // namespace zarn
