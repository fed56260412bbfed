// The definition of one command-line switch of a CApplication.
#pragma once

#include <cstdint>
#include <string>

namespace TELV {

class CSwitch {
public:
    // How the argument of a given switch is checked.
    enum EnArgType : std::int32_t {
        ARG_ANY = 0,    // not checked
        ARG_INT = 1,    // an integer, sign allowed
        ARG_FLOAT = 2,  // a floating-point number
        ARG_IP = 3,     // an IPv4 address
        ARG_FILE = 4,   // an existing file
        ARG_DIR = 5     // an existing directory
    };

    // The name as typed, with its leading '-'. CExBadParam "Parameter
    // 'szSwitch' is missing!" for null.
    CSwitch(const char* szSwitch, bool required = false, bool hasArg = false, EnArgType type = ARG_ANY);
    CSwitch(const CSwitch& other) = default;
    CSwitch& operator=(const CSwitch& other) = default;

    // Appends to the help text: CSwitch("-o", false, true) << "Output " << "file."
    CSwitch& operator<<(const char* text);

    const std::string& Name() const { return m_name; }
    const std::string& Help() const { return m_help; }
    bool IsRequired() const { return m_bRequired; }
    bool HasArg() const { return m_bHasArg; }
    EnArgType ArgType() const { return m_eType; }

private:
    std::string m_name;
    std::string m_help;
    bool m_bRequired;
    bool m_bHasArg;
    EnArgType m_eType;
};

}  // namespace TELV
