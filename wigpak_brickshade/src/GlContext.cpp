/*
 * Answers questions about Qt's current OpenGL context and runs work in a short-lived one; nothing
 * is kept between calls.
 */
#include "wigpak_brickshade/GlContext.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace Kalo {

bool HasCurrentContext() { return QOpenGLContext::currentContext() != nullptr; }

bool IsValidContext(const QOpenGLContext* context) { return context != nullptr && context->isValid(); }

bool IsCurrentContext(const QOpenGLContext* context) {
    return context != nullptr && QOpenGLContext::currentContext() == context;
}

QMetaObject::Connection OnContextGone(QOpenGLContext* context, QObject* receiver, std::function<void()> gone) {
    // Passing receiver as the context object makes Qt drop the connection when receiver dies, so
    // gone is not called after that.
    return QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, receiver, std::move(gone));
}

bool WithTemporaryContext(const std::function<void()>& work) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QOffscreenSurface surface;
    surface.create();
    // Declared after the surface, so it is destroyed before the surface it was current on.
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return false;
    work();
    context.doneCurrent();
    return true;
}

}  // namespace Kalo
