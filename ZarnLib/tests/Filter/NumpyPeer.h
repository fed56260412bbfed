// Runs a python snippet on arrays handed over from a test and reads back its
// result: the cross-checks of the filter, spectral and segmentation tests.
//
//   auto r = zarntest::Numpy("out = scipy.ndimage.gaussian_filter(a0, 2.0, mode='nearest')",
//                            {pixels}, {nz, ny, nx});
//
// Inputs are float64 arrays a0, a1, ... of the given numpy shape (z, y, x
// order); numpy, scipy (with scipy.ndimage, scipy.fft) and skimage are
// imported. The snippet assigns out, which comes back flattened as float64.
// A failing script fails the test with its output.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/TestUtil.h"

namespace zarntest {

inline std::vector<double> Numpy(const std::string& body, const std::vector<std::vector<double>>& inputs,
                                 const std::vector<int>& shape) {
    telvtest::TempDir dir;
    std::string shapeText;
    for (int s : shape) shapeText += std::to_string(s) + ",";
    std::string script =
        "import sys\nimport numpy as np\nimport scipy, scipy.ndimage\nshape = (" + shapeText + ")\n";
    if (body.find("skimage") != std::string::npos) script += "import skimage, skimage.filters, skimage.morphology\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string path = dir.File("a" + std::to_string(i));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(inputs[i].data()), std::streamsize(inputs[i].size() * sizeof(double)));
        script += "a" + std::to_string(i) + " = np.fromfile('" + path + "', dtype=np.float64).reshape(shape)\n";
    }
    const std::string outPath = dir.File("out");
    script += body + "\nnp.asarray(out, dtype=np.float64).ravel().tofile('" + outPath + "')\n";
    const telvtest::CommandResult r = telvtest::RunPython(script);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<double> out;
    std::ifstream in(outPath, std::ios::binary);
    double v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
    return out;
}

// Images come with undefined pixels; these start at 0.
template <class... Img>
void Zero(Img&... images) {
    (std::memset(images.Buffer().Ptr(), 0, images.Buffer().Size()), ...);
}

// A reproducible pseudo-random sequence in [0, 1).
class CLcg {
public:
    explicit CLcg(std::uint32_t seed) : m_state(seed) {}
    double Next() {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) / 16777216.0;
    }

private:
    std::uint32_t m_state;
};

}  // namespace zarntest
