// The tool "UnaryOps": one pixel-wise operation on the focused image into a
// new document: "Complement", "AddVal", "SubVal", "MultVal", "DivVal"
// ("value" the operand), "Threshold" (1 where v >= value) and
// "TwoThresholds" (1 where value <= v < value2). Binary images take the
// complement only. Label count, maximum distance and the float MINMAX range
// follow the operation; the history names the operation and the operand
// actually used (an operand outside the pixel type's range is clamped to it).
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CUnaryOpsPlugin : public CXeloToolFrame {
public:
    enum EnOperation { OP_NONE = -1, OP_COMPLEMENT, OP_ADD, OP_SUB, OP_MULT, OP_DIV, OP_THRESHOLD, OP_TWO_THRESHOLDS };

    CUnaryOpsPlugin();
    ~CUnaryOpsPlugin() override;


    // The code of "operation" (OP_NONE for an unknown text).
    int Operation() const;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    template <class T>
    void RunUnsigned(const TELV::CImage& source, TELV::CImage& target, std::string& history) const;
    void RunFloat(const TELV::CImage& source, TELV::CImage& target, std::string& history) const;
    std::string StepHistory(const std::string& operand) const;
    std::string ThresholdHistory(const std::string& lower, const std::string& upper) const;

    TELV::TToolParam<std::string> m_operation{*this, "operation", "", {.converts = true}};
    TELV::TToolParam<double> m_value{*this, "value", 0.0, {.converts = true}};
    TELV::TToolParam<double> m_value2{*this, "value2", 0.0, {.converts = true}};
    // Only for the thresholds; false whenever a map does not give it for one.
    TELV::TToolParam<bool> m_otsu{*this, "Otsu", false};
};

}  // namespace Xelo
