// Texture limits handed to the probe as if a driver had reported them, for
// the splitting of extents into texture pieces.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include "wigpak_brickshade/GlExtHelper.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"

namespace brickshade_test {

// Runs the probe over strings with these limits (its report swallowed) and
// forgets the limits the texture splitting latched before.
inline void InjectTextureLimits(int max2d, int max3d, bool nonPowerOfTwo, bool resetLatch = true) {
    Kalo::Impl::SetGlSourceForTest([=](Kalo::Impl::StGlStrings& s) {
        s.version = "2.1 Mesa";
        s.extensions = std::string("GL_ARB_multitexture GL_EXT_texture3D GL_ARB_fragment_program "
                                   "GL_ARB_vertex_program GL_ARB_shader_objects GL_EXT_framebuffer_object") +
                       (nonPowerOfTwo ? " GL_ARB_texture_non_power_of_two" : "");
        s.max2dTextureSize = max2d;
        s.max3dTextureSize = max3d;
        return true;
    });
    Kalo::Impl::ResetProbeForTest();
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    Kalo::ProbeOpenGL();
    std::cout.rdbuf(old);
    Kalo::Impl::SetGlSourceForTest(nullptr);
    if (resetLatch) Kalo::Impl::ResetTextureLimitsForTest();
}

}  // namespace brickshade_test
