// The wait cursor while a save tool writes its file: set (stacked on any
// override cursor already set) when the guard is made, taken off again when
// it ends, on every way out.
//
//   {
//       Xelo::COverrideCursorGuard wait;
//       Write(file);                     // may throw
//   }
#pragma once

#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

namespace Xelo {

class COverrideCursorGuard {
public:
    COverrideCursorGuard() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~COverrideCursorGuard() { QApplication::restoreOverrideCursor(); }
    COverrideCursorGuard(const COverrideCursorGuard&) = delete;
    COverrideCursorGuard& operator=(const COverrideCursorGuard&) = delete;
};

}  // namespace Xelo
