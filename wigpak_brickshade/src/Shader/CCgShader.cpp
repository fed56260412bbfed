/*
 * Compiles GLSL shaders and runs them singly or as vertex and fragment pairs, keeping each
 * shader's parameters on the CPU side. Compile builds a shader object and a program of its own and
 * gives its samplers texture units. Bind puts the shader into its context's slot for that stage;
 * the context then picks or links the program for the two slots, makes it current and uploads the
 * stored values of both. Store records a value and passes it on at once only while the shader is
 * bound. Calls that reach OpenGL need the matching OpenGL context current.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/Shader/CCgShader.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "korlib2core/System/CException.h"

namespace Kalo {

namespace {

using TMatrix = std::array<double, 16>;  // column-major, as OpenGL keeps it

TMatrix ReadMatrix(GLenum which) {
    GLdouble m[16];
    glGetDoublev(which, m);
    TMatrix r;
    for (int i = 0; i < 16; ++i) r[i] = m[i];
    return r;
}

// Element (row, col) sits at col * 4 + row, so a translation in x is entry 12. The result a * b
// applies b first to a column vector.
TMatrix Multiply(const TMatrix& a, const TMatrix& b) {
    TMatrix c{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
            c[col * 4 + row] = sum;
        }
    return c;
}

TMatrix Transpose(const TMatrix& a) {
    TMatrix t;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) t[row * 4 + col] = a[col * 4 + row];
    return t;
}

// Gauss-Jordan elimination with partial pivoting; a singular matrix gives
// zeros, as a shader gets nothing useful from it either way.
TMatrix Inverse(const TMatrix& a) {
    double m[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            m[r][c] = a[c * 4 + r];
            m[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (m[pivot][c] == 0) return TMatrix{};
        if (pivot != c)
            for (int k = 0; k < 8; ++k) std::swap(m[c][k], m[pivot][k]);
        const double d = m[c][c];
        for (int k = 0; k < 8; ++k) m[c][k] /= d;
        // Clears the column above the pivot as well as below it, so the left half ends as the
        // identity and the right half as the inverse, with no back substitution.
        for (int r = 0; r < 4; ++r)
            if (r != c && m[r][c] != 0) {
                const double f = m[r][c];
                for (int k = 0; k < 8; ++k) m[r][k] -= f * m[c][k];
            }
    }
    TMatrix inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inv[c * 4 + r] = m[r][c + 4];
    return inv;
}

GLenum TargetOf(GLenum samplerType) {
    switch (samplerType) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_1D_SHADOW: return GL_TEXTURE_1D;
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW: return GL_TEXTURE_2D;
    case GL_SAMPLER_3D: return GL_TEXTURE_3D;
    case GL_SAMPLER_CUBE: return GL_TEXTURE_CUBE_MAP;
    default: return 0;
    }
}

std::string InfoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // Holds at least one character, as the reported length is 0 when there is no log; returning
    // c_str() cuts the text at its terminator instead of keeping the trailing zero.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (program)
        glGetProgramInfoLog(object, length, nullptr, log.data());
    else
        glGetShaderInfoLog(object, length, nullptr, log.data());
    return log.c_str();
}

bool Linked(GLuint program, const std::string& what) {
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    std::cerr << "shader link error (" << what << "): " << InfoLog(program, true) << std::endl;
    return false;
}

}  // namespace

namespace Impl {

// Finds the units that the source fixes in comments: with entry "Trace", the line "uniform
// sampler3D vol; // TEXUNIT1" gives vol unit 1, unless it lies in an #if block that names only
// other ENTRY_ words. The text is scanned without evaluating conditions, so an #if that names no
// entry counts as active whenever its surroundings do.
std::map<std::string, int> FixedTextureUnits(const std::string& source, const std::string& entry) {
    static const std::regex token(R"(ENTRY_(\w+))");
    static const std::regex declaration(R"(^\s*uniform\s+sampler\w+\s+(\w+)\s*;\s*//\s*TEXUNIT(\d+))");
    std::map<std::string, int> units;
    // A stack of the enclosing #if blocks; the bottom entry stands for the text outside them and
    // is never popped, so back() stays valid on a surplus #endif.
    std::vector<bool> active{true};
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        const std::string t = start == std::string::npos ? std::string() : line.substr(start);
        if (t.rfind("#if", 0) == 0) {
            bool mine = active.back();
            bool named = false, matched = false;
            for (auto it = std::sregex_iterator(t.begin(), t.end(), token); it != std::sregex_iterator(); ++it) {
                named = true;
                matched = matched || (*it)[1] == entry;
            }
            if (named) mine = mine && matched;
            active.push_back(mine);
        } else if (t.rfind("#endif", 0) == 0) {
            if (active.size() > 1) active.pop_back();
        } else if (active.back()) {
            std::smatch m;
            if (std::regex_search(t, m, declaration)) units[m[1]] = std::stoi(m[2]);
        }
    }
    return units;
}

}  // namespace Impl

