// The basic exception handler: console, logger and message box.
#include <gtest/gtest.h>

#include <string>

#include "korlib2core/System/CBasicExceptionHandler.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringLogger.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// RecordBox copies its arguments into these strings, so the test can compare them after the
// handler has returned. A case that expects no box needs g_text cleared first, or it would see the
// text of the case before.
std::string g_caption, g_text;
void RecordBox(const char* caption, const char* text) {
    g_caption = caption;
    g_text = text;
}

CException Sample() { return CException(TELV_EXLOC0("TELV::Sample"), "went wrong"); }

}  // namespace

TEST(ExceptionHandler, EachFlagReportsInItsPlace) {
    const CException e = Sample();
    const std::string formatted = e.FormattedWhat();
    CStringLogger log;
    g_caption.clear();
    g_text.clear();
    // The function is set for the class and not for one handler, so the previous one is kept here
    // and put back at the end; otherwise later tests in the same process would still call
    // RecordBox.
    const auto previous = CBasicExceptionHandler::SetMessageBoxFunction(&RecordBox);

    struct Case {
        bool console, logger, box;
        std::string out, logged, boxText;
    };
    const Case cases[] = {
        {false, false, false, "", "", ""},
        {true, false, false, formatted + "\n", "", ""},
        {false, true, false, "", "*EXCEPTION*:" + formatted + "\r\n", ""},
        {false, false, true, "", "", formatted},
        {true, true, true, formatted + "\n", "*EXCEPTION*:" + formatted + "\r\n", formatted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.console) + std::to_string(c.logger) + std::to_string(c.box));
        // Assigning a fresh logger empties the text but keeps the address that goes to the
        // handler. The expected text is exact, so the last case would fail if the line of the
        // third case were still there.
        log = CStringLogger();
        g_text.clear();
        CBasicExceptionHandler handler(c.console, c.logger, c.box, &log);
        testing::internal::CaptureStdout();
        handler.Handle(e);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(std::string(log.GetString().c_str()), c.logged);
        EXPECT_EQ(g_text, c.boxText);
        // The caption is not cleared between cases, so it says something only where a box was
        // asked for.
        if (c.box) {
            EXPECT_EQ(g_caption, "EXCEPTION");
        }
        EXPECT_TRUE(handler.IsHealthy());
    }

    // Without a message-box function the text goes to the standard error stream.
    CBasicExceptionHandler::SetMessageBoxFunction(nullptr);
    CBasicExceptionHandler boxOnly(false, false, true);
    testing::internal::CaptureStderr();
    boxOnly.Handle(e);
    // The text is searched for and not compared as a whole, because the handler may write more
    // around it.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(formatted), std::string::npos);
    CBasicExceptionHandler::SetMessageBoxFunction(previous);
}

TEST(ExceptionHandler, LoggingNeedsALogger) {
    EXPECT_TELV_THROW(CBasicExceptionHandler(true, true, false, nullptr), Generic,
                      "You must provide a CLogger pointer to use logging output!");
    // Capture hands back the exception's record, which lets the test check the function text as
    // well; with the console off, the logger flag alone must be enough to fail.
    const telvtest::ThrownEx t = telvtest::Capture([] { CBasicExceptionHandler h(false, true, false, nullptr); });
    EXPECT_EQ(t.function, "TELV::CBasicExceptionHandler::CBasicExceptionHandler");
    EXPECT_NO_THROW(CBasicExceptionHandler(true, false, false, nullptr));

    // Copies share the logger.
    CStringLogger log;
    CBasicExceptionHandler a(false, true, false, &log);
    // b is not given a logger of its own, so text that arrives in log came through the pointer
    // taken over from a.
    CBasicExceptionHandler b(a);
    b.Handle(Sample());
    EXPECT_NE(std::string(log.GetString().c_str()).find("went wrong"), std::string::npos);
}
