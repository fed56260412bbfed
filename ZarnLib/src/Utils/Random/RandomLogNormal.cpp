/*
 * Draws exp(m_normal() * m_sigma + m_mu), so both parameters describe the logarithm of the result,
 * not the result itself.
 */
#include <cmath>

#include "ZarnUtils/Random/RandomDistributions.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

CRandomLogNormal::CRandomLogNormal(double mu, double sigma) : m_mu(mu), m_sigma(sigma) {
    if (!std::isfinite(mu) || !std::isfinite(sigma)) {
        throw CException(TELV_EXLOC0("TELV::CRandomLogNormal::CRandomLogNormal"),
                         CString("Invalid parametrization: mu=%1, sigma=%2.").Arg(mu, 0).Arg(sigma, 0));
    }
}

void CRandomLogNormal::SetLogNormalExpectationAndStDeviation(double e, double s) {
    // For e = 1 and s = 1, t = ln 2 = 0.693, m_sigma = 0.833 and m_mu = -0.347. A negative e makes
    // m_mu NaN, which IsValid then reports.
    const double t = std::log(s * s / e / e + 1.0);
    m_sigma = std::sqrt(t);
    m_mu = std::log(e) - t / 2.0;
}

double CRandomLogNormal::operator()() const { return std::exp(m_normal() * m_sigma + m_mu); }

bool CRandomLogNormal::IsValid() const { return std::isfinite(m_mu) && std::isfinite(m_sigma); }

}  // namespace TELV
