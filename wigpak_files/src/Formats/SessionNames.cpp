#include "wigpak_files/Formats/SessionNames.h"

#include <cstdio>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV::Session {

std::string Folder(const std::string& sessionFile, const char* who) {
    const std::size_t dot = sessionFile.find_last_of('.');
    if (dot == std::string::npos)
        throw CException(who,
                         CString("The session file name '%1' holds no '.', so no session folder can be formed.")
                             .Arg(sessionFile)
                             .Str(),
                         nullptr);
    return sessionFile.substr(0, dot);
}

std::string Stem(long long n, const std::string& label, const char* who) {
    if (label.find_first_of("/\\") != std::string::npos)
        throw CException(who, CString("The label '%1' would leave the session folder.").Arg(label).Str(), nullptr);
    if (label.find('\0') != std::string::npos)
        throw CException(who, "A label holding a zero character cannot name a file.", nullptr);
    char number[32];
    std::snprintf(number, sizeof number, "%02lld", n);
    const std::size_t dot = label.find('.');
    return std::string(number) + "-" + (dot == std::string::npos ? label : label.substr(0, dot));
}

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool IsSessionLoader(const std::string& plugin) {
    return plugin == "wigpak_files::PexaLoader" || plugin == "wigpak_files::SvifLoader";
}

}  // namespace TELV::Session
