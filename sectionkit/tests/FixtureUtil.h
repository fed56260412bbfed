// Shared pieces of the toolkit's tests: fixtures made by fixtures.py (numpy)
// once per test program, raw files, and images built from raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/TestUtil.h"

namespace sktest {

// The folder with the fixtures of one fixtures.py command; empty when python
// with numpy is not available.
inline std::string Fixtures(const std::string& command) {
    static telvtest::TempDir root;
    static std::map<std::string, std::string> made;
    auto it = made.find(command);
    if (it != made.end()) return it->second;
    const std::string out = root.File(command);
    const std::string script = std::string(TELV_TEST_SOURCE_DIR) + "/fixtures.py";
    const auto r = telvtest::RunProgram({telvtest::Python(), script, command, out});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "fixtures.py " << command << " failed:\n" << r.output;
        return made[command] = "";
    }
    return made[command] = out;
}

#define SK_REQUIRE_NUMPY() TELV_REQUIRE_PYTHON("numpy")

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
std::vector<T> ReadValues(const std::string& path) {
    const std::vector<unsigned char> b = ReadBytes(path);
    std::vector<T> v(b.size() / sizeof(T));
    if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
    return v;
}

inline std::vector<std::vector<std::string>> Manifest(const std::string& dir) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(dir + "/manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        std::string w;
        while (words >> w) row.push_back(w);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// One orientation of the slices of an nx x ny x nz volume: the plane (as the
// fixtures' slice files name it), the axis the slices step along, their
// number and the slice's width and height.
struct StOrientation {
    const char* plane;
    char axis;
    std::int64_t count, width, height;
};

inline std::vector<StOrientation> Orientations(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    return {{"XY", 'Z', nz, ny, nx}, {"XZ", 'Y', ny, nz, nx}, {"YZ", 'X', nx, nz, ny}};
}

// The numpy slice k in the plane of the fixture volume.
inline std::vector<unsigned char> SliceBytes(const std::string& dir, const std::string& name, const char* plane,
                                             unsigned k) {
    return ReadBytes(dir + "/" + name + "." + plane + "." + std::to_string(k) + ".bin");
}

// The in-memory iterator stepping along the axis ('Z': XY slices, 'Y': XZ,
// else YZ).
inline std::unique_ptr<SectionKit::CSliceIterator> MemIterator(char axis, TELV::CImage* img) {
    switch (axis) {
        case 'Z': return std::make_unique<SectionKit::CMemSliceIteratorXY>(img);
        case 'Y': return std::make_unique<SectionKit::CMemSliceIteratorXZ>(img);
        default: return std::make_unique<SectionKit::CMemSliceIteratorYZ>(img);
    }
}

// The pixel type of a numpy dtype code of fixtures.py.
inline const TELV::IImage::CType& TypeOfCode(const std::string& code) {
    if (code == "u1") return TELV::IMAGE_GREY_8;
    if (code == "u2") return TELV::IMAGE_GREY_16;
    if (code == "u4") return TELV::IMAGE_GREY_32;
    if (code == "f4") return TELV::IMAGE_GREY_F;
    if (code == "f8") return TELV::IMAGE_GREY_D;
    return TELV::IMAGE_COMPLEX_F;
}

// An image of the type and size holding the bytes (x fastest, dense).
inline std::unique_ptr<TELV::CImage> ImageFromBytes(const TELV::IImage::CType& type, const TELV::CSize& size,
                                                    const std::vector<unsigned char>& bytes) {
    auto image = std::make_unique<TELV::CImage>(type, size);
    EXPECT_EQ(image->Buffer().Size(), bytes.size());
    std::memcpy(image->Buffer().Ptr(), bytes.data(), std::min<size_t>(bytes.size(), image->Buffer().Size()));
    return image;
}

}  // namespace sktest
