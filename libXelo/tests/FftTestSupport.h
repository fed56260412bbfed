// What the tests of the Fourier classes share: random images, the function
// text and message of a thrown exception, reading attributes back and the
// raw files handed to crosscheck_fft.py.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "CrossCheckSupport.h"

namespace ffttest {

using cf = std::complex<float>;

inline std::vector<float> RandomFloats(std::size_t count, unsigned seed, float lo = -1.0f, float hi = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(count);
    for (float& f : v) f = d(rng);
    return v;
}

inline std::vector<std::uint8_t> RandomBinary(std::size_t count, unsigned seed, int percent) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(count);
    for (auto& b : v) b = static_cast<int>(rng() % 100) < percent ? 1 : 0;
    return v;
}

inline std::unique_ptr<TELV::CImage> FloatImage(const TELV::CSize& size, unsigned seed) {
    return telvtest::MakeImage<float>(TELV::IMAGE_GREY_F, size, RandomFloats(size.Elements(), seed));
}

// The function text and the message of the Xelo::CException a call throws
// ("<nothing thrown>" otherwise).
struct StThrown {
    std::string function;
    std::string message;
};
inline StThrown Thrown(const std::function<void()>& call) {
    try {
        call();
    } catch (const Xelo::CException& e) {
        const std::string w = e.what();
        const auto a = w.find("Function '") + 10;
        return {w.substr(a, w.find("'\n", a) - a), xelotest::Message(e)};
    }
    return {"", "<nothing thrown>"};
}

// One row of a table of refusals: the call, its function text and message.
struct StRefusal {
    const char* name;
    std::function<void()> call;
    std::string function;
    std::string message;
};
inline void ExpectRefusals(const std::vector<StRefusal>& rows) {
    for (const StRefusal& row : rows) {
        const StThrown t = Thrown(row.call);
        EXPECT_EQ(t.message, row.message) << row.name;
        if (!row.function.empty()) {
            EXPECT_EQ(t.function, row.function) << row.name;
        }
    }
}

inline std::vector<double> Spacing(const TELV::CImage& image) {
    double x = 0, y = 0, z = 0;
    if (!TELV::CZarnHeaderTools::GetSpacing(image, x, y, z)) return {};
    return {x, y, z};
}

// The doubles of a vector value found under a path of the attributes.
inline std::vector<double> Doubles(const TELV::CImage& image, const char* path) {
    std::vector<double> out;
    const TELV::CValue* v = image.Attributes().Entry(path);
    if (!v || !v->Vector()) return out;
    const TELV::CValueVector& vec = *v->Vector();
    for (std::size_t i = 0; i < vec.size(); ++i) out.push_back(vec.Entry(static_cast<long long>(i))->Double());
    return out;
}

inline std::string Text(const TELV::CImage& image, const char* path) {
    const TELV::CValue* v = image.Attributes().Entry(path);
    if (!v) return "<none>";
    return std::string(v->String().c_str());
}

// "D nx ny nz" of an image as the cross-check script reads it (tab-separated
// fields of a manifest line).
inline std::string Shape(int d, const TELV::CSize& s) {
    return std::to_string(d) + "\t" + std::to_string(s.x) + "\t" + std::to_string(s.y) + "\t" + std::to_string(s.z);
}

// The pixels as floats (any scalar pixel type) or complex floats.
inline std::vector<float> AsFloats(const TELV::CImage& image) {
    if (image.Type() == TELV::IMAGE_GREY_F) return telvtest::Pixels<float>(image);
    if (image.Type() == TELV::IMAGE_GREY_8 || image.Type() == TELV::IMAGE_BINARY_FG) {
        std::vector<float> out;
        for (auto v : telvtest::Pixels<std::uint8_t>(image)) out.push_back(v);
        return out;
    }
    ADD_FAILURE() << "no float view of this type";
    return {};
}

inline float MaxAbsDiff(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 1e30f;
    float m = 0;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

}  // namespace ffttest
