// The tool "Extraction": one label of the focused image ("FilterLabel", a
// double, long or bool) as a new document, at the image's size or cut to the
// label's bounding box ("ResultSize" "Bounding_Box"), in the image's pixel
// type or binary ("ResultType" "Mono"). The result carries the attribute
// "extracted_label", one more label than a label image had (unless binary) and
// the grey-value range of a float result; its history ends with
// "extractLabel(<label>[,boundingbox])".
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CExtractionPlugin : public CXeloToolFrame {
public:
    CExtractionPlugin();
    ~CExtractionPlugin() override;

    double FilterLabelDouble() const { return m_filterLabel(); }
    // The label as an unsigned integer (0 for a double beyond 64 bits).
    std::uint32_t FilterLabel() const;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // The label: a double, a long (counted as unsigned) or a bool (0 or 1).
    class CFilterLabel : public TELV::TToolParam<double> {
    public:
        explicit CFilterLabel(TELV::CToolPlugin& owner) : TELV::TToolParam<double>(owner, "FilterLabel", 0.0) {}
        bool Fits(const TELV::CValue& entry) const override;
        void Take(const TELV::CValue& entry) override;
    };
    CFilterLabel m_filterLabel{*this};
    TELV::TToolParam<std::string> m_resultSize{*this, "ResultSize", ""};
    TELV::TToolParam<std::string> m_resultType{*this, "ResultType", ""};
};

}  // namespace Xelo
