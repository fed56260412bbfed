// The Golub-Reinsch singular value decomposition in its published 1-based
// form (Householder reduction to bidiagonal form, accumulation of the right-
// and left-hand transformations, implicitly shifted QR sweeps), in the
// variant that accepts fewer rows than columns.
#pragma once

namespace TELV {

class CNrSvd {
public:
    // a: rows 1..m, columns 1..n (row pointers a[1]..a[m]); w: w[1]..w[n];
    // v: rows and columns 1..n. Replaces a by U, fills w with the singular
    // values (all >= 0, in no particular order) and v with V (not its
    // transpose), so that A = U * diag(w) * V^T. Returns false when a singular
    // value does not converge within 30 passes.
    static bool svdcmp(double** a, int m, int n, double* w, double** v);
};

}  // namespace TELV
