// Normalisation of the strings of the parameter tree: blanks trimmed,
// install-relative prefixes rebased onto the installation, then %NAME%
// references expanded from the environment.
#pragma once

#include <string>

namespace TELV {
class CValue;
}

namespace TELV::Viewer {

// Walks the tree (maps in key order, vectors in index order) and resolves
// every value of exactly CValueString type, then expands the environment
// references of the whole tree (TELV::UnwrapAllEnvVars).
void ResolveParameterPaths(CValue* tree, const std::string& installBase);

// The resolved text of one string, or "" for "keep the value unchanged".
// Prefixes, searched in this order, compared case-sensitively at the start of
// the trimmed text:
//   "%QTDIR%/bin"                          -> the Qt help viewer (whole string)
//   "%TELVDIR%/lib/"                       -> the installation base, else "bin/"
//   "%TELVDIR%/share/zarn/help/book.adp"   -> "doc/html/book.qhc" (whole string)
//   "%TELVDIR%/share/"                     -> "share/"
// The installation base is captured on the first call of the process; a base
// that does not end in '/' gets one.
std::string ResolveParameterString(const std::string& text, const std::string& installBase);

// The Qt help viewer program (Qt's binaries folder + "/assistant").
std::string HelpViewerPath();

namespace Impl {
// Forgets the captured installation base (tests).
void ResetInstallBaseForTest();
}  // namespace Impl

}  // namespace TELV::Viewer
