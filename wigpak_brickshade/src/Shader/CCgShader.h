// The shader layer of the render engines: named GLSL 1.20 programs compiled
// from one source text with many entry points, parameters that may be set
// before the program is bound, OpenGL state matrices taken when they are set,
// and texture parameters on fixed or free texture units.
//
// A source text holds every entry inside "#ifdef ENTRY_<name>" (or
// "#if defined(ENTRY_<a>) || defined(ENTRY_<b>)") blocks; compiling an entry
// defines ENTRY_<name>. A sampler declaration that ends in the comment
// "// TEXUNIT<n>" is fixed to unit n (the units the textures bind themselves);
// the other samplers get units from 2 upward, bound when their texture
// parameter is enabled. The option "-posinv" defines POSITION_INVARIANT.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Kalo {

// Profiles: the kind of program to compile.
enum EnCgProfile : int {
    CG_PROFILE_UNKNOWN = 6145,
    CG_PROFILE_ARBVP1 = 6150,
    CG_PROFILE_ARBFP1 = 7000
};

enum EnShaderType { SHADER_TYPE_VERTEX = 0, SHADER_TYPE_FRAGMENT = 1 };

enum EnMatrixType {
    MATRIX_MODELVIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_TEXTURE = 2,
    MATRIX_MODELVIEW_PROJECTION = 3
};

enum EnTransformType {
    TRANSFORM_IDENTITY = 0,
    TRANSFORM_TRANSPOSE = 1,
    TRANSFORM_INVERSE = 2,
    TRANSFORM_INVERSE_TRANSPOSE = 3
};

class CCgShader;

// Owns the programs linked from the bound vertex and fragment shaders (each
// pair is linked once) and knows which shaders are bound.
class CCgContext {
public:
    CCgContext() = default;
    CCgContext(const CCgContext&) = delete;
    CCgContext& operator=(const CCgContext&) = delete;
    ~CCgContext();

    // The program that runs now (0: fixed function).
    unsigned CurrentProgram() const { return m_nCurrent; }
    // How many vertex/fragment pairs were linked so far.
    std::size_t LinkedPrograms() const { return m_programs.size(); }

private:
    friend class CCgShader;

    void Bind(CCgShader* shader);
    void Unbind(CCgShader* shader);
    void Forget(CCgShader* shader);
    void Activate();
    unsigned ProgramFor(CCgShader* vertex, CCgShader* fragment);

    std::map<std::pair<CCgShader*, CCgShader*>, unsigned> m_programs;
    CCgShader* m_pVertex = nullptr;
    CCgShader* m_pFragment = nullptr;
    unsigned m_nCurrent = 0;
};

class CCgShader {
public:
    CCgShader() = default;
    CCgShader(const CCgShader&) = delete;
    CCgShader& operator=(const CCgShader&) = delete;
    virtual ~CCgShader();

    // Compiles one entry of the program text (or of the file it names when
    // fromFile is set). False on a compile or link error (the log goes to the
    // standard error stream), for an entry the text lacks, and for
    // precompiled object code (isObject non-zero), which GLSL has no form of.
    // CG_PROFILE_UNKNOWN selects the shader's own kind. options is a
    // null-terminated list or null.
    virtual bool Create(const std::string& program, bool fromFile, int isObject, const std::string& entry,
                        CCgContext* context, int profile, const char** options) = 0;

    void SetParameter(const std::string& name, float value);
    // components 1 to 4 (float .. vec4), count values of them (an array when
    // count > 1). count 0 does nothing; other components throw
    // TELV::CException "Unknown parameter type".
    void SetParameter(const std::string& name, const float* values, int components, unsigned count);
    // The OpenGL matrix as it is now, transformed; "Unknown matrix type" and
    // "Unknown transform type" for values outside 0 to 3.
    void SetStateMatrixParameter(const std::string& name, int matrix, int transform);
    void SetTextureParameter(const std::string& name, unsigned texture);
    // Binds the parameter's texture on the sampler's unit; unit 0 is active
    // afterwards.
    void EnableTextureParameter(const std::string& name);
    void DisableTextureParameter(const std::string& name);
    void Bind();
    void Unbind();

    int Profile() const { return m_nProfile; }
    unsigned ShaderObject() const { return m_nShader; }
    // The program of this shader alone (0 before a successful Create).
    unsigned Program() const { return m_nProgram; }
    // The unit of a sampler, -1 for a name that is no sampler of the program.
    int TextureUnit(const std::string& name) const;

protected:
    bool Compile(const std::string& program, bool fromFile, int isObject, const std::string& entry,
                 CCgContext* context, int profile, const char** options, unsigned kind, int defaultProfile);

private:
    friend class CCgContext;

    struct StValue {
        bool matrix = false;
        int components = 1;
        unsigned count = 1;
        std::vector<float> values;
    };
    struct StSampler {
        int unit = -1;
        unsigned target = 0;
        unsigned texture = 0;
    };

    void Store(const std::string& name, StValue value);
    void Upload(unsigned program) const;
    void UploadOne(unsigned program, const std::string& name, const StValue& value) const;
    void AssignSamplerUnits(unsigned program) const;
    bool IsBound() const;

    CCgContext* m_pContext = nullptr;
    unsigned m_nKind = 0;  // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER
    int m_nProfile = CG_PROFILE_UNKNOWN;
    unsigned m_nShader = 0;
    unsigned m_nProgram = 0;
    std::map<std::string, StValue> m_values;
    std::map<std::string, StSampler> m_samplers;
};

class CCgFragmentShader : public CCgShader {
public:
    bool Create(const std::string& program, bool fromFile, int isObject, const std::string& entry,
                CCgContext* context, int profile, const char** options) override;
};

class CCgVertexShader : public CCgShader {
public:
    bool Create(const std::string& program, bool fromFile, int isObject, const std::string& entry,
                CCgContext* context, int profile, const char** options) override;
};

namespace Impl {
// The sampler units a source text fixes for one entry: name -> unit.
std::map<std::string, int> FixedTextureUnits(const std::string& source, const std::string& entry);
}  // namespace Impl

}  // namespace Kalo
