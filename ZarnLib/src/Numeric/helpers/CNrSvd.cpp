#include "ZarnNumeric/helpers/CNrSvd.h"

#include "ZarnNumeric/helpers/NumericError.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace TELV {

namespace {

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double Pythag(double a, double b) {
    const double absa = std::fabs(a);
    const double absb = std::fabs(b);
    if (absa > absb) {
        const double r = absb / absa;
        return absa * std::sqrt(1.0 + r * r);
    }
    if (absb == 0.0) return 0.0;
    const double r = absa / absb;
    return absb * std::sqrt(1.0 + r * r);
}

// |a| with the sign of b.
double Sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Householder reduction of a to bidiagonal form: the diagonal into w, the
// superdiagonal into rv1[2..n] (rv1[1] = 0); returns the largest
// |w[i]| + |rv1[i]|, the norm the convergence tests compare with.
double Bidiagonalize(double** a, int m, int n, double* w, double* rv1) {
    int l = 0;
    double g = 0.0, scale = 0.0, anorm = 0.0;
    double s, f, h;
    for (int i = 1; i <= n; i++) {
        l = i + 1;
        rv1[i] = scale * g;
        g = s = scale = 0.0;
        if (i <= m) {
            for (int k = i; k <= m; k++) scale += std::fabs(a[k][i]);
            if (scale != 0.0) {
                for (int k = i; k <= m; k++) {
                    a[k][i] /= scale;
                    s += a[k][i] * a[k][i];
                }
                f = a[i][i];
                g = -Sign(std::sqrt(s), f);
                h = f * g - s;
                a[i][i] = f - g;
                for (int j = l; j <= n; j++) {
                    s = 0.0;
                    for (int k = i; k <= m; k++) s += a[k][i] * a[k][j];
                    f = s / h;
                    for (int k = i; k <= m; k++) a[k][j] += f * a[k][i];
                }
                for (int k = i; k <= m; k++) a[k][i] *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i <= m && i != n) {
            for (int k = l; k <= n; k++) scale += std::fabs(a[i][k]);
            if (scale != 0.0) {
                for (int k = l; k <= n; k++) {
                    a[i][k] /= scale;
                    s += a[i][k] * a[i][k];
                }
                f = a[i][l];
                g = -Sign(std::sqrt(s), f);
                h = f * g - s;
                a[i][l] = f - g;
                for (int k = l; k <= n; k++) rv1[k] = a[i][k] / h;
                for (int j = l; j <= m; j++) {
                    s = 0.0;
                    for (int k = l; k <= n; k++) s += a[j][k] * a[i][k];
                    for (int k = l; k <= n; k++) a[j][k] += s * rv1[k];
                }
                for (int k = l; k <= n; k++) a[i][k] *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }
    return anorm;
}

// Accumulation of the right-hand transformations (rows of a) into v.
void AccumulateRight(double** a, int n, double** v, const double* rv1) {
    int l = 0;
    double g = 0.0, s;
    for (int i = n; i >= 1; i--) {
        if (i < n) {
            if (g != 0.0) {
                // Double division avoids a possible underflow.
                for (int j = l; j <= n; j++) v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j <= n; j++) {
                    s = 0.0;
                    for (int k = l; k <= n; k++) s += a[i][k] * v[k][j];
                    for (int k = l; k <= n; k++) v[k][j] += s * v[k][i];
                }
            }
            for (int j = l; j <= n; j++) v[i][j] = v[j][i] = 0.0;
        }
        v[i][i] = 1.0;
        g = rv1[i];
        l = i;
    }
}

// Accumulation of the left-hand transformations (columns of a) in place: a
// becomes U.
void AccumulateLeft(double** a, int m, int n, const double* w) {
    double g, s, f;
    for (int i = std::min(m, n); i >= 1; i--) {
        const int l = i + 1;
        g = w[i];
        for (int j = l; j <= n; j++) a[i][j] = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; j++) {
                s = 0.0;
                for (int k = l; k <= m; k++) s += a[k][i] * a[k][j];
                f = (s / a[i][i]) * g;
                for (int k = i; k <= m; k++) a[k][j] += f * a[k][i];
            }
            for (int j = i; j <= m; j++) a[j][i] *= g;
        } else {
            for (int j = i; j <= m; j++) a[j][i] = 0.0;
        }
        ++a[i][i];
    }
}

// Cancellation of rv1[l] (l > 1, w[nm] negligible): Givens rotations of
// rows l..k chase it out, applied to the columns nm and i of a.
void CancelSuperdiagonal(double** a, int m, double* w, double* rv1, int l, int k, int nm, double anorm) {
    double c = 0.0, s = 1.0;
    double f, g, h, y, z;
    for (int i = l; i <= k; i++) {
        f = s * rv1[i];
        rv1[i] = c * rv1[i];
        if (std::fabs(f) + anorm == anorm) break;
        g = w[i];
        h = Pythag(f, g);
        w[i] = h;
        h = 1.0 / h;
        c = g * h;
        s = -f * h;
        for (int j = 1; j <= m; j++) {
            y = a[j][nm];
            z = a[j][i];
            a[j][nm] = y * c + z * s;
            a[j][i] = z * c - y * s;
        }
    }
}

// One implicitly shifted QR sweep over rows l..k of the bidiagonal form,
// its rotations applied to v and a; z is w[k] on entry.
void QrSweep(double** a, int m, int n, double* w, double** v, double* rv1, int l, int k, double z) {
    double c, s, f, g, h, x, y;
    // Shift from the bottom 2 x 2 minor.
    x = w[l];
    const int nm = k - 1;
    y = w[nm];
    g = rv1[nm];
    h = rv1[k];
    f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
    g = Pythag(f, 1.0);
    f = ((x - z) * (x + z) + h * ((y / (f + Sign(g, f))) - h)) / x;
    // Next QR transformation.
    c = s = 1.0;
    for (int j = l; j <= nm; j++) {
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = Pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 1; jj <= n; jj++) {
            x = v[jj][j];
            z = v[jj][i];
            v[jj][j] = x * c + z * s;
            v[jj][i] = z * c - x * s;
        }
        z = Pythag(f, h);
        w[j] = z;
        // The rotation can be arbitrary when z = 0.
        if (z != 0.0) {
            z = 1.0 / z;
            c = f * z;
            s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 1; jj <= m; jj++) {
            y = a[jj][j];
            z = a[jj][i];
            a[jj][j] = y * c + z * s;
            a[jj][i] = z * c - y * s;
        }
    }
    rv1[l] = 0.0;
    rv1[k] = f;
    w[k] = x;
}

