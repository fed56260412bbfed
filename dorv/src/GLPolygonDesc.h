// Descriptor of a polygon under construction: entries of (point index into a
// shared point table, normal), ordered by angle around their centre before
// the GLPolygon is made.
#pragma once

#include <array>
#include <vector>

#include "DORV/GLPolygon.h"

class GLPolygonDesc {
public:
    static constexpr unsigned kMaxEntries = 26;

    GLPolygonDesc(const std::vector<GLVec3f>* points, unsigned char limit);

    bool add(unsigned char index, const GLVec3f& n);
    void swap(unsigned char a, unsigned char b);
    bool erase(unsigned char index);
    void computeCenter();
    void sortAroundCenter(unsigned char first, unsigned char second, bool close, const GLVec3f* normal);
    // A new polygon the caller owns; null when it cannot be allocated.
    GLPolygon* createPolygon() const;

    // Entry count; the owner may reset it to reuse the descriptor.
    unsigned char& count() { return _count; }
    unsigned char count() const { return _count; }
    unsigned char limit() const { return _limit; }
    unsigned char index(unsigned k) const { return _index[k]; }
    const GLVec3f& normal(unsigned k) const { return _normals[_slot[k]]; }
    const GLVec3f& point(unsigned k) const { return (*_points)[_index[k]]; }
    const GLVec3f& center() const { return _center; }
    const GLVec3f& meanNormal() const { return _meanNormal; }

    bool centerFound() const { return _centerFound; }
    bool isFan() const { return _fan; }
    bool isStrip() const { return _strip; }
    bool isClosed() const { return _closed; }
    bool isCCW() const { return _ccw; }
    void setFan(bool b) { _fan = b; }
    void setStrip(bool b) { _strip = b; }
    void setClosed(bool b) { _closed = b; }
    void setCCW(bool b) { _ccw = b; }

    // Appends a further entry with the point index and normal of entry k
    // (used to repeat entries at the end); false when the descriptor is full.
    bool repeat(unsigned k);

private:
    unsigned char freeSlot() const;

    unsigned char _count = 0;
    unsigned char _limit;
    // Room for the 26 entries plus the repeated entry of a closed fan.
    std::array<unsigned char, kMaxEntries + 2> _index{};
    std::array<unsigned char, kMaxEntries + 2> _slot{};
    std::array<GLVec3f, kMaxEntries> _normals{};
    const std::vector<GLVec3f>* _points;
    bool _centerFound = false;
    bool _fan = false;
    bool _strip = false;
    bool _closed = false;
    bool _ccw = false;
    GLVec3f _center;
    GLVec3f _meanNormal;
};
