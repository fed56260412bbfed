// The shader layer on Mesa: the manager's list and selection rules, the
// error texts, parameters set before binding, state matrices taken when they
// are set (against numpy), texture units and the linking of pairs.
#include <random>
#include <sstream>

#include "GlCanvas.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Shader/CCgShaderManager.h"
#include "wigpak_brickshade/Shader/ShaderPrograms.h"

using namespace Kalo;
using namespace brickshade_gl;

namespace {

// A small program text of the tests' own: a vertex entry that shows a
// matrix and a fragment entry with an array and a free sampler.
const char* kTestText = R"GLSL(
#if defined(ENTRY_VS_Matrix)
uniform mat4 m;
void main() { gl_Position = m * gl_Vertex; }
#endif
#if defined(ENTRY_FS_Array)
uniform vec2 pairs[3];
uniform float one;
uniform sampler2D free2d;
uniform sampler3D fixed3d;  // TEXUNIT0
void main() { gl_FragColor = vec4(pairs[0], pairs[2].y + one, texture2D(free2d, vec2(0.5)).x + texture3D(fixed3d, vec3(0.5)).x); }
#endif
)GLSL";

// Each test gets its own fixture object, so the programs and texture bindings of one test cannot
// reach the next.
class ShaderLayer : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies make GL calls without
    // checking the canvas again.
    void SetUp() override {
        BRICKSHADE_REQUIRE_DISPLAY();
        m_canvas = std::make_unique<CGlCanvas>(8, 8);
        m_canvas->Current();
        ASSERT_TRUE(m_canvas->Ready());
    }
    // Members of the fixture are destroyed after the locals of a test body, so managers and
    // shaders go away while the canvas they were made on still exists.
    std::unique_ptr<CGlCanvas> m_canvas;
};

}  // namespace