// ---- context -------------------------------------------------------------

CCgContext::~CCgContext() {
    for (const auto& [pair, program] : m_programs) glDeleteProgram(program);
}

// Chooses the program for the two slots. A lone shader uses the program from its own Compile,
// which leaves the other stage to OpenGL's fixed function; a pair is linked on first use and
// cached under the two addresses.
unsigned CCgContext::ProgramFor(CCgShader* vertex, CCgShader* fragment) {
    if (!vertex && !fragment) return 0;
    if (!vertex) return fragment->m_nProgram;
    if (!fragment) return vertex->m_nProgram;
    const auto key = std::make_pair(vertex, fragment);
    if (auto it = m_programs.find(key); it != m_programs.end()) return it->second;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex->m_nShader);
    glAttachShader(program, fragment->m_nShader);
    glLinkProgram(program);
    if (!Linked(program, "vertex and fragment pair")) {
        glDeleteProgram(program);
        program = 0;
    } else {
        vertex->AssignSamplerUnits(program);
        fragment->AssignSamplerUnits(program);
    }
    // A failed link is cached as 0 too, so the pair is not linked again, nor its error printed, on
    // every bind.
    m_programs[key] = program;
    return program;
}

void CCgContext::Activate() {
    m_nCurrent = ProgramFor(m_pVertex, m_pFragment);
    glUseProgram(m_nCurrent);
    if (m_nCurrent == 0) return;
    // Uniform values belong to a program, not to a shader, so those set while another program was
    // in use must be sent again here.
    if (m_pVertex) m_pVertex->Upload(m_nCurrent);
    if (m_pFragment) m_pFragment->Upload(m_nCurrent);
}

void CCgContext::Bind(CCgShader* shader) {
    (shader->m_nKind == GL_VERTEX_SHADER ? m_pVertex : m_pFragment) = shader;
    Activate();
}

void CCgContext::Unbind(CCgShader* shader) {
    CCgShader*& slot = shader->m_nKind == GL_VERTEX_SHADER ? m_pVertex : m_pFragment;
    if (slot == shader) slot = nullptr;
    Activate();
}

