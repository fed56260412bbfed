#include "korlib2core/System/CApplication.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "korlib2core/FileIo/CDir.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegExp.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CSystemInfo.h"
#include "korlib2core/System/CValidator.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"

#ifndef TELV_COPYRIGHT_LINE
#define TELV_COPYRIGHT_LINE "Copyright (C) the TELV developers. All rights reserved."
#endif

namespace TELV {

namespace {

const char* const kRegistryKey = "System/Proc/Application";

bool RegistryUsable() {
    const std::int32_t state = KorState();
    return state >= 3 && (state & KOR_REGISTRY) != 0 && CRegistry::Exists();
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string& CApplication::CopyrightLine() {
    static std::string* line = new std::string(TELV_COPYRIGHT_LINE);
    return *line;
}

std::string CApplication::BuildHelpText(const char* argv0, std::vector<CSwitch>& switches) {
    std::ostringstream out;
    out << "\n" << argv0 << " " << CopyrightLine() << "\n";
    out << "Syntax: " << argv0 << " [-h]";
    for (const CSwitch& s : switches) {
        const std::string item = s.Name() + (s.HasArg() ? " <ARG>" : "");
        if (s.IsRequired()) out << " " << item;
        else out << " [" << item << "]";
    }
    out << "\n\n";
    switches.push_back(CSwitch("-h", false, false, CSwitch::ARG_ANY) << "Print out this help text.");
    out << "Options:\n";
    std::size_t longest = 0;
    for (const CSwitch& s : switches) longest = std::max(longest, s.Name().size());
    const std::size_t nameWidth = longest + 1;
    const std::size_t helpWidth = 79 > nameWidth ? 79 - nameWidth : 1;
    for (const CSwitch& s : switches) {
        const std::string& help = s.Help();
        std::size_t at = 0;
        bool first = true;
        do {
            const std::string piece = help.substr(at, helpWidth);
            out << Padded(first ? s.Name() : std::string(), nameWidth) << Padded(piece, helpWidth) << "\n";
            at += helpWidth;
            first = false;
        } while (at < help.size());
    }
    return out.str();
}

CApplication::CApplication(int argc, char** argv, std::vector<CSwitch>& switches) {
    if (argc < 1 || !argv || !argv[0])
        throw CExBadParam(TELV_EXLOC0("TELV::CApplication::CApplication"),
                          "Parameters 'argv' missing. (There should be at least one: The application's name)");
    if (RegistryUsable()) {
        CRegistry& registry = CRegistry::Obj();
        if (registry.HasEntry(CValue_Key(kRegistryKey)))
            throw CException(TELV_EXLOC0("TELV::CApplication::CApplication"),
                             "There must not be more than one CApplication class inside a process!");
        registry.SetEntry(CValue_Key(kRegistryKey), new CValuePointer<CApplication>(this));
        m_bRegistered = true;
    }
    try {
        m_strName = argv[0];
        m_strHelp = BuildHelpText(argv[0], switches);
        try {
            ParseAndValidate(argc, argv, switches);
        } catch (const CException& e) {
            std::cerr << m_strHelp << std::endl;
            throw CException(TELV_EXLOC0("TELV::CApplication::CApplication"), e, nullptr);
        }
    } catch (...) {
        Unregister();
        throw;
    }
}

CApplication::~CApplication() { Unregister(); }

void CApplication::Unregister() {
    if (!m_bRegistered) return;
    m_bRegistered = false;
    if (!RegistryUsable()) return;
    try {
        CRegistry& registry = CRegistry::Obj();
        const CValue* entry = registry.Entry(CValue_Key(kRegistryKey), false);
        if (entry && UnwrapPointer<CApplication>(entry) == this) registry.RemoveEntry(CValue_Key(kRegistryKey));
    } catch (const CException&) {
    }
}

void CApplication::ParseAndValidate(int argc, char** argv, const std::vector<CSwitch>& switches) {
    if (argc >= 2) {
        if (argv[1][0] != '-')
            throw CException(TELV_EXLOC0("TELV::CApplication::CApplication"),
                             "Error parsing commandline options, the first switch does not start with a '-'.");
        CRegExp pattern("^-[^\\d]");
        auto isSwitch = [&pattern](const char* arg) { return arg && pattern.Match(arg) >= 0; };
        int i = 1;
        while (i < argc) {
            if (!isSwitch(argv[i])) {
                m_switches.clear();
                throw CException(TELV_EXLOC0("TELV::CApplication::CApplication"),
                                 CString("Error parsing commandline options at argument '%1'!").Arg(argv[i]));
            }
            if (i + 1 < argc && !isSwitch(argv[i + 1])) {
                m_switches.emplace(argv[i], argv[i + 1]);  // a repeated switch keeps its first entry
                i += 2;
            } else {
                m_switches.emplace(argv[i], std::string());
                i += 1;
            }
        }
    }

    if (m_switches.count("-h")) {
        std::cout << m_strHelp << std::endl;
        std::exit(0);
    }
    for (const CSwitch& s : switches) {
        if (!s.IsRequired()) continue;
        auto it = m_switches.find(s.Name());
        if (it == m_switches.end())
            throw CException(TELV_EXLOC0("TELV::CApplication::CApplication"),
                             CString("The required switch '%1' is missing!").Arg(s.Name()));
        if (s.HasArg() && it->second.empty())
            throw CException(TELV_EXLOC0("TELV::CApplication::CApplication"),
                             CString("The switch '%1' requires an argument!").Arg(s.Name()));
    }
    for (const auto& given : m_switches) {
        bool known = false;
        for (const CSwitch& s : switches) known = known || s.Name() == given.first;
        if (!known)
            throw CException(TELV_EXLOC0("TELV::CApplication::CApplication"),
                             CString("Unknown switch '%1'!").Arg(given.first));
    }
    for (const CSwitch& s : switches) {
        auto it = m_switches.find(s.Name());
        if (it == m_switches.end()) continue;
        const char* arg = it->second.c_str();
        const char* message = nullptr;
        switch (s.ArgType()) {
            case CSwitch::ARG_INT:
                if (!CValidator::IsIntNumber(arg, true)) message = "The switch '%1' is not an integer number!";
                break;
            case CSwitch::ARG_FLOAT:
                if (!CValidator::IsFloatNumber(arg)) message = "The switch '%1' is not a floating-point number!";
                break;
            case CSwitch::ARG_IP:
                if (!CValidator::IsIpAddress(arg)) message = "The switch '%1' is not in an IP-address format!";
                break;
            case CSwitch::ARG_FILE:
                if (!CFile::Exists(arg)) message = "The file '%1' does not exist!";
                break;
            case CSwitch::ARG_DIR:
                if (!CDir::Exists(arg)) message = "The directory '%1' does not exist!";
                break;
            default:
                break;
        }
        if (message)
            throw CException(TELV_EXLOC0("TELV::CApplication::CApplication"), CString(message).Arg(it->second));
    }
}

bool CApplication::HasSwitch(const char* szSwitch) const {
    if (!szSwitch) throw CExBadParam(TELV_EXLOC0("TELV::CApplication::HasSwitch"), "Parameter 'szSwitch' is missing!");
    return m_switches.count(szSwitch) != 0;
}

const char* CApplication::GetSwitchArg(const char* szSwitch, const char* szDefault) const {
    if (!szSwitch)
        throw CExBadParam(TELV_EXLOC0("TELV::CApplication::GetSwitchArg"), "Parameter 'szSwitch' is missing!");
    auto it = m_switches.find(szSwitch);
    if (it != m_switches.end()) return it->second.c_str();
    if (szDefault) return szDefault;
    throw CException(TELV_EXLOC0("TELV::CApplication::GetSwitchArg"),
                     CString("The switch '%1' does not exist!").Arg(szSwitch));
}

bool CApplication::CreatePidFile(const CString& path) const {
    if (CFile::Exists(path.c_str())) return false;
    CValueMap info;
    CSystemInfo::GetProcessInfo(info);
    if (!info.HasEntry(CValue_Key("Id")))
        throw CException(TELV_EXLOC0("TELV::CApplication::CreatePidFile"), "Can't get the PID of the current process.");
    const std::string text = std::to_string(static_cast<std::uint32_t>(info.EntryLong("Id")));
    // Created only when it does not exist, in one step, so that two programs
    // never both believe they wrote it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, text.data(), text.size());
    const bool ok = n == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace TELV
