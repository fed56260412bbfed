// One-dimensional passes of the line morphology (the walk and the minimum and
// maximum kernels are the shared core korlib2algo/Morphology/LinePasses.h).
//
// RunLinePasses runs one LinePass per direction of an element whose length is
// above 1, in ascending direction order and in place. A pass visits every line
// of the image along its direction (each pixel lies on exactly one line),
// copies the line into a buffer padded at both ends by reflection with the end
// pixel repeated ("reflective double edge"), and hands the buffer to a line
// operation, which writes the n results straight back into the image:
//
//   result j -> data + offset + j * step,  computed from buffer[j .. j + w - 1]
//
// Window: w = L and h = L / 2, or, for a line too short for the segment
// (2n + L % 2 < L), w = 2n + L % 2 and h = n. The left margin is h, or h - 1
// for an even window under placement 0 (dilation, mean, binomial), so an even
// erosion window reaches one pixel further back and an even dilation window
// one pixel further ahead.
//
// Progress: a pass given a CLineSteps counts the pixels of the lines it has
// done and reports a step (and asks for a cancel) every c_nPixels of them,
// the rest at its end; a pass of N pixels thus reports StepsOfPass(N) steps.
// A cancel throws from between two lines, so no line is left half written.
#pragma once

#include <cstdint>

#include "Xelo/Algorithm/Morphology/StructElement.h"
#include "Xelo/Utils/RunSteps.h"

namespace TELV {
class CImage;
}

namespace Xelo {

class CLineSteps {
public:
    static constexpr std::int64_t c_nPixels = std::int64_t(1) << 20;
    static std::int64_t StepsOfPass(std::int64_t pixels) { return pixels <= 0 ? 0 : (pixels + c_nPixels - 1) / c_nPixels; }

    // steps: the run's steps (null: nothing is reported or asked).
    explicit CLineSteps(CRunSteps* steps) : m_pSteps(steps) {}
    // A line of n pixels is done.
    void LineDone(std::int64_t n) {
        m_nDone += n;
        if (m_nDone < c_nPixels) return;
        const std::int64_t k = m_nDone / c_nPixels;
        m_nDone -= k * c_nPixels;
        if (m_pSteps) m_pSteps->Step(static_cast<int>(k));
    }
    // The pass is done: the step of its last part.
    void PassDone() {
        if (m_nDone > 0 && m_pSteps) m_pSteps->Step();
        m_nDone = 0;
    }
    // A pass done at once (without lines): all its steps.
    void WholePass(std::int64_t pixels) {
        if (m_pSteps && pixels > 0) m_pSteps->Step(static_cast<int>(StepsOfPass(pixels)));
        m_nDone = 0;
    }

private:
    CRunSteps* m_pSteps;
    std::int64_t m_nDone = 0;
};

// buffer, image data, byte offset of the line's first pixel, n, byte step, w.
template <class T>
using LineOperation = int (*)(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);

template <class T>
int LinePass(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data, std::uint64_t direction,
             std::int64_t length, int placement, int edgeTreatment, LineOperation<T> op,
             CLineSteps* steps = nullptr);

template <class T>
void RunLinePasses(TELV::CImage& image, CStructElement element, int placement, int edgeTreatment,
                   LineOperation<T> op, CLineSteps* steps = nullptr);

// The passes RunLinePasses makes for an element (one per direction whose
// length is above 1).
int LinePassCount(const CStructElement& element);

// Writes the extended line of n pixels (first at data + offset, byte step)
// with m reflected values in front and h behind into buffer.
template <class T>
void FillLineBuffer(T* buffer, const unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                    std::int64_t m, std::int64_t h);

namespace LineOps {
template <class T> int ErodeLineBinary(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
template <class T> int DilateLineBinary(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
template <class T> int ErodeLine(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
template <class T> int DilateLine(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
template <class T> int MeanLine(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
template <class T> int BinomialLine(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
template <class T> int ProbeLineVisit(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
template <class T> int ProbeLineBuffer(const T*, unsigned char*, std::uint64_t, std::int64_t, std::uint64_t, std::int64_t);
}  // namespace LineOps

// The same pass under the name other tools know it by.
template <class T>
inline int FilterAlongLines(const std::int64_t size[3], const std::int64_t stride[3], unsigned char* data,
                            std::uint64_t direction, std::int64_t length, int placement, int edgeTreatment,
                            LineOperation<T> op) {
    return LinePass<T>(size, stride, data, direction, length, placement, edgeTreatment, op);
}

}  // namespace Xelo
