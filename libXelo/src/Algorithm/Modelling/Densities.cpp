/*
 * Evaluates the conditional intensity of Gibbs point processes by visiting just the grid parts
 * near a location. SetNumberParts derives the grid from the window and the interaction range,
 * CalculateNeighbourTable tabulates the parts around each part, and PartsAround turns the part
 * found by IndexPart into a duplicate-free list that NumberNeighbours scans. Window, part count
 * and table form one state: after a change of window or range the part count is renewed first and
 * the table second.
 */
#include "Xelo/Algorithm/Modelling/Densities.h"

#include <algorithm>
#include <cmath>

#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {

constexpr char c_szCtor[] = "Xelo::CPairwiseInteraction::CPairwiseInteraction";

// The largest count k with L / k >= R (0 when L < R).
unsigned long SlabCount(double L, double R) {
    if (L < R) return 0;
    // Start near the answer and walk to it: the first k with L / k < R, minus 1.
    double guess = std::floor(L / R);
    // The negated comparison also catches an infinite quotient, which could not be cast to an
    // integer.
    if (!(guess < 1e6)) guess = 1e6;  // far beyond any admissible grid
    // Starting at 2 is enough, since one slab is known to fit once L >= R. The walks repeat the
    // division L / k itself, so rounding in L / R does not shift the result. With L = 10 and R =
    // 3, k starts at 3, moves to 4 because 10 / 3 >= 3, stops because 2.5 < 3, and 3 is returned.
    unsigned long k = guess < 2.0 ? 2 : static_cast<unsigned long>(guess);
    while (k > 2 && L / static_cast<double>(k - 1) < R) --k;
    while (L / static_cast<double>(k) >= R && k < 1000001) ++k;
    return k - 1;
}

unsigned long Power(unsigned long P, unsigned long d) {
    unsigned long n = 1;
    for (unsigned long i = 0; i < d; ++i) n *= P;
    return n;
}

}  // namespace

// A derived class's range is not available during base construction, so the table is built for the
// initial single part; the derived constructor has to partition again.
CDensity::CDensity(const CObservationWindow& window, enEdgeTreatment edge) : m_edge(edge), m_window(window) {
    CalculateNeighbourTable();
}

CDensity::~CDensity() = default;

double CDensity::Intensity() const { return 0.0; }
double CDensity::InteractionRange() const { return 0.0; }
double CDensity::Papangelou(const CMarkedPointField&, const CMarkedPoint&) const { return 1.0; }

// The axis admitting the most slabs decides P for all axes, so shorter axes can get slabs narrower
// than R, which PartsAround makes up for. A 10 x 4 window with R = 2 admits 5 and 2 slabs, giving
// P = 5 and slabs 0.8 wide along the second axis.
void CDensity::SetNumberParts() {
    const double R = InteractionRange();
    unsigned long P = 1;
    // Without a positive range every point is its own business: one part.
    if (R > 0.0)
        for (unsigned long i = 0; i < Dimension(); ++i) P = std::max(P, SlabCount(m_window.Size(i), R));
    // The part numbers are signed 16-bit: a finer grid is coarsened until it fits.
    if (Dimension() > 0)
        while (P > 1 && Power(P, Dimension()) > c_nMaxParts) --P;
    // The limit allows 181 parts per axis in 2-D (181^2 = 32761) and 31 in 3-D (31^3 = 29791), so
    // the cast loses nothing.
    m_nParts = static_cast<unsigned short>(P);
}

void CDensity::CalculateNeighbourTable() {
    CEdgeTreatment::CalculateNeighbourTable(&m_table, Dimension(), m_nParts, m_edge);
}

void CDensity::ClearNeighbourTable() {
    for (auto& entry : m_table) entry.clear();
    m_table.clear();
}

// The part count is read from the grown window and the table from the new part count, hence this
// order. A field partitioned for the former window must be partitioned anew before it is
// evaluated.
void CDensity::ExtendWindow(double length) {
    m_window.Extend(length);
    SetNumberParts();
    ClearNeighbourTable();
    CalculateNeighbourTable();
}

unsigned short CDensity::IndexPart(const CMarkedPoint& location) const {
    if (m_nParts == 1) return 0;
    return CMarkedPointField::CellIndex(location, m_window, m_nParts);
}

