// Maps and helpers shared by the CSV tests.
#pragma once

#include <locale>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace zarntest {

inline TELV::CValueDouble* D(double v) {
    return new TELV::CValueDouble(v);
}
inline TELV::CValueLong* L(std::int32_t v) {
    return new TELV::CValueLong(v);
}
inline TELV::CValueString* S(const char* v) {
    return new TELV::CValueString(v);
}

// The example map: area = 12.5, hist = [4, 5], name = "pore", label = 3,
// center = {x = 1.5, y = 2}. Its key order is area, hist, name, label, center.
inline std::unique_ptr<TELV::CValueMap> ExampleMap() {
    auto m = std::make_unique<TELV::CValueMap>();
    m->SetEntry("label", L(3));
    m->SetEntry("center/y", L(2));
    m->SetEntry("center/x", D(1.5));
    m->SetEntry("name", S("pore"));
    m->SetEntry("hist", new TELV::CValueVector(L(4), L(5)));
    m->SetEntry("area", D(12.5));
    return m;
}

// Numbers written with ',' as decimal point and '.' grouping by threes.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
    std::string do_truename() const override { return "wahr"; }
    std::string do_falsename() const override { return "falsch"; }
};

inline std::locale CommaLocale() {
    return std::locale(std::locale::classic(), new CommaDecimals);
}

// Sets the process-wide locale for the lifetime of the object.
class GlobalLocale {
public:
    explicit GlobalLocale(const std::locale& loc) : m_previous(std::locale::global(loc)) {}
    ~GlobalLocale() { std::locale::global(m_previous); }

private:
    std::locale m_previous;
};

}  // namespace zarntest
