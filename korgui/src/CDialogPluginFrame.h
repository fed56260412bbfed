// The frame of a dialog plug-in: the configuration plug-in a tool opens to
// ask its parameters. It holds what every such plug-in has and answers the
// fixed parts of the plug-in protocol with it; a dialog plug-in states only
// how its dialog opens and what it answers (GetData).
//
//   class CCropDlgPlugin : public CDialogPluginFrame {
//   public:
//       CCropDlgPlugin() : CDialogPluginFrame("CropDlg") {}
//       void GetData(CValueMap& data) override {
//           CImage* image = Context().Image();
//           if (!image) return;
//           RequireGuiThread("CCropDlgPlugin");
//           auto dialog = std::make_unique<CCropDialog>(...);
//           const auto shown = ShowDialog(dialog.get());   // "WidgetPtr" while it is open
//           if (CDialogHook::Exec(*dialog) != QDialog::Accepted) return;
//           data.SetEntry(CValue_Key("parameters"), ...);
//       }
//   };
//
// A plug-in whose dialogs live from Init to DeleteData gives them to the
// frame, which owns them:
//
//   void Init(const void*, const CValueMap& params) override {
//       DeleteData();
//       CLineDlg* dialog = KeepDialog(std::make_unique<CLineDlg>(nullptr, nullptr));
//       ...
//   }
//
// The protocol as the frame answers it:
//   GetPluginSetup    "Version" (the version text given, "version 1.0.0"
//                     unless told; none for a null version); with a sub-type
//                     also "PluginType" "QtWidget", "PluginSubType" and as
//                     "WidgetPtr" the open dialog, else the first kept one
//                     (null when there is neither);
//   Init              nothing;
//   DeleteData        frees the kept dialogs (the dialog of a run lives only
//                     while GetData runs);
//   UpdateParameters  remembers the focused document and the active view
//                     (StDialogContext).
// The frame's destructor frees the kept dialogs too.
#pragma once

#include <cstddef>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"

class QWidget;

namespace TELV {

class CImage;

// The focused document and the active view a dialog plug-in was last told
// about. A context with an "input" map that lacks the focused document (or
// the active view) clears that pointer, so that a document or view the
// workbench has removed since is never used; a map without "input" leaves
// both as they were.
struct StDialogContext {
    CValueMap* document = nullptr;
    CPluginBase* view = nullptr;
    void Update(const CValueMap& params);
    // The document's "content" image (the entry must exist); null for a
    // null pointer. Null without a document.
    CImage* Image() const;
};

// Throws CException(function, "A dialog can only be opened in the GUI
// thread.") when called off the application's thread (or without one).
void RequireGuiThread(const char* function);

// Runs body; an exception leaving it is written to std::cerr as
// "<where> <what>" ("<where> unknown exception" for one that is no
// std::exception) and passed on unchanged.
template <class Body>
void RunReportingFailures(const char* where, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        std::cerr << where << " " << e.what() << std::endl;
        throw;
    } catch (...) {
        std::cerr << where << " unknown exception" << std::endl;
        throw;
    }
}

class CDialogPluginFrame : public CPluginBase {
public:
    static constexpr const char* c_szVersion = "version 1.0.0";

    // subType null: the set-up holds the version alone; version null: no
    // "Version" either.
    explicit CDialogPluginFrame(const char* subType = nullptr, const char* version = c_szVersion);
    ~CDialogPluginFrame() override;
    CDialogPluginFrame(const CDialogPluginFrame&) = delete;
    CDialogPluginFrame& operator=(const CDialogPluginFrame&) = delete;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void*, const CValueMap&) override {}
    void DeleteData() override { FreeDialogs(); }
    void UpdateParameters(const CValueMap& params) override { m_context.Update(params); }

    const StDialogContext& Context() const { return m_context; }

protected:
    // Keeps dialog (a window without a Qt parent) until DeleteData or the
    // frame's end and returns it, not owned.
    template <class Dialog>
    Dialog* KeepDialog(std::unique_ptr<Dialog> dialog) {
        Dialog* kept = dialog.get();
        KeepWidget(std::unique_ptr<QWidget>(std::move(dialog)));
        return kept;
    }
    // The index-th kept dialog as the plug-in kept it; null when fewer are kept.
    template <class Dialog>
    Dialog* KeptDialog(std::size_t index) const {
        return index < m_kept.size() ? static_cast<Dialog*>(m_kept[index].get()) : nullptr;
    }
    // Deletes the kept dialogs, in the order they were kept.
    void FreeDialogs();
    // Forgets the focused document and the active view.
    void ClearContext() { m_context = StDialogContext(); }

    // Publishes dialog as "WidgetPtr" until the returned guard goes.
    class CShownDialog {
    public:
        CShownDialog(QWidget*& slot, QWidget* dialog) : m_slot(slot) { m_slot = dialog; }
        CShownDialog(const CShownDialog&) = delete;
        CShownDialog& operator=(const CShownDialog&) = delete;
        ~CShownDialog() { m_slot = nullptr; }

    private:
        QWidget*& m_slot;
    };
    [[nodiscard]] CShownDialog ShowDialog(QWidget* dialog) { return CShownDialog(m_pShown, dialog); }

private:
    void KeepWidget(std::unique_ptr<QWidget> widget);

    const char* m_subType;
    const char* m_version;
    StDialogContext m_context;
    QWidget* m_pShown = nullptr;
    std::vector<std::unique_ptr<QWidget>> m_kept;
};

}  // namespace TELV
