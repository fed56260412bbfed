// Evaluation of a symmetric second-order orientation tensor (2 x 2 or
// 3 x 3): the mean orientation (unit eigenvector of the largest
// eigenvalue, sign as the decomposition gives it), the eigenvalues largest
// first, and Woodcock's fabric parameters K = ln(l1/l2) / ln(l2/l3) and
// C = ln(l1/l3) of a 3 x 3 tensor (no guard: equal or zero eigenvalues give
// what the arithmetic gives).
//
//   TELV::CMatrix<double> dir(3, 1), ev(3, 1);
//   TELV::COrientationTensor::MeanOrientation(dir, tensor);
//   TELV::COrientationTensor::Eigenvalues(ev, tensor);
//
// Size checks come first (CException); outputs are untouched when they fail.
// A decomposition that does not converge gives zeros.
#pragma once

#include "ZarnNumeric/IMatrix.h"

namespace TELV {

class COrientationTensor {
public:
    static void MeanOrientation(IMatrix<double>& direction, const IMatrix<double>& tensor);
    static void Eigenvalues(IMatrix<double>& eigenvalues, const IMatrix<double>& tensor);
    static void OrientationParameters(double& K, double& C, const IMatrix<double>& tensor);
};

}  // namespace TELV
