// The configuration plug-in of the object-size tool ("ObjectSizeDlg"): the
// object-size dialog over the focused label image, its previews on the
// active slice view's slices (or on XY slices coloured with the label colour
// table), answering "parameters" = {"MinVolume", "MaxVolume", "ObjectType",
// "MinSphericity", "MaxSphericity"} when the user accepts. Like the tool it
// configures, it works on three-dimensional label images with object
// features only.
#pragma once

#include "korlib2core/PluginSdk/CPluginBase.h"

namespace SectionKit {
class CSliceDrawerWidget;
}
namespace TELV {
class CImage;
}

namespace zarn {

class CObjectSizeDialog;

class CObjectSizeDlgPlugin : public TELV::CPluginBase {
public:
    CObjectSizeDlgPlugin() = default;
    ~CObjectSizeDlgPlugin() override;
    void GetPluginSetup(TELV::CValueMap& setup) override;
    using TELV::CPluginBase::Init;
    void Init(const void*, const TELV::CValueMap&) override {}
    void DeleteData() override {}
    void GetData(TELV::CValueMap& data) override;
    void UpdateParameters(const TELV::CValueMap& params) override;

    TELV::CValueMap* Document() const { return m_pDocument; }

private:
    void Run(TELV::CValueMap& data);
    SectionKit::CSliceDrawerWidget* GetActiveSliceDrawer() const;

    TELV::CValueMap* m_pDocument = nullptr;
    TELV::CPluginBase* m_pActiveView = nullptr;
    bool m_bOwnIterator = false;
    bool m_bOwnColorTable = false;
};

}  // namespace zarn
