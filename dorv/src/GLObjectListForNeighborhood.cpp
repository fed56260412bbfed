/*
 * Fills the list by one of two routes: three configurations use the case table, and the others cut
 * the cell into tetrahedra.
 */
#include "DORV/GLObjectListForNeighborhood.h"

#include "DORV/GLConn.h"
#include "DORV/GLTesselation.h"

void GLObjectListForNeighborhood(Neighborhood::NHConfig config, GLObjectList& list) {
    if (config == 1 || config == 7 || config == 9) {
        GLConn conn(1);
        conn.wrapLocal(config, &list, true);
        return;
    }
    GLTesselation tess(0);
    tess.resize(6);
    // The numbers are cell corners; sets that meet in a face share three, as sets 0 and 3 share 0,
    // 3 and 5.
    tess.setPolyh(0, GLPolyh{0, 1, 3, 5});
    tess.setPolyh(1, GLPolyh{0, 2, 3, 7});
    tess.setPolyh(2, GLPolyh{0, 2, 4, 7});
    tess.setPolyh(3, GLPolyh{0, 3, 5, 7});
    tess.setPolyh(4, GLPolyh{0, 4, 5, 7});
    tess.setPolyh(5, GLPolyh{2, 4, 6, 7});
    GLConnectivity connectivity;
    connectivity.wrapLocal(tess, &list, false);
}