void CDensity::PartsAround(unsigned short part, std::vector<std::uint16_t>& parts) const {
    parts.clear();
    const double R = InteractionRange();
    const unsigned long d = Dimension();
    const long P = m_nParts;
    // Along axis k the parts within the range lie up to ceil(R / width) slabs away.
    long reach[3] = {1, 1, 1};
    bool wide = true;
    for (unsigned long k = 0; k < d && k < 3; ++k) {
        const double width = m_window.Size(k) / static_cast<double>(P);
        if (width < R) {
            wide = false;
            // The slab at offset o is at least (|o| - 1) * width away and NumberNeighbours counts
            // distances strictly below a radius, so this reach suffices: R = 2 and width 0.8 give
            // 3. A slab without width reaches over the whole axis.
            reach[k] = width > 0.0 ? static_cast<long>(std::ceil(R / width)) : P;
        }
    }
    if (wide) {
        // Entries hold -1 outside the grid and, on a periodic grid with one or two parts per axis,
        // the same part repeatedly; a repeated part would have its points counted twice.
        for (const std::int16_t n : Impl::At(m_table, part))
            if (n >= 0 && std::find(parts.begin(), parts.end(), static_cast<std::uint16_t>(n)) == parts.end())
                parts.push_back(static_cast<std::uint16_t>(n));
        return;
    }
    const bool periodic = m_edge == Periodic;
    // Inverts the numbering x + P * (y + P * z): with P = 5 in 2-D, part 13 is x = 3, y = 2.
    long c[3] = {part % P, (part / P) % P, d == 3 ? part / (P * P) : 0};
    // The coordinates to visit along each axis, each once.
    std::vector<long> axes[3];
    for (unsigned long k = 0; k < 3; ++k) {
        if (k >= d) {
            axes[k].push_back(0);
            continue;
        }
        // The offsets would go around the whole ring and could meet a coordinate twice. With reach
        // 3 and P = 5, the five coordinates replace seven offsets.
        if (periodic && 2 * reach[k] + 1 >= P) {
            for (long v = 0; v < P; ++v) axes[k].push_back(v);
            continue;
        }
        for (long o = -reach[k]; o <= reach[k]; ++o) {
            long v = c[k] + o;
            if (periodic)
                v = ((v % P) + P) % P;
            else if (v < 0 || v >= P)
                continue;
            axes[k].push_back(v);
        }
    }
    for (long z : axes[2])
        for (long y : axes[1])
            for (long x : axes[0]) parts.push_back(static_cast<std::uint16_t>(x + P * (y + P * z)));
}

CPairwiseInteraction::CPairwiseInteraction(const CObservationWindow& window, enEdgeTreatment edge, double beta,
                                           const std::vector<double>& gammas, const std::vector<double>& radii)
    : CDensity(window, edge), m_dBeta(beta), m_gammas(gammas), m_radii(radii) {
    if (beta <= 0.0) throw XELO_EXCEPTION(c_szCtor)("CPairwiseInteraction No positive point density!");
    for (const double r : m_radii)
        if (r <= 0.0) throw XELO_EXCEPTION(c_szCtor)("CPairwiseInteraction No positive interaction radius!");
    for (const double g : m_gammas)
        if (g < 0.0 || g > 1.0) throw XELO_EXCEPTION(c_szCtor)("CPairwiseInteraction Range for gamma is between 0 and 1!");
    if (m_radii.size() != 1)
        for (std::size_t i = 0; i + 1 < m_radii.size(); ++i)
            if (m_radii[i] > m_radii[i + 1])
                throw XELO_EXCEPTION(c_szCtor)("CPairwiseInteraction R values not in increasing order!");
    if (m_radii.size() != m_gammas.size())
        throw XELO_EXCEPTION(c_szCtor)("CPairwiseInteraction Number of R and gamma values not equal!");
    // Two empty vectors pass the size comparison, but SetNumberParts below asks InteractionRange
    // for the last radius, so there must be one.
    if (m_radii.empty()) throw XELO_EXCEPTION(c_szCtor)("CPairwiseInteraction No interaction radius given!");
    SetNumberParts();
    ClearNeighbourTable();
    CalculateNeighbourTable();
}

CPairwiseInteraction::~CPairwiseInteraction() { ClearNeighbourTable(); }

unsigned int CPairwiseInteraction::NumberNeighbours(const CMarkedPointField& field, const CMarkedPoint& location,
                                                    unsigned int k) const {
    if (k > m_radii.size() - 1)
        throw XELO_EXCEPTION("Xelo::CPairwiseInteraction::NumberNeighbours")(
            "CPairwiseInteraction::NumberNeighbours No interaction radius with that index!");
    std::vector<std::uint16_t> parts;
    PartsAround(IndexPart(location), parts);
    const double R = m_radii[k];
    unsigned int count = 0;
    for (const std::uint16_t part : parts)
        for (const CMarkedPoint* q : Impl::At(field.Points(), part)) {
            const double distance = CEdgeTreatment::EuclideanDistance(*q, location, Size(), EdgeTreatment());
            // Excluding distance zero keeps a stored point from being its own neighbour; it also
            // leaves out other points at exactly the same place.
            if (R > distance && distance != 0.0) ++count;
        }
    return count;
}

double CPairwiseInteraction::Papangelou(const CMarkedPointField& field, const CMarkedPoint& location) const {
    const std::size_t m = m_radii.size();
    std::vector<unsigned int> n(m);
    for (std::size_t k = 0; k < m; ++k) n[k] = NumberNeighbours(field, location, static_cast<unsigned int>(k));
    // Turns cumulative counts into band counts, from the top down so that n[k - 1] is still
    // cumulative when subtracted. Non-decreasing radii keep the unsigned differences from
    // wrapping. With beta 2, gammas 0.5 and 0.8 and counts 1 and 3, the bands hold 1 and 2 points
    // and the result is 2 * 0.5 * 0.64 = 0.64.
    for (std::size_t k = m - 1; k >= 1; --k) n[k] -= n[k - 1];
    double result = m_dBeta;
    // A gamma of 0 forbids points in its band, while an empty band contributes pow(0, 0) = 1 and
    // leaves the result as it is.
    for (std::size_t k = 0; k < m; ++k) result *= std::pow(m_gammas[k], static_cast<double>(n[k]));
    return result;
}

CStrauss::CStrauss(const CObservationWindow& window, enEdgeTreatment edge, double beta, double gamma, double R)
    : CPairwiseInteraction(window, edge, beta, std::vector<double>{gamma}, std::vector<double>{R}) {}

}  // namespace Xelo
