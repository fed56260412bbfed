// Owning containers of the patches: GLObject holds the polygons of one corner
// configuration, GLObjectList the 256 objects indexed by configuration.
#pragma once

#include <cstddef>
#include <vector>

#include "DORV/GLPolygon.h"

// A vector of pointers that owns what it points to: erasing, clearing,
// shrinking and destroying delete the objects; a null entry is skipped.
template <class T>
class PointerContainer : public std::vector<T*> {
public:
    using Base = std::vector<T*>;
    using typename Base::iterator;

    PointerContainer() = default;
    PointerContainer(const PointerContainer&) = delete;
    PointerContainer& operator=(const PointerContainer&) = delete;
    ~PointerContainer() { clear(); }

    void clear() {
        for (T* p : *this) delete p;
        Base::clear();
    }
    // Shrinking deletes the objects beyond n; growing adds null entries.
    void resize(std::size_t n) {
        for (std::size_t i = n; i < Base::size(); ++i) delete (*this)[i];
        Base::resize(n, nullptr);
    }
    iterator erase(iterator pos) {
        delete *pos;
        return Base::erase(pos);
    }
    iterator erase(iterator first, iterator last) {
        for (iterator it = first; it != last; ++it) delete *it;
        return Base::erase(first, last);
    }
};

class GLObject : public PointerContainer<GLPolygon> {
public:
    GLObject() = default;
    // Scaled deep copy: positions times scale, normals unchanged.
    GLObject(const GLObject& other, float scale);
    GLObject(const GLObject& other) : GLObject(other, 1.0f) {}
    GLObject& operator=(const GLObject&) = delete;

    using PointerContainer<GLPolygon>::erase;
    // Deletes the first entry equal to p; true when an entry follows the removed place.
    bool erase(GLPolygon* p);
    // Puts with in the place of old (which is deleted); false when old is not held.
    bool replace(GLPolygon* old, GLPolygon* with);
};

class GLObjectList : public PointerContainer<GLObject> {
public:
    GLObjectList() = default;
    GLObjectList(const GLObjectList& other, float scale = 1.0f);
    GLObjectList& operator=(const GLObjectList& other);
};
