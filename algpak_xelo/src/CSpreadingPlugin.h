// The tool "Spreading": the grey values of the focused image into a new
// 8-, 16- or 32-bit image ("OutputType" "uint8", "uint16", "uint32"):
// "Convert" maps the source type's range, "Spread" the image's own range
// (or, with "use_min_max", the bounds "min" and "max") through a linear,
// "Square", "Root" or "Logarithm" characteristic; "Equalize" equalises the
// histogram of an 8- or 16-bit image. The function comes with Init
// ("Function", its first ten characters); the parameters are declared below,
// and each one a "parameters" map leaves out goes back to its default.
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

    CSpreadingPlugin();
    ~CSpreadingPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;

    EnFunction Function() const { return m_eFunction; }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    template <class T, class S>
    TELV::CString ConvertOrSpread(TELV::CImage& target, const TELV::CImage& source) const;
    template <class S>
    void CheckGreyValueRange() const;

    EnFunction m_eFunction = Convert;
    TELV::TToolParam<std::string> m_outputType{
        *this, "OutputType", "", {.maxLength = 20, .required = true, .converts = true}};
    // "Root", "Square", "Logarithm"; any other text is the linear one.
    TELV::TToolParam<std::string> m_characteristic{*this, "Characteristic", "Linear", {.maxLength = 20}};
    TELV::TToolParam<bool> m_useMinMax{*this, "use_min_max", false};
    // Read (and then required) only with "use_min_max".
    // Both required with "use_min_max".
    TELV::TToolParam<double> m_min{*this, "min", 0.0, {.converts = true, .requiredWhen = [this] { return m_useMinMax(); }}};
    TELV::TToolParam<double> m_max{*this, "max", 0.0, {.converts = true, .requiredWhen = [this] { return m_useMinMax(); }}};
};

}  // namespace Xelo
