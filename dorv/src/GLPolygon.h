// Polygons of the surface-rendering library and the small vector types they use.
//
// A GLPolygon keeps its vertices in OpenGL's interleaved GL_N3F_V3F layout:
// six floats per vertex, the normal (nx, ny, nz) followed by the position
// (x, y, z), no padding. The storage can therefore be handed to
// glInterleavedArrays/glDrawArrays as it is.
#pragma once

#include <cmath>
#include <vector>

// Three floats held by value.
struct GLVec3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    GLVec3f() = default;
    GLVec3f(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    float dot(const GLVec3f& b) const { return x * b.x + y * b.y + z * b.z; }
    GLVec3f cross(const GLVec3f& b) const {
        return GLVec3f(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Divides by the length; a zero vector gives non-finite components.
    GLVec3f& normalize() {
        const float l = length();
        x /= l;
        y /= l;
        z /= l;
        return *this;
    }
    GLVec3f normCross(const GLVec3f& b) const { return cross(b).normalize(); }

    GLVec3f operator+(const GLVec3f& b) const { return GLVec3f(x + b.x, y + b.y, z + b.z); }
    GLVec3f operator-(const GLVec3f& b) const { return GLVec3f(x - b.x, y - b.y, z - b.z); }
    GLVec3f operator*(float s) const { return GLVec3f(x * s, y * s, z * s); }
    GLVec3f& operator+=(const GLVec3f& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    bool operator==(const GLVec3f& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const GLVec3f& b) const { return !(*this == b); }
};

// A point: the translation of a copy and the cell origin of the scan.
struct GLCoord3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    GLCoord3f() = default;
    GLCoord3f(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

// A view of three consecutive floats that live elsewhere; never owns them.
class GLAccess3f {
public:
    explicit GLAccess3f(float* p = nullptr) : m_p(p) {}
    // A view of the three components of a vector.
    explicit GLAccess3f(GLVec3f& v) : m_p(&v.x) {}
    explicit GLAccess3f(const GLVec3f& v) : m_p(const_cast<float*>(&v.x)) {}
    GLAccess3f(const GLAccess3f&) = default;

    // Assignment writes the values through into the viewed floats.
    GLAccess3f& operator=(const GLAccess3f& o) {
        m_p[0] = o.m_p[0];
        m_p[1] = o.m_p[1];
        m_p[2] = o.m_p[2];
        return *this;
    }
    GLAccess3f& operator=(const GLVec3f& v) {
        m_p[0] = v.x;
        m_p[1] = v.y;
        m_p[2] = v.z;
        return *this;
    }
    GLAccess3f& operator+=(const GLAccess3f& o) {
        m_p[0] += o.m_p[0];
        m_p[1] += o.m_p[1];
        m_p[2] += o.m_p[2];
        return *this;
    }
    GLAccess3f& operator*=(float s) {
        m_p[0] *= s;
        m_p[1] *= s;
        m_p[2] *= s;
        return *this;
    }
    bool operator==(const GLAccess3f& o) const {
        return m_p[0] == o.m_p[0] && m_p[1] == o.m_p[1] && m_p[2] == o.m_p[2];
    }
    bool operator!=(const GLAccess3f& o) const { return !(*this == o); }
    bool operator==(const GLVec3f& v) const { return m_p[0] == v.x && m_p[1] == v.y && m_p[2] == v.z; }
    bool operator!=(const GLVec3f& v) const { return !(*this == v); }

    GLVec3f operator-(const GLAccess3f& o) const {
        return GLVec3f(m_p[0] - o.m_p[0], m_p[1] - o.m_p[1], m_p[2] - o.m_p[2]);
    }
    GLVec3f operator+(const GLAccess3f& o) const {
        return GLVec3f(m_p[0] + o.m_p[0], m_p[1] + o.m_p[1], m_p[2] + o.m_p[2]);
    }
    GLVec3f operator+(const GLVec3f& v) const { return GLVec3f(m_p[0] + v.x, m_p[1] + v.y, m_p[2] + v.z); }
    float dot(const GLAccess3f& o) const { return m_p[0] * o.m_p[0] + m_p[1] * o.m_p[1] + m_p[2] * o.m_p[2]; }
    float dot(const GLVec3f& v) const { return m_p[0] * v.x + m_p[1] * v.y + m_p[2] * v.z; }
    float sqrDist(const GLAccess3f& o) const {
        const float dx = o.m_p[0] - m_p[0], dy = o.m_p[1] - m_p[1], dz = o.m_p[2] - m_p[2];
        return dx * dx + dy * dy + dz * dz;
    }

    float x() const { return m_p[0]; }
    float y() const { return m_p[1]; }
    float z() const { return m_p[2]; }
    GLVec3f vec() const { return GLVec3f(m_p[0], m_p[1], m_p[2]); }
    operator GLVec3f() const { return vec(); }
    const float* ptr() const { return m_p; }

private:
    float* m_p;
};

// The position view and the normal view of one vertex.
struct GLAccessNV {
    GLAccess3f v;
    GLAccess3f n;
    GLAccessNV(const GLAccess3f& pos, const GLAccess3f& nrm) : v(pos), n(nrm) {}
};

class GLPolygon : public std::vector<float> {
public:
    static constexpr int kPolygon = 9;        // GL_POLYGON
    static constexpr int kTriangleFan = 6;    // GL_TRIANGLE_FAN
    static constexpr int kTriangleStrip = 5;  // GL_TRIANGLE_STRIP

    explicit GLPolygon(unsigned n = 3);
    // Copy with every position multiplied by scale; flags copied, colour black.
    GLPolygon(const GLPolygon& p, float scale = 1.0f);
    // Copy with offset added to every position; flags copied, colour black.
    GLPolygon(const GLPolygon& p, const GLCoord3f& offset);
    GLPolygon& operator=(const GLPolygon& p);
    virtual ~GLPolygon();

    bool isFan() const { return _fan; }
    bool isStrip() const { return _strip; }
    bool isClosed() const { return _closed; }
    bool isCCW() const { return _ccw; }
    void setFan(bool b) {
        _fan = b;
        _strip = false;
    }
    void setStrip(bool b) {
        _strip = b;
        _fan = false;
    }
    void setClosed(bool b) { _closed = b; }
    void setCCW(bool b) { _ccw = b; }
    void setProperties(bool fan, bool strip, bool closed, bool ccw) {
        _fan = fan;
        _strip = strip;
        _closed = closed;
        _ccw = ccw;
    }
    int type() const { return _fan ? kTriangleFan : (_strip ? kTriangleStrip : kPolygon); }
    GLVec3f& color() { return _color; }
    const GLVec3f& color() const { return _color; }

    unsigned size() const { return _count; }
    GLAccess3f vertex(unsigned i) { return GLAccess3f(data() + 6 * i + 3); }
    const GLAccess3f vertex(unsigned i) const { return GLAccess3f(const_cast<float*>(data()) + 6 * i + 3); }
    GLAccess3f normal(unsigned i) { return GLAccess3f(data() + 6 * i); }
    const GLAccess3f normal(unsigned i) const { return GLAccess3f(const_cast<float*>(data()) + 6 * i); }
    GLAccessNV access(unsigned i) { return GLAccessNV(vertex(i), normal(i)); }
    const GLAccessNV access(unsigned i) const { return GLAccessNV(vertex(i), normal(i)); }
    float* vData(unsigned i) { return data() + 6 * i; }
    const float* vData(unsigned i) const { return data() + 6 * i; }
    // The first stored float (the storage handed to OpenGL).
    const float* glData() const { return first(); }

    // Resizes to n vertices (new floats 0); true when the storage holds 6n floats.
    bool resize(unsigned n);
    // Vertices come from the constructor's count; nothing is appended.
    bool pushBack(const GLAccess3f&) { return false; }
    bool swapV(unsigned i, unsigned j);
    bool eraseV(unsigned i);
    void clear();

    float area() const;
    void setNormals(const GLVec3f& n);
    bool setNormals();
    GLVec3f sortCCW(const GLAccess3f& ref);

private:
    const float* first() const { return std::vector<float>::data(); }

    unsigned _count;
    bool _fan = false;
    bool _strip = false;
    bool _closed = false;
    bool _ccw = false;
    GLVec3f _color;
};
