// Runs a python snippet on arrays handed over from a test and reads back its
// result: the cross-checks of the filter, spectral and segmentation tests.
//
//   auto r = zarntest::Numpy("out = scipy.ndimage.gaussian_filter(a0, 2.0, mode='nearest')",
//                            {pixels}, {nz, ny, nx});
//
// Inputs are float64 arrays a0, a1, ... of the given numpy shape (z, y, x
// order); numpy and scipy (with scipy.ndimage) are imported, and skimage
// when a snippet names it. The snippet assigns out, which comes back flattened as float64.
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

// Several snippets in one python run (one interpreter start for a whole
// table of cases): Add each, Run once, then read Result(i) in order.
class CNumpyBatch {
public:
    std::size_t Add(const std::string& body, const std::vector<std::vector<double>>& inputs, const std::vector<int>& shape) {
        const std::size_t id = m_nJobs++;
        const std::string tag = "j" + std::to_string(id) + "_";
        std::string shapeText;
        for (int s : shape) shapeText += std::to_string(s) + ",";
        m_script += "def job_" + std::to_string(id) + "():\n    shape = (" + shapeText + ")\n";
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const std::string path = m_dir.File(tag + "a" + std::to_string(i));
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(inputs[i].data()), std::streamsize(inputs[i].size() * sizeof(double)));
            m_script += "    a" + std::to_string(i) + " = np.fromfile('" + path + "', dtype=np.float64).reshape(shape)\n";
        }
        std::string indented;
        std::size_t start = 0;
        while (start <= body.size()) {
            const std::size_t end = body.find('\n', start);
            indented += "    " + body.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        m_script += indented + "    np.asarray(out, dtype=np.float64).ravel().tofile('" + m_dir.File(tag + "out") + "')\n" +
                    "job_" + std::to_string(id) + "()\n";
        if (body.find("skimage") != std::string::npos) m_bSkimage = true;
        return id;
    }
    void Run() {
        std::string head = "import sys\nimport numpy as np\nimport scipy, scipy.ndimage\n";
        if (m_bSkimage) head += "import skimage, skimage.filters, skimage.morphology\n";
        const telvtest::CommandResult r = telvtest::RunPython(head + m_script);
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    std::vector<double> Result(std::size_t id) const {
        std::vector<double> out;
        std::ifstream in(m_dir.File("j" + std::to_string(id) + "_out"), std::ios::binary);
        double v;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
        return out;
    }

private:
    telvtest::TempDir m_dir;
    std::string m_script;
    std::size_t m_nJobs = 0;
    bool m_bSkimage = false;
};

inline std::vector<double> Numpy(const std::string& body, const std::vector<std::vector<double>>& inputs,
                                 const std::vector<int>& shape) {
    CNumpyBatch batch;
    const std::size_t id = batch.Add(body, inputs, shape);
    batch.Run();
    return batch.Result(id);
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
