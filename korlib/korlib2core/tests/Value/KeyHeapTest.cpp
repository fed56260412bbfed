// The texts keys hold go back to the heap with their keys: the digits an
// integer key makes when it is printed, the digits a key copies from a text,
// and the texts of copies, moves, assignments and vector forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korlib2core/Value/Values.h"
#include "../AllocationHook.h"

namespace keyheaptest {

using namespace TELV;

namespace {

// One way of making, printing and dropping keys, for the key number i.
struct StKeyUse {
    const char* name;
    std::function<std::size_t(int)> use;  // gives back a length, so that nothing is left out
};

std::vector<StKeyUse> KeyUses() {
    return {
        {"integer key printed", [](int i) { return std::strlen(CValue_Key(i).ToString()); }},
        {"integer key streamed",
         [](int i) {
             std::ostringstream out;
             out << CValue_Key(static_cast<long long>(i) * 7919);
             return out.str().size();
         }},
        {"length of an integer key", [](int i) { return std::size_t(CValue_Key(static_cast<unsigned>(i)).Length()); }},
        {"digits copied from a text",
         [](int i) {
             const std::string digits = std::to_string(i);
             return std::strlen(CValue_Key(digits.c_str(), true).ToString());
         }},
        {"digits borrowed from a text, printed",
         [](int i) {
             const std::string digits = std::to_string(i);
             return std::strlen(CValue_Key(digits.c_str()).ToString());
         }},
        {"copy of a printed key, printed",
         [](int i) {
             CValue_Key key(i);
             key.ToString();
             CValue_Key copy(key);
             return std::strlen(copy.ToString()) + std::strlen(key.ToString());
         }},
        {"move of a printed key, both printed",
         [](int i) {
             CValue_Key key(i);
             key.ToString();
             CValue_Key moved(std::move(key));
             return std::strlen(moved.ToString()) + std::strlen(key.ToString());
         }},
        {"printed keys assigned over printed keys",
         [](int i) {
             CValue_Key a(i), b(i + 1), c(std::to_string(i) + "x");
             a.ToString();
             b.ToString();
             a = b;
             b = std::move(c);
             c = a;
             return std::strlen(a.ToString()) + std::strlen(b.ToString()) + std::strlen(c.ToString());
         }},
        {"vector form read over a printed key",
         [](int i) {
             CValue_Key key(i);
             key.ToString();
             const std::unique_ptr<CValueVector> text(CValue_Key(std::string("k") + std::to_string(i)).Vectorize());
             const std::unique_ptr<CValueVector> number(CValue_Key(i + 1).Vectorize());
             key.Devectorize(text.get());
             const std::size_t length = std::strlen(key.ToString());
             key.Devectorize(number.get());
             return length + std::strlen(key.ToString());
         }},
        {"keys of a map printed",
         [](int i) {
             CValueMap map;
             for (int k = 0; k < 4; ++k) map.SetEntry(CValue_Key(i * 4 + k), new CValueLong(k));
             std::size_t length = 0;
             for (const auto& entry : map) length += std::strlen(entry.first.ToString());
             return length;
         }},
    };
}

}  // namespace

// 20,000 keys of each use made, printed and dropped give all their bytes
// back (the heap of this thread before and after). The digits of printed
// integer keys were left behind once: 32 bytes a key, 6.4 MB for 200,000.
// Under a sanitizer, whose operator new takes the place of the counting one,
// the keys are made all the same and its leak check at the end judges them.
TEST(KeyHeap, KeysMadePrintedAndDroppedGiveTheirTextsBack) {
    constexpr int c_nKeys = 20000;
    const bool counted = coretest::AllocationHookActive();
    for (const StKeyUse& use : KeyUses()) {
        SCOPED_TRACE(use.name);
        std::size_t length = use.use(1);  // what a first use makes once (a stream's locale)
        const std::int64_t before = coretest::ThreadHeapBytes();
        const std::int64_t allocations = coretest::ThreadAllocations();
        for (int i = 0; i < c_nKeys; ++i) length += use.use(i);
        EXPECT_GT(length, std::size_t(c_nKeys));
        if (!counted) continue;
        EXPECT_EQ(coretest::ThreadHeapBytes() - before, 0);
        // The uses do make texts: the count above sees them.
        EXPECT_GE(coretest::ThreadAllocations() - allocations, c_nKeys);
    }
}

}  // namespace keyheaptest
