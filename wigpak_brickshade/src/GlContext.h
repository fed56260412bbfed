// Small questions about OpenGL contexts, kept apart from the files that use
// GLEW (Qt's context header must not meet GLEW's).
#pragma once

#include <QMetaObject>

#include <functional>

class QObject;
class QOpenGLContext;

namespace Kalo {

// Whether a context is current in this thread.
bool HasCurrentContext();
// Whether the context exists, is valid and is the current one.
bool IsValidContext(const QOpenGLContext* context);
bool IsCurrentContext(const QOpenGLContext* context);
// Calls gone (in receiver's thread) just before the context is destroyed.
QMetaObject::Connection OnContextGone(QOpenGLContext* context, QObject* receiver, std::function<void()> gone);
// Runs work with a temporary context made current on an offscreen surface;
// false (work not run) without a GUI application or OpenGL.
bool WithTemporaryContext(const std::function<void()>& work);

}  // namespace Kalo
