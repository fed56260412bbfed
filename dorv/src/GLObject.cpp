/*
 * Copies polygon sets deeply and edits them under single ownership: an erased or replaced polygon
 * is deleted on the spot, and a copy shares no polygon with its source. Copying an object closes
 * the gaps left by null entries, while copying a list keeps them.
 */
#include "DORV/GLObject.h"

#include <algorithm>
#include <iostream>
#include <new>

GLObject::GLObject(const GLObject& other, float scale) {
    reserve(other.size());
    for (const GLPolygon* p : other) {
        if (!p) continue;
        GLPolygon* q = new (std::nothrow) GLPolygon(*p, scale);
        if (!q) {
            std::cerr << "Polygon could not be created" << std::endl;
            continue;
        }
        push_back(q);
    }
}

bool GLObject::erase(GLPolygon* p) {
    auto it = std::find(begin(), end(), p);
    if (it == end()) return false;  // not held: nothing to delete
    it = PointerContainer<GLPolygon>::erase(it);
    return it != end();
}

bool GLObject::replace(GLPolygon* old, GLPolygon* with) {
    auto it = std::find(begin(), end(), old);
    if (it == end()) return false;
    delete *it;
    *it = with;
    return true;
}

GLObjectList::GLObjectList(const GLObjectList& other, float scale) {
    // Slots start as null so that index i keeps standing for the same configuration where the
    // source has no object.
    assign(other.size(), nullptr);
    for (std::size_t i = 0; i < other.size(); ++i) {
        if (!other[i]) continue;
        (*this)[i] = new (std::nothrow) GLObject(*other[i], scale);
    }
}

GLObjectList& GLObjectList::operator=(const GLObjectList& other) {
    if (this == &other) return *this;
    // This deletes the held objects first; the inherited assign() would only overwrite their
    // pointers and leak them.
    clear();
    assign(other.size(), nullptr);
    for (std::size_t i = 0; i < other.size(); ++i) {
        if (!other[i]) continue;
        (*this)[i] = new (std::nothrow) GLObject(*other[i], 1.0f);
    }
    return *this;
}
