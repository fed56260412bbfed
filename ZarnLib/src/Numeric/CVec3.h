// A column vector of three doubles (x, y, z) for three-dimensional geometry.
// It follows the matrix vocabulary (Rows, Cols, operator() with row and
// column) without implementing the matrix interface.
#pragma once

#include <cstddef>

namespace TELV {

class CVec3 {
public:
    constexpr CVec3(double x = 0.0, double y = 0.0, double z = 0.0) : m_x(x), m_y(y), m_z(z) {}
    CVec3(const CVec3&) = default;
    CVec3& operator=(const CVec3&) = default;

    std::size_t Rows() const { return 3; }
    std::size_t Cols() const { return 1; }

    double SquaredLength() const;
    double Length() const;
    // The squared length is 0 (a NaN component makes IsNull false).
    bool IsNull() const;
    bool IsNotNull() const;
    // Multiplies each component by 1/length, unless the length is at most
    // 2^-1022 (then the vector stays as it is).
    CVec3& Normalize();
    CVec3 NormalizedCopy() const;

    CVec3& operator+=(const CVec3& v);
    CVec3& operator-=(const CVec3& v);
    CVec3& operator*=(double f);
    // Each component times 1/f; no check for 0.
    CVec3& operator/=(double f);
    CVec3 operator-() const;
    CVec3 operator+() const;
    CVec3 operator+(const CVec3& v) const;
    CVec3 operator-(const CVec3& v) const;
    CVec3 operator*(double f) const;
    // The dot product.
    double operator*(const CVec3& v) const;
    CVec3 operator/(double f) const;
    CVec3 CrossProd(const CVec3& v) const;

    // Component-wise within 2^-52 (absolute).
    bool operator==(const CVec3& v) const;
    bool operator!=(const CVec3& v) const;
    // Lexicographic on (z, y, x); false when a compared pair is unordered.
    bool operator<(const CVec3& v) const;

    // Component row; requires row <= 2 and col == 0.
    double operator()(std::size_t row, std::size_t col) const;
    double& operator()(std::size_t row, std::size_t col);
    // Component i; requires 0 <= i <= 2.
    double operator[](int i) const;
    double& operator[](int i);
    double Row(int i) const;

    static const CVec3 Null;
    static const CVec3 E_x;
    static const CVec3 E_y;
    static const CVec3 E_z;

    void SetPosition(double x, double y, double z);
    void SetPosition(const CVec3& v);
    void SetFromDoubles(const double* xyz);
    void SetFromFloats(const float* xyz);
    void WriteDoubles(double* xyz) const;
    // Rounds each component to float.
    void WriteFloats(float* xyz) const;

protected:
    // Accepts only its own size (3, 1).
    void Reshape(std::size_t rows, std::size_t cols);

private:
    double m_x;
    double m_y;
    double m_z;
};

}  // namespace TELV
