// Machine faults become exceptions. Every fault is raised in a child process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "korlib2core/System/CException.h"
#include "korviewer/ExceptionText.h"
#include "korviewer/FaultTranslation.h"

using namespace TELV;
using namespace TELV::Viewer;

// The deliberate faults below are undefined behaviour that the sanitizers
// stop at; the sanitizer build leaves them out.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_DELIBERATE_FAULTS() GTEST_SKIP() << "deliberate faults are left to the plain build"
#else
#define SKIP_DELIBERATE_FAULTS() (void)0
#endif

namespace {

// Kept out of line, with a volatile pointer to a volatile target, so that the store really happens
// at run time and is not optimized away.
[[gnu::noinline]] void NullWrite() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

// Volatile, so the quotient counts as used and the division cannot be removed.
volatile int g_sink = 0;

[[gnu::noinline]] int Divide(int a) {
    // A volatile divisor hides the zero from the compiler, which could otherwise fold or drop the
    // division.
    volatile int zero = 0;
    g_sink = a / zero;
    return g_sink;
}

[[gnu::noinline]] int Recurse(int depth) {
    // Each call uses at least 4096 bytes, so an 8 MB stack is gone in fewer than 2048 calls.
    // Reading the block after the inner call keeps the recursion from becoming a loop.
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return Recurse(depth + 1) + block[0];
}

// Runs the fault under the thread's translator and reports what was caught
// on stderr, then ends the child with 0.
template <class F>
void CatchIn(const char* function, F fault) {
    // The translator is set for the calling thread, so this must run in the same thread as the
    // fault. Both endings use _Exit, so the function never returns normally, and it ends the whole
    // child even when called from a worker.
    InstallTranslator(function);
    try {
        RunGuarded(fault);
        std::cerr << "NO EXCEPTION" << std::endl;
        // A separate exit code, so a fault that raised nothing fails the test through the status
        // as well as the text.
        std::_Exit(1);
    } catch (const CException& e) {
        // The record belongs to the derived exception type; a plain CException or a null record is
        // reported as "no".
        const auto* debuggable = dynamic_cast<const ZarnDebuggableTelvException*>(&e);
        std::cerr << "CAUGHT function=[" << ExFunction(e) << "] what=[" << ExWhat(e)
                  << "] record=" << (debuggable && debuggable->Record() ? "yes" : "no") << std::endl;
        std::_Exit(0);
    }
}

}  // namespace

TEST(FaultTranslationDeathTest, NullWriteInTheMainThread) {
    SKIP_DELIBERATE_FAULTS();
    // The pattern covers two lines on stderr: the report written during translation, then the line
    // CatchIn prints from the caught exception. The exit status and the text must both match.
    EXPECT_EXIT(CatchIn(kMainThreadFunction, [] { NullWrite(); }), ::testing::ExitedWithCode(0),
                "KorViewer: main\\(\\) or Janitor Plugin: Windows system exception: EXCEPTION_ACCESS_VIOLATION\n"
                "CAUGHT function=\\[KorViewer: main\\(\\) or Janitor Plugin\\] "
                "what=\\[Windows system exception: EXCEPTION_ACCESS_VIOLATION\\] record=yes");
}

TEST(FaultTranslationDeathTest, IntegerDivisionByZero) {
    SKIP_DELIBERATE_FAULTS();
    EXPECT_EXIT(CatchIn(kMainThreadFunction, [] { (void)Divide(7); }), ::testing::ExitedWithCode(0),
                "what=\\[Windows system exception: EXCEPTION_INT_DIVIDE_BY_ZERO\\]");
}

TEST(FaultTranslationDeathTest, StackOverflowOnTheAlternateStack) {
    SKIP_DELIBERATE_FAULTS();
    // An exhausted stack raises SIGSEGV like a bad write does, so the text has to show that the
    // two were told apart. The handler needs a stack of its own, since the normal one has no room
    // left.
    EXPECT_EXIT(CatchIn(kMainThreadFunction, [] { (void)Recurse(0); }), ::testing::ExitedWithCode(0),
                "what=\\[Windows system exception: EXCEPTION_STACK_OVERFLOW\\]");
}

TEST(FaultTranslationDeathTest, EachThreadHasItsOwnTranslator) {
    SKIP_DELIBERATE_FAULTS();
    // The communication thread's text in a second thread; the main thread's
    // own translator is not involved.
    EXPECT_EXIT(
        {
            InstallTranslator(kMainThreadFunction);
            std::thread worker([] { CatchIn(kCommThreadFunction, [] { NullWrite(); }); });
            worker.join();
        },
        ::testing::ExitedWithCode(0),
        "CAUGHT function=\\[Central GUI Communication Thread\\] what=\\[Windows system exception: "
        "EXCEPTION_ACCESS_VIOLATION\\]");
}

