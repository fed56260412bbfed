// The byte and stream helpers of the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "telvtest/Bytes.h"
#include "telvtest/StreamCapture.h"

TEST(TestBytes, HexAndBack) {
    // The length is given because the leading zero byte would otherwise end the literal and leave
    // an empty string.
    const std::string bytes("\x00\x7f\x80\xff", 4);
    EXPECT_EQ(telvtest::Hex(bytes), "007f80ff");
    EXPECT_EQ(telvtest::Unhex("007f80ff"), bytes);
    EXPECT_EQ(telvtest::Unhex("00 7F 80 FF"), bytes) << "blanks and upper case";
    EXPECT_EQ(telvtest::Hex(telvtest::BufferOf(bytes)), "007f80ff");
    EXPECT_EQ(telvtest::BytesOf(telvtest::BufferOf(bytes)), bytes);
    EXPECT_EQ(telvtest::BytesOf(telvtest::BufferOf("")), "");
    // The lowest byte comes first: 0x01020304 gives 04 03 02 01.
    EXPECT_EQ(telvtest::LittleEndian(0x01020304u, 4), std::string("\x04\x03\x02\x01", 4));
}

TEST(TestBytes, RandomBytesRepeatPerSeed) {
    EXPECT_EQ(telvtest::RandomBytes(64, 7), telvtest::RandomBytes(64, 7));
    // A neighbouring seed must give other bytes, which a generator that ignored its seed would
    // fail.
    EXPECT_NE(telvtest::RandomBytes(64, 7), telvtest::RandomBytes(64, 8));
    const auto v = telvtest::RandomByteVector(64, 7);
    EXPECT_EQ(std::string(v.begin(), v.end()), telvtest::RandomBytes(64, 7));
}

TEST(TestCapture, StreamsAndDescriptors) {
    {
        // The inner block ends this capture before the descriptor captures below begin.
        telvtest::StreamCapture capture(std::clog);
        std::clog << "into the capture";
        EXPECT_EQ(capture.Text(), "into the capture");
    }
    // Text from the C++ stream and from C stdio has to land in the same capture, in the order of
    // the calls.
    EXPECT_EQ(telvtest::CaptureStdout([] {
                  std::cout << "stream ";
                  std::printf("printf\n");
              }),
              "stream printf\n");
    EXPECT_EQ(telvtest::CaptureStderr([] { std::cerr << "error\n"; }), "error\n");
    // A failing action ends the capture and passes its exception on.
    EXPECT_THROW(telvtest::CaptureStderr([] { throw std::runtime_error("x"); }), std::runtime_error);
    // Run after the throwing action, this shows that a new capture still works and holds nothing
    // but its own text.
    EXPECT_EQ(telvtest::CaptureStderr([] { std::cerr << "again"; }), "again");
}
