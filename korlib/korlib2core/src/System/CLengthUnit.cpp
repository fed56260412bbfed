/*
 * Keeps one table of eight units, each with its size in metres and links to its nearest
 * neighbours, and converts lengths by the ratio of two factors. The first GetLengthByName builds
 * the table and sets the links. The TrimToBestMetricalLength overloads follow the metric links
 * down while a value is too small, then up while it stays above the limit. Unit pointers passed in
 * must not be null.
 */
#include "korlib2core/System/CLengthUnit.h"

#include <cmath>
#include <vector>

#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

std::vector<CLengthUnit>* g_pTable = nullptr;
bool g_bTableBuilt = false;

}  // namespace

CLengthUnit::CLengthUnit() = default;

CLengthUnit::CLengthUnit(const std::string& name, bool metric, double factor)
    : m_name(name), m_bMetric(metric), m_dFactor(factor) {}

const CLengthUnit* CLengthUnit::GetLengthByName(std::string name) {
    if (!g_bTableBuilt) {
        // Filled once and never changed, so pointers into it stay valid.
        auto* table = new std::vector<CLengthUnit>();
        table->reserve(8);
        table->emplace_back("nm", true, 1e-9);
        table->emplace_back("microm", true, 1e-6);
        table->emplace_back("mm", true, 0.001);
        table->emplace_back("cm", true, 0.01);
        table->emplace_back("m", true, 1.0);
        table->emplace_back("km", true, 1000.0);
        table->emplace_back("inch", false, 0.0254);
        table->emplace_back("mile", false, 1609.344);
        // Links are set only once all units are in the vector, so growth cannot move an element
        // that is already pointed at. The order of the entries does not matter, because factors
        // are compared: for "inch" (0.0254) the nearest larger unit is "m" and the nearest smaller
        // one "cm", while "cm" has "inch" as its larger and "m" as its larger metric neighbour. A
        // unit's own factor matches neither branch.
        for (CLengthUnit& u : *table) {
            for (const CLengthUnit& c : *table) {
                const double f = c.m_dFactor;
                if (f > u.m_dFactor) {
                    if (c.m_bMetric && (!u.m_pLargerMetric || f < u.m_pLargerMetric->m_dFactor))
                        u.m_pLargerMetric = &c;
                    if (!u.m_pLarger || f < u.m_pLarger->m_dFactor) u.m_pLarger = &c;
                } else if (f < u.m_dFactor) {
                    if (c.m_bMetric && (!u.m_pSmallerMetric || f > u.m_pSmallerMetric->m_dFactor))
                        u.m_pSmallerMetric = &c;
                    if (!u.m_pSmaller || f > u.m_pSmaller->m_dFactor) u.m_pSmaller = &c;
                }
            }
        }
        g_pTable = table;
        g_bTableBuilt = true;
    }
    for (const CLengthUnit& u : *g_pTable)
        if (u.m_name == name) return &u;
    throw CException(TELV_EXLOC0("TELV::CLengthUnit::GetLengthByName"), "LengthUnit could not be found!");
}

// The target comes first and the source last: a = cm, x = 2, b = inch gives 2 * 0.0254 / 0.01 =
// 5.08.
double CLengthUnit::ConvertLength(const CLengthUnit* a, double x, const CLengthUnit* b) {
    return x * b->m_dFactor / a->m_dFactor;
}

CLengthUnit::Length CLengthUnit::ConvertLength(Length length, const CLengthUnit* target) {
    return Length(length.first * length.second->m_dFactor / target->m_dFactor, target);
}

// With limit 1, 12 inch becomes 0.3048 m, which is too small, and then 30.48 cm; 2500 m climbs to
// 2.5 km. The length is a copy, so the caller's value survives an exception.
CLengthUnit::Length CLengthUnit::TrimToBestMetricalLength(Length length, std::int32_t limit) {
    const double lim = static_cast<double>(limit);
    if (!length.second->m_bMetric) {
        const CLengthUnit* to = length.second->m_pLargerMetric ? length.second->m_pLargerMetric
                                                                : length.second->m_pSmallerMetric;
        if (!to)
            throw CException(TELV_EXLOC0("TELV::CLengthUnit::TrimToBestMetricalLength"),
                             "Source-CLengthUnit has no metrical neighbours!");
        length = ConvertLength(length, to);
    }
    if (std::fabs(length.first) == lim) return length;
    // Zero stays below a positive limit in every unit, so it runs down past "nm" and throws.
    while (std::fabs(length.first) < lim) {
        const CLengthUnit* down = length.second->m_pSmallerMetric;
        if (!down)
            throw CException(TELV_EXLOC0("TELV::CLengthUnit::TrimToBestMetricalLength"),
                             "Source-Size(first) is too small!");
        length = ConvertLength(length, down);
    }
    while (const CLengthUnit* up = length.second->m_pLargerMetric) {
        const Length moved = ConvertLength(length, up);
        // The comparison is strict: with limit 1, 1000 m would be exactly 1 km and therefore stays
        // 1000 m. Written as a negation, it also ends the loop for NaN.
        if (!(std::fabs(moved.first) > lim)) break;
        length = moved;
    }
    return length;
}

const CLengthUnit* CLengthUnit::TrimToBestMetricalLength(const CLengthUnit* unit, double& a, double& b,
                                                         std::int32_t limit) {
    const double lim = static_cast<double>(limit);
    // The unit changes last, since both conversions need the factor of the old one.
    auto move = [&](const CLengthUnit* to) {
        a = a * unit->m_dFactor / to->m_dFactor;
        b = b * unit->m_dFactor / to->m_dFactor;
        unit = to;
    };
    if (!unit->m_bMetric) {
        const CLengthUnit* to = unit->m_pLargerMetric ? unit->m_pLargerMetric : unit->m_pSmallerMetric;
        if (!to)
            throw CException(TELV_EXLOC0("TELV::CLengthUnit::TrimToBestMetricalLength"),
                             "Source-LengthUnit has no metrical neighbours!");
        move(to);
    }
    if (std::fabs(a) == lim || std::fabs(b) == lim) return unit;
    // One value at or above the limit is enough to stop the descent, so 0 next to 20 m stays in
    // metres and does not throw.
    while (std::fabs(a) < lim && std::fabs(b) < lim) {
        const CLengthUnit* down = unit->m_pSmallerMetric;
        if (!down)
            throw CException(TELV_EXLOC0("TELV::CLengthUnit::TrimToBestMetricalLength"),
                             "Source-Size(first) is too small!");
        move(down);
    }
    while (const CLengthUnit* up = unit->m_pLargerMetric) {
        const double fa = a * unit->m_dFactor / up->m_dFactor;
        const double fb = b * unit->m_dFactor / up->m_dFactor;
        // Climbing needs both values above the limit in the larger unit: with limit 1, 2000 m and
        // 5000 m become 2 km and 5 km, but 500 m and 5000 m stay in metres because 0.5 km is too
        // small.
        if (!(std::fabs(fa) > lim && std::fabs(fb) > lim)) break;
        move(up);
    }
    return unit;
}

}  // namespace TELV
