// Case-table surface patches: for one cube-corner adjacency, the polygons
// that the surface has inside a cell of each of the 256 corner
// configurations, built from a 256-entry case look-up table and one handler
// per kind of corner set.
#pragma once

#include <vector>

#include "DORV/GLObject.h"
#include "DORV/GLPolygonDesc.h"
#include "DORV/NhProp.h"

class GLConn : public NhProp {
public:
    explicit GLConn(NHConfig config = 1);
    GLConn(const GLConn&) = default;
    GLConn& operator=(const GLConn&) = default;
    ~GLConn() override;

    // Sets up the neighbourhood, its pair properties and the case table;
    // false when the neighbourhood cannot be set up.
    bool setupConn(NHConfig config);
    // Replaces the content of list by the 256 patch sets of config.
    void wrapLocal(NHConfig config, GLObjectList* list, bool setNormals);

    unsigned int getCaseLut(unsigned int c) const { return _caseLut[c & 255]; }

private:
    friend struct GLConnTestPeer;

    using Handler = bool (GLConn::*)(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char,
                                     bool, bool);

    unsigned int getPolygonDesc(GLPolygonDesc& desc, unsigned char fg, unsigned char bg) const;
    bool sortCCW(GLObject* obj, GLPolygonDesc& desc, unsigned int info, unsigned char fg,
                 unsigned char bg);
    bool handleDefault(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    bool handlePixel(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    bool handleCEdge(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    bool handleCFDiag(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    bool handleCSDiag(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    bool handleC7(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    bool handleC25(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    bool handleC27(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    bool handleC41(GLObject*, GLPolygonDesc&, unsigned, unsigned char, unsigned char, bool, bool);
    void printCaseLut(int i) const;

    bool emit(GLObject* obj, const GLPolygonDesc& desc) const;
    int firstEntryOfKind(const GLPolygonDesc& desc, unsigned kind) const;
    GLVec3f cornerPos(unsigned c) const { return _cube.corner(static_cast<int>(c)).vec(); }

    std::vector<unsigned char> _fgObjects;
    std::vector<unsigned char> _bgObjects;
    std::vector<unsigned int> _caseLut;

    static const float _epsilon;
    static const unsigned char _case7[];
    static const unsigned char _case25[];
    static const unsigned char _case27[];
    static const unsigned char _case41[];
    static const unsigned char _case75[];
};
