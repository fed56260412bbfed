// Texture objects of the render engines. Each owns the OpenGL texture names
// made for one image: they are created and filled in the constructor (with
// the render widget's context current) and deleted in the destructor; no
// pixel data stays in main memory. CTexture2d tiles a slice into 2-D textures
// no larger than the maximum texture size and draws it as one quad per tile;
// CMultiTexture2d also binds the tile of a neighbouring slice to unit 1 and
// draws three intermediate quads whose weight the register combiners read.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2image/Geometry/CSize.h"

namespace TELV {
class CImage;
}

namespace Kalo {

class CTexture {
public:
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;
    virtual ~CTexture();
    // The meaning of the floats is the derived class's; null draws nothing.
    virtual void Draw(const float* parameters) = 0;

    // GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT or GL_UNSIGNED_INT for 1, 2 or 4
    // bytes per pixel; TELV::CException "Unsupported OpenGl type." otherwise.
    static int GetOpenGlType(const TELV::CImage& image);

    const std::vector<std::uint32_t>& TextureNames() const { return m_textureNames; }
    const TELV::CSize& Size() const { return m_size; }

    // Outlines instead of textured slices (3-D textures); the engines write it.
    bool m_bDrawProxyGeometry = false;

protected:
    CTexture(const TELV::CImage& image, int internalFormat, int format, float magFilter, float minFilter);

    std::vector<std::uint32_t> m_textureNames;
    TELV::CSize m_size;
    int m_nInternalFormat;
    int m_nFormat;
    float m_fMagFilter;
    float m_fMinFilter;
};

class CTexture2d : public CTexture {
public:
    // Uploads the x-y extent of the image as columns x rows tiles (row-major
    // names: row iy, column ix has index iy * columns + ix).
    CTexture2d(const TELV::CImage& image, int internalFormat, int format, float magFilter, float minFilter);
    ~CTexture2d() override;
    // Nine floats: origin o, first axis u (along the image's x, only u.x and
    // u.z used), second axis v (along y, only v.y and v.z used).
    void Draw(const float* quad) override;

    const std::vector<std::uint32_t>& XSizes() const { return m_xSizes; }
    const std::vector<std::uint32_t>& YSizes() const { return m_ySizes; }
    const std::vector<std::uint32_t>& XOffsets() const { return m_xOffsets; }
    const std::vector<std::uint32_t>& YOffsets() const { return m_yOffsets; }

protected:
    // The corner of the quad at image parameters (s, t).
    static void Corner(const float* quad, double s, double t, double* point);
    // Reports a name count that does not match the tiling on the error stream.
    void CheckTiles() const;

    std::vector<std::uint32_t> m_xOffsets;
    std::vector<std::uint32_t> m_yOffsets;
    std::vector<std::uint32_t> m_xSizes;
    std::vector<std::uint32_t> m_ySizes;
};

class CMultiTexture2d : public CTexture2d {
public:
    CMultiTexture2d(const TELV::CImage& image, int internalFormat, int format, float magFilter, float minFilter);
    // Three passes per tile, shifted by 1/3, 2/3 and 1 slice along m_nAxis,
    // with the constant colour's alpha 0, 0.5 and 1 as the blend weight.
    // Needs register combiners: engines use it only where the probe found them.
    void Draw(const float* quad) override;

    CTexture2d* m_pNext = nullptr;      // following slice; not owned
    CTexture2d* m_pPrevious = nullptr;  // preceding slice; not owned
    int m_nAxis = 0;                    // 0 x, 1 y, 2 z
    int m_nDirection = 0;               // 1 towards m_pNext, 0 towards m_pPrevious
};

}  // namespace Kalo