// Must run before a shader dies, because the cache is keyed by address: a new shader at the same
// address would otherwise find the old pair's program. A program still in use is only flagged by
// glDeleteProgram and goes when glUseProgram(0) leaves it; a remaining partner is then activated
// on its own.
void CCgContext::Forget(CCgShader* shader) {
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        if (it->first.first == shader || it->first.second == shader) {
            if (it->second != 0) glDeleteProgram(it->second);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
    if (m_pVertex == shader || m_pFragment == shader) {
        if (m_pVertex == shader) m_pVertex = nullptr;
        if (m_pFragment == shader) m_pFragment = nullptr;
        // The shader's own program goes with it: leave it first.
        m_nCurrent = 0;
        glUseProgram(0);
        if (m_pVertex || m_pFragment) Activate();
    }
}

// ---- shader --------------------------------------------------------------

CCgShader::~CCgShader() {
    if (m_pContext) m_pContext->Forget(this);
    if (m_nProgram) glDeleteProgram(m_nProgram);
    if (m_nShader) glDeleteShader(m_nShader);
}

// Compiles header plus source, links a single-stage program and records its samplers. A failure
// writes to the error stream and answers false; objects already created are left to the
// destructor. With fromFile set, program is a path instead of source text.
bool CCgShader::Compile(const std::string& program, bool fromFile, int isObject, const std::string& entry,
                        CCgContext* context, int profile, const char** options, unsigned kind,
                        int defaultProfile) {
    m_pContext = context;
    m_nKind = kind;
    m_nProfile = profile == CG_PROFILE_UNKNOWN ? defaultProfile : profile;
    if (isObject != 0) {
        std::cerr << "shader error (" << entry << "): precompiled object code is not supported" << std::endl;
        return false;
    }
    std::string text = program;
    if (fromFile) {
        std::ifstream file(program, std::ios::binary);
        if (!file) {
            std::cerr << "shader error (" << entry << "): cannot read " << program << std::endl;
            return false;
        }
        std::ostringstream all;
        all << file.rdbuf();
        text = all.str();
    }
    // GLSL wants #version ahead of all code, so the source itself must not carry one. The ENTRY_
    // define lets #if blocks in a shared source select the code of this entry.
    std::string header = "#version 120\n#define ENTRY_" + entry + "\n";
    // The option array ends with a null pointer and may itself be null; options other than -posinv
    // have no effect.
    for (const char** option = options; option && *option; ++option)
        if (std::string(*option) == "-posinv") header += "#define POSITION_INVARIANT\n";
    // Restarts the numbering, so that the count of header lines, which varies with the options,
    // does not shift the lines named in compile errors.
    header += "#line 1\n";

    m_nShader = glCreateShader(kind);
    const char* parts[2] = {header.c_str(), text.c_str()};
    glShaderSource(m_nShader, 2, parts, nullptr);
    glCompileShader(m_nShader);
    GLint ok = GL_FALSE;
    glGetShaderiv(m_nShader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::cerr << "shader compile error (" << entry << "): " << InfoLog(m_nShader, false) << std::endl;
        return false;
    }
    m_nProgram = glCreateProgram();
    glAttachShader(m_nProgram, m_nShader);
    glLinkProgram(m_nProgram);
    if (!Linked(m_nProgram, entry)) return false;

    // Samplers: fixed units from the declarations, the others from 2 upward.
    const std::map<std::string, int> fixed = Impl::FixedTextureUnits(text, entry);
    GLint count = 0;
    glGetProgramiv(m_nProgram, GL_ACTIVE_UNIFORMS, &count);
    int nextFree = 2;
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(m_nProgram, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        const GLenum target = TargetOf(type);
        if (target == 0) continue;
        StSampler sampler;
        sampler.target = target;
        const auto f = fixed.find(name);
        // Unmarked samplers are numbered in the order the driver lists active uniforms: one
        // sampler marked TEXUNIT0 and two unmarked ones get 0, 2 and 3. A sampler the linker
        // removed is not listed, so the texture calls ignore its name and TextureUnit answers -1.
        sampler.unit = f != fixed.end() ? f->second : nextFree++;
        m_samplers[name] = sampler;
    }
    AssignSamplerUnits(m_nProgram);
    return true;
}

// glUniform1i acts on the program in use, so the given one is made current for the loop and the
// previous one restored afterwards.
void CCgShader::AssignSamplerUnits(unsigned program) const {
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (const auto& [name, sampler] : m_samplers) {
        const GLint location = glGetUniformLocation(program, name.c_str());
        if (location >= 0) glUniform1i(location, sampler.unit);
    }
    glUseProgram(static_cast<GLuint>(previous));
}

bool CCgShader::IsBound() const {
    return m_pContext && (m_pContext->m_pVertex == this || m_pContext->m_pFragment == this) &&
           m_pContext->m_nCurrent != 0;
}

void CCgShader::UploadOne(unsigned program, const std::string& name, const StValue& value) const {
    const GLint location = glGetUniformLocation(program, name.c_str());
    // A negative location means this program has no such active uniform; the value is skipped here
    // but remains stored for other programs.
    if (location < 0) return;
    const auto n = static_cast<GLsizei>(value.count);
    const float* v = value.values.data();
    if (value.matrix) {
        glUniformMatrix4fv(location, 1, GL_FALSE, v);
        return;
    }
    switch (value.components) {
    case 1: glUniform1fv(location, n, v); break;
    case 2: glUniform2fv(location, n, v); break;
    case 3: glUniform3fv(location, n, v); break;
    default: glUniform4fv(location, n, v); break;
    }
}

void CCgShader::Upload(unsigned program) const {
    for (const auto& [name, value] : m_values) UploadOne(program, name, value);
}

// An unbound shader only records the value, and Activate sends it later. The direct upload relies
// on m_nCurrent being the program in use, since glUniform calls act on that one.
void CCgShader::Store(const std::string& name, StValue value) {
    StValue& stored = m_values[name] = std::move(value);
    if (IsBound()) UploadOne(m_pContext->m_nCurrent, name, stored);
}

void CCgShader::SetParameter(const std::string& name, float value) {
    Store(name, StValue{false, 1, 1, {value}});
}

void CCgShader::SetParameter(const std::string& name, const float* values, int components, unsigned count) {
    if (count == 0) return;
    if (components < 1 || components > 4)
        throw TELV::CException("CCgShader::SetParameter", "Unknown parameter type", nullptr);
    // The count is in vectors, not floats: components 3 and count 2 copy 6 floats, which values
    // must provide.
    const std::size_t n = static_cast<std::size_t>(components) * count;
    Store(name, StValue{false, components, count, std::vector<float>(values, values + n)});
}

// Takes a snapshot of the matrix as OpenGL holds it now, so the call has to be repeated after a
// matrix change. MATRIX_TEXTURE reads the matrix of the active texture unit.
void CCgShader::SetStateMatrixParameter(const std::string& name, int matrix, int transform) {
    if (matrix < 0 || matrix > 3)
        throw TELV::CException("CCgShader::SetStateMatrixParameter", "Unknown matrix type", nullptr);
    if (transform < 0 || transform > 3)
        throw TELV::CException("CCgShader::SetStateMatrixParameter", "Unknown transform type", nullptr);
    TMatrix m;
    switch (matrix) {
    case MATRIX_MODELVIEW: m = ReadMatrix(GL_MODELVIEW_MATRIX); break;
    case MATRIX_PROJECTION: m = ReadMatrix(GL_PROJECTION_MATRIX); break;
    case MATRIX_TEXTURE: m = ReadMatrix(GL_TEXTURE_MATRIX); break;
    default: m = Multiply(ReadMatrix(GL_PROJECTION_MATRIX), ReadMatrix(GL_MODELVIEW_MATRIX)); break;
    }
    if (transform == TRANSFORM_TRANSPOSE) m = Transpose(m);
    if (transform == TRANSFORM_INVERSE) m = Inverse(m);
    if (transform == TRANSFORM_INVERSE_TRANSPOSE) m = Transpose(Inverse(m));
    StValue value{true, 16, 1, std::vector<float>(16)};
    for (int i = 0; i < 16; ++i) value.values[i] = static_cast<float>(m[i]);
    Store(name, std::move(value));
}

// Only notes the texture; EnableTextureParameter does the binding, so a new texture takes effect
// with the next enable.
void CCgShader::SetTextureParameter(const std::string& name, unsigned texture) {
    if (auto it = m_samplers.find(name); it != m_samplers.end()) it->second.texture = texture;
}

void CCgShader::EnableTextureParameter(const std::string& name) {
    const auto it = m_samplers.find(name);
    if (it == m_samplers.end()) return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(it->second.unit));
    glBindTexture(it->second.target, it->second.texture);
    // Unit 0 is made active again so that later texture calls elsewhere do not land on the
    // sampler's unit.
    glActiveTexture(GL_TEXTURE0);
}

