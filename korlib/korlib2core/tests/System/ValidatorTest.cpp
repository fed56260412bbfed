// Validators: the static text checks against python's re with the same
// patterns, the long/double/string rules from "val/..." descriptions, the
// factory and its texts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/System/CDoubleValidator.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CLongValidator.h"
#include "korlib2core/System/CStringValidator.h"
#include "korlib2core/System/CValidator.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/TestUtil.h"
#include "telvtest/Bytes.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::WhatOf;

namespace {

// A description value with meta entries under "val/".
template <class V, class T>
std::unique_ptr<CValue> Describe(T value, std::initializer_list<std::pair<const char*, CValue*>> meta) {
    // V, the value class, has to be named by the caller, while T is deduced from the argument. The
    // entries are created with new at the call and handed to the meta map.
    auto v = std::make_unique<V>(value);
    for (const auto& [key, entry] : meta) v->Meta().SetEntry(key, entry);
    return v;
}

// Takes ownership of the raw pointer from the factory. Exceptions of the factory pass through,
// which the tests of error texts rely on.
std::unique_ptr<IValidatorInterface> Make(const CValue& description) {
    return std::unique_ptr<IValidatorInterface>(CValidator::CreateValidator(description));
}

bool Accepts(IValidatorInterface& v, const CValue& value) { return v.ValueMatch(value); }

// The patterns as the system states them, character for character.
const char* const kIp =
    "^(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?"
    "[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$";
// Digits before the point are optional, those after it are not: "-.5" matches and "1." does not.
// White space is allowed only between the sign and the number, as in "+ 2e10".
const char* const kFloat = "^([-+]\\s*)?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$";
const char* const kSignedInt = "^([-+]\\s*)?\\d+$";
// Takes no sign at all, so "+0" is a signed number but not an unsigned one.
const char* const kUnsignedInt = "^\\d+$";

}  // namespace

// The comparison with Python below compiles the local copies. This test ties them to the constants
// of CValidator; without it the two could drift apart unnoticed.
TEST(ValidatorTest, PatternsAreTheSystemsOwn) {
    EXPECT_STREQ(CValidator::PATTERN_IP, kIp);
    EXPECT_STREQ(CValidator::PATTERN_FLOAT, kFloat);
    EXPECT_STREQ(CValidator::PATTERN_SIGNED_INT, kSignedInt);
    EXPECT_STREQ(CValidator::PATTERN_UNSIGNED_INT, kUnsignedInt);
}

