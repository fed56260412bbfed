/* One fused multiply-add instruction (compiled with -mfma), for the test of
   the check that the libraries hold none. */
#include <math.h>

double telv_fused_multiply_add(double a, double b, double c) { return fma(a, b, c); }
