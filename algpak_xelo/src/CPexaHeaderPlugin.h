// The tool "PexaHeader": edits the header fields of the focused image
// (creator, description, history, pixel spacing and its unit) in place in
// the modal dialog "Header Fields" and answers the document under
// "output/documents/update" when the user confirms and the fields were
// written back.
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CPexaHeaderPlugin : public CXeloToolFrame {
public:
    CPexaHeaderPlugin();
    ~CPexaHeaderPlugin() override;

    // Takes "input/documents/focused" when it is a pointer value over a value
    // map; anything else leaves the earlier document.
    void UpdateParameters(const TELV::CValueMap& data) override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;
    void OnRefusal() override;

private:
    TELV::CValueMap* m_pDocument = nullptr;
};

}  // namespace Xelo
