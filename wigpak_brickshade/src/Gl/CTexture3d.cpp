/*
 * Cuts a volume into bricks that fit a 3-D texture, uploads each one and draws it as polygons
 * perpendicular to the viewing direction. The constructor fills the bricks, their texture names
 * and their density blocks in one x, y, z order, and Draw walks the same order, so one index
 * serves all of these lists. For each slice, Draw intersects the plane with the brick's twelve
 * edges, merges the crossings that coincide and chains the rest into a polygon. Given survivors,
 * PlanSlices first turns the density blocks into window rectangles that limit where slices are
 * drawn. A current OpenGL context is needed throughout.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/Gl/CTexture3d.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/VectorHelpers.h"

namespace Kalo {

namespace {

struct StEdge {
    int start[3];  // per axis: 0 the low side, 1 the high side (+1)
    int end[3];
    // Two face bits, numbered as in StEdgeIntersection. The first table entry runs along x at high
    // y and low z, so it carries 0x10 | 0x01 = 0x11. OrderPolygon relies on these bits to find
    // which crossings are neighbours.
    int mask;
};

// The twelve edges with the two faces each lies on.
constexpr StEdge kEdges[12] = {
    {{0, 1, 0}, {1, 1, 0}, 0x11}, {{1, 1, 0}, {1, 0, 0}, 0x05}, {{0, 0, 0}, {1, 0, 0}, 0x21},
    {{0, 1, 0}, {0, 0, 0}, 0x09}, {{1, 1, 0}, {1, 1, 1}, 0x14}, {{1, 0, 0}, {1, 0, 1}, 0x24},
    {{0, 0, 0}, {0, 0, 1}, 0x28}, {{0, 1, 0}, {0, 1, 1}, 0x18}, {{0, 1, 1}, {1, 1, 1}, 0x12},
    {{1, 1, 1}, {1, 0, 1}, 0x06}, {{0, 0, 1}, {1, 0, 1}, 0x22}, {{0, 1, 1}, {0, 0, 1}, 0x0a},
};

// The scissor of one draw of a volume: each rectangle met with the host's
// scissor while the host's test and box are kept, and put back at the end.
class CScissorRects {
public:
    // An inactive object asks OpenGL nothing, and because m_bSet then stays false the destructor
    // does nothing either. When active, the host's state has to be read here, before Each
    // overwrites the scissor box.
    explicit CScissorRects(bool active) {
        if (!active) return;
        m_bHostOn = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        glGetIntegerv(GL_SCISSOR_BOX, m_host);
    }
    ~CScissorRects() {
        // If no rectangle was ever applied, the host's state is still untouched and there is
        // nothing to put back.
        if (!m_bSet) return;
        glScissor(m_host[0], m_host[1], m_host[2], m_host[3]);
        if (!m_bHostOn) glDisable(GL_SCISSOR_TEST);
    }
    CScissorRects(const CScissorRects&) = delete;
    CScissorRects& operator=(const CScissorRects&) = delete;
    // The same draw once per rectangle (x, y, w, h): the rectangles do not
    // overlap, so no pixel gets it twice.
    template <class F>
    void Each(const std::array<int, 4>* begin, const std::array<int, 4>* end, F draw) {
        for (const std::array<int, 4>* r = begin; r != end; ++r) {
            int xa = (*r)[0], ya = (*r)[1], xb = (*r)[0] + (*r)[2], yb = (*r)[1] + (*r)[3];
            // The host's box counts only if its test was on at construction; m_bHostOn keeps that
            // answer even after Each has enabled the test itself. For example, rectangle (0, 0,
            // 16, 16) with host box (8, 8, 100, 100) gives xa = ya = 8 and xb = yb = 16, so the
            // scissor becomes (8, 8, 8, 8).
            if (m_bHostOn) {
                xa = std::max(xa, m_host[0]), ya = std::max(ya, m_host[1]);
                xb = std::min(xb, m_host[0] + m_host[2]), yb = std::min(yb, m_host[1] + m_host[3]);
            }
            // xb and yb are exclusive, so equality already means an empty area. Skipping it also
            // keeps negative sizes away from glScissor, which rejects them with an error.
            if (xa >= xb || ya >= yb) continue;
            glScissor(xa, ya, xb - xa, yb - ya);
            if (!m_bSet) glEnable(GL_SCISSOR_TEST);
            m_bSet = true;
            draw();
        }
    }

private:
    bool m_bHostOn = false;
    bool m_bSet = false;
    GLint m_host[4] = {0, 0, 0, 0};
};

// Keeps at most two batches of slices in flight: a software rasterizer
// otherwise queues the commands of thousands of slices (hundreds of MB)
// before it catches up. Waiting on the fence of the batch before the last
// one leaves the order of the draws, and so every pixel, as it is.
class CDrawThrottle {
public:
    // GLEW fills in its extension flags during its own initialisation, so that must have happened
    // before this object is made. Without sync support, Drawn returns at once and there is no
    // throttling.
    CDrawThrottle() : m_bOn(GLEW_ARB_sync != 0) {}
    CDrawThrottle(const CDrawThrottle&) = delete;
    CDrawThrottle& operator=(const CDrawThrottle&) = delete;
    ~CDrawThrottle() {
        // The last fence is dropped without waiting; deleting it does not affect the draws already
        // queued.
        if (m_pending) glDeleteSync(m_pending);
    }
    void Drawn() {
        // Passes on every 2048th draw only. The counter may wrap, because 2^32 is a multiple of
        // kBatch and the rhythm continues unbroken.
        if (!m_bOn || ++m_nDrawn % kBatch) return;
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (m_pending) {
            // At draw 4096 this waits for the fence set at draw 2048, while the new fence becomes
            // the pending one. The flush bit makes sure the awaited fence has been sent to the
            // server, since otherwise it might never signal. The timeout is in nanoseconds, so a
            // wait lasts at most one second, after which drawing goes on whatever the result.
            glClientWaitSync(m_pending, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
            glDeleteSync(m_pending);
        }
        m_pending = fence;
    }

private:
    static constexpr unsigned kBatch = 2048;
    bool m_bOn;
    unsigned m_nDrawn = 0;
    GLsync m_pending = nullptr;
};

}  // namespace

// The box takes 32-bit coordinates while long may be wider, so the bounds must fit in 32 bits.
CBrick::CBrick(long x0, long y0, long z0, long x1, long y1, long z1)
    : TELV::CBox(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(z0),
                 static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), static_cast<std::int32_t>(z1)) {}

void CBrick::GetEdge(int edge, double* points) const {
    if (edge < 0 || edge > 11) throw TELV::CExBadParam("CBrick::GetEdge()", "Unknown edge type", nullptr);
    const double lo[3] = {static_cast<double>(left()), static_cast<double>(top()), static_cast<double>(front())};
    // The added 1 puts the high side one voxel further out, which makes the slicing box larger
    // than the voxel range uploaded for the brick.
    const double hi[3] = {static_cast<double>(right() + 1), static_cast<double>(bottom() + 1),
                          static_cast<double>(back() + 1)};
    for (int a = 0; a < 3; ++a) {
        points[a] = kEdges[edge].start[a] ? hi[a] : lo[a];
        points[3 + a] = kEdges[edge].end[a] ? hi[a] : lo[a];
    }
}

void CBrick::IntersectPlane(const double* point, const double* normal, std::vector<StEdgeIntersection>& out) const {
    for (int e = 0; e < 12; ++e) {
        double p[6];
        GetEdge(e, p);
        const double* s = p;
        const double* q = p + 3;
        // m is the change of the plane's signed distance along the edge, taken from q to s. Zero
        // means the edge is parallel to the plane; it is skipped even if it lies in the plane,
        // since its end points are then found through the edges that meet it there.
        const double m = normal[0] * (s[0] - q[0]) + normal[1] * (s[1] - q[1]) + normal[2] * (s[2] - q[2]);
        if (m == 0) continue;
        const double a =
            normal[0] * (point[0] - s[0]) + normal[1] * (point[1] - s[1]) + normal[2] * (point[2] - s[2]);
        const double b =
            normal[0] * (point[0] - q[0]) + normal[1] * (point[1] - q[1]) + normal[2] * (point[2] - q[2]);
        // Both ends strictly on one side means no crossing. A zero counts as a hit, so a plane
        // through a corner reports that corner once for each crossing edge that ends there, and
        // MergeClosePoints has to join the copies.
        if ((a < 0 && b < 0) || (a > 0 && b > 0)) continue;
        // f lies between -1 and 0 because it scales s - q rather than q - s. With s.x = 0, q.x =
        // 4, normal (1, 0, 0) and the plane at x = 1: m = -4, a = 1, f = -0.25, and hit.x = 0 + (0
        // - 4) * -0.25 = 1. Since a is divided by m, the length of the normal cancels out.
        const double f = a / m;
        StEdgeIntersection hit;
        hit.mask = kEdges[e].mask;
        hit.x = s[0] + (s[0] - q[0]) * f;
        hit.y = s[1] + (s[1] - q[1]) * f;
        hit.z = s[2] + (s[2] - q[2]) * f;
        out.push_back(hit);
    }
}

// Works in place and leaves the vector's size alone: entries from the returned count on are
// leftovers, so callers must use the count and not size(). Points may change position, which is
// harmless because OrderPolygon builds its own order.
std::size_t MergeClosePoints(std::vector<StEdgeIntersection>& p, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; ++i)
        for (std::size_t j = i + 1; j < count;) {
            const float d = static_cast<float>(Distance(p[i].x - p[j].x, p[i].y - p[j].y, p[i].z - p[j].z));
            if (d < 0.1f) {
                // The surviving point has to keep the faces of both. At the corner of high x, high
                // y and low z, masks 0x11, 0x05 and 0x14 become 0x15, so the corner can link to
                // neighbours on any of its three faces.
                p[i].mask |= p[j].mask;
                // The last point fills the hole and j stays where it is, so the point moved in is
                // compared as well.
                if (j != count - 1) p[j] = p[count - 1];
                --count;
            } else {
                ++j;
            }
        }
    return count;
}

// Returns fewer than count when the chain breaks; order then holds only the indices placed so far.
// Point 0 is the fixed start, which is why the passes begin at index 1.
std::size_t OrderPolygon(std::vector<StEdgeIntersection>& p, std::size_t count, std::vector<std::size_t>& order) {
    order.clear();
    if (count == 0) return 0;
    for (std::size_t i = 0; i < count; ++i) p[i].placed = false;
    p[0].placed = true;
    order.push_back(0);
    int current = p[0].mask;
    // A pass that places nothing would repeat for ever (crossings that do not
    // chain through shared faces): stop there.
    bool progress = true;
    while (order.size() < count && progress) {
        progress = false;
        for (std::size_t i = 1; i < count; ++i)
            if (!p[i].placed && (p[i].mask & current)) {
                p[i].placed = true;
                order.push_back(i);
                // The faces to match change within the pass, so the next candidate is compared
                // with the point just placed and not with the one the pass began with.
                current = p[i].mask;
                progress = true;
            }
    }
    return order.size();
}

CTexture3d::CTexture3d(const TELV::CImage& image, int internalFormat, int format, float magFilter, float minFilter,
                       const TELV::CImage* second, float secondMagFilter, float secondMinFilter)
    : CTexture(image, internalFormat, format, magFilter, minFilter), m_bHasSecond(second != nullptr) {
    // Each axis is split on its own, and the bricks are the product of the three splits. The
    // offsets must hold one entry more than the sizes, because brick ix ends at m_xOffsets[ix +
    // 1].
    CGlUtilities::MaxTexture2dSize(m_xSizes, m_xOffsets, static_cast<unsigned>(m_size.x), 3);
    CGlUtilities::MaxTexture2dSize(m_ySizes, m_yOffsets, static_cast<unsigned>(m_size.y), 3);
    CGlUtilities::MaxTexture2dSize(m_zSizes, m_zOffsets, static_cast<unsigned>(m_size.z), 3);
    const std::size_t n = m_xSizes.size() * m_ySizes.size() * m_zSizes.size();
    m_textureNames.assign(n, 0);
    if (n) glGenTextures(static_cast<GLsizei>(n), m_textureNames.data());
    if (second) {
        m_secondTextureNames.assign(n, 0);
        if (n) glGenTextures(static_cast<GLsizei>(n), m_secondTextureNames.data());
    }
    // The component type comes from the first image and is used for both sets, so a second volume
    // of another pixel type cannot be uploaded with it.
    const int type = GetOpenGlType(image);
    std::size_t k = 0;
    for (std::size_t ix = 0; ix < m_xSizes.size(); ++ix)
        for (std::size_t iy = 0; iy < m_ySizes.size(); ++iy)
            for (std::size_t iz = 0; iz < m_zSizes.size(); ++iz, ++k) {
                // k runs with z fastest and x slowest. Draw counts its bricks the same way;
                // changing one loop nest without the other would pair bricks with the wrong
                // textures and offsets.
                CBrick brick(m_xOffsets[ix], m_yOffsets[iy], m_zOffsets[iz], m_xOffsets[ix + 1], m_yOffsets[iy + 1],
                             m_zOffsets[iz + 1]);
                Upload(image, brick, m_textureNames[k], magFilter, minFilter, type);
                m_bricks.push_back(brick);
                MeasureBlocks(image, brick);
                if (second) {
                    if (second->Type() != image.Type()) {
                        // The extraction refuses the pair with its own message.
                        TELV::CImage sub(image.Type(), TELV::CSize(1, 1, 1));
                        TELV::CImageExtraction::Box(*second, sub, brick);
                    }
                    Upload(*second, brick, m_secondTextureNames[k], secondMagFilter, secondMinFilter, type);
                }
            }
}

CTexture3d::~CTexture3d() {
    // Only the second set is deleted here. It is empty when no second volume was given, and then
    // OpenGL is not called.
    if (!m_secondTextureNames.empty())
        glDeleteTextures(static_cast<GLsizei>(m_secondTextureNames.size()), m_secondTextureNames.data());
}

void CTexture3d::Upload(const TELV::CImage& image, const CBrick& brick, unsigned name, float magFilter,
                        float minFilter, int type) {
    glBindTexture(GL_TEXTURE_3D, name);
    // Clamping matters because the slicing box reaches past the brick: texture coordinates beyond
    // 1 repeat the border voxel instead of wrapping round to the opposite side.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameterf(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, minFilter);
    const auto w = static_cast<GLsizei>(brick.Width()), h = static_cast<GLsizei>(brick.Height()),
               d = static_cast<GLsizei>(brick.Depth());
    const std::int64_t bpp = image.Type().BytesPerPixel();
    const TELV::CSize& s = image.Stride();
    // Rows are described to the byte by the lengths set below, so OpenGL must not round them up to
    // its default multiple of four.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The brick is read in place when the rows and planes of the volume are
    // whole numbers of pixels and rows apart; otherwise through a copy.
    if (s.x == bpp && s.y % bpp == 0 && s.y > 0 && s.z % s.y == 0) {
        // OpenGL counts the row length in pixels and the image height in rows, while strides are
        // in bytes. With one byte per pixel and strides 1, 512 and 262144, both values come to
        // 512. They describe the whole volume, while w, h and d pick out the brick.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(s.y / bpp));
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(s.z / s.y));
        const unsigned char* first = image.Buffer().Ptr() + brick.left() * s.x + brick.top() * s.y + brick.front() * s.z;
        glTexImage3D(GL_TEXTURE_3D, 0, m_nInternalFormat, w, h, d, 0, static_cast<GLenum>(m_nFormat),
                     static_cast<GLenum>(type), first);
        // Zero restores the OpenGL default; otherwise later uploads elsewhere would be read with
        // this volume's row and plane lengths. The alignment stays at 1.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        return;
    }
    TELV::CImage sub(image.Type(), TELV::CSize(1, 1, 1));
    TELV::CImageExtraction::Box(image, sub, brick);
    // The copy has strides of its own, so the unpack lengths are taken from it and not from the
    // volume.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(sub.Stride().y / bpp));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(sub.Stride().z / sub.Stride().y));
    glTexImage3D(GL_TEXTURE_3D, 0, m_nInternalFormat, w, h, d, 0, static_cast<GLenum>(m_nFormat),
                 static_cast<GLenum>(type), sub.Buffer().Ptr());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

void CTexture3d::MeasureBlocks(const TELV::CImage& image, const CBrick& brick) {
    // An entry is added even when nothing can be measured, which keeps m_blocks in step with
    // m_bricks. An empty range tells PlanSlices that this brick cannot be planned; that holds for
    // a second volume and for pixels that are not one byte wide.
    m_blocks.emplace_back();
    if (m_bHasSecond || image.Type().BytesPerPixel() != 1) return;
    StBlocks& b = m_blocks.back();
    const std::int64_t size[3] = {brick.Width(), brick.Height(), brick.Depth()};
    if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0) return;
    constexpr std::int64_t E = kBlockEdge;
    // The slicing box reaches one voxel past the brick.
    b.nx = static_cast<int>((size[0] + E) / E);
    b.ny = static_cast<int>((size[1] + E) / E);
    b.nz = static_cast<int>((size[2] + E) / E);
    // Least 255 and largest 0 is an inverted range, so the first voxel merged in replaces both
    // values.
    b.range.assign(static_cast<std::size_t>(b.nx) * static_cast<std::size_t>(b.ny) * static_cast<std::size_t>(b.nz),
                   {255, 0});
    // Block j spans j E to (j + 1) E of the brick's box; its samples read the
    // voxels j E - 1 to (j + 1) E (clamped to the brick). Voxel v is read by
    // block v / E, by the block before when v starts a block and by the block
    // after when v ends one.
    auto blocksOf = [&](std::int64_t v, int count, int* out) {
        int n = 0;
        const int j = static_cast<int>(v / E);
        out[n++] = j;
        if (v % E == 0 && j > 0) out[n++] = j - 1;
        if (v % E == E - 1 && j + 1 < count) out[n++] = j + 1;
        return n;
    };
    const TELV::CSize& s = image.Stride();
    const unsigned char* origin = image.Buffer().Ptr() + brick.left() * s.x + brick.top() * s.y + brick.front() * s.z;
    std::vector<std::array<unsigned char, 2>> row(static_cast<std::size_t>(b.nx));
    for (std::int64_t z = 0; z < size[2]; ++z)
        for (std::int64_t y = 0; y < size[1]; ++y) {
            const unsigned char* line = origin + y * s.y + z * s.z;
            // The x direction is reduced once per voxel row, and the result is then merged into
            // each block row that reads this y and z, so the voxels need not be read again for
            // neighbouring blocks. For block 2 of an 8-voxel row, v0 = 7 and v1 = min(7, 12) = 7:
            // it sees only the last voxel.
            for (int j = 0; j < b.nx; ++j) {
                const std::int64_t v0 = std::max<std::int64_t>(0, j * E - 1);
                const std::int64_t v1 = std::min<std::int64_t>(size[0] - 1, (j + 1) * E);
                unsigned char lo = 255, hi = 0;
                for (std::int64_t v = v0; v <= v1; ++v) {
                    const unsigned char d = line[v * s.x];
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
                row[static_cast<std::size_t>(j)] = {lo, hi};
            }
            int zs[3], ys[3];
            const int nzs = blocksOf(z, b.nz, zs), nys = blocksOf(y, b.ny, ys);
            for (int a = 0; a < nzs; ++a)
                for (int c = 0; c < nys; ++c) {
                    auto* target = &b.range[(static_cast<std::size_t>(zs[a]) * static_cast<std::size_t>(b.ny) +
                                             static_cast<std::size_t>(ys[c])) *
                                            static_cast<std::size_t>(b.nx)];
                    for (int j = 0; j < b.nx; ++j) {
                        const auto& r = row[static_cast<std::size_t>(j)];
                        if (r[0] > r[1]) continue;
                        target[j][0] = std::min(target[j][0], r[0]);
                        target[j][1] = std::max(target[j][1], r[1]);
                    }
                }
        }
}

// Marks, for each slice, the window tiles touched by blocks that may hold a surviving density,
// then turns the marks into rectangles. The normal must have unit length, since slice numbers are
// read as distances along it. The result is valid only for the matrices and viewport current
// during the call.
bool CTexture3d::PlanSlices(std::size_t d, const double* n, long long first, long long count,
                            const TSurvivors& survivors, std::vector<std::array<int, 4>>& rects,
                            std::vector<std::uint32_t>& starts) const {
    if (d >= m_blocks.size() || m_blocks[d].range.empty() || count <= 0) return false;
    const StBlocks& b = m_blocks[d];
    GLdouble mv[16], pr[16];
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] <= 0 || vp[3] <= 0) return false;
    double m[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += pr[k * 4 + r] * mv[c * 4 + k];
            // Projection times modelview, both column by column as OpenGL stores them: element (r,
            // c) is at c * 4 + r.
            m[c * 4 + r] = sum;
        }
    std::array<int, 257> below{};
    // below[i] counts the surviving densities less than i, which is why it has 257 entries.
    // Whether any density from lo to hi survives then takes one comparison: below[hi + 1] differs
    // from below[lo].
    for (int i = 0; i < 256; ++i) below[static_cast<std::size_t>(i + 1)] = below[static_cast<std::size_t>(i)] + survivors[static_cast<std::size_t>(i)];
    // At most 64 x 64 tiles of the viewport; a bit per tile and slice.
    constexpr int kGrid = 64, kLeastTile = 8;
    // A draw (a scissor change) costs llvmpipe about as much as several
    // hundred fragments: a run bridges gaps of up to two empty tiles, a
    // rectangle grows over a row that misses up to two of its tiles.
    constexpr int kGap = 2;
    // The longer side sets the tile size, so rows and columns both stay within 64 and a row fits
    // one 64-bit word. A 1000 x 600 viewport gives (1000 + 63) / 64 = 16 pixels per tile, hence 63
    // columns and 38 rows.
    const int tile = std::max(kLeastTile, (std::max(vp[2], vp[3]) + kGrid - 1) / kGrid);
    const int columns = (vp[2] + tile - 1) / tile, rows = (vp[3] + tile - 1) / tile;
    // One word per tile row: bit c for column c.
    const std::size_t words = static_cast<std::size_t>(rows);
    std::vector<std::uint64_t> masks(static_cast<std::size_t>(count) * words, 0);
    const CBrick& brick = m_bricks[d];
    const double lo[3] = {static_cast<double>(brick.left()), static_cast<double>(brick.top()),
                          static_cast<double>(brick.front())};
    const double hi[3] = {static_cast<double>(brick.right() + 1), static_cast<double>(brick.bottom() + 1),
                          static_cast<double>(brick.back() + 1)};
    // Draw shifts its vertices by the same half extents to centre the volume. The two must agree,
    // or the tiles would not lie where the slices appear.
    const double half[3] = {static_cast<double>(m_size.x) * 0.5, static_cast<double>(m_size.y) * 0.5,
                            static_cast<double>(m_size.z) * 0.5};
    const double E = kBlockEdge;
    // The window position of every corner of the block grid, once.
    const int gx = b.nx + 1, gy = b.ny + 1, gz = b.nz + 1;
    std::vector<double> axis[3];
    for (int a = 0; a < 3; ++a) {
        const int g = a == 0 ? gx : a == 1 ? gy : gz;
        // The last grid position is cut to the far side of the box, so the final block may be
        // thinner than E.
        for (int j = 0; j < g; ++j) axis[a].push_back(std::min(lo[a] + j * E, hi[a]));
    }
    std::vector<std::array<float, 2>> window(static_cast<std::size_t>(gx) * static_cast<std::size_t>(gy) *
                                             static_cast<std::size_t>(gz));
    std::size_t g = 0;
    for (int jz = 0; jz < gz; ++jz)
        for (int jy = 0; jy < gy; ++jy) {
            const double pz = axis[2][static_cast<std::size_t>(jz)] - half[2],
                         py = axis[1][static_cast<std::size_t>(jy)] - half[1];
            double row[4];
            // The share of y and z is constant along a row of corners, so only the x term is added
            // in the inner loop.
            for (int r = 0; r < 4; ++r) row[r] = m[4 + r] * py + m[8 + r] * pz + m[12 + r];
            for (int jx = 0; jx < gx; ++jx, ++g) {
                const double px = axis[0][static_cast<std::size_t>(jx)] - half[0];
                const double w = m[3] * px + row[3];
                // A corner at or behind the eye: no rectangle bounds its blocks.
                if (!(w > 1e-9)) return false;
                const double f = 1 / w;
                window[g] = {static_cast<float>(vp[0] + ((m[0] * px + row[0]) * f + 1) * 0.5 * vp[2]),
                             static_cast<float>(vp[1] + ((m[1] * px + row[1]) * f + 1) * 0.5 * vp[3])};
            }
        }
    std::size_t k = 0;
    for (int jz = 0; jz < b.nz; ++jz)
        for (int jy = 0; jy < b.ny; ++jy)
            for (int jx = 0; jx < b.nx; ++jx, ++k) {
                const auto& range = b.range[k];
                if (range[0] > range[1]) continue;
                // A linear sample lies between the least and the largest
                // voxel it reads, and so does its table entry (entry v for
                // density v / 255).
                if (below[static_cast<std::size_t>(range[1]) + 1] == below[range[0]]) continue;
                const int j[3] = {jx, jy, jz};
                double smin = 0, smax = 0;
                for (int e = 0; e < 3; ++e) {
                    // Slice i passes through the low corner plus i times the unit normal, so a
                    // point's projection on the normal is its slice number. Adding the smaller and
                    // the larger term of each axis gives the block's extent without visiting all
                    // eight corners.
                    const double u0 = n[e] * (axis[e][static_cast<std::size_t>(j[e])] - lo[e]);
                    const double u1 = n[e] * (axis[e][static_cast<std::size_t>(j[e] + 1)] - lo[e]);
                    smin += std::min(u0, u1), smax += std::max(u0, u1);
                }
                // With every corner in front of the eye, the projected block lies inside the
                // bounding rectangle of its eight projected corners.
                float xmin = 1e30f, xmax = -1e30f, ymin = 1e30f, ymax = -1e30f;
                for (int corner = 0; corner < 8; ++corner) {
                    const std::size_t c = (static_cast<std::size_t>(jz + (corner >> 2 & 1)) * static_cast<std::size_t>(gy) +
                                           static_cast<std::size_t>(jy + (corner >> 1 & 1))) *
                                              static_cast<std::size_t>(gx) +
                                          static_cast<std::size_t>(jx + (corner & 1));
                    xmin = std::min(xmin, window[c][0]), xmax = std::max(xmax, window[c][0]);
                    ymin = std::min(ymin, window[c][1]), ymax = std::max(ymax, window[c][1]);
                }
                // The small tolerance keeps slices that only graze a block despite rounding. With
                // normal (0, 0, 1), a block from 4 to 8 in z gets slices 4 to 8, both ends
                // included. The result is then limited to the requested slices.
                const long long i0 = std::max(first, static_cast<long long>(std::ceil(smin - 1e-3)));
                const long long i1 = std::min(first + count - 1, static_cast<long long>(std::floor(smax + 1e-3)));
                if (i0 > i1) continue;
                // One pixel of margin on each side allows for the rounding of the float window
                // positions. Blocks outside the viewport end up with c0 > c1 or r0 > r1 and are
                // dropped.
                const int c0 = std::max(0, static_cast<int>(std::floor((xmin - 1 - vp[0]) / tile)));
                const int c1 = std::min(columns - 1, static_cast<int>(std::floor((xmax + 1 - vp[0]) / tile)));
                const int r0 = std::max(0, static_cast<int>(std::floor((ymin - 1 - vp[1]) / tile)));
                const int r1 = std::min(rows - 1, static_cast<int>(std::floor((ymax + 1 - vp[1]) / tile)));
                if (c0 > c1 || r0 > r1) continue;
                // Sets bits c0 to c1. For c0 = 2 and c1 = 4, the shift by 61 leaves 111 in binary,
                // and moving it up by 2 gives 11100.
                const std::uint64_t bits = (~std::uint64_t{0} >> (63 - (c1 - c0))) << c0;
                for (long long i = i0; i <= i1; ++i) {
                    std::uint64_t* mask = &masks[static_cast<std::size_t>(i - first) * words];
                    for (int r = r0; r <= r1; ++r) mask[r] |= bits;
                }
            }
    // Each slice's tiles as rectangles: a run along a row, grown over the
    // next rows while they hold all of it; what is left there comes later.
    rects.clear();
    // One entry more than there are slices, so that the last slice also finds its end at starts[k
    // + 1]. A slice without tiles has equal start and end.
    starts.assign(static_cast<std::size_t>(count) + 1, 0);
    for (long long i = 0; i < count; ++i) {
        const std::uint64_t* mask = &masks[static_cast<std::size_t>(i) * words];
        std::uint64_t left[64];
        std::copy(mask, mask + rows, left);
        for (int r = 0; r < rows; ++r)
            while (left[r] != 0) {
                auto runFrom = [](std::uint64_t word, int c) {
                    const std::uint64_t from = word >> c;
                    // Counts the set bits from c upwards by finding the first clear one. The count
                    // of trailing zeros is undefined for 0, so a word with no clear bit is handled
                    // apart.
                    return ~from == 0 ? 64 - c : __builtin_ctzll(~from);
                };
                const int c0 = __builtin_ctzll(left[r]);
                int end = c0 + runFrom(left[r], c0);
                while (end < 64) {
                    const std::uint64_t rest = left[r] >> end;
                    if (rest == 0 || __builtin_ctzll(rest) > kGap) break;
                    const int next = end + __builtin_ctzll(rest);
                    end = next + runFrom(left[r], next);
                }
                const int length = end - c0;
                // A shift by 64 is undefined, so a run across the full width needs its own case.
                const std::uint64_t run = (length == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << length) - 1)) << c0;
                int r1 = r;
                left[r] &= ~run;
                while (r1 + 1 < rows && (left[r1 + 1] & run) != 0 && __builtin_popcountll(~left[r1 + 1] & run) <= kGap) {
                    ++r1;
                    left[r1] &= ~run;
                }
                const int x = vp[0] + c0 * tile, y = vp[1] + r * tile;
                // The last column or row of tiles may overhang the viewport and is cut at its
                // edge. With width 1000 and 16-pixel tiles, column 62 starts at 992 and keeps 8
                // pixels.
                rects.push_back({x, y, std::min(length * tile, vp[0] + vp[2] - x),
                                 std::min((r1 - r + 1) * tile, vp[1] + vp[3] - y)});
            }
        starts[static_cast<std::size_t>(i) + 1] = static_cast<std::uint32_t>(rects.size());
    }
    return true;
}

void CTexture3d::Draw(const float* direction, const TSurvivors* survivors) {
    if (!direction) return;
    StVector3d n{direction[0], direction[1], direction[2]};
    Normalize(n);
    // Showing the proxy geometry draws every twentieth slice only, as outlines, and does without a
    // plan.
    const int step = m_bDrawProxyGeometry ? 20 : 1;
    if (m_bricks.size() != m_xSizes.size() * m_ySizes.size() * m_zSizes.size())
        std::cerr << "internal brick error: " << "#bricks=" << m_bricks.size() << ", " << "#xsizes="
                  << m_xSizes.size() << ", " << "#ysizes=" << m_ySizes.size() << ", " << "#zsizes="
                  << m_zSizes.size() << std::endl;
    const double normal[3] = {n.x, n.y, n.z};
    const double width = static_cast<double>(m_size.x), height = static_cast<double>(m_size.y),
                 depth = static_cast<double>(m_size.z);
    const bool plan = survivors && !m_bDrawProxyGeometry;
    CScissorRects scissor(plan);
    std::vector<std::array<int, 4>> rects;
    std::vector<std::uint32_t> starts;
    std::vector<StEdgeIntersection> points;
    std::vector<std::size_t> order;
    CDrawThrottle throttle;
    std::size_t d = 0;
    for (std::size_t ix = 0; ix < m_xSizes.size(); ++ix)
        for (std::size_t iy = 0; iy < m_ySizes.size(); ++iy)
            for (std::size_t iz = 0; iz < m_zSizes.size() && d < m_bricks.size(); ++iz, ++d) {
                const CBrick& brick = m_bricks[d];
                const double xs = m_xSizes[ix], ys = m_ySizes[iy], zs = m_zSizes[iz];
                // t bounds how far the brick's size extends along the normal, whatever the signs
                // of its components, so slices are tried from -trunc(t) up to just below t. A
                // 64-voxel cube seen along (0, 0, 1) has t = 64, first = -64 and count = 128.
                // Depending on the direction, the planes on one side of the corner may miss the
                // box and are dropped below.
                const double t = std::fabs(Dot({xs, 0, 0}, n)) + std::fabs(Dot({0, ys, 0}, n)) +
                                 std::fabs(Dot({0, 0, zs}, n));
                const double x0 = static_cast<double>(brick.left()), y0 = static_cast<double>(brick.top()),
                             z0 = static_cast<double>(brick.front());
                const long long first = -static_cast<long long>(std::trunc(t));
                long long count = 0;
                while (t > static_cast<double>(first + count)) ++count;
                const bool planned = plan && PlanSlices(d, normal, first, count, *survivors, rects, starts);
                for (long long i = first; t > static_cast<double>(i); i += step) {
                    const std::size_t k = static_cast<std::size_t>(i - first);
                    const std::array<int, 4>* tiles = planned ? rects.data() + starts[k] : nullptr;
                    const std::array<int, 4>* tilesEnd = planned ? rects.data() + starts[k + 1] : nullptr;
                    if (planned && tiles == tilesEnd) continue;
                    const double di = static_cast<double>(i);
                    const double p[3] = {x0 + di * n.x, y0 + di * n.y, z0 + di * n.z};
                    points.clear();
                    brick.IntersectPlane(p, normal, points);
                    if (points.size() < 3) continue;
                    const std::size_t count3 = MergeClosePoints(points, points.size());
                    // A plane that only touches a corner yields three crossings which merge into
                    // one, so the number has to be tested again after merging.
                    if (count3 < 3) continue;
                    OrderPolygon(points, count3, order);
                    if (m_bHasSecond) {
                        glActiveTextureARB(GL_TEXTURE0_ARB);
                        glBindTexture(GL_TEXTURE_3D, m_textureNames[d]);
                        glActiveTextureARB(GL_TEXTURE1_ARB);
                        glBindTexture(GL_TEXTURE_3D, m_secondTextureNames[d]);
                    } else {
                        glBindTexture(GL_TEXTURE_3D, m_textureNames[d]);
                    }
                    if (m_bDrawProxyGeometry) {
                        glDisable(GL_LIGHTING);
                        glDisable(GL_TEXTURE_3D);
                        glColor3f(1, 1, 1);
                        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
                    }
                    auto polygon = [&] {
                        glBegin(GL_POLYGON);
                        for (std::size_t o : order) {
                            const StEdgeIntersection& q = points[o];
                            // Coordinates are relative to the brick and divided by its size,
                            // because each brick is a texture of its own. The vertex below uses
                            // the position in the whole volume, so the bricks fit together.
                            glTexCoord3f(static_cast<float>((q.x - m_xOffsets[ix]) / static_cast<float>(xs)),
                                         static_cast<float>((q.y - m_yOffsets[iy]) / static_cast<float>(ys)),
                                         static_cast<float>((q.z - m_zOffsets[iz]) / static_cast<float>(zs)));
                            glNormal3dv(normal);
                            glVertex3d(q.x - width * 0.5, q.y - height * 0.5, q.z - depth * 0.5);
                        }
                        glEnd();
                        // Called after glEnd, since fence calls are not allowed between glBegin
                        // and glEnd. It counts each polygon drawn, so a slice split over several
                        // rectangles counts several times.
                        throttle.Drawn();
                    };
                    if (!tiles) {
                        polygon();
                        continue;
                    }
                    scissor.Each(tiles, tilesEnd, polygon);
                }
            }
    if (m_bHasSecond) {
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_3D, 0);
        // Unit 0 is made active again, so that later texture calls which do not choose a unit do
        // not act on unit 1.
        glActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

}  // namespace Kalo
