// Point fields as value maps and files: the map layout is the point-field
// file format (the XML text of the map), beside plain coordinate text files
// and the digitisation of a field into a binary image.
//
//   Xelo::CMarkedPointFieldIO::Save("field.xml", field);
//   std::unique_ptr<Xelo::CMarkedPointField> back(Xelo::CMarkedPointFieldIO::Load("field.xml"));
//
// Map keys: "Dimension", "NumberPoints", "Description", "Window" ("Dimension",
// "Min <i>", "Max <i>"), "Entries", "PartsPerDirection", "Simple" and
// "Points", one map per entry under "point <i>" (i zero-padded to the width
// of the entry count) with "Coordinates", "Multiplicity" and, for a marked
// point, "Tag". Reading checks every count against the map before anything
// is made from it.
#pragma once

#include <string>

#include "korlib2image/Geometry/CSize.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CMarkedPointField;
class CObservationWindow;
template <class T>
class CMarkedPointTmpl;

class CMarkedPointFieldIO {
public:
    static TELV::CValueMap* PointField2Map(const CMarkedPointField& field);
    static CMarkedPointField* PointFieldFromMap(const TELV::CValueMap& map);
    static void Save(const char* fileName, const CMarkedPointField& field);
    static CMarkedPointField* Load(const char* fileName);
    // One line per entry: every coordinate as "%lf " (six decimals, a blank after each).
    static void SaveCoordinates(const char* fileName, const CMarkedPointField& field);
    // A binary image of the size with the pixel of every point set to 1; the
    // pixel step is the window's edge length over the pixel count, in single
    // precision, and positions count from 0. A point on the upper face lands
    // in the last pixel; points whose pixel lies outside the image are left out.
    static TELV::CImage* PointField2Image(const CMarkedPointField& field, const TELV::CSize& size);

    // "point " and the index, zero-padded to the digit count of `entries`.
    static std::string PointKey(unsigned long index, unsigned long entries);

protected:
    static TELV::CValueMap* Window2Map(const CObservationWindow& window);
    static CObservationWindow* WindowFromMap(const TELV::CValueMap& map);
    static TELV::CValueMap* Point2Map(const CMarkedPointTmpl<char>& point);
    static CMarkedPointTmpl<char>* PointFromMap(const TELV::CValueMap& map);
};

}  // namespace Xelo
