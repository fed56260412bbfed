// GLEW must come before any other OpenGL header, and Qt's OpenGL headers
// must not follow it: this file includes neither Qt nor the probe header.
#include <GL/glew.h>

#include "wigpak_brickshade/GlStrings.h"

namespace Kalo::Impl {

bool ReadCurrentGlStrings(StGlStrings& out) {
    const GLubyte* version = glGetString(GL_VERSION);
    if (!version) return false;
    out.version = reinterpret_cast<const char*>(version);
    const GLubyte* extensions = glGetString(GL_EXTENSIONS);
    out.hasExtensions = extensions != nullptr;
    out.extensions = extensions ? reinterpret_cast<const char*>(extensions) : "";
    GLint value = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &value);
    out.max3dTextureSize = value;
    value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    out.max2dTextureSize = value;
    return true;
}

bool InitGlew() { return glewInit() == GLEW_OK; }

}  // namespace Kalo::Impl
