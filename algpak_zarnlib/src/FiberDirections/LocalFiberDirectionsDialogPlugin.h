// "LocalFiberDirectionsDialog": the configuration plug-in of the fibre
// direction tool. It shows the dialog for the focused image and answers the
// accepted values as "parameters" in the keys the tool reads; a cancelled
// dialog answers nothing. The values of the last accepted dialog are filled
// in the next time (for the whole process, not the Otsu/mask choice).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace zarn {

class CLocalFiberDirectionsDialog;

class CLocalFiberDirectionsDialogPlugin : public CZarnToolPlugin {
public:
    CLocalFiberDirectionsDialogPlugin();
    ~CLocalFiberDirectionsDialogPlugin() override;

    // Always true: the dialog itself shows what the image allows.
    bool TestParameters(const TELV::CValueMap& data) override;
    void UpdateParameters(const TELV::CValueMap& data) override;
    void GetData(TELV::CValueMap& result) override;

    // The dialog of the last run (null before the first); tests look at it.
    CLocalFiberDirectionsDialog* Dialog() const { return m_pDialog.get(); }
    // Forgets the last accepted values (tests that play a new start).
    static void ForgetLastValues();

private:
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;

    std::unique_ptr<CLocalFiberDirectionsDialog> m_pDialog;
    std::map<std::string, const TELV::CImage*> m_masks;
};

}  // namespace zarn
