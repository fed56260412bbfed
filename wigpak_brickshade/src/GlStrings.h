// What the OpenGL probe reads from the implementation (no OpenGL or Qt
// headers here, so GLEW and Qt stay apart).
#pragma once

#include <string>

namespace Kalo::Impl {

struct StGlStrings {
    std::string version;      // GL_VERSION
    bool hasExtensions = true;
    std::string extensions;   // GL_EXTENSIONS
    int max3dTextureSize = 0; // GL_MAX_3D_TEXTURE_SIZE
    int max2dTextureSize = 0; // GL_MAX_TEXTURE_SIZE
};

// Reads the strings of the current context; false when there is none (the
// version string is null).
bool ReadCurrentGlStrings(StGlStrings& out);
// Initialises the extension loader for the current context; false on failure.
bool InitGlew();

}  // namespace Kalo::Impl
