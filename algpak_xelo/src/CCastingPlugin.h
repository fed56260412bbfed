// The tool "Cast": converts the focused image into another pixel type (the
// parameter "type": "uint8", "uint16", "uint32" or "float"), saturating at
// the ends of the target's range, and answers with a new document. A float
// target gets the source's value range as "MINMAX"; numbers of labels and
// maximum distances survive where the target can hold them.
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CCastingPlugin : public CXeloToolFrame {
public:
    CCastingPlugin();
    ~CCastingPlugin() override;


    const std::string& TargetTypeName() const { return m_type.Value(); }

protected:
    // TestParameters: the focused image (2 or 3 dimensions, binary or grey).
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    // UpdateParameters: the focused document ("type" is declared below).
    void OnParameters(const TELV::CValueMap& data) override;
    // GetData.
    void Run(TELV::CValueMap& data) override;

private:
    template <class TS>
    void CastToTarget(const TELV::CImage& source, TELV::CImage& target) const;
    template <class TS>
    void CastFrom(const TELV::CImage& source, TELV::CImage& target, const char* sourceName) const;

    TELV::CValueMap* m_pDocument = nullptr;
    // The target type: "uint8", "uint16", "uint32" or "float" (checked by GetData).
    // A value of another kind is an error, not a value to pass over.
    TELV::TToolParam<std::string> m_type{*this, "type", "", {.converts = true}};
};

}  // namespace Xelo
