// The measuring-tool frame (FeatureToolFrame.h) for tools that call the Xelo
// measurement library: a Xelo::CException leaving GetData is written as
// "<name> catches an Xelo::CException "<what>"" and replaced by a
// TELV::CException with the tool's name as function text and the same text.
#pragma once

#include "Xelo/Utils/CException.h"
#include "algpak_fieldmeasures/FeatureToolFrame.h"

namespace zarn {

class CXeloFeatureToolFrame : public CFeatureToolFrame {
public:
    using CFeatureToolFrame::CFeatureToolFrame;

protected:
    void OnOtherFailure() override {
        try {
            throw;
        } catch (const Xelo::CException& e) {
            LogFailure(" catches an Xelo::CException ", e.what());
            throw TELV::CException(Function(), e.what(), nullptr);
        } catch (...) {
        }
    }
};

}  // namespace zarn
