// Where the look-up-table files of the medial axis and the bisector live, and
// the lock of their class-wide names.
//
// An absolute name is used as it is. A relative name never refers to the
// working directory: it is read from the folder of the installed library when
// a file of that name is there, else from the per-user data directory
// ($XDG_DATA_HOME/TELV), which is also where tables are written (the folder
// is created when missing). Without a home directory a relative name
// resolves to nothing (an empty path), so opening it fails.
#pragma once

#include <mutex>
#include <string>

namespace TELV::Impl {

// The file a table of this name is read from.
std::string LutPathForReading(const std::string& name);
// The file a table of this name is written to (its folder exists after the
// call, as far as it can be made).
std::string LutPathForWriting(const std::string& name);
// The folder of the installed transformation library.
std::string LutInstallFolder();

// Guards the class-wide table names (CExactMedialAxis::Lut,
// CExactBisector::Lut) inside the library's own operations.
std::mutex& LutNameMutex();

// Sets the class-wide name to a non-empty name and returns the name in force,
// under the lock.
std::string TakeLutName(std::string& classWide, const std::string& given);

}  // namespace TELV::Impl
