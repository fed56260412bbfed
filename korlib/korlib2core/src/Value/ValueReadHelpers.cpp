#include "korlib2core/Value/ValueReadHelpers.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueContainerBase.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {
namespace Impl {

namespace {

// Reaches the stores of containers with their report of what became of the
// value, so that a refused value is destroyed exactly once.
class CStoreAccess : public CValueContainerBase {
public:
    using Outcome = EnStoreOutcome;
    static constexpr Outcome kKept = STORE_KEPT;
    static constexpr Outcome kDone = STORE_DONE;
    static void Store(CValueContainerBase* container, const CValue_Key& key, CValue* value, Outcome& outcome) {
        StoreEntryIn(container, key, value, outcome);
    }
};

[[noreturn]] void ThrowIndex(const CValue_Key& key) {
    throw CExIo(TELV_EXLOC0("TELV::Impl::StoreReadValue"),
                CString("The index %1 is too large for the data read!").Arg(key.ToString()));
}

}  // namespace

void StoreReadValue(CValueContainerBase* container, const CValue_Key& givenKey, CValue* value, std::size_t limit) {
    const bool isVector = container->GenericType() == CValue::VALTYPE_VECTOR;
    CValue_Key key(givenKey);
    // Checks before the store, so that no container destroys the value first.
    try {
        if (!key.IsValid())
            throw CExBadParam(TELV_EXLOC0("TELV::Impl::StoreReadValue"), "Invalid key provided!");
        if (key.IsPath()) {
            const CValue_Path path(key.ToString());
            bool leadsOut = path.IsAbsolute();
            for (unsigned int i = 0; i < path.Size(); ++i) {
                const CValue_Key& step = path.Key(i);
                if (!step.IsValid())
                    throw CExBadParam(TELV_EXLOC0("TELV::Impl::StoreReadValue"), "Invalid key provided!");
                if (step == "..") leadsOut = true;
                if (step.IsNumeric() && step.ToLong() > limit) ThrowIndex(key);
            }
            // A path that starts at the root or climbs up would reach beyond
            // the container being filled (and could replace a container that
            // is being filled): such a key text is taken as one key.
            if (leadsOut) key = CValue_Key(key.ToString(), true, true);
        } else if (isVector && key.IsNumeric() && key.ToLong() > limit) {
            ThrowIndex(key);
        }
    } catch (...) {
        delete value;
        throw;
    }
    CStoreAccess::Outcome outcome = CStoreAccess::kKept;
    try {
        CStoreAccess::Store(container, key, value, outcome);
    } catch (...) {
        if (outcome != CStoreAccess::kDone) delete value;
        throw;
    }
}

bool ReadLeadingNumber(const char* text, std::size_t length, double& value) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < length && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t start = pos;
    std::size_t digits = 0;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9') ++pos, ++digits;
    if (pos < length && text[pos] == '.') {
        ++pos;
        while (pos < length && text[pos] >= '0' && text[pos] <= '9') ++pos, ++digits;
    }
    if (digits == 0) return false;
    std::size_t end = pos;
    if (pos < length && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t e = pos + 1;
        if (e < length && (text[e] == '+' || text[e] == '-')) ++e;
        const std::size_t expStart = e;
        while (e < length && text[e] >= '0' && text[e] <= '9') ++e;
        if (e > expStart) end = e;
    }
    // from_chars takes no leading '+' and no leading point-less forms issue.
    std::string number(text + start, end - start);
    double parsed = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (result.ec == std::errc::result_out_of_range) {
        const std::size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < number.size() && number[e + 1] == '-';
        parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

std::int32_t ReadAutoBaseLong(const char* text, std::size_t length) {
    std::size_t pos = 0;
    while (pos < length && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < length && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    unsigned base = 10;
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (pos + 2 < length && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
        isHex(text[pos + 2])) {
        base = 16;
        pos += 2;
    } else if (pos < length && text[pos] == '0') {
        base = 8;
    }
    std::uint32_t value = 0;  // the low 32 bits of the number
    for (; pos < length; ++pos) {
        const char c = text[pos];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'z') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'Z') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        if (digit >= base) break;
        value = value * base + digit;
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

}  // namespace Impl
}  // namespace TELV
