/*
 * Holds the GLSL for drawing volumes as one raw string and hands it out through a function that
 * can substitute another text. The uniform fScale stands ahead of the conditional blocks, so the
 * entries share it. The three fragment lighting entries also share a block with Density and Shade;
 * each adds a short main that picks the colour given to Shade. Shade compares texture coordinate 3
 * with the shadow map, and VS_Lighting fills that coordinate by mapping light clip space from
 * -1..1 to 0..1, so x/w = -0.5 becomes 0.25.
 */
#include "wigpak_brickshade/Shader/ShaderPrograms.h"

namespace Kalo {

// Conventions: a density is the first component of a lookup in the luminance
// volume; the transfer function is a 1-D texture of 256 RGBA texels; "fScale"
// scales red, green and blue, never alpha. Samplers marked TEXUNIT<n> sit on
// the units the 3-D textures bind themselves.
const char* const ShaderPrograms = R"GLSL(
uniform float fScale;

#if defined(ENTRY_FS_TransferFunc)
uniform sampler3D texture3d;     // TEXUNIT0
uniform sampler1D transferFunc;  // TEXUNIT1
void main() {
    vec4 color = texture1D(transferFunc, texture3D(texture3d, gl_TexCoord[0].xyz).x);
    gl_FragColor = vec4(color.rgb * fScale, color.a);
}
#endif

#if defined(ENTRY_FS_PreClassificationMono)
uniform sampler3D texture3d;  // TEXUNIT0
void main() {
    float t = texture3D(texture3d, gl_TexCoord[0].xyz).x;
    gl_FragColor = vec4(vec3(t) * fScale, t);
}
#endif

#if defined(ENTRY_FS_PreClassificationLabel)
uniform sampler3D intensity;  // TEXUNIT0
uniform sampler3D colormask;  // TEXUNIT1
uniform sampler1D transferFunc;
void main() {
    vec3 pos = gl_TexCoord[0].xyz;
    float t = texture3D(intensity, pos).x;
    vec4 fg = texture1D(transferFunc, texture3D(colormask, pos).x);
    vec4 bg = texture1D(transferFunc, 0.0);
    vec4 color = fg * t + bg * (1.0 - t);
    gl_FragColor = vec4(color.rgb * fScale, color.a);
}
#endif

#if defined(ENTRY_FS_GenerateShadowMap)
uniform sampler3D texture3d;  // TEXUNIT0
uniform sampler1D transferFunc;
void main() {
    gl_FragColor = texture1D(transferFunc, texture3D(texture3d, gl_TexCoord[0].xyz).x);
}
#endif

#if defined(ENTRY_VS_Lighting)
uniform mat4 glLightViewProjMat;
uniform mat4 glModelViewProjMat;
void main() {
    gl_FrontColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
#ifdef POSITION_INVARIANT
    gl_Position = ftransform();
#else
    gl_Position = glModelViewProjMat * gl_Vertex;
#endif
    // The vertex in the light's clip space, and mapped to 0..1 for the
    // lookup in the shadow map (w keeps the input's).
    vec4 light = glLightViewProjMat * vec4(gl_Vertex.xyz, 1.0);
    gl_TexCoord[2] = light;
    gl_TexCoord[3] = vec4(0.5 * light.xyz / light.w + vec3(0.5), gl_MultiTexCoord3.w);
}
#endif

#if defined(ENTRY_FS_Lighting) || defined(ENTRY_FS_Label_Lighting) || defined(ENTRY_FS_Mono_Lighting)
struct offset {
    vec3 size;
    float ox;
    float oy;
    float oz;
};
uniform sampler3D texture3d;  // TEXUNIT0
uniform sampler2D shadowMap;
uniform offset offs;
uniform vec3 Ls;
uniform vec3 Vs;
uniform vec3 Ip;
uniform float Ia;
uniform float s;
uniform float fShadowMapBias;

float Density(vec3 c) { return texture3D(texture3d, c).x; }

// Blinn-Phong with central-difference gradients; back faces light like front
// faces, fragments the light does not reach get the ambient part only.
vec4 Shade(vec4 col) {
    vec4 color = col;
    vec3 tex0 = gl_TexCoord[0].xyz;
    vec3 tex3 = gl_TexCoord[3].xyz;
    float depth = texture2D(shadowMap, tex3.xy).z;
    if (tex3.z - depth <= fShadowMapBias) {
        float nx = Density(tex0 + vec3(offs.ox, 0.0, 0.0)) - Density(tex0 - vec3(offs.ox, 0.0, 0.0));
        float ny = Density(tex0 + vec3(0.0, offs.oy, 0.0)) - Density(tex0 - vec3(0.0, offs.oy, 0.0));
        float nz = Density(tex0 + vec3(0.0, 0.0, offs.oz)) - Density(tex0 - vec3(0.0, 0.0, offs.oz));
        vec3 p = tex0 + tex0 * offs.size - offs.size;
        vec3 L = Ls - p;
        vec3 V = Vs - p;
        vec3 N = vec3(nx, ny, nz);
        if (nx == 0.0 && ny == 0.0 && nz == 0.0) N = (tex0 - vec3(0.5)) * 2.0;
        N = normalize(N);
        L = normalize(L);
        V = normalize(V);
        vec3 H = normalize(V + L);
        float diffuse = abs(dot(N, L));
        float specular = diffuse > 0.0 ? pow(abs(dot(N, H)), s) : 0.0;
        color.rgb = col.rgb * Ia + Ip * (col.rgb * diffuse + vec3(specular));
    } else {
        color.rgb = col.rgb * Ia;
    }
    color.rgb *= fScale;
    return color;
}
#endif

#if defined(ENTRY_FS_Lighting)
uniform sampler1D transferFunc;
void main() { gl_FragColor = Shade(texture1D(transferFunc, Density(gl_TexCoord[0].xyz))); }
#endif

#if defined(ENTRY_FS_Label_Lighting)
uniform sampler3D colormask;  // TEXUNIT1
uniform sampler1D transferFunc;
void main() {
    vec3 pos = gl_TexCoord[0].xyz;
    float t = Density(pos);
    vec4 fg = texture1D(transferFunc, texture3D(colormask, pos).x);
    vec4 bg = texture1D(transferFunc, 0.0);
    gl_FragColor = Shade(fg * t + bg * (1.0 - t));
}
#endif

#if defined(ENTRY_FS_Mono_Lighting)
void main() {
    float t = Density(gl_TexCoord[0].xyz);
    gl_FragColor = Shade(vec4(t));
}
#endif
)GLSL";

namespace {
// Null stands for the built-in text, which is also the state at program start.
const char* g_pEngineText = nullptr;
}  // namespace

// The choice is made anew on each call, so a substitute affects only text fetched after it was
// set; a shader compiled earlier keeps its program. The check is for null and not for length: an
// empty string counts as a substitute and is returned as it is.
const char* EngineShaderPrograms() { return g_pEngineText ? g_pEngineText : ShaderPrograms; }

// Stores the pointer without copying the characters, so the caller's buffer has to outlive its use
// here, until null or another text replaces it. The setting is shared by the whole process: a test
// that changes it has to put null back, or later tests compile the substitute too. No lock guards
// it, so it belongs in a phase when no other thread fetches the text.
void Impl::SetEngineShaderProgramsForTest(const char* text) { g_pEngineText = text; }

}  // namespace Kalo
