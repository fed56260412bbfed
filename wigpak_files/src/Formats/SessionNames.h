// Names of a saved session: the session folder beside the session file, the
// file names of its documents, and the checks that keep every stored name
// inside the folder.
//
//   /work/run1.xml  ->  folder /work/run1, holding 00-head.pexa.gz,
//                       00-head.pexa.gz.xml, 01-cells.svif, ...
#pragma once

#include <string>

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

}  // namespace TELV::Session
