// Facts about the machine, the network, the operating system, the running
// process and the user, collected into value maps.
#pragma once

#include <cstdint>
#include <string>

namespace TELV {

class CValueMap;

// The processor identification record: at byte 4 the highest standard
// function number, at bytes 8..19 the vendor characters, at byte 28 the
// standard feature flags (bit 23 MMX, 25 SSE, 26 SSE2). On this 64-bit
// platform the probe sets the whole record to zero and returns 0.
struct StCpuFeatures {
    unsigned char bytes[32];
};
int QueryCpuFeatures(StCpuFeatures& record);

// Every value is read from the system at the moment of the call. The five Get
// operations (and GetAllInfo through them) are serialised by one class-wide
// lock; they write only into the map passed in (existing keys are replaced).
//
//   Cpu   "VendorId" (string), "HasMmx"/"HasSse"/"HasSse2" (bool, only when
//         the probe reports a highest function of at least 1),
//         "ClocksPerSecLo"/"ClocksPerSecHi" (long: the monotonic counter's
//         frequency, 1e9 per second)
//   Net   "Host" (string), "Ip" (long: the host's first IPv4 address in
//         network byte order, 127.0.0.1 when the name does not resolve;
//         absent when the name cannot be read), "Adapters" (long: Ethernet
//         interfaces, at most 8), "MacStrings" and "IpStrings" (vectors of
//         strings, one per adapter, only when there are any)
//   Os    "OsName" (the system's name, "Linux"), "OsVersion" (its release)
//   Proc  "Id" (long), "Threads" (empty map), "FilePath", "DirPath", "Name"
//         (the executable, through CPath)
//   User  "Name", "Homedir", "AppData": the per-user data directory
//         $XDG_DATA_HOME/TELV, by default <home>/.local/share/TELV
class CSystemInfo {
public:
    virtual ~CSystemInfo();

    static void GetCpuInfo(CValueMap& map);
    static void GetNetInfo(CValueMap& map);
    static void GetOsInfo(CValueMap& map);
    static void GetProcessInfo(CValueMap& map);
    static void GetUserInfo(CValueMap& map);
    // New maps "Cpu", "Net", "Os", "Proc" and "User", in this order, each
    // filled by its operation.
    static void GetAllInfo(CValueMap& map);

    // The available physical memory in KiB.
    std::uint64_t QueryFreeMem() const;

    // The object through which QueryFreeMem is called.
    static const CSystemInfo& Obj();

    // The per-user data directory as "AppData" reports it (empty when no
    // home directory can be found).
    static std::string DataDirectory();

private:
    CSystemInfo();
};

}  // namespace TELV
