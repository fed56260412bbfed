// What the dialogs over slices of the focused image share: the GUI-thread
// rule, a keeper for exceptions raised inside slots (Qt's event loop must not
// be left by one: the slot keeps it and closes the dialog, the plug-in
// rethrows it after exec()), the active slice drawer of a view, the
// grey-value range of float and 32-bit images, and the context pointers a
// dialog plug-in remembers between runs.
#pragma once

#include <QtCore/QPointer>

#include <cstdint>
#include <exception>
#include <functional>

class QDialog;
class QWidget;

namespace TELV {
class CImage;
class CPluginBase;
class CValueMap;
}  // namespace TELV

namespace SectionKit {
class CSliceDrawerWidget;
class CVodovOzeridWidget;
}  // namespace SectionKit

namespace zarn {

// Throws CException(function, "A dialog can only be opened in the GUI
// thread.") when called off the application's thread (or without one).
void RequireGuiThread(const char* function);

// Runs slot bodies; the first exception is kept and the dialog rejected.
class CSlotExceptions {
public:
    void Run(QDialog* dialog, const std::function<void()>& body);
    bool HasException() const { return static_cast<bool>(m_kept); }
    // Rethrows the kept exception, if any (and forgets it).
    void Rethrow();

private:
    std::exception_ptr m_kept;
};

// The slice viewer behind a view plug-in's "WidgetPtr", or null (a missing
// entry, another widget or any exception on the way).
SectionKit::CVodovOzeridWidget* SliceViewerOf(TELV::CPluginBase* view);
// Its active drawer when that drawer has an iterator; otherwise null.
SectionKit::CSliceDrawerWidget* ActiveDrawerOf(TELV::CPluginBase* view);

// The "MINMAX" meta information of an image as floats. False when the image
// has none. Throws CException(function, "Received an invalid meta info
// (MINMAX).") when it is not exactly two finite numbers.
bool ReadMinMax(const TELV::CImage& image, const char* function, float& minimum, float& maximum);
// The smallest and largest pixel value (NaN never replaces; start at the
// first pixel) of a float or an unsigned 32-bit image.
void ScanMinMax(const TELV::CImage& image, float& minimum, float& maximum);
void ScanMinMax(const TELV::CImage& image, std::uint32_t& minimum, std::uint32_t& maximum);

// The focused document and the active view a dialog plug-in was last told
// about. A context with an "input" map that lacks the focused document (or
// the active view) clears that pointer, so that a document or view the
// workbench has removed since is never used; a map without "input" leaves
// both as they were.
struct StDialogContext {
    TELV::CValueMap* document = nullptr;
    TELV::CPluginBase* view = nullptr;
    void Update(const TELV::CValueMap& params);
    // The document's "content" image (the entry must exist); null for a
    // null pointer. Null without a document.
    TELV::CImage* Image() const;
};

}  // namespace zarn
