// System information: the five maps, their keys and kinds, and their values
// compared with what python and the system report independently.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "korlib2core/Messaging/CTea.h"
#include "../RuntimeTestUtil.h"
#include "korlib2core/System/CSystemInfo.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;
using telvtest::ScopedEnv;

namespace {

std::string Text(const CValueMap& map, const char* key) {
    return std::string(static_cast<const CValue*>(map.Entry(CValue_Key(key), true))->String().c_str());
}

std::vector<std::string> Keys(const CValueMap& map) {
    std::vector<std::string> keys;
    for (const auto& e : map) keys.push_back(e.first.ToString());
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::uint64_t MemInfo(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    std::string k, unit;
    std::uint64_t v;
    while (in >> k >> v) {
        std::getline(in, unit);
        if (k == key + ":") return v;
    }
    return 0;
}

}  // namespace

TEST(SysInfo, AllInfoHasTheFiveMaps) {
    CValueMap all;
    CSystemInfo::GetAllInfo(all);
    EXPECT_EQ(Keys(all), (std::vector<std::string>{"Cpu", "Net", "Os", "Proc", "User"}));
    for (const auto& e : all) EXPECT_EQ(e.second->GenericType(), CValue::VALTYPE_MAP) << e.first.ToString();
}

TEST(SysInfo, ProcessorProbeIsEmptySoOnlyVendorAndClockAreWritten) {
    StCpuFeatures record;
    std::fill(std::begin(record.bytes), std::end(record.bytes), 0xAB);
    EXPECT_EQ(QueryCpuFeatures(record), 0);
    for (unsigned char b : record.bytes) EXPECT_EQ(b, 0);

    CValueMap cpu;
    CSystemInfo::GetCpuInfo(cpu);
    EXPECT_EQ(Keys(cpu), (std::vector<std::string>{"ClocksPerSecHi", "ClocksPerSecLo", "VendorId"}));
    EXPECT_EQ(Text(cpu, "VendorId"), "");
    EXPECT_EQ(cpu.EntryLong("ClocksPerSecLo"), 1000000000);
    EXPECT_EQ(cpu.EntryLong("ClocksPerSecHi"), 0);
}

TEST(SysInfo, NetworkFactsMatchTheSystem) {
    CValueMap net;
    CSystemInfo::GetNetInfo(net);
    char host[512] = {0};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(Text(net, "Host"), host);
    ASSERT_TRUE(net.HasEntry(CValue_Key("Ip"), CValue::VALTYPE_LONG));

    // The python reading of the same facts: the host's first IPv4 address (or
    // loopback), and the Ethernet interfaces with their hardware addresses.
    const auto r = telvtest::RunPython(R"(
import os, socket, struct
try:
    ip = socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET, socket.SOCK_STREAM)[0][4][0]
except OSError:
    ip = '127.0.0.1'
print(struct.unpack('<i', socket.inet_aton(ip))[0])
macs = []
for name in sorted(os.listdir('/sys/class/net')):
    base = '/sys/class/net/' + name
    try:
        kind = int(open(base + '/type').read())
        mac = open(base + '/address').read().strip()
    except OSError:
        continue
    if kind == 1 and len(mac) == 17:
        macs.append(mac.replace(':', ''))
print(' '.join(macs))
)");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string ipLine, macLine;
    std::getline(lines, ipLine);
    std::getline(lines, macLine);
    EXPECT_EQ(net.EntryLong("Ip"), std::stoi(ipLine));

