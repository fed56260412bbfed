// Assertions on the exceptions of the TELV family: kind, message text,
// function text and formatted text, one case or a whole table of cases.
//
//   EXPECT_TELV_THROW(buffer.Assign(nullptr, 3), BadParam,
//                     "Buffer pointer assignment to NULL must have zero size!");
//
//   telvtest::ExpectExceptionTable({
//       {"null source", [] { CBuffer b; b.Copy(nullptr, 4); },
//        {telvtest::ExKind::BadParam, "Invalid input params: Source pointer is NULL, while size isn't!"}},
//       {"type name", [] { ... },
//        {telvtest::ExKind::BadType, "A wrong type was assumed for '.*CValueLong'\\.", "", true}},
//   });
//
//   std::string text = telvtest::FormattedWhatOf([&] { ... });
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValue_Key.h"

namespace telvtest {

// The kind of an exception of the family (CException::EnExType).
enum class ExKind { Generic = 0, Unimp = 1, BadParam = 2, BadType = 3, NoData = 4, Io = 5 };

inline const char* KindName(ExKind kind) {
    switch (kind) {
        case ExKind::Generic: return "CException";
        case ExKind::Unimp: return "CExUnimp";
        case ExKind::BadParam: return "CExBadParam";
        case ExKind::BadType: return "CExBadType";
        case ExKind::NoData: return "CExNoData";
        case ExKind::Io: return "CExIo";
    }
    return "?";
}

// What a call must raise.
struct ExpectEx {
    ExKind kind;
    std::string what;            // the exact "What" text (a regular expression when whatIsPattern)
    std::string function = {};   // the exact "Function" text; empty: not checked
    bool whatIsPattern = false;  // what is an ECMAScript pattern that must match the whole text
};

// What a call raised.
struct ThrownEx {
    bool thrown = false;       // anything at all
    bool family = false;       // a TELV::CException
    ExKind kind = ExKind::Generic;
    bool hasWhat = false;
    std::string what;
    std::string function;
    std::string formatted;
    std::string other;         // description of anything else that was thrown
};

inline std::string EntryText(const TELV::CException& e, const char* key) {
    if (!e.HasEntry(TELV::CValue_Key(key))) return std::string();
    const TELV::CValue* v = e.Entry(TELV::CValue_Key(key));
    try {
        return v->String().String();
    } catch (const TELV::CException&) {
        return "<not a text>";
    }
}

inline ThrownEx Capture(const std::function<void()>& action) {
    ThrownEx t;
    try {
        action();
    } catch (const TELV::CException& e) {
        t.thrown = true;
        t.family = true;
        t.kind = static_cast<ExKind>(e.ExType());
        t.hasWhat = e.HasEntry(TELV::CValue_Key("What"));
        t.what = EntryText(e, "What");
        t.function = EntryText(e, "Function");
        t.formatted = e.FormattedWhat();
    } catch (const std::exception& e) {
        t.thrown = true;
        t.other = TELV::CStringTools::TypeName(typeid(e)) + ": " + e.what();
    } catch (...) {
        t.thrown = true;
        t.other = "an exception outside the TELV family";
    }
    return t;
}

inline ::testing::AssertionResult Raises(const std::function<void()>& action, const ExpectEx& expected) {
    const ThrownEx t = Capture(action);
    if (!t.thrown)
        return ::testing::AssertionFailure() << "nothing was thrown; expected " << KindName(expected.kind)
                                             << " \"" << expected.what << "\"";
    if (!t.family)
        return ::testing::AssertionFailure() << "expected " << KindName(expected.kind) << ", got " << t.other;
    if (t.kind != expected.kind)
        return ::testing::AssertionFailure() << "expected " << KindName(expected.kind) << ", got "
                                             << KindName(t.kind) << " \"" << t.what << "\"";
    bool textOk;
    if (expected.whatIsPattern)
        textOk = std::regex_match(t.what, std::regex(expected.what));
    else
        textOk = t.hasWhat && t.what == expected.what;
    if (!textOk)
        return ::testing::AssertionFailure() << KindName(t.kind) << " with text \"" << t.what << "\""
                                             << (t.hasWhat ? "" : " (no \"What\" entry)") << ", expected "
                                             << (expected.whatIsPattern ? "a match of \"" : "\"") << expected.what
                                             << "\"";
    if (!expected.function.empty() && t.function != expected.function)
        return ::testing::AssertionFailure() << "function text \"" << t.function << "\", expected \""
                                             << expected.function << "\"";
    return ::testing::AssertionSuccess();
}

// One row of a table of failing calls.
struct ExCase {
    std::string name;
    std::function<void()> action;
    ExpectEx expected;
};

inline void ExpectExceptionTable(const std::vector<ExCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Raises(c.action, c.expected)) << "case: " << c.name;
    }
}

// The FormattedWhat text of the exception the action raises; a test failure
// and the empty text when it raises none of the family.
inline std::string FormattedWhatOf(const std::function<void()>& action) {
    const ThrownEx t = Capture(action);
    EXPECT_TRUE(t.family) << (t.thrown ? t.other : std::string("nothing was thrown"));
    return t.formatted;
}

}  // namespace telvtest

// EXPECT_TELV_THROW(statement, Kind, "text"): Kind is one of Generic, Unimp,
// BadParam, BadType, NoData, Io; the text is the exact "What" entry.
#define EXPECT_TELV_THROW(statement, Kind, whatText)                                                  \
    EXPECT_TRUE(::telvtest::Raises([&]() { statement; },                                              \
                                   ::telvtest::ExpectEx{::telvtest::ExKind::Kind, (whatText)}))
#define ASSERT_TELV_THROW(statement, Kind, whatText)                                                  \
    ASSERT_TRUE(::telvtest::Raises([&]() { statement; },                                              \
                                   ::telvtest::ExpectEx{::telvtest::ExKind::Kind, (whatText)}))
