// The engines' programs drawn on Mesa over small volumes: every entry's
// pixels equal numpy of its formula within one grey level.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include <QPainter>

#include "GlCanvas.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Shader/CCgShaderManager.h"
#include "wigpak_brickshade/Shader/ShaderPrograms.h"

namespace shaderprogramsgltest {

using namespace Kalo;
using namespace brickshade_gl;

namespace {

// The script below repeats these as W, H, D and Z, so both places must change together. One voxel
// of the slice falls on one pixel of the canvas.
constexpr int kW = 16, kH = 16, kD = 4, kSlice = 2;

// mkstemp fills in the X characters in place, so the name must be a writable array, and it creates
// the file so that the name is taken. The file is then written by name, and the caller has to
// remove it.
std::string TempFile(const std::vector<unsigned char>& bytes) {
    char name[] = "/tmp/brickshade_glXXXXXX";
    const int fd = mkstemp(name);
    ::close(fd);
    telvtest::WriteFile(name, std::string(bytes.begin(), bytes.end()));
    return name;
}

// Shows gl_TexCoord[3] of the lighting vertex program.
const char* kShowTex3 = R"GLSL(
#if defined(ENTRY_FS_ShowTex3)
void main() { gl_FragColor = vec4(gl_TexCoord[3].xyz, 1.0); }
#endif
)GLSL";

// One drawing: label picks the intensity volume and wins over ramp, and with neither set the
// random grey volume is used. An empty entry stands for the vertex program's case.
struct StCase {
    std::string name;   // as the python script knows it
    std::string entry;  // fragment entry
    bool label = false;
    bool ramp = false;
    // The depth stored in the whole shadow map. 255 reads as 1.0, and 0.5 - 1.0 is not above the
    // bias of 0.01, so the pixel is lit; 0 gives 0.5, which is, so it is in shadow.
    unsigned char shadowDepth = 255;
};

}  // namespace

