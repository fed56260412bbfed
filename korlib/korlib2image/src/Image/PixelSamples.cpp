/*
 * Resolves a run-time sample type once into load and store functions instantiated for the same T,
 * so moving each sample needs no further dispatch.
 */
#include "korlib2image/Image/PixelSamples.h"

#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

StSampleCodec SampleCodecOf(const std::type_info& sample) {
    return DispatchSampleType<SampleTypes::Scalar>(
        sample,
        [](auto tag) {
            using T = typename decltype(tag)::type;
            return StSampleCodec{&LoadSample<T>, &StoreSample<T>};
        },
        [] { return StSampleCodec{}; });
}

}  // namespace TELV
