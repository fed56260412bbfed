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
    std::uint32_t Contrast() const { return m_contrast.Threshold(); }
    float ContrastFloat() const { return static_cast<float>(m_contrast()); }

    // Why the candidate cannot be the "lower" or "upper" bound of the
    // focused image (another size, another pixel type; ToggleGeneralized's
    // messages), empty when it can: the question offers only those it takes.
    std::string ImageRefusal(const std::string& key, const TELV::CImage& input,
                             const TELV::CImage& bound) const override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // The bound's size and type checks (each in its turn of ToggleGeneralized).
    static std::string BoundSizeRefusal(const char* bound, const TELV::CImage& input, const TELV::CImage& other);
    static std::string BoundTypeRefusal(const char* bound, const TELV::CImage& input, const TELV::CImage& other);
    void ToggleGeneralized(const TELV::CImage& input, TELV::CImage& output, std::string& history) const;
    template <class T>
    void ToggleMorphological(const TELV::CImage& input, const CStructElement& element, TELV::CImage& output,
                             std::string& history) const;

    // The contrast: a double, or a long. The integer threshold follows it:
    // a long as it is (taken as unsigned 32 bits, the double then that
    // number), a double cut towards zero, 0 when it is not positive.
    class CContrast : public TELV::TToolParam<double> {
    public:
        explicit CContrast(TELV::CToolPlugin& owner) : TELV::TToolParam<double>(owner, "contrast", 0.0) {}
        std::uint32_t Threshold() const { return m_nThreshold; }
        bool Fits(const TELV::CValue& entry) const override;
        void Take(const TELV::CValue& entry) override;

    private:
        std::uint32_t m_nThreshold = 0;
    };

    bool Morphological() const { return m_sVersion == "erosdila" || m_sVersion == "openclos"; }
    bool Generalized() const { return m_sVersion == "togglegeneralized"; }

    std::string m_sVersion = "erosdila";
    CStructElement m_StructElement;
    // The morphological versions read their element whenever parameters are
    // given; the generalized version takes its bounds with every run.
    TELV::CToolSubMap m_element{*this, "StructElement", {.converts = true, .when = [this] { return Morphological(); }}};
    TELV::TToolImage m_lower{*this, "lower", {.when = [this] { return Generalized(); }}};
    TELV::TToolImage m_upper{*this, "upper", {.when = [this] { return Generalized(); }}};
    CContrast m_contrast{*this};
};

}  // namespace Xelo
