/*
 * Evaluates orientation tensors through a singular value decomposition. For a symmetric tensor
 * without negative eigenvalues, as a sum of v v' is, the singular values are the eigenvalues and
 * the columns of U the eigenvectors. Each function checks the sizes first, decomposes into local
 * matrices and copies out only what it needs, so the input tensor stays unchanged.
 */
#include "ZarnFilterOrientations/OrientationTensor.h"

#include <cmath>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "ZarnNumeric/CMatrix.h"
#include "ZarnNumeric/CNumeric.h"

namespace TELV {

namespace {

[[noreturn]] void Fail(const char* function, const std::string& message) {
    throw CException(TELV_EXLOC0(function), message.c_str());
}

std::string Text(const char* pattern, std::size_t a, std::size_t b) {
    return static_cast<const char*>(CString(pattern).Arg(static_cast<long long>(a), 0).Arg(static_cast<long long>(b), 0));
}

std::string Text(const char* pattern, std::size_t a, std::size_t b, std::size_t c) {
    return static_cast<const char*>(CString(pattern)
                                        .Arg(static_cast<long long>(a), 0)
                                        .Arg(static_cast<long long>(b), 0)
                                        .Arg(static_cast<long long>(c), 0));
}

// The pattern's %1 is the expected row count, %2 and %3 are the vector's actual size. The tensor
// must prove square first, because its row count then serves as the expected length of the vector.
void CheckVector(const char* function, const char* pattern, const IMatrix<double>& vector, const IMatrix<double>& tensor) {
    if (tensor.Rows() != tensor.Cols())
        Fail(function, Text("Orientation tensor must be a square matrix (but it is %1 x %2).", tensor.Rows(), tensor.Cols()));
    if (vector.Rows() != tensor.Rows() || vector.Cols() != 1)
        Fail(function, Text(pattern, tensor.Rows(), vector.Rows(), vector.Cols()));
    if (vector.Rows() != 2 && vector.Rows() != 3) Fail(function, "Only implemented for 2d and 3d images.");
}

}  // namespace

void COrientationTensor::MeanOrientation(IMatrix<double>& direction, const IMatrix<double>& tensor) {
    CheckVector("TELV::COrientationTensor::MeanOrientation", "Mean orientation must be a %1 x 1 column vector (but it is %2 x %3).",
                direction, tensor);
    const std::size_t n = direction.Rows();
    CMatrix<double> U(n, n), W(n, 1), V(n, n);
    CNumeric::Svd(tensor, U, W, V, true);
    // Column 0 of U belongs to W(0, 0), which is taken to be the largest value; the order
    // delivered by Svd matters here.
    for (std::size_t i = 0; i < n; ++i) direction(i, 0) = U(i, 0);
}

void COrientationTensor::Eigenvalues(IMatrix<double>& eigenvalues, const IMatrix<double>& tensor) {
    CheckVector("TELV::COrientationTensor::Eigenvalues", "Ev must be a %1 x 1 column vector (but it is %2 x %3).", eigenvalues,
                tensor);
    const std::size_t n = eigenvalues.Rows();
    CMatrix<double> U(n, n), W(n, 1), V(n, n);
    CNumeric::Svd(tensor, U, W, V, true);
    for (std::size_t i = 0; i < n; ++i) eigenvalues(i, 0) = W(i, 0);
}

void COrientationTensor::OrientationParameters(double& K, double& C, const IMatrix<double>& tensor) {
    if (tensor.Rows() != 3 || tensor.Cols() != 3)
        Fail("TELV::COrientationTensor::OrientationParameters",
             Text("Orientation tensor must be a 3x3 matrix (but it is %1 x %2).", tensor.Rows(), tensor.Cols()));
    CMatrix<double> U(3, 3), W(3, 1), V(3, 3);
    CNumeric::Svd(tensor, U, W, V, true);
    const double l1 = W(0, 0), l2 = W(1, 0), l3 = W(2, 0);
    // Eigenvalues 0.8, 0.15 and 0.05 give K = ln(5.33) / ln(3) = 1.52 and C = ln(16) = 2.77. K
    // above 1 points to a cluster of directions, below 1 to a girdle.
    K = std::log(l1 / l2) / std::log(l2 / l3);
    C = std::log(l1 / l3);
}

}  // namespace TELV