// Diagonalisation of the bidiagonal form, from the last singular value to
// the first; false when one does not converge within 30 sweeps.
bool Diagonalize(double** a, int m, int n, double* w, double** v, double* rv1, double anorm) {
    for (int k = n; k >= 1; k--) {
        for (int its = 1; its <= 30; its++) {
            bool flag = true;
            int nm = 0;
            int l;
            // Test for splitting. rv1[1] is always 0, so the search ends at
            // l = 1 at the latest, also when anorm is not a number.
            for (l = k; l >= 1; l--) {
                nm = l - 1;
                if (l == 1 || std::fabs(rv1[l]) + anorm == anorm) {
                    flag = false;
                    break;
                }
                if (std::fabs(w[nm]) + anorm == anorm) break;
            }
            if (flag) CancelSuperdiagonal(a, m, w, rv1, l, k, nm, anorm);
            const double z = w[k];
            if (l == k) {
                // Convergence: the singular value is made non-negative.
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 1; j <= n; j++) v[j][k] = -v[j][k];
                }
                break;
            }
            if (its == 30) return false;
            QrSweep(a, m, n, w, v, rv1, l, k, z);
        }
    }
    return true;
}

}  // namespace

bool CNrSvd::svdcmp(double** a, int m, int n, double* w, double** v) {
    // Entry 0 is never used; it keeps the arithmetic 1-based. Small matrices
    // (the 2x2 and 3x3 ones decomposed once per pixel) work on the stack.
    constexpr int c_nSmall = 16;
    double rv1Small[c_nSmall + 1];
    std::unique_ptr<double[]> rv1Owner;
    double* rv1 = rv1Small;
    if (n > c_nSmall) {
        rv1Owner.reset(new (std::nothrow) double[static_cast<std::size_t>(n) + 1]);
        if (!rv1Owner) ZARN_NUMERIC_THROW("CNrSvd::svdcmp", CString("Memory allocation error."));
        rv1 = rv1Owner.get();
    }
    rv1[0] = 0.0;

    const double anorm = Bidiagonalize(a, m, n, w, rv1);
    AccumulateRight(a, n, v, rv1);
    AccumulateLeft(a, m, n, w);
    return Diagonalize(a, m, n, w, v, rv1, anorm);
}

}  // namespace TELV
