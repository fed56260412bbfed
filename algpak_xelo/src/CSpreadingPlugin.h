// The tool "Spreading": the grey values of the focused image into a new
// 8-, 16- or 32-bit image ("OutputType" "uint8", "uint16", "uint32"):
// "Convert" maps the source type's range, "Spread" the image's own range
// (or, with "use_min_max", the bounds "min" and "max") through a linear,
// "Square", "Root" or "Logarithm" characteristic; "Equalize" equalises the
// histogram of an 8- or 16-bit image. The function comes with Init
// ("Function"), the rest with UpdateParameters ("parameters").
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CSpreadingPlugin : public CXeloToolFrame {
public:
    enum EnFunction : std::int32_t { Convert = 0, Spread = 1, Equalize = 2 };
    enum class ECharacteristic { Linear, Root, Square, Logarithm };

    CSpreadingPlugin();
    ~CSpreadingPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;

    std::int32_t Function() const { return m_eFunction; }
    ECharacteristic Characteristic() const { return m_eCharacteristic; }

    template <class T, class S>
    void ConvertOrSpread(TELV::CImage& target, const TELV::CImage& source, std::string& history) const;
    template <class T, class S>
    void EqualizeHistogram(TELV::CImage& target, const TELV::CImage& source) const;
    template <class S>
    void CheckGreyValueRange() const;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::CValueMap* m_pFocusedDocument = nullptr;
    std::string m_szOutputType;  // at most 20 characters
    std::int32_t m_eFunction = Convert;
    ECharacteristic m_eCharacteristic = ECharacteristic::Linear;
    bool m_bUseMinMax = false;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
};

}  // namespace Xelo
