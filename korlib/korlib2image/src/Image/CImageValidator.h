// The validator of image-valued parameters.
#pragma once

#include <string>
#include <vector>

#include "korlib2core/System/IValidatorInterface.h"

namespace TELV {

// Accepts a value when it holds a CImage whose pixel type and dimension count
// are among those a parameter description allows. The description's meta map
// names the rule:
//
//   "val/type"     "Image" or "ImageValidator" (any case) makes this an image
//                  validator (validator type 4); anything else accepts every
//                  pointer value
//   "val/imgType"  type names without "IMAGE_" ("GREY_8", "RGB_8I") or "Any"
//   "val/imgDim"   "1d", "2d", "3d" or "Any"
//
// each list a vector of texts or one text of comma-separated entries (not
// trimmed, compared case-sensitively); an absent or empty list accepts
// everything. Values that are not pointer values are always refused.
//
// The plug-in library creates it under the name "ImageValidator"; the core's
// validator factory asks for "korlib2image::ImageValidator" for every
// pointer-valued parameter description.
class CImageValidator : public IValidatorInterface {
public:
    CImageValidator();
    ~CImageValidator() override;

    using IValidatorInterface::Init;
    void Init(const CValueMap& description) override;
    bool ValueMatch(const CValue& value) override;
    // Always false.
    bool TestInterface(const CString& name) override;

    const std::vector<std::string>& Dimensions() const { return m_dimensions; }
    const std::vector<std::string>& Types() const { return m_types; }

private:
    std::vector<std::string> m_dimensions;
    std::vector<std::string> m_types;
};

}  // namespace TELV
