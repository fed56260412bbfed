/*
 * Records polygons into an OpenGL display list. The constructor or setList opens the list, start
 * enables the vertex and normal arrays, the fetch calls issue one draw per polygon, and finish
 * closes the list, so callers have to keep that order.
 */
#include <GL/gl.h>

#include "DORV/IPolygonAggregator.h"

IPolygonAggregator::~IPolygonAggregator() = default;

GLPolygonConsumer::GLPolygonConsumer(int list) : _list(list) {
    glNewList(static_cast<GLuint>(list), GL_COMPILE);
}

// Copies the list number only; no glNewList is issued, so the copy opens nothing itself.
GLPolygonConsumer::GLPolygonConsumer(const GLPolygonConsumer& other) : IPolygonAggregator(other), _list(other._list) {}

GLPolygonConsumer& GLPolygonConsumer::operator=(const GLPolygonConsumer& other) {
    _list = other._list;
    return *this;
}

GLPolygonConsumer::~GLPolygonConsumer() = default;

void GLPolygonConsumer::setList(int list) {
    // OpenGL rejects glNewList while another list is open, so finish must have closed the earlier
    // one.
    glNewList(static_cast<GLuint>(list), GL_COMPILE);
    _list = list;
}

void GLPolygonConsumer::start() {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
}

void GLPolygonConsumer::finish() {
    glEndList();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void GLPolygonConsumer::fetch(GLObject& object, const GLCoord3f& origin) {
    for (const GLPolygon* p : object) {
        // The translated copy: positions plus the origin, normals as stored.
        const unsigned n = p->size();
        _scratch.resize(6u * n);
        const float* src = p->glData();
        float* dst = _scratch.data();
        for (unsigned i = 0; i < n; ++i, src += 6, dst += 6) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = src[3] + origin.x;
            dst[4] = src[4] + origin.y;
            dst[5] = src[5] + origin.z;
        }
        // While a list compiles, glDrawArrays reads the client arrays immediately, so _scratch can
        // be overwritten for the next polygon.
        glInterleavedArrays(GL_N3F_V3F, 0, _scratch.data());
        glDrawArrays(static_cast<GLenum>(p->type()), 0, static_cast<GLsizei>(n));
    }
}

void GLPolygonConsumer::fetch(GLObject& object) {
    if (_list == 0) return;
    for (const GLPolygon* p : object) {
        glColor3fv(&p->color().x);
        glInterleavedArrays(GL_N3F_V3F, 0, p->glData());
        glDrawArrays(static_cast<GLenum>(p->type()), 0, static_cast<GLsizei>(p->size()));
    }
}
