/*
 * Collects moments per label in two parallel vectors, one CMoment and one point count for each
 * label, indexed by the label itself. Points enter through the inline call operator, Compute then
 * derives the combined results, and the getters read them through At, which checks the label
 * first. The conversion to CValueMap reports the state as it stands and does not call Compute, so
 * results that depend on it need that call beforehand.
 */
#include "ZarnNumeric/CObjectMoment.h"

#include "ZarnNumeric/helpers/NumericError.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

#include <cmath>
#include <limits>
#include <string>

namespace TELV {

namespace {

// A count as the value model's 32-bit integer, saturated.
std::int32_t AsLong(std::int64_t value) {
    // Clamping before the cast keeps a large count from turning negative: 3000000000 becomes
    // 2147483647.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

CObjectMoment::CObjectMoment(std::int64_t labelCount, std::int64_t dimension)
    : m_dimension(dimension), m_count(0), m_moments(static_cast<std::size_t>(labelCount), CMoment(dimension)),
      m_pixels(static_cast<std::size_t>(labelCount), 0) {
    // The inline call operator tests labels against m_count while checkLabel uses
    // m_moments.size(), so the two must stay equal.
    m_count = m_moments.size();
    Reset();
}

void CObjectMoment::SetDimension(std::int64_t dimension) {
    // The test comes before any change, so a refused dimension leaves every label as it was.
    if (dimension != 2 && dimension != 3)
        ZARN_NUMERIC_THROW("TELV::CObjectMoment::SetDimension", CString("dimension not valid, only 2 and 3 supported"));
    m_dimension = dimension;
    for (CMoment& moment : m_moments) moment.SetDimension(dimension);
}

bool CObjectMoment::checkLabel(std::int64_t label) const {
    if (label < 0 || static_cast<std::uint64_t>(label) >= m_moments.size())
        ZARN_NUMERIC_THROW("TELV::CObjectMoment::checkLabel", CString("Label exceeds size"));
    return true;
}

const CMoment& CObjectMoment::At(std::int64_t label) const {
    checkLabel(label);
    return m_moments[static_cast<std::size_t>(label)];
}

void CObjectMoment::RefuseLabel(const char* function) {
    ZARN_NUMERIC_THROW(function, CString("Label exceeds size"));
}

void CObjectMoment::Reset() {
    for (CMoment& moment : m_moments) moment.Reset();
    for (std::uint64_t& count : m_pixels) count = 0;
}

void CObjectMoment::Compute() {
    for (CMoment& moment : m_moments)
        if (moment.Mass() > 0.0) moment.Compute();
}

CObjectMoment::operator CValueMap() const {
    CValueMap map;
    map.SetEntry("dim", new CValueLong(AsLong(m_dimension)));
    map.SetEntry("status", new CValueString("ok"));
    map.SetEntry("no. of objects", new CValueLong(AsLong(static_cast<std::int64_t>(m_moments.size()))));
    // Names pad the label with zeros to the integer part of log10 of the
    // label count (no padding for fewer than 10 labels, none for no label).
    const std::size_t count = m_moments.size();
    // With 100 labels log10 gives 2, so label 7 is named "object 07" and label 42 keeps its two
    // digits.
    const std::size_t width = count > 1 ? static_cast<std::size_t>(std::log10(static_cast<double>(count))) : 0;
    for (std::size_t label = 0; label < count; ++label) {
        // Labels without points get no entry, although the number of objects above still counts
        // them.
        if (m_pixels[label] == 0) continue;
        std::string digits = std::to_string(label);
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        CValueMap* object = new CValueMap(static_cast<CValueMap>(m_moments[label]));
        object->SetEntry("status", new CValueString("ok"));
        object->SetEntry("pixel", new CValueLong(AsLong(static_cast<std::int64_t>(m_pixels[label]))));
        map.SetEntry(("object " + digits).c_str(), object);
    }
    return map;
}

}  // namespace TELV
