// A feature table of 10^5 objects with every kind of cell (integers, doubles
// of every magnitude with zeros, subnormals, infinities, NaN and values next
// to a rounding tie, truth values, strings holding the delimiters, nested
// maps and vectors, rows missing a column or holding one the reference
// lacks), written by the object-table writer and by the lineariser on a
// stream with its own precision and flags. The texts must stay byte for byte
// what the writers produced when every cell went through the stream's
// inserters; the expected sizes and hashes were taken from that output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "Xelo/Io/CsvOstream.h"
#include "Xelo/Io/FeaturesToCsv.h"
#include "XeloTestUtil.h"

namespace csvlargetabletest {

namespace {

using namespace xelotest;

double Value(std::uint32_t i, int column) {
    const double inf = std::numeric_limits<double>::infinity();
    switch ((i * 7 + static_cast<std::uint32_t>(column)) % 17) {
        case 0: return i * 0.37;
        case 1: return 1e-5 * i;
        case 2: return 1e20 / (i + 1.0);
        case 3: return -static_cast<double>(i);
        case 4: return i % 2 ? 0.0 : -0.0;
        case 5: return i % 3 ? std::nan("") : -inf;
        case 6: return i % 2 ? inf : 4.9e-324 * i;
        case 7: return 123456.5 + (i % 4) * 0.25;  // halfway cases at six digits
        case 8: return 0.1 + 0.2 * i;
        case 9: return std::ldexp(1.0, static_cast<int>(i % 2000) - 1000);
        case 10: return 999999.5 - (i % 3);
        case 11: return 1e-17 * (i + 1);
        case 12: return 1e27 - 1e11 * i;
        case 13: return 0.000099999949 + 1e-12 * (i % 100);
        case 14: return std::nextafter(1e-4, i % 2 ? 1.0 : 0.0);
        case 15: return -1.0 / (i + 3.0);
        default: return std::sqrt(static_cast<double>(i)) * 1e6;
    }
}

TELV::CValueMap* Row(std::uint32_t i) {
    auto* row = M({{"object", L(static_cast<std::int32_t>(i))},
                   {"volume", D(Value(i, 0))},
                   {"surface", D(Value(i, 1))},
                   {"ratio", D(static_cast<float>(Value(i, 2)))},
                   {"count", L(i % 5 == 0 ? std::numeric_limits<std::int32_t>::min() : -static_cast<std::int32_t>(i * 1013))},
                   {"name", S(i % 9 == 0 ? "a\"b;c" : "object " + std::to_string(i))},
                   {"center", M({{"x", D(Value(i, 3))}, {"y", D(Value(i, 4))}, {"z", L(static_cast<std::int32_t>(i % 97))}})},
                   {"diameters", V({D(Value(i, 5)), D(Value(i, 6)), D(Value(i, 7))})}});
    if (i % 11 != 0) row->SetEntry(TELV::CValue_Key("border"), B(i % 3 == 0));
    if (i % 13 == 0) row->SetEntry(TELV::CValue_Key("extra"), D(1.5));
    return row;
}

std::uint64_t Hash(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(XeloCsvLargeTable, TextsStayByteForByte) {
    constexpr std::uint32_t c_nRows = 100000;
    TELV::CValueMap features;
    char key[32];
    for (std::uint32_t i = 1; i <= c_nRows; ++i) {
        std::snprintf(key, sizeof key, "object %06u", i);
        features.SetEntry(TELV::CValue_Key(key), Row(i));
    }
    features.SetEntry(TELV::CValue_Key("statistics all objects"),
                      M({{"mean values", M({{"volume", D(1.0 / 3)}, {"surface", D(-2.5e-7)}})},
                         {"std deviations", M({{"volume", D(0.0)}, {"surface", D(1e300)}})}}));
    features.SetEntry(TELV::CValue_Key("no. of objects"), L(static_cast<std::int32_t>(c_nRows)));
    features.SetEntry(TELV::CValue_Key("total volume"), D(2.0 / 3));

    std::ostringstream table;
    Xelo::CFeaturesToCsv::SaveObjectFeatures(table, features);
    const std::string text = table.str();
    EXPECT_EQ(text.size(), 9960476u);
    EXPECT_EQ(Hash(text), 4627887860408656495ull);
    // The beginning, readable.
    EXPECT_EQ(text.substr(0, 200),
              R"("object";"name";"count";"ratio";"border";"center/x";"center/y";"center/z";"volume";"surface";)"
              R"("diameters/0";"diameters/1";"diameters/2")" "\n"
              R"(1;"object 1";-1013;0;0;999998;2e-17;1;123457;0.3;1e+27;0.0001;0.0)");

    // A stream with its own number format goes through its inserters.
    std::ostringstream formatted;
    formatted << std::setprecision(9) << std::showpoint;
    {
        std::unique_ptr<TELV::CValueMap> reference(Row(1));
        Xelo::CCsvOStreamValueMapLineariser rows(*reference, formatted, "object", ';', '"');
        for (std::uint32_t i = 1; i <= 2000; ++i) {
            std::unique_ptr<TELV::CValueMap> row(Row(i));
            rows << *row;
        }
    }
    EXPECT_EQ(formatted.str().size(), 261273u);
    EXPECT_EQ(Hash(formatted.str()), 16384859324804103195ull);
}

}  // namespace csvlargetabletest
