// What the dialogs over slices of the focused image share: a keeper for
// exceptions raised inside slots (Qt's event loop must not be left by one:
// the slot keeps it and closes the dialog, the plug-in rethrows it after
// exec()), the active slice drawer of a view and the grey-value range of
// float and 32-bit images. The GUI-thread rule and the context pointers a
// dialog plug-in remembers between runs come from the dialog plug-in frame.
#pragma once

#include <QtCore/QPointer>

#include <cstdint>
#include <exception>
#include <functional>

#include "korgui/CDialogPluginFrame.h"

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

// The dialog plug-ins' context and GUI-thread rule (the dialog plug-in frame).
using TELV::RequireGuiThread;
using TELV::StDialogContext;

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
// has none or when either end is NaN, infinite or beyond float (the caller
// then scans the finite pixels). Throws CException(function, "Received an
// invalid meta info (MINMAX).") when it is not exactly two entries.
bool ReadMinMax(const TELV::CImage& image, const char* function, float& minimum, float& maximum);
// The smallest and largest pixel value of a float or an unsigned 32-bit
// image; a float image gives the range of its finite pixels (NaN and the
// infinities left out; an image without a finite pixel gives its first).
void ScanMinMax(const TELV::CImage& image, float& minimum, float& maximum);
void ScanMinMax(const TELV::CImage& image, std::uint32_t& minimum, std::uint32_t& maximum);

}  // namespace zarn
