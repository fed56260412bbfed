// Structuring elements of the line morphology: not a pixel mask but up to
// thirteen straight segments, one per discrete direction (EDiscreteDirection),
// each given by its length in pixels. Erosion, dilation and mean with an
// element (CMorphology) run one pass per direction whose length exceeds 1, so
// the element stands for the Minkowski sum of its segments: three axis
// segments a cuboid, two a rectangle, the axes and the plane diagonals an
// octagon, all thirteen 3-D directions a polyhedral ball.
//
//   TELV::CStructElementCube cube(5);                 // "Cube (5) ", ids 0, 1, 2 = 5
//   TELV::CStructElementApproxBall ball(5, spacing);  // lengths scaled to the same physical length
//   cube[0];                                          // 5; ids beyond the element's dimension give 0
//
// Direction ids, 3-D: 0 x, 1 y, 2 z, 3 (1,1,0), 4 (-1,1,0), 5 (1,0,1),
// 6 (-1,0,1), 7 (0,1,1), 8 (0,-1,1), 9 .. 12 the space diagonals; 2-D: 0 x,
// 1 y, 2 (1,1), 3 (-1,1), which are the 3-D ids 0, 1, 3 and 4.
//
// Copies (constructor and Copy) take the lengths and the form but not the
// description and id; assignment keeps the target's description and id. A 3-D
// line with a direction id of 13 or more has no length; the constructor from
// 13 lengths reads nothing from a null pointer (all lengths 0).
#pragma once

#include <cstdint>
#include <string>

namespace TELV {

class CStructElement {
public:
    static constexpr int c_nDirections = 13;

    CStructElement();
    CStructElement(const std::uint64_t* lengths, bool is2d);
    CStructElement(const CStructElement& other);
    CStructElement& operator=(const CStructElement& other);
    ~CStructElement();

    static void Copy(CStructElement& target, const CStructElement& source);
    static void ConvertTo2d(CStructElement& target, const CStructElement& source);
    static void ConvertTo3d(CStructElement& target, const CStructElement& source);

    // The length of a direction valid in the element's dimension, else 0.
    std::uint64_t operator[](std::uint64_t direction) const;
    const std::uint64_t* GetMask() const { return m_nLengths; }
    bool Is2d() const { return m_b2d; }
    std::string GetDescription() const { return m_sDescription; }
    std::string GetId() const { return m_sId; }

protected:
    void SetDescription(const std::string& text) { m_sDescription = text; }
    void SetId(const std::string& text) { m_sId = text; }
    void Set2d(bool is2d);
    void SetLength(int direction, std::uint64_t length) { m_nLengths[direction] = length; }
    // Every length L becomes trunc(L * m / step + 0.5), m the mean spacing and
    // step the physical step of its direction; null spacing means 1, 1, 1.
    void CorrectByLateralResolution(const double* spacing);

private:
    std::uint64_t m_nLengths[c_nDirections];
    bool m_b2d;
    std::int32_t m_nDim;
    std::string m_sDescription;
    std::string m_sId;
};

class CStructElementCube : public CStructElement {
public:
    explicit CStructElementCube(std::uint64_t n);
};
class CStructElementSquare : public CStructElement {
public:
    explicit CStructElementSquare(std::uint64_t n);
};
class CStructElementCuboid : public CStructElement {
public:
    CStructElementCuboid(std::uint64_t a, std::uint64_t b, std::uint64_t c);
};
class CStructElementRect : public CStructElement {
public:
    CStructElementRect(std::uint64_t a, std::uint64_t b);
};
class CStructElementOctagon : public CStructElement {
public:
    explicit CStructElementOctagon(std::uint64_t n);
};
class CStructElementBall : public CStructElement {
public:
    explicit CStructElementBall(std::uint64_t n);
};
class CStructElementApproxBall : public CStructElementBall {
public:
    CStructElementApproxBall(std::uint64_t n, double* spacing);
};
class CStructElement2dLine : public CStructElement {
public:
    CStructElement2dLine(std::uint64_t direction, std::uint64_t length);
};
class CStructElement3dLine : public CStructElement {
public:
    CStructElement3dLine(std::uint64_t direction, std::uint64_t length);
};

}  // namespace TELV
