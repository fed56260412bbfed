#include "korlib2core/System/CSystemInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CPath.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

// Serialises the Get operations; never destroyed, so usable at any time.
CCriticalSection& InfoLock() {
    static CCriticalSection* lock = new CCriticalSection();
    return *lock;
}

constexpr std::size_t kMaxAdapters = 8;

struct StAdapter {
    std::string name;
    std::string mac;
    std::string ip;
};

// Ethernet interfaces in the system's order, each with its first IPv4 address
// ("0.0.0.0" when it has none).
std::vector<StAdapter> EthernetAdapters() {
    std::vector<StAdapter> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return adapters;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || !it->ifa_name) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6) continue;
        if (adapters.size() == kMaxAdapters) break;
        char mac[13];
        std::snprintf(mac, sizeof mac, "%02x%02x%02x%02x%02x%02x", ll->sll_addr[0], ll->sll_addr[1],
                      ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
        adapters.push_back(StAdapter{it->ifa_name, mac, "0.0.0.0"});
    }
    for (StAdapter& a : adapters) {
        for (ifaddrs* it = list; it; it = it->ifa_next) {
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
            if (a.name != it->ifa_name) continue;
            char text[INET_ADDRSTRLEN] = {0};
            const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) a.ip = text;
            break;
        }
    }
    freeifaddrs(list);
    return adapters;
}

// The user's record from the password database (null when there is none).
const passwd* UserRecord(passwd& record, std::vector<char>& buffer) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 16384u, '\0');
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &result) != 0) return nullptr;
    return result;
}

std::string EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string ExecutablePath() {
    std::vector<char> buf(2048, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) > 2047) return std::string();
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace

int QueryCpuFeatures(StCpuFeatures& record) {
    std::memset(record.bytes, 0, sizeof record.bytes);
    return 0;
}

CSystemInfo::CSystemInfo() = default;
CSystemInfo::~CSystemInfo() = default;

const CSystemInfo& CSystemInfo::Obj() {
    static const CSystemInfo* info = new CSystemInfo();
    return *info;
}

void CSystemInfo::GetCpuInfo(CValueMap& map) {
    CCriticalSectionGuard guard(InfoLock());
    StCpuFeatures record;
    QueryCpuFeatures(record);
    std::uint32_t highest = 0, flags = 0;
    std::memcpy(&highest, record.bytes + 4, 4);
    std::memcpy(&flags, record.bytes + 28, 4);
    char vendor[13] = {0};
    std::memcpy(vendor, record.bytes + 8, 12);
    map.SetEntry("VendorId", new CValueString(vendor));  // cut at the first zero byte
    if (highest >= 1) {
        map.SetEntry("HasMmx", new CValueBool((flags >> 23) & 1u));
        map.SetEntry("HasSse", new CValueBool((flags >> 25) & 1u));
        map.SetEntry("HasSse2", new CValueBool((flags >> 26) & 1u));
    }
    // The counter of the system is the monotonic clock in nanoseconds.
    const std::uint64_t frequency = 1000000000ull;
    map.SetEntry("ClocksPerSecLo", new CValueLong(static_cast<std::int32_t>(frequency & 0xFFFFFFFFu)));
    map.SetEntry("ClocksPerSecHi", new CValueLong(static_cast<std::int32_t>(frequency >> 32)));
}

void CSystemInfo::GetNetInfo(CValueMap& map) {
    CCriticalSectionGuard guard(InfoLock());
    char host[512] = {0};
    if (gethostname(host, sizeof host - 1) != 0) {
        map.SetEntry("Host", new CValueString(""));
    } else {
        map.SetEntry("Host", new CValueString(host));
        std::uint32_t ip;
        try {
            ip = CTea::HostnameToIpNumber(host);
        } catch (const CException&) {
            ip = CTea::IpStringToIpNumber("127.0.0.1");
        }
        map.SetEntry("Ip", new CValueLong(static_cast<std::int32_t>(ip)));
    }
    const std::vector<StAdapter> adapters = EthernetAdapters();
    map.SetEntry("Adapters", new CValueLong(static_cast<std::int32_t>(adapters.size())));
    if (!adapters.empty()) {
        auto* macs = new CValueVector();
        map.SetEntry("MacStrings", macs);
        auto* ips = new CValueVector();
        map.SetEntry("IpStrings", ips);
        for (const StAdapter& a : adapters) {
            macs->PushBack(new CValueString(a.mac.c_str()));
            ips->PushBack(new CValueString(a.ip.c_str()));
        }
    }
}

void CSystemInfo::GetOsInfo(CValueMap& map) {
    CCriticalSectionGuard guard(InfoLock());
    utsname names;
    if (uname(&names) == 0) {
        map.SetEntry("OsName", new CValueString(names.sysname));
        map.SetEntry("OsVersion", new CValueString(names.release));
    } else {
        map.SetEntry("OsName", new CValueString("Linux"));
        map.SetEntry("OsVersion", new CValueString(""));
    }
}

void CSystemInfo::GetProcessInfo(CValueMap& map) {
    CCriticalSectionGuard guard(InfoLock());
    map.SetEntry("Id", new CValueLong(static_cast<std::int32_t>(getpid())));
    map.SetEntry("Threads", new CValueMap());
    const CPath path(ExecutablePath().c_str());
    map.SetEntry("FilePath", new CValueString(path.Path()));
    map.SetEntry("DirPath", new CValueString(path.DirPath()));
    map.SetEntry("Name", new CValueString(path.Name()));
}

std::string CSystemInfo::DataDirectory() {
    passwd record;
    std::vector<char> buffer;
    const passwd* user = UserRecord(record, buffer);
    std::string base = EnvText("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; otherwise the default applies.
    if (base.empty() || base[0] != '/') {
        std::string home = EnvText("HOME");
        if (home.empty() && user && user->pw_dir) home = user->pw_dir;
        if (home.empty()) return std::string();
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        base = (home == "/" ? std::string() : home) + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return (base == "/" ? std::string() : base) + "/TELV";
}

void CSystemInfo::GetUserInfo(CValueMap& map) {
    CCriticalSectionGuard guard(InfoLock());
    passwd record;
    std::vector<char> buffer;
    const passwd* user = UserRecord(record, buffer);
    std::string name = user && user->pw_name ? user->pw_name : "";
    std::string home = user && user->pw_dir ? user->pw_dir : "";
    if (home.empty()) home = EnvText("HOME");
    map.SetEntry("Name", new CValueString(name.c_str()));
    map.SetEntry("Homedir", new CValueString(home.c_str()));
    map.SetEntry("AppData", new CValueString(DataDirectory().c_str()));
}

void CSystemInfo::GetAllInfo(CValueMap& map) {
    CCriticalSectionGuard guard(InfoLock());
    auto* cpu = new CValueMap();
    map.SetEntry("Cpu", cpu);
    auto* net = new CValueMap();
    map.SetEntry("Net", net);
    auto* os = new CValueMap();
    map.SetEntry("Os", os);
    auto* proc = new CValueMap();
    map.SetEntry("Proc", proc);
    auto* user = new CValueMap();
    map.SetEntry("User", user);
    GetCpuInfo(*cpu);
    GetNetInfo(*net);
    GetOsInfo(*os);
    GetProcessInfo(*proc);
    GetUserInfo(*user);
}

std::uint64_t CSystemInfo::QueryFreeMem() const {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    std::uint64_t freeKb = 0;
    bool haveFree = false;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:") return value;
        if (key == "MemFree:") {
            freeKb = value;
            haveFree = true;
        }
    }
    return haveFree ? freeKb : 0;
}

}  // namespace TELV
