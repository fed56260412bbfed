#include <GL/glew.h>

#include "wigpak_brickshade/Gl/CTexture3d.h"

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
    int mask;
};

// The twelve edges with the two faces each lies on.
constexpr StEdge kEdges[12] = {
    {{0, 1, 0}, {1, 1, 0}, 0x11}, {{1, 1, 0}, {1, 0, 0}, 0x05}, {{0, 0, 0}, {1, 0, 0}, 0x21},
    {{0, 1, 0}, {0, 0, 0}, 0x09}, {{1, 1, 0}, {1, 1, 1}, 0x14}, {{1, 0, 0}, {1, 0, 1}, 0x24},
    {{0, 0, 0}, {0, 0, 1}, 0x28}, {{0, 1, 0}, {0, 1, 1}, 0x18}, {{0, 1, 1}, {1, 1, 1}, 0x12},
    {{1, 1, 1}, {1, 0, 1}, 0x06}, {{0, 0, 1}, {1, 0, 1}, 0x22}, {{0, 1, 1}, {0, 0, 1}, 0x0a},
};

}  // namespace

CBrick::CBrick(long x0, long y0, long z0, long x1, long y1, long z1)
    : TELV::CBox(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(z0),
                 static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), static_cast<std::int32_t>(z1)) {}

void CBrick::GetEdge(int edge, double* points) const {
    if (edge < 0 || edge > 11) throw TELV::CExBadParam("CBrick::GetEdge()", "Unknown edge type", nullptr);
    const double lo[3] = {static_cast<double>(left()), static_cast<double>(top()), static_cast<double>(front())};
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
        const double m = normal[0] * (s[0] - q[0]) + normal[1] * (s[1] - q[1]) + normal[2] * (s[2] - q[2]);
        if (m == 0) continue;
        const double a =
            normal[0] * (point[0] - s[0]) + normal[1] * (point[1] - s[1]) + normal[2] * (point[2] - s[2]);
        const double b =
            normal[0] * (point[0] - q[0]) + normal[1] * (point[1] - q[1]) + normal[2] * (point[2] - q[2]);
        if ((a < 0 && b < 0) || (a > 0 && b > 0)) continue;
        const double f = a / m;
        StEdgeIntersection hit;
        hit.mask = kEdges[e].mask;
        hit.x = s[0] + (s[0] - q[0]) * f;
        hit.y = s[1] + (s[1] - q[1]) * f;
        hit.z = s[2] + (s[2] - q[2]) * f;
        out.push_back(hit);
    }
}

std::size_t MergeClosePoints(std::vector<StEdgeIntersection>& p, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; ++i)
        for (std::size_t j = i + 1; j < count;) {
            const float d = static_cast<float>(Distance(p[i].x - p[j].x, p[i].y - p[j].y, p[i].z - p[j].z));
            if (d < 0.1f) {
                p[i].mask |= p[j].mask;
                if (j != count - 1) p[j] = p[count - 1];
                --count;
            } else {
                ++j;
            }
        }
    return count;
}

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
                current = p[i].mask;
                progress = true;
            }
    }
    return order.size();
}