TEST(FaultTranslationDeathTest, AFaultOutsideAGuardOrWithoutTranslatorTakesItsCourse) {
    SKIP_DELIBERATE_FAULTS();
    // A translator is installed but there is no guard, so the signal kills the child.
    EXPECT_EXIT(
        {
            InstallTranslator(kMainThreadFunction);
            NullWrite();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The reverse case: the worker has a guard, but the translator was installed only for the main
    // thread.
    EXPECT_EXIT(
        {
            InstallTranslator(kMainThreadFunction);
            std::thread worker([] { RunGuarded([] { NullWrite(); }); });
            worker.join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(FaultTranslationDeathTest, AfterAFaultTheThreadGoesOnAndCatchesTheNextOne) {
    SKIP_DELIBERATE_FAULTS();
    EXPECT_EXIT(
        {
            InstallTranslator(kMainThreadFunction);
            int caught = 0;
            for (int i = 0; i < 3; ++i) {
                // Two kinds of fault alternate for three rounds. A signal left blocked after the
                // first fault would kill the child at the next one of its kind, so one round would
                // prove too little. The total is 3 * 2 faults plus the plain exception below,
                // which makes 7.
                try {
                    RunGuarded([] { NullWrite(); });
                } catch (const CException&) {
                    ++caught;
                }
                try {
                    RunGuarded([] { (void)Divide(1); });
                } catch (const CException&) {
                    ++caught;
                }
            }
            // Exceptions thrown inside a guard pass through it unchanged.
            try {
                RunGuarded([] { throw std::runtime_error("plain"); });
            } catch (const std::runtime_error&) {
                ++caught;
            }
            std::cerr << "caught " << caught << std::endl;
            std::_Exit(caught == 7 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "caught 7");
}

TEST(FaultTranslationDeathTest, CtrlCIsReportedAndTakesItsOrdinaryCourse) {
    SKIP_DELIBERATE_FAULTS();
    EXPECT_EXIT(
        {
            InstallTranslator(kMainThreadFunction);
            RunGuarded([] { raise(SIGINT); });
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "CTRL\\+C detected");
}

TEST(FaultTranslation, CodeNamesAndUnknownCodes) {
    struct Case {
        std::uint32_t code;
        const char* name;
    } cases[] = {{0x80000001u, "EXCEPTION_GUARD_PAGE"},        {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
                 {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},  {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
                 {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"}, {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
                 {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},    {0x12345u, nullptr},
                 {0x40010005u, nullptr}};
    for (const Case& c : cases) {
        // Codes without a name give a null pointer, not an empty text, so callers must check
        // before using the result.
        const char* name = ExceptionCodeName(c.code);
        if (c.name) EXPECT_STREQ(name, c.name);
        else EXPECT_EQ(name, nullptr);
    }
    EXPECT_EQ(CodeForSignal(SIGSEGV, SEGV_MAPERR, false), 0xC0000005u);
    // The same signal and detail code as the line above; only the last argument turns the access
    // violation into a stack overflow.
    EXPECT_EQ(CodeForSignal(SIGSEGV, SEGV_MAPERR, true), 0xC00000FDu);
    EXPECT_EQ(CodeForSignal(SIGFPE, FPE_INTDIV, false), 0xC0000094u);
    EXPECT_EQ(CodeForSignal(SIGFPE, FPE_FLTDIV, false), 0xC000008Eu);
    EXPECT_EQ(CodeForSignal(SIGILL, ILL_ILLOPC, false), 0xC000001Du);
    EXPECT_EQ(CodeForSignal(SIGILL, ILL_PRVOPC, false), 0xC0000096u);
    EXPECT_EQ(CodeForSignal(SIGBUS, BUS_ADRALN, false), 0x80000002u);
    EXPECT_EQ(CodeForSignal(SIGBUS, BUS_ADRERR, false), 0xC0000006u);
}

TEST(FaultTranslation, TheTranslatorReportsAndThrows) {
    siginfo_t record{};
    // Joins the function, the message and the stderr output into one string. "<returned>" survives
    // only if TranslateFault comes back without throwing.
    auto translate = [&](std::uint32_t code, const siginfo_t* r) -> std::string {
        testing::internal::CaptureStderr();
        std::string caught = "<returned>";
        try {
            TranslateFault("F", code, r);
        } catch (const CException& e) {
            caught = ExFunction(e) + "|" + ExWhat(e);
        }
        // Fetched after the try block, so that the capture ends whether or not something was
        // thrown.
        const std::string err = testing::internal::GetCapturedStderr();
        return caught + "|" + err;
    };
    EXPECT_EQ(translate(0xC0000005u, &record),
              "F|Windows system exception: EXCEPTION_ACCESS_VIOLATION|F: Windows system exception: "
              "EXCEPTION_ACCESS_VIOLATION\n");
    // An unknown code appears in decimal: 0x12345 is 74565.
    EXPECT_EQ(translate(0x12345u, &record),
              "F|Windows system exception: Unknown id '74565'.|F: Windows system exception: Unknown id '74565'.\n");
    // Without a record the text stays general, although the code itself is a known one.
    EXPECT_EQ(translate(0xC0000005u, nullptr), "F|Windows system exception|F: Windows system exception\n");
    // This code is reported and then returns to the caller, unlike the three above, which throw.
    EXPECT_EQ(translate(0x40010005u, &record), "<returned>|CTRL+C detected\n");
}
