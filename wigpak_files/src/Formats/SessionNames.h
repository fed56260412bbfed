// Names of a saved session: the session folder beside the session file, the
// file names of its documents, and the checks that keep every stored name
// inside the folder.
//
//   /work/run1.xml  ->  folder /work/run1, holding 00-head.pexa.gz,
//                       00-head.pexa.gz.xml, 01-cells.svif, ...
#pragma once

#include <string>

namespace TELV {
class CValue;
}  // namespace TELV

namespace TELV::Session {

// The session file's path up to, not including, its last '.' (searched over
// the whole path); CException (function `who`) when the path has no '.'.
std::string Folder(const std::string& sessionFile, const char* who);

// n with at least two digits, "-", the label up to its first '.'.
// CException (function `who`) when the label holds '/' or '\', which would
// leave the session folder, or a zero character.
std::string Stem(long long n, const std::string& label, const char* who);

// Whether a stored file name stays inside the session folder: not empty, no
// '/' or '\', not "." or "..", no NUL.
bool IsPlainFileName(const std::string& name);

// Whether a session file may name this loader: only the PEXA and svif loaders
// of this library.
bool IsSessionLoader(const std::string& plugin);

// One document entry of a session file, as the session loader takes it.
struct StDocumentEntry {
    std::string label;
    std::string imageFile;
    std::string loader = "wigpak_files::PexaLoader";  // when the entry names none
    std::string attributes;
    bool hasAttributes = false;
};

// Reads one entry of a session map into `entry`: a value map with the
// strings "label" and "image file" and optionally "loadplugin" and
// "attributes file" (entries of another kind count as absent). CException
// (function `who`) for an entry that is no map or lacks label or image file,
// a loader that a session may not name, or a stored file name that would
// leave the session folder; what was read before stays in `entry`.
void ReadDocumentEntry(const CValue* value, StDocumentEntry& entry, const char* who);

}  // namespace TELV::Session