// Walks one manager through a chain of selections, removals and failed additions, and after every
// link compares both selections and the number of entries.
TEST_F(ShaderLayer, ListSelectionAndRemovalRules) {
    CCgShaderManager manager;
    EXPECT_EQ(manager.GetShader(0), nullptr);
    EXPECT_EQ(manager.GetShader(1), nullptr);
    // The two valid kinds are 0 and 1, which give null while nothing is selected; 2 and -1 lie
    // just outside and throw instead.
    for (int bad : {2, -1})
        EXPECT_EQ(telvtest::WhatOf([&] { manager.GetShader(bad); }), "Unknown shader type");

    // Two different entries share the name "same", which shows that names need not be unique. The
    // steps below rely on this to tell the first from the second.
    ASSERT_TRUE(manager.AddFragmentShader(ShaderPrograms, 0, "FS_TransferFunc", "same", CG_PROFILE_ARBFP1, nullptr));
    ASSERT_TRUE(manager.AddFragmentShader(ShaderPrograms, 0, "FS_PreClassificationMono", "same", CG_PROFILE_ARBFP1,
                                          nullptr));
    // The option list carries no count; a null pointer ends it.
    const char* posinv[] = {"-posinv", nullptr};
    ASSERT_TRUE(manager.AddVertexShader(ShaderPrograms, 0, "VS_Lighting", "VS_Lighting", CG_PROFILE_ARBVP1, posinv));
    // Entries stand in the order they were added, so 0 and 1 are the fragment programs and 2 the
    // vertex program. These pointers are only compared as addresses, which matters for the first
    // one: it is removed halfway through the steps.
    CCgShader* first = manager.Entries()[0].shader;
    CCgShader* second = manager.Entries()[1].shader;
    EXPECT_EQ(manager.GetShader(1), nullptr);  // adding selects nothing

    // The expected fields describe the manager after the action, and each action starts from what
    // the one before it left. Inserting or moving a step therefore changes the values of all that
    // follow it.
    struct Step {
        std::string what;
        std::function<void()> action;
        CCgShader* vertex;
        CCgShader* fragment;
        std::size_t entries;
    };
    CCgShader* vertex = manager.Entries()[2].shader;
    const std::vector<Step> steps = {
        {"select picks the first of equal names", [&] { manager.SelectShader("same"); }, nullptr, first, 3},
        {"a missing name keeps the selection", [&] { manager.SelectShader("none"); }, nullptr, first, 3},
        {"case matters", [&] { manager.SelectShader("Same"); }, nullptr, first, 3},
        {"vertex selection", [&] { manager.SelectShader("VS_Lighting"); }, vertex, first, 3},
        {"removing the selected one clears it", [&] { manager.RemoveShader("same"); }, vertex, nullptr, 2},
        {"the second of the names is left", [&] { manager.SelectShader("same"); }, vertex, second, 2},
        {"removing a missing name does nothing", [&] { manager.RemoveShader("none"); }, vertex, second, 2},
        {"a syntax error adds nothing",
         [&] {
             // The missing semicolon after vec4(1) is the syntax error. The line breaks are needed
             // because a preprocessor directive must stand on a line of its own.
             EXPECT_FALSE(manager.AddFragmentShader("#if defined(ENTRY_FS_Bad)\nvoid main() { gl_FragColor = vec4(1) }\n#endif",
                                                    0, "FS_Bad", "bad", CG_PROFILE_ARBFP1, nullptr));
         },
         vertex, second, 2},
        {"an entry the text lacks adds nothing",
         [&] {
             // The text itself is good, but no block of it is chosen by this entry name, so there
             // is no main to build.
             EXPECT_FALSE(manager.AddFragmentShader(ShaderPrograms, 0, "FS_Missing", "bad", CG_PROFILE_ARBFP1, nullptr));
         },
         vertex, second, 2},
        {"object code adds nothing",
         [&] {
             // The second argument is 1 here and 0 in the other calls; the entry is one that was
             // added with success above, so this flag alone causes the refusal.
             EXPECT_FALSE(manager.AddFragmentShader(ShaderPrograms, 1, "FS_TransferFunc", "bad", CG_PROFILE_ARBFP1,
                                                    nullptr));
         },
         vertex, second, 2},
        {"removing the vertex program", [&] { manager.RemoveShader("VS_Lighting"); }, nullptr, second, 1},
    };
    // All three values are checked after every step, so an action that changes the other kind's
    // selection by accident is caught too. For example, removing "same" must clear the fragment
    // selection, keep the vertex one and take the count from 3 to 2.
    for (const Step& s : steps) {
        s.action();
        EXPECT_EQ(manager.GetShader(SHADER_TYPE_VERTEX), s.vertex) << s.what;
        EXPECT_EQ(manager.GetShader(SHADER_TYPE_FRAGMENT), s.fragment) << s.what;
        EXPECT_EQ(manager.Entries().size(), s.entries) << s.what;
    }
    EXPECT_EQ(manager.Entries()[0].name, "same");
}

// With an unknown profile passed in, the shader has to settle on the one that fits its kind, and
// every entry of the program text must compile that way.
TEST_F(ShaderLayer, EveryEntryCompilesWithTheProfileOfItsKind) {
    CCgShaderManager manager;
    for (const char* entry : {"FS_TransferFunc", "FS_PreClassificationMono", "FS_PreClassificationLabel",
                              "FS_GenerateShadowMap", "FS_Lighting", "FS_Label_Lighting", "FS_Mono_Lighting"}) {
        EXPECT_TRUE(manager.AddFragmentShader(ShaderPrograms, 0, entry, entry, CG_PROFILE_UNKNOWN, nullptr)) << entry;
        // A new entry goes to the end of the list, so back() is the shader just added.
        EXPECT_EQ(manager.Entries().back().shader->Profile(), CG_PROFILE_ARBFP1) << entry;
    }
    EXPECT_TRUE(manager.AddVertexShader(ShaderPrograms, 0, "VS_Lighting", "VS_Lighting", CG_PROFILE_UNKNOWN, nullptr));
    EXPECT_EQ(manager.Entries().back().shader->Profile(), CG_PROFILE_ARBVP1);
}

