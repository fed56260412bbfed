// Capturing what code writes to a standard stream.
//
//   telvtest::StreamCapture capture(std::cout);
//   code();
//   EXPECT_EQ(capture.Text(), "expected\n");
//
//   std::string err = telvtest::CaptureStderr([&] { code(); });
//
// StreamCapture swaps the stream's buffer (C++ streams only) and puts the old
// one back when it ends; CaptureStdout/CaptureStderr capture the file
// descriptors as well, so printf and the C++ streams are both caught.
#pragma once

#include <functional>
#include <ostream>
#include <sstream>
#include <string>

namespace telvtest {

class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream) : m_stream(stream), m_pOld(stream.rdbuf(m_buffer.rdbuf())) {}
    ~StreamCapture() { m_stream.rdbuf(m_pOld); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string Text() const { return m_buffer.str(); }
    void Clear() { m_buffer.str(std::string()); }

private:
    std::ostream& m_stream;
    std::ostringstream m_buffer;
    std::streambuf* m_pOld;
};

// What the action writes to the standard output (standard error).
std::string CaptureStdout(const std::function<void()>& action);
std::string CaptureStderr(const std::function<void()>& action);

}  // namespace telvtest
