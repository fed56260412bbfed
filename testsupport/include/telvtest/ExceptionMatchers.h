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
//
//   EXPECT_EQ(telvtest::WhatOf([&] { run.Run(); }), "Neighborhood not supported");
//   std::string text = telvtest::WhatOf<Xelo::CException>([&] { ... }, "");
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValue_Key.h"

namespace telvtest {

enum class ExKind { Generic = 0, Unimp = 1, BadParam = 2, BadType = 3, NoData = 4, Io = 5 };

// "CException", "CExUnimp", ... for the kind.
const char* KindName(ExKind kind);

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

// The text of an entry of the exception's map ("What", "Function",
// "Instance"); empty when missing, "<not a text>" for another kind.
std::string EntryText(const TELV::CException& e, const char* key);

ThrownEx Capture(const std::function<void()>& action);

::testing::AssertionResult Raises(const std::function<void()>& action, const ExpectEx& expected);
// Raises, with the action run in a forked child process: a missing check that
// makes the action crash is reported as a failed expectation naming the
// signal, and the test goes on with its other cases. For hostile input.
::testing::AssertionResult RaisesInChild(const std::function<void()>& action, const ExpectEx& expected);

// One row of a table of failing calls.
struct ExCase {
    std::string name;
    std::function<void()> action;
    ExpectEx expected;
};

void ExpectExceptionTable(const std::vector<ExCase>& cases);

// The FormattedWhat text of the exception the action raises; a test failure
// and the empty text when it raises none of the family.
std::string FormattedWhatOf(const std::function<void()>& action);

// The what() text of the exception of kind E (TELV::CException unless told
// otherwise) that the action raises; `nothing` when it raises none. Any other
// exception passes through.
template <class E = TELV::CException, class F>
std::string WhatOf(F&& action, const char* nothing = "(nothing thrown)") {
    try {
        std::forward<F>(action)();
    } catch (const E& e) {
        return e.what();
    }
    return nothing;
}

}  // namespace telvtest

// EXPECT_TELV_THROW(statement, Kind, "text"): Kind is one of Generic, Unimp,
// BadParam, BadType, NoData, Io; the text is the exact "What" entry.
#define EXPECT_TELV_THROW(statement, Kind, whatText)                                                  \
    EXPECT_TRUE(::telvtest::Raises([&]() { statement; },                                              \
                                   ::telvtest::ExpectEx{::telvtest::ExKind::Kind, (whatText)}))
// EXPECT_TELV_THROW with the statement run in a forked child (RaisesInChild).
#define EXPECT_TELV_THROW_IN_CHILD(statement, Kind, whatText)                                         \
    EXPECT_TRUE(::telvtest::RaisesInChild([&]() { statement; },                                       \
                                          ::telvtest::ExpectEx{::telvtest::ExKind::Kind, (whatText)}))
#define ASSERT_TELV_THROW(statement, Kind, whatText)                                                  \
    ASSERT_TRUE(::telvtest::Raises([&]() { statement; },                                              \
                                   ::telvtest::ExpectEx{::telvtest::ExKind::Kind, (whatText)}))
