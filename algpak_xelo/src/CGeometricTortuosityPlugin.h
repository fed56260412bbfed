// The tool "Tortuosity": measures the geometric tortuosity of the foreground
// of the focused binary image along each axis (Xelo::CGeometricTortuosity,
// step weights 3, 4, 5) into the image's attributes under
// "Features/Geometric Tortuosity", once per image, and asks for the
// attribute view of the document. It creates no document and has no
// parameters; a grey image gives no output.
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CGeometricTortuosityPlugin : public CXeloToolFrame {
public:
    CGeometricTortuosityPlugin();
    ~CGeometricTortuosityPlugin() override;

    // "Features/Geometric Tortuosity".
    static const char* FeaturePath();

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;
};

}  // namespace Xelo
