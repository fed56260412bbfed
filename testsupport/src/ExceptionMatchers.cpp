#include "telvtest/ExceptionMatchers.h"

#include <exception>
#include <regex>
#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValue_Key.h"

namespace telvtest {

const char* KindName(ExKind kind) {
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

std::string EntryText(const TELV::CException& e, const char* key) {
    if (!e.HasEntry(TELV::CValue_Key(key))) return std::string();
    const TELV::CValue* v = e.Entry(TELV::CValue_Key(key));
    try {
        return v->String().String();
    } catch (const TELV::CException&) {
        return "<not a text>";
    }
}

ThrownEx Capture(const std::function<void()>& action) {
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

::testing::AssertionResult Raises(const std::function<void()>& action, const ExpectEx& expected) {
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

void ExpectExceptionTable(const std::vector<ExCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Raises(c.action, c.expected)) << "case: " << c.name;
    }
}

std::string FormattedWhatOf(const std::function<void()>& action) {
    const ThrownEx t = Capture(action);
    EXPECT_TRUE(t.family) << (t.thrown ? t.other : std::string("nothing was thrown"));
    return t.formatted;
}

}  // namespace telvtest
