// The program text of the shader render engines: one GLSL 1.20 text whose
// entries the engines compile by name ("FS_TransferFunc",
// "FS_PreClassificationMono", "FS_PreClassificationLabel",
// "FS_GenerateShadowMap", "VS_Lighting", "FS_Lighting", "FS_Label_Lighting",
// "FS_Mono_Lighting"). It is part of the library, never read from a file.
#pragma once

namespace Kalo {

extern const char* const ShaderPrograms;

// The text the engines compile: ShaderPrograms, unless a test put another
// in its place (null restores it).
const char* EngineShaderPrograms();
namespace Impl {
void SetEngineShaderProgramsForTest(const char* text);
}  // namespace Impl

}  // namespace Kalo
