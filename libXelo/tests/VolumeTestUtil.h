// Volumes for the morphology and transform tests: images filled from and read
// back into plain arrays (x fastest, then y, then z), and python oracle runs
// that leave raw files plus a manifest in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/TestUtil.h"
#include "XeloMessage.h"

namespace xelotest {

inline std::int64_t Ext(const TELV::CImage& im, int axis) {
    const auto& s = im.Size();
    if (axis == 0) return s.x;
    if (axis == 1) return s.Dim() >= 2 ? s.y : 1;
    return s.Dim() >= 3 ? s.z : 1;
}
inline std::int64_t Str(const TELV::CImage& im, int axis) {
    const auto& s = im.Stride();
    if (axis == 0) return s.x;
    if (axis == 1) return im.Size().Dim() >= 2 ? s.y : 0;
    return im.Size().Dim() >= 3 ? s.z : 0;
}

template <class T>
void Fill(TELV::CImage& im, const std::vector<T>& v) {
    const std::int64_t X = Ext(im, 0), Y = Ext(im, 1), Z = Ext(im, 2);
    ASSERT_EQ(static_cast<std::int64_t>(v.size()), X * Y * Z);
    unsigned char* base = im.Buffer().Ptr();
    std::size_t i = 0;
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x, ++i) {
                T value = v[i];
                std::memcpy(base + x * Str(im, 0) + y * Str(im, 1) + z * Str(im, 2), &value, sizeof(T));
            }
}

template <class T>
std::vector<T> Read(const TELV::CImage& im) {
    const std::int64_t X = Ext(im, 0), Y = Ext(im, 1), Z = Ext(im, 2);
    std::vector<T> v(static_cast<std::size_t>(X * Y * Z));
    const unsigned char* base = im.Buffer().Ptr();
    std::size_t i = 0;
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x, ++i) {
                T value;
                std::memcpy(&value, base + x * Str(im, 0) + y * Str(im, 1) + z * Str(im, 2), sizeof(T));
                v[i] = value;
            }
    return v;
}

template <class T>
std::vector<T> ReadRaw(const std::string& path) {
    std::string bytes = telvtest::ReadFile(path);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

template <class T>
void WriteRaw(const std::string& path, const std::vector<T>& v) {
    telvtest::WriteFile(path, std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)));
}

// Runs a python oracle script with the folder as its argument and returns the
// manifest lines it wrote to <folder>/manifest.txt.
inline std::vector<std::string> RunOracle(const telvtest::TempDir& dir, const std::string& script) {
    const auto r = telvtest::RunPython(script, {dir.Path()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines;
    std::ifstream in(dir.File("manifest.txt"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace xelotest