CTexture3d::CTexture3d(const TELV::CImage& image, int internalFormat, int format, float magFilter, float minFilter,
                       const TELV::CImage* second, float secondMagFilter, float secondMinFilter)
    : CTexture(image, internalFormat, format, magFilter, minFilter), m_bHasSecond(second != nullptr) {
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
    const int type = GetOpenGlType(image);
    std::size_t k = 0;
    for (std::size_t ix = 0; ix < m_xSizes.size(); ++ix)
        for (std::size_t iy = 0; iy < m_ySizes.size(); ++iy)
            for (std::size_t iz = 0; iz < m_zSizes.size(); ++iz, ++k) {
                CBrick brick(m_xOffsets[ix], m_yOffsets[iy], m_zOffsets[iz], m_xOffsets[ix + 1], m_yOffsets[iy + 1],
                             m_zOffsets[iz + 1]);
                Upload(image, brick, m_textureNames[k], magFilter, minFilter, type);
                m_bricks.push_back(brick);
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
    if (!m_secondTextureNames.empty())
        glDeleteTextures(static_cast<GLsizei>(m_secondTextureNames.size()), m_secondTextureNames.data());
}

void CTexture3d::Upload(const TELV::CImage& image, const CBrick& brick, unsigned name, float magFilter,
                        float minFilter, int type) {
    glBindTexture(GL_TEXTURE_3D, name);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameterf(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, minFilter);
    const auto w = static_cast<GLsizei>(brick.Width()), h = static_cast<GLsizei>(brick.Height()),
               d = static_cast<GLsizei>(brick.Depth());
    const std::int64_t bpp = image.Type().BytesPerPixel();
    const TELV::CSize& s = image.Stride();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The brick is read in place when the rows and planes of the volume are
    // whole numbers of pixels and rows apart; otherwise through a copy.
    if (s.x == bpp && s.y % bpp == 0 && s.y > 0 && s.z % s.y == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(s.y / bpp));
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(s.z / s.y));
        const unsigned char* first = image.Buffer().Ptr() + brick.left() * s.x + brick.top() * s.y + brick.front() * s.z;
        glTexImage3D(GL_TEXTURE_3D, 0, m_nInternalFormat, w, h, d, 0, static_cast<GLenum>(m_nFormat),
                     static_cast<GLenum>(type), first);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        return;
    }
    TELV::CImage sub(image.Type(), TELV::CSize(1, 1, 1));
    TELV::CImageExtraction::Box(image, sub, brick);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(sub.Stride().y / bpp));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(sub.Stride().z / sub.Stride().y));
    glTexImage3D(GL_TEXTURE_3D, 0, m_nInternalFormat, w, h, d, 0, static_cast<GLenum>(m_nFormat),
                 static_cast<GLenum>(type), sub.Buffer().Ptr());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

void CTexture3d::Draw(const float* direction) {
    if (!direction) return;
    StVector3d n{direction[0], direction[1], direction[2]};
    Normalize(n);
    const int step = m_bDrawProxyGeometry ? 20 : 1;
    if (m_bricks.size() != m_xSizes.size() * m_ySizes.size() * m_zSizes.size())
        std::cerr << "internal brick error: " << "#bricks=" << m_bricks.size() << ", " << "#xsizes="
                  << m_xSizes.size() << ", " << "#ysizes=" << m_ySizes.size() << ", " << "#zsizes="
                  << m_zSizes.size() << std::endl;
    const double normal[3] = {n.x, n.y, n.z};
    const double width = static_cast<double>(m_size.x), height = static_cast<double>(m_size.y),
                 depth = static_cast<double>(m_size.z);
    std::vector<StEdgeIntersection> points;
    std::vector<std::size_t> order;
    std::size_t d = 0;
    for (std::size_t ix = 0; ix < m_xSizes.size(); ++ix)
        for (std::size_t iy = 0; iy < m_ySizes.size(); ++iy)
            for (std::size_t iz = 0; iz < m_zSizes.size() && d < m_bricks.size(); ++iz, ++d) {
                const CBrick& brick = m_bricks[d];
                const double xs = m_xSizes[ix], ys = m_ySizes[iy], zs = m_zSizes[iz];
                const double t = std::fabs(Dot({xs, 0, 0}, n)) + std::fabs(Dot({0, ys, 0}, n)) +
                                 std::fabs(Dot({0, 0, zs}, n));
                const double x0 = static_cast<double>(brick.left()), y0 = static_cast<double>(brick.top()),
                             z0 = static_cast<double>(brick.front());
                for (long long i = -static_cast<long long>(std::trunc(t)); t > static_cast<double>(i); i += step) {
                    const double di = static_cast<double>(i);
                    const double p[3] = {x0 + di * n.x, y0 + di * n.y, z0 + di * n.z};
                    points.clear();
                    brick.IntersectPlane(p, normal, points);
                    if (points.size() < 3) continue;
                    const std::size_t count = MergeClosePoints(points, points.size());
                    if (count < 3) continue;
                    OrderPolygon(points, count, order);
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
                    glBegin(GL_POLYGON);
                    for (std::size_t o : order) {
                        const StEdgeIntersection& q = points[o];
                        glTexCoord3f(static_cast<float>((q.x - m_xOffsets[ix]) / static_cast<float>(xs)),
                                     static_cast<float>((q.y - m_yOffsets[iy]) / static_cast<float>(ys)),
                                     static_cast<float>((q.z - m_zOffsets[iz]) / static_cast<float>(zs)));
                        glNormal3dv(normal);
                        glVertex3d(q.x - width * 0.5, q.y - height * 0.5, q.z - depth * 0.5);
                    }
                    glEnd();
                }
            }
    if (m_bHasSecond) {
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_3D, 0);
        glActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

}  // namespace Kalo
