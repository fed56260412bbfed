// The one place where the core's validator factory reaches the image library.
//
// ============================================================================
// INTEGRATION POINT (plug-in factory): CValidator::CreateValidator hands every
// pointer-valued description to this function. It must create the plug-in
// object "korlib2image::ImageValidator" through the plug-in factory,
//     IPluginObject* obj = GetPluginObject(nullptr, "korlib2image::ImageValidator", nullptr);
// and return it as a validator when it is one:
//     if (auto* v = dynamic_cast<IValidatorInterface*>(obj)) return v;
//     delete obj; return nullptr;
// letting the factory's own errors pass through. The plug-in factory is not
// part of the library yet, so until it is, pointer descriptions are refused
// with CExUnimp below.
// ============================================================================

#include "System/CException.h"
#include "System/CValidator.h"
#include "System/IValidatorInterface.h"

namespace TELV::Impl {

IValidatorInterface* CreateImageValidator() {
    throw CExUnimp("TELV::Impl::CreateImageValidator",
                   "the plug-in factory that creates korlib2image::ImageValidator is not available yet", nullptr);
}

}  // namespace TELV::Impl
