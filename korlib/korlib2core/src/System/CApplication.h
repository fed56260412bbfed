// The application object of command-line programs: switches, help text,
// parsing and validation of the arguments, PID files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "korlib2core/System/CString.h"
#include "korlib2core/System/CSwitch.h"

namespace TELV {

// Built once from argc/argv and the list of accepted switches. The
// constructor appends "-h" to the caller's list, builds the help text, parses
// the arguments (a switch is an argument matching "^-[^\d]", so "-5" can be an
// argument), prints the help and ends the process with 0 when "-h" is given,
// and checks required switches, missing arguments, unknown switches and the
// argument types. A failure there writes the help text to the standard error
// stream and raises a CException without a message of its own whose root
// says what was wrong.
//
// While the registry is available the object is listed at
// "System/Proc/Application"; a second one is refused.
//
// Help text:
//
//   <blank line>
//   <argv[0]> <copyright line>
//   Syntax: <argv[0]> [-h] -i <ARG> [-o <ARG>] [-v]
//   <blank line>
//   Options:
//   <one 79-character table line per switch and help piece>
//
// The name column is one wider than the longest switch; the help column takes
// the rest of the 79 characters and longer help texts continue on further
// lines in pieces of exactly that width.
class CApplication {
public:
    CApplication(int argc, char** argv, std::vector<CSwitch>& switches);
    virtual ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    const char* GetHelpText() const { return m_strHelp.c_str(); }
    const std::string& GetName() const { return m_strName; }
    // CExBadParam "Parameter 'szSwitch' is missing!" for null.
    bool HasSwitch(const char* szSwitch) const;
    // The argument of a given switch ("" when none followed); for a switch not
    // given szDefault, or without one CException "The switch '%1' does not
    // exist!". The text lives as long as the object.
    const char* GetSwitchArg(const char* szSwitch, const char* szDefault) const;
    // Writes the process id (decimal) into a new file; false when the file
    // exists already (it is left alone) or cannot be created.
    bool CreatePidFile(const CString& path) const;

    // The maker's copyright notice (a setting of the build).
    static std::string& CopyrightLine();

private:
    // The syntax lines from the caller's list, then appends "-h" to it and
    // writes the options table.
    static std::string BuildHelpText(const char* argv0, std::vector<CSwitch>& switches);
    void ParseAndValidate(int argc, char** argv, const std::vector<CSwitch>& switches);
    void Unregister();

    std::string m_strHelp;
    std::string m_strName;
    std::map<std::string, std::string> m_switches;
    bool m_bRegistered = false;
};

}  // namespace TELV
