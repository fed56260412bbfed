// What a render engine needs of the widget that shows it: the interrupt of a
// progressive refinement, the colours of the box and its labels, the OpenGL
// context made current around work outside the widget's own paint, and the
// receivers of the page signals that the widget answers itself.
#pragma once

#include <QColor>

namespace Kalo {

class CPreferencesDialog;
class CTransferFuncPage;

class IRenderHost {
public:
    virtual ~IRenderHost() = default;

    // Stops a progressive refinement in progress.
    virtual void InterruptRefinement() = 0;
    virtual QColor BBoxColor() const = 0;
    virtual QColor LabelColor() const = 0;

    // Makes the host's OpenGL context current and answers true, or answers
    // false when there is none (yet). Calls nest: DoneCurrent follows every
    // MakeCurrent that answered true, and releases the context only when
    // the outermost one made it current.
    virtual bool MakeCurrent() = 0;
    virtual void DoneCurrent() = 0;

    // The preferences page's progressive-rendering, background, box and
    // label colour signals go to the host.
    virtual void ConnectPreferences(CPreferencesDialog* page) = 0;
    // The paletted engines send the transfer function's table and scale to
    // the host, which uploads the shared palette.
    virtual void ConnectPalette(CTransferFuncPage* page) = 0;
};

}  // namespace Kalo