void CCgShader::DisableTextureParameter(const std::string& name) {
    const auto it = m_samplers.find(name);
    if (it == m_samplers.end()) return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(it->second.unit));
    glBindTexture(it->second.target, 0);
    glActiveTexture(GL_TEXTURE0);
}

void CCgShader::Bind() {
    if (m_pContext && m_nProgram) m_pContext->Bind(this);
}

void CCgShader::Unbind() {
    if (m_pContext) m_pContext->Unbind(this);
}

int CCgShader::TextureUnit(const std::string& name) const {
    const auto it = m_samplers.find(name);
    return it == m_samplers.end() ? -1 : it->second.unit;
}

// The stage passed on decides which context slot the shader takes; the last argument stands in for
// a profile of CG_PROFILE_UNKNOWN.
bool CCgFragmentShader::Create(const std::string& program, bool fromFile, int isObject, const std::string& entry,
                               CCgContext* context, int profile, const char** options) {
    return Compile(program, fromFile, isObject, entry, context, profile, options, GL_FRAGMENT_SHADER,
                   CG_PROFILE_ARBFP1);
}

bool CCgVertexShader::Create(const std::string& program, bool fromFile, int isObject, const std::string& entry,
                             CCgContext* context, int profile, const char** options) {
    return Compile(program, fromFile, isObject, entry, context, profile, options, GL_VERTEX_SHADER,
                   CG_PROFILE_ARBVP1);
}

}  // namespace Kalo
