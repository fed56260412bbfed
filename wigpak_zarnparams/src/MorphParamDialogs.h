// The structuring-element dialogs of the morphology tools. The plug-in
// "morphdlg" (also "morphology") shows the 2-D or the 3-D dialog, as the
// focused image requires, and answers the chosen element as "parameters":
//
//   {"StructElement": {"StructElement": [13 line lengths; 4 for a custom 2-D
//                                        element], "Description": text,
//                      "2dImage": 1 for a 2-D element, else 0}}
//
// The lengths follow the direction order of Xelo::CStructElement. Each widget
// keeps the values of its last OK and puts them back on Cancel. The plug-in
// "morphline" (CMorphParamLineDlgPlugin) asks one line length for every
// direction and answers the same map.
#pragma once

#include <memory>
#include <vector>

#include "korgui/CDialogPluginFrame.h"
#include "wigpak_zarnparams/MorphParamForms.h"

namespace TELV {
class CValueMap;
}
namespace Xelo {
class CStructElement;
}

namespace zarn {

class CDlgBottomWidget;

// The structuring-element parameter map of an element whose lengths 0 to
// count - 1 are written (count 13, or 4 for the custom 2-D element).
TELV::CValueMap* NewStructElementMap(const Xelo::CStructElement& element, int count);

class CMorphParam2DWidget : public CMorphParam2DWidget_skel {
    Q_OBJECT
public:
    explicit CMorphParam2DWidget(QWidget* parent = nullptr, const char* name = nullptr);
    ~CMorphParam2DWidget() override;
    void createResultMap();
    // createResultMap, then the map (kept by the widget until the next call).
    TELV::CValueMap* resultMap();
    void storeSettings();
    void restoreSettings();
    const std::vector<int>& savedSettings() const { return m_saved; }

signals:
    void resized(int width, int height);

public slots:
    void resizeWidgetStack(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<TELV::CValueMap> m_pResult;
    // Kind index, square size, rectangle x and y, line direction, line size,
    // custom lengths 0..3.
    std::vector<int> m_saved;
    std::vector<QWidget*> Controls() const;
};

class CMorphParam3DWidget : public CMorphParam3DWidget_skel {
    Q_OBJECT
public:
    explicit CMorphParam3DWidget(QWidget* parent = nullptr, const char* name = nullptr);
    ~CMorphParam3DWidget() override;
    void createResultMap();
    TELV::CValueMap* resultMap();
    void storeSettings();
    void restoreSettings();
    const std::vector<int>& savedSettings() const { return m_saved; }

signals:
    void resized(int width, int height);

public slots:
    void resizeWidgetStack(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<TELV::CValueMap> m_pResult;
    // Kind index, cube size, cuboid x, y, z, ball size, line direction, line
    // size, custom lengths 0..12.
    std::vector<int> m_saved;
    std::vector<QWidget*> Controls() const;
};

class CMorphParam2DDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMorphParam2DDlg(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);
    CMorphParam2DWidget* paramWidget() const { return m_pWidget; }
    CDlgBottomWidget* bottomBar() const { return m_pBar; }
    TELV::CValueMap* resultMap();

public slots:
    void adjustSize(int width, int height);
    void accept() override;
    void reject() override;

private:
    CMorphParam2DWidget* m_pWidget;
    CDlgBottomWidget* m_pBar;
};

class CMorphParam3DDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMorphParam3DDlg(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);
    CMorphParam3DWidget* paramWidget() const { return m_pWidget; }
    CDlgBottomWidget* bottomBar() const { return m_pBar; }
    TELV::CValueMap* resultMap();

public slots:
    void adjustSize(int width, int height);
    void accept() override;
    void reject() override;

private:
    CMorphParam3DWidget* m_pWidget;
    CDlgBottomWidget* m_pBar;
};

// "morphdlg" / "morphology". The two dialogs are top-level windows that the
// frame keeps from Init to DeleteData (or the plug-in's end); "WidgetPtr" is
// the 3-D dialog, "WidgetPtr-0" the 2-D one.
class CMorphParamDlgPlugin : public TELV::CDialogPluginFrame {
public:
    CMorphParamDlgPlugin() : CDialogPluginFrame("MorphParamDlg") {}
    void GetPluginSetup(TELV::CValueMap& setup) override;
    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void GetData(TELV::CValueMap& data) override;
    void UpdateParameters(const TELV::CValueMap& params) override;

    bool Is3d() const { return m_b3d; }
    CMorphParam2DDlg* Dialog2d() const { return KeptDialog<CMorphParam2DDlg>(1); }
    CMorphParam3DDlg* Dialog3d() const { return KeptDialog<CMorphParam3DDlg>(0); }

private:
    bool m_b3d = true;
};

// The line-element dialog: one length L for every direction of the image.
class CMorphParamLineDlg : public CMorphParamLineDlg_skel {
    Q_OBJECT
public:
    explicit CMorphParamLineDlg(QWidget* parent = nullptr, const char* name = nullptr);
    ~CMorphParamLineDlg() override;
    void setImage3d(bool image3d) { m_b3d = image3d; }
    bool image3d() const { return m_b3d; }
    void createResultMap();
    TELV::CValueMap* resultMap();
    // Refuses a length the field cannot hold, with its range.
    void accept() override;

private:
    std::unique_ptr<TELV::CValueMap> m_pResult;
    bool m_b3d = true;
};

// "morphline": the line dialog, kept by the frame from Init to DeleteData.
class CMorphParamLineDlgPlugin : public TELV::CDialogPluginFrame {
public:
    CMorphParamLineDlgPlugin() : CDialogPluginFrame("MorphParamLineDlg") {}
    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void GetData(TELV::CValueMap& data) override;
    void UpdateParameters(const TELV::CValueMap& params) override;
    CMorphParamLineDlg* Dialog() const { return KeptDialog<CMorphParamLineDlg>(0); }
};

}  // namespace zarn
