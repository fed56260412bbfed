// Feature maps of the measurement algorithms as CSV tables.
//
// Every function writes tables only, with ';' between values and '"' around
// texts, onto the caller's stream; a caller that wants the header block
// (CCsvHeader) writes it first. The caller's map is never changed. Maps are
// read in the value map's key order (integer keys, then texts by length and
// bytes), so "object 2" comes before "object 10".
#pragma once

#include <ostream>

namespace TELV {

class CValueMap;

class CFeaturesToCsv {
public:
    // Header line of all scalar leaf paths, then one line of their values.
    static void SaveImageFeatures(std::ostream& stream, const CValueMap& features);
    // One row per direction map ("x-Direction", "y-Direction", "z-Direction";
    // at least one), led by a "Direction" column; other entries are not
    // written. Throws CException "no data found in geometric tortuosity
    // features value map!" before writing anything when no direction map exists.
    static void SaveTortuosityFeatures(std::ostream& stream, const CValueMap& features);
    // The three profiles "x-Direction", "y-Direction", "z-Direction" (all
    // required) side by side: columns x, <name>_x, y, <name>_y, z, <name>_z.
    // A position is the profile key's text from its seventh character on
    // ("slice 12" gives 12); shorter profiles leave their fields empty.
    static void SaveAxisProfiles(std::ostream& stream, const CValueMap& profiles, const char* profileName);
    // One row per "object ..." map (the first one gives the columns), then the
    // "statistics ..." maps (mean values and standard deviations), then the
    // remaining scalar entries as a small table. Throws CException
    // "CRITICAL: no objects found in object features value map!" before
    // writing anything when no object map exists.
    static void SaveObjectFeatures(std::ostream& stream, const CValueMap& features);
    // Each map or vector entry as a titled small table, then the scalar
    // entries as a key line and a value line.
    static void SaveFieldFeatures(std::ostream& stream, const CValueMap& features);
    // "# Subfield size: s, Subfield step: t", then one row per subfield map
    // (keys beginning with "(") and the "statistics..." rows. Throws the
    // object message above when no subfield map exists.
    static void SaveSubfieldFeatures(std::ostream& stream, const CValueMap& features);
    // The scalar entries as a small table, then each map or vector entry as a
    // titled small table.
    static void SaveOpenFoamFeatures(std::ostream& stream, const CValueMap& features);

    CFeaturesToCsv& operator=(const CFeaturesToCsv&) { return *this; }
};

}  // namespace TELV