// Both selectors run from 0 to 3. The cases sit on the edges of the ranges and also fix which
// check comes first when several could apply.
TEST_F(ShaderLayer, ParameterAndMatrixSelectorsOutsideTheirRangesThrow) {
    CCgFragmentShader shader;
    CCgContext context;
    ASSERT_TRUE(shader.Create(kTestText, false, 0, "FS_Array", &context, CG_PROFILE_ARBFP1, nullptr));
    // The contents do not matter, since no case here gets as far as a draw.
    const float values[28] = {};
    struct Case {
        std::string what;
        std::function<void()> action;
        std::string error;
    };
    // The first two cases differ only in the count: with 0 the bad size of 7 goes unnoticed, with
    // 1 it throws. The matrix cases name "m", which only the vertex entry declares, so a bad
    // selector throws even where the name is missing and would otherwise be ignored.
    const std::vector<Case> cases = {
        {"count 0 examines nothing", [&] { shader.SetParameter("one", values, 7, 0); }, "(nothing thrown)"},
        {"7 components", [&] { shader.SetParameter("one", values, 7, 1); }, "Unknown parameter type"},
        {"0 components", [&] { shader.SetParameter("pairs", values, 0, 3); }, "Unknown parameter type"},
        {"matrix 4", [&] { shader.SetStateMatrixParameter("m", 4, 0); }, "Unknown matrix type"},
        {"matrix -1", [&] { shader.SetStateMatrixParameter("m", -1, 0); }, "Unknown matrix type"},
        {"transform 4", [&] { shader.SetStateMatrixParameter("m", 3, 4); }, "Unknown transform type"},
        {"matrix checked first", [&] { shader.SetStateMatrixParameter("m", 9, 9); }, "Unknown matrix type"},
        {"missing names are ignored", [&] { shader.SetParameter("nothing", 1.0f); }, "(nothing thrown)"},
    };
    // WhatOf gives the text "(nothing thrown)" when the action returns normally, so silent cases
    // and throwing ones share one comparison.
    for (const Case& c : cases) EXPECT_EQ(telvtest::WhatOf(c.action), c.error) << c.what;
}

TEST_F(ShaderLayer, ParametersSetBeforeBindReachTheProgramAtBind) {
    CCgFragmentShader shader;
    CCgContext context;
    ASSERT_TRUE(shader.Create(kTestText, false, 0, "FS_Array", &context, CG_PROFILE_ARBFP1, nullptr));
    // Three pairs of two floats laid end to end: pairs[0] is 1, 2 and pairs[2] is 5, 6. The
    // fragment entry reads no other element, and a driver may drop what is unused, so pairs[1] is
    // not asked for.
    const float pairs[6] = {1, 2, 3, 4, 5, 6};
    shader.SetParameter("pairs", pairs, 2, 3);
    shader.SetParameter("one", 0.5f);
    // GL sets uniforms to zero when a program is linked, so 0 here means the 0.5 is still held by
    // the shader object.
    EXPECT_EQ(UniformFloats(shader.Program(), "one", 1)[0], 0.0f);  // not yet
    shader.Bind();
    EXPECT_EQ(CurrentProgram(), shader.Program());
    EXPECT_EQ(UniformFloats(shader.Program(), "one", 1)[0], 0.5f);
    EXPECT_EQ(UniformFloats(shader.Program(), "pairs[2]", 2), (std::vector<float>{5, 6}));
    EXPECT_EQ(UniformFloats(shader.Program(), "pairs[0]", 2), (std::vector<float>{1, 2}));
    // While bound, a change arrives at once.
    shader.SetParameter("one", 0.25f);
    EXPECT_EQ(UniformFloats(shader.Program(), "one", 1)[0], 0.25f);
    shader.Unbind();
    EXPECT_EQ(CurrentProgram(), 0u);
}