    std::set<std::string> expected;
    std::istringstream words(macLine);
    for (std::string w; words >> w;) expected.insert(w);
    const std::int32_t adapters = net.EntryLong("Adapters");
    EXPECT_EQ(static_cast<std::size_t>(adapters), std::min<std::size_t>(expected.size(), 8));
    if (adapters == 0) {
        EXPECT_FALSE(net.HasEntry(CValue_Key("MacStrings")));
        EXPECT_FALSE(net.HasEntry(CValue_Key("IpStrings")));
        return;
    }
    const CValueVector* macs = net.Entry(CValue_Key("MacStrings"), true)->Vector();
    const CValueVector* ips = net.Entry(CValue_Key("IpStrings"), true)->Vector();
    ASSERT_EQ(macs->Size(), static_cast<std::size_t>(adapters));
    ASSERT_EQ(ips->Size(), static_cast<std::size_t>(adapters));
    for (std::size_t i = 0; i < macs->Size(); ++i) {
        const std::string mac = static_cast<const CValue*>(macs->Entry(i, true))->String().c_str();
        EXPECT_EQ(mac.size(), 12u);
        EXPECT_EQ(mac.find_first_not_of("0123456789abcdef"), std::string::npos) << mac;
        EXPECT_EQ(expected.count(mac), 1u) << mac;
        const std::string ip = static_cast<const CValue*>(ips->Entry(i, true))->String().c_str();
        EXPECT_NO_THROW(CTea::IpStringToIpNumber(ip.c_str())) << ip;
    }
}

TEST(SysInfo, LoopbackNumberIsTheOctetsInMemoryOrder) {
    EXPECT_EQ(CTea::IpStringToIpNumber("127.0.0.1"), 16777343u);
    EXPECT_EQ(CTea::HostnameToIpNumber("localhost"), 16777343u);
}

TEST(SysInfo, OperatingSystemAndProcess) {
    utsname names;
    ASSERT_EQ(uname(&names), 0);
    CValueMap os;
    CSystemInfo::GetOsInfo(os);
    EXPECT_EQ(Text(os, "OsName"), "Linux");
    EXPECT_EQ(Text(os, "OsVersion"), names.release);

    CValueMap proc;
    CSystemInfo::GetProcessInfo(proc);
    EXPECT_EQ(proc.EntryLong("Id"), static_cast<std::int32_t>(getpid()));
    ASSERT_TRUE(proc.HasEntry(CValue_Key("Threads"), CValue::VALTYPE_MAP));
    EXPECT_EQ(proc.Entry(CValue_Key("Threads"), true)->Map()->Size(), 0u);
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string path(exe, static_cast<std::size_t>(n));
    EXPECT_EQ(Text(proc, "FilePath"), path);
    EXPECT_EQ(Text(proc, "DirPath"), path.substr(0, path.rfind('/')));
    EXPECT_EQ(Text(proc, "Name"), path.substr(path.rfind('/') + 1));
}

TEST(SysInfo, UserAndPerUserDataDirectory) {
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string home = pw->pw_dir;
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> homeEnv;
        std::string appData;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set", std::string("/data/xdg"), std::string("/home/h"), "/data/xdg/TELV"},
        {"trailing slash", std::string("/data/xdg/"), std::string("/home/h"), "/data/xdg/TELV"},
        {"default below HOME", std::nullopt, std::string("/home/h"), "/home/h/.local/share/TELV"},
        {"empty XDG_DATA_HOME", std::string(""), std::string("/home/h"), "/home/h/.local/share/TELV"},
        {"relative XDG_DATA_HOME is ignored", std::string("rel/dir"), std::string("/home/h"),
         "/home/h/.local/share/TELV"},
        {"no HOME: the password database", std::nullopt, std::nullopt, home + "/.local/share/TELV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv homeEnv("HOME", c.homeEnv);
        CValueMap user;
        CSystemInfo::GetUserInfo(user);
        EXPECT_EQ(Text(user, "Name"), pw->pw_name);
        EXPECT_EQ(Text(user, "Homedir"), home);
        EXPECT_EQ(Text(user, "AppData"), c.appData);
    }
}

TEST(SysInfo, FreeMemoryIsTheAvailableMemoryInKiB) {
    const std::uint64_t total = MemInfo("MemTotal");
    ASSERT_GT(total, 0u);
    const std::uint64_t reference = MemInfo("MemAvailable");
    const std::uint64_t free = CSystemInfo::Obj().QueryFreeMem();
    EXPECT_GT(free, 0u);
    EXPECT_LE(free, total);
    // Memory use moves while the tests run; a tenth of the total is plenty.
    const std::uint64_t diff = free > reference ? free - reference : reference - free;
    EXPECT_LT(diff, total / 10);
}