TEST(ValidatorTest, TextChecksAgainstPythonRe) {
    TELV_REQUIRE_PYTHON("re");
    const std::vector<std::string> inputs = {
        "192.168.0.1", "0.0.0.0", "255.255.255.255", "256.1.1.1", "1.2.3", " 1.2.3.4", "1.2.3.4 ", "1.2.3.4\n",
        "01.002.3.4", "1.2.3.4.5", "10.0.0.256", "", "1.5", "-.5", "+ 2e10", "3", "1.", "e5", "1.5.2", "-",
        "+\t7", "1e", ".5e-3", "  1", "1.5\n", "-12", "- 12", "12", "+0", "1 2", "12\n", "0x1F", "1E+308", "--1",
    };
    telvtest::TempDir dir;
    // Everything is written as hex because some inputs contain tabs and line ends, which would
    // break the format of one text per line. The order of the patterns must match the order in
    // which the four results are read back.
    std::string lines = telvtest::Hex(kIp) + "\n" + telvtest::Hex(kFloat) + "\n" + telvtest::Hex(kSignedInt) + "\n" + telvtest::Hex(kUnsignedInt) + "\n";
    // The "x" keeps the line of the empty input from being blank. The script skips blank lines, so
    // the results of all later inputs would otherwise move up by one.
    for (const auto& s : inputs) lines += "x" + telvtest::Hex(s) + "\n";
    telvtest::WriteFile(dir.File("in.txt"), lines);
    // Prints four numbers per input, 1 where the first match starts at the beginning of the text.
    // In Python "$" also matches before a final line end, so "12\n" counts as a number and the C++
    // checks have to agree. The ASCII flag keeps \d and \s from matching other Unicode characters.
    const auto r = telvtest::RunPython(
        "import re, sys\n"
        "lines = open(sys.argv[1]).read().split('\\n')\n"
        "pats = [re.compile(bytes.fromhex(l).decode(), re.ASCII) for l in lines[:4]]\n"
        "for l in lines[4:]:\n"
        "    if not l: continue\n"
        "    s = bytes.fromhex(l[1:]).decode()\n"
        "    print(*[int(bool((m := p.search(s)) and m.start() == 0)) for p in pats])\n",
        {dir.File("in.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream expected(r.output);
    for (const auto& s : inputs) {
        int ip, fl, si, ui;
        // Ends the test if the script printed too few numbers, since the remaining comparisons
        // would use unset values.
        ASSERT_TRUE(bool(expected >> ip >> fl >> si >> ui));
        EXPECT_EQ(CValidator::IsIpAddress(s.c_str()), bool(ip)) << "'" << s << "'";
        EXPECT_EQ(CValidator::IsFloatNumber(s.c_str()), bool(fl)) << "'" << s << "'";
        EXPECT_EQ(CValidator::IsIntNumber(s.c_str(), true), bool(si)) << "'" << s << "'";
        EXPECT_EQ(CValidator::IsIntNumber(s.c_str(), false), bool(ui)) << "'" << s << "'";
    }
}

TEST(ValidatorTest, TextCheckExamplesAndNullTexts) {
    EXPECT_TRUE(CValidator::IsIpAddress("192.168.0.1"));
    EXPECT_FALSE(CValidator::IsIpAddress(" 1.2.3.4"));
    EXPECT_TRUE(CValidator::IsFloatNumber("+ 2e10"));
    EXPECT_FALSE(CValidator::IsFloatNumber("1."));
    EXPECT_TRUE(CValidator::IsIntNumber("- 12", true));
    EXPECT_FALSE(CValidator::IsIntNumber("-12", false));
    // A null text is an error and not just a mismatch, and the message names the parameter.
    EXPECT_EQ(WhatOf([] { CValidator::IsIpAddress(nullptr); }), "Parameter 'szAddr' is missing!");
    EXPECT_EQ(WhatOf([] { CValidator::IsFloatNumber(nullptr); }), "Parameter 'szNumber' is missing!");
    EXPECT_EQ(WhatOf([] { CValidator::IsIntNumber(nullptr, true); }), "Parameter 'szNumber' is missing!");
}

// The rule name is read without regard to case: "Range" here, "range" and "RANGE" in other tests.
TEST(ValidatorTest, DoubleRangeWithStep) {
    auto d = Describe<CValueDouble>(0.5, {{"val/type", new CValueString("Range")},
                                          {"val/min", new CValueDouble(0.0)},
                                          {"val/max", new CValueDouble(1.0)},
                                          {"val/step", new CValueDouble(0.1)}});
    auto v = Make(*d);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetValidatorType(), IValidatorInterface::VALIDATOR_RANGE);
    // In binary, 0.3 is no exact multiple of 0.1, yet it has to pass, so the step test leaves room
    // for rounding. That room is tiny: 0.3 + 1e-15 is already refused.
    const struct {
        double x;
        bool ok;
    } cases[] = {{0.3, true}, {1.0, true}, {0.0, true}, {0.7000000000000001, true}, {0.35, false}, {1.1, false},
                 {-0.1, false}, {0.3 + 1e-15, false}};
    for (const auto& c : cases) EXPECT_EQ(Accepts(*v, CValueDouble(c.x)), c.ok) << c.x;
    // The type has to match as well; a long 0 is not converted to 0.0.
    EXPECT_FALSE(Accepts(*v, CValueLong(0)));
}

// The steps are counted from the minimum and not from zero. With 2 to 10 and step 4 the values are
// 2, 6 and 10, so 4 and 8 are refused, and 14 fits the steps but lies above the maximum. A step of
// -1 lifts the bounds too: 50 and -7 pass.
TEST(ValidatorTest, LongRanges) {
    const struct {
        std::int32_t step;  // 0: not given
        std::vector<std::int32_t> accepted, refused;
    } cases[] = {
        {0, {2, 3, 9, 10}, {1, 11, -5}},
        {4, {2, 6, 10}, {3, 4, 5, 8, 14}},
        {-1, {50, -7, 2}, {}},
    };
    for (const auto& c : cases) {
        auto d = Describe<CValueLong>(5, {{"val/type", new CValueString("range")},
                                          {"val/min", new CValueLong(2)},
                                          {"val/max", new CValueLong(10)}});
        if (c.step) d->Meta().SetEntry("val/step", new CValueLong(c.step));
        auto v = Make(*d);
        for (auto x : c.accepted) EXPECT_TRUE(Accepts(*v, CValueLong(x))) << c.step << " " << x;
        for (auto x : c.refused) EXPECT_FALSE(Accepts(*v, CValueLong(x))) << c.step << " " << x;
        EXPECT_FALSE(Accepts(*v, CValueDouble(5.0)));
    }
    // Extreme bounds do not overflow the grid test.
    auto wide = Describe<CValueLong>(0, {{"val/type", new CValueString("range")},
                                         {"val/min", new CValueLong(INT32_MIN)},
                                         {"val/max", new CValueLong(INT32_MAX)},
                                         {"val/step", new CValueLong(2)}});
    auto v = Make(*wide);
    EXPECT_TRUE(Accepts(*v, CValueLong(INT32_MIN + 2)));
    // The distance from the minimum is 2^32 - 2, which is even. It does not fit 32 bits with a
    // sign, so the distance needs a wider type.
    EXPECT_TRUE(Accepts(*v, CValueLong(INT32_MAX - 1)));
    EXPECT_FALSE(Accepts(*v, CValueLong(INT32_MAX)));  // 2^32 - 1 above the minimum: odd
}

TEST(ValidatorTest, MinAboveMaxTexts) {
    // Without "val/max" the default -1 lies below a minimum of 0.
    auto l = Describe<CValueLong>(1, {{"val/type", new CValueString("range")}, {"val/min", new CValueLong(0)}});
    // The long and the double validator word this error slightly differently ("than the max." and
    // "than max."), and both texts are compared exactly.
    EXPECT_EQ(WhatOf([&] { Make(*l); }), "Min. value greater than the max. value!");
    auto d = Describe<CValueDouble>(1.0, {{"val/type", new CValueString("RANGE")}, {"val/min", new CValueDouble(2)}});
    EXPECT_EQ(WhatOf([&] { Make(*d); }), "Min. value greater than max. value!");
    // A negative minimum without "val/max" is fine.
    auto ok = Describe<CValueLong>(1, {{"val/type", new CValueString("range")}, {"val/min", new CValueLong(-3)}});
    // With the default maximum of -1 the range is -3 to -1. The described value 1 lies outside it,
    // but creating a validator does not check that value.
    EXPECT_NE(Make(*ok), nullptr);
}

TEST(ValidatorTest, Enumerations) {
    {
        auto d = Describe<CValueString>("a", {{"val/type", new CValueString("enum")},
                                              {"val/enValues", new CValueString("a;b")},
                                              {"val/enSeparator", new CValueString(";")}});
        auto v = Make(*d);
        EXPECT_EQ(v->GetValidatorType(), IValidatorInterface::VALIDATOR_ENUM);
        EXPECT_TRUE(Accepts(*v, CValueString("a")));
        EXPECT_TRUE(Accepts(*v, CValueString("b")));
        EXPECT_FALSE(Accepts(*v, CValueString("c")));
        // The list is split at the separator, so the whole text is not one of its values.
        EXPECT_FALSE(Accepts(*v, CValueString("a;b")));
        // Without the lock the list is no longer binding and other texts pass as well. The first
        // checks show that an enumeration is locked unless the description says otherwise.
        d->Meta().SetEntry("val/enLock", new CValueBool(false));
        v = Make(*d);
        EXPECT_TRUE(Accepts(*v, CValueString("c")));
    }
    {
        // The list may also be a vector, and its numbers may be of mixed types: the long 2 is
        // accepted as 2.0.
        auto* list = new CValueVector();
        list->PushBack(new CValueDouble(1.5));
        list->PushBack(new CValueLong(2));
        list->PushBack(new CValueDouble(0.1234567));
        auto d = Describe<CValueDouble>(1.5, {{"val/type", new CValueString("Enum")}, {"val/enValues", list}});
        auto v = Make(*d);
        EXPECT_TRUE(Accepts(*v, CValueDouble(1.5)));
        EXPECT_TRUE(Accepts(*v, CValueDouble(2.0)));
        EXPECT_FALSE(Accepts(*v, CValueDouble(2.5)));
        // The list passes through "%g": six significant digits.
        EXPECT_FALSE(Accepts(*v, CValueDouble(0.1234567)));
        // 0.1234567 becomes "0.123457" on the way, so the rounded number is the one that is
        // allowed.
        EXPECT_TRUE(Accepts(*v, CValueDouble(0.123457)));
    }
    {
        // Empty pieces are skipped and a blank before a number is accepted, which leaves 3, 4 and
        // 5.
        auto d = Describe<CValueLong>(1, {{"val/type", new CValueString("enum")},
                                          {"val/enValues", new CValueString(",,3,, 4,5,")}});
        auto v = Make(*d);
        // The interface has no access to the parsed list here, so the concrete class is needed to
        // look at it.
        auto* lv = dynamic_cast<CLongValidator*>(v.get());
        ASSERT_NE(lv, nullptr);
        EXPECT_EQ(lv->Values(), (std::vector<std::int32_t>{3, 4, 5}));
        EXPECT_TRUE(Accepts(*v, CValueLong(4)));
        EXPECT_FALSE(Accepts(*v, CValueLong(6)));
        // A piece that is no number.
        d->Meta().SetEntry("val/enValues", new CValueString("1,x"));
        // The list is converted while the validator is being created, so a bad piece shows up
        // there and not at the first check of a value.
        EXPECT_EQ(WhatOf([&] { Make(*d); }), "Error during conversion!");
        // Without a list there is no rule.
        d->Meta().RemoveEntry("val/enValues");
        EXPECT_EQ(Make(*d)->GetValidatorType(), IValidatorInterface::VALIDATOR_NONE);
    }
}

TEST(ValidatorTest, EnumToStringForms) {
    CValueVector list;
    list.PushBack(new CValueString(""));
    list.PushBack(new CValueLong(-7));
    list.PushBack(new CValueBool(true));
    list.PushBack(new CValueDouble(2.5e-7));
    list.PushBack(new CValueString("x"));
    // The leading empty text leaves no trace, not even a separator. The bool has no text form here
    // and leaves an empty piece, hence the two separators in a row.
    EXPECT_EQ(std::string(IValidatorInterface::EnumToString(&list, CString("|"))), "-7||2.5e-07|x");
    CValueString text("a,b");
    // A text is returned unchanged: the comma stays although the separator asked for is a
    // semicolon.
    EXPECT_EQ(std::string(IValidatorInterface::EnumToString(&text, CString(";"))), "a,b");
    CValueLong number(3);
    // A value that is neither a list nor a text gives an empty result and no error.
    EXPECT_EQ(std::string(IValidatorInterface::EnumToString(&number, CString(","))), "");
}

TEST(ValidatorTest, RegularExpressions) {
    auto d = Describe<CValueString>("x", {{"val/type", new CValueString("regexp")},
                                          {"val/regexp", new CValueString("^a")}});
    auto v = Make(*d);
    EXPECT_EQ(v->GetValidatorType(), IValidatorInterface::VALIDATOR_REGEXP);
    EXPECT_TRUE(Accepts(*v, CValueString("abc")));
    // "^a" fails here because of its own anchor; the search itself is not bound to the start of
    // the text.
    EXPECT_FALSE(Accepts(*v, CValueString("cab")));
    EXPECT_FALSE(Accepts(*v, CValueLong(1)));
    d->Meta().SetEntry("val/regexp", new CValueString("b"));
    EXPECT_TRUE(Accepts(*Make(*d), CValueString("cab")));  // anywhere in the text
    d->Meta().RemoveEntry("val/regexp");
    // The type alone, without a pattern, accepts any text.
    auto any = Make(*d);
    EXPECT_TRUE(Accepts(*any, CValueString("whatever")));
    // "range" is no rule for texts.
    d->Meta().SetEntry("val/type", new CValueString("range"));
    EXPECT_EQ(Make(*d)->GetValidatorType(), IValidatorInterface::VALIDATOR_NONE);
}

TEST(ValidatorTest, FactoryKindsAndConnections) {
    CValueLong l(1);
    CValueDouble d1(1.0), d2(2.0);
    CValueString s("s");
    // The temporary validator lives until the end of the whole expression, so the pointer inside
    // it is still valid for the comparison.
    EXPECT_NE(dynamic_cast<CLongValidator*>(Make(l).get()), nullptr);
    EXPECT_NE(dynamic_cast<CStringValidator*>(Make(s).get()), nullptr);
    auto none = Make(d1);
    EXPECT_NE(dynamic_cast<CDoubleValidator*>(none.get()), nullptr);
    EXPECT_EQ(none->GetValidatorType(), IValidatorInterface::VALIDATOR_NONE);  // no meta map
    EXPECT_TRUE(none->ValueMatch(CValueDouble(-1e300)));
    EXPECT_TRUE(none->TestInterface(CString("anything")));

    CValueMap map;
    CValueBool b(true);
    // The factory knows the long, double and text types; for a map or a bool it throws instead of
    // returning null.
    EXPECT_EQ(WhatOf([&] { Make(map); }), "Passed parameter contains an unknown datatype!");
    EXPECT_EQ(WhatOf([&] { Make(b); }), "Passed parameter contains an unknown datatype!");

    // What counts is the type and not the value: 1.0 and 2.0 can be connected, a double and a long
    // cannot.
    EXPECT_TRUE(CValidator::PNodeCanConnect(d1, d2));
    EXPECT_FALSE(CValidator::PNodeCanConnect(d1, l));
    EXPECT_TRUE(CValidator::PNodeCanConnect(s, s));
    CValueVector inputs;
    EXPECT_EQ(WhatOf([&] { CValidator::PNodeAccepts(inputs, 0, l); }), "Not yet implemented!");
}

// Init reads the same "val/" keys straight from a map, without a described value around them.
TEST(ValidatorTest, ReInitReplacesOrResetsTheRule) {
    CLongValidator v;
    EXPECT_EQ(v.GetValidatorType(), IValidatorInterface::VALIDATOR_NONE);
    EXPECT_TRUE(v.IsLocked());
    CValueMap range;
    range.SetEntry("val/type", new CValueString("range"));
    range.SetEntry("val/min", new CValueLong(1));
    range.SetEntry("val/max", new CValueLong(3));
    v.Init(range);
    // For a range the list holds minimum, maximum and step, and a step that is not given becomes
    // 1.
    EXPECT_EQ(v.Values(), (std::vector<std::int32_t>{1, 3, 1}));
    CValueMap other;
    other.SetEntry("val/type", new CValueString("something"));
    v.Init(other);
    EXPECT_EQ(v.GetValidatorType(), IValidatorInterface::VALIDATOR_NONE);
    // The old numbers remain although the rule is gone, so Values() means something only together
    // with GetValidatorType().
    EXPECT_EQ(v.Values().size(), 3u);  // values stay
    // 100 lies outside the former range of 1 to 3, which shows that the leftover values are no
    // longer applied.
    EXPECT_TRUE(v.ValueMatch(CValueLong(100)));
}
