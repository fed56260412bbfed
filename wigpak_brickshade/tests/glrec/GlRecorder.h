// A recorder in place of the OpenGL driver, for what Mesa cannot run
// (paletted textures, register combiners): this test program defines the
// core OpenGL entry points the library calls and points GLEW's extension
// entry points at recording fakes, so that the library's calls land here.
// No context exists; queries answer what the test set.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace glrec {

struct StCall {
    std::string name;
    std::vector<double> args;
    std::vector<unsigned char> bytes;  // data handed over (palettes)
};

std::vector<StCall>& Calls();
void Reset();
// Calls of that name, in order.
std::vector<StCall> Named(const std::string& name);
// What glGetFloatv(GL_MODELVIEW_MATRIX) answers.
void SetModelView(const std::array<float, 16>& m);
// Points GLEW's entry points at the recorder.
void InstallExtensionFakes();

}  // namespace glrec
