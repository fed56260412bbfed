// The one place where the core's validator factory reaches the image library:
// CValidator::CreateValidator hands every pointer-valued description here.

#include <memory>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CValidator.h"
#include "korlib2core/System/IValidatorInterface.h"

namespace TELV::Impl {

// The image validator is a plug-in of the image library; an object of another
// class gives no validator. The factory's own errors pass through.
IValidatorInterface* CreateImageValidator() {
    std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, "korlib2image::ImageValidator", nullptr));
    if (auto* validator = dynamic_cast<IValidatorInterface*>(object.get())) {
        object.release();
        return validator;
    }
    return nullptr;
}

}  // namespace TELV::Impl