// Draws all cases first and keeps their bytes, then starts Python once to compute every expected
// picture from the same volumes, and last compares the two byte by byte.
TEST(ShaderPrograms, EveryEntryEqualsNumpyOfItsFormula) {
    BRICKSHADE_REQUIRE_DISPLAY();
    TELV_REQUIRE_PYTHON("numpy");
    // A fixed seed keeps the volumes the same from run to run, so a failing byte can be found
    // again.
    std::mt19937 random(116);
    std::vector<unsigned char> grey(kW * kH * kD), tf(1024), labels(kW * kH * kD), intensity(kW * kH * kD),
        ramp(kW * kH * kD);
    for (auto& b : grey) b = static_cast<unsigned char>(random());
    for (auto& b : tf) b = static_cast<unsigned char>(random());
    for (int z = 0; z < kD; ++z)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // x runs fastest and z slowest, which is what the script assumes when it reshapes
                // the files to (D, H, W).
                const std::size_t i = static_cast<std::size_t>(x + kW * (y + kH * z));
                // Labels come in tiles 4 wide and 5 high, with 0 for background. At x = 5, y = 7
                // both quotients are 1, the sum 2 is no multiple of 3, and the label is 1 + 20 + 1
                // = 22. The largest is 63, so the cast loses nothing.
                labels[i] = (x / 4 + y / 5) % 3 == 0 ? 0 : static_cast<unsigned char>(1 + (x / 4) * 20 + y / 5);
                intensity[i] = labels[i] ? 255 : 0;
                // A ramp with a flat block, whose normals point away from the centre.
                ramp[i] = x < 10 ? static_cast<unsigned char>(10 * x + 5 * y + 20 * z) : 200;
            }

    // The names must match the keys of the script's out dictionary. The lighting entries that use
    // the ramp appear twice, once with each shadow depth, to reach both branches.
    const std::vector<StCase> cases = {
        {"tf", "FS_TransferFunc"},
        {"mono", "FS_PreClassificationMono"},
        {"label", "FS_PreClassificationLabel", true},
        {"shadowmap", "FS_GenerateShadowMap"},
        {"lit_tf", "FS_Lighting", false, true, 255},
        {"shadow_tf", "FS_Lighting", false, true, 0},
        {"lit_mono", "FS_Mono_Lighting", false, true, 255},
        {"shadow_mono", "FS_Mono_Lighting", false, true, 0},
        {"lit_label", "FS_Label_Lighting", true, false, 255},
        {"vs_lighting", ""},
    };
    // The light, eye and colour values are written out again in the script; a change here without
    // one there makes the lit cases fail.
    const float fScale = 0.8f;
    const float Ls[3] = {2, 3, -1}, Vs[3] = {0.5f, 0.5f, 4}, Ip[3] = {0.9f, 0.8f, 0.7f};

    CGlCanvas canvas(kW, kH);
    std::vector<std::vector<unsigned char>> ours;
    std::vector<QImage> shots;
    for (const StCase& c : cases) {
        std::vector<unsigned char> pixels;
        // The callback can only leave itself, so the outcome is carried out in this flag and
        // asserted after Paint returns.
        bool compiled = true;
        shots.push_back(canvas.Paint([&] {
            SetupOrtho(kW, kH);
            // A manager for each case means that no program or parameter is carried over from the
            // case before.
            CCgShaderManager manager;
            if (c.entry.empty()) {
                // The vertex program of the lighting engine with a fragment
                // program that shows its light-space coordinate.
                const char* posinv[] = {"-posinv", nullptr};
                compiled = manager.AddVertexShader(ShaderPrograms, 0, "VS_Lighting", "VS_Lighting", CG_PROFILE_ARBVP1,
                                                   posinv) &&
                           manager.AddFragmentShader(kShowTex3, 0, "FS_ShowTex3", "FS_ShowTex3", CG_PROFILE_ARBFP1,
                                                     nullptr);
                if (!compiled) return;
                manager.SelectShader("VS_Lighting");
                manager.SelectShader("FS_ShowTex3");
                // Columns come first, so this halves the coordinates and then moves them by (0.2,
                // -0.1, 0.3). The expected colour halves again and adds 0.5: for x that is 0.25x +
                // 0.1 + 0.5, the 0.25x + 0.6 of the script.
                LoadMatrix(2, {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0.2, -0.1, 0.3, 1});
                CCgShader* vs = manager.GetShader(SHADER_TYPE_VERTEX);
                vs->SetStateMatrixParameter("glLightViewProjMat", MATRIX_TEXTURE, TRANSFORM_IDENTITY);
                vs->SetStateMatrixParameter("glModelViewProjMat", MATRIX_MODELVIEW_PROJECTION, TRANSFORM_IDENTITY);
                // The texture matrix goes back to identity only after the parameter was set from
                // it. The picture is right only if the shader kept the matrix it was given then.
                LoadMatrix(2, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
                vs->Bind();
                manager.GetShader(SHADER_TYPE_FRAGMENT)->Bind();
                DrawQuad(0, {0, 0, 0, 1});
                manager.GetShader(SHADER_TYPE_FRAGMENT)->Unbind();
                vs->Unbind();
                pixels = ReadPixels(kW, kH);
                return;
            }
            compiled = manager.AddFragmentShader(ShaderPrograms, 0, c.entry, c.entry, CG_PROFILE_ARBFP1, nullptr);
            if (!compiled) return;
            manager.SelectShader(c.entry);
            CCgShader* fs = manager.GetShader(SHADER_TYPE_FRAGMENT);
            // The lit label case passes through the first choice, so its normals come from the 0
            // and 255 steps of the intensity volume rather than from the ramp.
            const unsigned volume =
                MakeTexture3d(kW, kH, kD, (c.label ? intensity : c.ramp ? ramp : grey).data(), false);
            const unsigned mask = MakeTexture3d(kW, kH, kD, labels.data(), false);
            const unsigned table = MakeTexture1d(tf.data());
            const unsigned shadow = MakeTexture2d(c.shadowDepth);
            // All parameters are set for every entry, though few use them all; names that a
            // program lacks are ignored, so one block serves each case.
            fs->SetParameter("fScale", fScale);
            // One voxel along each axis in texture coordinates, the distance to the neighbours
            // that the gradient is taken from.
            fs->SetParameter("offs.ox", 1.0f / kW);
            fs->SetParameter("offs.oy", 1.0f / kH);
            fs->SetParameter("offs.oz", 1.0f / kD);
            fs->SetParameter("Ls", Ls, 3, 1);
            fs->SetParameter("Vs", Vs, 3, 1);
            fs->SetParameter("Ip", Ip, 3, 1);
            fs->SetParameter("Ia", 0.3f);
            fs->SetParameter("s", 8.0f);
            fs->SetParameter("fShadowMapBias", 0.01f);
            fs->SetTextureParameter("transferFunc", table);
            fs->SetTextureParameter("shadowMap", shadow);
            fs->EnableTextureParameter("transferFunc");
            fs->EnableTextureParameter("shadowMap");
            // The 3-D textures bind their own units, as the bricks do.
            BindTexture3d(1, mask);
            BindTexture3d(0, volume);
            fs->Bind();
            // (2 + 0.5) / 4 = 0.625 is the middle of slice 2. Sampling at voxel centres makes the
            // result independent of rounding between neighbours.
            DrawQuad((kSlice + 0.5f) / kD, {0.5f, 0.5f, 0.5f, 1});
            fs->Unbind();
            fs->DisableTextureParameter("transferFunc");
            fs->DisableTextureParameter("shadowMap");
            // Read inside the callback, straight after the draw and before the textures are
            // deleted.
            pixels = ReadPixels(kW, kH);
            for (unsigned t : {volume, mask, table, shadow}) DeleteTexture(t);
        }));
        ASSERT_TRUE(compiled) << c.name;
        ours.push_back(pixels);
    }

    // The order is fixed by the script, which takes the five files as arguments 1 to 5 and the
    // case names as argument 6.
    std::vector<std::string> files = {TempFile(grey), TempFile(tf), TempFile(labels), TempFile(intensity),
                                      TempFile(ramp)};
    std::string names;
    for (const StCase& c : cases) names += c.name + " ";
    // The script repeats each formula on whole slices. TF maps byte b to table entry b: 128 / 255
    // * 256 is 128.5, cut to 128, while 255 would give 256 and is held at 255. at() clamps its
    // indices, so border voxels use themselves as the missing neighbour. fScale touches the
    // colours but not alpha, and the shadow map entry is not scaled at all.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
W, H, D, Z = 16, 16, 4, 2
def vol(f): return np.fromfile(f, dtype=np.uint8).reshape(D, H, W)
grey, tfb, labels, inten, ramp = vol(sys.argv[1]), np.fromfile(sys.argv[2], dtype=np.uint8).reshape(256, 4), vol(sys.argv[3]), vol(sys.argv[4]), vol(sys.argv[5])
tf = tfb / 255.0
fScale, Ls, Vs, Ip, Ia, s, bias = 0.8, np.array([2, 3, -1.0]), np.array([0.5, 0.5, 4]), np.array([0.9, 0.8, 0.7]), 0.3, 8.0, 0.01
ys, xs = np.mgrid[0:H, 0:W]
tex0 = np.stack([(xs + 0.5) / W, (ys + 0.5) / H, np.full(xs.shape, (Z + 0.5) / D)], axis=-1)
def at(v, dx=0, dy=0, dz=0):
    return v[np.clip(Z + dz, 0, D - 1), np.clip(ys + dy, 0, H - 1), np.clip(xs + dx, 0, W - 1)] / 255.0
def scaled(c):
    c = c.copy(); c[..., :3] *= fScale; return c
def TF(d): return tf[np.minimum((d * 256).astype(int), 255)]
def shade(col, v, depth):
    out = col.copy()
    if 0.5 - depth > bias:
        out[..., :3] = col[..., :3] * Ia
    else:
        n = np.stack([at(v, 1) - at(v, -1), at(v, 0, 1) - at(v, 0, -1), at(v, 0, 0, 1) - at(v, 0, 0, -1)], axis=-1)
        flat = np.all(n == 0, axis=-1)
        n[flat] = (tex0[flat] - 0.5) * 2
        n /= np.linalg.norm(n, axis=-1, keepdims=True)
        L = Ls - tex0; L /= np.linalg.norm(L, axis=-1, keepdims=True)
        V = Vs - tex0; V /= np.linalg.norm(V, axis=-1, keepdims=True)
        Hh = V + L; Hh /= np.linalg.norm(Hh, axis=-1, keepdims=True)
        kd = np.abs(np.sum(n * L, axis=-1))
        ks = np.where(kd > 0, np.abs(np.sum(n * Hh, axis=-1)) ** s, 0)
        out[..., :3] = col[..., :3] * Ia + Ip * (col[..., :3] * kd[..., None] + ks[..., None])
    return scaled(out)
def label_col(iv):
    t = at(iv)[..., None]
    return TF(at(labels)) * t + tf[0] * (1 - t)
out = {}
out["tf"] = scaled(TF(at(grey)))
t = at(grey)
out["mono"] = scaled(np.stack([t, t, t, t], axis=-1))
out["label"] = scaled(label_col(inten))
out["shadowmap"] = TF(at(grey))
out["lit_tf"] = shade(TF(at(ramp)), ramp, 1.0)
out["shadow_tf"] = shade(TF(at(ramp)), ramp, 0.0)
r = at(ramp)
out["lit_mono"] = shade(np.stack([r, r, r, r], axis=-1), ramp, 1.0)
out["shadow_mono"] = shade(np.stack([r, r, r, r], axis=-1), ramp, 0.0)
out["lit_label"] = shade(label_col(inten), inten, 1.0)
x, y = tex0[..., 0] * 2 - 1, tex0[..., 1] * 2 - 1  # the quad's vertices in clip space
out["vs_lighting"] = np.stack([0.25 * (tex0[..., 0]) + 0.6, 0.25 * tex0[..., 1] + 0.45, np.full(x.shape, 0.65), np.ones(x.shape)], axis=-1)
for name in sys.argv[6].split():
    print(" ".join(str(int(v)) for v in np.round(np.clip(out[name], 0, 1) * 255).ravel()))
)",
                                            {files[0], files[1], files[2], files[3], files[4], names});
    // Removed before the exit code is asserted, since a failure there leaves the test at once and
    // the files would stay behind.
    for (const std::string& f : files) std::remove(f.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    // The script prints one line for each name in the order given, so line k belongs to case k.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << cases[k].name;
        std::istringstream values(line);
        int worst = 0, worstAt = -1;
        // Bytes run through the four channels, then x, then y, as ravel does in the script. Byte
        // 70 is channel 2 of pixel 17, which is x = 1, y = 1.
        for (std::size_t i = 0; i < ours[k].size(); ++i) {
            int want = 0;
            values >> want;
            const int diff = std::abs(want - int(ours[k][i]));
            if (diff > worst) worst = diff, worstAt = int(i);
        }
        // One level is allowed because the GPU computes in float and rounds in its own way; only
        // the largest difference is reported, with its place.
        EXPECT_LE(worst, 1) << cases[k].name << " at byte " << worstAt;
    }

    // A strip of all results for a person to look at, eight times enlarged;
    // the colours as stored, whatever their alpha.
    QImage strip(kW * 8 * int(shots.size()), kH * 8, QImage::Format_RGB32);
    strip.fill(Qt::black);
    QPainter painter(&strip);
    for (std::size_t k = 0; k < shots.size(); ++k) {
        // The format is relabelled without touching the bytes, where a conversion would take alpha
        // into account. If that is refused, the null image draws nothing and the tile stays black.
        const QImage raw = shots[k].reinterpretAsFormat(QImage::Format_RGB32) ? shots[k] : QImage();
        // The target rectangle does the enlarging: each 16 by 16 picture fills 128 by 128, so case
        // 3 starts at x = 384.
        painter.drawImage(QRect(int(k) * kW * 8, 0, kW * 8, kH * 8), raw);
    }
    // Painting has to be finished before the image is saved, as the painter still holds it until
    // then.
    painter.end();
    EXPECT_TRUE(strip.save(QString::fromStdString(ShotPath("shader_programs.png"))));
}

}  // namespace shaderprogramsgltest
