// Stack back-traces: captured and given frames, export, the printed forms and
// the vector form.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "korlib2core/System/CStackBacktrace.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

void* A(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

// Builds the expected address text apart from the class: lower-case hex padded with zeros to 16
// digits, so 0x10 gives "0000000000000010".
std::string Hex16(std::uintptr_t v) {
    char t[32];
    std::snprintf(t, sizeof t, "%016" PRIxPTR, v);
    return t;
}

// Must stay out of line: the capture test expects the first frame to be a return address inside
// this very function, and inlining would move that address into the caller.
__attribute__((noinline)) CStackBacktrace CaptureHere() { return CStackBacktrace(16, true); }

}  // namespace

TEST(Backtrace, GivenAddressesStopAtTheFirstNullAndNeverReadBeyondTheCount) {
    // The null at index 2 ends the list, so a count of 4 yields two frames and 0x4000 is dropped.
    void* withNull[] = {A(0x1000), A(0x2000), nullptr, A(0x4000)};
    CStackBacktrace two(withNull, 4, false);
    EXPECT_EQ(two.Frames(), 2);
    void* full[] = {A(0x10), A(0x20), A(0x30), A(0x40)};
    CStackBacktrace three(full, 3, false);  // entry 3 is never read
    EXPECT_EQ(three.Frames(), 3);

    void* out[8] = {};
    // Export writes the smaller of the room given and the frames held, and returns that number;
    // slots beyond it stay as they were, which is why out was zeroed first.
    EXPECT_EQ(three.Export(out, 2), 2);
    EXPECT_EQ(out[0], A(0x10));
    EXPECT_EQ(out[1], A(0x20));
    EXPECT_EQ(out[2], nullptr);
    EXPECT_EQ(three.Export(out, 8), 3);
    EXPECT_EQ(three.Export(nullptr, 8), 0);

    CStackBacktrace copy(three);
    // Starts with one frame and the other flag, so the assignment has to replace existing contents
    // with a longer list.
    CStackBacktrace assigned(withNull, 1, true);
    assigned = three;
    for (const CStackBacktrace* b : {&copy, &assigned}) {
        void* o[3];
        // ASSERT rather than EXPECT, because o is uninitialised and o[2] may be read only once
        // three entries were written.
        ASSERT_EQ(b->Export(o, 3), 3);
        EXPECT_EQ(o[2], A(0x30));
    }
}

TEST(Backtrace, PrintedForms) {
    void* frames[] = {A(0xdeadbeef), A(0x7f0012345678)};
    // With false as the last argument a frame prints as its address; with true, as further down,
    // it prints as its symbol name.
    CStackBacktrace trace(frames, 2, false);
    CString text("head");
    trace.AddToString(text);
    // The text is appended to what the string already holds, with a newline put before the
    // heading; the console form has no such leading newline.
    EXPECT_EQ(std::string(text.c_str()), "head\nBACKTRACE:\n\t#0: " + Hex16(0xdeadbeef) + "\n\t#1: " +
                                             Hex16(0x7f0012345678) + "\n");
    EXPECT_EQ(Hex16(0xdeadbeef), "00000000deadbeef");

    testing::internal::CaptureStdout();
    trace.PrintToConsole();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BACKTRACE:\n\t#0: 00000000deadbeef\n\t#1: 00007f0012345678\n");

    // No frames: nothing on the console, only the heading in a string.
    CStackBacktrace empty(0, false);
    EXPECT_EQ(empty.Frames(), 0);
    void* out[1];
    EXPECT_EQ(empty.Export(out, 1), 0);
    testing::internal::CaptureStdout();
    empty.PrintToConsole();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CString only;
    empty.AddToString(only);
    EXPECT_EQ(std::string(only.c_str()), "\nBACKTRACE:\n");

    // Addresses with no symbol give empty names: each line ends after ": ".
    CStackBacktrace unnamed(frames, 2, true);
    CString t;
    unnamed.AddToString(t);
    EXPECT_EQ(std::string(t.c_str()), "\nBACKTRACE:\n\t#0: \n\t#1: \n");
}

TEST(Backtrace, CapturedStackNamesItsCallers) {
    const CStackBacktrace trace = CaptureHere();
    // More than one frame shows that the walk went past CaptureHere; 16 is the limit CaptureHere
    // asks for.
    ASSERT_GT(trace.Frames(), 1);
    EXPECT_LE(trace.Frames(), 16);
    // The first frame is a return address inside the function that built the trace.
    void* first[1];
    ASSERT_EQ(trace.Export(first, 1), 1);
    const auto at = reinterpret_cast<std::uintptr_t>(first[0]);
    const auto fn = reinterpret_cast<std::uintptr_t>(&CaptureHere);
    // Strictly greater, because a return address follows a call instruction and so cannot be the
    // function's first byte. The 512 bytes are a generous bound for such a small function.
    EXPECT_GT(at, fn);
    EXPECT_LT(at, fn + 512);
    // Names come from the dynamic symbols: the C library's start routine is one.
    const CStackBacktrace deep(256, true);
    bool startFound = false;
    // Searches the whole trace, since the depth of the start routine depends on how many test
    // runner frames lie above it. The limit of 256 leaves room to reach that outer end of the
    // stack.
    for (int i = 0; i < deep.Frames(); ++i) startFound = startFound || deep.FrameText(i) == "__libc_start_main";
    EXPECT_TRUE(startFound);
    CStackBacktrace shallow(1, false);
    EXPECT_EQ(shallow.Frames(), 1);
    // An unnamed frame is the bare address, 16 hex digits, without the "#0: " prefix of the
    // printed forms.
    EXPECT_EQ(shallow.FrameText(0).size(), 16u);
}

TEST(Backtrace, VectorFormRoundTrip) {
    void* frames[] = {A(0x1234), A(0x5678), A(0x9abc)};
    CStackBacktrace trace(frames, 3, false);
    // The caller owns the returned vector. It is read twice more below, by the constructor and by
    // Devectorize, so it is deleted only after both.
    CValueVector* v = trace.Vectorize();
    ASSERT_EQ(v->Size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const CValue* e = v->Entry(i, true);
        // The exact type matters, as each address travels as a typed pointer value and not as a
        // number; a plain long is refused at the end of this test.
        EXPECT_EQ(e->Type(), typeid(CValuePointer<unsigned long long>));
        EXPECT_EQ(e->Pointer()->Void(), frames[i]);
        EXPECT_EQ(e->Pointer()->Size(), 1u);
    }
    CStackBacktrace back(v, false);
    void* out[3];
    ASSERT_EQ(back.Export(out, 3), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], frames[i]);
    CStackBacktrace other(frames, 1, true);
    // Devectorize replaces the single frame held before instead of adding to it, so the count is 3
    // and not 4.
    other.Devectorize(v);
    EXPECT_EQ(other.Frames(), 3);
    delete v;

    CValueVector bad;
    bad.PushBack(new CValueLong(1));
    EXPECT_THROW(CStackBacktrace(&bad, false), CExBadType);
    // Two entries that were never set: a missing entry raises a different exception from one of
    // the wrong type.
    CValueVector holes(2);
    EXPECT_THROW(CStackBacktrace(&holes, false), CExNoData);
}
