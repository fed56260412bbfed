// Receivers of the surface pieces of a volume scan.
#pragma once

#include <vector>

#include "DORV/GLObject.h"

class IPolygonAggregator {
public:
    IPolygonAggregator() = default;
    IPolygonAggregator(const IPolygonAggregator&) = default;
    IPolygonAggregator& operator=(const IPolygonAggregator&) = default;
    virtual ~IPolygonAggregator();

    // Called once before the first piece and once after the last one.
    virtual void start() {}
    virtual void finish() {}
    // The polygons of one cell, placed at the cell's origin.
    virtual void fetch(GLObject& object, const GLCoord3f& origin) = 0;
    // Polygons that are already in place.
    virtual void fetch(GLObject& object) = 0;
};

// Compiles everything it receives into one OpenGL display list. The list is
// opened (glNewList, GL_COMPILE) on construction and by setList, and closed
// by finish. Every call needs the OpenGL context current.
class GLPolygonConsumer : public IPolygonAggregator {
public:
    explicit GLPolygonConsumer(int list = 0);
    GLPolygonConsumer(const GLPolygonConsumer& other);
    GLPolygonConsumer& operator=(const GLPolygonConsumer& other);
    ~GLPolygonConsumer() override;

    void setList(int list);
    int list() const { return _list; }

    void start() override;
    void finish() override;
    void fetch(GLObject& object, const GLCoord3f& origin) override;
    void fetch(GLObject& object) override;

private:
    int _list;
    // The translated copy of the polygon being drawn, reused from polygon to polygon.
    std::vector<float> _scratch;
};
