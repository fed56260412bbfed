// Colour-table files (".ct"): the transfer function stored as an XML value
// tree.
//
//   "id"            "graphics:TransferFunction"
//   "version"       "1.0"
//   "colortable"    vector of 256 entries, entry i the four table bytes of
//                   density i (blue, green, red, alpha) as long values
//   "controlpoints" map of "red_channel", "green_channel", "blue_channel",
//                   "alpha_channel", each a vector of points, a point a
//                   vector of the long values x (key 0) and y (key 1)
//
// Reading uses only the control points and the two stamps; the "colortable"
// vector is there for other readers.
#pragma once

#include <memory>
#include <string>

#include "wigpak_brickshade/Editors/TransferFunction.h"

namespace TELV {
class CValueMap;
}

namespace Kalo {

extern const char* const c_szColorTableId;       // "graphics:TransferFunction"
extern const char* const c_szColorTableVersion;  // "1.0"
extern const char* const c_szColorTableTypes;    // "Colortable (*.ct)"

// The map that a save writes (without the stamps): the table (sampled by
// the caller) and the control points of the four channels.
std::unique_ptr<TELV::CValueMap> ColorTableToMap(const CTransferFunction& function, const TTable& table);

// Stamps the map and writes it to the path as XML. The file is replaced only
// once it is complete. TELV::CException on failure.
void WriteColorTable(const std::string& path, TELV::CValueMap& map);

// Reads the file as a value tree; TELV::CException when it cannot be read or
// parsed, or its root is no map.
std::unique_ptr<TELV::CValueMap> ReadColorTable(const std::string& path);

// The control points of a map read from a file (stamps already checked). The
// points of each channel are added in file order, as the editor adds them.
// A channel that does not then run from a point at x 0 to one at x 255 is
// refused, since neither the drawing nor the sampling can use it; so are
// missing keys, values of the wrong kind and points out of range
// (TELV::CException). Nothing is changed on failure: the caller's function
// is replaced only by a complete result.
CTransferFunction ControlPointsFromMap(const TELV::CValueMap& map);

}  // namespace Kalo
