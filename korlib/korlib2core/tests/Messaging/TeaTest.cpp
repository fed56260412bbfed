// Endpoint addresses and the IPv4 conversions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

TEST(TeaTest, DottedTextToNumberAndBack) {
    struct Case {
        const char* text;
        unsigned number;
    } cases[] = {
        {"127.0.0.1", 16777343u},       // lowest byte 127, highest byte 1
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"192.168.1.20", 0x1401A8C0u},
        {"10.0.0.256", 0xFFFFFFFFu},    // a part above 255: the "no address" value
        {"1..2.3.4", 0xFFFFFFFFu},      // empty pieces are skipped by the split, not by the system
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CTea::IpStringToIpNumber(c.text), c.number);
    }
    EXPECT_EQ(CTea::IpNumberToIpString(16777343u), CString("127.0.0.1"));
    EXPECT_EQ(CTea::IpNumberToIpString(0x1401A8C0u), CString("192.168.1.20"));
}

TEST(TeaTest, ConversionsAgreeWithPython) {
    TELV_REQUIRE_PYTHON("socket, struct");
    const std::vector<std::string> texts = {"127.0.0.1", "10.20.30.40", "192.168.0.1", "1.2.3.4", "255.0.255.0",
                                            "8.8.4.4", "0.0.0.1", "172.16.254.3"};
    std::string script = "import socket, struct, sys\nfor t in sys.argv[1:]:\n"
                         "    print(struct.unpack('<I', socket.inet_aton(t))[0])\n";
    auto r = telvtest::RunPython(script, texts);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    for (const auto& t : texts) {
        unsigned long expected = 0;
        // Python prints one number per argument in the same order, so the lines match the texts by
        // position. Missing output stops the test here.
        ASSERT_TRUE(in >> expected);
        const unsigned n = CTea::IpStringToIpNumber(t.c_str());
        EXPECT_EQ(n, expected) << t;
        EXPECT_EQ(std::string(CTea::IpNumberToIpString(n).Str()), t);
    }
}

// The message depends on what is wrong. A wrong number of parts quotes the whole text, while a
// part with a non-digit quotes just that part, so "1.2.3.-4" reports '-4'. Signs and blanks count
// as non-digits.
TEST(TeaTest, MalformedTexts) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1.2.3", "Error parsing the IP String '1.2.3'"},
        {"1.2.3.4.5", "Error parsing the IP String '1.2.3.4.5'"},
        {"", "Error parsing the IP String ''"},
        {"1.2.x.4", "One of the chars of IP addrs is not a digit 'x'"},
        {"1.2.3.-4", "One of the chars of IP addrs is not a digit '-4'"},
        {"1.2.3. 4", "One of the chars of IP addrs is not a digit ' 4'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            CTea::IpStringToIpNumber(c.text);
            // Without this line a call that returns normally would let the case pass.
            ADD_FAILURE() << "no exception";
        } catch (const CException& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.ExType(), CException::EXTYPE_GENERIC);
        }
    }
}

TEST(TeaTest, HostLookup) {
    EXPECT_EQ(CTea::HostnameToIpNumber("127.0.0.1"), 16777343u);
    const unsigned local = CTea::HostnameToIpNumber("localhost");
    // Only the first part of the address is checked: the low byte holds it, and the whole range
    // 127.x.y.z is loopback.
    EXPECT_EQ(local & 0xFFu, 127u);  // 127.x.y.z
    try {
        CTea::HostnameToIpNumber("");
        ADD_FAILURE() << "no exception";
    } catch (const CExIo& e) {
        EXPECT_STREQ(e.what(), "IP address lookup failed!");
    }
    const CTea byName(CTea::INET, "127.0.0.1", 8080);
    EXPECT_EQ(byName.IpAddr().number, 16777343u);
    EXPECT_EQ(byName.IpAddr().port, 8080);
}

TEST(TeaTest, KindsAccessorsAndSetters) {
    CTea none;
    EXPECT_EQ(none.Type(), CTea::NONE);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(none.AddressBytes()[i], 0);

    const unsigned char bytes[4] = {127, 0, 0, 1};
    const CTea inet(CTea::NONE, bytes, 5555);  // the kind follows from the arguments
    EXPECT_EQ(inet.Type(), CTea::INET);
    EXPECT_EQ(inet.IpAddr().number, 16777343u);
    EXPECT_EQ(inet.IpAddr().port, 5555);
    EXPECT_TRUE(inet == CTea(CTea::INET, 16777343u, 5555));

    CTea proc(CTea::PROCESS, 4711u);
    EXPECT_EQ(proc.ProcId(), 4711u);
    // The accessor of a non-const object returns a reference, so the address can be changed in
    // place. The cast in the next line selects the const overload for reading.
    proc.ProcId() = 42;
    EXPECT_EQ(static_cast<const CTea&>(proc).ProcId(), 42u);

    CMessageThread thread;
    const CTea th(CTea::THREAD, &thread);
    EXPECT_EQ(th.Thread(), &thread);
    const CTea dev(CTea::UNIX_DEVICE, "/dev/ttyS0");
    EXPECT_STREQ(dev.UnixDevice(), "/dev/ttyS0");

    // An accessor checks the kind before it hands out the address, and its message names the kind
    // that was asked for, not the one that is stored. The lambdas refer to the local objects, so
    // the table must stay within this scope.
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { inet.ProcId(); }, "The endpoint does not carry PROCESS address information!"},
        {[&] { proc.IpAddr(); }, "The endpoint does not carry INET address information!"},
        {[&] { dev.Thread(); }, "The endpoint does not carry THREAD address information!"},
        {[&] { th.UnixDevice(); }, "The endpoint does not carry UNIX_DEVICE address information!"},
        {[&] { none.IpAddr(); }, "The endpoint does not carry INET address information!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const CExBadType& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }

    // Setters replace kind and address; INET and PROCESS clear the 8 bytes first.
    CTea t(CTea::THREAD, &thread);
    t.SetProcId(7);
    EXPECT_EQ(t.Type(), CTea::PROCESS);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(t.AddressBytes()[i], 0);
    t.SetIpAddr(1u, 2);
    EXPECT_EQ(t.Type(), CTea::INET);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port is stored in network byte order and must come back as 8080, so the setter has to
    // convert it. The address number is kept in the order of the sockaddr, which is also what
    // IpStringToIpNumber gives.
    sa.sin_port = htons(8080);
    sa.sin_addr.s_addr = inet_addr("10.1.2.3");
    t.SetIpAddr(*reinterpret_cast<const sockaddr*>(&sa));
    EXPECT_EQ(t.IpAddr().number, CTea::IpStringToIpNumber("10.1.2.3"));
    EXPECT_EQ(t.IpAddr().port, 8080);
    t.Clear();
    EXPECT_TRUE(t == none);
}

