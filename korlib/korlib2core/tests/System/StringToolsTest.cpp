// CStringTools and the byte-order probe.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "telvtest/ExceptionMatchers.h"

using TELV::CStringTools;
using TELV::EEndian;
using TELV::Impl::CheckByteOrderImpl;

TEST(StringTools, Tokenizer) {
    struct Case {
        std::string text;
        const char* delims;
        std::vector<std::string> tokens;
    };
    for (const auto& c : std::vector<Case>{{"192.168.0.1", ".", {"192", "168", "0", "1"}},
                                           {"..a..", ".", {"a"}},
                                           {"", ".", {}},
                                           {"a.b", "", {"a.b"}},
                                           {"a b\tc", " \t", {"a", "b", "c"}},
                                           {"....", ".", {}}}) {
        SCOPED_TRACE(c.text);
        std::list<std::string> tokens;
        CStringTools::StringTokenizer(tokens, c.text, c.delims);
        EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.end()), c.tokens);
    }
    std::list<std::string> tokens{"keep"};
    CStringTools::StringTokenizer(tokens, "x,y", ",");
    CStringTools::StringTokenizer(tokens, "z", ",");
    EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.end()),
              (std::vector<std::string>{"keep", "x", "y", "z"}));
}

TEST(StringTools, NumbersAsStreamsWriteThem) {
    EXPECT_EQ(CStringTools::toString(4294967295u), "4294967295");
    EXPECT_EQ(CStringTools::toString(-12), "-12");
    EXPECT_EQ(CStringTools::toString(static_cast<short>(-32768)), "-32768");
    EXPECT_EQ(CStringTools::toString(0.1f), "0.1");
    EXPECT_EQ(CStringTools::toString(2.5f), "2.5");
    EXPECT_EQ(CStringTools::toString(1.0f / 3.0f), "0.333333");
    EXPECT_EQ(CStringTools::toString(5000000000L), "5000000000");
    EXPECT_EQ(CStringTools::toString(18446744073709551615UL), "18446744073709551615");
}

TEST(StringTools, WordsCaseAndNewline) {
    EXPECT_EQ(CStringTools::Bool2String(true), "true");
    EXPECT_EQ(CStringTools::Bool2String(false), "false");
    EXPECT_EQ(CStringTools::Bool2OkString(true), "ok");
    EXPECT_EQ(CStringTools::Bool2OkString(false), "not ok");
    EXPECT_EQ(CStringTools::Bool2SuccessString(true), "success");
    EXPECT_EQ(CStringTools::Bool2SuccessString(false), "failed");
    EXPECT_EQ(CStringTools::Bool2YesNoString(true), "yes");
    EXPECT_EQ(CStringTools::Bool2YesNoString(false), "no");

    std::string s = "MiXeD \xc4-9";
    CStringTools::MakeLowercase(s);
    EXPECT_EQ(s, "mixed \xc4-9");
    CStringTools::MakeUppercase(s);
    EXPECT_EQ(s, "MIXED \xc4-9");

    std::string line = "abc\r\ndef\nghi";
    CStringTools::CutStringBeforeNewline(line);
    EXPECT_EQ(line, "abc\r");
    std::string single = "no break";
    CStringTools::CutStringBeforeNewline(single);
    EXPECT_EQ(single, "no break");
}

TEST(StringTools, PrintfEnvironmentAndErrors) {
    EXPECT_EQ(CStringTools::Printf("%s=%d", "a", 3), "a=3");
    EXPECT_EQ(CStringTools::Printf(nullptr), "");
    EXPECT_EQ(CStringTools::Printf("%s", std::string(10000, 'x').c_str()), std::string(8191, 'x'));

    ::setenv("TELV_TOOLS_VAR", "v", 1);
    EXPECT_EQ(CStringTools::UnwrapEnvVars("[%TELV_TOOLS_VAR%] %% 5%"), "[v] %% 5%");
    EXPECT_TELV_THROW(CStringTools::UnwrapEnvVars(nullptr), BadParam, "Input string is NULL!");

    EXPECT_EQ(CStringTools::FormatSystemErrorMessage(EACCES), TELV::CString::FormatSystemErrorMessage(EACCES).String());
    EXPECT_EQ(CStringTools::FormatSystemErrorMessage(123456), "");
}

TEST(ByteOrder, NamesAndProbe) {
    struct Case {
        int id;
        bool valid;
        const char* name;
    };
    for (const auto& c : std::vector<Case>{{0, true, "little endian"},
                                           {1, true, "big endian"},
                                           {2, true, "pdp endian"},
                                           {3, true, "unknown endian"},
                                           {4, false, "invalid endian id"},
                                           {-1, false, "invalid endian id"}}) {
        EXPECT_EQ(EEndian::IsValidId(c.id), c.valid) << c.id;
        EXPECT_STREQ(EEndian::IdToString(c.id), c.name) << c.id;
    }
    EXPECT_EQ(CheckByteOrderImpl::ClassifyInt32(0x03020100u), 0);
    EXPECT_EQ(CheckByteOrderImpl::ClassifyInt32(0x00010203u), 1);
    EXPECT_EQ(CheckByteOrderImpl::ClassifyInt32(0x02030001u), 2);
    EXPECT_EQ(CheckByteOrderImpl::ClassifyInt32(0x01000302u), 3);
    const unsigned char little[4] = {0x00, 0x00, 0x80, 0x3F};
    const unsigned char big[4] = {0x3F, 0x80, 0x00, 0x00};
    const unsigned char pdp[4] = {0x00, 0x00, 0x3F, 0x3F};
    const unsigned char other[4] = {0x80, 0x3F, 0x00, 0x00};
    EXPECT_EQ(CheckByteOrderImpl::ClassifyFloat(little), 0);
    EXPECT_EQ(CheckByteOrderImpl::ClassifyFloat(big), 1);
    EXPECT_EQ(CheckByteOrderImpl::ClassifyFloat(pdp), 2);
    EXPECT_EQ(CheckByteOrderImpl::ClassifyFloat(other), 3);

    const CheckByteOrderImpl probe;  // this machine (x86-64) is little endian
    EXPECT_EQ(probe.getInt32SysByteOrder(), EEndian::ENDIAN_LITTLE);
    EXPECT_EQ(probe.getFloatSysByteOrder(), EEndian::ENDIAN_LITTLE);
}
