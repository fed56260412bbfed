// Static numerical operations over the matrix interface: the singular value
// decomposition and the numerical rank built on it, for double and float.
// The decomposition always computes in double.
#pragma once

#include "ZarnNumeric/IMatrix.h"

namespace TELV {

class CNumeric {
public:
    // A = U * diag(W) * V^T with A of m x n. The caller sizes U to m x n, W to
    // n x 1 and V to n x n; the outputs are written through their element
    // access (U first, then W, then V) and are never reshaped. Without sort
    // the singular values come in the order the diagonalisation leaves them;
    // with sort they come in descending order (stable) and the columns of U
    // and V move with them. Returns false, with U, W and V unchanged, when a
    // singular value does not converge. The float form narrows every value
    // written with saturation at the largest float.
    static bool Svd(const IMatrix<double>& A, IMatrix<double>& U, IMatrix<double>& W, IMatrix<double>& V,
                    bool sort);
    static bool Svd(const IMatrix<float>& A, IMatrix<float>& U, IMatrix<float>& W, IMatrix<float>& V, bool sort);

    // The number of singular values strictly greater than tolerance (a NaN
    // singular value counts); -1 when the decomposition does not converge.
    static int Rank(const IMatrix<double>& A, double tolerance);
    static int Rank(const IMatrix<float>& A, float tolerance);
};

}  // namespace TELV
