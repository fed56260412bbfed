// Names of a saved session: the session folder beside the session file, the
// file names of its documents, and the checks that keep every stored name
// inside the folder.
//
//   /work/run1.xml  ->  folder /work/run1, holding 00-head.g1.pexa.gz,
//                       00-head.g1.pexa.gz.xml, 01-cells.g1.svif, ...
//
// Each save writes its files under a generation of its own (".g1", ".g2",
// ... between the stem and the ending) that the session it replaces does not
// use, so that the old session stays whole until the session file names the
// new one.
#pragma once

#include <optional>
#include <string>

namespace TELV {
class CValue;
}  // namespace TELV

namespace TELV::Session {

// The session file's path up to, not including, its last '.'. That '.' must
// be the file name's own (after its last '/'), with a name before it: a '.'
// of a folder would put the session folder beside that folder
// ("/a/my.data/session" would write into "/a/my"), and ".xml" or ".." would
// make it the folder the session file is in. CException (function `who`),
// naming the rule, for a session file name without such an extension.
std::string Folder(const std::string& sessionFile, const char* who);

// n with at least two digits, "-", the label up to its first '.'.
// CException (function `who`) when the label holds '/' or '\', which would
// leave the session folder, or a zero character.
std::string Stem(long long n, const std::string& label, const char* who);

// The image file of a stem under a generation: stem + ".g" + generation +
// ending ("03-cells.g2.pexa.gz"); generation 0 gives stem + ending.
std::string FileName(const std::string& stem, unsigned generation, const std::string& ending);

// The parts of a file name as the session saver forms them: a stem (at least
// two digits, '-', anything but '.', '/', '\' and NUL), an optional
// generation ".g<n>" (n from 1, no leading zero), one of the endings ".tif",
// ".pexa.gz", ".svif", ".svif.gz", and ".xml" for an attributes file.
struct StFileNameParts {
    std::string stem;
    unsigned generation = 0;
    std::string ending;
    bool attributes = false;
};
std::optional<StFileNameParts> SplitFileName(const std::string& name);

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