// Sets each of the 16 pairs of matrix and transform on a vertex program, reads the uniform back
// and lets numpy work out the same result from the same input.
TEST_F(ShaderLayer, StateMatricesAreTakenWhenSetAndEqualNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    CCgVertexShader shader;
    CCgContext context;
    ASSERT_TRUE(shader.Create(kTestText, false, 0, "VS_Matrix", &context, CG_PROFILE_ARBVP1, nullptr));
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(-2, 2);
    std::array<double, 16> mats[3];
    std::ostringstream given;
    // 17 significant digits bring a double back exactly from text, and the 9 used for the results
    // below do the same for a float.
    given.precision(17);
    for (int which = 0; which < 3; ++which) {
        for (double& v : mats[which]) v = u(random);
        // Indices 0, 5, 10 and 15 are the diagonal. Random entries lie from -2 to 2, so the
        // diagonal ends up between 2 and 6 and the inverses stay accurate enough in float.
        for (int d = 0; d < 4; ++d) mats[which][d * 5] += 4;  // well conditioned
        for (double v : mats[which]) given << v << " ";
        // The semicolon also follows the last matrix, so splitting leaves one empty piece at the
        // end, which the script drops with [:-1].
        given << ";";
    }
    std::ostringstream ours;
    ours.precision(9);
    // The loops write matrix by matrix with the transform running fastest, and the script finds a
    // result at i * 4 + j. Matrix 3 with transform 2, the inverse of projection times modelview,
    // is number 14.
    for (int matrix = 0; matrix < 4; ++matrix)
        for (int transform = 0; transform < 4; ++transform) {
            // Loaded anew in every round, because the lines after the set overwrite modelview and
            // projection.
            LoadMatrix(0, mats[0]);
            LoadMatrix(1, mats[1]);
            LoadMatrix(2, mats[2]);
            shader.SetStateMatrixParameter("m", matrix, transform);
            // Taken at the call: what the matrices become afterwards does not count.
            LoadMatrix(0, std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
            LoadMatrix(1, std::array<double, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
            shader.Bind();
            for (float v : UniformMatrix(shader.Program(), "m")) ours << v << " ";
            ours << ";";
            shader.Unbind();
        }
    // GL stores matrices by columns, so the script transposes each after reshaping. Its two lists
    // must keep the order of the selectors: modelview, projection, texture, product; then
    // identity, transpose, inverse, inverse transpose.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
mv, p, t = [np.array([float(v) for v in m.split()]).reshape(4, 4).T for m in sys.argv[1].split(";")[:-1]]
ours = [np.array([float(v) for v in m.split()]).reshape(4, 4).T for m in sys.argv[2].split(";")[:-1]]
bad = 0
for i, m in enumerate([mv, p, t, p @ mv]):
    for j, f in enumerate([lambda a: a, lambda a: a.T, np.linalg.inv, lambda a: np.linalg.inv(a).T]):
        want = f(m)
        got = ours[i * 4 + j]
        if not np.allclose(got, want, rtol=1e-5, atol=1e-5):
            bad += 1
            print("matrix", i, "transform", j, want, got)
print("bad", bad)
)",
                                            {given.str(), ours.str()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The whole output is compared, so a mismatch shows the wanted and the computed matrix in the
    // failure message.
    EXPECT_EQ(result.output, "bad 0\n");
}

TEST_F(ShaderLayer, FixedAndFreeTextureUnitsLeaveUnitZeroActive) {
    CCgShaderManager manager;
    for (const char* entry : {"FS_TransferFunc", "FS_PreClassificationLabel", "FS_Lighting"})
        ASSERT_TRUE(manager.AddFragmentShader(ShaderPrograms, 0, entry, entry, CG_PROFILE_ARBFP1, nullptr));
    const CCgShader* tf = manager.Entries()[0].shader;
    const CCgShader* label = manager.Entries()[1].shader;
    const CCgShader* lit = manager.Entries()[2].shader;
    struct Case {
        const CCgShader* shader;
        std::string sampler;
        int unit;
    };
    // -1 is the answer for a name that has no unit, whether it is a plain number such as fScale or
    // not in the program at all.
    for (const Case& c : {Case{tf, "texture3d", 0}, Case{tf, "transferFunc", 1}, Case{label, "intensity", 0},
                          Case{label, "colormask", 1}, Case{label, "transferFunc", 2}, Case{lit, "texture3d", 0},
                          Case{lit, "fScale", -1}, Case{lit, "none", -1}})
        EXPECT_EQ(c.shader->TextureUnit(c.sampler), c.unit) << c.sampler;
    // The two free samplers of the lighting program get distinct units from 2.
    const int a = lit->TextureUnit("shadowMap"), b = lit->TextureUnit("transferFunc");
    // Only the lower bound and the difference are checked, since which of the two gets the lower
    // unit is left open.
    EXPECT_GE(std::min(a, b), 2);
    EXPECT_NE(a, b);

    const unsigned char table[1024] = {};
    const unsigned texture = MakeTexture1d(table);
    CCgShader* shader = manager.Entries()[1].shader;
    // This is the label program, whose transferFunc has unit 2. The texture must turn up there and
    // not on unit 0, and unit 0 must be active again so that code which binds without choosing a
    // unit still hits the first one.
    shader->SetTextureParameter("transferFunc", texture);
    shader->EnableTextureParameter("transferFunc");
    EXPECT_EQ(ActiveTextureUnit(), 0);
    EXPECT_EQ(BoundTexture(2, 1), texture);
    EXPECT_EQ(BoundTexture(0, 1), 0u);
    shader->DisableTextureParameter("transferFunc");
    EXPECT_EQ(ActiveTextureUnit(), 0);
    EXPECT_EQ(BoundTexture(2, 1), 0u);
    DeleteTexture(texture);
}

// Binding both kinds together needs a third program linked from the two; this follows the current
// program through every order of bound and unbound halves that the rounds pass.
TEST_F(ShaderLayer, AVertexAndFragmentPairIsLinkedOnce) {
    CCgShaderManager manager;
    const char* posinv[] = {"-posinv", nullptr};
    ASSERT_TRUE(manager.AddVertexShader(ShaderPrograms, 0, "VS_Lighting", "VS_Lighting", CG_PROFILE_ARBVP1, posinv));
    ASSERT_TRUE(manager.AddFragmentShader(ShaderPrograms, 0, "FS_Mono_Lighting", "FS_Mono_Lighting", CG_PROFILE_ARBFP1,
                                          nullptr));
    manager.SelectShader("VS_Lighting");
    manager.SelectShader("FS_Mono_Lighting");
    CCgShader* vs = manager.GetShader(SHADER_TYPE_VERTEX);
    CCgShader* fs = manager.GetShader(SHADER_TYPE_FRAGMENT);
    // Set while nothing is bound, so the value has to travel from the fragment shader to a pair
    // that does not exist yet.
    fs->SetParameter("fScale", 0.75f);
    // Several rounds are needed to see the pair being reused: linking at each bind would make the
    // final count 3 instead of 1.
    for (int round = 0; round < 3; ++round) {
        vs->Bind();
        EXPECT_EQ(CurrentProgram(), vs->Program());
        fs->Bind();
        const unsigned pair = CurrentProgram();
        EXPECT_NE(pair, vs->Program());
        EXPECT_NE(pair, fs->Program());
        // The fragment program's value reached the pair.
        EXPECT_EQ(UniformFloats(pair, "fScale", 1)[0], 0.75f);
        // With the vertex half gone the fragment shader is still bound, so its own program takes
        // over from the pair; only the second unbind leads back to program 0.
        vs->Unbind();
        EXPECT_EQ(CurrentProgram(), fs->Program());
        fs->Unbind();
        EXPECT_EQ(CurrentProgram(), 0u);
    }
    EXPECT_EQ(manager.Context()->LinkedPrograms(), 1u);
}
