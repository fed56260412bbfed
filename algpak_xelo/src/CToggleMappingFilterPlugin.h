// The tool "togglefilter": a toggle mapping of the focused image. Every pixel
// of a copy is replaced by its lower or its upper bound, or kept, under a
// contrast threshold. The version ("FunctionTypeS") names the bounds:
//   "erosdila"           erosion and dilation with the structuring element
//   "openclos"           opening and closing with the structuring element
//   "togglegeneralized"  the images "lower" and "upper" of the parameters,
//                        with the threshold "contrast"
// The morphological versions take the nearer bound (ties to the upper one).
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "Xelo/Algorithm/Morphology/StructElement.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CToggleMappingFilterPlugin : public CXeloToolFrame {
public:
    CToggleMappingFilterPlugin();
    ~CToggleMappingFilterPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;

    const std::string& Version() const { return m_sVersion; }
    const CStructElement& Element() const { return m_StructElement; }
    std::uint32_t Contrast() const { return m_nContrast; }
    float ContrastFloat() const { return static_cast<float>(m_contrast()); }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    void ToggleGeneralized(const TELV::CImage& input, TELV::CImage& output, std::string& history) const;
    template <class T>
    void ToggleMorphological(const TELV::CImage& input, const CStructElement& element, TELV::CImage& output,
                             std::string& history) const;

    TELV::CValueMap* m_pFocusedDocument = nullptr;
    std::string m_sVersion = "erosdila";
    CStructElement m_StructElement;
    // A long or a double; the integer threshold follows it (OnParameters).
    TELV::TToolParam<double> m_contrast{*this, "contrast", 0.0};
    std::uint32_t m_nContrast = 0;
    const TELV::CImage* m_pLower = nullptr;
    const TELV::CImage* m_pUpper = nullptr;
};

}  // namespace Xelo
