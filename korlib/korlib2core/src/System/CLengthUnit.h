// Units of length and the move of a length to the metric unit in which it
// reads best.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace TELV {

// A unit by name, with its size in metres and whether it is metric. The
// process-wide table (built by the first GetLengthByName, never changed
// afterwards) holds, in this order: "nm", "microm", "mm", "cm", "m", "km"
// (metric) and "inch", "mile". Each unit of the table knows its neighbours in
// size, among the metric units and among all units.
//
// The first GetLengthByName must not race with another call; afterwards the
// table is only read.
class CLengthUnit {
public:
    using Length = std::pair<double, const CLengthUnit*>;

    // Empty name, not metric, factor 1.0, no neighbours.
    CLengthUnit();
    CLengthUnit(const std::string& name, bool metric, double factor);
    CLengthUnit(const CLengthUnit& other) = default;
    CLengthUnit& operator=(const CLengthUnit& other) = default;

    const std::string& Name() const { return m_name; }
    bool IsMetric() const { return m_bMetric; }
    double Factor() const { return m_dFactor; }
    const CLengthUnit* LargerMetric() const { return m_pLargerMetric; }
    const CLengthUnit* Larger() const { return m_pLarger; }
    const CLengthUnit* SmallerMetric() const { return m_pSmallerMetric; }
    const CLengthUnit* Smaller() const { return m_pSmaller; }

    // The unit of the table with exactly that name (letter case counts);
    // CException "LengthUnit could not be found!" otherwise.
    static const CLengthUnit* GetLengthByName(std::string name);
    // x given in unit b, expressed in unit a: x * b.factor / a.factor.
    static double ConvertLength(const CLengthUnit* a, double x, const CLengthUnit* b);
    // The length converted into target.
    static Length ConvertLength(Length length, const CLengthUnit* target);
    // The metric unit in which |x| is not below limit and would be below it
    // in the next larger metric unit. A non-metric unit first moves to its
    // larger metric neighbour (or its smaller one). CException
    // "Source-CLengthUnit has no metrical neighbours!" or "Source-Size(first)
    // is too small!".
    static Length TrimToBestMetricalLength(Length length, std::int32_t limit);
    // The same for two lengths in one unit, converted in place; returns the
    // unit chosen. CException "Source-LengthUnit has no metrical neighbours!"
    // or "Source-Size(first) is too small!" (a and b then hold the values of
    // the last unit reached).
    static const CLengthUnit* TrimToBestMetricalLength(const CLengthUnit* unit, double& a, double& b,
                                                       std::int32_t limit);

private:
    std::string m_name;
    bool m_bMetric = false;
    double m_dFactor = 1.0;
    const CLengthUnit* m_pLargerMetric = nullptr;
    const CLengthUnit* m_pLarger = nullptr;
    const CLengthUnit* m_pSmallerMetric = nullptr;
    const CLengthUnit* m_pSmaller = nullptr;
};

}  // namespace TELV
