// The edge-treatment row buffer: the worked fills of every treatment, rows
// read backward, the parameter refusals, and numpy's padding modes as the
// independent statement of each treatment.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnBase/StEdgeTreatmentBuffer.h"

using TELV::EEdgeTreatment;
using TELV::StEdgeTreatmentBuffer;

namespace {

// Runs one fill on a buffer preset to 99, so a cell the fill skips stands out in the comparison.
template <class T>
std::vector<T> Fill(const std::vector<T>& row, int et, std::int64_t start, std::int64_t size, bool backward = false) {
    std::vector<T> buf(static_cast<std::size_t>(size), T(99));
    // Reading backward starts at the last element with a negative step. The step is in bytes, so
    // it is -2 for a 2-byte type. The row must not be empty in this mode.
    const T* first = backward ? row.data() + row.size() - 1 : row.data();
    StEdgeTreatmentBuffer::FillRowBuffer<T>(buf.data(), first, et, std::int64_t(row.size()),
                                            backward ? -std::int64_t(sizeof(T)) : std::int64_t(sizeof(T)), start, size);
    return buf;
}

}  // namespace

TEST(RowBuffer, WorkedFillsOfEveryTreatment) {
    const std::vector<float> r{10, 11, 12};
    // The row begins at cell start, and the cells around it are derived from it. Periodic with
    // start 4: cell 0 is pixel -4, which wraps to pixel 2, the value 12. Reflective with start 2
    // mirrors around the edge pixel, giving 12, 11 before 10; the doubled edge repeats it, giving
    // 11, 10 before 10.
    struct Case {
        int et;
        std::int64_t start, size;
        std::vector<float> want;
    } cases[] = {
        {EEdgeTreatment::Periodic, 4, 10, {12, 10, 11, 12, 10, 11, 12, 10, 11, 12}},
        {EEdgeTreatment::Reflective, 2, 7, {12, 11, 10, 11, 12, 11, 10}},
        {EEdgeTreatment::ReflectiveDoubledEdge, 2, 7, {11, 10, 10, 11, 12, 12, 11}},
        {EEdgeTreatment::Embedded, 1, 6, {0, 10, 11, 12, 0, 0}},
        {EEdgeTreatment::Periodic, 0, 3, {10, 11, 12}},
        {EEdgeTreatment::Reflective, 0, 3, {10, 11, 12}},
    };
    for (const Case& c : cases) EXPECT_EQ(Fill(r, c.et, c.start, c.size), c.want) << "treatment " << c.et;
    // A row of a single pixel: 7 lands in cell 2 and the other four cells become 0.
    EXPECT_EQ(Fill(std::vector<unsigned char>{7}, EEdgeTreatment::Embedded, 2, 5),
              (std::vector<unsigned char>{0, 0, 7, 0, 0}));
    // A negative step walks the row backward in memory; cell s + k still holds pixel k.
    EXPECT_EQ(Fill(std::vector<unsigned short>{1, 2, 3}, EEdgeTreatment::Reflective, 1, 5, true),
              (std::vector<unsigned short>{2, 3, 2, 1, 2}));
}

TEST(RowBuffer, RefusalsLeaveTheBufferUntouched) {
    const std::vector<unsigned int> r{1, 2, 3};
    // The row has 3 pixels. Size 2 cannot hold them, and start 2 with size 4 would need cells 2 to
    // 4 where the last one is 3. The trailing spaces belong to the compared messages.
    struct Case {
        int et;
        std::int64_t start, size;
        const char* what;
    } cases[] = {
        {EEdgeTreatment::Periodic, 0, 2, "Wrong parameter: nRowSize is smaller than nSize "},
        {EEdgeTreatment::Periodic, 2, 4, "Wrong parameter: nBuffStart is too far into row "},
        {EEdgeTreatment::NoEdgeTreatment, 1, 5, "EEdgeTreatment::NoEdgeTreatment not supported "},
        {EEdgeTreatment::AdaptiveFilterMask, 1, 5, "EEdgeTreatment::AdaptiveFilterMask not supported "},
        {4, 1, 5, "Wrong edge treatment parameter: edge treatment not supported"},
        {7, 1, 5, "Wrong edge treatment parameter: edge treatment not supported"},
        {-1, 1, 5, "Wrong edge treatment parameter: edge treatment not supported"},
        // Both parameters wrong and treatment 4: the parameters are reported.
        {4, 0, 2, "Wrong parameter: nRowSize is smaller than nSize "},
    };
    for (const Case& c : cases) {
        // Eight cells exceed the sizes in the table, so a write beyond the requested size would
        // show as well.
        std::vector<unsigned int> buf(8, 99);
        EXPECT_EQ(telvtest::WhatOf([&] {
                      // The 3 is the row length in pixels and the 4 the step in bytes from one
                      // unsigned int to the next.
                      StEdgeTreatmentBuffer::FillRowBuffer<unsigned int>(buf.data(), r.data(), c.et, 3, 4, c.start, c.size);
                  }),
                  c.what);
        EXPECT_EQ(buf, std::vector<unsigned int>(8, 99));
    }
}

// Within the reflection range: periodic = 'wrap', reflective = 'reflect'
// (edge not repeated), double edge = 'symmetric', embedded = 'constant'.
TEST(RowBuffer, MatchesNumpyPadding) {
    // The same values are written out in the Python text below; change both together.
    const std::vector<float> row{3, 1, 4, 1, 5, 9, 2};
    const int n = int(row.size());
    std::string cmd = "import numpy as np\nr = np.array([3,1,4,1,5,9,2], dtype=np.float32)\n";
    // The paddings go up to the reflection range. With 7 pixels, 'reflect' has 6 neighbours beyond
    // the edge pixel, while 'symmetric' repeats the edge and so reaches 7.
    struct Case {
        int et;
        const char* mode;
        int before, after;
    } cases[] = {{EEdgeTreatment::Periodic, "wrap", 7, 7},      {EEdgeTreatment::Periodic, "wrap", 3, 5},
                 {EEdgeTreatment::Reflective, "reflect", 6, 6},  {EEdgeTreatment::ReflectiveDoubledEdge, "symmetric", 7, 7},
                 {EEdgeTreatment::Embedded, "constant", 5, 9}};
    // Prints one line per case in table order; the loop that reads the output depends on that
    // order.
    for (const Case& c : cases)
        cmd += "print(' '.join('%g' % v for v in np.pad(r, (" + std::to_string(c.before) + "," +
               std::to_string(c.after) + "), mode='" + c.mode + "')))\n";
    const telvtest::CommandResult res = telvtest::RunPython(cmd);
    // Needs a Python with numpy; if the script fails, its output is shown and nothing is parsed.
    ASSERT_EQ(res.exitCode, 0) << res.output;
    std::istringstream lines(res.output);
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream in(line);
        std::vector<float> want;
        float v;
        while (in >> v) want.push_back(v);
        // The padding before the row is the start cell. For 'wrap' with 3 and 5 the buffer has 7 +
        // 3 + 5 = 15 cells.
        EXPECT_EQ(Fill(row, c.et, c.before, n + c.before + c.after), want) << c.mode << " " << c.before;
    }
}
