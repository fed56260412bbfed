/*
 * Uploads an image as a grid of 2-D textures and draws it back as one quad per tile. The
 * constructor gets the tile sizes and offsets from CGlUtilities, generates the names and fills
 * them row by row; the Draw methods walk the grid in the same order, so the running index k finds
 * the matching name. Both place tiles through Corner, which maps fractions of the whole image to
 * positions on the quad. Construction, drawing and destruction all issue OpenGL calls and need the
 * context that holds the names to be current.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/Gl/CTexture.h"

#include <iostream>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2image/Geometry/CRect.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"

namespace Kalo {

// Makes no OpenGL call; the derived constructor generates the names. The size is held by value, so
// nothing refers to the image afterwards.
CTexture::CTexture(const TELV::CImage& image, int internalFormat, int format, float magFilter, float minFilter)
    : m_size(image.Size()),
      m_nInternalFormat(internalFormat),
      m_nFormat(format),
      m_fMagFilter(magFilter),
      m_fMinFilter(minFilter) {}

// Also cleans up when a derived constructor throws, since this base is complete by then. Names
// generated so far are deleted, and an empty list needs no OpenGL call.
CTexture::~CTexture() {
    if (!m_textureNames.empty())
        glDeleteTextures(static_cast<GLsizei>(m_textureNames.size()), m_textureNames.data());
}

int CTexture::GetOpenGlType(const TELV::CImage& image) {
    switch (image.Type().BytesPerPixel()) {
    case 1: return GL_UNSIGNED_BYTE;
    case 2: return GL_UNSIGNED_SHORT;
    case 4: return GL_UNSIGNED_INT;
    default: throw TELV::CException("CTexture::GetOpenGlType", "Unsupported OpenGl type.", nullptr);
    }
}

CTexture2d::CTexture2d(const TELV::CImage& image, int internalFormat, int format, float magFilter, float minFilter)
    : CTexture(image, internalFormat, format, magFilter, minFilter) {
    CGlUtilities::MaxTexture2dSize(m_xSizes, m_xOffsets, static_cast<unsigned>(m_size.x), 2);
    CGlUtilities::MaxTexture2dSize(m_ySizes, m_yOffsets, static_cast<unsigned>(m_size.y), 2);
    m_textureNames.assign(m_xSizes.size() * m_ySizes.size(), 0);
    if (!m_textureNames.empty()) glGenTextures(static_cast<GLsizei>(m_textureNames.size()), m_textureNames.data());
    // Throws for an unsupported pixel width after the names exist; the base destructor then
    // deletes them.
    const int type = GetOpenGlType(image);
    std::size_t k = 0;
    for (std::size_t iy = 0; iy < m_ySizes.size(); ++iy)
        for (std::size_t ix = 0; ix < m_xSizes.size(); ++ix, ++k) {
            TELV::CImage tile(image.Type(), TELV::CSize(m_xSizes[ix], m_ySizes[iy]));
            TELV::CImageExtraction::Rect(
                tile, image,
                TELV::CRect(static_cast<std::int32_t>(m_xOffsets[ix]), static_cast<std::int32_t>(m_yOffsets[iy]),
                            static_cast<std::int32_t>(m_xOffsets[ix + 1]),
                            static_cast<std::int32_t>(m_yOffsets[iy + 1])));
            glBindTexture(GL_TEXTURE_2D, m_textureNames[k]);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_fMagFilter);
            // Only level 0 is uploaded, so a minification filter that uses mipmaps would leave the
            // texture incomplete.
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_fMinFilter);
            // Clamping to the edge keeps linear filtering from wrapping round to the opposite side
            // of the tile, which would show as seams.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // Rows can have any byte length, while OpenGL's default alignment of 4 would expect
            // padding after a row of, say, 5 bytes. The setting stays at 1 afterwards.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // Row length counts pixels, hence the row stride divided by the pixel stride; max
            // guards against division by zero.
            glPixelStorei(GL_UNPACK_ROW_LENGTH,
                          static_cast<GLint>(tile.Stride().y / std::max<std::int64_t>(1, tile.Stride().x)));
            glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, static_cast<GLsizei>(m_xSizes[ix]),
                         static_cast<GLsizei>(m_ySizes[iy]), 0, static_cast<GLenum>(format),
                         static_cast<GLenum>(type), tile.Buffer().Ptr());
            // Back to the default, so that later uploads by other code take their row length from
            // their own width.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
}

CTexture2d::~CTexture2d() = default;

// Computes o + s u + t v without the components u.y, v.x: x depends on s alone, y on t alone, z on
// both. With o = (0, 0, 5), u = (10, 0, 2), v = (0, 20, 4) and s = t = 0.5 the point is (5, 10,
// 8).
void CTexture2d::Corner(const float* quad, double s, double t, double* point) {
    point[0] = quad[0] + s * quad[3];
    point[1] = quad[1] + t * quad[7];
    point[2] = quad[2] + s * quad[5] + t * quad[8];
}

// Only reports; drawing goes on after a mismatch.
void CTexture2d::CheckTiles() const {
    if (m_textureNames.size() != m_xSizes.size() * m_ySizes.size())
        std::cerr << "internal texture error: " << "#textures=" << m_textureNames.size() << ", "
                  << "#xsizes=" << m_xSizes.size() << ", " << "#ysizes=" << m_ySizes.size() << std::endl;
}

void CTexture2d::Draw(const float* quad) {
    if (!quad) return;
    CheckTiles();
    const double width = static_cast<double>(m_size.x), height = static_cast<double>(m_size.y);
    std::size_t k = 0;
    for (std::size_t iy = 0; iy < m_ySizes.size(); ++iy)
        for (std::size_t ix = 0; ix < m_xSizes.size(); ++ix, ++k) {
            // Offsets become fractions of the whole image: for width 600 and pieces 256, 256, 88
            // the second tile runs from about 0.427 to 0.853. Texture coordinates still run from 0
            // to 1, as each tile is a texture of its own.
            const double s0 = m_xOffsets[ix] / width, s1 = m_xOffsets[ix + 1] / width;
            const double t0 = m_yOffsets[iy] / height, t1 = m_yOffsets[iy + 1] / height;
            const double st[4][2] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
            const float tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            if (k < m_textureNames.size()) glBindTexture(GL_TEXTURE_2D, m_textureNames[k]);
            glBegin(GL_POLYGON);
            for (int c = 0; c < 4; ++c) {
                double p[3];
                Corner(quad, st[c][0], st[c][1], p);
                glTexCoord2f(tex[c][0], tex[c][1]);
                glVertex3f(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
            }
            glEnd();
        }
}

CMultiTexture2d::CMultiTexture2d(const TELV::CImage& image, int internalFormat, int format, float magFilter,
                                 float minFilter)
    : CTexture2d(image, internalFormat, format, magFilter, minFilter) {}

void CMultiTexture2d::Draw(const float* quad) {
    if (!quad) return;
    const double width = static_cast<double>(m_size.x), height = static_cast<double>(m_size.y);
    // A direction other than 0 or 1 gives no neighbour, and unit 1 then keeps whatever is bound
    // there.
    const CTexture2d* neighbour = m_nDirection == 1 ? m_pNext : (m_nDirection == 0 ? m_pPrevious : nullptr);
    const double shift = m_nDirection == 1 ? static_cast<double>(1.0f / 3.0f) : -static_cast<double>(1.0f / 3.0f);
    const int axis = m_nAxis >= 0 && m_nAxis <= 2 ? m_nAxis : 0;
    std::size_t k = 0;
    for (std::size_t iy = 0; iy < m_ySizes.size(); ++iy)
        for (std::size_t ix = 0; ix < m_xSizes.size(); ++ix, ++k) {
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glBindTexture(GL_TEXTURE_2D, m_textureNames[k]);
            // The same k picks the neighbour's tile, so both slices must be tiled alike for the
            // two textures to line up.
            if (neighbour && k < neighbour->TextureNames().size()) {
                glActiveTextureARB(GL_TEXTURE1_ARB);
                glBindTexture(GL_TEXTURE_2D, neighbour->TextureNames()[k]);
            }
            const double s0 = m_xOffsets[ix] / width, s1 = m_xOffsets[ix + 1] / width;
            const double t0 = m_yOffsets[iy] / height, t1 = m_yOffsets[iy + 1] / height;
            // Computed afresh for each tile, because the passes below shift these corners in
            // place.
            double corners[4][3];
            Corner(quad, s0, t0, corners[0]);
            Corner(quad, s0, t1, corners[1]);
            Corner(quad, s1, t1, corners[2]);
            Corner(quad, s1, t0, corners[3]);
            const double tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            for (int l = 0; l < 3; ++l) {
                const GLfloat constant[4] = {0.0f, 0.0f, 0.0f, 0.5f * static_cast<float>(l)};
                // Set before glBegin, since combiner parameters may not change between glBegin and
                // glEnd.
                glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, constant);
                // The shift accumulates and comes before drawing, so towards m_pNext the passes
                // lie at 1/3, 2/3 and 1, and towards m_pPrevious at the negative values. No pass
                // is drawn at the unshifted position.
                for (auto& c : corners) c[axis] += shift;
                glBegin(GL_POLYGON);
                for (int c = 0; c < 4; ++c) {
                    glMultiTexCoord2dARB(GL_TEXTURE0_ARB, tex[c][0], tex[c][1]);
                    glMultiTexCoord2dARB(GL_TEXTURE1_ARB, tex[c][0], tex[c][1]);
                    glVertex3dv(corners[c]);
                }
                glEnd();
            }
        }
}

}  // namespace Kalo
