/*
 * Runs an action, records what it throws as plain flags and texts, and compares the record with an
 * expected exception. Capture records and Matches compares. Raises joins the two in this process,
 * while RaisesInChild captures in a forked child and sends the record back through a pipe, so that
 * a call that kills its process becomes a failed assertion and the test program goes on. The
 * record holds copies, so it outlives the exception.
 */
#include "telvtest/ExceptionMatchers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    // Reached for values outside the enumeration, which can occur because kinds are cast from
    // plain numbers.
    return "?";
}

// A missing entry gives "", the same as an empty text, so Capture stores the presence of "What"
// separately. A failed conversion is caught here, as it would otherwise escape from Capture's own
// handler.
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
        // Handlers are tried in order, and this one comes first so that the kind and the entries
        // of the TELV family are recorded.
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

namespace {

::testing::AssertionResult Matches(const ThrownEx& t, const ExpectEx& expected);

// Writes an 8-byte length in native byte order and then the text, so "abc" takes 11 bytes. Both
// ends are the same program, so the order needs no conversion.
void PutText(std::string& out, const std::string& text) {
    const std::uint64_t n = text.size();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out += text;
}

// Expects "at" to be no larger than the input's size. Comparing with the bytes that remain, and
// not adding n to "at", keeps a huge length from overflowing. False means that the report is cut
// short.
bool GetText(const std::string& in, std::size_t& at, std::string& text) {
    std::uint64_t n = 0;
    if (in.size() - at < sizeof n) return false;
    std::memcpy(&n, in.data() + at, sizeof n);
    at += sizeof n;
    if (in.size() - at < n) return false;
    text = in.substr(at, n);
    at += n;
    return true;
}

}  // namespace

::testing::AssertionResult RaisesInChild(const std::function<void()>& action, const ExpectEx& expected) {
    int channel[2];
    if (::pipe(channel) != 0) return ::testing::AssertionFailure() << "pipe failed";
    // The child gets a copy of unwritten stdio output, which could then appear twice.
    std::fflush(nullptr);
    // The action runs in the child's copy of memory, so changes it makes to captured variables do
    // not reach the test.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return ::testing::AssertionFailure() << "fork failed";
    }
    if (child == 0) {
        ::close(channel[0]);
        const ThrownEx t = Capture(action);
        std::string out;
        // The report starts with four single bytes, so a kind has to fit into one, followed by
        // four texts. The parent reads them in this same order.
        out += static_cast<char>(t.thrown);
        out += static_cast<char>(t.family);
        out += static_cast<char>(t.kind);
        out += static_cast<char>(t.hasWhat);
        for (const std::string* text : {&t.what, &t.function, &t.formatted, &t.other}) PutText(out, *text);
        std::size_t done = 0;
        // A pipe may take less than it is offered, so the rest is sent again. After an error the
        // report stays short, and the parent notices that when it unpacks the texts.
        while (done < out.size()) {
            const ssize_t k = ::write(channel[1], out.data() + done, out.size() - done);
            if (k <= 0) break;
            done += static_cast<std::size_t>(k);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string in;
    char block[4096];
    // Reading comes before waitpid, because a child with more to send than the pipe holds would
    // block while the parent waited for it. The loop ends only when no write end is open, hence
    // the parent closed its own copy first.
    for (;;) {
        const ssize_t k = ::read(channel[0], block, sizeof block);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        in.append(block, static_cast<std::size_t>(k));
    }
    ::close(channel[0]);
    int status = 0;
    // Waiting is repeated when a signal handler interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return ::testing::AssertionFailure() << "the call ended its process with signal " << WTERMSIG(status) << " ("
                                             << ::strsignal(WTERMSIG(status)) << "); expected "
                                             << KindName(expected.kind) << " \"" << expected.what << "\"";
    ThrownEx t;
    std::size_t at = 4;
    // The size test has to come first, since GetText starts at offset 4 and subtracts that from
    // the size. An action that calls exit itself also ends up here, as it leaves no report.
    if (in.size() < 4 || !GetText(in, at, t.what) || !GetText(in, at, t.function) || !GetText(in, at, t.formatted) ||
        !GetText(in, at, t.other))
        return ::testing::AssertionFailure() << "the call ended its process without a report (exit status "
                                             << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
    t.thrown = in[0] != 0;
    t.family = in[1] != 0;
    t.kind = static_cast<ExKind>(in[2]);
    t.hasWhat = in[3] != 0;
    return Matches(t, expected);
}

::testing::AssertionResult Raises(const std::function<void()>& action, const ExpectEx& expected) {
    return Matches(Capture(action), expected);
}

namespace {

::testing::AssertionResult Matches(const ThrownEx& t, const ExpectEx& expected) {
    // The order of the checks matters: a kind and a "What" text are recorded only for exceptions
    // of the TELV family.
    if (!t.thrown)
        return ::testing::AssertionFailure() << "nothing was thrown; expected " << KindName(expected.kind)
                                             << " \"" << expected.what << "\"";
    if (!t.family)
        return ::testing::AssertionFailure() << "expected " << KindName(expected.kind) << ", got " << t.other;
    if (t.kind != expected.kind)
        return ::testing::AssertionFailure() << "expected " << KindName(expected.kind) << ", got "
                                             << KindName(t.kind) << " \"" << t.what << "\"";
    bool textOk;
    // The pattern has to cover the whole text: "index .*" does not match "bad index 3". A missing
    // "What" counts as empty text here, whereas the exact comparison demands the entry even when
    // the expected text is "".
    if (expected.whatIsPattern)
        textOk = std::regex_match(t.what, std::regex(expected.what));
    else
        textOk = t.hasWhat && t.what == expected.what;
    if (!textOk)
        return ::testing::AssertionFailure() << KindName(t.kind) << " with text \"" << t.what << "\""
                                             << (t.hasWhat ? "" : " (no \"What\" entry)") << ", expected "
                                             << (expected.whatIsPattern ? "a match of \"" : "\"") << expected.what
                                             << "\"";
    // An empty expected function means that it is not checked.
    if (!expected.function.empty() && t.function != expected.function)
        return ::testing::AssertionFailure() << "function text \"" << t.function << "\", expected \""
                                             << expected.function << "\"";
    return ::testing::AssertionSuccess();
}

}  // namespace

void ExpectExceptionTable(const std::vector<ExCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-fatal check, so the remaining cases still run after a failure.
        EXPECT_TRUE(Raises(c.action, c.expected)) << "case: " << c.name;
    }
}

std::string FormattedWhatOf(const std::function<void()>& action) {
    const ThrownEx t = Capture(action);
    // The failure does not stop the test; the caller then gets an empty text.
    EXPECT_TRUE(t.family) << (t.thrown ? t.other : std::string("nothing was thrown"));
    return t.formatted;
}

}  // namespace telvtest
