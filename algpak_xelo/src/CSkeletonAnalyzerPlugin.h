// The tool "SkeletonAnalyze": classifies every voxel of a binary skeleton
// into eight point classes (Xelo::CSkeletonAnalyzer) and offers the 8-bit
// class image as a new document whose semantic information names the
// classes that occur ("class 2" = "inner point of arc " ...) with the highest
// of them as its maximal label. No parameters; history "SkeletonAnalyzer".
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CSkeletonAnalyzerPlugin : public CXeloToolFrame {
public:
    CSkeletonAnalyzerPlugin();
    ~CSkeletonAnalyzerPlugin() override;

    void GetPluginSetup(TELV::CValueMap& setup) override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;
};

}  // namespace Xelo