TEST(TeaTest, OrderAndEquality) {
    // Uses the largest INET address against a null thread, so that only the kind can put it first.
    // Together the checks fix the order NONE, INET, THREAD, PROCESS.
    const CTea highInet(CTea::INET, 0xFFFFFFFFu, 65535);
    const CTea lowThread(CTea::THREAD, static_cast<CMessageThread*>(nullptr));
    const CTea proc(CTea::PROCESS, 1u);
    EXPECT_TRUE(highInet < lowThread);  // the kind decides first
    EXPECT_FALSE(lowThread < highInet);
    EXPECT_TRUE(lowThread < proc);
    EXPECT_TRUE(CTea() < highInet);

    const CTea a(CTea::INET, 16777343u, 80), b(CTea::INET, 16777343u, 81);
    EXPECT_TRUE(a != b);  // only the port differs
    EXPECT_FALSE(a == b);
    // Address bytes compared as unsigned bytes, first byte first.
    EXPECT_TRUE(CTea(CTea::INET, 0x000000FEu, 0) < CTea(CTea::INET, 0x000000FFu, 0));
    // The larger number sorts first: 0xFF000000 is stored as 00 00 00 FF and 0x00000001 as 01 00
    // 00 00, and the first byte decides.
    EXPECT_TRUE(CTea(CTea::INET, 0xFF000000u, 0) < CTea(CTea::INET, 0x00000001u, 0));
    // An address must not be less than itself, or ordered containers such as std::map would break
    // with it as key.
    EXPECT_FALSE(a < a);
    CTea copy;
    copy = a;
    EXPECT_TRUE(copy == a);
}

TEST(TeaTest, VectorForms) {
    CMessageThread thread;
    const CTea forms[] = {CTea(CTea::INET, 16777343u, 8080), CTea(CTea::THREAD, &thread), CTea(CTea::PROCESS, 123u),
                          CTea(CTea::UNIX_DEVICE, "/dev/null")};
    const int kinds[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The caller owns the vector. Entry 0 holds the kind as a number and the address follows,
        // so INET needs three entries, for kind, number and port.
        CValueVector* v = forms[i].Vectorize();
        EXPECT_EQ(v->Entry(0, true)->Long(), kinds[i]);
        const CTea back(v);
        // A device address read back refers to the text inside the vector, so it is compared by
        // content and must be used before the vector is deleted.
        if (forms[i].Type() == CTea::UNIX_DEVICE) {
            EXPECT_STREQ(back.UnixDevice(), "/dev/null");  // the vector's own text
        } else {
            EXPECT_TRUE(back == forms[i]);
        }
        delete v;
    }
    CValueVector* inet = forms[0].Vectorize();
    EXPECT_EQ(inet->Size(), 3u);
    EXPECT_EQ(inet->Entry(1, true)->Long(), 16777343);
    EXPECT_EQ(inet->Entry(2, true)->Long(), 8080);
    delete inet;

    try {
        CTea().Vectorize();
        ADD_FAILURE() << "no exception";
    } catch (const CExIo& e) {
        EXPECT_STREQ(e.what(), "Error vectorizing CTea. Invalid AddrType.");
    }
    // The number 9 is not one of the kinds 1 to 4. The target starts as a PROCESS address to show
    // that a failed read does not leave the old address in place.
    CValueVector bad(new CValueLong(9));
    CTea target(CTea::PROCESS, 5u);
    try {
        target.Devectorize(&bad);
        ADD_FAILURE() << "no exception";
    } catch (const CExIo& e) {
        EXPECT_STREQ(e.what(), "Error devectorizing CTea. Invalid AddrType.");
    }
    EXPECT_EQ(target.Type(), CTea::NONE);  // cleared first

    static CValueLong notAThread(1);
    // Kind 2 announces a thread, but the pointer value carries another type. It has to be refused,
    // since using it as a CMessageThread would be undefined behaviour.
    CValueVector wrongPointer(new CValueLong(2), new CValuePointer<CValueLong>(&notAThread));
    EXPECT_THROW(CTea{&wrongPointer}, CExBadParam);
}
