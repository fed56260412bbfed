// The configuration plug-in of the object-size tool ("ObjectSizeDlg"): the
// object-size dialog over the focused label image, its previews on the
// active slice view's slices (or on XY slices coloured with the label colour
// table), answering "parameters" = {"MinVolume", "MaxVolume", "ObjectType",
// "MinSphericity", "MaxSphericity"} when the user accepts, written through
// the tool's declarations (CObjectSizePlugin::ParametersOf). Like the tool it
// configures, it works on three-dimensional label images with object
// features only.
#pragma once

#include "korgui/CDialogPluginFrame.h"

namespace SectionKit {
class CSliceDrawerWidget;
}
namespace TELV {
class CImage;
}

namespace zarn {

class CObjectSizeDlgPlugin : public TELV::CDialogPluginFrame {
public:
    void GetData(TELV::CValueMap& data) override;

    TELV::CValueMap* Document() const { return Context().document; }

private:
    void Run(TELV::CValueMap& data);
    SectionKit::CSliceDrawerWidget* GetActiveSliceDrawer() const;

    bool m_bOwnIterator = false;
    bool m_bOwnColorTable = false;
};

}  // namespace zarn
